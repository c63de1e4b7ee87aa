#pragma once
// A ";"-separated pattern list, upper-cased and split once when set, so matching a
// line costs only the search. Each item is a key, its text up to the first "%"
// (usually written "KEY%;"), and matches any text that contains it; letter case is
// ignored. An empty key (or one of blanks only) matches nothing, so neither does an
// empty list.
#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <vector>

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
    // The keys that begin with one pair of bytes (or one byte, for keys of that length).
    struct Probe {
        unsigned char first = 0, second = 0;
        bool single = false;         // a key of just `first`: any occurrence of it matches
        uint32_t begin = 0, end = 0; // its keys in m_keys
    };
    bool containsKey(const char *d, qsizetype n) const;
    bool keyAt(const Probe &p, const char *d, qsizetype i, qsizetype n) const;
    bool scanScalar(const char *d, qsizetype n) const;
#if defined(__SSE2__)
    template <int Pairs>
    bool scanVector(const char *d, qsizetype n) const;
#endif

    QByteArray m_list;
    std::vector<QByteArray> m_keys; // "contains" keys, grouped by probe
    std::vector<Probe> m_probes;    // sorted by (first, second), singles first
    // A few probes are tested sixteen positions at a time; more use a table of pairs
    // (indexed first + 256 * second), built only then.
    static constexpr size_t kVectorProbes = 8;
    bool m_vector = false;
    // The probes' bytes, each repeated sixteen times: pairs first (padded with copies of
    // the first to a width of 0, 2, 4 or 8, so the tests unroll), then single bytes.
    alignas(16) char m_firstRep[kVectorProbes][16] = {};
    alignas(16) char m_secondRep[kVectorProbes][16] = {};
    alignas(16) char m_singleRep[kVectorProbes][16] = {};
    uint8_t m_pairWidth = 0, m_singleCount = 0;
    std::vector<uint64_t> m_pairBits;
    std::array<uint64_t, 4> m_singleBits{};
};

// The one matcher, for callers holding a list as text.
bool MatchesPatternList(const QByteArray &text, const QByteArray &list);
// The keys of a list in order, empty ones left out (what the Filter/Highlight
// dialog shows, one a line).
QList<QByteArray> PatternListKeys(const QByteArray &list);
// The stored form of keys: each followed by "%;".
QByteArray PatternListFromKeys(const QList<QByteArray> &keys);

} // namespace tolvek
