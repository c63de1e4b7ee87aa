#include "PatternList.h"

#include <cstring>

namespace tolvek {

void PatternList::setList(const QByteArray &list)
{
    m_list = list;
    m_items.clear();
    m_emptyKey = false;
    for (int i = 0; i < 256; ++i) {
        m_keysByFirst[i].clear();
        m_first[i] = false;
    }
    const QByteArray up = list.toUpper();
    m_matchAll = !up.contains('%') && !up.startsWith(';');
    if (m_matchAll)
        return;
    for (const QByteArray &item : up.split(';')) {
        const int pct = item.indexOf('%');
        if (pct >= 0) {
            const QByteArray key = item.left(pct);
            m_items.append({key, true});
            if (key.isEmpty()) {
                m_emptyKey = true;
            } else {
                const unsigned char f = static_cast<unsigned char>(key[0]);
                m_keysByFirst[f].append(key);
                m_first[f] = true;
            }
        } else {
            m_items.append({item, false});
        }
    }
}

bool PatternList::matchesUpper(const QByteArray &up) const
{
    if (m_matchAll)
        return true;
    if (m_emptyKey)
        return true;
    for (const Item &it : m_items)
        if (!it.contains && it.key == up)
            return true;
    const char *d = up.constData();
    const qsizetype n = up.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (!m_first[c])
            continue;
        for (const QByteArray &key : m_keysByFirst[c])
            if (key.size() <= n - i && std::memcmp(d + i, key.constData(), size_t(key.size())) == 0)
                return true;
    }
    return false;
}

bool MatchesPatternList(const QByteArray &text, const QByteArray &list)
{
    return PatternList(list).matches(text);
}

} // namespace tolvek
