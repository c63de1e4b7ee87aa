#pragma once
// Where each buffer line goes on the bottom-anchored session screen. The current
// line sits two rows above the bottom edge and older lines stack upwards from it;
// when scrolled back, the upper rows show older lines and the bottom m_divPos rows
// keep showing the newest ones below a divider row. Everything is device pixels of
// the window's client area; only the rows that can be seen are ever visited, so the
// cost does not depend on the size of the buffer.
#include <QByteArray>
#include <QRect>
#include <QtGlobal>

#include <algorithm>

namespace tolvek {

class ScreenLayout {
public:
    // The divider row shown in place of one slot while scrolled back.
    static const QByteArray &divider(); // 200 "*"

    // What the window looks like now.
    int lastLine = 0;       // L: index of the current line
    int lineHeight = 1;     // H
    int clientHeight = 0;   // client area height in pixels
    qint64 scrollPos = 0;   // vertical scroll position in pixels
    qint64 totalHeight = 0; // the scroll extent: H x L
    bool userScrolled = false;
    int divPos = 5;

    // Derives scrollBack and first from the inputs; call after changing them.
    void compute();
    int scrollBack = 0; // line slots scrolled back from the newest output
    int first = 0;      // first slot laid out (m_firstDrawn)

    struct Slot {
        int slot = 0;
        int line = -1; // buffer line shown, -1 for the divider
        bool divider = false;
        int y = 0; // top of the row
    };
    Slot slot(int i) const;
    int slotY(int i) const { return clientHeight - (lastLine - i + 2) * lineHeight; }
    // The slots that reach into the client area, in drawing order: [firstVisible(), lastLine].
    int firstVisible() const;
    // Buffer line shown at client y (strictly inside a row), -1 for none or the divider.
    int lineAtPoint(int y) const;

    // The block caret: left edge at the column, top 9/5 row heights above the bottom edge.
    static constexpr int kCaretWidth = 5;
    static constexpr int kCaretHeight = 10;
    int caretX(int charWidth, int column) const { return charWidth * column; }
    int caretY() const { return clientHeight - (9 * lineHeight) / 5; }

    // The console input line takes the bottom row; its top pixel row is a rule that
    // sets it apart from the host's lines, its caret sits as low in it as the block
    // caret does in the current line.
    int inputRowY() const { return clientHeight - lineHeight; }
    int inputCaretY() const { return std::min(caretY() + lineHeight, clientHeight - kCaretHeight); }
    // The first column of the input line shown in `columns` columns so that the caret
    // at `cursor` is in view; `shown` is the first column shown before (kept while it works).
    static int inputScroll(int cursor, int columns, int shown);
    // The "new output below" marker while scrolled back: the bottom right corner just
    // above the input row.
    static QByteArray newOutputText() { return QByteArrayLiteral("new output below"); }
    QRect newOutputMarker(int charWidth, int clientWidth) const;
};

} // namespace tolvek
