// SSE2 kernels: the gray clamp, the block copy and a plane extraction built from unpacks alone.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frames/FrameKernels.h"
#include "frames/IsaKernels.h"

// Everything below is compiled for SSE2, also where the baseline is plain i686.
#pragma GCC target("sse2")

#include "frames/BlockWriter.h"
#include "frames/Vector128.h"

namespace frames::detail::sse2 {
namespace {

struct ClampGray {
    const uint8_t* src;
    __m128i ceiling;
    __m128i operator()(size_t i) const { return _mm_min_epu8(Load128(src + i), ceiling); }
};

struct Copy {
    const uint8_t* src;
    __m128i operator()(size_t i) const { return Load128(src + i); }
};

// One round riffles the 48 bytes of 16 pixels, the first 24 interleaved with the last 24; four
// riffles gather every third byte, leaving the runs of byte 0, byte 1 and byte 2 of the pixels.
inline constexpr int32_t kDeinterleaveRounds = 4;

template <int32_t kSourceByte>
struct ExtractPlane {
    const uint8_t* srcRow;
    __m128i operator()(size_t pixel) const {
        const uint8_t* p = srcRow + kBytesPerColourPixel * pixel;
        __m128i t0 = Load128(p);
        __m128i t1 = Load128(p + kShuffleLanes);
        __m128i t2 = Load128(p + 2 * kShuffleLanes);
        for (int32_t round = 0; round < kDeinterleaveRounds; ++round) {
            const __m128i n0 = _mm_unpacklo_epi8(t0, _mm_unpackhi_epi64(t1, t1));
            const __m128i n1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t0, t0), t2);
            const __m128i n2 = _mm_unpacklo_epi8(t1, _mm_unpackhi_epi64(t2, t2));
            t0 = n0;
            t1 = n1;
            t2 = n2;
        }
        if constexpr (kSourceByte == 0) {
            return t0;
        } else if constexpr (kSourceByte == 1) {
            return t1;
        } else {
            return t2;
        }
    }
};

template <int32_t kSourceByte>
void ExtractPlaneRowFor(const uint8_t* srcRow, uint8_t* dstRow, size_t width, bool streaming) {
    WriteBlocks<Vector128>(dstRow, width, streaming, ExtractPlane<kSourceByte>{srcRow});
}

}  // namespace

KB_FRAMES_VECTOR_ENTRY void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, size_t n,
                                             bool streaming) {
    if (n < Vector128::kBytes) {
        WriteBytes(dst, n, [src](size_t i) {
            return src[i] < kGrayDeliveredMax ? src[i] : kGrayDeliveredMax;
        });
        return;
    }
    WriteBlocks<Vector128>(dst, n, streaming,
                           ClampGray{src, _mm_set1_epi8(static_cast<char>(kGrayDeliveredMax))});
    if (streaming) {
        _mm_sfence();
    }
}

KB_FRAMES_VECTOR_ENTRY void CopyBytes(const uint8_t* src, uint8_t* dst, size_t n, bool streaming) {
    // The C library's copy is the best there is for cached stores.
    if (!streaming || n < Vector128::kBytes) {
        std::memcpy(dst, src, n);
        return;
    }
    WriteBlocks<Vector128>(dst, n, true, Copy{src});
    _mm_sfence();
}

KB_FRAMES_VECTOR_ENTRY void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width,
                                            int32_t sourceByte, bool streaming) {
    if (width < Vector128::kBytes) {
        WriteBytes(dstRow, width, [srcRow, sourceByte](size_t pixel) {
            return srcRow[kBytesPerColourPixel * pixel + static_cast<size_t>(sourceByte)];
        });
        return;
    }
    switch (sourceByte) {
        case 0: ExtractPlaneRowFor<0>(srcRow, dstRow, width, streaming); break;
        case 1: ExtractPlaneRowFor<1>(srcRow, dstRow, width, streaming); break;
        default: ExtractPlaneRowFor<2>(srcRow, dstRow, width, streaming); break;
    }
}

void FinishStreaming() { _mm_sfence(); }

}  // namespace frames::detail::sse2
