#pragma once

// The chunks that rows read together are packed into, and the pool that keeps emptied chunks for the
// next reading: a board read again and again then writes its rows into memory already touched, where
// fresh pages cost more than the reading itself.

#include "GridRow.h"

#include <cstddef>

// Rows read together (a whole board, a search's result) packed side by side in chunks instead of a block
// each. A chunk goes back to the pool once every row in it is gone, on whichever thread that happens, and
// the next reading takes it from there. A packed row keeps a few bytes of room, so a cell may grow a
// little in place; a row that outgrows it moves to a block of its own, and its old place stays taken
// until its chunk empties. The last chunk of a reading is used in part, so a small board holds up to one
// chunk more than its rows need.
class GridRowPacker
{
public:
    static constexpr size_t kChunkBytes = size_t(16) << 10;

    GridRowPacker() = default;
    ~GridRowPacker();
    GridRowPacker(const GridRowPacker &) = delete;
    GridRowPacker &operator=(const GridRowPacker &) = delete;

    // A copy of `row` in the packer's chunk; a row too large for one is copied on its own.
    GridRow pack(const GridRow &row);

    // The bytes of the chunks kept for the next reading.
    static size_t spareBytes();

private:
    char *m_chunk = nullptr;
    size_t m_used = 0;
};

// Lets go of a packed row's hold on the chunk its block lies in; the last hold gives the chunk back to
// the pool. Only GridRow calls it, as a packed row goes or moves to a block of its own.
void releasePackedBlock(const char *block);
