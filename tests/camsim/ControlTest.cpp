// The test controls: journal, injected statuses, unplugging, description files, recorded calls.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// --- journal ---

struct JournalCase {
    const char* label;
    // Must make exactly one SDK call: the test clears the journal just before it and then expects
    // a single entry. The status is dropped, so a call the library refuses serves as well.
    std::function<void(CameraHandle)> call;
    // Used as the format string of snprintf with the handle as the sole argument: with the handle
    // 3, "CameraSetMirror(%d,0,1)" is compared as CameraSetMirror(3,0,1). An entry without %d
    // ignores the surplus argument; a literal percent sign would have to be doubled.
    const char* entry;  // %d stands for the handle
};

const JournalCase kJournalCases[] = {
    {"two integers", [](CameraHandle h) { CameraSetMirror(h, 0, 1); }, "CameraSetMirror(%d,0,1)"},
    {"negative integers", [](CameraHandle h) { CameraSetGain(h, -5, 100, 90); },
     "CameraSetGain(%d,-5,100,90)"},
    {"real", [](CameraHandle h) { CameraSetExposureTime(h, 1999.9); },
     "CameraSetExposureTime(%d,1999.9)"},
    {"unsigned format", [](CameraHandle h) { CameraSetIspOutFormat(h, kMediaTypeMono8); },
     "CameraSetIspOutFormat(%d,17301505)"},
    {"pointers and time-out",
     [](CameraHandle h) {
         FrameHeader header{};
         uint8_t* raw = nullptr;
         CameraGetImageBuffer(h, &header, &raw, 1);
     },
     "CameraGetImageBuffer(%d,ptr,ptr,1)"},
    {"null pointer", [](CameraHandle h) { CameraSetDenoise3DParams(h, 1, 5, nullptr); },
     "CameraSetDenoise3DParams(%d,1,5,null)"},
    {"mixed outputs",
     [](CameraHandle h) {
         // The null in the middle must keep its place in the entry. CameraGetGain answers it with
         // kCameraStatusParameterInvalid, so this row also shows that a refused call is journaled.
         int r = 0, b = 0;
         CameraGetGain(h, &r, nullptr, &b);
     },
     "CameraGetGain(%d,ptr,null,ptr)"},
    {"string",
     [](CameraHandle h) {
         CameraCreateSettingPage(h, nullptr, "[KB-U3-130C]Camera Settings", nullptr, nullptr, 0);
     },
     "CameraCreateSettingPage(%d,null,\"[KB-U3-130C]Camera Settings\",null,null,0)"},
    {"quoted string",
     [](CameraHandle h) { CameraCreateSettingPage(h, nullptr, "a\"b\\c", nullptr, nullptr, 7); },
     "CameraCreateSettingPage(%d,null,\"a\\\"b\\\\c\",null,null,7)"},
    {"no handle", [](CameraHandle) { CameraSdkInit(2); }, "CameraSdkInit(2)"},
    {"init",
     [](CameraHandle) {
         DeviceInfoRecord device{};
         CameraHandle other = 0;
         CameraInit(&device, -1, -1, &other);
     },
     "CameraInit(ptr,-1,-1,ptr)"},
    {"bad handle", [](CameraHandle) { CameraSetRotate(999, 2); }, "CameraSetRotate(999,2)"},
};

class JournalFormat : public CamsimTest, public testing::WithParamInterface<JournalCase> {};

TEST_P(JournalFormat, EntriesCarryTheCallAndItsArguments) {
    const CameraHandle handle = Open(kUsbCamera);
    // Open itself goes through CameraInit, which is journaled too, so the journal is emptied only
    // after it. Cleared any earlier, the count below would not be 1.
    KbSimJournalClear();
    GetParam().call(handle);
    char expected[256];
    std::snprintf(expected, sizeof expected, GetParam().entry, handle);
    ASSERT_EQ(KbSimJournalCount(), 1);
    EXPECT_EQ(JournalEntry(0), expected);
    EXPECT_EQ(KbSimJournalCountOf(expected), 1);
}
INSTANTIATE_TEST_SUITE_P(Calls, JournalFormat, testing::ValuesIn(kJournalCases),
                         LabelName<JournalCase>);

TEST_F(CamsimTest, TheJournalKeepsTheNewestEntries) {
    KbSimJournalClear();
    constexpr int kExtra = 5;
    // The argument numbers the calls from 0 to capacity + 4, so the five oldest, 0 to 4, are
    // pushed out. Entry 0 is then the oldest one kept, CameraSdkInit(5).
    for (int i = 0; i < kKbSimJournalCapacity + kExtra; ++i) CameraSdkInit(i);
    EXPECT_EQ(KbSimJournalCount(), kKbSimJournalCapacity);
    EXPECT_EQ(JournalEntry(0), std::string("CameraSdkInit(") + std::to_string(kExtra) + ")");
    EXPECT_EQ(KbSimJournalCountCalls("CameraSdkInit"), kKbSimJournalCapacity);
    EXPECT_EQ(KbSimJournalCountCalls("CameraSdk"), 0);
    EXPECT_EQ(KbSimJournalEntry(kKbSimJournalCapacity, nullptr, 0), -1);
    EXPECT_EQ(KbSimJournalEntry(-1, nullptr, 0), -1);
    char small[8];
    // The result is the length of the full entry, not of what fitted: CameraSdkInit(5) has 16
    // characters. The 8-byte buffer receives 7 of them and the terminator, so a caller can tell a
    // cut entry by a result not below its buffer size.
    EXPECT_EQ(KbSimJournalEntry(0, small, sizeof small), 16);
    EXPECT_STREQ(small, "CameraS");
    KbSimJournalClear();
    EXPECT_EQ(KbSimJournalCount(), 0);
}

// --- injected statuses ---

TEST_F(CamsimTest, AnInjectedFailureIsAnsweredWithoutWritingOutputs) {
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(KbSimInjectStatus("CameraGetTriggerMode", kCameraStatusCommError, kKbSimInjectOnce),
              kCameraStatusSuccess);
    int mode = -9;
    EXPECT_EQ(CameraGetTriggerMode(handle, &mode), kCameraStatusCommError);
    EXPECT_EQ(mode, -9);
    EXPECT_EQ(CameraGetTriggerMode(handle, &mode), kCameraStatusSuccess);
    EXPECT_EQ(mode, kTriggerContinuous);
}

TEST_F(CamsimTest, AnAlwaysInjectionHoldsUntilCleared) {
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(KbSimInjectStatus("CameraUnInit", kCameraStatusBusError, kKbSimInjectAlways),
              kCameraStatusSuccess);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusBusError);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusBusError);
    // The injected status stands in for the call's work, not only for its result: two failed
    // CameraUnInit calls have left the handle open. It closes only once the injection is cleared.
    EXPECT_EQ(KbSimOpenHandleCount(), 1);
    KbSimClearInjections();
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    EXPECT_EQ(KbSimOpenHandleCount(), 0);
}

TEST_F(CamsimTest, AnInjectedSuccessReportsSuccessForARefusedCall) {
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(KbSimInjectStatus("CameraSetRotate", kCameraStatusSuccess, kKbSimInjectOnce),
              kCameraStatusSuccess);
    // 9 is outside the rotations, which end at 3, yet the injected success is returned in place of
    // the range check. With the injection spent, the same call is refused right after.
    EXPECT_EQ(CameraSetRotate(handle, 9), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetRotate(handle, 9), kCameraStatusParameterOutOfBound);
}

TEST_F(CamsimTest, ALaterInjectionReplacesTheEarlierAndBadRequestsAreRefused) {
    const CameraHandle handle = Open(kUsbCamera);
    KbSimInjectStatus("CameraPlay", kCameraStatusIoError, kKbSimInjectAlways);
    // Replaces the lasting injection set just above rather than queueing behind it. Were both
    // kept, the second CameraPlay would answer kCameraStatusIoError once the time-out had been
    // used up.
    KbSimInjectStatus("CameraPlay", kCameraStatusTimeout, kKbSimInjectOnce);
    EXPECT_EQ(CameraPlay(handle), kCameraStatusTimeout);
    EXPECT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    EXPECT_EQ(KbSimInjectStatus(nullptr, kCameraStatusFailed, kKbSimInjectOnce),
              kCameraStatusParameterInvalid);
    EXPECT_EQ(KbSimInjectStatus("CameraPlay", kCameraStatusFailed, 7),
              kCameraStatusParameterInvalid);
}

// --- unplugging ---

TEST_F(CamsimTest, AnUnpluggedCameraIsLostAndLeftOutOfEnumeration) {
    const CameraHandle handle = Open(kUsbCamera);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    ASSERT_EQ(KbSimUnplugCamera(kUsbCamera), kCameraStatusSuccess);
    int mode = -2;
    EXPECT_EQ(CameraGetTriggerMode(handle, &mode), kCameraStatusDeviceLost);
    EXPECT_EQ(mode, -2);
    EXPECT_EQ(CameraSoftTrigger(handle), kCameraStatusDeviceLost);
    EXPECT_EQ(CameraPlay(handle), kCameraStatusDeviceLost);
    FrameHeader header{};
    uint8_t* raw = nullptr;
    EXPECT_EQ(CameraGetImageBuffer(handle, &header, &raw, kShortTimeoutMs),
              kCameraStatusDeviceLost);
    const std::vector<DeviceInfoRecord> list = Enumerate();
    ASSERT_EQ(list.size(), static_cast<size_t>(kbtest::kDefaultCameraCount - 1));
    // The camera that remains keeps the deviceIndex it has in the set and does not move up to fill
    // the gap. Open looks cameras up by that index, so it still finds the right one while another
    // is unplugged.
    EXPECT_EQ(list[0].deviceIndex, static_cast<uint32_t>(kNetCamera));

    ASSERT_EQ(KbSimReplugCamera(kUsbCamera), kCameraStatusSuccess);
    EXPECT_EQ(Enumerate().size(), static_cast<size_t>(kbtest::kDefaultCameraCount));
    // The old handle works again without a new CameraInit or CameraPlay: the play state set before
    // the unplugging has outlasted it.
    EXPECT_EQ(Grab(handle).status, kCameraStatusSuccess);
    EXPECT_EQ(KbSimUnplugCamera(99), kCameraStatusParameterOutOfBound);
}

TEST_F(CamsimTest, UnpluggingEndsAWaitAndTheHandleCanStillBeReleased) {
    const CameraHandle handle = Open(kUsbCamera);
    // In software trigger mode, with no CameraSoftTrigger in this test, no frame arrives to end
    // the wait. That leaves the unplugging as the event that wakes the waiter.
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    // The waiter thread writes this through the pointer, so it must outlive the thread and may be
    // read only after join. It starts as success, which the check below would not accept if the
    // wait had written nothing.
    CameraSdkStatus waited = kCameraStatusSuccess;
    std::thread waiter = StartLongWait(handle, &waited);
    ASSERT_EQ(KbSimUnplugCamera(kUsbCamera), kCameraStatusSuccess);
    waiter.join();
    EXPECT_EQ(waited, kCameraStatusDeviceLost);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    EXPECT_EQ(KbSimOpenHandleCount(), 0);
}

// --- description files ---

struct BadFileCase {
    const char* label;
    const char* text;
    // Searched for directly after the path and a colon, so the line number is checked exactly
    // while the wording may stop early: "3: sensor takes" also matches the longer message with
    // WIDTH HEIGHT.
    const char* reason;  // "line: reason" expected in the message
};

#define KB_CAM "camera A\nport USB3\n"
// Some rows also fix which reason wins. Five bit depths with 8 repeated are reported by their
// number, not as a repetition, and nine numbers after sensor count as too many words before the
// sensor's own form is looked at.
const BadFileCase kBadFiles[] = {
    {"keyword before camera", "port USB3\n", "1: keyword before the first camera"},
    {"no type", KB_CAM "sensor 640 480\n", "3: camera without type"},
    {"no port", "camera A\nsensor 640 480\ntype mono\n", "3: camera without port"},
    {"no sensor", KB_CAM "type mono\ncamera B\n", "4: camera without sensor"},
    {"sensor one number", KB_CAM "sensor 640\ntype mono\n", "3: sensor takes WIDTH HEIGHT"},
    {"sensor too small", KB_CAM "sensor 7 480\ntype mono\n", "3: sensor takes"},
    {"sensor too large", KB_CAM "sensor 16385 480\ntype mono\n", "3: sensor takes"},
    {"sensor negative", KB_CAM "sensor -640 480\ntype mono\n", "3: sensor takes"},
    {"sensor overflowing", KB_CAM "sensor 99999999999 480\ntype mono\n", "3: sensor takes"},
    {"sensor with x", KB_CAM "sensor 640x480\ntype mono\n", "3: sensor takes"},
    {"unknown type", KB_CAM "sensor 640 480\ntype grey\n", "4: type must be mono or color"},
    {"odd bit depth", KB_CAM "sensor 640 480\ntype mono\nbits 8 9\n",
     "5: bit depth must be 8, 10, 12 or 16"},
    {"bit depth twice", KB_CAM "sensor 640 480\ntype mono\nbits 8 8\n", "5: bit depth repeated"},
    {"five bit depths", KB_CAM "sensor 640 480\ntype mono\nbits 8 10 12 16 8\n",
     "5: bits takes 1 to 4"},
    {"four trigger modes", KB_CAM "sensor 640 480\ntype mono\ntrigger-modes 4\n",
     "5: trigger-modes must be"},
    {"no trigger mode", KB_CAM "sensor 640 480\ntype mono\ntrigger-modes 0\n",
     "5: trigger-modes must be"},
    {"zero gain step", KB_CAM "sensor 640 480\ntype mono\ngain-step 0\n", "5: gain-step must be"},
    {"exponent gain step", KB_CAM "sensor 640 480\ntype mono\ngain-step 1e-1\n",
     "5: gain-step must be"},
    {"word gain step", KB_CAM "sensor 640 480\ntype mono\ngain-step nan\n", "5: gain-step must be"},
    {"zero frame rate", KB_CAM "sensor 640 480\ntype mono\nframe-rate 0\n",
     "5: frame-rate must be"},
    {"huge frame rate", KB_CAM "sensor 640 480\ntype mono\nframe-rate 100001\n",
     "5: frame-rate must be"},
    {"preset larger than sensor", KB_CAM "sensor 640 480\ntype mono\npreset 800 480\n",
     "5: preset window outside"},
    {"preset before sensor", KB_CAM "type mono\npreset 320 240\n", "4: preset before sensor"},
    {"preset factor 1", KB_CAM "sensor 640 480\ntype mono\npreset 320 240 binsum 1\n",
     "5: reduction factor"},
    {"preset unknown mode", KB_CAM "sensor 640 480\ntype mono\npreset 320 240 bin 2\n",
     "5: unknown reduction"},
    {"preset short", KB_CAM "sensor 640 480\ntype mono\npreset 320\n", "5: preset takes"},
    {"sensor twice", KB_CAM "sensor 640 480\nsensor 640 480\ntype mono\n", "4: keyword repeated"},
    {"unknown keyword", KB_CAM "colour yes\n", "3: unknown keyword: colour"},
    {"unknown fault", KB_CAM "sensor 640 480\ntype mono\nfault slow-frame\n", "5: fault must be"},
    {"fault without word", KB_CAM "sensor 640 480\ntype mono\nfault\n", "5: fault must be"},
    {"too many words", KB_CAM "sensor 1 2 3 4 5 6 7 8 9\n", "3: too many words"},
    {"control character", KB_CAM "sensor 640 480\x01\n", "3: character outside printable ASCII"},
    {"empty name", "camera \nport USB3\n", "1: camera name must be"},
    {"long name", "camera 0123456789012345678901234567890123456789012345678901234567890123\n",
     "1: camera name"},
    {"long port",
     "camera A\nport 0123456789012345678901234567890123456789012345678901234567890123\n",
     "2: port must be"},
};
#undef KB_CAM

class BadDescription : public CamsimTest, public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadDescription, IsRefusedWithItsLineAndReasonAndLeavesNoCamera) {
    const BadFileCase& c = GetParam();
    const std::string path = WorkFile(
        std::string("bad-") + std::to_string(std::hash<std::string>{}(c.label)) + ".txt", c.text);
    EXPECT_EQ(KbSimLoadCameras(path.c_str()), kCameraStatusParameterInvalid);
    // SetUp has loaded the default cameras, so a count of 0 shows that a failed load drops the
    // former set instead of keeping it.
    EXPECT_EQ(KbSimCameraCount(), 0);
    char error[512] = {};
    EXPECT_GT(KbSimLastLoadError(error, sizeof error), 0);
    EXPECT_NE(std::string(error).find(path + ":" + c.reason), std::string::npos) << error;
    DeviceInfoRecord record{};
    // Goes in as the capacity of one record and must come back as 0: the count is written even
    // though the status is kCameraStatusNoDeviceFound.
    int count = 1;
    EXPECT_EQ(CameraEnumerateDevice(&record, &count), kCameraStatusNoDeviceFound);
    EXPECT_EQ(count, 0);
}
INSTANTIATE_TEST_SUITE_P(Files, BadDescription, testing::ValuesIn(kBadFiles),
                         LabelName<BadFileCase>);

TEST_F(CamsimTest, OverlongLinesAndTooManyPresetsAreRefused) {
    // The second line is 5 + 300 = 305 characters long. Its length is reported before the port
    // value is judged, and the name passed to KbSimLoadCameraText takes the place of a path in the
    // message.
    const std::string longLine = "camera A\nport " + std::string(300, 'x') + "\n";
    EXPECT_EQ(KbSimLoadCameraText(longLine.c_str(), "long"), kCameraStatusParameterInvalid);
    char error[256] = {};
    KbSimLastLoadError(error, sizeof error);
    EXPECT_STREQ(error, "long:2: line longer than 255 characters");
    std::string presets = "camera A\nport USB3\nsensor 640 480\ntype mono\n";
    for (int i = 0; i < 16; ++i) presets += "preset 320 240\n";
    EXPECT_EQ(KbSimLoadCameraText(presets.c_str(), "presets"), kCameraStatusParameterInvalid);
    KbSimLastLoadError(error, sizeof error);
    EXPECT_STREQ(error, "presets:20: too many presets");
}

TEST_F(CamsimTest, AMissingOrBinaryFileLeavesNoCamera) {
    const std::string missing = std::string(KB_TEST_WORK_DIR) + "/camsim-no-such-file.txt";
    EXPECT_EQ(KbSimLoadCameras(missing.c_str()), kCameraStatusPathNotFound);
    EXPECT_EQ(KbSimCameraCount(), 0);
    // The explicit length of 10 keeps the null character and the line feed after it. Without it
    // the string would end at the null and the file would hold just "camera A".
    const std::string binary = WorkFile("binary.txt", std::string("camera A\0\n", 10));
    EXPECT_EQ(KbSimLoadCameras(binary.c_str()), kCameraStatusParameterInvalid);
    EXPECT_EQ(KbSimCameraCount(), 0);
    // A good load clears the reason.
    EXPECT_EQ(KbSimLoadCameras(nullptr), kCameraStatusSuccess);
    EXPECT_EQ(KbSimLastLoadError(nullptr, 0), 0);
}

// The library carries the description file's very set, not an older copy of it.
TEST_F(CamsimTest, TheBuiltInSetIsTheDefaultDescriptionFile) {
    const std::vector<DeviceInfoRecord> builtIn = Enumerate();
    ASSERT_EQ(KbSimLoadCameras(KB_DEFAULT_CAMERAS_FILE), kCameraStatusSuccess);
    const std::vector<DeviceInfoRecord> fromFile = Enumerate();
    ASSERT_EQ(fromFile.size(), builtIn.size());
    for (size_t i = 0; i < builtIn.size(); ++i)
        EXPECT_EQ(std::memcmp(&fromFile[i], &builtIn[i], sizeof(DeviceInfoRecord)), 0);
    const CameraHandle handle = Open(kNetCamera);
    CapabilityRecord cap{};
    ASSERT_EQ(CameraGetCapability(handle, &cap), kCameraStatusSuccess);
    EXPECT_EQ(cap.maxWidth, kbtest::kMonoNetCamera.width);
    EXPECT_EQ(cap.presetCount, 3);
    // Preset 1 halves the sensor's width of 2448 pixels to 1224, and bit 0 of the averaging mask
    // stands for that factor 2.
    EXPECT_EQ(cap.presets[1].outputWidth, 1224);
    EXPECT_EQ(cap.presets[1].binAverageMask, 1u);
}

// Run by the camsim_environment test, which names a description file in KB_CAMSIM_CAMERAS. It
// leaves a camera playing, so that the process ends with a camera thread running.
TEST(CamsimEnvironment, TheVariableNamesTheCameraSet) {
    // A plain TEST, since the CamsimTest fixture would load cameras before and after it. Without
    // the variable there is nothing to check, and the test counts as skipped, not failed.
    const char* path = std::getenv("KB_CAMSIM_CAMERAS");
    if (path == nullptr) GTEST_SKIP() << "KB_CAMSIM_CAMERAS is not set";
    ASSERT_EQ(KbSimReset(), kCameraStatusSuccess);
    std::vector<DeviceInfoRecord> list(kListCapacity);
    int count = kListCapacity;
    ASSERT_EQ(CameraEnumerateDevice(list.data(), &count), kCameraStatusSuccess);
    EXPECT_EQ(count, KbSimCameraCount());
    EXPECT_STREQ(list[0].friendlyName, "KB-U2-030M");
    CameraHandle handle = 0;
    ASSERT_EQ(CameraInit(&list[0], -1, -1, &handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
}

// --- recorded calls ---

TEST_F(CamsimTest, SettingPagesAndTheLanguageAreRecorded) {
    EXPECT_EQ(KbSimLastSdkLanguage(), -1);
    EXPECT_EQ(CameraSdkInit(1), kCameraStatusSuccess);
    EXPECT_EQ(KbSimLastSdkLanguage(), 1);
    const CameraHandle handle = Open(kUsbCamera);
    EXPECT_EQ(CameraShowSettingPage(handle, 1), kCameraStatusNotInitialized);
    ASSERT_EQ(CameraCreateSettingPage(handle, nullptr, "[KB-U3-130C]Camera Settings", nullptr,
                                      nullptr, 0),
              kCameraStatusSuccess);
    ASSERT_EQ(CameraShowSettingPage(handle, 1), kCameraStatusSuccess);
    char title[64] = {};
    int created = 0, shown = 0;
    ASSERT_EQ(KbSimGetSettingPage(kUsbCamera, title, sizeof title, &created, &shown),
              kCameraStatusSuccess);
    EXPECT_STREQ(title, "[KB-U3-130C]Camera Settings");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(shown, 1);
    // This test makes no CameraUnInit call: the reset itself closes the open handle and forgets
    // the language, which goes back to -1, the answer before any CameraSdkInit.
    EXPECT_EQ(KbSimReset(), kCameraStatusSuccess);
    EXPECT_EQ(KbSimLastSdkLanguage(), -1);
    EXPECT_EQ(KbSimOpenHandleCount(), 0);
}

}  // namespace
}  // namespace camsim_test
