// AVX2 kernels: 32-byte blocks; the plane extraction shuffles two 16-pixel groups at once.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frames/FrameKernels.h"
#include "frames/IsaKernels.h"

#pragma GCC target("avx2")

#include "frames/BlockWriter.h"

namespace frames::detail::avx2 {
namespace {

// Clamps, copies and deinterleaves frame bytes in 32-byte blocks. Each entry point hands
// WriteBlocks a destination, a length and a small functor that returns the 32 output bytes
// starting at a given index; Vector256 supplies the matching stores, of which the aligned and the
// streaming one need a 32-byte aligned address. Lengths below one block go to the SSE2 or SSSE3
// kernels, or to memcpy for the plain copy. The two copies fence their own streamed stores, while
// the plane extraction leaves that to its caller.
struct Vector256 {
    static constexpr size_t kBytes = 32;
    static void StoreUnaligned(uint8_t* p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static void StoreAligned(uint8_t* p, __m256i v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static void StoreStreaming(uint8_t* p, __m256i v) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    }
};

inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Byte shuffles stay within 128-bit lanes, so the high lane carries the 16 pixels that follow
// the low lane's: bytes [p, p + 16) low and [p + 48, p + 64) high, and so on for each part.
inline constexpr size_t kLaneGroupBytes = kShuffleParts * kShuffleLanes;

inline __m256i LoadLanePair(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + kLaneGroupBytes),
                                   1);
}

// Both 128-bit lanes get the same 16 mask bytes, since each lane holds its own group of 16 pixels.
// The aligned load relies on the alignas(16) of ShuffleMasks.
inline __m256i LoadMask(const int8_t* mask) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// The minimum is unsigned, so a ceiling of 254 turns 255 into 254 and leaves 200 at 200; a signed
// one would take 254 for -2.
struct ClampGray {
    const uint8_t* src;
    __m256i ceiling;
    __m256i operator()(size_t i) const { return _mm256_min_epu8(Load256(src + i), ceiling); }
};

struct Copy {
    const uint8_t* src;
    __m256i operator()(size_t i) const { return Load256(src + i); }
};

// Turns the 96 source bytes of 32 pixels into 32 plane bytes. With sourceByte 2, lanes 0 to 4 of
// each group take bytes 2, 5, 8, 11 and 14 of part 0, lanes 5 to 9 start at byte 1 of part 1, and
// lanes 10 to 15 start at byte 0 of part 2. The masks zero all other lanes, so OR merges the
// parts.
struct ExtractPlane {
    const uint8_t* srcRow;
    __m256i mask0;
    __m256i mask1;
    __m256i mask2;
    __m256i operator()(size_t pixel) const {
        const uint8_t* p = srcRow + kBytesPerColourPixel * pixel;
        const __m256i low = _mm256_shuffle_epi8(LoadLanePair(p), mask0);
        const __m256i middle = _mm256_shuffle_epi8(LoadLanePair(p + kShuffleLanes), mask1);
        const __m256i high = _mm256_shuffle_epi8(LoadLanePair(p + 2 * kShuffleLanes), mask2);
        return _mm256_or_si256(_mm256_or_si256(low, middle), high);
    }
};

}  // namespace

KB_FRAMES_VECTOR_ENTRY void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, size_t n,
                                             bool streaming) {
    if (n < Vector256::kBytes) {
        sse2::CopyGray8Clamped(src, dst, n, streaming);
        return;
    }
    WriteBlocks<Vector256>(dst, n, streaming,
                           ClampGray{src, _mm256_set1_epi8(static_cast<char>(kGrayDeliveredMax))});
    if (streaming) {
        _mm_sfence();
    }
}

KB_FRAMES_VECTOR_ENTRY void CopyBytes(const uint8_t* src, uint8_t* dst, size_t n, bool streaming) {
    // The C library's copy is the best there is for cached stores.
    if (!streaming || n < Vector256::kBytes) {
        std::memcpy(dst, src, n);
        return;
    }
    WriteBlocks<Vector256>(dst, n, true, Copy{src});
    _mm_sfence();
}

// Streamed rows are not fenced here, so a caller can write many rows and then order them all with
// one sse2::FinishStreaming. The mask table is indexed unchecked: sourceByte must be 0, 1 or 2.
KB_FRAMES_VECTOR_ENTRY void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width,
                                            int32_t sourceByte, bool streaming) {
    if (width < Vector256::kBytes) {
        ssse3::ExtractPlaneRow(srcRow, dstRow, width, sourceByte, streaming);
        return;
    }
    const ShuffleMasks& masks = kShuffleMasks[sourceByte];
    WriteBlocks<Vector256>(dstRow, width, streaming,
                           ExtractPlane{srcRow, LoadMask(masks.part[0]), LoadMask(masks.part[1]),
                                        LoadMask(masks.part[2])});
}

}  // namespace frames::detail::avx2
