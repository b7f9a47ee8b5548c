// HALCON's allocator as the stand-in keeps it: every block counted, freed blocks cached for
// reuse by size class, releases checked against what was handed out, faults on request.
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "StandinInternal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define STANDIN_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define STANDIN_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define STANDIN_POISON(address, size) ((void)(address), (void)(size))
#define STANDIN_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace standin {
namespace {

// Size classes: four steps per doubling from 64 bytes up to 64 MiB, so a reused block wastes at
// most a quarter of itself; bigger blocks go straight back to the system.
constexpr size_t kSmallestClassBytes = 64;
constexpr size_t kClassesPerDoubling = 4;
constexpr size_t kLargestCachedBytes = size_t{64} << 20;
constexpr size_t kClassCount =
    (std::bit_width(kLargestCachedBytes) - std::bit_width(kSmallestClassBytes)) *
        kClassesPerDoubling +
    1;
// A few frames' worth per class, and a ceiling on what the cache holds in all.
constexpr size_t kBlocksPerClass = 8;
constexpr size_t kCacheBudgetBytes = size_t{256} << 20;
// No acquisition asks for more; refusing here keeps a nonsensical size from reaching the system.
constexpr size_t kLargestBlockBytes = size_t{1} << 30;
// Small blocks (records, lists) are handed out filled, so that a caller that forgets to clear a
// record finds garbage rather than the zeros of a fresh page.
constexpr size_t kLargestFilledBytes = 64 * 1024;
constexpr unsigned char kFreshFillByte = 0xA5;

struct LiveBlock {
    size_t size;
    size_t capacity;
    BlockKind kind;
    const char* unit;
    int32_t line;
};

enum class Releaser { kUntraced, kTraced, kHost };

struct MemoryState {
    std::mutex mutex;
    std::unordered_map<const void*, LiveBlock> live;
    std::array<std::vector<void*>, kClassCount> cache;
    size_t cachedBytes = 0;
    int32_t failCountdown = 0;
    Herror failStatus = H_MSG_OK;
    HStandinCounts counts{};
};

// Never destroyed: interfaces may still release memory while the process ends.
MemoryState& State() {
    static MemoryState* state = new MemoryState;
    return *state;
}

bool SizeClassOf(size_t size, size_t* index, size_t* capacity) {
    if (size <= kSmallestClassBytes) {
        *index = 0;
        *capacity = kSmallestClassBytes;
        return true;
    }
    if (size > kLargestCachedBytes) return false;
    const size_t base = std::bit_floor(size - 1);
    const size_t step = base / kClassesPerDoubling;
    const size_t steps = (size - base + step - 1) / step;
    *capacity = base + steps * step;
    *index =
        (std::bit_width(base) - std::bit_width(kSmallestClassBytes)) * kClassesPerDoubling + steps;
    return true;
}

// Under the state's lock.
bool TakeCached(MemoryState& state, size_t index, size_t capacity, void** memory) {
    std::vector<void*>& blocks = state.cache[index];
    if (blocks.empty()) return false;
    *memory = blocks.back();
    blocks.pop_back();
    state.cachedBytes -= capacity;
    STANDIN_UNPOISON(*memory, capacity);
    ++state.counts.reused_allocations;
    return true;
}

// Under the state's lock; false when the cache has no room, and the caller frees the block.
bool KeepCached(MemoryState& state, void* memory, size_t size) {
    size_t index = 0;
    size_t capacity = 0;
    if (!SizeClassOf(size, &index, &capacity)) return false;
    std::vector<void*>& blocks = state.cache[index];
    if (blocks.size() >= kBlocksPerClass || state.cachedBytes + capacity > kCacheBudgetBytes)
        return false;
    try {
        blocks.push_back(memory);
    } catch (...) {
        return false;
    }
    state.cachedBytes += capacity;
    STANDIN_POISON(memory, capacity);
    return true;
}

bool Matches(Releaser releaser, BlockKind kind) {
    switch (releaser) {
        case Releaser::kUntraced: return kind == BlockKind::kUntraced;
        case Releaser::kTraced: return kind == BlockKind::kTraced;
        case Releaser::kHost: return true;
    }
    return false;
}

// `required`: the only kind the releaser may release, or null for any.
Herror ReleaseBlock(void* block, Releaser releaser, const BlockKind* required = nullptr) {
    MemoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.live.find(block);
    if (found == state.live.end() || (required != nullptr && found->second.kind != *required)) {
        ++state.counts.unknown_frees;
        return H_STANDIN_ERR_UNKNOWN_BLOCK;
    }
    const LiveBlock released = found->second;
    state.live.erase(found);
    --state.counts.live_allocations;
    state.counts.live_bytes -= static_cast<int64_t>(released.size);
    if (!Matches(releaser, released.kind)) ++state.counts.mismatched_frees;
    if (!KeepCached(state, block, released.size)) {
        STANDIN_UNPOISON(block, released.capacity);
        std::free(block);
    }
    return H_MSG_OK;
}

}  // namespace

Herror AllocateBlock(size_t size, BlockKind kind, const char* unit, int32_t line, void** block) {
    if (block == nullptr) return H_STANDIN_ERR_BAD_ARGUMENT;
    *block = nullptr;
    MemoryState& state = State();
    size_t index = 0;
    size_t capacity = size;
    const bool cacheable = SizeClassOf(size, &index, &capacity);
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.failCountdown > 0 && --state.failCountdown == 0) return state.failStatus;
        if (cacheable) TakeCached(state, index, capacity, &memory);
    }
    if (memory == nullptr) {
        if (size > kLargestBlockBytes) return H_STANDIN_ERR_NO_MEMORY;
        memory = std::malloc(capacity);
        if (memory == nullptr) return H_STANDIN_ERR_NO_MEMORY;
    }
    if (size <= kLargestFilledBytes) std::memset(memory, kFreshFillByte, size);
    // The size class's slack is no part of the block: a run past the size asked for shows.
    STANDIN_POISON(static_cast<char*>(memory) + size, capacity - size);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        try {
            state.live.emplace(memory,
                               LiveBlock{size, capacity, kind, unit == nullptr ? "" : unit, line});
        } catch (...) {
            STANDIN_UNPOISON(memory, capacity);
            std::free(memory);
            return H_STANDIN_ERR_NO_MEMORY;
        }
        ++state.counts.live_allocations;
        state.counts.live_bytes += static_cast<int64_t>(size);
        ++state.counts.total_allocations;
    }
    *block = memory;
    return H_MSG_OK;
}

Herror DisposeBlock(void* block) {
    if (block == nullptr) return H_MSG_OK;
    return ReleaseBlock(block, Releaser::kHost);
}

Herror DisposeBlockOfKind(void* block, BlockKind kind) {
    if (block == nullptr) return H_MSG_OK;
    return ReleaseBlock(block, Releaser::kHost, &kind);
}

void ReadMemoryCounts(HStandinCounts* counts) {
    MemoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const HStandinCounts& kept = state.counts;
    counts->live_allocations = kept.live_allocations;
    counts->live_bytes = kept.live_bytes;
    counts->total_allocations = kept.total_allocations;
    counts->traced_allocations = kept.traced_allocations;
    counts->untraced_allocations = kept.untraced_allocations;
    counts->traced_frees = kept.traced_frees;
    counts->untraced_frees = kept.untraced_frees;
    counts->unknown_frees = kept.unknown_frees;
    counts->mismatched_frees = kept.mismatched_frees;
    counts->reused_allocations = kept.reused_allocations;
}

void ResetMemoryCounters() {
    MemoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    HStandinCounts cleared{};
    cleared.live_allocations = state.counts.live_allocations;
    cleared.live_bytes = state.counts.live_bytes;
    state.counts = cleared;
    state.failCountdown = 0;
    state.failStatus = H_MSG_OK;
}

}  // namespace standin

using standin::BlockKind;

namespace {

void CountCall(int64_t HStandinCounts::*counter) {
    standin::MemoryState& state = standin::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++(state.counts.*counter);
}

}  // namespace

extern "C" {

HALCON_API Herror HXAlloc(Hproc_handle, size_t size, void* ptr) {
    CountCall(&HStandinCounts::untraced_allocations);
    return standin::AllocateBlock(size, BlockKind::kUntraced, nullptr, 0, static_cast<void**>(ptr));
}

HALCON_API Herror HXAllocMemCheck(Hproc_handle, size_t size, const char* file, int32_t line,
                                  int32_t, void* ptr) {
    CountCall(&HStandinCounts::traced_allocations);
    standin::RecordSource(file, line);
    return standin::AllocateBlock(size, BlockKind::kTraced, standin::InternText(file), line,
                                  static_cast<void**>(ptr));
}

HALCON_API Herror HXFree(Hproc_handle, void* mem) {
    CountCall(&HStandinCounts::untraced_frees);
    return standin::ReleaseBlock(mem, standin::Releaser::kUntraced);
}

HALCON_API Herror HXFreeMemCheck(Hproc_handle, void* mem, const char* file, int32_t line) {
    CountCall(&HStandinCounts::traced_frees);
    standin::RecordSource(file, line);
    return standin::ReleaseBlock(mem, standin::Releaser::kTraced);
}

HALCON_API int32_t HStandinBlockInfo(const void* block, HStandinBlock* info) {
    if (block == nullptr || info == nullptr) return 0;
    standin::MemoryState& state = standin::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.live.find(block);
    if (found == state.live.end()) return 0;
    info->size = static_cast<int64_t>(found->second.size);
    info->kind = static_cast<int32_t>(found->second.kind);
    info->line = found->second.line;
    info->unit = found->second.unit;
    return 1;
}

HALCON_API void HStandinFailAllocation(int32_t nth, Herror status) {
    standin::MemoryState& state = standin::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const bool armed = nth > 0 && status != H_MSG_OK;
    state.failCountdown = armed ? nth : 0;
    state.failStatus = armed ? status : H_MSG_OK;
}

}  // extern "C"
