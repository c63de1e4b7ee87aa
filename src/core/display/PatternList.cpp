#include "PatternList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvek {

namespace {
struct Entry {
    unsigned char first, second;
    bool single;
    QByteArray key;
};

// An item's key: its text up to the first "%"; empty when nothing but blanks is left
// (such a key would catch nearly every line).
QByteArray itemKey(const QByteArray &item)
{
    const qsizetype pct = item.indexOf('%');
    QByteArray key = pct < 0 ? item : item.left(pct);
    for (const char c : key)
        if (c != ' ')
            return key;
    return QByteArray();
}

inline auto order(unsigned char first, bool single, unsigned char second)
{
    return std::make_tuple(first, !single, single ? 0 : second);
}
} // namespace

void PatternList::setList(const QByteArray &list)
{
    m_list = list;
    m_keys.clear();
    m_probes.clear();
    m_vector = false;
    m_pairBits.clear();
    m_singleBits.fill(0);
    // Every item is a "contains" key: its text up to the first "%". Empty keys match
    // nothing, so an empty list, a stray ";" or a lone "%" never catches every line.
    const QByteArray up = list.toUpper();
    std::vector<Entry> entries;
    for (const QByteArray &item : up.split(';')) {
        const QByteArray key = itemKey(item);
        if (key.isEmpty())
            continue;
        const auto f = static_cast<unsigned char>(key[0]);
        const bool single = key.size() == 1;
        entries.push_back(
                {f, single ? static_cast<unsigned char>(0) : static_cast<unsigned char>(key[1]), single, key});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return order(a.first, a.single, a.second) < order(b.first, b.single, b.second);
    });
    bool singleFirst[256] = {};
    for (const Entry &e : entries) {
        if (e.single)
            singleFirst[e.first] = true;
        else if (singleFirst[e.first])
            continue; // a text holding this key holds its first byte, a key of its own
        if (m_probes.empty() || m_probes.back().first != e.first || m_probes.back().single != e.single
            || m_probes.back().second != e.second) {
            Probe p;
            p.first = e.first;
            p.second = e.second;
            p.single = e.single;
            p.begin = p.end = uint32_t(m_keys.size());
            m_probes.push_back(p);
        }
        m_keys.push_back(e.key);
        m_probes.back().end = uint32_t(m_keys.size());
    }
#if defined(__SSE2__)
    m_vector = m_probes.size() <= kVectorProbes;
    m_pairWidth = m_singleCount = 0;
    if (m_vector) {
        int pairs = 0;
        for (const Probe &p : m_probes) {
            if (p.single) {
                std::memset(m_singleRep[m_singleCount++], char(p.first), 16);
            } else {
                std::memset(m_firstRep[pairs], char(p.first), 16);
                std::memset(m_secondRep[pairs], char(p.second), 16);
                ++pairs;
            }
        }
        m_pairWidth = uint8_t(pairs == 0 ? 0 : pairs <= 2 ? 2 : pairs <= 4 ? 4 : 8);
        for (int k = pairs; k < m_pairWidth; ++k) {
            // A copy of a probe finds nothing new.
            std::memcpy(m_firstRep[k], m_firstRep[0], 16);
            std::memcpy(m_secondRep[k], m_secondRep[0], 16);
        }
    }
#endif
    if (!m_vector) {
        m_pairBits.assign(65536 / 64, 0);
        for (const Probe &p : m_probes) {
            if (p.single) {
                m_singleBits[p.first >> 6] |= uint64_t(1) << (p.first & 63);
            } else {
                const unsigned pair = p.first | (unsigned(p.second) << 8);
                m_pairBits[pair >> 6] |= uint64_t(1) << (pair & 63);
            }
        }
    }
}

inline bool PatternList::keyAt(const Probe &p, const char *d, qsizetype i, qsizetype n) const
{
    // The probe's bytes have matched at i.
    if (p.single)
        return true;
    for (uint32_t k = p.begin; k < p.end; ++k) {
        const QByteArray &key = m_keys[k];
        if (key.size() <= n - i && std::memcmp(d + i + 2, key.constData() + 2, size_t(key.size() - 2)) == 0)
            return true;
    }
    return false;
}

bool PatternList::scanScalar(const char *d, qsizetype n) const
{
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(d[i]);
        if ((m_singleBits[b >> 6] >> (b & 63)) & 1)
            return true;
        if (i + 1 >= n)
            break;
        const auto s = static_cast<unsigned char>(d[i + 1]);
        const unsigned pair = b | (unsigned(s) << 8);
        if (!((m_pairBits[pair >> 6] >> (pair & 63)) & 1))
            continue;
        const auto at = std::lower_bound(
                m_probes.begin(), m_probes.end(), order(b, false, s),
                [](const Probe &p, const auto &want) { return order(p.first, p.single, p.second) < want; });
        if (at != m_probes.end() && keyAt(*at, d, i, n))
            return true;
    }
    return false;
}

#if defined(__SSE2__)
template <int Pairs>
bool PatternList::scanVector(const char *d, qsizetype n) const
{
    // Sixteen start positions per block: each probe's first byte against the block and
    // its second byte against the block one further on; a hit is then looked at alone.
    const auto rep = [](const char(&r)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i *>(r)); };
    const int singles = m_singleCount;
    const auto hitAt = [&](const char *base, qsizetype i) {
        for (const Probe &p : m_probes)
            if (static_cast<unsigned char>(base[i]) == p.first
                && (p.single || static_cast<unsigned char>(base[i + 1]) == p.second) && keyAt(p, base, i, n))
                return true;
        return false;
    };
    const auto block = [&](const char *base, qsizetype i, unsigned valid) __attribute__((always_inline))
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + 1));
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < Pairs; ++k)
            any = _mm_or_si128(
                    any, _mm_and_si128(_mm_cmpeq_epi8(a, rep(m_firstRep[k])), _mm_cmpeq_epi8(b, rep(m_secondRep[k]))));
        for (int k = 0; k < singles; ++k)
            any = _mm_or_si128(any, _mm_cmpeq_epi8(a, rep(m_singleRep[k])));
        for (unsigned bits = unsigned(_mm_movemask_epi8(any)) & valid; bits; bits &= bits - 1)
            if (hitAt(base, i + std::countr_zero(bits)))
                return true;
        return false;
    };
    if (n < 17) {
        // Too short for two loads: a padded copy (the padding never completes a key).
        alignas(16) char buf[33] = {};
        std::memcpy(buf, d, size_t(n));
        return block(buf, 0, (1u << n) - 1);
    }
    // Blocks of sixteen starts; the last one overlaps the one before.
    for (qsizetype i = 0;; i += 16) {
        i = std::min(i, n - 17);
        if (block(d, i, 0xffffu))
            return true;
        if (i == n - 17)
            break;
    }
    // The last byte: only a key of one byte can start there.
    for (int k = 0; k < singles; ++k)
        if (m_singleRep[k][0] == d[n - 1])
            return true;
    return false;
}
#endif

bool PatternList::containsKey(const char *d, qsizetype n) const
{
    if (m_probes.empty() || n == 0)
        return false;
#if defined(__SSE2__)
    if (m_vector) {
        switch (m_pairWidth) {
        case 0: return scanVector<0>(d, n);
        case 2: return scanVector<2>(d, n);
        case 4: return scanVector<4>(d, n);
        default: return scanVector<8>(d, n);
        }
    }
#endif
    return scanScalar(d, n);
}

bool PatternList::matchesUpper(const QByteArray &up) const { return containsKey(up.constData(), up.size()); }

bool MatchesPatternList(const QByteArray &text, const QByteArray &list) { return PatternList(list).matches(text); }

QList<QByteArray> PatternListKeys(const QByteArray &list)
{
    QList<QByteArray> keys;
    for (const QByteArray &item : list.split(';')) {
        const QByteArray key = itemKey(item);
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

QByteArray PatternListFromKeys(const QList<QByteArray> &keys)
{
    QByteArray list;
    for (const QByteArray &key : keys)
        list += key + "%;";
    return list;
}

} // namespace tolvek
