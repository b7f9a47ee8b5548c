// Shared pieces of the frame kernel tests: guarded buffers, frame data, the expected results
// straight from the frame layout, and the table of kernel paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "frames/FrameKernels.h"

namespace frames {

inline void PrintTo(const KernelPath& path, std::ostream* os) {
    *os << IsaName(path.isa) << "/" << StoresName(path.stores);
}

}  // namespace frames

namespace frames_test {

inline constexpr size_t kGuardBytes = 128;
inline constexpr size_t kLineBytes = 64;
inline constexpr size_t kSourceAlignment = 16;
inline constexpr uint8_t kUntouched = 0xA5;

// A destination placed `misalign` bytes past a cache-line boundary, with guard bytes on both
// sides; everything starts as kUntouched, so writes outside [data, data + size) show.
class GuardedBuffer {
public:
    GuardedBuffer(size_t size, size_t misalign)
        : storage_(size + 2 * kGuardBytes + kLineBytes, kUntouched), size_(size) {
        const auto base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuardBytes;
        const uintptr_t aligned = (base + kLineBytes - 1) / kLineBytes * kLineBytes;
        data_ = storage_.data() + (aligned - reinterpret_cast<uintptr_t>(storage_.data())) +
                misalign % kLineBytes;
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> Contents() const { return {data_, data_ + size_}; }

    // The offset of the first byte written outside the data, or -1.
    ptrdiff_t FirstGuardWritten() const {
        for (size_t i = 0; i < storage_.size(); ++i) {
            const uint8_t* p = storage_.data() + i;
            const bool inside = p >= data_ && p < data_ + size_;
            if (!inside && *p != kUntouched) {
                return static_cast<ptrdiff_t>(i);
            }
        }
        return -1;
    }
    bool Untouched() const {
        for (uint8_t b : storage_) {
            if (b != kUntouched) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<uint8_t> storage_;
    size_t size_;
    uint8_t* data_;
};

// A source at a 16-byte boundary, `slot` selecting which of the four within a cache line.
class SourceBuffer {
public:
    SourceBuffer(const std::vector<uint8_t>& bytes, size_t slot)
        : buffer_(bytes.size(), (slot * kSourceAlignment) % kLineBytes) {
        std::copy(bytes.begin(), bytes.end(), buffer_.data());
    }
    const uint8_t* data() { return buffer_.data(); }

private:
    GuardedBuffer buffer_;
};

// Bytes dense around the clamp (253, 254, 255) and the ends of the range, the rest spread out.
inline std::vector<uint8_t> FrameBytes(size_t n, uint32_t seed) {
    static constexpr uint8_t kEdgeValues[] = {0, 1, 127, 128, 253, 254, 255, 255};
    std::vector<uint8_t> bytes(n);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 24;
        b = (r & 1u) ? kEdgeValues[(r >> 1) % std::size(kEdgeValues)]
                     : static_cast<uint8_t>(state >> 13);
    }
    return bytes;
}

inline std::vector<uint8_t> ExpectedGray8(const std::vector<uint8_t>& src) {
    std::vector<uint8_t> out(src);
    for (uint8_t& b : out) {
        if (b == 255) {
            b = 254;
        }
    }
    return out;
}

// Source row k, pixel j, byte b lands in row H - 1 - k, column j of plane 2 - b.
inline std::array<std::vector<uint8_t>, 3> ExpectedPlanes(const std::vector<uint8_t>& src,
                                                          size_t width, size_t height) {
    std::array<std::vector<uint8_t>, 3> planes;
    for (auto& plane : planes) {
        plane.assign(width * height, 0);
    }
    for (size_t k = 0; k < height; ++k) {
        for (size_t j = 0; j < width; ++j) {
            for (size_t b = 0; b < 3; ++b) {
                planes[2 - b][(height - 1 - k) * width + j] = src[(k * width + j) * 3 + b];
            }
        }
    }
    return planes;
}

inline const frames::KernelPath kAllPaths[] = {
    {frames::Isa::kScalar, frames::Stores::kAuto},
    {frames::Isa::kSse2, frames::Stores::kCached},
    {frames::Isa::kSse2, frames::Stores::kStreaming},
    {frames::Isa::kSse2, frames::Stores::kAuto},
    {frames::Isa::kSsse3, frames::Stores::kCached},
    {frames::Isa::kSsse3, frames::Stores::kStreaming},
    {frames::Isa::kSsse3, frames::Stores::kAuto},
    {frames::Isa::kAvx2, frames::Stores::kCached},
    {frames::Isa::kAvx2, frames::Stores::kStreaming},
    {frames::Isa::kAvx2, frames::Stores::kAuto},
};

inline std::string PathName(const testing::TestParamInfo<frames::KernelPath>& info) {
    return std::string(frames::IsaName(info.param.isa)) + "_" +
           frames::StoresName(info.param.stores);
}

// Each path on the processor that runs the tests; a level it lacks is skipped.
class KernelPathTest : public testing::TestWithParam<frames::KernelPath> {
protected:
    void SetUp() override {
        if (!frames::IsaAvailable(GetParam().isa)) {
            GTEST_SKIP() << frames::IsaName(GetParam().isa) << " not offered by this processor";
        }
    }
};

inline constexpr int32_t kWidths[] = {1, 15, 16, 17, 33, 64, 65, 2448};
inline constexpr int32_t kHeights[] = {1, 2, 3};

}  // namespace frames_test
