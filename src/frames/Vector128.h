// 16-byte blocks for BlockWriter.h; included after a target pragma of SSE2 or above.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace frames::detail {
namespace {

struct Vector128 {
    static constexpr size_t kBytes = 16;
    static void StoreUnaligned(uint8_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static void StoreAligned(uint8_t* p, __m128i v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static void StoreStreaming(uint8_t* p, __m128i v) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    }
};

inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace
}  // namespace frames::detail
