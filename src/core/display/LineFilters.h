#pragma once
// The filter list and the two highlight lists, shared by all sessions.
#include "display/PatternList.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvek {

class LineFilters {
public:
    static constexpr const char *kDefaultFilter = "POLLGEN%;CBMDS%;Logging on:%;";
    static constexpr const char *kDefaultHighlight1 = "ERR%;ABORT%;";
    static constexpr const char *kDefaultHighlight2 = "END OF PROCESS%;FIN%;END OF RUN%;FORMAT%;Conmon%;";
    static constexpr int kMaxListLength = 4000;

    LineFilters();

    void LoadHighlight();
    void SaveHighlight();

    // Dialog form: one key per line, each ended by CR LF. Back to the stored form:
    // every non-empty key of every line followed by "%;".
    static QByteArray toDialogForm(const QByteArray &list);
    static QByteArray fromDialogForm(const QByteArray &text);

    void setFilter(const QByteArray &list) { m_filter.setList(list); }
    void setHighlight1(const QByteArray &list) { m_highlight1.setList(list); }
    void setHighlight2(const QByteArray &list) { m_highlight2.setList(list); }
    const PatternList &filter() const { return m_filter; }
    const PatternList &highlight1() const { return m_highlight1; }
    const PatternList &highlight2() const { return m_highlight2; }

    // An empty list matches nothing, so no list drops every line.
    bool filterDrops(const QByteArray &upperText) const { return m_filter.matchesUpper(upperText); }

    // What the Filter/Highlight dialog edits: the lists one item per line.
    struct Form {
        QByteArray filter, highlight1, highlight2;
        bool m_filterOn = true;
    };
    Form dialogForm() const;
    void takeForm(const Form &form);
    // The refusal of a list longer than the dialog takes; empty when all fit.
    static QString checkForm(const Form &form);

    bool m_filterOn = true;

private:
    PatternList m_filter, m_highlight1, m_highlight2;
};

} // namespace tolvek
