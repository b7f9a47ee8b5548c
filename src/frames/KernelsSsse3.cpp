// SSSE3 plane extraction: three byte shuffles per 16 pixels.
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frames/FrameKernels.h"
#include "frames/IsaKernels.h"

#pragma GCC target("ssse3")

#include "frames/BlockWriter.h"
#include "frames/Vector128.h"

namespace frames::detail::ssse3 {
namespace {

// Extracts one colour plane of a source row, 16 pixels per block. Each block reads 48 bytes as
// three parts, shuffles every part so that the wanted bytes reach their final lanes and the rest
// become zero, and ORs the results. Rows under 16 pixels go to the SSE2 kernel, and streamed
// stores are left unfenced for the caller.
struct ExtractPlane {
    const uint8_t* srcRow;
    __m128i mask0;
    __m128i mask1;
    __m128i mask2;
    __m128i operator()(size_t pixel) const {
        const uint8_t* p = srcRow + kBytesPerColourPixel * pixel;
        const __m128i low = _mm_shuffle_epi8(Load128(p), mask0);
        const __m128i middle = _mm_shuffle_epi8(Load128(p + kShuffleLanes), mask1);
        const __m128i high = _mm_shuffle_epi8(Load128(p + 2 * kShuffleLanes), mask2);
        return _mm_or_si128(_mm_or_si128(low, middle), high);
    }
};

// The load faults on an address that is not 16-byte aligned; the rows of ShuffleMasks qualify,
// being 16 bytes each in an aligned array.
inline __m128i LoadMask(const int8_t* mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

}  // namespace

KB_FRAMES_VECTOR_ENTRY void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width,
                                            int32_t sourceByte, bool streaming) {
    if (width < Vector128::kBytes) {
        sse2::ExtractPlaneRow(srcRow, dstRow, width, sourceByte, streaming);
        return;
    }
    const ShuffleMasks& masks = kShuffleMasks[sourceByte];
    WriteBlocks<Vector128>(dstRow, width, streaming,
                           ExtractPlane{srcRow, LoadMask(masks.part[0]), LoadMask(masks.part[1]),
                                        LoadMask(masks.part[2])});
}

}  // namespace frames::detail::ssse3
