// Streaming, trigger modes, the frame queue, raw buffers and the processed images.
#include <cmath>
#include <cstdlib>
#include <thread>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// Long enough for a camera thread to have produced a frame that is due.
constexpr auto kSettle = std::chrono::milliseconds(100);

// Each test starts with the USB camera open and playing, so free-running frames may already be
// queued. A test that counts frames or expects none first stops the source, by a trigger mode or a
// pause, and then clears the buffer. The other order would let a frame slip in between.
class Acquisition : public CamsimTest {
protected:
    void SetUp() override {
        CamsimTest::SetUp();
        handle = Open(kUsbCamera);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // camera that does not play.
        ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    }
    // Checks three things about a wait that yields nothing: the timeout status, a wait no shorter
    // than asked, and outputs left as the caller preset them.
    void NoFrameWithin(uint32_t timeoutMs) {
        FrameHeader header{};
        // No frame has a negative width, so -5 surviving the call shows that the header was not
        // written.
        header.width = -5;
        uint8_t* raw = nullptr;
        const auto start = Clock::now();
        EXPECT_EQ(CameraGetImageBuffer(handle, &header, &raw, timeoutMs), kCameraStatusTimeout);
        // A lower bound only: a busy machine may wake the thread late, and that is no failure.
        EXPECT_GE(MillisecondsSince(start), static_cast<int64_t>(timeoutMs));
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(header.width, -5);
    }
    CameraHandle handle = 0;
};

TEST_F(Acquisition, AWaitWithoutAFrameLastsTheTimeOutAndEnds) {
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    // Drops the frames that free running queued before the mode changed; one of them would
    // otherwise answer the first wait.
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    // Short waits too: a caller may take a long wait as a run of short ones.
    for (const uint32_t timeout : {1u, 10u, 20u, 50u}) NoFrameWithin(timeout);
    // With no time to wait the duration check holds trivially; what counts is the timeout status
    // and the untouched outputs.
    NoFrameWithin(0);
}

TEST_F(Acquisition, FreeRunningFramesArriveInOrder) {
    const Grabbed first = Grab(handle);
    const Grabbed second = Grab(handle);
    ASSERT_EQ(first.status, kCameraStatusSuccess);
    ASSERT_EQ(second.status, kCameraStatusSuccess);
    EXPECT_GE(first.raw.frameNumber, 1u);
    // Greater, not one more: a full queue drops its oldest frames, so free running may leave gaps
    // between two grabs.
    EXPECT_GT(second.raw.frameNumber, first.raw.frameNumber);
    EXPECT_EQ(first.raw.width, 1280);
    EXPECT_EQ(first.raw.height, 1024);
    EXPECT_EQ(first.raw.mediaType, kMediaTypeBGR8);
}

TEST_F(Acquisition, PauseStopsFramesAndPlayResumesThem) {
    ASSERT_EQ(CameraPause(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    // Three short timeouts give a camera that failed to pause more chance to show itself.
    NoFrameWithin(kShortTimeoutMs * 3);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    EXPECT_EQ(Grab(handle).status, kCameraStatusSuccess);
}

TEST_F(Acquisition, ASoftwareTriggerGivesExactlyOneFrame) {
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    // The first grab took the frame of the trigger, so a second one here would mean that one
    // trigger made two.
    NoFrameWithin(kShortTimeoutMs);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    const Grabbed next = Grab(handle);
    ASSERT_EQ(next.status, kCameraStatusSuccess);
    // Exactly one more, unlike in free running: no frame was made between the two triggers, so no
    // number is skipped.
    EXPECT_EQ(next.raw.frameNumber, g.raw.frameNumber + 1);
}

TEST_F(Acquisition, AHardwareTriggerGivesOneFrameAndASoftwareTriggerNone) {
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerHardware), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    // The call succeeds although the mode makes it produce nothing; the wait that follows is what
    // shows the trigger had no effect.
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    NoFrameWithin(kShortTimeoutMs);
    ASSERT_EQ(KbSimFireHardwareTrigger(kUsbCamera), kCameraStatusSuccess);
    EXPECT_EQ(Grab(handle).status, kCameraStatusSuccess);
    NoFrameWithin(kShortTimeoutMs);
    // The fixture opened the USB camera alone, so firing at the network camera meets a closed
    // device.
    EXPECT_EQ(KbSimFireHardwareTrigger(kNetCamera), kCameraStatusDeviceIsClosed);
}

TEST_F(Acquisition, TriggersWhilePausedAreIgnored) {
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPause(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    // Here too the ignored trigger reports success, so its status does not tell a caller whether a
    // frame will come.
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    NoFrameWithin(kShortTimeoutMs);
}

// The delay is set in microseconds and measured in milliseconds: 40000 / 1000 asks for at least 40
// ms.
TEST_F(Acquisition, ATriggeredFrameFollowsItsTriggerDelay) {
    constexpr int kDelayUs = 40000;
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetTriggerDelayTime(handle, kDelayUs), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    // Taken before the trigger, so the measured time covers the whole delay; started after it, the
    // time could come out short.
    const auto start = Clock::now();
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    EXPECT_EQ(Grab(handle).status, kCameraStatusSuccess);
    EXPECT_GE(MillisecondsSince(start), kDelayUs / 1000);
}

TEST_F(Acquisition, ClearBufferDropsHeldFrames) {
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    // Lets the camera thread queue both frames first. Cleared too early, the queue would receive
    // them afterwards and the wait below would find one.
    std::this_thread::sleep_for(kSettle);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    NoFrameWithin(kShortTimeoutMs);
}

// On the still picture, whose frames cost nothing to make: the settle time then holds all six
// frames however slow the build (sanitizers), where chart frames take tens of milliseconds.
TEST_F(Acquisition, AFullQueueDropsItsOldestFrames) {
    LoadStillDefaultCameras();
    handle = Open(kUsbCamera);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    const Grabbed first = Grab(handle);
    ASSERT_EQ(first.status, kCameraStatusSuccess);
    constexpr int kTriggers = 6;
    constexpr int kQueueDepth = 3;
    for (int i = 0; i < kTriggers; ++i) {
        ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(kSettle);
    for (int i = 0; i < kQueueDepth; ++i) {
        const Grabbed g = Grab(handle);
        ASSERT_EQ(g.status, kCameraStatusSuccess);
        EXPECT_EQ(g.raw.frameNumber, first.raw.frameNumber + kTriggers - kQueueDepth + 1 + i);
    }
    NoFrameWithin(kShortTimeoutMs);
}

// Holds two buffers at once and follows the count through good and refused releases: 2, then 1,
// then 0.
TEST_F(Acquisition, RawBuffersAreCountedUntilReleased) {
    FrameHeader header{};
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    ASSERT_EQ(CameraGetImageBuffer(handle, &header, &a, kGrabTimeoutMs), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetImageBuffer(handle, &header, &b, kGrabTimeoutMs), kCameraStatusSuccess);
    // The first buffer is still held, so the second frame must not be written over it.
    EXPECT_NE(a, b);
    EXPECT_EQ(KbSimHeldBufferCount(kUsbCamera), 2);
    // A camera index of -1 asks for the sum over the cameras; with one of them open it equals that
    // camera's count.
    EXPECT_EQ(KbSimHeldBufferCount(-1), 2);
    EXPECT_EQ(CameraReleaseImageBuffer(handle, a), kCameraStatusSuccess);
    // A buffer counts as held once, so giving it back again is refused. This and the two refused
    // calls after it leave the count at 1.
    EXPECT_EQ(CameraReleaseImageBuffer(handle, a), kCameraStatusParameterInvalid);
    uint8_t unknown[16] = {};
    EXPECT_EQ(CameraReleaseImageBuffer(handle, unknown), kCameraStatusParameterInvalid);
    EXPECT_EQ(CameraReleaseImageBuffer(handle, nullptr), kCameraStatusParameterInvalid);
    EXPECT_EQ(KbSimHeldBufferCount(kUsbCamera), 1);
    EXPECT_EQ(CameraReleaseImageBuffer(handle, b), kCameraStatusSuccess);
    EXPECT_EQ(KbSimHeldBufferCount(kUsbCamera), 0);
}

TEST_F(Acquisition, ProcessingRefusesABufferThatIsNotHeld) {
    FrameHeader header{};
    uint8_t* raw = nullptr;
    ASSERT_EQ(CameraGetImageBuffer(handle, &header, &raw, kGrabTimeoutMs), kCameraStatusSuccess);
    // Three bytes a pixel, enough for a BGR8 image of the whole frame.
    std::vector<uint8_t> target(static_cast<size_t>(header.width) * header.height * 3);
    // The release comes before the processing on purpose: `raw` is still a non-null pointer, so
    // the refusal must come from the record of held buffers and not from a null check.
    ASSERT_EQ(CameraReleaseImageBuffer(handle, raw), kCameraStatusSuccess);
    EXPECT_EQ(CameraImageProcess(handle, raw, target.data(), &header),
              kCameraStatusParameterInvalid);
    EXPECT_EQ(CameraImageProcess(handle, nullptr, target.data(), &header),
              kCameraStatusParameterInvalid);
    // The overlay works on a processed image in the caller's own memory, so it needs no held raw
    // buffer and refuses just the null one.
    EXPECT_EQ(CameraImageOverlay(handle, target.data(), &header), kCameraStatusSuccess);
    EXPECT_EQ(CameraImageOverlay(handle, nullptr, &header), kCameraStatusParameterInvalid);
}

TEST_F(Acquisition, BuffersHeldAtCloseAreGivenBack) {
    FrameHeader header{};
    uint8_t* raw = nullptr;
    ASSERT_EQ(CameraGetImageBuffer(handle, &header, &raw, kGrabTimeoutMs), kCameraStatusSuccess);
    ASSERT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    // Closing brings the count to zero without a release by the caller.
    EXPECT_EQ(KbSimHeldBufferCount(-1), 0);
    // The handle is judged before the buffer: the answer is an invalid handle, not an invalid
    // parameter.
    EXPECT_EQ(CameraReleaseImageBuffer(handle, raw), kCameraStatusInvalidHandle);
}

TEST_F(Acquisition, IspFormatsOutsideTheThreeAreRefused) {
    EXPECT_EQ(CameraSetIspOutFormat(handle, kMediaTypeRGB8), kCameraStatusNotSupported);
    EXPECT_EQ(CameraSetIspOutFormat(handle, kMediaTypeBayerGR8), kCameraStatusNotSupported);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    // A refused format must leave the earlier one in force, here BGR8.
    EXPECT_EQ(g.processed.mediaType, kMediaTypeBGR8);
}

// --- processed images ---

struct FrameCase {
    const char* label;
    int camera;
    uint32_t format;
    // Clockwise quarter turns, 0 to 3; the odd ones swap width and height.
    int rotation;
    // Passed to CameraSetMirror as directions 0 and 1.
    int mirrorH, mirrorV;
    int monochrome, inverse;
    uint32_t binSum, binAverage, skip;  // masks of a custom region over the whole sensor
};

class ProcessedFrame : public CamsimTest, public testing::WithParamInterface<FrameCase> {};

// Sets the camera up as the case says, takes one triggered frame and compares it byte for byte
// with the image the simulator computes for the same camera, frame number and format. The number
// is then read back from the pixels, so it has to survive turns, mirrors, inversion and binning.
TEST_P(ProcessedFrame, EqualsTheExpectedImageAndCarriesItsFrameNumber) {
    const FrameCase c = GetParam();
    const CameraHandle handle = Open(c.camera);
    ASSERT_EQ(CameraSetIspOutFormat(handle, c.format), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetRotate(handle, c.rotation), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetMirror(handle, 0, c.mirrorH), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetMirror(handle, 1, c.mirrorV), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetMonochrome(handle, c.monochrome), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetInverse(handle, c.inverse), kCameraStatusSuccess);
    // Without a mask the resolution stays as the camera opened. Otherwise the current record is
    // read first, so that the preset index and the masks change and the region stays whole.
    if (c.binSum != 0 || c.binAverage != 0 || c.skip != 0) {
        ResolutionRecord r{};
        ASSERT_EQ(CameraGetImageResolution(handle, &r), kCameraStatusSuccess);
        r.presetIndex = kResolutionCustom;
        r.binSumMask = c.binSum;
        r.binAverageMask = c.binAverage;
        r.skipMask = c.skip;
        ASSERT_EQ(CameraSetImageResolution(handle, &r), kCameraStatusSuccess);
    }
    // Set before CameraPlay, so that no free-running frame is queued and the grab returns the
    // triggered one.
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);

    int width = 0, height = 0;
    // Computed after the grab, since the image carries the frame number and that is known only
    // then.
    const std::vector<uint8_t> expected =
        Expected(c.camera, g.raw.frameNumber, c.format, &width, &height);
    EXPECT_EQ(g.processed.width, width);
    EXPECT_EQ(g.processed.height, height);
    EXPECT_EQ(g.processed.mediaType, c.format);
    // The lowest bit marks the turns by 90 and 270 degrees: the 1280 x 1024 frame turned once must
    // come out 1024 wide.
    const bool quarter = (c.rotation & 1) != 0;
    EXPECT_EQ(width, quarter ? g.raw.height : g.raw.width);
    ASSERT_EQ(g.image.size(), expected.size());
    // Compared inside EXPECT_TRUE, so a mismatch reports false and does not print image bytes.
    EXPECT_TRUE(g.image == expected);
    uint32_t number = 0;
    EXPECT_EQ(KbSimReadFrameNumber(c.camera, g.image.data(), c.format, width, height, &number),
              kCameraStatusSuccess);
    EXPECT_EQ(number, g.raw.frameNumber);
}

// The values follow the order of FrameCase, and the last three are the masks. As the labels say,
// mask 1 (bit 0) skips 2x, and 0b10 (bit 1) skips or bins 3x.
const FrameCase kFrameCases[] = {
    {"colour BGR8", kUsbCamera, kMediaTypeBGR8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"colour Mono8", kUsbCamera, kMediaTypeMono8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"colour Mono16", kUsbCamera, kMediaTypeMono16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"colour monochrome BGR8", kUsbCamera, kMediaTypeBGR8, 0, 0, 0, 1, 0, 0, 0, 0},
    {"colour inverse BGR8", kUsbCamera, kMediaTypeBGR8, 0, 0, 0, 0, 1, 0, 0, 0},
    {"colour mirrored", kUsbCamera, kMediaTypeBGR8, 0, 1, 0, 0, 0, 0, 0, 0},
    {"colour flipped", kUsbCamera, kMediaTypeBGR8, 0, 0, 1, 0, 0, 0, 0, 0},
    {"colour turned 90", kUsbCamera, kMediaTypeBGR8, 1, 0, 0, 0, 0, 0, 0, 0},
    {"colour turned 180 mirrored", kUsbCamera, kMediaTypeBGR8, 2, 1, 0, 0, 0, 0, 0, 0},
    {"colour turned 270 both mirrors", kUsbCamera, kMediaTypeMono8, 3, 1, 1, 0, 1, 0, 0, 0},
    {"colour bin sum", kUsbCamera, kMediaTypeBGR8, 0, 0, 0, 0, 0, 1, 0, 0},
    {"mono Mono8", kNetCamera, kMediaTypeMono8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"mono Mono16", kNetCamera, kMediaTypeMono16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"mono BGR8", kNetCamera, kMediaTypeBGR8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"mono inverse Mono16", kNetCamera, kMediaTypeMono16, 0, 0, 0, 0, 1, 0, 0, 0},
    {"mono turned 90 inverse", kNetCamera, kMediaTypeMono8, 1, 0, 1, 0, 1, 0, 0, 0},
    {"colour skip 2x mirrored", kUsbCamera, kMediaTypeBGR8, 0, 1, 0, 0, 0, 0, 0, 1},
    {"mono skip 3x turned", kNetCamera, kMediaTypeMono16, 3, 0, 0, 0, 0, 0, 0, 0b10},
    {"mono bin average 3x", kNetCamera, kMediaTypeMono16, 0, 0, 0, 0, 0, 0, 0b10, 0},
};
INSTANTIATE_TEST_SUITE_P(Formats, ProcessedFrame, testing::ValuesIn(kFrameCases),
                         LabelName<FrameCase>);

TEST_F(CamsimTest, AnOffsetWindowEqualsTheExpectedImage) {
    struct Window {
        int camera, hOffset, vOffset, width, height;
        uint32_t format;
    };
    // Both windows lie inside their sensors: 17 + 600 = 617 of 1280 columns, and 1001 + 45 = 1046
    // of 2048 rows.
    const Window windows[] = {{kUsbCamera, 17, 9, 600, 400, kMediaTypeBGR8},
                              {kNetCamera, 333, 1001, 1000, 45, kMediaTypeMono16}};
    for (const Window& w : windows) {
        const CameraHandle handle = Open(w.camera);
        // Starts from zeros and not from the camera's current record, so the fields left out
        // below, such as the masks and the final size, are 0.
        ResolutionRecord r{};
        r.presetIndex = kResolutionCustom;
        r.hOffset = w.hOffset;
        r.vOffset = w.vOffset;
        r.windowWidth = w.width;
        r.windowHeight = w.height;
        ASSERT_EQ(CameraSetImageResolution(handle, &r), kCameraStatusSuccess);
        ASSERT_EQ(CameraSetIspOutFormat(handle, w.format), kCameraStatusSuccess);
        ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
        const Grabbed g = Grab(handle);
        ASSERT_EQ(g.status, kCameraStatusSuccess);
        EXPECT_EQ(g.processed.width, w.width);
        EXPECT_TRUE(g.image == Expected(w.camera, g.raw.frameNumber, w.format));
        // Closed at the end of each pass, so one camera is open at a time.
        ASSERT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    }
}

// Pattern facts checked without the expected-image export, on the still picture.
TEST_F(CamsimTest, ColourFramesHoldDistinctBytesAndFullScale) {
    LoadStillDefaultCameras();
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    // Past the stamp, pixel (x, 0) holds v = x: blue v, green v + 85, red v + 170. The buffer
    // is bottom-up, so the image's top row is its last.
    const int x = 100;
    const uint8_t* top =
        g.image.data() + static_cast<size_t>(g.processed.height - 1) * g.processed.width * 3;
    EXPECT_EQ(top[x * 3 + 0], 100);
    EXPECT_EQ(top[x * 3 + 1], 185);
    EXPECT_EQ(top[x * 3 + 2], 14);
    bool saturated[3] = {};
    for (size_t i = 0; i < g.image.size(); ++i) saturated[i % 3] |= g.image[i] == 255;
    EXPECT_TRUE(saturated[0] && saturated[1] && saturated[2]);
}

// One raw frame processed as BGR8 and as Mono8 shows one scene: the colour buffer is the gray
// one bottom-up. Luminance by the usual weights, not the simulator's own.
struct SceneCase {
    const char* label;
    int rotation;
    int mirrorH, mirrorV;
    // A zero width leaves the camera's resolution alone.
    int finalWidth, finalHeight;
};

// googletest finds this overload by the argument's type and prints the label of a failing case
// instead of the bytes of the struct.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.label; }

class ColourAndGrayScene : public CamsimTest, public testing::WithParamInterface<SceneCase> {};

// Both images come from one held raw buffer, so a difference between them can stem only from the
// processing and not from two separate frames.
TEST_P(ColourAndGrayScene, TheColourBufferIsTheGrayOneBottomUp) {
    const SceneCase c = GetParam();
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(CameraSetRotate(handle, c.rotation), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetMirror(handle, 0, c.mirrorH), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetMirror(handle, 1, c.mirrorV), kCameraStatusSuccess);
    if (c.finalWidth > 0) {
        ResolutionRecord r{};
        ASSERT_EQ(CameraGetImageResolution(handle, &r), kCameraStatusSuccess);
        r.presetIndex = kResolutionCustom;
        r.finalWidth = c.finalWidth;
        r.finalHeight = c.finalHeight;
        ASSERT_EQ(CameraSetImageResolution(handle, &r), kCameraStatusSuccess);
    }
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    FrameHeader header{};
    uint8_t* raw = nullptr;
    ASSERT_EQ(CameraGetImageBuffer(handle, &header, &raw, kGrabTimeoutMs), kCameraStatusSuccess);
    // Room for either orientation, as a quarter turn makes 1024 x 1280 of 1280 x 1024; the gray
    // image uses a third of it.
    const size_t room = static_cast<size_t>(1280) * 1280 * 3;
    std::vector<uint8_t> colour(room), gray(room);
    // Each call gets its own copy, because processing writes the size of its result into the
    // header.
    FrameHeader colourHeader = header, grayHeader = header;
    EXPECT_EQ(CameraSetIspOutFormat(handle, kMediaTypeBGR8), kCameraStatusSuccess);
    EXPECT_EQ(CameraImageProcess(handle, raw, colour.data(), &colourHeader), kCameraStatusSuccess);
    // Changes the output format between two calls on the same raw buffer: the format counts when a
    // frame is processed, not when it is grabbed.
    EXPECT_EQ(CameraSetIspOutFormat(handle, kMediaTypeMono8), kCameraStatusSuccess);
    EXPECT_EQ(CameraImageProcess(handle, raw, gray.data(), &grayHeader), kCameraStatusSuccess);
    ASSERT_EQ(CameraReleaseImageBuffer(handle, raw), kCameraStatusSuccess);
    const int w = grayHeader.width, h = grayHeader.height;
    ASSERT_EQ(colourHeader.width, w);
    ASSERT_EQ(colourHeader.height, h);

    // Keeps the worst pixel and its place for a single check at the end; a check for each of 1280
    // x 1024 pixels could flood the report.
    int worst = 0, worstX = -1, worstY = -1;
    for (int y = 0; y < h; ++y) {
        // Pairs gray row y with colour row h - 1 - y: at a height of 1024, gray row 0 meets colour
        // row 1023.
        const uint8_t* colourRow = colour.data() + static_cast<size_t>(h - 1 - y) * w * 3;
        const uint8_t* grayRow = gray.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = colourRow + x * 3;
            // The bytes lie in the order blue, green, red, so the smallest weight comes first. The
            // pixel (100, 185, 14) gives 11.4 + 108.595 + 4.186 = 124.181, rounded to 124.
            const int luma =
                static_cast<int>(std::lround(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
            const int difference = std::abs(luma - grayRow[x]);
            if (difference > worst) {
                worst = difference;
                worstX = x;
                worstY = y;
            }
        }
    }
    // One step of tolerance allows for weights or rounding that differ slightly; a shifted or
    // swapped row would give far more.
    EXPECT_LE(worst, 1) << "at (" << worstX << ", " << worstY << ") of the gray image";
}

// After the label come rotation, the two mirrors and the final size. The resized case scales the
// sides unequally: 1280 to 640 is a half, 1024 to 300 less than a third.
const SceneCase kSceneCases[] = {
    {"plain", 0, 0, 0, 0, 0},
    {"mirrored", 0, 1, 0, 0, 0},
    {"flipped", 0, 0, 1, 0, 0},
    {"turned 90", 1, 0, 0, 0, 0},
    {"turned 270 flipped", 3, 0, 1, 0, 0},
    {"resized", 0, 0, 0, 640, 300},
};
INSTANTIATE_TEST_SUITE_P(Settings, ColourAndGrayScene, testing::ValuesIn(kSceneCases),
                         LabelName<SceneCase>);

// Where the stamp and the stripes lie: the gray image's top row, and the colour buffer's last.
TEST_F(CamsimTest, TheColourBufferCarriesTheStampInItsLastRow) {
    LoadStillDefaultCameras();
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    const int w = g.processed.width, h = g.processed.height;
    const uint8_t* last = g.image.data() + static_cast<size_t>(h - 1) * w * 3;
    int stampPixels = 0;
    for (int x = 0; x < 40; ++x) {
        const uint8_t* p = last + x * 3;
        stampPixels += p[0] == p[1] && p[1] == p[2] && (p[0] == 0 || p[0] == 255);
    }
    EXPECT_EQ(stampPixels, 40);
    // The first buffer row is the image's bottom row y = h - 1: v = x + 2 (h - 1).
    for (int x : {0, 1, 77}) EXPECT_EQ(g.image[x * 3], (x + 2 * (h - 1)) & 0xFF) << x;
}

TEST_F(CamsimTest, MirrorsAndTurnsMovePixelsWhereTheySay) {
    LoadStillDefaultCameras();
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(CameraSetIspOutFormat(handle, kMediaTypeMono8), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    auto grabOne = [&] {
        EXPECT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
        return Grab(handle);
    };
    const Grabbed plain = grabOne();
    ASSERT_EQ(plain.status, kCameraStatusSuccess);
    const int w = plain.processed.width, h = plain.processed.height;
    const int x = 700, y = 300;  // away from the stamp
    ASSERT_EQ(CameraSetMirror(handle, 0, 1), kCameraStatusSuccess);
    const Grabbed mirrored = grabOne();
    EXPECT_EQ(mirrored.image[y * w + (w - 1 - x)], plain.image[y * w + x]);
    ASSERT_EQ(CameraSetMirror(handle, 0, 0), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetRotate(handle, 1), kCameraStatusSuccess);
    const Grabbed turned = grabOne();
    ASSERT_EQ(turned.processed.width, h);
    // A clockwise quarter turn takes (x, y) to (h - 1 - y, x).
    EXPECT_EQ(turned.image[x * h + (h - 1 - y)], plain.image[y * w + x]);
    ASSERT_EQ(CameraSetRotate(handle, 0), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetInverse(handle, 1), kCameraStatusSuccess);
    const Grabbed inverse = grabOne();
    EXPECT_EQ(inverse.image[y * w + x], 255 - plain.image[y * w + x]);
}

TEST_F(CamsimTest, Mono16HoldsTwoLittleEndianBytesWithinTheBitDepth) {
    LoadStillDefaultCameras();
    const CameraHandle handle = Open(kNetCamera);
    ASSERT_EQ(CameraSetIspOutFormat(handle, kMediaTypeMono16), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    ASSERT_EQ(g.image.size(), static_cast<size_t>(2448) * 2048 * 2);
    constexpr int kFullScale = (1 << 12) - 1;
    int highest = 0;
    for (size_t i = 0; i < g.image.size(); i += 2)
        highest = std::max(highest, g.image[i] | (g.image[i + 1] << 8));
    EXPECT_EQ(highest, kFullScale);
    // Pixel (x, 0) past the stamp: v = x widened to 12 bits.
    const int x = 200;
    const int value = g.image[x * 2] | (g.image[x * 2 + 1] << 8);
    EXPECT_EQ(value, (x << 4) | (x >> 4));
}

TEST_F(CamsimTest, TheFrameNumberReaderRejectsAnUnstampedImage) {
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_NE(handle, 0);
    // A uniform 0x40 is neither the black nor the white of a stamp pixel, so there is no number to
    // read.
    std::vector<uint8_t> image(static_cast<size_t>(1280) * 1024 * 3, 0x40);
    uint32_t number = 0;
    EXPECT_EQ(KbSimReadFrameNumber(kUsbCamera, image.data(), kMediaTypeBGR8, 1280, 1024, &number),
              kCameraStatusFailed);
    // The same bytes given with half the width get a status of their own, which tells a wrong size
    // from a missing stamp.
    EXPECT_EQ(KbSimReadFrameNumber(kUsbCamera, image.data(), kMediaTypeBGR8, 640, 1024, &number),
              kCameraStatusSizeDismatch);
}

}  // namespace
}  // namespace camsim_test
