// The simulator's exports, enumeration, opening and closing, capability and resolution.
#include <cstring>
#include <iterator>
#include <string_view>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// --- exports ---

using BoundEntry = CameraSdkStatus(KBAPI*)(void);
// The name serves twice: as the label of a failure and as the start of the text expected in the
// journal. Storing the address as a BoundEntry also makes the compiler check that the entry is
// declared without parameters.
struct BoundCase {
    const char* name;
    BoundEntry entry;
};

// Every entry the interface only binds, taken by address from the same list; those whose export
// name differs from the identifier cannot be linked by name on every platform and are left out.
#define KB_TEST_BOUND(Name, Export) \
    if constexpr (std::string_view(#Name) == Export) cases.push_back({#Name, &Name});
// Expands to nothing, so the entries the interface calls add no case and only the bound ones are
// collected.
#define KB_TEST_CALLED(Name, Params)

// The list macro turns into a run of statements that push onto the local vector, so that vector
// has to be named cases. The test inside KB_TEST_BOUND is settled at compile time. A discarded
// branch is still type-checked, but it does not use the function's address, so an entry with a
// differing export name needs no symbol to link against.
std::vector<BoundCase> BoundEntries() {
    std::vector<BoundCase> cases;
    KB_SDK_ENTRY_LIST(KB_TEST_CALLED, KB_TEST_BOUND)
    return cases;
}

TEST_F(CamsimTest, BoundEntriesAnswerNotSupportedAndAreJournalled) {
    const std::vector<BoundCase> cases = BoundEntries();
    // The 1 is the single bound entry whose export name differs from its identifier. Adding
    // another such entry to the list makes this count fail until the number is raised.
    EXPECT_EQ(static_cast<int>(cases.size()), kSdkEntryCount - kSdkCalledEntryCount - 1);
    for (const BoundCase& c : cases) {
        // Emptied before each call, so that an entry found afterwards comes from this call and not
        // from the previous case.
        KbSimJournalClear();
        EXPECT_EQ(c.entry(), kCameraStatusNotSupported) << c.name;
        // The journal writes a call without arguments as the identifier and an empty pair of
        // brackets.
        EXPECT_EQ(LastJournalEntry(), std::string(c.name) + "()");
    }
}

// --- enumeration ---

using kbtest::kDefaultCameraCount;
using kbtest::kDefaultCameras;

// The number of built-in cameras is stated here alone; every other test takes it from
// kbtest::kDefaultCameras, made from the description at build time, which this test holds to
// the built-in set camera by camera, as it does the two named records.
TEST_F(CamsimTest, DefaultSetHasAUsbColourAndANetworkMonoCamera) {
    const std::vector<DeviceInfoRecord> list = Enumerate();
    // The sizes are asserted, not expected, because the checks below index both lists and would
    // run past the end of a shorter one.
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list.size(), std::size(kDefaultCameras))
        << "DefaultCameraSet.h, made from camsim/cameras-default.txt";
    ASSERT_EQ(kDefaultCameraCount, static_cast<int>(std::size(kDefaultCameras)));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i].friendlyName, kDefaultCameras[i].name) << i;
        EXPECT_STREQ(list[i].portType, kDefaultCameras[i].port) << i;
        // A record's deviceIndex is its position in the list. Other tests rely on this when they
        // use one constant both to pick a record and to name a camera to the simulator.
        EXPECT_EQ(list[i].deviceIndex, static_cast<uint32_t>(i));
    }
    for (const kbtest::DefaultCamera& camera : kbtest::kNamedCameras) {
        const DeviceInfoRecord& record = list[static_cast<size_t>(camera.index)];
        EXPECT_STREQ(record.friendlyName, camera.name);
        EXPECT_STREQ(record.portType, camera.port);
    }
    // An '@' in the port sets off an address, as in the NET@ ports of the largest set below. The
    // USB camera must have none and the network camera must have one.
    EXPECT_EQ(std::strchr(list[0].portType, '@'), nullptr);
    EXPECT_NE(std::strchr(list[1].portType, '@'), nullptr);
}

// The count argument works in both directions: capacity is its value before the call and reported
// its value after it. With two cameras and a capacity of 1, one record is filled, 2 is reported
// and the call still succeeds, so a caller learns how much room it lacked. A negative capacity is
// refused and left as it was.
struct CountCase {
    int capacity;
    CameraSdkStatus status;
    int filled;
    int reported;
};
class EnumerationCount : public CamsimTest, public testing::WithParamInterface<CountCase> {};

TEST_P(EnumerationCount, FillsAtMostTheCapacityAndReportsTheNumberFound) {
    const CountCase c = GetParam();
    // The largest capacity tried is one above the camera count, so two extra records leave at
    // least one beyond what the call was told it may use. With two cameras that is four records
    // for a capacity of three.
    std::vector<DeviceInfoRecord> list(kDefaultCameraCount + 2);
    // The vector starts zeroed, and a stray write of zeros would not show there. A non-zero
    // pattern makes any touched name visible.
    std::memset(list.data(), 0x5A, list.size() * sizeof(DeviceInfoRecord));
    int count = c.capacity;
    EXPECT_EQ(CameraEnumerateDevice(list.data(), &count), c.status);
    EXPECT_EQ(count, c.reported);
    for (int i = 0; i < c.filled; ++i) EXPECT_EQ(list[i].deviceIndex, static_cast<uint32_t>(i));
    // Records beyond the ones filled are left alone.
    for (size_t i = static_cast<size_t>(c.filled); i < list.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(list[i].friendlyName[0]), 0x5Au);
}

// Room to spare, exactly enough, too little, none, and a negative capacity.
const CountCase kCountCases[] = {
    {kDefaultCameraCount + 1, kCameraStatusSuccess, kDefaultCameraCount, kDefaultCameraCount},
    {kDefaultCameraCount, kCameraStatusSuccess, kDefaultCameraCount, kDefaultCameraCount},
    {1, kCameraStatusSuccess, 1, kDefaultCameraCount},
    {0, kCameraStatusSuccess, 0, kDefaultCameraCount},
    {-1, kCameraStatusParameterInvalid, 0, -1},
};
INSTANTIATE_TEST_SUITE_P(Capacities, EnumerationCount, testing::ValuesIn(kCountCases));

// A null list is refused even though the count offers room for one record, and the count keeps its
// value.
TEST_F(CamsimTest, EnumerationRefusesNullPointers) {
    DeviceInfoRecord record{};
    int count = 1;
    EXPECT_EQ(CameraEnumerateDevice(nullptr, &count), kCameraStatusParameterInvalid);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(CameraEnumerateDevice(&record, nullptr), kCameraStatusParameterInvalid);
}

// A text holding only a comment is a valid description of no cameras, so loading succeeds and the
// enumeration is what reports the lack. The count starts at 1 to show that the call really writes
// the 0.
TEST_F(CamsimTest, EmptySetFindsNoDevice) {
    ASSERT_EQ(KbSimLoadCameraText("# no camera connected\n", "empty"), kCameraStatusSuccess);
    DeviceInfoRecord record{};
    int count = 1;
    EXPECT_EQ(CameraEnumerateDevice(&record, &count), kCameraStatusNoDeviceFound);
    EXPECT_EQ(count, 0);
}

TEST_F(CamsimTest, TheLargestSetEnumeratesAllOfItsCameras) {
    std::string text;
    for (int i = 0; i < kListCapacity; ++i) {
        // The remainder keeps the last part of the address below 250. Ports therefore repeat, with
        // cam250 sharing that of cam0, while the names stay unique.
        text += "camera cam" + std::to_string(i) + "\nport NET@192.0.2." + std::to_string(i % 250) +
                "\nsensor 64 48\ntype mono\n";
    }
    ASSERT_EQ(KbSimLoadCameraText(text.c_str(), "many"), kCameraStatusSuccess);
    EXPECT_EQ(KbSimCameraCount(), kListCapacity);
    const std::vector<DeviceInfoRecord> list = Enumerate();
    ASSERT_EQ(list.size(), static_cast<size_t>(kListCapacity));
    // Index 255 needs a kListCapacity of at least 256, and the size assertion above ties the list
    // to that constant.
    EXPECT_STREQ(list[255].friendlyName, "cam255");
    EXPECT_EQ(KbSimLoadCameraText((text + "camera one too many\n").c_str(), "too-many"),
              kCameraStatusParameterInvalid);
    // A refused text leaves no cameras at all; the full set loaded before it does not survive.
    EXPECT_EQ(KbSimCameraCount(), 0);
}

// --- open and close ---

TEST_F(CamsimTest, EachCameraGetsItsOwnHandle) {
    const CameraHandle usb = Open(kUsbCamera);
    const CameraHandle net = Open(kNetCamera);
    // Handles start at 1, which leaves 0 free to stand for no camera.
    EXPECT_GE(usb, 1);
    EXPECT_GE(net, 1);
    EXPECT_NE(usb, net);
    EXPECT_EQ(KbSimOpenHandleCount(), 2);
    EXPECT_EQ(KbSimFirstHandle(kNetCamera), net);
    EXPECT_EQ(CameraUnInit(usb), kCameraStatusSuccess);
    EXPECT_EQ(CameraUnInit(net), kCameraStatusSuccess);
    EXPECT_EQ(KbSimOpenHandleCount(), 0);
}

TEST_F(CamsimTest, AHeldCameraAnswersDeviceIsOpened) {
    const CameraHandle first = Open(kUsbCamera);
    std::vector<DeviceInfoRecord> list = Enumerate();
    // An unlikely starting value shows that a refused CameraInit leaves the caller's handle alone.
    CameraHandle second = -7;
    EXPECT_EQ(CameraInit(&list[kUsbCamera], -1, -1, &second), kCameraStatusDeviceIsOpened);
    EXPECT_EQ(second, -7);
    EXPECT_EQ(KbSimOpenHandleCount(), 1);
    EXPECT_EQ(CameraUnInit(first), kCameraStatusSuccess);
    // Released, it can be opened again.
    EXPECT_EQ(CameraInit(&list[kUsbCamera], -1, -1, &second), kCameraStatusSuccess);
    // The camera is the same but the handle is new, so a stale copy of the first one does not
    // reach the reopened camera.
    EXPECT_NE(second, first);
}

TEST_F(CamsimTest, ASecondReleaseOfAHandleFails) {
    const CameraHandle handle = Open(kUsbCamera);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusInvalidHandle);
    EXPECT_EQ(CameraPlay(handle), kCameraStatusInvalidHandle);
    // The starting value must survive, since a getter given a released handle may not write its
    // output.
    int mode = -3;
    EXPECT_EQ(CameraGetTriggerMode(handle, &mode), kCameraStatusInvalidHandle);
    EXPECT_EQ(mode, -3);
    EXPECT_EQ(CameraUnInit(0), kCameraStatusInvalidHandle);
}

TEST_F(CamsimTest, InjectedSuccessHandsOutASeparateSecondHandle) {
    const CameraHandle first = Open(kUsbCamera);
    // The injected success takes the place of the refusal a held camera would give, so CameraInit
    // goes on to hand out a second handle for the same camera.
    ASSERT_EQ(KbSimInjectStatus("CameraInit", kCameraStatusSuccess, kKbSimInjectOnce),
              kCameraStatusSuccess);
    std::vector<DeviceInfoRecord> list = Enumerate();
    CameraHandle second = 0;
    ASSERT_EQ(CameraInit(&list[kUsbCamera], -1, -1, &second), kCameraStatusSuccess);
    EXPECT_NE(second, first);
    EXPECT_EQ(KbSimOpenHandleCount(), 2);
    // Releasing the second keeps the first camera working.
    EXPECT_EQ(CameraUnInit(second), kCameraStatusSuccess);
    // The first handle must still reach a live camera, and that camera must still be in its
    // starting trigger mode.
    int mode = -1;
    EXPECT_EQ(CameraGetTriggerMode(first, &mode), kCameraStatusSuccess);
    EXPECT_EQ(mode, kTriggerContinuous);
    // The injection was for one call.
    EXPECT_EQ(CameraInit(&list[kUsbCamera], -1, -1, &second), kCameraStatusDeviceIsOpened);
}

// The index always replaces the one in the record, while a null name keeps the record's own. An
// empty string is different: it overwrites the name with nothing.
struct BadDeviceCase {
    const char* label;
    uint32_t deviceIndex;
    const char* name;
};
const BadDeviceCase kBadDevices[] = {
    {"index beyond the set", 7, nullptr},
    {"name of another camera", 0, "KB-GE-500M"},
    {"empty name", 1, ""},
};

// Each case begins with a fresh copy of the first record and spoils it. Index and name both have
// to fit the same camera: index 0 exists, yet it is refused with another camera's name, and index
// 1 is refused without a name. Such records give the no-device status, whereas null pointers count
// as bad parameters.
TEST_F(CamsimTest, ARecordOfNoCameraDoesNotOpen) {
    for (const BadDeviceCase& c : kBadDevices) {
        std::vector<DeviceInfoRecord> list = Enumerate();
        DeviceInfoRecord record = list[0];
        record.deviceIndex = c.deviceIndex;
        if (c.name != nullptr)
            std::snprintf(record.friendlyName, sizeof record.friendlyName, "%s", c.name);
        CameraHandle handle = 0;
        EXPECT_EQ(CameraInit(&record, -1, -1, &handle), kCameraStatusNoDeviceFound) << c.label;
        EXPECT_EQ(handle, 0) << c.label;
    }
    CameraHandle handle = 0;
    EXPECT_EQ(CameraInit(nullptr, -1, -1, &handle), kCameraStatusParameterInvalid);
    std::vector<DeviceInfoRecord> list = Enumerate();
    EXPECT_EQ(CameraInit(&list[0], -1, -1, nullptr), kCameraStatusParameterInvalid);
}

// --- capability ---

TEST_F(CamsimTest, CapabilityDescribesTheCamera) {
    for (const kbtest::DefaultCamera& c : kbtest::kNamedCameras) {
        SCOPED_TRACE(c.name);
        const CameraHandle handle = Open(c.index);
        CapabilityRecord cap{};
        ASSERT_EQ(CameraGetCapability(handle, &cap), kCameraStatusSuccess);
        EXPECT_EQ(cap.maxWidth, c.width);
        EXPECT_EQ(cap.maxHeight, c.height);
        EXPECT_EQ(cap.isMonochrome, c.mono ? 1 : 0);
        EXPECT_FLOAT_EQ(cap.analogGainStep, c.gainStep);
        EXPECT_EQ(cap.triggerModeCount, 3);
        // Asserted because the loop below uses this count to index the media types of the record.
        ASSERT_EQ(cap.mediaTypeCount, c.bitCount);
        for (int i = 0; i < c.bitCount; ++i) {
            // The media type is read as raw bytes, and the one at offset 38 must hold the bit
            // depth from the description. This ties the test to the layout of the record.
            const auto* bytes = reinterpret_cast<const uint8_t*>(&cap.mediaTypes[i]);
            EXPECT_EQ(bytes[38], c.bits[i]);
        }
        // The first preset is the full sensor, so every camera must offer at least that one.
        ASSERT_GE(cap.presetCount, 1);
        EXPECT_EQ(cap.presets[0].outputWidth, c.width);
        EXPECT_EQ(cap.presets[0].outputHeight, c.height);
        EXPECT_EQ(CameraGetCapability(handle, nullptr), kCameraStatusParameterInvalid);
        EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    }
}

// The number of trigger modes also limits the setter. With two modes the software trigger is taken
// and the hardware trigger refused, although the default cameras with three modes have it.
TEST_F(CamsimTest, CapabilityCarriesTheDescribedTriggerModesAndGainStep) {
    ASSERT_EQ(KbSimLoadCameraText("camera two-mode\nport USB2\nsensor 640 480\ntype color\n"
                                  "trigger-modes 2\ngain-step 0.5\nbits 8 10\n",
                                  "two-mode"),
              kCameraStatusSuccess);
    const CameraHandle handle = Open(0);
    CapabilityRecord cap{};
    ASSERT_EQ(CameraGetCapability(handle, &cap), kCameraStatusSuccess);
    EXPECT_EQ(cap.triggerModeCount, 2);
    EXPECT_FLOAT_EQ(cap.analogGainStep, 0.5f);
    EXPECT_EQ(CameraSetTriggerMode(handle, kTriggerHardware), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
}

// --- resolution ---

TEST_F(CamsimTest, PresetsApplyByIndexAndUnknownIndexesAreRefused) {
    const CameraHandle handle = Open(kUsbCamera);
    CapabilityRecord cap{};
    ASSERT_EQ(CameraGetCapability(handle, &cap), kCameraStatusSuccess);
    for (int i = 0; i < cap.presetCount; ++i) {
        // Only the index is filled in. The sizes are left at zero, so those read back must come
        // from the preset itself.
        ResolutionRecord asked{};
        asked.presetIndex = i;
        ASSERT_EQ(CameraSetImageResolution(handle, &asked), kCameraStatusSuccess);
        ResolutionRecord now{};
        ASSERT_EQ(CameraGetImageResolution(handle, &now), kCameraStatusSuccess);
        EXPECT_EQ(now.presetIndex, i);
        EXPECT_EQ(now.outputWidth, cap.presets[i].outputWidth);
        EXPECT_EQ(now.outputHeight, cap.presets[i].outputHeight);
    }
    ResolutionRecord bad{};
    // The count is the first index past the end, as the presets run from 0 to one less.
    bad.presetIndex = cap.presetCount;
    EXPECT_EQ(CameraSetImageResolution(handle, &bad), kCameraStatusParameterOutOfBound);
    bad.presetIndex = -1;
    EXPECT_EQ(CameraSetImageResolution(handle, &bad), kCameraStatusParameterOutOfBound);
}

// The four masks are given in the order of the record's fields, and a mask of 0 asks for no
// reduction. The output size is only compared when the status is success, so refused rows carry
// zeros there.
struct RegionCase {
    const char* label;
    int hOffset, vOffset, windowWidth, windowHeight;
    uint32_t binSum, binAverage, skip, resample;
    CameraSdkStatus status;
    int outputWidth, outputHeight;
};
class CustomRegion : public CamsimTest, public testing::WithParamInterface<RegionCase> {};

TEST_P(CustomRegion, OutputIsTheWindowOverTheFactorOfTheFirstMask) {
    const RegionCase c = GetParam();
    const CameraHandle handle = Open(kUsbCamera);
    ResolutionRecord before{};
    // Kept so that a refused request can be shown to change nothing in the record, byte for byte.
    ASSERT_EQ(CameraGetImageResolution(handle, &before), kCameraStatusSuccess);
    ResolutionRecord asked{};
    // This index makes the window and the masks count in place of a preset. The final size stays
    // zero, so the processed image is not resized and should match the raw one.
    asked.presetIndex = kResolutionCustom;
    asked.hOffset = c.hOffset;
    asked.vOffset = c.vOffset;
    asked.windowWidth = c.windowWidth;
    asked.windowHeight = c.windowHeight;
    asked.binSumMask = c.binSum;
    asked.binAverageMask = c.binAverage;
    asked.skipMask = c.skip;
    asked.resampleMask = c.resample;
    ASSERT_EQ(CameraSetImageResolution(handle, &asked), c.status);
    ResolutionRecord now{};
    ASSERT_EQ(CameraGetImageResolution(handle, &now), kCameraStatusSuccess);
    if (c.status != kCameraStatusSuccess) {
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
        return;
    }
    EXPECT_EQ(now.presetIndex, kResolutionCustom);
    EXPECT_EQ(now.hOffset, c.hOffset);
    EXPECT_EQ(now.windowWidth, c.windowWidth);
    EXPECT_EQ(now.binSumMask, c.binSum);
    EXPECT_EQ(now.outputWidth, c.outputWidth);
    EXPECT_EQ(now.outputHeight, c.outputHeight);
    // Frames have the region's size.
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    EXPECT_EQ(g.raw.width, c.outputWidth);
    EXPECT_EQ(g.raw.height, c.outputHeight);
    EXPECT_EQ(g.processed.width, c.outputWidth);
    EXPECT_EQ(g.processed.height, c.outputHeight);
}

// The highest set bit, counted modulo 16, plus 2 is the factor: bit 0 gives 2, bit 15 gives 17 and
// bit 16 gives 2 again. Divisions truncate, so 1280 by 1024 over 17 is 75 by 60, and 1001 by 777
// over 2 is 500 by 388. When the sum and resample masks are both set, the resample mask decides:
// 1280 over 3 is 426. A 16 by 16 window over 17 would be empty and is refused, as is a window
// whose offset plus width exceeds the sensor.
const RegionCase kRegionCases[] = {
    {"window", 16, 8, 640, 480, 0, 0, 0, 0, kCameraStatusSuccess, 640, 480},
    {"bin sum 2x", 0, 0, 1280, 1024, 1, 0, 0, 0, kCameraStatusSuccess, 640, 512},
    {"bin average 2x", 0, 0, 1280, 1024, 0, 1, 0, 0, kCameraStatusSuccess, 640, 512},
    {"highest bit 1 gives 3", 0, 0, 1200, 900, 0b11, 0, 0, 0, kCameraStatusSuccess, 400, 300},
    {"bit 16 gives 2", 0, 0, 1280, 1024, 1u << 16, 0, 0, 0, kCameraStatusSuccess, 640, 512},
    {"bit 15 gives 17", 0, 0, 1280, 1024, 1u << 15, 0, 0, 0, kCameraStatusSuccess, 75, 60},
    {"bit 31 gives 17", 0, 0, 1280, 1024, 0, 1u << 31, 0, 0, kCameraStatusSuccess, 75, 60},
    {"skip 4x", 0, 0, 1280, 1024, 0, 0, 1u << 2, 0, kCameraStatusSuccess, 320, 256},
    {"fourth mask first", 0, 0, 1280, 1024, 1, 0, 0, 1u << 1, kCameraStatusSuccess, 426, 341},
    {"odd window truncates", 3, 5, 1001, 777, 1, 0, 0, 0, kCameraStatusSuccess, 500, 388},
    {"window past the edge", 16, 0, 1280, 1024, 0, 0, 0, 0, kCameraStatusParameterOutOfBound, 0, 0},
    {"negative offset", -2, 0, 640, 480, 0, 0, 0, 0, kCameraStatusParameterOutOfBound, 0, 0},
    {"window too small", 0, 0, 4, 480, 0, 0, 0, 0, kCameraStatusParameterOutOfBound, 0, 0},
    {"factor beyond the window", 0, 0, 16, 16, 1u << 15, 0, 0, 0, kCameraStatusParameterOutOfBound,
     0, 0},
};
INSTANTIATE_TEST_SUITE_P(Regions, CustomRegion, testing::ValuesIn(kRegionCases),
                         LabelName<RegionCase>);

// Starting from the record in force keeps the full window, so only the final size differs. It acts
// on the processed image alone: the raw frame and the output size stay at 1280.
TEST_F(CamsimTest, AFinalSizeResizesTheProcessedImage) {
    const CameraHandle handle = Open(kUsbCamera);
    ResolutionRecord r{};
    ASSERT_EQ(CameraGetImageResolution(handle, &r), kCameraStatusSuccess);
    r.presetIndex = kResolutionCustom;
    r.finalWidth = 800;
    r.finalHeight = 600;
    ASSERT_EQ(CameraSetImageResolution(handle, &r), kCameraStatusSuccess);
    ResolutionRecord now{};
    ASSERT_EQ(CameraGetImageResolution(handle, &now), kCameraStatusSuccess);
    EXPECT_EQ(now.finalWidth, 800);
    EXPECT_EQ(now.finalHeight, 600);
    EXPECT_EQ(now.outputWidth, 1280);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed g = Grab(handle);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    EXPECT_EQ(g.raw.width, 1280);
    EXPECT_EQ(g.processed.width, 800);
    EXPECT_EQ(g.processed.height, 600);
    // The expected image is made for the number in the frame's own header, so the test need not
    // know which frame arrives first.
    EXPECT_EQ(g.image, Expected(kUsbCamera, g.raw.frameNumber, kMediaTypeBGR8));
}

}  // namespace
}  // namespace camsim_test
