// The colour split with its row flip, in both traversal orders, on every kernel path.
#include "FrameTestSupport.h"

namespace frames_test {
namespace {

using frames::KernelPath;

// Checks the two functions that take three-byte pixels apart into three planes, reversing the
// bytes of a pixel and turning the rows upside down. RunSplit picks the function by Order, so a
// test can loop over both with the same frame and the same expectation. Planes owns the three
// guarded destinations of one split and hands them out in channel order. SplitTest passes on the
// kernel path from GetParam(), while SplitDefaultTest calls the overloads without a path on whole
// frames.
enum class Order { kSinglePass, kThreePasses };

// Only borrows the planes, which must outlive the call, and returns the split's own result.
// planes[0] receives the third byte of each source pixel and planes[2] the first.
bool RunSplit(Order order, const uint8_t* src, std::array<GuardedBuffer*, 3> planes, int32_t width,
              int32_t height, KernelPath path) {
    if (order == Order::kSinglePass) {
        return frames::SplitBgr24Flipped(src, planes[0]->data(), planes[1]->data(),
                                         planes[2]->data(), width, height, path);
    }
    return frames::SplitBgr24FlippedThreePass(src, planes[0]->data(), planes[1]->data(),
                                              planes[2]->data(), width, height, path);
}

// The three planes of one split, each at its own offset from a cache line so that their
// streamed stretches start at different pixels.
struct Planes {
    // With misalign 17 the planes sit at 17, 22 and 59. The gaps of 5, 37 and 42 bytes are not
    // multiples of 64, so no two planes share a position within a cache line, whatever misalign
    // is.
    Planes(size_t pixels, size_t misalign)
        : p0(pixels, misalign), p1(pixels, misalign + 5), p2(pixels, misalign + 42) {}
    // The pointers lead into this object, so they are valid only while it lives, and a copy of
    // Planes needs its own call.
    std::array<GuardedBuffer*, 3> all() { return {&p0, &p1, &p2}; }
    GuardedBuffer p0;
    GuardedBuffer p1;
    GuardedBuffer p2;
};

class SplitTest : public KernelPathTest {};

TEST_P(SplitTest, BothOrdersMatchLayoutForEverySizeAndAlignment) {
    for (int32_t height : kHeights) {
        for (int32_t width : kWidths) {
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            const std::vector<uint8_t> frame =
                FrameBytes(pixels * 3, static_cast<uint32_t>(pixels) + 3);
            // Computed once per size, outside the inner loops, because neither the offset nor the
            // order may change the result.
            const auto expected =
                ExpectedPlanes(frame, static_cast<size_t>(width), static_cast<size_t>(height));
            for (size_t misalign = 0; misalign < kLineBytes; ++misalign) {
                SourceBuffer src(frame, misalign);
                for (Order order : {Order::kSinglePass, Order::kThreePasses}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << "x" << height << " +" << misalign
                                 << (order == Order::kSinglePass ? " single" : " three"));
                    // New planes for each order: with shared ones, the correct bytes left by the
                    // first order could hide a second order that writes nothing.
                    Planes planes(pixels, misalign);
                    ASSERT_TRUE(
                        RunSplit(order, src.data(), planes.all(), width, height, GetParam()));
                    for (size_t p = 0; p < 3; ++p) {
                        ASSERT_EQ(planes.all()[p]->Contents(), expected[p]) << "plane " << p;
                        ASSERT_EQ(planes.all()[p]->FirstGuardWritten(), -1) << "plane " << p;
                    }
                }
            }
        }
    }
}

// Each fast path, in each order, against the reference loops on a full-width frame.
TEST_P(SplitTest, OrdersAreByteIdenticalToReference) {
    // 2448 is 38 lines of 64 bytes plus 16, so each row of a plane begins at a different position
    // in its cache line than the row before or after it.
    constexpr int32_t kWidth = 2448;
    constexpr int32_t kHeight = 9;
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    const std::vector<uint8_t> frame = FrameBytes(pixels * 3, 99);
    SourceBuffer src(frame, 1);
    // The reference planes start at offsets 0, 5 and 42, those under test at 17, 22 and 59, so
    // equal contents also show that the result does not depend on alignment.
    Planes reference(pixels, 0);
    ASSERT_TRUE(RunSplit(Order::kSinglePass, src.data(), reference.all(), kWidth, kHeight,
                         {frames::Isa::kScalar, frames::Stores::kAuto}));
    for (Order order : {Order::kSinglePass, Order::kThreePasses}) {
        Planes planes(pixels, 17);
        ASSERT_TRUE(RunSplit(order, src.data(), planes.all(), kWidth, kHeight, GetParam()));
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_EQ(planes.all()[p]->Contents(), reference.all()[p]->Contents()) << "plane " << p;
        }
    }
}

// The first buffer pixel 10, 20, 30 appears at the first column of the last row as channel 1 =
// 30, channel 2 = 20, channel 3 = 10; the last buffer pixel at the end of the first row.
TEST_P(SplitTest, FirstBufferRowBecomesBottomRowWithBytesReversed) {
    constexpr int32_t kWidth = 20;
    constexpr int32_t kHeight = 3;
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3, 0);
    frame[0] = 10;
    frame[1] = 20;
    frame[2] = 30;
    frame[frame.size() - 3] = 1;
    frame[frame.size() - 2] = 2;
    frame[frame.size() - 1] = 3;
    SourceBuffer src(frame, 0);
    for (Order order : {Order::kSinglePass, Order::kThreePasses}) {
        Planes planes(static_cast<size_t>(kWidth) * kHeight, 0);
        ASSERT_TRUE(RunSplit(order, src.data(), planes.all(), kWidth, kHeight, GetParam()));
        // Index 40, the first column of the bottom row. Had the columns been mirrored as well, the
        // first buffer pixel would land at 59 instead.
        constexpr size_t kLastRow = (kHeight - 1) * kWidth;
        EXPECT_EQ(planes.p0.data()[kLastRow], 30);
        EXPECT_EQ(planes.p1.data()[kLastRow], 20);
        EXPECT_EQ(planes.p2.data()[kLastRow], 10);
        // Index 19 is the end of the top row, where the last buffer pixel 1, 2, 3 arrives reversed
        // as 3, 2, 1.
        EXPECT_EQ(planes.p0.data()[kWidth - 1], 3);
        EXPECT_EQ(planes.p1.data()[kWidth - 1], 2);
        EXPECT_EQ(planes.p2.data()[kWidth - 1], 1);
        // The rest of the frame is zero, so a 30 here would mean that the rows were not flipped.
        EXPECT_EQ(planes.p0.data()[0], 0);
    }
}

// Colour is not clamped.
TEST_P(SplitTest, SaturatedColourBytesStay255) {
    constexpr int32_t kWidth = 50;
    // A 254 in any plane would mean that the clamp of the 8-bit gray copy had been applied to
    // colour.
    const std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * 3, 255);
    SourceBuffer src(frame, 0);
    Planes planes(kWidth, 9);
    ASSERT_TRUE(RunSplit(Order::kSinglePass, src.data(), planes.all(), kWidth, 1, GetParam()));
    for (GuardedBuffer* plane : planes.all()) {
        EXPECT_EQ(plane->Contents(), std::vector<uint8_t>(kWidth, 255));
    }
}

struct EmptySize {
    int32_t width;
    int32_t height;
};

// (-3) * (-3) is 9, a positive count, so width and height have to be tested separately and not by
// their product.
const EmptySize kEmptySizes[] = {
    {0, 0}, {0, 5}, {5, 0}, {-1, 5}, {5, -1}, {-3, -3}, {INT32_MIN, 2}, {2, INT32_MIN},
};

TEST_P(SplitTest, NonPositiveSizesAndNullPlanesWriteNothing) {
    const std::vector<uint8_t> frame = FrameBytes(300, 5);
    SourceBuffer src(frame, 0);
    // All calls below share these planes, which are checked once at the end. They hold 100 pixels,
    // matching both the 300 source bytes and the 10 x 10 calls with null pointers.
    Planes planes(100, 0);
    for (const EmptySize& size : kEmptySizes) {
        for (Order order : {Order::kSinglePass, Order::kThreePasses}) {
            EXPECT_TRUE(
                RunSplit(order, src.data(), planes.all(), size.width, size.height, GetParam()))
                << size.width << "x" << size.height;
        }
    }
    uint8_t* p0 = planes.p0.data();
    uint8_t* p1 = planes.p1.data();
    uint8_t* p2 = planes.p2.data();
    // Each of the four pointers is null once, the source and first plane in one function, the
    // second and third planes in the other. The size is valid, so only the null can stop the
    // write.
    EXPECT_TRUE(frames::SplitBgr24Flipped(nullptr, p0, p1, p2, 10, 10, GetParam()));
    EXPECT_TRUE(frames::SplitBgr24Flipped(src.data(), nullptr, p1, p2, 10, 10, GetParam()));
    EXPECT_TRUE(
        frames::SplitBgr24FlippedThreePass(src.data(), p0, nullptr, p2, 10, 10, GetParam()));
    EXPECT_TRUE(
        frames::SplitBgr24FlippedThreePass(src.data(), p0, p1, nullptr, 10, 10, GetParam()));
    // A single null plane must keep the other two unwritten as well; a split that filled the
    // planes it was given would fail here.
    for (GuardedBuffer* plane : planes.all()) {
        EXPECT_TRUE(plane->Untouched());
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitTest, testing::ValuesIn(kAllPaths), PathName);

// The default entry points on frames below and above the streaming threshold.
struct FrameSize {
    int32_t width;
    int32_t height;
};

// A plane takes 307,200 bytes in the first size and 5,013,504 in the second; the source takes
// three times as much.
const FrameSize kFrameSizes[] = {{640, 480}, {2448, 2048}};

class SplitDefaultTest : public testing::TestWithParam<FrameSize> {};

TEST_P(SplitDefaultTest, DefaultPathsMatchLayout) {
    const FrameSize size = GetParam();
    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    const std::vector<uint8_t> frame = FrameBytes(pixels * 3, 12);
    const auto expected =
        ExpectedPlanes(frame, static_cast<size_t>(size.width), static_cast<size_t>(size.height));
    SourceBuffer src(frame, 0);
    for (Order order : {Order::kSinglePass, Order::kThreePasses}) {
        Planes planes(pixels, 3);
        // RunSplit cannot serve here, because it always passes a path and so would not reach the
        // default choice.
        if (order == Order::kSinglePass) {
            frames::SplitBgr24Flipped(src.data(), planes.p0.data(), planes.p1.data(),
                                      planes.p2.data(), size.width, size.height);
        } else {
            frames::SplitBgr24FlippedThreePass(src.data(), planes.p0.data(), planes.p1.data(),
                                               planes.p2.data(), size.width, size.height);
        }
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_EQ(planes.all()[p]->Contents(), expected[p]) << "plane " << p;
            EXPECT_EQ(planes.all()[p]->FirstGuardWritten(), -1) << "plane " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitDefaultTest, testing::ValuesIn(kFrameSizes),
                         [](const testing::TestParamInfo<FrameSize>& info) {
                             // Gives names such as 2448x2048, which must stay unique within the
                             // suite.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace frames_test
