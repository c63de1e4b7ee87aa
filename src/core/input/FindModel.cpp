/*
 * Runs the Find dialog's searches over the session's line store. OnFind and OnFindNext pick a
 * start line, and FindBackward hands SearchBackward a predicate that tests each line's column
 * window against a PatternList. SearchBackward walks from the start down to kOldestSearched, then
 * once from the newest line. A hit updates the shared SelectionModel and scrolls the keyboard port
 * to it.
 */
#include "FindModel.h"

#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/PatternList.h"
#include "display/SelectionModel.h"
#include "input/HostPort.h"
#include "platform/UserPort.h"

#include <algorithm>

namespace tolvek {

FindModel::FindModel(KeyboardPort &port, const LineStore &lines, const OutputPipeline &output,
                     SelectionModel &selection)
    : m_port(port), m_lines(lines), m_output(output), m_sel(selection)
{}

bool FindModel::OnFind()
{
    // A text with no "%" becomes one contains-key: "abc" becomes "abc%;".
    if (!m_text.contains('%'))
        m_text += "%;";
    remember(m_text);
    // Compared after the suffix is added, so "abc" and "abc%;" count as the same text.
    const bool newText = m_text != m_searched;
    m_searched = m_text;
    return FindBackward(m_text, findStart(newText), false);
}

bool FindModel::OnFindNext()
{
    m_searched = m_text;
    return FindBackward(m_text, findStart(false), false);
}

int FindModel::findStart(bool fromNewest) const
{
    if (fromNewest || m_sel.m_findLine < 0)
        return m_output.m_lastLine - 1; // the open line is still being written
    // Line 0 (a hit trimmed away) lies above every searched line: the search wraps.
    return std::max(m_sel.m_findLine - 1, 0);
}

void FindModel::remember(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    m_history.removeAll(text);
    m_history.prepend(text);
    while (m_history.size() > kHistoryLength)
        m_history.removeLast();
}

bool FindModel::Matches(QByteArrayView s, const PatternList &list) const
{
    if (s.size() <= m_startCol)
        return false;
    // m_endCol is inclusive: with 100, the first 101 bytes are kept; m_startCol is inclusive too.
    if (s.size() > m_endCol)
        s = s.first(std::max(m_endCol + 1, 0));
    if (s.size() <= m_startCol)
        return false;
    return list.matches(s.sliced(std::max(m_startCol, 0)).toByteArray());
}

bool FindModel::FindBackward(const QByteArray &text, int fromLine, bool quiet)
{
    const PatternList list(text);
    return SearchBackward(
            m_lines, m_output.m_lastLine, m_sel, m_port, fromLine, quiet,
            [&](QByteArrayView s) { return Matches(s, list); }, &SelectionModel::m_findLine);
}

bool FindModel::SearchBackward(const LineStore &lines, int lastLine, SelectionModel &sel, KeyboardPort &port,
                               int fromLine, bool quiet, const std::function<bool(QByteArrayView)> &hit,
                               int SelectionModel::*position)
{
    const int last = std::min(lastLine, lines.lastIndex());
    // Output may have been trimmed since the last hit.
    if (fromLine < 0 || fromLine > last)
        fromLine = last;
    int found = -1;
    // The found < 0 test stops the loop at the first, newest, hit.
    for (int i = fromLine; i >= kOldestSearched && found < 0; --i)
        if (hit(lines.view(i)))
            found = i;
    bool wrapped = false;
    // The second pass restarts at the newest line, reaching the newer lines the first pass
    // skipped.
    for (int i = last; found < 0 && i >= kOldestSearched; --i)
        if (hit(lines.view(i))) {
            found = i;
            wrapped = true;
        }
    if (found < 0)
        return false;
    sel.*position = found;
    sel.m_selStart = sel.m_selEnd = found;
    port.ScrollToLine(std::max(found - 4, 0));
    if (wrapped && !quiet)
        UserPort::instance()->messageBox(QString::fromLatin1(kWrapped));
    return true;
}

} // namespace tolvek
