#pragma once
// The line selection of a session and the line backward searches start from. Both
// are buffer line numbers, so they move with the lines when the buffer is trimmed.
namespace tolvek {

class SelectionModel {
public:
    bool hasSelection() const { return m_selStart >= 0; }
    void clear() { m_selStart = m_selEnd = -1; }
    // A new line was opened: searches start from it again.
    void OnNewLine(int lastLine) { m_searchLine = lastLine; }
    // The oldest `count` lines were dropped.
    void OnLinesTrimmed(int count)
    {
        m_searchLine = m_searchLine > count ? m_searchLine - count : 0;
        if (m_selStart < 0)
            return;
        m_selStart -= count;
        m_selEnd -= count;
        if (m_selEnd < 0)
            clear(); // the selected lines are gone
        else if (m_selStart < 0)
            m_selStart = 0;
    }
    // A line was put in at `at`: the lines from there on move one down the buffer.
    void OnLineInserted(int at)
    {
        if (m_searchLine >= at)
            ++m_searchLine;
        if (m_selStart < 0)
            return;
        if (m_selStart >= at)
            ++m_selStart;
        if (m_selEnd >= at)
            ++m_selEnd;
    }

    int m_selStart = -1, m_selEnd = -1; // selected line range, -1 when none
    int m_searchLine = 0;
};

} // namespace tolvek
