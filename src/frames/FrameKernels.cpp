// Frame conversion: the reference loops, the choice of a kernel level, and the row traversals.
#include "frames/FrameKernels.h"

#include <cpuid.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "frames/IsaKernels.h"

namespace frames {
namespace {

// One row of the dispatch table. A null pointer means the level has no vector kernel, so each
// caller tests the pointer it is about to use and otherwise runs a plain loop or memcpy.
struct KernelSet {
    detail::GrayKernel clampGray;
    detail::GrayKernel copyBytes;
    detail::PlaneRowKernel planeRow;
};

// Indexed by Isa. A level without a kernel of its own uses the one below it; the scalar level
// runs the reference loops.
constexpr KernelSet kKernelSets[kIsaCount] = {
    /* kScalar */ {nullptr, nullptr, nullptr},
    /* kSse2   */
    {detail::sse2::CopyGray8Clamped, detail::sse2::CopyBytes, detail::sse2::ExtractPlaneRow},
    /* kSsse3  */
    {detail::sse2::CopyGray8Clamped, detail::sse2::CopyBytes, detail::ssse3::ExtractPlaneRow},
    /* kAvx2   */
    {detail::avx2::CopyGray8Clamped, detail::avx2::CopyBytes, detail::avx2::ExtractPlaneRow},
};

// Indexed by the numeric value of Isa, so the order must follow the enumerators and match
// kKernelSets.
constexpr const char* kIsaNames[kIsaCount] = {"scalar", "sse2", "ssse3", "avx2"};
// Indexed by the numeric value of Stores. The array takes its length from its entries, and
// StoresName reads that length as its bound.
constexpr const char* kStoresNames[] = {"auto", "cached", "streaming"};

constexpr uint8_t kGraySaturated = 255;

constexpr size_t kMebibyte = size_t{1} << 20;
// Assumed when the processor does not describe its caches.
constexpr size_t kAssumedCacheBytes = 16 * kMebibyte;
// Bounds on the automatic streaming threshold, whatever cache size is found: frames under 1 MiB
// stay on cached stores, and frames of 64 MiB or more stream.
constexpr size_t kStreamingLowestBytes = 1 * kMebibyte;
constexpr size_t kStreamingHighestBytes = 64 * kMebibyte;
// Divisors of the cache size. With the assumed 16 MiB cache, gray copies stream from 4 MiB and
// colour splits from 1 MiB.
constexpr size_t kGrayCacheShare = 4;
constexpr size_t kSplitCacheShare = 16;

// CPUID's deterministic cache parameters: leaf 4, or on AMD 0x8000001D (the same layout).
constexpr unsigned kIntelCacheLeaf = 4;
constexpr unsigned kAmdCacheLeaf = 0x8000001D;
constexpr unsigned kExtendedLeafBase = 0x80000000;
constexpr unsigned kAmdFeatureLeaf = 0x80000001;
constexpr unsigned kAmdTopologyExtensionsBit = 1u << 22;
// Stops the enumeration even if a processor never reports the terminating empty entry.
constexpr unsigned kMaxCacheSubleaves = 16;
constexpr unsigned kCacheTypeMask = 0x1F;
constexpr unsigned kCacheTypeNone = 0;
constexpr unsigned kCacheTypeInstruction = 2;
constexpr unsigned kCacheLevelShift = 5;
constexpr unsigned kCacheLevelMask = 0x7;
constexpr unsigned kCacheWaysShift = 22;
constexpr unsigned kCachePartitionsShift = 12;
constexpr unsigned kCachePartitionsMask = 0x3FF;
constexpr unsigned kCacheLineMask = 0xFFF;
constexpr uint64_t kLargestPlausibleCacheBytes = uint64_t{1} << 30;

// The size of the outermost data or unified cache, or 0 when the processor does not tell.
size_t LastLevelCacheBytes() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // Leaf 0 returns the highest standard leaf in eax and the start of the vendor string in ebx;
    // both are needed below, before another query overwrites the registers.
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
        return 0;
    }
    unsigned leaf = kIntelCacheLeaf;
    if (ebx == signature_AMD_ebx) {
        const unsigned maxExtended = __get_cpuid_max(kExtendedLeafBase, nullptr);
        // The order of these tests matters: the extended range is checked first, then the feature
        // query fills ecx, and only then can the topology bit be read from it.
        if (maxExtended < kAmdCacheLeaf ||
            __get_cpuid(kAmdFeatureLeaf, &eax, &ebx, &ecx, &edx) == 0 ||
            (ecx & kAmdTopologyExtensionsBit) == 0) {
            return 0;
        }
        leaf = kAmdCacheLeaf;
    } else if (eax < kIntelCacheLeaf) {
        return 0;
    }
    uint64_t bytes = 0;
    unsigned outermost = 0;
    // Each subleaf describes one cache, and the list ends at the first entry of type none.
    for (unsigned subleaf = 0; subleaf < kMaxCacheSubleaves; ++subleaf) {
        if (__get_cpuid_count(leaf, subleaf, &eax, &ebx, &ecx, &edx) == 0) {
            break;
        }
        const unsigned type = eax & kCacheTypeMask;
        if (type == kCacheTypeNone) {
            break;
        }
        const unsigned level = (eax >> kCacheLevelShift) & kCacheLevelMask;
        // Instruction caches hold no frame data. An entry at the same level as the current
        // outermost one still replaces it; only lower levels are skipped.
        if (type == kCacheTypeInstruction || level < outermost) {
            continue;
        }
        // The fields hold each count minus one, hence the added ones. For example, stored values
        // of 15 ways, 0 partitions, 63 line bytes and 16383 sets give 16 * 1 * 64 * 16384 bytes,
        // which is 16 MiB.
        const uint64_t ways = (ebx >> kCacheWaysShift) + 1;
        const uint64_t partitions = ((ebx >> kCachePartitionsShift) & kCachePartitionsMask) + 1;
        const uint64_t lineBytes = (ebx & kCacheLineMask) + 1;
        // Widened before the addition, because ecx uses all 32 bits and adding one to its largest
        // value would wrap to zero.
        const uint64_t sets = static_cast<uint64_t>(ecx) + 1;
        outermost = level;
        bytes = ways * partitions * lineBytes * sets;
    }
    // A virtual machine may describe a cache no processor has.
    return bytes <= kLargestPlausibleCacheBytes ? static_cast<size_t>(bytes) : 0;
}

// The frame's byte count, or 0 when there is nothing to write: a non-positive side, or a size
// that no buffer of this process could hold.
size_t FrameBytes(int32_t width, int32_t height, size_t bytesPerPixel) {
    // Tested before the casts below, which would turn a negative side into a huge unsigned number.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Two positive 32-bit sides multiply to less than 2^62, so the 64-bit product cannot wrap for
    // pixels of up to four bytes, and the limit check that follows sees the true size.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(bytesPerPixel);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
        return 0;
    }
    return static_cast<size_t>(bytes);
}

// The processor is queried on the first call only. Initialization of a local static is
// thread-safe, so concurrent first callers get the same value.
size_t CacheBytes() {
    static const size_t bytes = [] {
        const size_t found = LastLevelCacheBytes();
        return found != 0 ? found : kAssumedCacheBytes;
    }();
    return bytes;
}

// A 32 MiB cache gives 8 MiB for share 4 and 2 MiB for share 16. An 8 MiB cache with share 16
// would give 512 KiB, which is raised to the 1 MiB floor.
size_t StreamingMinBytes(size_t cacheShare) {
    return std::clamp(CacheBytes() / cacheShare, kStreamingLowestBytes, kStreamingHighestBytes);
}

// An explicit choice ignores the size. Automatic selection, and any value not listed, compares the
// bytes, and a frame exactly at the threshold streams.
bool Streams(Stores stores, size_t bytesWritten, size_t autoMinBytes) {
    switch (stores) {
        case Stores::kCached: return false;
        case Stores::kStreaming: return true;
        default: return bytesWritten >= autoMinBytes;
    }
}

// Copies everything first, then rewrites only the bytes equal to 255; all other values pass
// unchanged. The buffers must not overlap, as memcpy requires.
void CopyGray8ClampedReference(const uint8_t* src, uint8_t* dst, size_t n) {
    std::memcpy(dst, src, n);
    for (size_t i = 0; i < n; ++i) {
        if (dst[i] == kGraySaturated) {
            dst[i] = kGrayDeliveredMax;
        }
    }
}

// Loops on signed counts and plane offsets N - (k + 1) * W, as the frame layout is defined.
void SplitSinglePassReference(const uint8_t* src, uint8_t* const planes[], int32_t width,
                              int32_t height) {
    // For a 4 by 3 frame, pixels is 12, and source rows 0, 1 and 2 land at plane offsets 8, 4 and
    // 0. The source pointer just runs on, so source rows must be packed without padding.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int32_t k = 0; k < height; ++k) {
        const size_t rowOffset = pixels - static_cast<size_t>(k + 1) * static_cast<size_t>(width);
        for (int32_t j = 0; j < width; ++j) {
            for (int32_t p = 0; p < kColourPlaneCount; ++p) {
                planes[p][rowOffset + static_cast<size_t>(j)] = src[kPlaneSourceByte[p]];
            }
            src += kBytesPerColourPixel;
        }
    }
}

// Gives the same planes as the single pass, but finishes one plane before starting the next. Each
// pass restarts at that plane's byte within the first pixel and steps a whole pixel at a time.
void SplitThreePassReference(const uint8_t* src, uint8_t* const planes[], int32_t width,
                             int32_t height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int32_t p = 0; p < kColourPlaneCount; ++p) {
        const uint8_t* s = src + kPlaneSourceByte[p];
        for (int32_t k = 0; k < height; ++k) {
            uint8_t* row =
                planes[p] + pixels - static_cast<size_t>(k + 1) * static_cast<size_t>(width);
            for (int32_t j = 0; j < width; ++j) {
                row[j] = *s;
                s += kBytesPerColourPixel;
            }
        }
    }
}

// Changes only the order of the work, not the result: one pass writes all planes from each source
// row, while three passes reread the whole source for each plane.
enum class Traversal { kSinglePass, kThreePasses };

// Common body of both split entry points. It returns false only when the requested level is
// unavailable, and that is checked first, so even an empty frame reports it.
bool Split(const uint8_t* src, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int32_t width,
           int32_t height, KernelPath path, Traversal traversal) {
    if (!IsaAvailable(path.isa)) {
        return false;
    }
    const size_t bytes = FrameBytes(width, height, kBytesPerColourPixel);
    // A frame with nothing to write, or a null pointer, counts as success and leaves the planes
    // untouched.
    if (bytes == 0 || src == nullptr || plane0 == nullptr || plane1 == nullptr ||
        plane2 == nullptr) {
        return true;
    }
    uint8_t* const planes[kColourPlaneCount] = {plane0, plane1, plane2};
    const KernelSet& kernels = kKernelSets[static_cast<int32_t>(path.isa)];
    // The scalar level ends here, so path.stores has no effect on it.
    if (kernels.planeRow == nullptr) {
        if (traversal == Traversal::kSinglePass) {
            SplitSinglePassReference(src, planes, width, height);
        } else {
            SplitThreePassReference(src, planes, width, height);
        }
        return true;
    }
    // Decided once from the size of the whole frame, not of a row or plane, so every row uses the
    // same kind of store.
    const bool streaming = Streams(path.stores, bytes, SplitStreamingMinBytes());
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t srcRowBytes = w * kBytesPerColourPixel;
    // Source row k to plane row h - 1 - k.
    if (traversal == Traversal::kSinglePass) {
        for (size_t k = 0; k < h; ++k) {
            const uint8_t* srcRow = src + k * srcRowBytes;
            const size_t planeOffset = (h - 1 - k) * w;
            for (int32_t p = 0; p < kColourPlaneCount; ++p) {
                kernels.planeRow(srcRow, planes[p] + planeOffset, w, kPlaneSourceByte[p],
                                 streaming);
            }
        }
    } else {
        for (int32_t p = 0; p < kColourPlaneCount; ++p) {
            for (size_t k = 0; k < h; ++k) {
                kernels.planeRow(src + k * srcRowBytes, planes[p] + (h - 1 - k) * w, w,
                                 kPlaneSourceByte[p], streaming);
            }
        }
    }
    // Streaming stores are weakly ordered on x86, so they are completed once after the last row,
    // before the caller can hand the planes on. Every level with a row kernel shares this one
    // call.
    if (streaming) {
        detail::sse2::FinishStreaming();
    }
    return true;
}

}  // namespace

// A value outside the enumeration falls through to false. Callers rely on this, since they index
// kKernelSets with the level right after this check.
bool IsaAvailable(Isa isa) {
    __builtin_cpu_init();
    switch (isa) {
        case Isa::kScalar: return true;
        case Isa::kSse2: return __builtin_cpu_supports("sse2");
        case Isa::kSsse3: return __builtin_cpu_supports("ssse3");
        case Isa::kAvx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

// Tries levels from the highest down, so the enumerators must be ordered from weakest to
// strongest. Scalar needs no test and is the fallback. The answer is kept after the first call.
Isa BestIsa() {
    static const Isa best = [] {
        for (int32_t level = kIsaCount - 1; level > 0; --level) {
            if (IsaAvailable(static_cast<Isa>(level))) {
                return static_cast<Isa>(level);
            }
        }
        return Isa::kScalar;
    }();
    return best;
}

size_t GrayStreamingMinBytes() { return StreamingMinBytes(kGrayCacheShare); }

size_t SplitStreamingMinBytes() { return StreamingMinBytes(kSplitCacheShare); }

const char* IsaName(Isa isa) {
    const int32_t index = static_cast<int32_t>(isa);
    return index >= 0 && index < kIsaCount ? kIsaNames[index] : "?";
}

// The unsigned cast turns a negative value into a very large one, so a single comparison covers
// both ends.
const char* StoresName(Stores stores) {
    const auto index = static_cast<size_t>(stores);
    return index < std::size(kStoresNames) ? kStoresNames[index] : "?";
}

// Treats the frame as one run of width * height bytes, so both buffers must be packed. False means
// the level is unavailable; empty frames and null pointers return true with nothing written.
bool CopyGray8Clamped(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      KernelPath path) {
    if (!IsaAvailable(path.isa)) {
        return false;
    }
    const size_t bytes = FrameBytes(width, height, 1);
    if (bytes == 0 || src == nullptr || dst == nullptr) {
        return true;
    }
    const KernelSet& kernels = kKernelSets[static_cast<int32_t>(path.isa)];
    if (kernels.clampGray == nullptr) {
        CopyGray8ClampedReference(src, dst, bytes);
    } else {
        kernels.clampGray(src, dst, bytes, Streams(path.stores, bytes, GrayStreamingMinBytes()));
    }
    return true;
}

// Follows the same checks as the 8-bit copy but changes no values. The size counts two bytes per
// pixel, so a 1024 by 1024 frame is measured against the streaming threshold as 2 MiB.
bool CopyGray16(const uint8_t* src, uint16_t* dst, int32_t width, int32_t height, KernelPath path) {
    if (!IsaAvailable(path.isa)) {
        return false;
    }
    const size_t bytes = FrameBytes(width, height, sizeof(uint16_t));
    if (bytes == 0 || src == nullptr || dst == nullptr) {
        return true;
    }
    // Bytes move as they stand; the destination need not even be aligned for its pixel type.
    auto* target = reinterpret_cast<uint8_t*>(dst);
    const KernelSet& kernels = kKernelSets[static_cast<int32_t>(path.isa)];
    if (kernels.copyBytes == nullptr) {
        std::memcpy(target, src, bytes);
    } else {
        kernels.copyBytes(src, target, bytes, Streams(path.stores, bytes, GrayStreamingMinBytes()));
    }
    return true;
}

bool SplitBgr24Flipped(const uint8_t* src, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                       int32_t width, int32_t height, KernelPath path) {
    return Split(src, plane0, plane1, plane2, width, height, path, Traversal::kSinglePass);
}

bool SplitBgr24FlippedThreePass(const uint8_t* src, uint8_t* plane0, uint8_t* plane1,
                                uint8_t* plane2, int32_t width, int32_t height, KernelPath path) {
    return Split(src, plane0, plane1, plane2, width, height, path, Traversal::kThreePasses);
}

// The result can be dropped here because BestIsa returns only levels that pass IsaAvailable, the
// one cause of a false return.
void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    CopyGray8Clamped(src, dst, width, height, KernelPath{BestIsa(), Stores::kAuto});
}

void CopyGray16(const uint8_t* src, uint16_t* dst, int32_t width, int32_t height) {
    CopyGray16(src, dst, width, height, KernelPath{BestIsa(), Stores::kAuto});
}

void SplitBgr24Flipped(const uint8_t* src, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                       int32_t width, int32_t height) {
    SplitBgr24Flipped(src, plane0, plane1, plane2, width, height,
                      KernelPath{BestIsa(), Stores::kAuto});
}

void SplitBgr24FlippedThreePass(const uint8_t* src, uint8_t* plane0, uint8_t* plane1,
                                uint8_t* plane2, int32_t width, int32_t height) {
    SplitBgr24FlippedThreePass(src, plane0, plane1, plane2, width, height,
                               KernelPath{BestIsa(), Stores::kAuto});
}

}  // namespace frames
