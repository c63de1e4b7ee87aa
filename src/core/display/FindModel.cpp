/*
 * Searches the scrollback upward for a line that matches a pattern list within a column range, and
 * marks the hit in the selection. OnFind and OnFindNext both start one line above m_iSearchLine,
 * the last hit, so repeated calls walk up the buffer. When nothing lies above, the search wraps to
 * the newest line and reports the wrap unless quiet.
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
{
}

bool FindModel::OnFind()
{
    // Text without "%" gets "%;" appended before PatternList parses it, and it is remembered in
    // that form.
    if (!m_strText.contains('%'))
        m_strText += "%;";
    remember(m_strText);
    return FindBackward(m_strText, m_sel.m_iSearchLine - 1, false);
}

bool FindModel::OnFindNext() { return FindBackward(m_strText, m_sel.m_iSearchLine - 1, false); }

void FindModel::remember(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    // A repeated search moves to the front rather than appearing twice; past kHistoryLength the
    // oldest entries fall off.
    m_history.removeAll(text);
    m_history.prepend(text);
    while (m_history.size() > kHistoryLength)
        m_history.removeLast();
}

bool FindModel::Matches(QByteArrayView s, const PatternList &list) const
{
    if (s.size() <= m_iStartCol)
        return false;
    // Columns m_iStartCol to m_iEndCol are inclusive. With 2 and 5, "ABCDEFGH" is cut to "ABCDEF",
    // and "CDEF" is then tested.
    if (s.size() > m_iEndCol)
        s = s.first(std::max(m_iEndCol + 1, 0));
    if (s.size() <= m_iStartCol)
        return false;
    return list.matches(s.sliced(std::max(m_iStartCol, 0)).toByteArray());
}

bool FindModel::FindBackward(const QByteArray &text, int fromLine, bool quiet)
{
    const PatternList list(text);
    return SearchBackward(m_lines, m_output.m_iLastLine, m_sel, m_port, fromLine, quiet,
                          [&](QByteArrayView s) { return Matches(s, list); });
}

bool FindModel::SearchBackward(const LineStore &lines, int lastLine, SelectionModel &sel, KeyboardPort &port,
                               int fromLine, bool quiet, const std::function<bool(QByteArrayView)> &hit)
{
    const int last = std::min(lastLine, lines.lastIndex());
    // Output may have been trimmed since the last hit.
    if (fromLine < 0 || fromLine > last)
        fromLine = last;
    int found = -1;
    for (int i = fromLine; i >= kOldestSearched && found < 0; --i)
        if (hit(lines.view(i)))
            found = i;
    bool wrapped = false;
    // The wrap pass starts again from the newest line and runs only when the first pass found
    // nothing.
    for (int i = last; found < 0 && i >= kOldestSearched; --i)
        if (hit(lines.view(i))) {
            found = i;
            wrapped = true;
        }
    if (found < 0)
        return false;
    sel.m_iSearchLine = found;
    sel.m_iSelStart = sel.m_iSelEnd = found;
    // Scrolls so that up to four lines above the hit stay in view.
    port.ScrollToLine(std::max(found - 4, 0));
    if (wrapped && !quiet)
        UserPort::instance()->messageBox(QString::fromLatin1(kWrapped));
    return true;
}

} // namespace tolvek
