#pragma once
// A ";"-separated pattern list, upper-cased and split once when set, so matching a
// line costs only the search. An item holding "%" matches any text containing the
// part before the "%"; a plain item must equal the whole text; a list with no "%"
// that does not begin with ";" matches everything.
#include <QByteArray>
#include <QList>

namespace tolvek {

class PatternList {
public:
    PatternList() { setList(QByteArray()); }
    explicit PatternList(const QByteArray &list) { setList(list); }
    void setList(const QByteArray &list);
    const QByteArray &list() const { return m_list; }
    bool matches(const QByteArray &text) const { return matchesUpper(text.toUpper()); }
    // For callers that test one text against several lists: upper-case it once.
    bool matchesUpper(const QByteArray &upperText) const;

private:
    struct Item { QByteArray key; bool contains; };
    QByteArray m_list;
    bool m_matchAll = true;
    bool m_emptyKey = false;       // an item "%..." matches everything
    QList<Item> m_items;
    // Substring keys grouped by first byte, so one pass over the text tests them all.
    QList<QByteArray> m_keysByFirst[256];
    QByteArray m_firstBytes; // the distinct first bytes, each searched with memchr
};

// The one matcher, for callers holding a list as text.
bool MatchesPatternList(const QByteArray &text, const QByteArray &list);

} // namespace tolvek
