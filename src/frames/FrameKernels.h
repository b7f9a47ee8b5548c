// Frame conversion kernels: a processed camera frame into the pixels of HALCON image planes.
// Pure functions over plain pointers and sizes; single-threaded. Sources start at a 16-byte
// boundary; destinations may have any alignment; sources and destinations never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frames {

// Instruction-set levels, ordered: a level uses the best kernel that needs no more than it.
enum class Isa : int32_t {
    kScalar = 0,  // the reference loops
    kSse2 = 1,
    kSsse3 = 2,
    kAvx2 = 3,
};
inline constexpr int32_t kIsaCount = 4;

// How the fast kernels write destinations. Streaming (non-temporal) stores bypass the cache and
// pay for frames that would not stay in it anyway.
enum class Stores : int32_t {
    kAuto = 0,  // streaming for frames of a size given below
    kCached = 1,
    kStreaming = 2,
};

struct KernelPath {
    Isa isa;
    Stores stores;
};

inline constexpr uint8_t kGrayDeliveredMax = 254;
inline constexpr int32_t kColourPlaneCount = 3;
inline constexpr int32_t kBytesPerColourPixel = 3;
// The byte of each three-byte source pixel that lands in plane 0, 1 and 2.
inline constexpr int32_t kPlaneSourceByte[kColourPlaneCount] = {2, 1, 0};

bool IsaAvailable(Isa isa);
Isa BestIsa();
// Under Stores::kAuto a frame is streamed from this many bytes written on. Gray copies stream
// from a quarter of the last-level cache, where frame and source would crowd out half of it. The
// split streams sooner, from a sixteenth: its three row-flipped destinations defeat the
// prefetchers, so cached stores cost it more even while the frame fits in the cache.
size_t GrayStreamingMinBytes();
size_t SplitStreamingMinBytes();
const char* IsaName(Isa isa);
const char* StoresName(Stores stores);

// Default entry points: the best level the processor offers, streaming chosen by size.
// With width or height at 0 or below, or a null pointer, nothing is written.

// W x H bytes in order (first buffer row = top image row), 255 delivered as 254.
void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// W x H two-byte pixels as they stand, in the processor's byte order.
void CopyGray16(const uint8_t* src, uint16_t* dst, int32_t width, int32_t height);
// Interleaved three-byte pixels into three planes, rows flipped: source row k lands in plane
// row H-1-k; plane p receives byte kPlaneSourceByte[p] of each pixel. Reads the source once.
void SplitBgr24Flipped(const uint8_t* src, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                       int32_t width, int32_t height);
// The same planes, byte for byte, written one whole plane after the other.
void SplitBgr24FlippedThreePass(const uint8_t* src, uint8_t* plane0, uint8_t* plane1,
                                uint8_t* plane2, int32_t width, int32_t height);

// Forced paths, for tests and benchmarks. They return false, writing nothing, when the processor
// lacks the level asked for; Isa::kScalar runs the reference loops and ignores the stores.
bool CopyGray8Clamped(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      KernelPath path);
bool CopyGray16(const uint8_t* src, uint16_t* dst, int32_t width, int32_t height, KernelPath path);
bool SplitBgr24Flipped(const uint8_t* src, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                       int32_t width, int32_t height, KernelPath path);
bool SplitBgr24FlippedThreePass(const uint8_t* src, uint8_t* plane0, uint8_t* plane1,
                                uint8_t* plane2, int32_t width, int32_t height, KernelPath path);

}  // namespace frames
