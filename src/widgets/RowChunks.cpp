#include "RowChunks.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The chunks rows are packed into (GridRowPacker). A chunk is aligned to its size, so a row finds its
// chunk's head from its own block; the head counts the rows in the chunk and the packer filling it.
constexpr size_t kChunkBytes = GridRowPacker::kChunkBytes;
// The head has a cache line of its own: rows are read on other threads while the count changes.
constexpr size_t kChunkHeadBytes = 64;
// A row larger than this gets a block of its own, so that a chunk holds many rows, never a few large ones.
constexpr size_t kLargestPacked = kChunkBytes / 16;
// Room a packed row keeps past its texts, so that a cell may grow a little in place: a row that outgrew
// its place would take a block of its own, and leave the old place unused until its chunk empties.
constexpr size_t kPackedSlack = 8;
// Chunks kept for the next reading when their rows are gone: room for the largest board a desk holds.
constexpr size_t kSpareChunks = 2048;

struct ChunkHead
{
    std::atomic<quint32> holds;
};

class ChunkPool
{
public:
    // A chunk held once, by the caller.
    static char *take()
    {
        char *chunk = nullptr;
        {
            Pool &pool = thePool();
            const std::lock_guard lock(pool.mutex);
            if (!pool.spare.empty()) {
                chunk = pool.spare.back();
                pool.spare.pop_back();
            }
        }
        if (!chunk)
            chunk = static_cast<char *>(::operator new(kChunkBytes, std::align_val_t(kChunkBytes)));
        new (chunk) ChunkHead{1};
        return chunk;
    }

    static void hold(char *chunk) { head(chunk)->holds.fetch_add(1, std::memory_order_relaxed); }

    // Lets go of one hold; the last one gives the chunk back, whichever thread that happens on.
    static void drop(char *chunk)
    {
        if (head(chunk)->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        {
            Pool &pool = thePool();
            const std::lock_guard lock(pool.mutex);
            if (pool.spare.size() < kSpareChunks) {
                pool.spare.push_back(chunk);
                return;
            }
        }
        ::operator delete(chunk, std::align_val_t(kChunkBytes));
    }

    static size_t spareCount()
    {
        Pool &pool = thePool();
        const std::lock_guard lock(pool.mutex);
        return pool.spare.size();
    }

    static char *chunkOf(const char *block)
    {
        return reinterpret_cast<char *>(reinterpret_cast<quintptr>(block) & ~quintptr(kChunkBytes - 1));
    }

private:
    struct Pool
    {
        std::mutex mutex;
        std::vector<char *> spare;
    };
    // Never destroyed: rows may be let go of on a worker thread after the program's statics are gone.
    static Pool &thePool()
    {
        static Pool *const pool = [] {
            auto *made = new Pool;
            made->spare.reserve(kSpareChunks);
            return made;
        }();
        return *pool;
    }
    static ChunkHead *head(char *chunk) { return std::launder(reinterpret_cast<ChunkHead *>(chunk)); }
};

} // namespace

GridRowPacker::~GridRowPacker()
{
    if (m_chunk)
        ChunkPool::drop(m_chunk);
}

size_t GridRowPacker::spareBytes()
{
    return ChunkPool::spareCount() * kChunkBytes;
}

GridRow GridRowPacker::pack(const GridRow &row)
{
    const size_t used = size_t(row.m_cells) * size_t(GridRow::endWidth(row.m_textBytes)) + row.m_textBytes;
    if (used == 0 || used > kLargestPacked)
        return row;
    const size_t room = used + kPackedSlack;
    if (!m_chunk || m_used + room > kChunkBytes) {
        if (m_chunk)
            ChunkPool::drop(m_chunk);
        m_chunk = ChunkPool::take();
        m_used = kChunkHeadBytes;
    }
    GridRow packed;
    packed.m_block = m_chunk + m_used;
    std::memcpy(packed.m_block, row.m_block, used);
    m_used += room;
    ChunkPool::hold(m_chunk);
    packed.m_packed = true;
    packed.m_room = static_cast<quint32>(room);
    packed.m_cells = row.m_cells;
    packed.m_textBytes = row.m_textBytes;
    packed.m_numberCol = row.m_numberCol;
    packed.m_number = row.m_number;
    return packed;
}

void releasePackedBlock(const char *block)
{
    ChunkPool::drop(ChunkPool::chunkOf(block));
}
