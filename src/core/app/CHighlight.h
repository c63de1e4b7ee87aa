#pragma once
// The filter list and the two highlight lists, shared by all sessions.
#include "display/PatternList.h"

#include <QByteArray>

namespace tolvek {

class CHighlight {
public:
    static constexpr const char *kDefaultFilter = "POLLGEN%;CBMDS%;Logging on:%;";
    static constexpr const char *kDefaultHighlight1 = "ERR%;ABORT%;";
    static constexpr const char *kDefaultHighlight2 = "END OF PROCESS%;FIN%;END OF RUN%;FORMAT%;Conmon%;";
    static constexpr int kMaxListLength = 4000;

    CHighlight();

    void LoadHighlight();
    void SaveHighlight();

    // Dialog form: one item per line (";" followed by CR LF); back: all CR and LF removed.
    static QByteArray toDialogForm(const QByteArray &list);
    static QByteArray fromDialogForm(const QByteArray &text);

    void setFilter(const QByteArray &list) { m_filter.setList(list); }
    void setHighlight1(const QByteArray &list) { m_highlight1.setList(list); }
    void setHighlight2(const QByteArray &list) { m_highlight2.setList(list); }
    const PatternList &filter() const { return m_filter; }
    const PatternList &highlight1() const { return m_highlight1; }
    const PatternList &highlight2() const { return m_highlight2; }

    int m_bFilter = 1;

private:
    PatternList m_filter, m_highlight1, m_highlight2;
};

} // namespace tolvek
