#include "LineScanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvek {

namespace {
// The first byte has matched; compares the rest in place (texts are short).
inline bool matchesAt(const char *d, qsizetype i, qsizetype n, const QByteArray &text)
{
    const qsizetype len = text.size();
    if (i + len > n)
        return false;
    const char *t = text.constData();
    for (qsizetype k = 1; k < len; ++k)
        if (d[i + k] != t[k])
            return false;
    return true;
}

// Fixed sizes let the compiler compare in a few wide loads.
inline bool sameBytes(const char *a, const char *b, qsizetype n)
{
    if (n == 16)
        return std::memcmp(a, b, 16) == 0;
    if (n == 10)
        return std::memcmp(a, b, 10) == 0;
    return std::memcmp(a, b, size_t(n)) == 0;
}

// Two bytes as one index, in memory order (one 16-bit load on common machines).
inline unsigned pairAt(const char *d)
{
    return unsigned(static_cast<unsigned char>(d[0])) | (unsigned(static_cast<unsigned char>(d[1])) << 8);
}
} // namespace

int LineScanner::add(const QByteArray &text)
{
    Q_ASSERT(m_needles.size() < size_t(kMaxTexts));
    Needle n;
    n.text = text;
    m_needles.push_back(n);
    m_tableDirty = true;
    m_forceRescan = true;
    return int(m_needles.size()) - 1;
}

void LineScanner::setText(int id, const QByteArray &text)
{
    Needle &n = m_needles[size_t(id)];
    if (n.text == text)
        return;
    n.text = text;
    m_tableDirty = true;
    m_forceRescan = true;
}

void LineScanner::rebuildTable()
{
    m_firstByte.fill(0);
    m_single.fill(0);
    for (quint64 &ids : m_singleIds)
        ids = 0;
    m_pairs.assign(65536, 0);
    m_maxLen = 1;
    m_emptyMask = 0;
    int groups = 0;
    for (size_t i = 0; i < m_needles.size(); ++i) {
        const QByteArray &t = m_needles[i].text;
        if (t.isEmpty()) {
            m_emptyMask |= quint64(1) << i;
            continue;
        }
        const auto b = static_cast<unsigned char>(t[0]);
        m_firstByte[b] |= quint64(1) << i;
        if (t.size() == 1) {
            if (!m_single[b]) {
                // Past the last group bit, single bytes share it.
                groups = std::min(groups + 1, kSingleGroups);
                m_single[b] = uint8_t(1u << groups);
                for (unsigned second = 0; second < 256; ++second)
                    m_pairs[b | (second << 8)] |= m_single[b];
            }
            m_singleIds[std::countr_zero(unsigned(m_single[b]))] |= quint64(1) << i;
        } else {
            m_pairs[pairAt(t.constData())] |= 1;
        }
        m_maxLen = std::max(m_maxLen, t.size());
    }
    m_groups = groups;
    m_tableDirty = false;
}

bool LineScanner::extends(int index, QByteArrayView line) const
{
    if (index != m_index || line.size() < m_len)
        return false;
    const qsizetype from = std::max(kHead, m_len - kTailSample);
    if (from >= m_len)
        return true;
    return sameBytes(line.data() + from, m_tailSeen, m_len - from);
}

quint64 LineScanner::matchAt(const char *d, qsizetype i, qsizetype n, quint64 candidates, bool head)
{
    quint64 found = 0;
    while (candidates) {
        const int id = std::countr_zero(candidates);
        candidates &= candidates - 1;
        Needle &nd = m_needles[size_t(id)];
        if (matchesAt(d, i, n, nd.text)) {
            (head ? nd.head : nd.body) = i;
            found |= quint64(1) << id;
        }
    }
    return found;
}

void LineScanner::scanBody(QByteArrayView line, qsizetype from)
{
    const char *d = line.data();
    const qsizetype n = line.size();
    const uint8_t *pairs = m_pairs.data();
    uint8_t active = activeBits(m_bodyMask);
    const auto probe = [&](qsizetype k) {
        const quint64 todo = m_firstByte[static_cast<unsigned char>(d[k])] & ~m_bodyMask;
        if (!todo)
            return;
        if (const quint64 found = matchAt(d, k, n, todo, false)) {
            m_bodyMask |= found;
            active = activeBits(m_bodyMask);
        }
    };
    qsizetype i = std::max(from, kHead);
    if (n > i)
        m_scanned += quint64(n - i);
    // Four positions per step: most steps are four loads and one test.
    for (; i + 4 < n; i += 4) {
        if (!((pairs[pairAt(d + i)] | pairs[pairAt(d + i + 1)] | pairs[pairAt(d + i + 2)] | pairs[pairAt(d + i + 3)])
              & active))
            continue;
        for (qsizetype k = i; k < i + 4; ++k)
            if (pairs[pairAt(d + k)] & active)
                probe(k);
    }
    for (; i + 1 < n; ++i)
        if (pairs[pairAt(d + i)] & active)
            probe(i);
    // The last byte has no pair: only a text of that one byte can start there.
    if (i < n && (m_single[static_cast<unsigned char>(d[i])] & active))
        probe(i);
}

void LineScanner::scanHead(QByteArrayView line)
{
    // Head occurrences only ever appear as the line grows while its head stays.
    const char *d = line.data();
    const qsizetype n = line.size();
    const uint8_t *pairs = m_pairs.data();
    const uint8_t active = activeBits(m_headMask);
    const auto probe = [&](qsizetype i) {
        const quint64 todo = m_firstByte[static_cast<unsigned char>(d[i])] & ~m_headMask;
        if (todo)
            m_headMask |= matchAt(d, i, n, todo, true);
    };
    const qsizetype paired = std::min(n - 1, kHead);
    m_scanned += quint64(std::min(n, kHead));
    for (qsizetype i = 0; i < paired; ++i)
        if (pairs[pairAt(d + i)] & active)
            probe(i);
    // A line no longer than the head: its last byte has no pair.
    if (n > 0 && n <= kHead && m_single[static_cast<unsigned char>(d[n - 1])])
        probe(n - 1);
}

void LineScanner::truncate(int index, QByteArrayView line)
{
    const qsizetype n = line.size();
    if (index != m_index || m_forceRescan || n >= m_len)
        return;
    for (size_t id = 0; id < m_needles.size(); ++id) {
        const quint64 bit = quint64(1) << id;
        const qsizetype len = m_needles[id].text.size();
        // A later occurrence ends later still: a first one cut off means none is left.
        if ((m_headMask & bit) && m_needles[id].head + len > n)
            m_headMask &= ~bit;
        if ((m_bodyMask & bit) && m_needles[id].body + len > n)
            m_bodyMask &= ~bit;
    }
    m_len = n;
    // The head bytes seen stay as they were: a re-stamped head is noticed by the next update.
    m_headSeenLen = std::min(m_headSeenLen, n);
    const qsizetype from = std::max(kHead, n - kTailSample);
    if (n > from)
        std::memcpy(m_tailSeen, line.data() + from, size_t(n - from));
}

void LineScanner::update(int index, QByteArrayView line)
{
    if (m_tableDirty)
        rebuildTable();
    const qsizetype n = line.size();
    const qsizetype headLen = std::min(n, kHead);
    bool headChanged = false;
    if (m_forceRescan || !extends(index, line)) {
        m_headMask = m_bodyMask = 0;
        m_forceRescan = false;
        m_index = index;
        m_len = 0;
        m_headSeenLen = 0;
        ++m_generation;
        headChanged = true;
    } else if (headLen != m_headSeenLen || !sameBytes(m_headSeen, line.data(), headLen)) {
        // The time stamp was rewritten: what starts in the head is looked at afresh.
        m_headMask = 0;
        headChanged = true;
    }
    if (n > m_len) {
        // New bytes, with an overlap for a text that began before the old end.
        scanBody(line, m_len - (m_maxLen - 1));
        // A text starting in the head may reach into the new bytes.
        if (!headChanged && m_len < kHead + m_maxLen - 1)
            scanHead(line);
    }
    if (headChanged) {
        scanHead(line);
        std::memcpy(m_headSeen, line.data(), size_t(headLen));
        m_headSeenLen = headLen;
    }
    m_len = n;
    const qsizetype from = std::max(kHead, n - kTailSample);
    if (n - from == kTailSample)
        std::memcpy(m_tailSeen, line.data() + from, size_t(kTailSample));
    else if (n > from)
        std::memcpy(m_tailSeen, line.data() + from, size_t(n - from));
}

} // namespace tolvek
