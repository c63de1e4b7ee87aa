#pragma once
// The line a console session's operator types into: edited apart from the host's
// stream and sent whole on Enter. Keeps the statements sent from it for Up/Down.
#include <QByteArray>
#include <QList>
#include <QtCore/qnamespace.h>

namespace tolvek {

class InputLine {
public:
    enum class Action { None, Edited, Submit };

    const QByteArray &text() const { return m_text; }
    // Byte offset of the caret in text().
    int cursor() const { return m_cursor; }
    bool insertMode() const { return m_insert; }
    const QList<QByteArray> &history() const { return m_history; }

    // Typed or pasted bytes at the caret; stops at the first line end.
    void insert(const QByteArray &bytes);
    // An editing key; Submit when Enter asks to send the line.
    Action keyPress(int key, Qt::KeyboardModifiers mods, const QByteArray &text);
    // The line as it stands, recorded in the history; the line is then empty.
    QByteArray take();
    void setText(const QByteArray &text);
    void clear() { setText(QByteArray()); }

private:
    QByteArray m_text;
    int m_cursor = 0;
    bool m_insert = true;
    QList<QByteArray> m_history;
    int m_historyPos = -1; // -1: not walking the history
    QByteArray m_draft;
};

} // namespace tolvek
