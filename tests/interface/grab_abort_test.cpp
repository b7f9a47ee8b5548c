// Ending a waiting grab with do_abort_grab: every grab kind and trigger mode, aborts with and
// without a grab pending, what is held afterwards, the grab that follows, the sliced wait's
// time-out, and a grab racing aborts from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "interface/OpenGrabFixture.h"

namespace kbtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One slow camera, so that no frame can end a wait before the abort does: free-running frames
// come every 500 ms and triggered frames 500 ms after their trigger.
constexpr const char* kSlowCamera =
    "camera KB-SLOW-A\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type mono\n"
    "bits 8\n"
    "trigger-modes 3\n"
    "frame-rate 2\n";
constexpr const char* kSlowName = "KB-SLOW-A";
constexpr int kSlowCamera0 = 0;
constexpr int32_t kFrameDelayUs = 500000;
constexpr int32_t kGrabTimeoutMs = 5000;
// Bounds that only a wait that was not ended, or a frame that was not delivered, can exceed.
constexpr int64_t kAbortReturnBoundMs = 400;
constexpr int64_t kGrabBoundMs = 3000;
// The interface's longest single wait in CameraGetImageBuffer, as the journal shows it.
constexpr int kSliceMs = static_cast<int>(kWaitSliceMs);
// How long a test lets the grab wait before it acts, once the journal shows the grab began.
constexpr milliseconds kInsideTheWait{30};

int64_t MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

Hcpar IntValue(int32_t n) {
    Hcpar v{};
    v.type = LONG_PAR;
    v.par.l = n;
    return v;
}

Herror SetInt(int32_t handle, const char* name, int32_t value) {
    Hcpar v = IntValue(value);
    return set_framegrabber_param(handle, name, &v, 1);
}

Herror Abort(int32_t handle) { return SetInt(handle, "do_abort_grab", 1); }

// Waits until the journal holds an entry starting with `prefix`; false after 5 s.
bool AwaitJournal(const std::string& prefix) {
    const Clock::time_point limit = Clock::now() + milliseconds(5000);
    while (JournalFind(prefix) < 0) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Waits until `ready` holds; false after 5 s.
template <typename Ready>
bool AwaitState(Ready ready) {
    const Clock::time_point limit = Clock::now() + milliseconds(5000);
    while (!ready()) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// The aborts the interface has been handed for an instance so far; read beside a grab that
// holds the handle, so the slot is looked up before.
uint32_t AbortsHanded(InstanceSlot* slot) {
    return std::atomic_ref<uint32_t>(slot->abortRequests).load();
}

// One grab as a HALCON program makes it, on the calling thread.
struct GrabResult {
    Herror status = 0;
    uint32_t frame = 0;   // the simulator's stamp, when a frame came
    int64_t images = -1;  // images created during the grab
    Clock::time_point returned;
};

GrabResult GrabNow(int32_t handle, bool async) {
    GrabResult result;
    HStandinCounts before{}, after{};
    HStandinGetCounts(&before);
    const Himage* images = nullptr;
    int32_t count = 0;
    result.status = async ? grab_image_async(handle, -1.0, &images, &count)
                          : grab_image(handle, &images, &count);
    result.returned = Clock::now();
    HStandinGetCounts(&after);
    result.images = after.images_created - before.images_created;
    if (result.status == H_MSG_OK && count == 1)
        Sim().KbSimReadFrameNumber(kSlowCamera0, images[0].pixel.b, kMediaTypeMono8,
                                   images[0].width, images[0].height, &result.frame);
    return result;
}

// A grab on a thread of its own, as a second HALCON thread would wait in grab_image.
class PendingGrab {
public:
    PendingGrab(int32_t handle, bool async)
        : thread_([this, handle, async] { result_ = GrabNow(handle, async); }) {}
    ~PendingGrab() {
        if (thread_.joinable()) thread_.join();
    }
    GrabResult Finish() {
        thread_.join();
        return result_;
    }

private:
    GrabResult result_;
    std::thread thread_;
};

class GrabAbortTest : public AcqTest {
protected:
    const char* CameraText() const override { return kSlowCamera; }

    int32_t OpenSlow(bool async) {
        int32_t handle = OpenOk(OpenRequest{.device = kSlowName});
        EXPECT_EQ(SetInt(handle, "grab_timeout", kGrabTimeoutMs), H_MSG_OK);
        if (async) {
            EXPECT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
        }
        return handle;
    }

    // A hardware trigger once the grab under way waits for its frame.
    void TriggerWhenWaiting() {
        ASSERT_TRUE(AwaitJournal("CameraGetImageBuffer("));
        std::this_thread::sleep_for(kInsideTheWait);
        ASSERT_EQ(Sim().KbSimFireHardwareTrigger(kSlowCamera0), kCameraStatusSuccess);
    }
};

// ---- Every grab kind, trigger mode and moment of the abort ----------------------------------

enum class Kind { Sync, Async };
enum class Trigger {
    Software = kTriggerSoftware,
    Hardware = kTriggerHardware,
    FreeRunning = kTriggerContinuous
};
enum class Moment { DuringTheWait, NothingPending };

using AbortCase = std::tuple<Kind, Trigger, Moment>;

std::string NameOf(const testing::TestParamInfo<AbortCase>& info) {
    const auto [kind, trigger, moment] = info.param;
    std::string name = kind == Kind::Sync ? "Sync" : "Async";
    name += trigger == Trigger::Software   ? "Software"
            : trigger == Trigger::Hardware ? "Hardware"
                                           : "FreeRunning";
    name += moment == Moment::DuringTheWait ? "AbortedWhileWaiting" : "AbortedWithNothingPending";
    return name;
}

class GrabAbortCases : public GrabAbortTest, public testing::WithParamInterface<AbortCase> {};

TEST_P(GrabAbortCases, StatusTimeHeldAndTheNextGrab) {
    const auto [kind, trigger, moment] = GetParam();
    const bool async = kind == Kind::Async;
    const int32_t handle = OpenSlow(async);
    const HStandinCounts opened = Counts();

    // A first frame, quickly: software trigger without delay.
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerSoftware), H_MSG_OK);
    const GrabResult first = GrabNow(handle, false);
    ASSERT_EQ(first.status, H_MSG_OK);
    ASSERT_GT(first.frame, 0u);

    // The case's mode; every frame from now on takes 500 ms to come.
    ASSERT_EQ(SetInt(handle, "trigger_delay_time", kFrameDelayUs), H_MSG_OK);
    ASSERT_EQ(SetInt(handle, "trigger_mode", static_cast<int32_t>(trigger)), H_MSG_OK);
    ASSERT_EQ(Sim().CameraClearBuffer(SlotOfHandle(handle)->cameraHandle), kCameraStatusSuccess);
    Sim().KbSimJournalClear();

    if (moment == Moment::DuringTheWait) {
        const Clock::time_point start = Clock::now();
        PendingGrab pending(handle, async);
        // The grab's first SDK call comes after it has taken note of earlier aborts.
        ASSERT_TRUE(AwaitJournal("CameraGetTriggerMode("));
        std::this_thread::sleep_for(kInsideTheWait);
        const Clock::time_point aborted = Clock::now();
        ASSERT_EQ(Abort(handle), H_MSG_OK);
        const GrabResult result = pending.Finish();
        EXPECT_EQ(result.status, kStatusAborted);
        const auto latency =
            std::chrono::duration_cast<std::chrono::microseconds>(result.returned - aborted);
        // For the record of each platform (--gtest_output=xml); abort_bench measures it.
        RecordProperty("abort_to_return_us", std::to_string(latency.count()));
        EXPECT_LT(MillisecondsBetween(aborted, result.returned), kAbortReturnBoundMs);
        EXPECT_LT(MillisecondsBetween(start, result.returned), kGrabTimeoutMs);
        EXPECT_EQ(result.images, 0);
        EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
        // The grab gave back the first grab's image, as every grab does, and holds no other.
        const HStandinCounts after = Counts();
        EXPECT_EQ(after.live_allocations, opened.live_allocations);
        EXPECT_EQ(after.live_bytes, opened.live_bytes);
    } else {
        ASSERT_EQ(Abort(handle), H_MSG_OK);
        const Clock::time_point start = Clock::now();
        PendingGrab pending(handle, async);
        if (trigger == Trigger::Hardware) {
            ASSERT_NO_FATAL_FAILURE(TriggerWhenWaiting());
        }
        const GrabResult result = pending.Finish();
        ASSERT_EQ(result.status, H_MSG_OK);
        EXPECT_GT(result.frame, first.frame);
        EXPECT_LT(MillisecondsBetween(start, result.returned), kGrabBoundMs);
        EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
    }

    // The next grab in the same mode works as any grab does.
    Sim().KbSimJournalClear();
    const Clock::time_point start = Clock::now();
    PendingGrab next(handle, async);
    if (trigger == Trigger::Hardware) {
        ASSERT_NO_FATAL_FAILURE(TriggerWhenWaiting());
    }
    const GrabResult result = next.Finish();
    ASSERT_EQ(result.status, H_MSG_OK);
    EXPECT_EQ(result.images, 1);
    EXPECT_GT(result.frame, first.frame);
    EXPECT_LT(MillisecondsBetween(start, result.returned), kGrabBoundMs);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrabAbortCases,
    testing::Combine(testing::Values(Kind::Sync, Kind::Async),
                     testing::Values(Trigger::Software, Trigger::Hardware, Trigger::FreeRunning),
                     testing::Values(Moment::DuringTheWait, Moment::NothingPending)),
    NameOf);

// ---- The sliced wait ---------------------------------------------------------------------

// The time-outs that the journal shows for the slices of the newest wait.
std::vector<int> SliceTimeouts(CameraHandle h) {
    const std::string prefix = "CameraGetImageBuffer(" + std::to_string(h) + ",ptr,ptr,";
    std::vector<int> slices;
    char entry[512];
    for (int i = 0; i < Sim().KbSimJournalCount(); ++i)
        if (Sim().KbSimJournalEntry(i, entry, sizeof entry) >= 0 &&
            std::string(entry).rfind(prefix, 0) == 0)
            slices.push_back(std::atoi(entry + prefix.size()));
    return slices;
}

TEST_F(GrabAbortTest, SlicedWaitKeepsTheTimeoutAndAsksForNoMore) {
    // Four whole slices and half of one.
    constexpr int32_t kTimeoutMs = 4 * kSliceMs + kSliceMs / 2;
    const int32_t handle = OpenSlow(false);
    const CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    ASSERT_EQ(SetInt(handle, "grab_timeout", kTimeoutMs), H_MSG_OK);
    Sim().KbSimJournalClear();
    const Clock::time_point start = Clock::now();
    const GrabResult result = GrabNow(handle, false);
    EXPECT_EQ(result.status, kStatusTimeout);
    EXPECT_GE(MillisecondsBetween(start, result.returned), kTimeoutMs);
    EXPECT_LT(MillisecondsBetween(start, result.returned), kGrabBoundMs);
    const std::vector<int> slices = SliceTimeouts(h);
    ASSERT_GE(slices.size(), 2u) << JournalText();
    // Every wait but the last is one whole slice; the last asks for what is left. Since the SDK
    // waits at least what it is asked, a shorter wait is always the last.
    int asked = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        if (i + 1 < slices.size()) {
            EXPECT_EQ(slices[i], kSliceMs) << "wait " << i << "\n" << JournalText();
        } else {
            EXPECT_GE(slices[i], 0);
            EXPECT_LE(slices[i], kSliceMs);
        }
        asked += slices[i];
    }
    // Each slice asks for no more than is left.
    EXPECT_LE(asked, kTimeoutMs + kSliceMs) << JournalText();
}

// The last slice of a timed wait asks for the whole milliseconds left, rounded up: a slice of
// 0 ms would return at once and the end of every wait would spin.
TEST_F(GrabAbortTest, TimedOutWaitAsksForNoEmptySliceAndForFewSlices) {
    for (const int32_t timeoutMs : {1, 15, 45, 99}) {
        SCOPED_TRACE("grab_timeout " + std::to_string(timeoutMs));
        const int32_t handle = OpenSlow(false);
        const CameraHandle h = SlotOfHandle(handle)->cameraHandle;
        ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
        ASSERT_EQ(SetInt(handle, "grab_timeout", timeoutMs), H_MSG_OK);
        Sim().KbSimJournalClear();
        EXPECT_EQ(GrabNow(handle, false).status, kStatusTimeout);
        const std::vector<int> slices = SliceTimeouts(h);
        ASSERT_FALSE(slices.empty());
        for (int slice : slices) EXPECT_GE(slice, 1) << JournalText();
        // Each slice waits what it asks for, so the wait needs about timeout / slice of them.
        EXPECT_LE(slices.size(), size_t(timeoutMs / kSliceMs + 3)) << JournalText();
        ASSERT_EQ(Close(handle), H_MSG_OK);
    }
}

TEST_F(GrabAbortTest, ZeroTimeoutTakesAFrameThatIsThereInOneCall) {
    const int32_t handle = OpenSlow(false);
    const CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    ASSERT_EQ(SetInt(handle, "grab_timeout", 0), H_MSG_OK);
    Sim().KbSimJournalClear();
    EXPECT_EQ(GrabNow(handle, false).status, kStatusTimeout);
    EXPECT_EQ(SliceTimeouts(h), std::vector<int>{0});

    ASSERT_EQ(Sim().KbSimFireHardwareTrigger(kSlowCamera0), kCameraStatusSuccess);
    const Clock::time_point limit = Clock::now() + milliseconds(kGrabBoundMs);
    GrabResult result;
    do {
        result = GrabNow(handle, false);
    } while (result.status == kStatusTimeout && Clock::now() < limit);
    EXPECT_EQ(result.status, H_MSG_OK);
}

TEST_F(GrabAbortTest, NegativeTimeoutWaitsForTheFrameAndEndsOnAnAbort) {
    const int32_t handle = OpenSlow(false);
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    ASSERT_EQ(SetInt(handle, "grab_timeout", -1), H_MSG_OK);
    Sim().KbSimJournalClear();
    {
        PendingGrab pending(handle, false);
        ASSERT_NO_FATAL_FAILURE(TriggerWhenWaiting());
        EXPECT_EQ(pending.Finish().status, H_MSG_OK);
    }
    Sim().KbSimJournalClear();
    PendingGrab pending(handle, false);
    ASSERT_TRUE(AwaitJournal("CameraGetImageBuffer("));
    std::this_thread::sleep_for(kInsideTheWait);
    const Clock::time_point aborted = Clock::now();
    ASSERT_EQ(Abort(handle), H_MSG_OK);
    const GrabResult result = pending.Finish();
    EXPECT_EQ(result.status, kStatusAborted);
    EXPECT_LT(MillisecondsBetween(aborted, result.returned), kAbortReturnBoundMs);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

// An aborted asynchronous grab is a failed step of grab_image_async: HALCON hears of it.
TEST_F(GrabAbortTest, AbortedAsyncGrabGoesToProcessErr) {
    const int32_t handle = OpenSlow(true);
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    Sim().KbSimJournalClear();
    PendingGrab pending(handle, true);
    ASSERT_TRUE(AwaitJournal("CameraGetImageBuffer("));
    ASSERT_EQ(Abort(handle), H_MSG_OK);
    EXPECT_EQ(pending.Finish().status, kStatusAborted);
    ASSERT_EQ(HStandinProcessErrCount(), 1);
    Herror err = 0;
    EXPECT_STREQ(HStandinProcessErrCall(0, &err), "FGGrab(proc_id, fginst, image, num_image)");
    EXPECT_EQ(err, kStatusAborted);
    EXPECT_EQ(HStandinInstance(handle)->async_grab, 1);
}

// The abort is a setting like the other actions: any value, with or without a camera.
TEST_F(GrabAbortTest, AbortTakesAnyValueAndNeedsNoCamera) {
    FGClass* fgClass = HStandinClass(kInterfaceName);
    ASSERT_NE(fgClass, nullptr);
    FGInstance bare{};
    ASSERT_NE(fgClass->OpenRequest(nullptr, &bare), nullptr);
    Hcpar word{};
    word.type = STRING_PAR;
    word.par.s = "now";
    EXPECT_EQ(fgClass->SetParam(nullptr, &bare, "DO_ABORT_GRAB", &word, 1), H_MSG_OK);
    Hcpar answer[8]{};
    int32_t count = 0;
    EXPECT_EQ(fgClass->GetParam(nullptr, &bare, "do_abort_grab", answer, &count),
              kStatusUnknownParam);
    EXPECT_EQ(Sim().KbSimJournalCount(), 0);
}

// ---- The stand-in lets the abort pass only a grab -------------------------------------------

TEST_F(GrabAbortTest, OnlyTheAbortPassesAWaitingGrab) {
    const int32_t handle = OpenSlow(false);
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    Sim().KbSimJournalClear();
    PendingGrab pending(handle, false);
    ASSERT_TRUE(AwaitJournal("CameraGetImageBuffer("));
    std::atomic<bool> otherReturned{false};
    std::thread other([&] {
        EXPECT_EQ(SetInt(handle, "shutter", 2000), H_MSG_OK);
        otherReturned = true;
    });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(otherReturned) << "another setting passed the grab that holds the handle";
    // The name in any letter case, as the interface matches it.
    EXPECT_EQ(SetInt(handle, "Do_Abort_Grab", 1), H_MSG_OK);
    EXPECT_EQ(pending.Finish().status, kStatusAborted);
    other.join();
    EXPECT_TRUE(otherReturned);
}

// A grab counts as running from the moment it holds the handle: an abort then ends it, even
// while the stand-in still disposes of the previous images and the interface has not begun.
TEST_F(GrabAbortTest, AbortBeforeTheInterfaceBeginsTheGrabEndsIt) {
    constexpr int32_t kHeldGrabTimeoutMs = 2000;
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "grab_image_async" : "grab_image");
        const int32_t handle = OpenSlow(async);
        ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
        ASSERT_EQ(SetInt(handle, "grab_timeout", kHeldGrabTimeoutMs), H_MSG_OK);
        InstanceSlot* slot = SlotOfHandle(handle);
        const uint32_t handed = AbortsHanded(slot);
        Sim().KbSimJournalClear();
        HStandinHoldCalls(1);
        PendingGrab pending(handle, async);
        ASSERT_TRUE(AwaitState([] { return HStandinHeldCallCount() == 1; }));
        std::atomic<Herror> abortStatus{0};
        std::thread aborter([&] { abortStatus = Abort(handle); });
        // The interface has the abort before its grab begins.
        const bool reached = AwaitState([&] { return AbortsHanded(slot) != handed; });
        EXPECT_EQ(Sim().KbSimJournalCount(), 0) << JournalText();
        const Clock::time_point released = Clock::now();
        HStandinHoldCalls(0);
        const GrabResult result = pending.Finish();
        aborter.join();
        ASSERT_TRUE(reached);
        EXPECT_EQ(result.status, kStatusAborted);
        EXPECT_LT(MillisecondsBetween(released, result.returned), kAbortReturnBoundMs);
        EXPECT_EQ(abortStatus, H_MSG_OK);
        EXPECT_EQ(result.images, 0);
        EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
        ASSERT_EQ(Close(handle), H_MSG_OK);
    }
}

// An abort that waits for the handle behind another call (a setting) ends nothing, also when a
// grab takes the handle before it.
TEST_F(GrabAbortTest, AbortBehindAnotherCallEndsNoLaterGrab) {
    const int32_t handle = OpenSlow(false);
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerSoftware), H_MSG_OK);
    HStandinHoldCalls(1);
    std::thread setting([handle] { EXPECT_EQ(SetInt(handle, "shutter", 2000), H_MSG_OK); });
    ASSERT_TRUE(AwaitState([] { return HStandinHeldCallCount() == 1; }));
    std::atomic<Herror> abortStatus{0};
    std::thread aborter([&] { abortStatus = Abort(handle); });
    ASSERT_TRUE(AwaitState([] { return HStandinWaitingAbortCount() == 1; }));
    PendingGrab later(handle, false);
    // Time for the grab to queue for the handle, so that it is likely to take it first.
    std::this_thread::sleep_for(kInsideTheWait);
    HStandinHoldCalls(0);
    setting.join();
    const GrabResult result = later.Finish();
    aborter.join();
    EXPECT_EQ(abortStatus, H_MSG_OK);
    EXPECT_EQ(HStandinWaitingAbortCount(), 0);
    ASSERT_EQ(result.status, H_MSG_OK);
    EXPECT_GT(result.frame, 0u);
    EXPECT_EQ(result.images, 1);
    // Nor does it end the grab after that one.
    const GrabResult next = GrabNow(handle, false);
    ASSERT_EQ(next.status, H_MSG_OK);
    EXPECT_GT(next.frame, result.frame);
}

// An abort while a synchronous grab lets the camera settle after switching it to software
// trigger ends the grab there: no trigger is fired, no frame is waited for.
TEST_F(GrabAbortTest, AbortDuringTheSettleAfterTheSwitchFiresNoTrigger) {
    const int32_t handle = OpenSlow(false);
    const CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerContinuous), H_MSG_OK);
    Sim().KbSimJournalClear();
    PendingGrab pending(handle, false);
    // The settle lasts 50 ms after the switch.
    ASSERT_TRUE(AwaitJournal(Call("CameraSetTriggerMode", h, kTriggerSoftware)));
    ASSERT_EQ(Abort(handle), H_MSG_OK);
    const GrabResult result = pending.Finish();
    EXPECT_EQ(result.status, kStatusAborted);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSoftTrigger"), 0) << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraClearBuffer"), 0) << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraGetImageBuffer"), 0) << JournalText();
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

TEST_F(GrabAbortTest, AbortOfAClosedOrUnknownHandleIsRefused) {
    const int32_t handle = OpenSlow(false);
    ASSERT_EQ(Close(handle), H_MSG_OK);
    EXPECT_EQ(Abort(handle), H_STANDIN_ERR_BAD_HANDLE);
    EXPECT_EQ(Abort(9999), H_STANDIN_ERR_BAD_HANDLE);
}

// ---- Races -------------------------------------------------------------------------------

// Grabs of both kinds on one thread, aborts and hardware triggers from two others: every grab
// ends with a frame, an abort or a time-out, and nothing stays held.
TEST_F(GrabAbortTest, GrabsRacingAbortsFromOtherThreads) {
    constexpr int kGrabs = 40;
    const int32_t handle = OpenSlow(true);
    ASSERT_EQ(SetInt(handle, "trigger_mode", kTriggerHardware), H_MSG_OK);
    ASSERT_EQ(SetInt(handle, "grab_timeout", 200), H_MSG_OK);
    std::atomic<bool> done{false};
    std::atomic<int> abortFailures{0};
    std::thread aborter([&] {
        while (!done) {
            if (Abort(handle) != H_MSG_OK) ++abortFailures;
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    std::thread trigger([&] {
        while (!done) {
            Sim().KbSimFireHardwareTrigger(kSlowCamera0);
            // Longer than a slice of the wait, so that aborts find grabs waiting.
            std::this_thread::sleep_for(milliseconds(23));
        }
    });
    int frames = 0, aborted = 0, timeouts = 0, others = 0;
    for (int i = 0; i < kGrabs; ++i) {
        const GrabResult result = GrabNow(handle, i % 2 == 1);
        if (result.status == H_MSG_OK) {
            ++frames;
            EXPECT_GT(result.frame, 0u) << i;
        } else if (result.status == kStatusAborted) {
            ++aborted;
            EXPECT_EQ(result.images, 0) << i;
        } else if (result.status == kStatusTimeout) {
            ++timeouts;
        } else {
            ++others;
            ADD_FAILURE() << "grab " << i << " answered " << result.status;
        }
    }
    done = true;
    aborter.join();
    trigger.join();
    EXPECT_EQ(frames + aborted + timeouts + others, kGrabs);
    EXPECT_GT(aborted, 0);
    EXPECT_EQ(abortFailures, 0);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);

    // Once the aborts stop, the grabs work as before.
    ASSERT_EQ(SetInt(handle, "grab_timeout", kGrabTimeoutMs), H_MSG_OK);
    Sim().KbSimJournalClear();
    PendingGrab pending(handle, false);
    ASSERT_NO_FATAL_FAILURE(TriggerWhenWaiting());
    EXPECT_EQ(pending.Finish().status, H_MSG_OK);
}

// Closing while an abort waits for the handle: the abort finds the handle gone, nothing breaks.
TEST_F(GrabAbortTest, AbortRacingCloseFindsTheHandleOpenOrGone) {
    for (int i = 0; i < 20; ++i) {
        const int32_t handle = OpenSlow(false);
        std::thread aborter([handle] {
            const Herror status = Abort(handle);
            EXPECT_TRUE(status == H_MSG_OK || status == H_STANDIN_ERR_BAD_HANDLE) << status;
        });
        EXPECT_EQ(Close(handle), H_MSG_OK);
        aborter.join();
    }
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);
}

}  // namespace
}  // namespace kbtest
