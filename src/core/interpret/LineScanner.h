#pragma once
// Where the first occurrence of each watched text lies in a session's open line.
//
// The interpreter runs after every append to the open line, and a host can send
// megabytes without a line end, so the line is never searched as a whole on every
// call: only the bytes added since the last call (plus an overlap for texts that
// straddle the old end) and the short head of the line, whose time stamp the
// pipeline rewrites in place, are looked at. Anything else (a new line, a
// backspace, a rewritten slot, a shifted line) makes the next update rescan.
#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <vector>

namespace tolvek {

class LineScanner {
public:
    // Marker and time stamp: the part of an open line that changes in place.
    static constexpr qsizetype kHead = 10;
    static constexpr int kMaxTexts = 64;

    // A watched text; returns its id (at most kMaxTexts of them).
    int add(const QByteArray &text);
    // Changes a watched text; the next update searches the whole line again.
    void setText(int id, const QByteArray &text);
    const QByteArray &text(int id) const { return m_needles[size_t(id)].text; }

    // Brings the positions up to date with `line`, the open line with buffer index `index`.
    void update(int index, QByteArrayView line);
    // Forgets the line: the next update scans from scratch.
    void reset() { m_index = -1; }

    // Position of the first occurrence in the line of the last update; -1 when absent.
    // An empty text is found at 0 (every text contains the empty text).
    qsizetype first(int id) const
    {
        const Needle &n = m_needles[size_t(id)];
        if (n.text.isEmpty())
            return 0;
        return n.head >= 0 ? n.head : n.body;
    }
    bool contains(int id) const { return (present() >> id) & 1; }
    // Bit id set: the text of that id occurs in the line.
    quint64 present() const { return m_headMask | m_bodyMask | m_emptyMask; }
    int count() const { return int(m_needles.size()); }

    // Changes whenever the line was not a plain extension of the one seen before.
    quint64 generation() const { return m_generation; }
    int lineIndex() const { return m_index; }

private:
    struct Needle {
        QByteArray text;
        qsizetype head = -1; // first occurrence starting inside the head
        qsizetype body = -1; // first occurrence starting at kHead or later
    };
    void rebuildTable();
    void scanBody(QByteArrayView line, qsizetype from);
    void scanHead(QByteArrayView line);
    bool extends(int index, QByteArrayView line) const;

    std::vector<Needle> m_needles;
    // Texts by first byte; a 64K-bit table of first byte pairs weeds out most candidates.
    std::array<std::vector<int>, 256> m_byFirst;
    std::array<uint8_t, 256> m_isFirst{};
    std::array<uint8_t, 256> m_single{};  // a text of this one byte is watched
    std::array<uint8_t, 256> m_unfound{}; // per first byte: texts not yet found in the body
    std::array<uint8_t, 256> m_total{};
    std::vector<quint64> m_pairs;
    qsizetype m_maxLen = 1;
    bool m_tableDirty = true;
    bool m_forceRescan = true;

    int m_index = -1;
    qsizetype m_len = 0;
    quint64 m_headMask = 0, m_bodyMask = 0, m_emptyMask = 0;
    char m_headSeen[kHead] = {};
    qsizetype m_headSeenLen = 0;
    QByteArray m_tailSeen; // the last bytes before m_len, to notice a changed line
    quint64 m_generation = 0;
};

} // namespace tolvek
