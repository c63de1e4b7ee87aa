#pragma once
// The line selection of a session and the line backward searches start from. Both
// are buffer line numbers, so they move with the lines when the buffer is trimmed.
namespace tolvek {

class SelectionModel {
public:
    bool hasSelection() const { return m_iSelStart >= 0; }
    void clear() { m_iSelStart = m_iSelEnd = -1; }
    // A new line was opened: searches start from it again.
    void OnNewLine(int lastLine) { m_iSearchLine = lastLine; }
    // The oldest `count` lines were dropped.
    void OnLinesTrimmed(int count)
    {
        m_iSearchLine = m_iSearchLine > count ? m_iSearchLine - count : 0;
        if (m_iSelStart < 0)
            return;
        m_iSelStart -= count;
        m_iSelEnd -= count;
        if (m_iSelEnd < 0)
            clear(); // the selected lines are gone
        else if (m_iSelStart < 0)
            m_iSelStart = 0;
    }

    int m_iSelStart = -1, m_iSelEnd = -1; // selected line range, -1 when none
    int m_iSearchLine = 0;
};

} // namespace tolvek
