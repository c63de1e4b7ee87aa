#include "PatternList.h"

#include <cstring>

namespace tolvek {

void PatternList::setList(const QByteArray &list)
{
    m_list = list;
    m_items.clear();
    m_emptyKey = false;
    for (int i = 0; i < 256; ++i)
        m_keysByFirst[i].clear();
    m_firstBytes.clear();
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
                if (m_keysByFirst[f].isEmpty())
                    m_firstBytes.append(char(f));
                m_keysByFirst[f].append(key);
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
    const char *end = d + up.size();
    for (const char f : m_firstBytes) {
        const QList<QByteArray> &keys = m_keysByFirst[static_cast<unsigned char>(f)];
        for (const char *p = d; (p = static_cast<const char *>(std::memchr(p, f, size_t(end - p)))); ++p)
            for (const QByteArray &key : keys)
                if (key.size() <= end - p && std::memcmp(p, key.constData(), size_t(key.size())) == 0)
                    return true;
    }
    return false;
}

bool MatchesPatternList(const QByteArray &text, const QByteArray &list)
{
    return PatternList(list).matches(text);
}

} // namespace tolvek
