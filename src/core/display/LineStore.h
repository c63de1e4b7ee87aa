#pragma once
// The scrollback's line storage. A million 80-column lines must not cost much more
// than their bytes, so complete lines are packed into large blocks and indexed by
// (block, offset, length); only the open last line is a separate growable string,
// which keeps appends to it proportional to what is appended.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace tolvek {

class LineStore {
public:
    LineStore();
    explicit LineStore(const QByteArray &first);

    int size() const { return m_closed + 1; }
    int lastIndex() const { return m_closed; }
    // A view that stays valid until the store is next modified.
    QByteArrayView view(int i) const { return i == m_closed ? QByteArrayView(m_open) : closedView(i); }
    QByteArray at(int i) const { return view(i).toByteArray(); }
    QByteArray operator[](int i) const { return at(i); }
    void set(int i, QByteArrayView text);
    // The open last line, for in-place edits.
    QByteArray &last() { return m_open; }
    const QByteArray &last() const { return m_open; }
    // Closes the open line and opens a new last line with `text`.
    void append(QByteArrayView text);
    // Drops the n oldest lines (the open line always stays). The trim watcher hears
    // of them first, while they can still be read.
    void removeFirst(int n);
    // Lines dropped from the front since the store began: line i is the session's
    // line firstIndex() + i, so a reader keeps its place across trims.
    qint64 firstIndex() const { return m_trimmed; }
    // Bytes of all lines ever closed (trimmed ones too); a cheap measure of new text.
    qint64 closedBytes() const { return m_closedBytes; }
    // Called with n before the n oldest lines go (one watcher: the session's capture).
    void setTrimWatcher(std::function<void(int n)> watcher) { m_trimWatcher = std::move(watcher); }
    void clear(const QByteArray &first = QByteArray());

    // Bytes held (blocks, index and the open line), for the memory budget.
    size_t memoryBytes() const;

private:
    struct Ref {
        uint32_t block; // absolute block number
        uint32_t offset;
        uint32_t length;
    };
    struct Block {
        std::unique_ptr<char[]> data;
        uint32_t capacity = 0;
        uint32_t used = 0;
        uint32_t liveLines = 0;
    };
    QByteArrayView closedView(int i) const;
    Ref store(QByteArrayView text);
    Block &block(uint32_t absolute) { return m_blocks[absolute - m_firstBlock]; }
    const Block &block(uint32_t absolute) const { return m_blocks[absolute - m_firstBlock]; }
    void releaseFrontBlocks();

    std::deque<Ref> m_index;
    std::deque<Block> m_blocks;
    // The last block released, kept for the next one: a trimmed scrollback would
    // otherwise fault in a fresh megabyte of pages for every megabyte it shows.
    Block m_spare;
    uint32_t m_firstBlock = 0;
    int m_closed = 0; // m_index.size(), kept: the open line is asked for on every append
    QByteArray m_open;
    qint64 m_trimmed = 0;
    qint64 m_closedBytes = 0;
    std::function<void(int)> m_trimWatcher;
};

// Where the text of a stored line starts, after its marker and time stamp: 10 with
// a stamp, 1 without (0 for an empty line). Column rules count from here, so they
// read the same with time stamps on and off. (The open line's own value, exact also
// for a replayed line that lost its prefix, is OutputPipeline::lineTextStart().)
inline int lineTextStart(QByteArrayView line)
{
    if (line.isEmpty())
        return 0;
    const auto digit = [&](int i) { return line[i] >= '0' && line[i] <= '9'; };
    if (line.size() >= 10 && digit(1) && digit(2) && line[3] == ':' && digit(4) && digit(5) && line[6] == ':'
        && digit(7) && digit(8) && line[9] == ' ')
        return 10;
    return 1;
}

} // namespace tolvek
