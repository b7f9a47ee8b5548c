// Grabbing through the stand-in: frames checked against the simulator's pattern, the trigger
// handling, time-outs with real waits, the asynchronous operations, variable 64 and the images.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interface/OpenGrabFixture.h"

namespace kbtest {
namespace {

using kbtest::PrintTo;

// Number of the HALCON system variable that a grab saves, clears and puts back around its image
// creation. The call texts below hold the same number as a literal, so the two must change
// together.
constexpr int32_t kImageVar = 64;
// Value the tests store in the variable before a grab. It has to differ from 0: the grab writes 0
// in its clear step, and only another number can show afterwards that the old value was really put
// back.
constexpr double kImageVarBefore = 7.0;
constexpr Herror kInjectedFailure = 6543;
// The three access texts are compared character for character with what the interface announces,
// in the order save, clear, restore. A changed space or cast in the interface's call text needs
// the same change here.
constexpr const char* kSaveText =
    "HAccessGlVar(proc_id,64,GV_READ_INFO,&save,(double)0,(char *)NULL,(Hkey)NULL,0)";
constexpr const char* kClearText =
    "HAccessGlVar(proc_id,64,GV_WRITE_INFO,NULL,(double)0,(char *)NULL,(Hkey)NULL,0)";
constexpr const char* kRestoreText =
    "HAccessGlVar(proc_id,64,GV_WRITE_INFO,NULL,(double)save,(char *)NULL,(Hkey)NULL,0)";
constexpr const char* kExtractText =
    "ExtractChannelsFromRGB24 (fginst, pRGBuffer, image[0].pixel.b, image[1].pixel.b, "
    "image[2].pixel.b)";
// Announced by the asynchronous operator around its inner grab. It therefore comes before the
// variable's texts in a spied asynchronous grab, and it is the text HProcessErr receives when that
// inner grab fails.
constexpr const char* kAsyncGrabText = "FGGrab(proc_id, fginst, image, num_image)";

using Clock = std::chrono::steady_clock;

// The cast cuts off fractions, so 59.9 ms read as 59. A lower bound such as "at least 60" can
// therefore not be met by rounding up a wait that was slightly too short.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Names of the journalled calls from entry `from` on; the slices of one wait for a frame, one
// CameraGetImageBuffer call after another, read as one call.
std::vector<std::string> JournalCalls(int from = 0) {
    std::vector<std::string> calls;
    char entry[512];
    for (int i = from; i < Sim().KbSimJournalCount(); ++i) {
        // An entry that cannot be read is left out of the list instead of ending the loop, so the
        // calls after it are still compared.
        if (Sim().KbSimJournalEntry(i, entry, sizeof entry) < 0) continue;
        std::string text(entry);
        // Keeps the part before the opening bracket, so arguments such as the camera handle play
        // no role in the comparison. An entry without a bracket is kept whole, since find then
        // answers npos.
        std::string name = text.substr(0, text.find('('));
        // How many slices a wait takes depends on timing, so neighbours are folded: mode read,
        // wait, wait, wait becomes mode read, wait. Only direct neighbours fold; a second wait
        // after some other call is listed again.
        if (name == "CameraGetImageBuffer" && !calls.empty() && calls.back() == name) continue;
        calls.push_back(name);
    }
    return calls;
}

// A grab asks the camera's resolution before the SDK processes into the board: the processed
// size must fit the board too.
const std::vector<std::string> kTriggeredGrab = {"CameraGetTriggerMode",     "CameraClearBuffer",
                                                 "CameraSoftTrigger",        "CameraGetImageBuffer",
                                                 "CameraGetImageResolution", "CameraImageProcess",
                                                 "CameraReleaseImageBuffer", "CameraImageOverlay"};
// The grab that finds the camera in another mode than software trigger. It differs from the
// triggered one by a single call, the mode switch, which has to come before the buffer is cleared
// and the trigger fired.
const std::vector<std::string> kSwitchingGrab = {
    "CameraGetTriggerMode", "CameraSetTriggerMode",     "CameraClearBuffer",
    "CameraSoftTrigger",    "CameraGetImageBuffer",     "CameraGetImageResolution",
    "CameraImageProcess",   "CameraReleaseImageBuffer", "CameraImageOverlay"};
// The grab that takes whatever frame comes next: it neither clears the buffer nor fires a trigger,
// and it leaves the trigger mode as it is.
const std::vector<std::string> kUntriggeredGrab = {
    "CameraGetTriggerMode", "CameraGetImageBuffer",     "CameraGetImageResolution",
    "CameraImageProcess",   "CameraReleaseImageBuffer", "CameraImageOverlay"};

// Texts in the order the interface announced them. The tests compare the whole list, so a text too
// many or in the wrong place fails as well as a missing one.
std::vector<std::string> Spied() {
    std::vector<std::string> texts;
    for (int i = 0; i < HStandinSpyCallCount(); ++i) texts.push_back(HStandinSpyCall(i));
    return texts;
}

// The SDK buffer that the delivered images stand for, undoing the interface's layout: its row
// flip, which turns the SDK's bottom-up colour buffer upright, is turned back.
std::vector<uint8_t> FrameBytes(const Himage* images, int32_t count, uint32_t format) {
    int32_t w = images[0].width, h = images[0].height;
    size_t pixels = size_t(w) * size_t(h);
    // Gray rows are copied in the order they have in the image; only the colour planes below need
    // their rows turned back.
    if (format == kMediaTypeMono8)
        return std::vector<uint8_t>(images[0].pixel.b, images[0].pixel.b + pixels);
    // A 16-bit image is compared as raw bytes, two for each pixel: 64 by 48 pixels give 6144
    // bytes. The bytes stay in the machine's own order, as the buffer holds them.
    if (format == kMediaTypeMono16) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(images[0].pixel.u.p);
        return std::vector<uint8_t>(bytes, bytes + 2 * pixels);
    }
    std::vector<uint8_t> frame(3 * pixels);
    // With a wrong number of planes the frame stays all zero, so the caller's comparison decides
    // and images[1] and images[2] are not read when they were not delivered.
    if (count != 3) return frame;
    for (int32_t k = 0; k < h; ++k)
        for (int32_t j = 0; j < w; ++j) {
            // Row k of the SDK buffer lies at row h - 1 - k of the plane. With h = 48, buffer row
            // 0 is read from plane row 47 and buffer row 47 from plane row 0; columns keep their
            // place.
            size_t plane = size_t(h - 1 - k) * w + j;
            uint8_t* pixel = &frame[(size_t(k) * w + j) * 3];
            // The buffer stores blue, green, red for each pixel, while HALCON's planes come as
            // red, green, blue. So plane 0 goes to byte 2 and plane 2 to byte 0.
            pixel[2] = images[0].pixel.b[plane];
            pixel[1] = images[1].pixel.b[plane];
            pixel[0] = images[2].pixel.b[plane];
        }
    return frame;
}

// The processed frame the simulator says it delivered, with the 8-bit gray copy's clamp.
std::vector<uint8_t> ExpectedBytes(int camera, const std::vector<uint8_t>& delivered,
                                   uint32_t format, int32_t width, int32_t height) {
    // The delivered bytes tell which frame they are: the number stamped into them is read first,
    // and the simulator is then asked for that very frame. A test needs no knowledge of how many
    // frames the camera produced before the grab.
    uint32_t frameNumber = 0;
    EXPECT_EQ(
        Sim().KbSimReadFrameNumber(camera, delivered.data(), format, width, height, &frameNumber),
        kCameraStatusSuccess);
    int w = 0, h = 0;
    // Sized like the delivered frame, and that size is passed on as the room available. The width
    // and height the simulator reports are then checked against those of the image, so a frame of
    // another shape does not pass unnoticed.
    std::vector<uint8_t> expected(delivered.size());
    EXPECT_EQ(Sim().KbSimExpectedFrame(camera, frameNumber, format, expected.data(),
                                       expected.size(), &w, &h),
              kCameraStatusSuccess);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // Only the 8-bit gray copy turns 255 into 254. Colour and 16-bit frames are expected exactly
    // as the simulator made them, so the clamp must not be applied to them here.
    if (format == kMediaTypeMono8)
        for (uint8_t& v : expected)
            if (v == 255) v = 254;
    return expected;
}

size_t CountOf(const std::vector<uint8_t>& bytes, uint8_t value) {
    size_t n = 0;
    for (uint8_t b : bytes) n += b == value;
    return n;
}

class GrabTest : public AcqTest {
protected:
    // Grabs straight through the class record, as HALCON does, with `num` preset by the caller.
    Herror GrabDirect(int32_t handle, int32_t* num) {
        // Callers preset the count to -7, a number no grab delivers. If it is still -7 afterwards,
        // the interface did not write it on that path.
        return HStandinClass(kInterfaceName)->Grab(nullptr, HStandinInstance(handle), images_, num);
    }

    // Room for the largest delivery, the three planes of a colour grab. The array belongs to the
    // fixture because a direct call has no operator that provides one.
    Himage images_[3]{};
};

// ---- Pixels -------------------------------------------------------------------------------

struct PixelCase {
    const char* name;
    OpenRequest request;
    int camera;
    int32_t bitsAfterOpen;  // 0: as opened
    int32_t cacheLineHint;
    // Layout of the SDK buffer behind the images. It selects how FrameBytes rebuilds that buffer
    // and which version of the frame the simulator is asked for, so it has to agree with the
    // request.
    uint32_t format;
    int32_t channels;
    int32_t pixelType;
};

// clang-format off
const PixelCase kPixelCases[] = {
    {"Gray8", {}, kMonoCamera, 0, 16, kMediaTypeMono8, 1, BYTE_IMAGE},
    {"Gray12", {.bits = 12}, kMonoCamera, 0, 16, kMediaTypeMono16, 1, UINT2_IMAGE},
    {"Gray10", {.bits = 10}, kMonoCamera, 0, 16, kMediaTypeMono16, 1, UINT2_IMAGE},
    {"Bgr24SinglePass", {.device = kColorName, .colorSpace = "BGR24"}, kColorCamera, 0, 16,
     kMediaTypeBGR8, 3, BYTE_IMAGE},
    {"Bgr24ThreePasses", {.device = kColorName, .colorSpace = "BGR24"}, kColorCamera, 0, 8,
     kMediaTypeBGR8, 3, BYTE_IMAGE},
    {"Bgr24Then12Bits", {.device = kColorName, .colorSpace = "BGR24"}, kColorCamera, 12, 16,
     kMediaTypeBGR8, 3, BYTE_IMAGE},
    {"Bgr24Then16Bits", {.device = kColorName, .colorSpace = "BGR24"}, kColorCamera, 16, 4,
     kMediaTypeBGR8, 3, BYTE_IMAGE},
};
// clang-format on

class GrabPixels : public GrabTest, public ::testing::WithParamInterface<PixelCase> {};

// Opens as the case asks, grabs one frame, checks the shape of each image, and then compares
// content: FrameBytes turns the images back into an SDK buffer and ExpectedBytes fetches the frame
// whose number that buffer carries.
TEST_P(GrabPixels, MatchTheSimulatorsFrame) {
    const PixelCase& c = GetParam();
    int32_t handle = OpenOk(c.request);
    FGInstance* instance = HStandinInstance(handle);
    // Written straight into the instance record, not through a parameter, so the grab meets a
    // depth that was not chosen at open. A colour grab has to deliver byte planes even when the
    // record says 12 or 16.
    if (c.bitsAfterOpen != 0) instance->bits_per_channel = c.bitsAfterOpen;
    HStandinSetCacheLineHint(c.cacheLineHint);

    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(count, c.channels);
    int32_t width = images[0].width, height = images[0].height;
    EXPECT_EQ(instance->image_width, width);
    EXPECT_EQ(instance->image_height, height);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(images[i].kind, c.pixelType);
        EXPECT_EQ(images[i].width, width);
        EXPECT_EQ(images[i].height, height);
    }
    // Cameras opened with 10 and with 12 bits are both announced to HALCON as 16-bit images; the
    // depth asked for does not show up in num_bits.
    if (c.pixelType == UINT2_IMAGE) {
        EXPECT_EQ(images[0].pixel.u.num_bits, 16);
    }

    std::vector<uint8_t> delivered = FrameBytes(images, count, c.format);
    std::vector<uint8_t> expected = ExpectedBytes(c.camera, delivered, c.format, width, height);
    // Compared inside EXPECT_TRUE on purpose of output size: EXPECT_EQ on two vectors would try to
    // print elements of whole frames when they differ.
    EXPECT_TRUE(delivered == expected);
    // ExpectedBytes applies the clamp itself, so these counts look at the delivered bytes alone:
    // no 255 may be left, and some 254 must be there, which shows that the picture reaches the
    // bright end at all.
    if (c.format == kMediaTypeMono8) {
        EXPECT_EQ(CountOf(delivered, 255), 0u);
        EXPECT_GT(CountOf(delivered, 254), 0u);
    }
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabPixels, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The test cameras showing the still picture, the same in every frame.
class StillGrabTest : public GrabTest {
protected:
    // The text is built once, on the first call, and kept in a static string. The returned pointer
    // stays valid for that reason; a local string would be gone before the fixture could read it.
    const char* CameraText() const override {
        static const std::string text = [] {
            std::string still;
            for (const char* line = kTestCameras; *line != '\0';) {
                // The walk relies on each line of the camera text ending in a newline, the last
                // one included, because the next line is taken to start one character after it.
                const char* end = std::strchr(line, '\n');
                still.append(line, end + 1);
                // The setting goes directly behind each camera's first line, so it belongs to that
                // camera: "camera A, port" becomes "camera A, picture still, port". Lines starting
                // with other words are copied unchanged.
                if (std::strncmp(line, "camera ", 7) == 0) still += "picture still\n";
                line = end + 1;
            }
            return still;
        }();
        return text.c_str();
    }
};

// A gray and a colour image of one camera show the scene the same way up: luminance by the
// usual weights (not the simulator's own) agrees at every pixel, and both carry the frame-number
// stamp at the start of their top row. Only the stamp's bits differ: they are two frames, of the
// still picture, which is the same in both.
TEST_F(StillGrabTest, GrayAndColourImagesOfOneSceneAgree) {
    // Pixels at the start of the top row that are treated as the frame-number stamp. They are left
    // out of the comparison of the two images, since two frames carry two different numbers.
    constexpr int32_t kStampPixels = 40;
    int32_t handle = OpenOk({.device = kColorName});
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(count, 1);
    const int32_t w = images[0].width, h = images[0].height;
    // A copy, because the next grab gives back the images of this one; the pointer in images would
    // no longer lead to the gray picture when the two are compared.
    const std::vector<uint8_t> gray(images[0].pixel.b, images[0].pixel.b + size_t(w) * size_t(h));
    uint32_t number = 0;
    EXPECT_EQ(Sim().KbSimReadFrameNumber(kColorCamera, gray.data(), kMediaTypeMono8, w, h, &number),
              kCameraStatusSuccess);

    Hcpar space{};
    space.par.s = "BGR24";
    space.type = STRING_PAR;
    ASSERT_EQ(set_framegrabber_param(handle, "color_space", &space, 1), H_MSG_OK);
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(images[0].width, w);
    ASSERT_EQ(images[0].height, h);
    const uint8_t* red = images[0].pixel.b;
    const uint8_t* green = images[1].pixel.b;
    const uint8_t* blue = images[2].pixel.b;

    // A stamp pixel is pure black or pure white in the colour image, so all three planes agree and
    // hold 0 or 255. The scene has no such run of 40 pixels at the start of its bottom row, which
    // the check below relies on.
    auto isStampPixel = [&](size_t i) {
        return red[i] == green[i] && green[i] == blue[i] && (red[i] == 0 || red[i] == 255);
    };
    int32_t topStamp = 0, bottomStamp = 0;
    for (int32_t x = 0; x < kStampPixels; ++x) {
        topStamp += isStampPixel(size_t(x));
        bottomStamp += isStampPixel(size_t(h - 1) * w + x);
    }
    // Both ends are counted to tell the two orientations apart. An upright image has all 40 stamp
    // pixels in its top row; one turned upside down would have them in the bottom row and fail
    // both checks.
    EXPECT_EQ(topStamp, kStampPixels);
    EXPECT_LT(bottomStamp, kStampPixels);

    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = kStampPixels; i < gray.size(); ++i) {
        // The weights add up to 1, so a white pixel of 255, 255, 255 gives 255 against a delivered
        // gray value of 254, a difference of 1. Rounding instead of cutting off keeps the
        // calculation itself from adding a whole step.
        const int luma = int(std::lround(0.299 * red[i] + 0.587 * green[i] + 0.114 * blue[i]));
        const int difference = std::abs(luma - gray[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    // One for the weights, one for the gray copy's 255 delivered as 254.
    EXPECT_LE(worst, 2) << "at column " << worstAt % w << ", row " << worstAt / w;
}

// Settings made behind the interface change the frame; the images and the instance follow it.
struct GeometryCase {
    const char* name;
    // Called with the SDK's camera handle after the open, so the interface is not told of the
    // change and has to learn the new size from the frame.
    CameraSdkStatus (*apply)(CameraHandle);
    int32_t width;
    int32_t height;
};

// Asks for a window of 320 by 200 pixels at column 64, row 32. The final sizes stay 0 from the
// initialiser, which means no resizing, so the images are expected in the window's own size.
CameraSdkStatus SetRegion(CameraHandle h) {
    ResolutionRecord region{};
    region.presetIndex = kResolutionCustom;
    region.hOffset = 64;
    region.vOffset = 32;
    region.windowWidth = 320;
    region.windowHeight = 200;
    return Sim().CameraSetImageResolution(h, &region);
}

// One step of rotation. The table expects the sensor's height as image width and its width as
// image height, so a grab that kept the sizes from the open would fail here.
CameraSdkStatus TurnQuarter(CameraHandle h) { return Sim().CameraSetRotate(h, 1); }

const GeometryCase kGeometryCases[] = {
    {"SmallerRegion", SetRegion, 320, 200},
    {"QuarterTurn", TurnQuarter, kMonoHeight, kMonoWidth},
};

class GrabGeometry : public GrabTest, public ::testing::WithParamInterface<GeometryCase> {};

// Checks the size in three places that have to agree: the image, the instance record, and the
// simulator's own frame. A wrong row length would still give plausible sizes, but the bytes would
// no longer match.
TEST_P(GrabGeometry, ImagesTakeTheFramesSize) {
    const GeometryCase& c = GetParam();
    int32_t handle = OpenOk();
    ASSERT_EQ(c.apply(SlotOfHandle(handle)->cameraHandle), kCameraStatusSuccess);
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
    EXPECT_EQ(HStandinInstance(handle)->image_width, c.width);
    EXPECT_EQ(HStandinInstance(handle)->image_height, c.height);
    std::vector<uint8_t> delivered = FrameBytes(images, count, kMediaTypeMono8);
    EXPECT_TRUE(delivered ==
                ExpectedBytes(kMonoCamera, delivered, kMediaTypeMono8, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Table, GrabGeometry, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Trigger handling ---------------------------------------------------------------------

TEST_F(GrabTest, SyncGrabSwitchesContinuousCameraOnceAndWaits) {
    int32_t handle = OpenOk();
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    const Himage* images = nullptr;
    int32_t count = 0;

    Sim().KbSimJournalClear();
    Clock::time_point start = Clock::now();
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    // The first grab cannot be quicker than the 50 ms the interface lets the camera settle after
    // switching it to software trigger. The second grab below needs no switch and so has no such
    // lower bound.
    EXPECT_GE(MillisecondsSince(start), 50);
    EXPECT_EQ(JournalCalls(), kSwitchingGrab);
    EXPECT_EQ(Sim().KbSimJournalCountOf(Call("CameraSetTriggerMode", h, 1).c_str()), 1);
    // The wait is taken in slices of at most kWaitSliceMs; the triggered frame ends the first.
    EXPECT_EQ(JournalFind("CameraGetImageBuffer(" + std::to_string(h) + ",ptr,ptr," +
                          std::to_string(kWaitSliceMs) + ")"),
              JournalFind("CameraGetImageBuffer("))
        << JournalText();

    // The camera stays in software trigger after the first grab, so the second one goes without
    // CameraSetTriggerMode. The mode read afterwards confirms that the grab did not switch the
    // camera back.
    Sim().KbSimJournalClear();
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_EQ(JournalCalls(), kTriggeredGrab);
    int mode = -1;
    Sim().CameraGetTriggerMode(h, &mode);
    EXPECT_EQ(mode, kTriggerSoftware);
}

TEST_F(GrabTest, HardwareTriggerCameraGetsNoTriggerAndTimesOut) {
    int32_t handle = OpenOk();
    InstanceSlot* slot = SlotOfHandle(handle);
    ASSERT_EQ(Sim().CameraSetTriggerMode(slot->cameraHandle, kTriggerHardware),
              kCameraStatusSuccess);
    // Frames the camera produced while it was free-running are not what this grab waits for.
    ASSERT_EQ(Sim().CameraClearBuffer(slot->cameraHandle), kCameraStatusSuccess);
    // Set directly in the slot, so no parameter call is involved. 60 ms is long enough to show in
    // the measured time that the grab really waited, and short enough for the test to stay quick.
    slot->grabTimeout = 60;
    Sim().KbSimJournalClear();
    int32_t num = -7;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(GrabDirect(handle, &num), kStatusTimeout);
    EXPECT_GE(MillisecondsSince(start), 60);
    EXPECT_EQ(num, -7);
    // No trigger, no clearing and no release: a time-out leaves the interface without a buffer, so
    // there is nothing to give back to the SDK.
    EXPECT_EQ(JournalCalls(),
              (std::vector<std::string>{"CameraGetTriggerMode", "CameraGetImageBuffer"}));
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

TEST_F(GrabTest, HardwareTriggerArrivingWithinTheTimeoutDeliversTheFrame) {
    int32_t handle = OpenOk();
    InstanceSlot* slot = SlotOfHandle(handle);
    ASSERT_EQ(Sim().CameraSetTriggerMode(slot->cameraHandle, kTriggerHardware),
              kCameraStatusSuccess);
    slot->grabTimeout = 5000;
    // Fired from a second thread because this one is blocked inside grab_image. The trigger comes
    // after 30 ms, far inside the 5000 ms time-out, so a slow machine does not turn the test into
    // a time-out.
    std::thread trigger([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Sim().KbSimFireHardwareTrigger(kMonoCamera);
    });
    const Himage* images = nullptr;
    int32_t count = 0;
    Herror status = grab_image(handle, &images, &count);
    // Joined before the status is asserted. A failing ASSERT leaves the test at once, and
    // destroying a thread that is still joinable would end the whole program.
    trigger.join();
    ASSERT_EQ(status, H_MSG_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSoftTrigger"), 0);
}

TEST_F(GrabTest, OneMillisecondTimeoutWithoutFrameAnswers5322AndWritesNoCount) {
    int32_t handle = OpenOk();
    FGInstance* instance = HStandinInstance(handle);
    SlotOfHandle(handle)->grabTimeout = 1;
    // With each software trigger refused, the camera has no frame to deliver. The grab is expected
    // to answer the time-out of its wait, not the status of the failed trigger.
    Sim().KbSimInjectStatus("CameraSoftTrigger", kCameraStatusFailed, kKbSimInjectAlways);
    int32_t widthBefore = instance->image_width;
    HStandinCounts before = Counts();
    int32_t num = -7;
    EXPECT_EQ(GrabDirect(handle, &num), kStatusTimeout);
    EXPECT_EQ(num, -7);
    // A failed grab leaves the record as it was: size, image count and the number of created
    // images stay unchanged. HProcessErr is not called either, unlike for the same time-out inside
    // an asynchronous grab.
    EXPECT_EQ(instance->image_width, widthBefore);
    EXPECT_EQ(Counts().images_created, before.images_created);
    EXPECT_EQ(HStandinProcessErrCount(), 0);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

TEST_F(GrabTest, UnpluggedCameraAnswersTimeout) {
    int32_t handle = OpenOk();
    ASSERT_EQ(Sim().KbSimUnplugCamera(kMonoCamera), kCameraStatusSuccess);
    const Himage* images = nullptr;
    int32_t count = 0;
    // Runs with the time-out the open left in the slot. After the camera is plugged in again, the
    // same handle has to deliver, without a close and a new open in between.
    EXPECT_EQ(grab_image(handle, &images, &count), kStatusTimeout);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
    ASSERT_EQ(Sim().KbSimReplugCamera(kMonoCamera), kCameraStatusSuccess);
    EXPECT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
}

// ---- Asynchronous operations --------------------------------------------------------------

TEST_F(GrabTest, AsyncGrabNeedsTheStartAndKeepsIt) {
    int32_t handle = OpenOk();
    FGInstance* instance = HStandinInstance(handle);
    const Himage* images = nullptr;
    int32_t count = 0;
    EXPECT_EQ(grab_image_async(handle, -1.0, &images, &count), kStatusNotStarted);
    // The operator marks the instance as asynchronous before it finds that no start was made, and
    // the refusal does not take the mark back. The next test shows what this does to a synchronous
    // grab.
    EXPECT_EQ(instance->async_grab, 1);

    Sim().KbSimJournalClear();
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    // Starting is pure bookkeeping in the slot: no SDK call is made, and the start is only noted
    // for the asynchronous grabs that follow.
    EXPECT_EQ(Sim().KbSimJournalCount(), 0);
    EXPECT_EQ(SlotOfHandle(handle)->acquisitionStarted, 1);
    // One start serves several grabs: acquisitionStarted stays 1, while async_grab is back at 0
    // after each success. A free-running camera needs neither a trigger nor a mode switch for
    // them.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(grab_image_async(handle, 100.0, &images, &count), H_MSG_OK) << i;
        EXPECT_EQ(count, 1);
        EXPECT_EQ(instance->async_grab, 0);
    }
    EXPECT_EQ(SlotOfHandle(handle)->acquisitionStarted, 1);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSoftTrigger"), 0);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSetTriggerMode"), 0);

    // Close clears the start; the next open starts without it.
    ASSERT_EQ(Close(handle), H_MSG_OK);
    handle = OpenOk();
    EXPECT_EQ(grab_image_async(handle, -1.0, &images, &count), kStatusNotStarted);
}

// Traces the mark through three calls. The refused grab leaves async_grab at 1; the synchronous
// grab then takes the untriggered path and resets it to 0; the grab after that is an ordinary one,
// finds the camera free-running and switches it.
TEST_F(GrabTest, RefusedAsyncGrabLeavesTheNextSyncGrabUntriggered) {
    int32_t handle = OpenOk();
    FGInstance* instance = HStandinInstance(handle);
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image_async(handle, -1.0, &images, &count), kStatusNotStarted);

    Sim().KbSimJournalClear();
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_EQ(JournalCalls(), kUntriggeredGrab);
    EXPECT_EQ(instance->async_grab, 0);

    Sim().KbSimJournalClear();
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_EQ(JournalCalls(), kSwitchingGrab);
}

TEST_F(GrabTest, AsyncGrabPutsSoftwareTriggeredCameraBackToContinuous) {
    int32_t handle = OpenOk();
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    const Himage* images = nullptr;
    int32_t count = 0;
    // The synchronous grab is here for its side effect: it leaves the camera in software trigger,
    // where no frame would come by itself. The asynchronous grab has to undo that before it waits.
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    Sim().KbSimJournalClear();
    ASSERT_EQ(grab_image_async(handle, -1.0, &images, &count), H_MSG_OK);
    EXPECT_EQ(JournalCalls(),
              (std::vector<std::string>{"CameraGetTriggerMode", "CameraSetTriggerMode",
                                        "CameraGetImageBuffer", "CameraGetImageResolution",
                                        "CameraImageProcess", "CameraReleaseImageBuffer",
                                        "CameraImageOverlay"}));
    EXPECT_EQ(Sim().KbSimJournalCountOf(Call("CameraSetTriggerMode", h, 0).c_str()), 1);
    int mode = -1;
    Sim().CameraGetTriggerMode(h, &mode);
    EXPECT_EQ(mode, kTriggerContinuous);
}

TEST_F(GrabTest, FailedGrabInsideAsyncGoesToProcessErr) {
    int32_t handle = OpenOk();
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    // Through the interface, so that a frame the free-running camera held before the switch is
    // cleared with it and cannot answer the 1 ms grab.
    Hcpar hardware{};
    hardware.par.l = kTriggerHardware;
    hardware.type = LONG_PAR;
    ASSERT_EQ(set_framegrabber_param(handle, "trigger_mode", &hardware, 1), H_MSG_OK);
    // Set after the mode switch. With the camera waiting for a trigger that nobody fires, 1 ms is
    // enough to make the inner grab time out.
    SlotOfHandle(handle)->grabTimeout = 1;
    const Himage* images = nullptr;
    int32_t count = 0;
    EXPECT_EQ(grab_image_async(handle, -1.0, &images, &count), kStatusTimeout);
    ASSERT_EQ(HStandinProcessErrCount(), 1);
    Herror err = 0;
    EXPECT_STREQ(HStandinProcessErrCall(0, &err), kAsyncGrabText);
    EXPECT_EQ(err, kStatusTimeout);
    EXPECT_EQ(HStandinInstance(handle)->async_grab, 1);

    // HProcessErr has the last word. So far its answer let the time-out through as the operator's
    // result; when it answers a status of its own, that status is returned in place of the
    // time-out.
    HStandinSetProcessErrAnswer(kInjectedFailure);
    EXPECT_EQ(grab_image_async(handle, -1.0, &images, &count), kInjectedFailure);
}

TEST_F(GrabTest, GrabDataEntriesAreNotOfferedAndMoveTheFlag) {
    int32_t handle = OpenOk();
    FGClass* fgClass = HStandinClass(kInterfaceName);
    FGInstance* instance = HStandinInstance(handle);
    // Both data entries refuse the work, yet each still sets the mark for its kind: the
    // asynchronous one to 1, the synchronous one back to 0. They are called in this order so that
    // both changes can be seen.
    EXPECT_EQ(fgClass->GrabDataAsync(nullptr, instance, -1.0, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              kStatusNotOffered);
    EXPECT_EQ(instance->async_grab, 1);
    EXPECT_EQ(fgClass->GrabData(nullptr, instance, nullptr, nullptr, nullptr, nullptr, nullptr),
              kStatusNotOffered);
    EXPECT_EQ(instance->async_grab, 0);
}

TEST_F(GrabTest, GrabWithoutCameraAnswers4) {
    FGClass* fgClass = HStandinClass(kInterfaceName);
    ASSERT_NE(fgClass, nullptr);
    FGInstance record{};
    ASSERT_NE(fgClass->OpenRequest(nullptr, &record), nullptr);
    int32_t num = -7;
    // The record has been through OpenRequest only, so no camera belongs to it. The grab has to
    // notice this before its first SDK call, which the empty journal proves, and before it touches
    // the count.
    EXPECT_EQ(fgClass->Grab(nullptr, &record, images_, &num), kStatusNoCameraForGrab);
    EXPECT_EQ(num, -7);
    EXPECT_EQ(Sim().KbSimJournalCount(), 0);
}

// ---- Frames that do not fit the board ------------------------------------------------------

// A frame the SDK would write past the board's buffer is given back unprocessed: a final
// (resize) size above the sensor, set the way the SDK allows any program to set it, or a raw
// frame larger than the sensor the capability reported.
struct OversizeCase {
    const char* name;
    OpenRequest request;
    int camera;
    // Size of the camera's real sensor. The case derives its sizes from it: four times as large
    // for the resized frames, half as large for the sensor that is reported too small.
    int32_t sensorWidth;
    int32_t sensorHeight;
    bool async;
    bool resize;  // else the capability reports half the sensor
};

// Has to stand above the tables that copy it: objects at namespace scope in one file are
// initialised in the order of their definition, and a table placed earlier would copy a request
// that is not yet set up.
const OpenRequest kColorRequest = {.device = kColorName, .colorSpace = "BGR24"};
const OversizeCase kOversizeCases[] = {
    {"GrayResizedSync", {.device = kNetName}, kNetCamera, 64, 48, false, true},
    {"GrayResizedAsync", {.device = kNetName}, kNetCamera, 64, 48, true, true},
    {"ColorResizedSync", kColorRequest, kColorCamera, kColorWidth, kColorHeight, false, true},
    {"ColorResizedAsync", kColorRequest, kColorCamera, kColorWidth, kColorHeight, true, true},
    {"GrayRawSync", {.device = kNetName}, kNetCamera, 64, 48, false, false},
    {"ColorRawAsync", kColorRequest, kColorCamera, kColorWidth, kColorHeight, true, false},
};

class GrabOversize : public GrabTest, public ::testing::WithParamInterface<OversizeCase> {
protected:
    // A negative delay is passed to the asynchronous operator, as in most tests here, so the age
    // of a frame plays no part in the result.
    Herror GrabOnce(int32_t handle, bool async, const Himage** images, int32_t* count) {
        return async ? grab_image_async(handle, -1.0, images, count)
                     : grab_image(handle, images, count);
    }
};

TEST_P(GrabOversize, FrameIsGivenBackAndTheGrabAnswersTimeout) {
    const OversizeCase& c = GetParam();
    // Done before the open, so that the interface sees the smaller sensor when it reads the
    // capability. The 64 by 48 camera then claims 32 by 24 but still sends frames of its full
    // size.
    if (!c.resize) {
        ASSERT_EQ(Sim().KbSimSetReportedSensor(c.camera, c.sensorWidth / 2, c.sensorHeight / 2),
                  kCameraStatusSuccess);
    }
    int32_t handle = OpenOk(c.request);
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    if (c.async) {
        ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    }
    // The record is read first and only the preset and final size are changed, so the window stays
    // as the camera has it. For the 64 by 48 camera the SDK would now write 256 by 192 pixels,
    // sixteen times the sensor's area.
    if (c.resize) {
        ResolutionRecord record{};
        ASSERT_EQ(Sim().CameraGetImageResolution(h, &record), kCameraStatusSuccess);
        record.presetIndex = kResolutionCustom;
        record.finalWidth = 4 * c.sensorWidth;
        record.finalHeight = 4 * c.sensorHeight;
        ASSERT_EQ(Sim().CameraSetImageResolution(h, &record), kCameraStatusSuccess);
    }
    const Himage* images = nullptr;
    int32_t count = -7;
    HStandinCounts before = Counts();
    Sim().KbSimJournalClear();
    EXPECT_EQ(GrabOnce(handle, c.async, &images, &count), kStatusTimeout);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
    // Both counts matter. Processing must not be called at all, because it is the step that writes
    // into the board, and the buffer must still go back exactly once, or the camera would run out
    // of buffers.
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraImageProcess"), 0) << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraReleaseImageBuffer"), 1) << JournalText();
    EXPECT_EQ(Counts().live_allocations, before.live_allocations);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabOversize, ::testing::ValuesIn(kOversizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A final size within the board is no fault: the images take the resized frame's size.
TEST_F(GrabTest, FinalSizeWithinTheSensorIsDelivered) {
    int32_t handle = OpenOk(kColorRequest);
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    ResolutionRecord record{};
    ASSERT_EQ(Sim().CameraGetImageResolution(h, &record), kCameraStatusSuccess);
    record.presetIndex = kResolutionCustom;
    record.finalWidth = kColorWidth;
    // Only the height is halved, so width and height change by different factors. A grab that took
    // one of them from the sensor instead of the frame would show it in the image size or in the
    // bytes.
    record.finalHeight = kColorHeight / 2;
    ASSERT_EQ(Sim().CameraSetImageResolution(h, &record), kCameraStatusSuccess);
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(images[0].width, kColorWidth);
    EXPECT_EQ(images[0].height, kColorHeight / 2);
    std::vector<uint8_t> delivered = FrameBytes(images, count, kMediaTypeBGR8);
    EXPECT_TRUE(delivered == ExpectedBytes(kColorCamera, delivered, kMediaTypeBGR8, kColorWidth,
                                           kColorHeight / 2));
}

// When the camera cannot say its resolution before processing, the frame is judged by the sizes
// already known for it: one that fits came and is delivered, one whose final size may pass the
// board is given back unprocessed. The read fails once, for that grab only.
struct UnreadResolutionCase {
    const char* name;
    OpenRequest request;
    int camera;
    int32_t sensorWidth;
    int32_t sensorHeight;
    bool async;
    int32_t finalWidth;  // set on the camera the way any program may; 0 for none
    int32_t finalHeight;
    // Separates what the slot remembers from what the camera does: at the time of the grab the
    // camera no longer resizes, but the last record the interface read still says so.
    bool recordOnly;  // the slot's record learns that size, then the camera drops it
    Herror status;
};

// clang-format off
const UnreadResolutionCase kUnreadResolutionCases[] = {
    {"GrayFitsSync", {.device = kNetName}, kNetCamera, 64, 48, false, 0, 0, false, H_MSG_OK},
    {"GrayFitsAsync", {.device = kNetName}, kNetCamera, 64, 48, true, 0, 0, false, H_MSG_OK},
    {"ColorFitsSync", kColorRequest, kColorCamera, kColorWidth, kColorHeight, false, 0, 0, false,
     H_MSG_OK},
    {"ColorFinalWithinTheSensorAsync", kColorRequest, kColorCamera, kColorWidth, kColorHeight,
     true, kColorWidth, kColorHeight / 2, false, H_MSG_OK},
    {"GrayFinalAboveTheSensorSync", {.device = kNetName}, kNetCamera, 64, 48, false, 4 * 64,
     4 * 48, false, kStatusTimeout},
    {"ColorFinalAboveTheSensorAsync", kColorRequest, kColorCamera, kColorWidth, kColorHeight, true,
     4 * kColorWidth, 4 * kColorHeight, false, kStatusTimeout},
    {"GrayLastRecordAboveTheSensorSync", {.device = kNetName}, kNetCamera, 64, 48, false, 4 * 64,
     4 * 48, true, kStatusTimeout},
};
// clang-format on

class GrabUnreadResolution : public GrabTest,
                             public ::testing::WithParamInterface<UnreadResolutionCase> {
protected:
    // Passing 0 for both sizes removes the resizing again. The ASSERTs in here only leave this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    static void SetFinalSize(CameraHandle h, int32_t width, int32_t height) {
        ResolutionRecord record{};
        ASSERT_EQ(Sim().CameraGetImageResolution(h, &record), kCameraStatusSuccess);
        record.presetIndex = kResolutionCustom;
        record.finalWidth = width;
        record.finalHeight = height;
        ASSERT_EQ(Sim().CameraSetImageResolution(h, &record), kCameraStatusSuccess);
    }
};

TEST_P(GrabUnreadResolution, FrameThatFitsIsDeliveredAndNoOtherIsProcessed) {
    const UnreadResolutionCase& c = GetParam();
    int32_t handle = OpenOk(c.request);
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    if (c.async) {
        ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    }
    if (c.finalWidth > 0) {
        ASSERT_NO_FATAL_FAILURE(SetFinalSize(h, c.finalWidth, c.finalHeight));
    }
    // Asking for the width makes the interface read the resolution into its slot, which the next
    // check confirms. Then the camera drops the size. For the 64 by 48 camera the slot still holds
    // 256 by 192, and with the read failing, the grab has to refuse on that record alone.
    if (c.recordOnly) {
        Hcpar width{};
        int32_t num = 0;
        ASSERT_EQ(get_framegrabber_param(handle, "width", &width, &num), H_MSG_OK);
        ASSERT_EQ(SlotOfHandle(handle)->resolution.finalWidth, c.finalWidth);
        ASSERT_NO_FATAL_FAILURE(SetFinalSize(h, 0, 0));
    }
    const Himage* images = nullptr;
    int32_t count = -7;
    HStandinCounts before = Counts();
    Sim().KbSimJournalClear();
    // Injected last, right before the grab. The failure is used up by one call, and SetFinalSize
    // reads the resolution too, so an earlier injection would hit the preparation and not the
    // grab.
    ASSERT_EQ(
        Sim().KbSimInjectStatus("CameraGetImageResolution", kCameraStatusFailed, kKbSimInjectOnce),
        kCameraStatusSuccess);
    const Herror status = c.async ? grab_image_async(handle, -1.0, &images, &count)
                                  : grab_image(handle, &images, &count);
    ASSERT_EQ(status, c.status) << JournalText();
    // Exactly one read: the grab does not try again after the failure but decides with the sizes
    // it already has. The buffer is given back once whether the frame is delivered or refused.
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraGetImageResolution"), 1) << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraReleaseImageBuffer"), 1) << JournalText();
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
    if (c.status != H_MSG_OK) {
        EXPECT_EQ(count, -7);
        EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraImageProcess"), 0) << JournalText();
        EXPECT_EQ(Counts().live_allocations, before.live_allocations);
        return;
    }
    const bool color = c.camera == kColorCamera;
    const uint32_t format = color ? kMediaTypeBGR8 : kMediaTypeMono8;
    // A final size still set on the camera decides the size of the image; otherwise the frame
    // comes as large as the sensor. Colour with a final size of half the height is thus expected
    // at kColorWidth by kColorHeight / 2.
    const int32_t width = c.finalWidth > 0 && !c.recordOnly ? c.finalWidth : c.sensorWidth;
    const int32_t height = c.finalWidth > 0 && !c.recordOnly ? c.finalHeight : c.sensorHeight;
    ASSERT_EQ(count, color ? 3 : 1);
    EXPECT_EQ(images[0].width, width);
    EXPECT_EQ(images[0].height, height);
    std::vector<uint8_t> delivered = FrameBytes(images, count, format);
    EXPECT_TRUE(delivered == ExpectedBytes(c.camera, delivered, format, width, height));
}

INSTANTIATE_TEST_SUITE_P(Table, GrabUnreadResolution, ::testing::ValuesIn(kUnreadResolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Switching to hardware trigger --------------------------------------------------------

uint32_t FrameNumberOf(int camera, const Himage* images, uint32_t format) {
    uint32_t number = 0;
    EXPECT_EQ(Sim().KbSimReadFrameNumber(camera, images[0].pixel.b, format, images[0].width,
                                         images[0].height, &number),
              kCameraStatusSuccess);
    return number;
}

// Frames the free-running camera queued before the switch are no answer to a trigger.
TEST_F(GrabTest, AfterSwitchingToHardwareTriggerOnlyTriggeredFramesArrive) {
    int32_t handle = OpenOk({.device = kNetName});
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    ASSERT_EQ(grab_image_async(handle, -1.0, &images, &count), H_MSG_OK);
    // Taken now, since the image is given back by the next grab. Stamps are compared by size
    // later: a higher number means a frame made after this one.
    uint32_t beforeSwitch = FrameNumberOf(kNetCamera, images, kMediaTypeMono8);
    // Let the camera fill its queue again before the switch.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    Hcpar value{};
    value.par.l = kTriggerHardware;
    value.type = LONG_PAR;
    ASSERT_EQ(set_framegrabber_param(handle, "trigger_mode", &value, 1), H_MSG_OK);
    value.par.l = 100;
    ASSERT_EQ(set_framegrabber_param(handle, "grab_timeout", &value, 1), H_MSG_OK);
    // Nobody has fired a trigger yet, so the only thing that could end this wait early is a frame
    // left over from free running. The time-out therefore shows that the switch emptied the queue.
    EXPECT_EQ(grab_image(handle, &images, &count), kStatusTimeout);

    std::thread trigger([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Sim().KbSimFireHardwareTrigger(kNetCamera);
    });
    // The trigger comes 30 ms into a wait of 100 ms. The status is kept and the thread joined
    // before anything is asserted, so a failed grab does not leave a running thread behind.
    Herror status = grab_image(handle, &images, &count);
    trigger.join();
    ASSERT_EQ(status, H_MSG_OK);
    EXPECT_GT(FrameNumberOf(kNetCamera, images, kMediaTypeMono8), beforeSwitch);
    // That was the one frame the trigger caused.
    EXPECT_EQ(grab_image(handle, &images, &count), kStatusTimeout);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

// trigger_mode 2 drops the frames the camera holds only when it switches the camera into
// hardware-trigger mode, and only once the switch took place: a camera that already waits for
// triggers may hold a triggered frame, and one that refused the mode runs on as before.
struct HardwareSwitchCase {
    const char* name;
    const char* device;
    int camera;
    int32_t modeBefore;
    bool switchRefused;  // CameraSetTriggerMode answers a failure
    int32_t modeAfter;
    // Whether CameraClearBuffer has to follow the switch. It is true just for the rows where the
    // camera starts in another mode and really ends up in hardware trigger.
    bool clears;
};

const HardwareSwitchCase kHardwareSwitchCases[] = {
    {"FromContinuous", kNetName, kNetCamera, kTriggerContinuous, false, kTriggerHardware, true},
    {"FromSoftware", kNetName, kNetCamera, kTriggerSoftware, false, kTriggerHardware, true},
    {"AlreadyHardware", kNetName, kNetCamera, kTriggerHardware, false, kTriggerHardware, false},
    {"SwitchRefused", kNetName, kNetCamera, kTriggerContinuous, true, kTriggerContinuous, false},
    {"CameraWithoutHardwareTrigger", kColorName, kColorCamera, kTriggerSoftware, false,
     kTriggerSoftware, false},
};

class GrabHardwareSwitch : public GrabTest,
                           public ::testing::WithParamInterface<HardwareSwitchCase> {};

TEST_P(GrabHardwareSwitch, HeldFramesAreDroppedAfterARealSwitchOnly) {
    const HardwareSwitchCase& c = GetParam();
    int32_t handle = OpenOk({.device = c.device});
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    // Set through the SDK and before the journal is cleared, so the starting mode does not come
    // from the interface and its call is not counted among those of the parameter.
    ASSERT_EQ(Sim().CameraSetTriggerMode(h, c.modeBefore), kCameraStatusSuccess);
    Sim().KbSimJournalClear();
    if (c.switchRefused) {
        ASSERT_EQ(
            Sim().KbSimInjectStatus("CameraSetTriggerMode", kCameraStatusFailed, kKbSimInjectOnce),
            kCameraStatusSuccess);
    }
    Hcpar value{};
    value.type = LONG_PAR;
    value.par.l = kTriggerHardware;
    // The parameter answers success in each row, also where the camera refuses the mode. Whether
    // the switch took place can only be told from the camera's mode, which is read at the end.
    EXPECT_EQ(set_framegrabber_param(handle, "trigger_mode", &value, 1), H_MSG_OK);
    // The mode is read and then set in each row, even if the camera is already in hardware
    // trigger. Only the clearing depends on the case, so it alone is added by a condition.
    std::vector<std::string> expected = {"CameraGetTriggerMode", "CameraSetTriggerMode"};
    if (c.clears) expected.push_back("CameraClearBuffer");
    EXPECT_EQ(JournalCalls(), expected) << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountOf(Call("CameraSetTriggerMode", h, kTriggerHardware).c_str()),
              1);
    int mode = -1;
    ASSERT_EQ(Sim().CameraGetTriggerMode(h, &mode), kCameraStatusSuccess);
    EXPECT_EQ(mode, c.modeAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabHardwareSwitch, ::testing::ValuesIn(kHardwareSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Setting the mode the camera is already in loses no frame that a trigger caused.
TEST_F(GrabTest, TriggeredFrameOutlivesASecondSwitchToHardwareTrigger) {
    int32_t handle = OpenOk({.device = kNetName});
    Hcpar value{};
    value.type = LONG_PAR;
    value.par.l = 200;
    ASSERT_EQ(set_framegrabber_param(handle, "grab_timeout", &value, 1), H_MSG_OK);
    value.par.l = kTriggerHardware;
    ASSERT_EQ(set_framegrabber_param(handle, "trigger_mode", &value, 1), H_MSG_OK);
    ASSERT_EQ(Sim().KbSimFireHardwareTrigger(kNetCamera), kCameraStatusSuccess);
    // Time for the camera to expose the triggered frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The value still holds the hardware mode from the first switch. If this second call cleared
    // the buffer, the frame exposed in the meantime would be lost and the grab below would run
    // into its 200 ms time-out.
    ASSERT_EQ(set_framegrabber_param(handle, "trigger_mode", &value, 1), H_MSG_OK);
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_GT(FrameNumberOf(kNetCamera, images, kMediaTypeMono8), 0u);
    // That was the one frame the trigger caused.
    EXPECT_EQ(grab_image(handle, &images, &count), kStatusTimeout);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

// ---- Channel counts, bit depths, variable 64 ----------------------------------------------

struct ChannelCase {
    const char* name;
    // Written into the instance record before the grab. Whether it says 2, 3 or 4, a colour grab
    // delivers three planes and corrects the record to 3.
    int32_t channelsInRecord;
};
const ChannelCase kChannelCases[] = {{"Four", 4}, {"Two", 2}, {"Three", 3}};

class GrabChannels : public GrabTest, public ::testing::WithParamInterface<ChannelCase> {};

// The bytes are compared as well as the count, since a grab that spread the pixels by the number
// in the record, say 4, could still deliver three planes but with shifted contents.
TEST_P(GrabChannels, ColourAlwaysGivesThreePlanes) {
    int32_t handle = OpenOk({.device = kColorName, .colorSpace = "BGR24"});
    FGInstance* instance = HStandinInstance(handle);
    instance->num_channels = GetParam().channelsInRecord;
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(instance->num_channels, 3);
    std::vector<uint8_t> delivered = FrameBytes(images, count, kMediaTypeBGR8);
    EXPECT_TRUE(delivered ==
                ExpectedBytes(kColorCamera, delivered, kMediaTypeBGR8, kColorWidth, kColorHeight));
}

INSTANTIATE_TEST_SUITE_P(Table, GrabChannels, ::testing::ValuesIn(kChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GrabTest, BitsAbove16Answer5WithoutImagesAndRestoreVariable64) {
    int32_t handle = OpenOk();
    FGInstance* instance = HStandinInstance(handle);
    // No parameter is used, the depth is put into the record directly. The frame has already been
    // taken when the grab finds 24 bits unsupported, so the buffer and the variable have to be put
    // in order on the way out.
    instance->bits_per_channel = 24;
    HStandinSetGlobalVar(kImageVar, kImageVarBefore);
    HStandinSetSpy(1);
    HStandinCounts before = Counts();
    int32_t num = -7;
    EXPECT_EQ(GrabDirect(handle, &num), kStatusBitsUnsupported);
    // Here the preset -7 is gone: on this path the count is written before the depth is refused,
    // unlike after a time-out. A caller cannot take a count of 1 as proof that an image exists.
    EXPECT_EQ(num, 1);
    EXPECT_EQ(Counts().images_created, before.images_created);
    // The variable went from 7 to 0 and back to 7. The texts below show that the restore step ran
    // even though no image was created between the clear and the restore.
    EXPECT_EQ(HStandinGlobalVar(kImageVar), kImageVarBefore);
    EXPECT_EQ(Spied(), (std::vector<std::string>{kSaveText, kClearText, kRestoreText}));
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

struct SpyCase {
    const char* name;
    OpenRequest request;
    bool async;
    std::vector<std::string> texts;
};

// The order inside a row is part of the test. The colour planes are filled only after the variable
// has been restored, and an asynchronous grab announces its inner grab before anything that grab
// does.
const SpyCase kSpyCases[] = {
    {"Gray", {}, false, {kSaveText, kClearText, kRestoreText}},
    {"Colour",
     {.device = kColorName, .colorSpace = "BGR24"},
     false,
     {kSaveText, kClearText, kRestoreText, kExtractText}},
    {"AsyncGray", {}, true, {kAsyncGrabText, kSaveText, kClearText, kRestoreText}},
};

class GrabSpy : public GrabTest, public ::testing::WithParamInterface<SpyCase> {};

TEST_P(GrabSpy, AnnouncesTheCallTextsAndRestoresVariable64) {
    const SpyCase& c = GetParam();
    int32_t handle = OpenOk(c.request);
    if (c.async) {
        ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    }
    // Value and spy are set after the open and the start, so the recorded list holds the texts of
    // the grab alone.
    HStandinSetGlobalVar(kImageVar, kImageVarBefore);
    HStandinSetSpy(1);
    const Himage* images = nullptr;
    int32_t count = 0;
    ASSERT_EQ(c.async ? grab_image_async(handle, -1.0, &images, &count)
                      : grab_image(handle, &images, &count),
              H_MSG_OK);
    EXPECT_EQ(Spied(), c.texts);
    EXPECT_EQ(HStandinGlobalVar(kImageVar), kImageVarBefore);
    EXPECT_EQ(HStandinProcessErrCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabSpy, ::testing::ValuesIn(kSpyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HalconFailureCase {
    const char* name;
    // The save step is the only read and the first write is the clear step, so the kind of access
    // chooses which of them fails. -2 is compared in the test and leaves the access calls alone.
    int32_t failingAccess;  // HAccessGlVar access that fails; -2: none
    bool failNewImage;
    Herror processErrAnswer;
    Herror expected;
    const char* processErrText;  // null: HProcessErr not called
    double varAfter;
};

// After a failed save or clear the variable still holds 7, as nothing was written. A failed image
// creation comes after the clear, so there 7 proves a restore. Its status is returned without
// HProcessErr, while the answer 4242 shows that HProcessErr can replace the injected 6543.
const HalconFailureCase kHalconFailures[] = {
    {"SaveFails", GV_READ_INFO, false, H_MSG_OK, kInjectedFailure, kSaveText, kImageVarBefore},
    {"ClearFails", GV_WRITE_INFO, false, H_MSG_OK, kInjectedFailure, kClearText, kImageVarBefore},
    {"SaveFailsAnswered", GV_READ_INFO, false, 4242, 4242, kSaveText, kImageVarBefore},
    {"NewImageFails", -2, true, H_MSG_OK, kInjectedFailure, nullptr, kImageVarBefore},
};

class GrabHalconFailure : public GrabTest,
                          public ::testing::WithParamInterface<HalconFailureCase> {};

TEST_P(GrabHalconFailure, EndsTheGrabWithTheTracedStatus) {
    const HalconFailureCase& c = GetParam();
    int32_t handle = OpenOk();
    HStandinSetGlobalVar(kImageVar, kImageVarBefore);
    if (c.failingAccess != -2) HStandinFailAccessGlVar(kInjectedFailure, c.failingAccess);
    if (c.failNewImage) HStandinFailNewImage(kInjectedFailure);
    HStandinSetProcessErrAnswer(c.processErrAnswer);
    const Himage* images = nullptr;
    int32_t count = 0;
    EXPECT_EQ(grab_image(handle, &images, &count), c.expected);
    // Once or not at all: a failure must not be reported a second time on its way out of the grab,
    // and a failed image creation is not reported in this way.
    EXPECT_EQ(HStandinProcessErrCount(), c.processErrText != nullptr ? 1 : 0);
    if (c.processErrText != nullptr) {
        Herror err = 0;
        EXPECT_STREQ(HStandinProcessErrCall(0, &err), c.processErrText);
        EXPECT_EQ(err, kInjectedFailure);
    }
    EXPECT_EQ(HStandinGlobalVar(kImageVar), c.varAfter);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);

    // The next grab works again.
    HStandinReset();
    // The reset has removed the injected failures but the handle is still the one from above, so
    // this shows that a grab which broke off in the middle leaves the instance usable.
    EXPECT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabHalconFailure, ::testing::ValuesIn(kHalconFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Allocation per grab ------------------------------------------------------------------

struct AllocationCase {
    const char* name;
    OpenRequest request;
    int32_t channels;
};
const AllocationCase kAllocationCases[] = {
    {"Gray8", {}, 1},
    {"Gray12", {.bits = 12}, 1},
    {"Bgr24", {.device = kColorName, .colorSpace = "BGR24"}, 3},
};

class GrabAllocations : public GrabTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(GrabAllocations, OnlyHalconsImagesAreAllocated) {
    int32_t handle = OpenOk(GetParam().request);
    // Needed for the asynchronous grabs in the loop, and made before the counters are read so that
    // the difference covers the grabs only.
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    HStandinCounts opened = Counts();
    constexpr int kGrabs = 8;
    const Himage* images = nullptr;
    int32_t count = 0;
    // Alternating the two kinds makes each grab change the trigger mode: the synchronous one to
    // software trigger, the asynchronous one back to free running. The switches are thus included
    // in what must not allocate.
    for (int i = 0; i < kGrabs; ++i) {
        ASSERT_EQ(i % 2 == 0 ? grab_image(handle, &images, &count)
                             : grab_image_async(handle, -1.0, &images, &count),
                  H_MSG_OK);
    }
    HStandinCounts after = Counts();
    EXPECT_EQ(after.images_created - opened.images_created, kGrabs * GetParam().channels);
    // Equal to the number of images, so the interface allocates nothing of its own while grabbing.
    // For colour, 8 grabs of 3 planes give 24 images and 24 allocations.
    EXPECT_EQ(after.total_allocations - opened.total_allocations, kGrabs * GetParam().channels);
    // Only the images of the last grab are still alive, since each grab gives back those of the
    // one before. For colour that is 3 of the 24; a larger number would mean that a grab kept
    // something.
    EXPECT_EQ(after.live_allocations - opened.live_allocations, GetParam().channels);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GrabAllocations, ::testing::ValuesIn(kAllocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kbtest
