// The kernels of each instruction-set level, each compiled in its own unit for its own target.
// Only plain pointers and sizes cross between units, so no vector type meets a baseline caller.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows gives 32-bit threads only a 4-byte stack alignment; vector spills need 16.
#if defined(__i386__)
#define KB_FRAMES_VECTOR_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KB_FRAMES_VECTOR_ENTRY
#endif

namespace frames::detail {

// n bytes, any n, from src to dst.
using GrayKernel = void (*)(const uint8_t* src, uint8_t* dst, size_t n, bool streaming);
// One plane row of `width` pixels from one source row; `sourceByte` is 0, 1 or 2.
using PlaneRowKernel = void (*)(const uint8_t* srcRow, uint8_t* dstRow, size_t width,
                                int32_t sourceByte, bool streaming);

inline constexpr size_t kShuffleLanes = 16;
inline constexpr size_t kShuffleParts = 3;  // 48 source bytes hold 16 three-byte pixels
inline constexpr int8_t kShuffleZero = -128;

// Byte shuffles that pick one source byte of each of 16 pixels out of three 16-byte parts: lane i
// of part q takes byte 3 * i + sourceByte - 16 * q of that part, or zero when it lies elsewhere.
struct ShuffleMasks {
    alignas(16) int8_t part[kShuffleParts][kShuffleLanes];
};

constexpr ShuffleMasks MakeShuffleMasks(int32_t sourceByte) {
    ShuffleMasks masks{};
    for (size_t q = 0; q < kShuffleParts; ++q) {
        for (size_t i = 0; i < kShuffleLanes; ++i) {
            const int32_t pos =
                static_cast<int32_t>(3 * i + static_cast<size_t>(sourceByte) - kShuffleLanes * q);
            const bool inPart = pos >= 0 && pos < static_cast<int32_t>(kShuffleLanes);
            masks.part[q][i] = inPart ? static_cast<int8_t>(pos) : kShuffleZero;
        }
    }
    return masks;
}

inline constexpr ShuffleMasks kShuffleMasks[3] = {MakeShuffleMasks(0), MakeShuffleMasks(1),
                                                  MakeShuffleMasks(2)};

namespace sse2 {
void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, size_t n, bool streaming);
void CopyBytes(const uint8_t* src, uint8_t* dst, size_t n, bool streaming);
void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width, int32_t sourceByte,
                     bool streaming);
// Orders streamed stores before anything that follows.
void FinishStreaming();
}  // namespace sse2

namespace ssse3 {
void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width, int32_t sourceByte,
                     bool streaming);
}  // namespace ssse3

namespace avx2 {
void CopyGray8Clamped(const uint8_t* src, uint8_t* dst, size_t n, bool streaming);
void CopyBytes(const uint8_t* src, uint8_t* dst, size_t n, bool streaming);
void ExtractPlaneRow(const uint8_t* srcRow, uint8_t* dstRow, size_t width, int32_t sourceByte,
                     bool streaming);
}  // namespace avx2

}  // namespace frames::detail
