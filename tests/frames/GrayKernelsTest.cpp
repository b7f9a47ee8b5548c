// The 8-bit and 16-bit gray copies on every kernel path.
#include <cstring>

#include "FrameTestSupport.h"

namespace frames_test {
namespace {

using frames::KernelPath;

// Runs the two gray copies on generated frames and compares the destination byte for byte with
// what the layout calls for: 8-bit pixels with 255 delivered as 254, 16-bit pixels unchanged, rows
// in their original order. GrayTest cases take a kernel path from GetParam() and hand it to the
// copy; GrayDefaultTest takes a frame size instead and calls the overloads without a path. Results
// land in a GuardedBuffer, whose contents show wrong pixels and whose guard shows writes outside
// them.
class GrayTest : public KernelPathTest {};

// Every size and destination alignment against the layout: each head, line and tail case of
// both block widths shows up among the 64 offsets.
TEST_P(GrayTest, Gray8MatchesLayoutForEverySizeAndAlignment) {
    for (int32_t height : kHeights) {
        for (int32_t width : kWidths) {
            const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
            const std::vector<uint8_t> frame = FrameBytes(n, static_cast<uint32_t>(n));
            const std::vector<uint8_t> expected = ExpectedGray8(frame);
            // Source and destination get the same offset here, so their relative alignment stays
            // constant. The tests below pair unequal offsets, such as 0 with 3.
            for (size_t misalign = 0; misalign < kLineBytes; ++misalign) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << " +" << misalign);
                SourceBuffer src(frame, misalign);
                GuardedBuffer dst(n, misalign);
                // ASSERT rather than EXPECT ends the test at the first failing combination; a
                // broken kernel would otherwise repeat its failure for offset after offset. The
                // trace above then names the one that failed.
                ASSERT_TRUE(
                    frames::CopyGray8Clamped(src.data(), dst.data(), width, height, GetParam()));
                ASSERT_EQ(dst.Contents(), expected);
                ASSERT_EQ(dst.FirstGuardWritten(), -1);
            }
        }
    }
}

TEST_P(GrayTest, Gray16CopiesBytesAsTheyStandForEverySizeAndAlignment) {
    for (int32_t height : kHeights) {
        for (int32_t width : kWidths) {
            // Counts bytes, two per pixel, because the frame and both buffers are sized in bytes
            // while the copy takes its width in pixels.
            const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
            const std::vector<uint8_t> frame = FrameBytes(n, static_cast<uint32_t>(n) + 7);
            for (size_t misalign = 0; misalign < kLineBytes; ++misalign) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << " +" << misalign);
                SourceBuffer src(frame, misalign);
                GuardedBuffer dst(n, misalign);
                ASSERT_TRUE(frames::CopyGray16(src.data(), reinterpret_cast<uint16_t*>(dst.data()),
                                               width, height, GetParam()));
                // The source frame itself is the expectation: nothing is clamped in 16 bits, so
                // even a pixel of 0xFFFF has to arrive unchanged.
                ASSERT_EQ(dst.Contents(), frame);
                ASSERT_EQ(dst.FirstGuardWritten(), -1);
            }
        }
    }
}

// Saturated pixels at the start, in the middle and at the very end of vector blocks.
TEST_P(GrayTest, Gray8DeliversSaturatedAs254AndKeepsOthers) {
    // 100 pixels leave a tail of 4 after whole blocks of 16 or 32 bytes, and since 99 is divisible
    // by 3, the very last tail pixel is a saturated one.
    constexpr int32_t kWidth = 100;
    std::vector<uint8_t> frame(kWidth);
    for (int32_t i = 0; i < kWidth; ++i) {
        // The pixels run 255, 251, 252, 255, 254, 250 and so on. The others stay within 250 to
        // 254, so a genuine 254 next to a clamped one must also come through unchanged.
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3 == 0 ? 255 : 250 + i % 5);
    }
    SourceBuffer src(frame, 0);
    GuardedBuffer dst(frame.size(), 3);
    ASSERT_TRUE(frames::CopyGray8Clamped(src.data(), dst.data(), kWidth, 1, GetParam()));
    const std::vector<uint8_t> got = dst.Contents();
    for (int32_t i = 0; i < kWidth; ++i) {
        const uint8_t want = i % 3 == 0 ? 254 : static_cast<uint8_t>(250 + i % 5);
        EXPECT_EQ(got[static_cast<size_t>(i)], want) << "pixel " << i;
    }
}

// The first buffer row is the image's top row: no flip for gray.
TEST_P(GrayTest, GrayKeepsRowOrder) {
    constexpr int32_t kWidth = 40;
    constexpr int32_t kHeight = 3;
    std::vector<uint8_t> frame;
    for (int32_t row = 0; row < kHeight; ++row) {
        // Rows hold 10, 20 and 30 throughout, so a flipped copy would put 30 at index 0 and 10 at
        // index 80, the start of the last row.
        frame.insert(frame.end(), kWidth, static_cast<uint8_t>(10 * (row + 1)));
    }
    SourceBuffer src(frame, 1);
    GuardedBuffer gray8(frame.size(), 5);
    ASSERT_TRUE(frames::CopyGray8Clamped(src.data(), gray8.data(), kWidth, kHeight, GetParam()));
    EXPECT_EQ(gray8.data()[0], 10);
    EXPECT_EQ(gray8.data()[(kHeight - 1) * kWidth], 30);

    // 16-bit pixels 0x0102, 0x0304, ... in the processor's byte order.
    std::vector<uint16_t> pixels(kWidth * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The low byte is one more than the high byte in each pixel, so swapped bytes show: 0x0102
        // would turn into 0x0201. The last of the 120 pixels is 0xEFF0, so the values never wrap
        // and a misplaced pixel shows too.
        pixels[i] = static_cast<uint16_t>(0x0102 + 0x0202 * i);
    }
    std::vector<uint8_t> frame16(pixels.size() * 2);
    std::memcpy(frame16.data(), pixels.data(), frame16.size());
    SourceBuffer src16(frame16, 2);
    GuardedBuffer gray16(frame16.size(), 0);
    ASSERT_TRUE(frames::CopyGray16(src16.data(), reinterpret_cast<uint16_t*>(gray16.data()), kWidth,
                                   kHeight, GetParam()));
    std::vector<uint16_t> got(pixels.size());
    std::memcpy(got.data(), gray16.data(), frame16.size());
    EXPECT_EQ(got, pixels);
}

struct EmptySize {
    int32_t width;
    int32_t height;
};

// Pairs of negative sizes have a positive product, (-1) * (-1) = 1, so a check of the product
// alone would let them through. INT32_MIN times 2 is -2^32, whose low 32 bits are zero.
const EmptySize kEmptySizes[] = {
    {0, 0},         {0, 5},         {5, 0},
    {-1, 5},        {5, -1},        {-1, -1},
    {INT32_MIN, 2}, {2, INT32_MIN}, {INT32_MIN, INT32_MIN},
};

TEST_P(GrayTest, NonPositiveSizesWriteNothing) {
    const std::vector<uint8_t> frame = FrameBytes(64, 1);
    SourceBuffer src(frame, 0);
    for (const EmptySize& size : kEmptySizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // A fresh buffer per size ties a stray write to the size named in the trace; the two
        // copies share it, so one check at the end covers both.
        GuardedBuffer dst(64, 0);
        EXPECT_TRUE(
            frames::CopyGray8Clamped(src.data(), dst.data(), size.width, size.height, GetParam()));
        EXPECT_TRUE(frames::CopyGray16(src.data(), reinterpret_cast<uint16_t*>(dst.data()),
                                       size.width, size.height, GetParam()));
        EXPECT_TRUE(dst.Untouched());
    }
}

TEST_P(GrayTest, NullPointersWriteNothing) {
    const std::vector<uint8_t> frame = FrameBytes(64, 2);
    SourceBuffer src(frame, 0);
    // Both calls describe exactly 64 bytes, 8 x 8 x 1 and 4 x 8 x 2, so the sizes are valid and
    // the null pointer alone must stop the copy.
    GuardedBuffer dst(64, 0);
    EXPECT_TRUE(frames::CopyGray8Clamped(nullptr, dst.data(), 8, 8, GetParam()));
    EXPECT_TRUE(
        frames::CopyGray16(nullptr, reinterpret_cast<uint16_t*>(dst.data()), 4, 8, GetParam()));
    // With a null destination there is no buffer to inspect; the case passes by returning true
    // without a crash.
    EXPECT_TRUE(frames::CopyGray8Clamped(src.data(), nullptr, 8, 8, GetParam()));
    EXPECT_TRUE(frames::CopyGray16(src.data(), nullptr, 4, 8, GetParam()));
    EXPECT_TRUE(dst.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Paths, GrayTest, testing::ValuesIn(kAllPaths), PathName);

// The default entry points on frames above and below the streaming threshold.
struct FrameSize {
    int32_t width;
    int32_t height;
};

const FrameSize kFrameSizes[] = {{640, 480}, {1280, 1024}, {2448, 2048}};

class GrayDefaultTest : public testing::TestWithParam<FrameSize> {};

TEST_P(GrayDefaultTest, DefaultPathsMatchLayout) {
    const FrameSize size = GetParam();
    const size_t n = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    // One frame serves both copies: the 8-bit copy reads its first n bytes, the 16-bit copy all
    // 2n.
    const std::vector<uint8_t> frame = FrameBytes(2 * n, 11);
    SourceBuffer src(frame, 0);
    GuardedBuffer gray8(n, 8);
    frames::CopyGray8Clamped(src.data(), gray8.data(), size.width, size.height);
    EXPECT_EQ(gray8.Contents(),
              ExpectedGray8({frame.begin(), frame.begin() + static_cast<ptrdiff_t>(n)}));
    EXPECT_EQ(gray8.FirstGuardWritten(), -1);
    GuardedBuffer gray16(2 * n, 2);
    frames::CopyGray16(src.data(), reinterpret_cast<uint16_t*>(gray16.data()), size.width,
                       size.height);
    EXPECT_EQ(gray16.Contents(), frame);
    EXPECT_EQ(gray16.FirstGuardWritten(), -1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GrayDefaultTest, testing::ValuesIn(kFrameSizes),
                         [](const testing::TestParamInfo<FrameSize>& info) {
                             // The test name ends in the size, as in 640x480. The names must be
                             // unique, so a size may be listed only once.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace frames_test
