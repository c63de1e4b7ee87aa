#include "LineStore.h"

#include <algorithm>
#include <cstring>

namespace tolvek {

namespace {
constexpr uint32_t kBlockSize = 1u << 20;
}

LineStore::LineStore() = default;

LineStore::LineStore(const QByteArray &first) : m_open(first) {}

QByteArrayView LineStore::closedView(int i) const
{
    if (i < 0 || i >= m_closed)
        return QByteArrayView();
    const Ref &r = m_index[size_t(i)];
    return QByteArrayView(block(r.block).data.get() + r.offset, qsizetype(r.length));
}

LineStore::Ref LineStore::store(QByteArrayView text)
{
    const uint32_t len = uint32_t(text.size());
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < len) {
        Block b;
        if (m_spare.data && m_spare.capacity >= len) {
            b.data = std::move(m_spare.data);
            b.capacity = m_spare.capacity;
            m_spare.capacity = 0;
        } else {
            b.capacity = std::max(kBlockSize, len);
            b.data.reset(new char[b.capacity]);
        }
        m_blocks.push_back(std::move(b));
    }
    Block &b = m_blocks.back();
    if (len)
        std::memcpy(b.data.get() + b.used, text.data(), len);
    Ref r{m_firstBlock + uint32_t(m_blocks.size() - 1), b.used, len};
    b.used += len;
    b.liveLines += 1;
    return r;
}

void LineStore::set(int i, QByteArrayView text)
{
    if (i < 0 || i > lastIndex())
        return;
    if (i == lastIndex()) {
        m_open = text.toByteArray();
        return;
    }
    Ref &r = m_index[size_t(i)];
    if (uint32_t(text.size()) <= r.length) {
        // Shrinking or same length (the usual re-marking of a line): in place.
        std::memmove(block(r.block).data.get() + r.offset, text.data(), size_t(text.size()));
        r.length = uint32_t(text.size());
        return;
    }
    block(r.block).liveLines -= 1;
    r = store(text);
    releaseFrontBlocks();
}

void LineStore::append(QByteArrayView text)
{
    m_index.push_back(store(m_open));
    ++m_closed;
    m_closedBytes += m_open.size();
    // Reuse the open line's buffer unless a huge line made it large.
    if (m_open.capacity() > (1 << 16) || m_open.isDetached() == false)
        m_open = text.toByteArray();
    else {
        m_open.resize(text.size());
        if (!text.isEmpty()) // an empty view may have no data at all
            std::memcpy(m_open.data(), text.data(), size_t(text.size()));
    }
}

void LineStore::removeFirst(int n)
{
    n = std::min(n, int(m_index.size()));
    if (n <= 0)
        return;
    if (m_trimWatcher)
        m_trimWatcher(n);
    m_trimmed += n;
    for (int k = 0; k < n; ++k) {
        block(m_index.front().block).liveLines -= 1;
        m_index.pop_front();
    }
    m_closed = int(m_index.size());
    releaseFrontBlocks();
}

void LineStore::releaseFrontBlocks()
{
    // The newest block stays: it is still being filled.
    while (m_blocks.size() > 1 && m_blocks.front().liveLines == 0) {
        // A block of the usual size is kept for reuse (one: more would only hold memory).
        if (m_blocks.front().capacity == kBlockSize && !m_spare.data) {
            m_spare.data = std::move(m_blocks.front().data);
            m_spare.capacity = kBlockSize;
        }
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

void LineStore::clear(const QByteArray &first)
{
    m_trimmed += m_closed; // the lines that follow keep counting on
    m_index.clear();
    m_closed = 0;
    m_blocks.clear();
    m_spare = Block();
    m_firstBlock = 0;
    m_open = first;
}

size_t LineStore::memoryBytes() const
{
    size_t n = m_index.size() * sizeof(Ref) + size_t(m_open.capacity()) + m_spare.capacity;
    for (const Block &b : m_blocks)
        n += b.capacity;
    return n;
}

} // namespace tolvek
