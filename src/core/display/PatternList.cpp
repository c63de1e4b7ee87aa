#include "PatternList.h"

#include <QByteArrayMatcher>

namespace tolvek {

void PatternList::setList(const QByteArray &list)
{
    m_list = list;
    m_items.clear();
    const QByteArray up = list.toUpper();
    m_matchAll = !up.contains('%') && !up.startsWith(';');
    if (m_matchAll)
        return;
    for (const QByteArray &item : up.split(';')) {
        const int pct = item.indexOf('%');
        if (pct >= 0)
            m_items.append({item.left(pct), true});
        else
            m_items.append({item, false});
    }
}

bool PatternList::matchesUpper(const QByteArray &up) const
{
    if (m_matchAll)
        return true;
    for (const Item &it : m_items) {
        if (it.contains) {
            if (it.key.isEmpty() || up.contains(it.key))
                return true;
        } else if (it.key == up) {
            return true;
        }
    }
    return false;
}

bool MatchesPatternList(const QByteArray &text, const QByteArray &list)
{
    return PatternList(list).matches(text);
}

} // namespace tolvek
