// What the stand-in's units share: the counted allocator and the disposal of HALCON-owned memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halcon/standin.h"

namespace standin {

// Who asked for a block; HALCON's own blocks (images, default lists) are counted but belong to
// neither of the two allocation calls.
enum class BlockKind : int32_t {
    kUntraced = H_STANDIN_BLOCK_UNTRACED,
    kTraced = H_STANDIN_BLOCK_TRACED,
    kImage = H_STANDIN_BLOCK_IMAGE,
    kList = H_STANDIN_BLOCK_LIST,
};

// Hands out a counted block of `size` bytes into `*block` (null on failure); honours the
// injected allocation fault. `unit` may be null.
Herror AllocateBlock(size_t size, BlockKind kind, const char* unit, int32_t line, void** block);

// Releases a block the way HALCON does with memory it owns (images, answer lists): the host's
// call counters stay untouched, and an unknown pointer is recorded as a fault and left alone.
Herror DisposeBlock(void* block);

// As DisposeBlock, and a block of another kind counts as unknown and stays.
Herror DisposeBlockOfKind(void* block, BlockKind kind);

// Disposes of the image in `image`, if any, and clears the record.
Herror DisposeImage(Himage* image);

// The field code of an open_framegrabber field word; false for a word it does not know.
bool FieldCodeOf(const char* word, int32_t* code);

// The memory counters into `counts` (the other fields untouched), and their reset, which keeps
// the live ones and clears the injected allocation fault.
void ReadMemoryCounts(HStandinCounts* counts);
void ResetMemoryCounters();

// Remembers the source unit and line of a traced call; `unit` may be null.
void RecordSource(const char* unit, int32_t line);

// A copy of `text` that lives as long as the process; "" for null.
const char* InternText(const char* text);

}  // namespace standin
