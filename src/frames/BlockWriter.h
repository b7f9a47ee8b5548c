// The store pattern shared by every vector kernel. Each instruction-set unit includes this header
// after its target pragma, so every unit compiles its own copy for its own target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frames::detail {
namespace {

inline constexpr size_t kCacheLineBytes = 64;

// Writes [begin, end) of dst, where end - begin is 0 or at least one block. The first and last
// blocks may overlap their neighbours: op(i) depends on i alone, so an overlap rewrites the same
// bytes, and no scalar loop is needed for a ragged head or tail.
template <class V, class Op>
inline void WriteCached(uint8_t* dst, size_t begin, size_t end, const Op& op) {
    constexpr size_t kBlock = V::kBytes;
    if (end == begin) {
        return;
    }
    V::StoreUnaligned(dst + begin, op(begin));
    size_t i = begin + kBlock - reinterpret_cast<uintptr_t>(dst + begin) % kBlock;
    for (; i + kBlock <= end; i += kBlock) {
        V::StoreAligned(dst + i, op(i));
    }
    if (i < end) {
        V::StoreUnaligned(dst + end - kBlock, op(end - kBlock));
    }
}

// Writes dst[0, n), n at least one block, op(i) giving the block of output bytes at offset i.
// Streaming covers whole cache lines only, each line filled by consecutive stores so that the
// write-combining buffer leaves as one full line; cached stores take the partial lines at both
// ends, so no line gets both kinds. A line-sized stretch moves to cached stores whenever an end
// piece would be shorter than one block.
template <class V, class Op>
inline void WriteBlocks(uint8_t* dst, size_t n, bool streaming, const Op& op) {
    constexpr size_t kBlock = V::kBytes;
    static_assert(kCacheLineBytes % kBlock == 0);
    if (streaming) {
        const size_t misalign = reinterpret_cast<uintptr_t>(dst) % kCacheLineBytes;
        size_t lineBegin = (kCacheLineBytes - misalign) % kCacheLineBytes;
        if (lineBegin != 0 && lineBegin < kBlock) {
            lineBegin += kCacheLineBytes;
        }
        if (n >= lineBegin + kCacheLineBytes) {
            size_t lineEnd = lineBegin + (n - lineBegin) / kCacheLineBytes * kCacheLineBytes;
            const size_t tail = n - lineEnd;
            if (tail != 0 && tail < kBlock) {
                lineEnd -= kCacheLineBytes;
            }
            if (lineEnd > lineBegin) {
                WriteCached<V>(dst, 0, lineBegin, op);
                for (size_t line = lineBegin; line < lineEnd; line += kCacheLineBytes) {
                    for (size_t k = 0; k < kCacheLineBytes; k += kBlock) {
                        V::StoreStreaming(dst + line + k, op(line + k));
                    }
                }
                WriteCached<V>(dst, lineEnd, n, op);
                return;
            }
        }
    }
    WriteCached<V>(dst, 0, n, op);
}

// Byte by byte, for sizes below one block.
template <class Op>
inline void WriteBytes(uint8_t* dst, size_t n, const Op& op) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = op(i);
    }
}

}  // namespace
}  // namespace frames::detail
