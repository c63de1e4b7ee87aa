#pragma once
// Where the first occurrence of each watched text lies in a session's open line.
//
// The interpreter runs after every append to the open line, and a host can send
// megabytes without a line end, so the line is never searched as a whole on every
// call: only the bytes added since the last call (plus an overlap for texts that
// straddle the old end) and the short head of the line, whose time stamp the
// pipeline rewrites in place, are looked at. A backspace only cuts the line
// short (truncate); anything else (a new line, a rewritten slot, a shifted line)
// makes the next update rescan.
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
    // The open line `index` was cut to `line` (what is left of it, its head possibly
    // re-stamped): texts that reached past the cut are forgotten, the rest is kept,
    // so a backspace costs the number of texts, not the line's length.
    void truncate(int index, QByteArrayView line);
    // Bytes looked at by the updates so far.
    quint64 scannedBytes() const { return m_scanned; }

    // Position of the first occurrence in the line of the last update; -1 when absent.
    // An empty text is found at 0 (every text contains the empty text).
    qsizetype first(int id) const
    {
        const Needle &n = m_needles[size_t(id)];
        if (n.text.isEmpty())
            return 0;
        if ((m_headMask >> id) & 1)
            return n.head;
        return ((m_bodyMask >> id) & 1) ? n.body : -1;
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
        qsizetype head = 0; // first occurrence starting inside the head (valid when in m_headMask)
        qsizetype body = 0; // first occurrence starting at kHead or later (valid when in m_bodyMask)
    };
    void rebuildTable();
    void scanBody(QByteArrayView line, qsizetype from);
    void scanHead(QByteArrayView line);
    bool extends(int index, QByteArrayView line) const;
    // Texts (of those in `candidates`) that start at i; returns the ids found.
    quint64 matchAt(const char *d, qsizetype i, qsizetype n, quint64 candidates, bool head);

    std::vector<Needle> m_needles;
    // Ids of the texts by first byte.
    std::array<quint64, 256> m_firstByte{};
    // Indexed by two bytes as they lie in memory (first + 256 * second): bit 0 when a
    // longer text starts with that pair; for a text of one byte, its group's bit in all
    // pairs starting with it. One load per position weeds out almost every byte of
    // ordinary text, and a text of one byte already found (a space, say) stops counting.
    std::vector<uint8_t> m_pairs;
    std::array<uint8_t, 256> m_single{}; // the group bit of a watched text of this one byte
    static constexpr int kSingleGroups = 7;
    quint64 m_singleIds[kSingleGroups + 1] = {}; // by group bit: the ids of those texts
    int m_groups = 0;
    // The bits of pairs worth a look: bit 0 and the groups with a text not yet found.
    uint8_t activeBits(quint64 foundMask) const
    {
        uint8_t bits = 1;
        for (int g = 1; g <= m_groups; ++g)
            if (m_singleIds[g] & ~foundMask)
                bits |= uint8_t(1u << g);
        return bits;
    }
    qsizetype m_maxLen = 1;
    bool m_tableDirty = true;
    bool m_forceRescan = true;

    int m_index = -1;
    qsizetype m_len = 0;
    quint64 m_headMask = 0, m_bodyMask = 0, m_emptyMask = 0;
    char m_headSeen[kHead] = {};
    qsizetype m_headSeenLen = 0;
    // The last bytes before m_len, to notice a changed line.
    static constexpr qsizetype kTailSample = 16;
    char m_tailSeen[kTailSample] = {};
    quint64 m_generation = 0;
    quint64 m_scanned = 0;
};

} // namespace tolvek
