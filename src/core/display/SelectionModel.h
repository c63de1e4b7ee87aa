#pragma once
// The line selection of a session and the lines backward searches start from. All
// are buffer line numbers, so they move with the lines when the buffer is trimmed.
#include <algorithm>

namespace tolvek {

class SelectionModel {
public:
    bool hasSelection() const { return m_selStart >= 0; }
    void clear() { m_selStart = m_selEnd = -1; }
    // A new line was opened: the statement recall starts from it again. Find keeps its
    // place, so Find Next walks back through a console that keeps writing.
    void OnNewLine(int lastLine) { m_searchLine = lastLine; }
    // The oldest `count` lines were dropped.
    void OnLinesTrimmed(int count)
    {
        m_searchLine = m_searchLine > count ? m_searchLine - count : 0;
        // A hit trimmed away leaves line 0, above every searched line: the next search wraps.
        if (m_findLine >= 0)
            m_findLine = std::max(m_findLine - count, 0);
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
        if (m_findLine >= at)
            ++m_findLine;
        if (m_selStart < 0)
            return;
        if (m_selStart >= at)
            ++m_selStart;
        if (m_selEnd >= at)
            ++m_selEnd;
    }

    int m_selStart = -1, m_selEnd = -1; // selected line range, -1 when none
    int m_searchLine = 0;               // the statement recall's start
    int m_findLine = -1;                // the last Find hit, where Find Next goes on; -1: from the newest line
};

} // namespace tolvek
