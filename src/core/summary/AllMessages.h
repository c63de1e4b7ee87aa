#pragma once
// The All Messages dialog's state and operations: the lines of a session that match
// a pattern list, live following of new matching lines through the session's
// signal, code tips over words, and the reply to the open console question, which
// the command session sends.
#include "summary/MessageCollector.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>

namespace tolvek {

class AllMessages {
public:
    AllMessages() = default;
    ~AllMessages() { StopFollowing(); }
    AllMessages(const AllMessages &) = delete;
    AllMessages &operator=(const AllMessages &) = delete;

    // Find All's pattern: the text, made to match any line containing it when it
    // holds no "%".
    static QByteArray FindAllFilter(const QByteArray &findText);
    // Opens on `view` (may be null) with m_filterText: host, text, question and number.
    void Open(LineSource *view, const QByteArray &filter, bool hideRefresh);
    // Opens with contents collected by the opener (the job summary's details).
    void Show(LineSource *view, const QByteArray &filter, CollectedMessages contents, bool hideRefresh);
    // Fills text, question and number afresh from the session's buffer.
    void Collect();

    // Live following: every new line of the session that matches m_filterText, with its
    // run time, goes to `onLine`. Stopped by Pause, OK, Refresh and close.
    void StartFollowing(std::function<void(const QByteArray &line)> onLine);
    void StopFollowing();
    bool following() const { return m_following; }

    // The Reply button: queues "@MSG,W REPLY>" + number + " " + reply for the command
    // session; false (with a message box) when there is nothing to send.
    bool Reply();

    // The code explanation for the character at `column` of a listed line; empty
    // when it is not on a word or nothing is known.
    QByteArray TipText(const QByteArray &line, qsizetype column) const;

    // The session the list was opened on; null once it is gone.
    LineSource *source() const;

    QByteArray m_message;    // the question to answer; empty when none
    QByteArray m_filterText; // pattern list selecting the lines
    QByteArray m_host;
    QByteArray m_text;
    QByteArray m_msgNum;
    bool m_hideRefresh = false;
    QByteArray m_reply;

private:
    void attach(LineSource *source);
    LineSource *m_source = nullptr;
    QPointer<QObject> m_alive; // the session's lifetime
    bool m_following = false;
};

} // namespace tolvek
