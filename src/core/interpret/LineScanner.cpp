#include "LineScanner.h"

#include <algorithm>
#include <cstring>

namespace tolvek {

namespace {
constexpr qsizetype kTailSample = 16;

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

inline bool sameBytes(const char *a, const char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

inline unsigned pairOf(const char *d)
{
    return (unsigned(static_cast<unsigned char>(d[0])) << 8) | static_cast<unsigned char>(d[1]);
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
    for (auto &v : m_byFirst)
        v.clear();
    m_isFirst.fill(0);
    m_single.fill(0);
    m_total.fill(0);
    m_pairs.assign(65536 / 64, 0);
    m_maxLen = 1;
    m_emptyMask = 0;
    for (size_t i = 0; i < m_needles.size(); ++i) {
        const QByteArray &t = m_needles[i].text;
        if (t.isEmpty()) {
            m_emptyMask |= quint64(1) << i;
            continue;
        }
        const auto b = static_cast<unsigned char>(t[0]);
        m_byFirst[b].push_back(int(i));
        m_isFirst[b] = 1;
        m_total[b] += 1;
        if (t.size() == 1)
            m_single[b] = 1;
        if (t.size() >= 2) {
            const unsigned p = pairOf(t.constData());
            m_pairs[p >> 6] |= quint64(1) << (p & 63);
        }
        m_maxLen = std::max(m_maxLen, t.size());
    }
    m_tableDirty = false;
}

bool LineScanner::extends(int index, QByteArrayView line) const
{
    if (index != m_index || line.size() < m_len)
        return false;
    const qsizetype from = std::max(kHead, m_len - kTailSample);
    if (from >= m_len)
        return true;
    return m_tailSeen.size() == m_len - from && sameBytes(line.data() + from, m_tailSeen.constData(), m_len - from);
}

void LineScanner::scanBody(QByteArrayView line, qsizetype from)
{
    const char *d = line.data();
    const qsizetype n = line.size();
    const quint64 *pairs = m_pairs.data();
    for (qsizetype i = std::max(from, kHead); i < n; ++i) {
        const auto b = static_cast<unsigned char>(d[i]);
        if (!m_unfound[b])
            continue;
        // A text of one byte matches here; longer ones need the pair to be one of theirs.
        const bool pairKnown = i + 1 < n && ((pairs[pairOf(d + i) >> 6] >> (pairOf(d + i) & 63)) & 1);
        if (!pairKnown && !m_single[b])
            continue;
        for (int id : m_byFirst[b]) {
            Needle &nd = m_needles[size_t(id)];
            if (nd.body >= 0 || (nd.text.size() > 1 && !pairKnown))
                continue;
            if (matchesAt(d, i, n, nd.text)) {
                nd.body = i;
                m_bodyMask |= quint64(1) << id;
                m_unfound[b] -= 1;
            }
        }
    }
}

void LineScanner::scanHead(QByteArrayView line)
{
    // Head occurrences only ever appear as the line grows while its head stays.
    const char *d = line.data();
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < std::min(n, kHead); ++i) {
        const auto b = static_cast<unsigned char>(d[i]);
        if (!m_isFirst[b])
            continue;
        for (int id : m_byFirst[b]) {
            Needle &nd = m_needles[size_t(id)];
            if (nd.head < 0 && matchesAt(d, i, n, nd.text)) {
                nd.head = i;
                m_headMask |= quint64(1) << id;
            }
        }
    }
}

void LineScanner::update(int index, QByteArrayView line)
{
    if (m_tableDirty)
        rebuildTable();
    const qsizetype n = line.size();
    const qsizetype headLen = std::min(n, kHead);
    bool headChanged = false;
    if (m_forceRescan || !extends(index, line)) {
        for (Needle &nd : m_needles)
            nd.head = nd.body = -1;
        m_headMask = m_bodyMask = 0;
        m_unfound = m_total;
        m_forceRescan = false;
        m_index = index;
        m_len = 0;
        m_headSeenLen = 0;
        ++m_generation;
        headChanged = true;
    } else if (headLen != m_headSeenLen || !sameBytes(m_headSeen, line.data(), headLen)) {
        // The time stamp was rewritten: what starts in the head is looked at afresh.
        for (Needle &nd : m_needles)
            nd.head = -1;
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
    const qsizetype tail = std::max<qsizetype>(0, n - from);
    m_tailSeen.resize(tail);
    if (tail > 0)
        std::memcpy(m_tailSeen.data(), line.data() + from, size_t(tail));
}

} // namespace tolvek
