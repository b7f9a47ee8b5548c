// The counted allocator: pairs, variants, unknown releases, reuse, injected failures.
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "StandinTest.h"

namespace {

// Stands in for a source file's name in the traced calls; the tests expect to read the same text
// back from the allocator's records.
constexpr const char* kUnit = "unitA";

struct AllocCase {
    const char* label;
    bool traced;
    size_t size;
};

// The sizes 64 and 65 lie on either side of a size class's edge, and 70 MiB is too big for the
// cache. A request for 0 bytes is a valid case as well: it still has to give a block that is not
// null and counts as live.
const AllocCase kAllocCases[] = {
    {"untraced_empty", false, 0},
    {"traced_byte", true, 1},
    {"untraced_class_edge", false, 64},
    {"traced_above_edge", true, 65},
    {"untraced_page", false, 4096},
    {"traced_frame", true, size_t{5} << 20},
    {"untraced_beyond_cache", false, size_t{70} << 20},
};

// The fixture already brings the test base class, so the parameter is added through
// WithParamInterface instead of TestWithParam.
class AllocPair : public StandinTest, public testing::WithParamInterface<AllocCase> {};

// Lets one test body drive both variants. The unit and line reach the allocator only in the traced
// call; the untraced one drops them.
Herror Allocate(Hproc_handle proc, bool traced, size_t size, int32_t line, void** block) {
    if (traced) return HXAllocMemCheck(proc, size, kUnit, line, -112, block);
    return HXAlloc(proc, size, block);
}

// The caller has to pass the same `traced` as for the allocation, or the release is counted as a
// mismatch.
Herror Release(Hproc_handle proc, bool traced, void* block, int32_t line) {
    if (traced) return HXFreeMemCheck(proc, block, kUnit, line);
    return HXFree(proc, block);
}

}  // namespace

// Follows one block from allocation to release. Live blocks and bytes are compared as differences,
// since blocks from before the test may still be live, while the other counters are expected to
// start at zero for each test.
TEST_P(AllocPair, CountsLiveBlockAndItsRelease) {
    const AllocCase& c = GetParam();
    void* block = nullptr;
    ASSERT_EQ(Allocate(proc_, c.traced, c.size, 11, &block), H_MSG_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LiveDelta(), 1);
    // The bytes asked for are counted, not the size class: a request for 65 bytes adds 65.
    EXPECT_EQ(BytesDelta(), static_cast<int64_t>(c.size));
    HStandinBlock info{};
    ASSERT_EQ(HStandinBlockInfo(block, &info), 1);
    EXPECT_EQ(info.size, static_cast<int64_t>(c.size));
    EXPECT_EQ(info.kind, c.traced ? H_STANDIN_BLOCK_TRACED : H_STANDIN_BLOCK_UNTRACED);
    EXPECT_STREQ(info.unit, c.traced ? kUnit : "");
    EXPECT_EQ(info.line, c.traced ? 11 : 0);
    if (c.size > 0) std::memset(block, 0x5A, c.size);  // the whole block is usable

    ASSERT_EQ(Release(proc_, c.traced, block, 12), H_MSG_OK);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(BytesDelta(), 0);
    // After the release the pointer serves merely as a key for the lookup; its memory is not
    // touched.
    EXPECT_EQ(HStandinBlockInfo(block, &info), 0);
    const HStandinCounts after = Counts();
    EXPECT_EQ(after.traced_allocations, c.traced ? 1 : 0);
    EXPECT_EQ(after.untraced_allocations, c.traced ? 0 : 1);
    EXPECT_EQ(after.traced_frees, c.traced ? 1 : 0);
    EXPECT_EQ(after.untraced_frees, c.traced ? 0 : 1);
    EXPECT_EQ(after.total_allocations, 1);
    EXPECT_EQ(after.unknown_frees, 0);
    EXPECT_EQ(after.mismatched_frees, 0);
    if (c.traced) {
        EXPECT_STREQ(HStandinLastSourceUnit(), kUnit);
        EXPECT_EQ(HStandinLastSourceLine(), 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocPair, testing::ValuesIn(kAllocCases),
                         [](const testing::TestParamInfo<AllocCase>& info) {
                             return std::string(info.param.label);
                         });

using Allocator = StandinTest;

// Three pointers that start no live block, each released through both variants, give six unknown
// releases. Null is among them: unlike free(), these calls report it as an error.
TEST_F(Allocator, UnknownReleasesAreRecordedAndFreeNothing) {
    void* block = nullptr;
    ASSERT_EQ(HXAlloc(proc_, 32, &block), H_MSG_OK);
    int onStack = 0;
    void* const unknown[] = {&onStack, static_cast<char*>(block) + 1, nullptr};
    for (void* pointer : unknown) {
        EXPECT_EQ(HXFree(proc_, pointer), H_STANDIN_ERR_UNKNOWN_BLOCK);
        EXPECT_EQ(HXFreeMemCheck(proc_, pointer, kUnit, 1), H_STANDIN_ERR_UNKNOWN_BLOCK);
    }
    EXPECT_EQ(Counts().unknown_frees, 6);
    EXPECT_EQ(LiveDelta(), 1);  // the interior pointer did not release its block

    // The true start of the block must still be accepted after the six refusals. Releasing it once
    // more then makes the seventh.
    ASSERT_EQ(HXFree(proc_, block), H_MSG_OK);
    EXPECT_EQ(HXFree(proc_, block), H_STANDIN_ERR_UNKNOWN_BLOCK);  // a second release
    EXPECT_EQ(Counts().unknown_frees, 7);
    EXPECT_EQ(LiveDelta(), 0);
}

// Using the wrong variant is recorded but not refused: the call succeeds and the block is gone.
TEST_F(Allocator, ReleaseByTheOtherVariantIsCountedAsMismatch) {
    void* block = nullptr;
    ASSERT_EQ(HXAllocMemCheck(proc_, 48, kUnit, 3, -112, &block), H_MSG_OK);
    EXPECT_EQ(HXFree(proc_, block), H_MSG_OK);
    EXPECT_EQ(Counts().mismatched_frees, 1);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Allocator, FreedBlocksAreReusedAndAccountingFollowsLiveBlocks) {
    // 3 MiB less 1000 bytes is 3144728, and the second request of 3144828 is still below 3 MiB
    // (3145728). That leaves room to grow within the same size class.
    const size_t kFrame = (size_t{3} << 20) - 1000;
    void* first = nullptr;
    ASSERT_EQ(HXAlloc(proc_, kFrame, &first), H_MSG_OK);
    ASSERT_EQ(HXFree(proc_, first), H_MSG_OK);
    // Read after the first allocation, because that one may itself have been served from a block
    // cached earlier.
    const int64_t reusedBefore = Counts().reused_allocations;
    void* second = nullptr;
    // A slightly bigger request of the same size class takes the same block.
    ASSERT_EQ(HXAlloc(proc_, kFrame + 100, &second), H_MSG_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Counts().reused_allocations, reusedBefore + 1);
    EXPECT_EQ(LiveDelta(), 1);
    // The count follows the new request, so the 100 extra bytes must appear although the block is
    // the old one.
    EXPECT_EQ(BytesDelta(), static_cast<int64_t>(kFrame + 100));
    // Writes up to the new end, which lies past what the first request covered.
    std::memset(second, 1, kFrame + 100);
    ASSERT_EQ(HXFree(proc_, second), H_MSG_OK);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(BytesDelta(), 0);
    // A cached block is not live: releasing it again is a fault.
    EXPECT_EQ(HXFree(proc_, second), H_STANDIN_ERR_UNKNOWN_BLOCK);
}

// The counter is checked and not the address, since the system may hand out the same address again
// without any reuse by the cache.
TEST_F(Allocator, BlocksBeyondTheCacheAreNotReused) {
    void* block = nullptr;
    ASSERT_EQ(HXAlloc(proc_, size_t{70} << 20, &block), H_MSG_OK);
    ASSERT_EQ(HXFree(proc_, block), H_MSG_OK);
    ASSERT_EQ(HXAlloc(proc_, size_t{70} << 20, &block), H_MSG_OK);
    EXPECT_EQ(Counts().reused_allocations, 0);
    ASSERT_EQ(HXFree(proc_, block), H_MSG_OK);
}

// Fresh memory must not look cleared, so that code relying on zeroed blocks shows itself. A single
// zero among the 200 bytes fails the test.
TEST_F(Allocator, SmallBlocksComeFilledNotZeroed) {
    void* block = nullptr;
    ASSERT_EQ(HXAlloc(proc_, 200, &block), H_MSG_OK);
    const auto* bytes = static_cast<const unsigned char*>(block);
    size_t zeros = 0;
    for (size_t i = 0; i < 200; ++i) zeros += bytes[i] == 0 ? 1 : 0;
    EXPECT_EQ(zeros, 0u);
    ASSERT_EQ(HXFree(proc_, block), H_MSG_OK);
}

TEST_F(Allocator, RefusesNullTargetAndImpossibleSizes) {
    EXPECT_EQ(HXAlloc(proc_, 16, nullptr), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HXAllocMemCheck(proc_, 16, kUnit, 1, -112, nullptr), H_STANDIN_ERR_BAD_ARGUMENT);
    // Starts as a non-null value, so the null found after the refused request must have been
    // written by the call.
    void* block = &block;
    EXPECT_EQ(HXAlloc(proc_, SIZE_MAX, &block), H_STANDIN_ERR_NO_MEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(LiveDelta(), 0);
    // Refused requests leave the totals alone as well as the live counts.
    EXPECT_EQ(Counts().total_allocations, 0);
}

// Arms a failure with `nth` and `status`, and says which of the calls should then report it.
struct FailCase {
    int32_t nth;
    Herror status;
    int32_t failingCall;  // 1-based; 0 = none fails
};

// The third row arms nothing because nth is 0, the fourth because its status is the success code.
// In the second row the failing call is the image, and 5555 shows that the given status is passed
// on as it stands.
const FailCase kFailCases[] = {
    {1, 6001, 1},
    {3, 5555, 3},
    {0, 6001, 0},
    {2, H_MSG_OK, 0},
};

class InjectedAllocationFailure : public StandinTest,
                                  public testing::WithParamInterface<FailCase> {};

// Makes four calls after arming the failure: untraced, traced, image, traced. With nth = 1 the
// first fails and the other three succeed, which shows that the failure is used up once it has
// struck.
TEST_P(InjectedAllocationFailure, HitsExactlyTheNthBlockOnce) {
    const FailCase& c = GetParam();
    HStandinFailAllocation(c.nth, c.status);
    constexpr int32_t kCalls = 4;
    std::vector<void*> blocks;
    for (int32_t call = 1; call <= kCalls; ++call) {
        // Not null at first, so a failing allocation has to clear it. For an image the value is
        // replaced by the image's owner, which starts out null.
        void* block = &blocks;
        // Every kind of block counts, alternating the two calls and an image.
        Herror status;
        Himage image{};
        if (call % 3 == 0) {
            status = HNewImage(proc_, &image, BYTE_IMAGE, 4, 4);
            block = image.owner;
        } else {
            status = Allocate(proc_, call % 2 == 0, 24, call, &block);
        }
        if (call == c.failingCall) {
            EXPECT_EQ(status, c.status) << "call " << call;
            EXPECT_EQ(block, nullptr);
        } else {
            ASSERT_EQ(status, H_MSG_OK) << "call " << call;
            // Only blocks that were really handed out are kept, so the vector's size is also the
            // expected live count; an image counts as one block.
            blocks.push_back(block);
        }
    }
    EXPECT_EQ(LiveDelta(), static_cast<int64_t>(blocks.size()));
    for (void* block : blocks) {
        HStandinBlock info{};
        ASSERT_EQ(HStandinBlockInfo(block, &info), 1);
        // The vector holds bare pointers, so the allocator's own record tells which release fits.
        // An image is given back through an Himage rebuilt from its owner alone. Traced blocks go
        // through HXFree too, which succeeds despite the mismatch.
        if (info.kind == H_STANDIN_BLOCK_IMAGE) {
            Himage image{};
            image.owner = block;
            EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);
        } else {
            EXPECT_EQ(HXFree(proc_, block), H_MSG_OK);
        }
    }
    EXPECT_EQ(LiveDelta(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectedAllocationFailure, testing::ValuesIn(kFailCases));

// A reset starts the totals afresh and disarms the failure, but a block still in use must stay
// known, or its later release would be refused.
TEST_F(Allocator, ResetClearsInjectedFailureAndKeepsLiveBlocks) {
    void* kept = nullptr;
    ASSERT_EQ(HXAlloc(proc_, 40, &kept), H_MSG_OK);
    HStandinFailAllocation(1, 6001);
    HStandinReset();
    const HStandinCounts counts = Counts();
    EXPECT_EQ(counts.live_allocations, before_.live_allocations + 1);
    EXPECT_EQ(counts.live_bytes, before_.live_bytes + 40);
    EXPECT_EQ(counts.total_allocations, 0);
    EXPECT_EQ(counts.untraced_allocations, 0);
    void* block = nullptr;
    // This is the first allocation after the failure was armed for the first one, so it would
    // return 6001 if the reset had left it in place.
    EXPECT_EQ(HXAlloc(proc_, 8, &block), H_MSG_OK);
    EXPECT_EQ(HXFree(proc_, block), H_MSG_OK);
    EXPECT_EQ(HXFree(proc_, kept), H_MSG_OK);
}

// Eight threads make 2000 allocations each through one shared handle, so a lost update would leave
// the totals short of 16000 or the live counts off zero.
TEST_F(Allocator, ConcurrentUseKeepsCountsExact) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            std::vector<void*> held;
            for (int i = 0; i < kRounds; ++i) {
                void* block = nullptr;
                // Sizes run from 16 to 5015 and differ between threads: round 1 of thread 2 asks
                // for 16 + 39 = 55 bytes.
                const size_t size = static_cast<size_t>(16 + (i * 37 + t) % 5000);
                // A failed call is passed over here and shows up later as a total below 16000.
                if (Allocate(proc_, i % 2 == 0, size, i, &block) != H_MSG_OK) continue;
                held.push_back(block);
                // Releasing the oldest block once 17 are held mixes releases with allocations
                // while up to 16 stay live. The rest are released after the loop.
                if (held.size() > 16) {
                    HXFree(proc_, held.front());
                    held.erase(held.begin());
                }
            }
            for (void* block : held) HXFree(proc_, block);
        });
    }
    // The counts are read after every thread has ended, as they would still be moving before that.
    for (std::thread& thread : threads) thread.join();
    const HStandinCounts counts = Counts();
    EXPECT_EQ(counts.total_allocations, kThreads * kRounds);
    // The two release counters are added up because traced blocks are released by HXFree here as
    // well; mismatches are expected and not checked.
    EXPECT_EQ(counts.traced_frees + counts.untraced_frees, kThreads * kRounds);
    EXPECT_EQ(counts.unknown_frees, 0);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(BytesDelta(), 0);
}
