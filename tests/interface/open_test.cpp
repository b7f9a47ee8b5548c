// Opening and closing cameras through the stand-in: selection by device name, validation of the
// open parameters, what a failed open gives back, the board and its memory, and close.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/OpenGrabFixture.h"
#include "messages/MessageTable.h"

namespace kbtest {
namespace {

using kbtest::PrintTo;

constexpr Herror kInjectedAllocFailure = H_STANDIN_ERR_NO_MEMORY;
// Differs from the injected allocation failure, so a test can tell whether the answer of
// HProcessErr or the original error reached the caller.
constexpr Herror kProcessErrAnswer = 7777;
// This text and the two after it are compared character for character with what the interface
// announces, so they change together with the allocation and release expressions.
constexpr const char* kBoardAllocText =
    "HAlloc (proc_id,(size_t)sizeof(*currInst->board),&currInst->board)";
constexpr const char* kBufferFreeText = "HFree(proc_id,board->BoardFrameBuffer[i])";
constexpr const char* kBoardFreeText = "HFree(proc_id,currInst->board)";
constexpr const char* kGenericNotString = "Generic parameter accepts only string values!";

// In these values the union member that is set must agree with the type tag beside it. An integer
// other than -1 is refused as a generic parameter.
const Hcpar kGenericFive[] = {{{.l = 5}, LONG_PAR, 0}};
// A single -1 is accepted in place of a list of strings, as an integer here and as a real in the
// next array.
const Hcpar kGenericMinusOne[] = {{{.l = -1}, LONG_PAR, 0}};
const Hcpar kGenericMinusOneReal[] = {{{.f = -1.0}, DOUBLE_PAR, 0}};
const Hcpar kGenericStrings[] = {{{.s = "mode"}, STRING_PAR, 0}, {{.s = "fast"}, STRING_PAR, 0}};
// The string comes first so that the refusal has to come from checking the second value too.
const Hcpar kGenericStringThenReal[] = {{{.s = "mode"}, STRING_PAR, 0},
                                        {{.f = 2.5}, DOUBLE_PAR, 0}};
// The exception for -1 holds for a list of one; two of them are refused as a wrong type.
const Hcpar kGenericTwoMinusOnes[] = {{{.l = -1}, LONG_PAR, 0}, {{.l = -1}, LONG_PAR, 0}};

// Looks the text up in the message table, so the tests follow its wording and do not repeat it.
std::string English(int row) { return MessageTextIn(row, kLanguageEnglish); }

// ---- Failed opens -------------------------------------------------------------------------

struct OpenFailureCase {
    const char* name;
    OpenRequest request;
    const char* injectedCall;   // answers kCameraStatusFailed once; null: none
    // Allocation 1 is the board record and allocation 2 the frame buffer, so the number chooses
    // how far the open gets before it fails.
    int32_t failingAllocation;  // the n-th HALCON allocation fails; 0: none
    // H_MSG_OK leaves the allocator's own code as the result of the open; another value takes its
    // place.
    Herror processErrAnswer;    // what HProcessErr answers
    Herror expected;
    int messageRow;         // shown on standard error; 0: none
    // True for the board allocation alone: a refused frame buffer fails the open without a report
    // to HProcessErr.
    bool boardAllocTraced;  // HProcessErr saw the board allocation
};

// clang-format off
const OpenFailureCase kOpenFailures[] = {
    {"EnumerationFails", {}, "CameraEnumerateDevice", 0, H_MSG_OK, kStatusNoCamera, 0, false},
    {"DeviceUnknown", {.device = "KB-MONO-Z"}, nullptr, 0, H_MSG_OK, kStatusNoCamera, 0, false},
    {"DevicePrefixOnly", {.device = "KB-MONO"}, nullptr, 0, H_MSG_OK, kStatusNoCamera, 0, false},
    {"CameraInitFails", {}, "CameraInit", 0, H_MSG_OK, kStatusNoCamera, 0, false},
    {"PortFour", {.port = 4}, nullptr, 0, H_MSG_OK, kStatusValueRefused, 0, false},
    {"PortNegative", {.port = -2}, nullptr, 0, H_MSG_OK, kStatusValueRefused, 0, false},
    {"LineInOne", {.lineIn = 1}, nullptr, 0, H_MSG_OK, kStatusValueRefused, 0, false},
    {"BitsWithoutMediaType", {.device = kNetName, .bits = 10}, nullptr, 0, H_MSG_OK,
     kStatusValueRefused, kMsgBitsPerChannel, false},
    {"Gray14WithoutMediaType", {.bits = 14}, nullptr, 0, H_MSG_OK, kStatusValueRefused,
     kMsgBitsPerChannel, false},
    {"Gray16WithMediaType", {.bits = 16}, nullptr, 0, H_MSG_OK, kStatusValueRefused,
     kMsgBitsPerChannel, false},
    {"Raw16WithMediaType", {.colorSpace = "raw", .bits = 16}, nullptr, 0, H_MSG_OK,
     kStatusValueRefused, kMsgBitsPerChannel, false},
    {"Bgr24With12Bits", {.device = kColorName, .colorSpace = "BGR24", .bits = 12}, nullptr, 0,
     H_MSG_OK, kStatusValueRefused, kMsgBitsPerChannel, false},
    {"ColorSpaceRgb", {.colorSpace = "RGB"}, nullptr, 0, H_MSG_OK, kStatusValueRefused, 0, false},
    {"ColorSpaceGrayPrefix", {.colorSpace = "Gra"}, nullptr, 0, H_MSG_OK, kStatusValueRefused, 0,
     false},
    {"ExternalTriggerOnTwoModes", {.device = kColorName, .colorSpace = "BGR24",
     .externalTrigger = "true"}, nullptr, 0, H_MSG_OK, kStatusValueRefused, kMsgNoExternalTrigger,
     false},
    {"BoardAllocationFails", {}, nullptr, 1, H_MSG_OK, kInjectedAllocFailure, 0, true},
    {"BoardAllocationAnswered", {}, nullptr, 1, kProcessErrAnswer, kProcessErrAnswer, 0, true},
    {"GenericInteger", {.generic = kGenericFive, .numGeneric = 1}, nullptr, 0, H_MSG_OK,
     kStatusWrongType, 0, false},
    {"GenericRealAfterString", {.generic = kGenericStringThenReal, .numGeneric = 2}, nullptr, 0,
     H_MSG_OK, kStatusWrongType, 0, false},
    {"GenericTwoMinusOnes", {.generic = kGenericTwoMinusOnes, .numGeneric = 2}, nullptr, 0,
     H_MSG_OK, kStatusWrongType, 0, false},
    {"PartPastRightEdge", {.imageWidth = 1280, .startCol = 16}, nullptr, 0, H_MSG_OK,
     kStatusPartOutside, 0, false},
    {"PartPastBottomEdge", {.imageHeight = 1000, .startRow = 25}, nullptr, 0, H_MSG_OK,
     kStatusPartOutside, 0, false},
    {"PartNegativeStart", {.imageWidth = 100, .startCol = -10}, nullptr, 0, H_MSG_OK,
     kStatusPartOutside, 0, false},
    {"PartNoPixelsLeft", {.startCol = 700}, nullptr, 0, H_MSG_OK, kStatusPartOutside, 0, false},
    {"FrameBufferAllocationFails", {}, nullptr, 2, H_MSG_OK, kInjectedAllocFailure, 0, false},
};
// clang-format on

class OpenFailure : public AcqTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailure, AnswersItsStatusAndGivesBackEverything) {
    const OpenFailureCase& c = GetParam();
    // The injection lasts for one call, so the reopening at the end of this test meets a working
    // camera.
    if (c.injectedCall != nullptr)
        Sim().KbSimInjectStatus(c.injectedCall, kCameraStatusFailed, kKbSimInjectOnce);
    if (c.failingAllocation != 0)
        HStandinFailAllocation(c.failingAllocation, kInjectedAllocFailure);
    HStandinSetProcessErrAnswer(c.processErrAnswer);

    int32_t handle = -1;
    // Starts capturing before the open, so that messages shown while it runs are caught.
    ShownMessages messages;
    Herror status = Open(c.request, &handle);
    std::string shown = messages.Take();

    EXPECT_EQ(status, c.expected);
    // Both messages are looked for in each case, so showing the wrong one fails just as a missing
    // one does. The loop is left early when the message texts cannot be read.
    for (int row : {int{kMsgBitsPerChannel}, int{kMsgNoExternalTrigger}}) {
        if (!MessagesReadable()) break;
        bool expectShown = row == c.messageRow;
        EXPECT_EQ(shown.find(English(row)) != std::string::npos, expectShown) << "row " << row;
    }
    // From here on the test checks that nothing stayed behind, whichever step failed: no camera
    // handle, no held buffer and no HALCON block.
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);
    EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
    HStandinCounts now = Counts();
    EXPECT_EQ(now.live_allocations, baseline_.live_allocations);
    EXPECT_EQ(now.live_bytes, baseline_.live_bytes);
    // An unchanged count means the clean-up did not hand HALCON a block it had not given out.
    EXPECT_EQ(now.unknown_frees, baseline_.unknown_frees);
    // One report is expected for a refused board allocation and none for the other failures.
    EXPECT_EQ(HStandinProcessErrCount(), c.boardAllocTraced ? 1 : 0);
    if (c.boardAllocTraced) {
        Herror err = 0;
        EXPECT_STREQ(HStandinProcessErrCall(0, &err), kBoardAllocText);
        EXPECT_EQ(err, kInjectedAllocFailure);
    }
    // Whatever was taken went back: the camera opens again at once.
    HStandinReset();
    OpenOk();
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A capability that reports a sensor whose frame buffer this build cannot address is refused
// before anything is allocated for frames; on a 32-bit build 65536 x 65536 used to wrap to a
// 1 KiB buffer that any frame then overran. What was taken is given back.
struct HugeSensorCase {
    const char* name;
    int32_t width;
    int32_t height;
    // The exact status is tested only where it does not depend on how much memory the machine can
    // give.
    Herror status;  // 0: any failure (the allocator's refusal where the size can be addressed)
};

// Chosen from the pointer size at compile time. The buffer takes width * height * 3 + 1024 bytes;
// for 65536 x 65536 the product is a multiple of 2^32, so 32 bits would keep just the 1024. With
// 64-bit pointers the size is about 12 GiB and can be expressed, so there any failure will do.
constexpr bool kAddress32 = sizeof(void*) == 4;
const HugeSensorCase kHugeSensors[] = {
    {"Wraps32Bit", 65536, 65536, kAddress32 ? kStatusValueRefused : 0},
    {"LargestSides", INT32_MAX, INT32_MAX, kStatusValueRefused},
    {"OneSideHuge", INT32_MAX, 2, kAddress32 ? kStatusValueRefused : 0},
    {"NegativeSide", -64, 48, kStatusPartOutside},
};

class HugeSensor : public AcqTest, public ::testing::WithParamInterface<HugeSensorCase> {};

TEST_P(HugeSensor, OpenIsRefusedWithNothingHeld) {
    // Changes the size the camera reports, and has to come before the open, which reads it. The
    // camera index and the device name used below belong to the same camera.
    ASSERT_EQ(Sim().KbSimSetReportedSensor(kNetCamera, GetParam().width, GetParam().height),
              kCameraStatusSuccess);
    int32_t handle = -1;
    Herror status = Open(OpenRequest{.device = kNetName}, &handle);
    EXPECT_NE(status, H_MSG_OK);
    // A row with status 0 has already been checked by the line above, which asks for any failure.
    if (GetParam().status != 0) {
        EXPECT_EQ(status, GetParam().status);
    }
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);
    EXPECT_EQ(Counts().live_allocations, baseline_.live_allocations);
}

INSTANTIATE_TEST_SUITE_P(Table, HugeSensor, ::testing::ValuesIn(kHugeSensors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AcqTest, OpenWithoutAnyCameraAnswers5302AndShowsNothing) {
    // With an empty set even the name "default", which otherwise picks a camera, has nothing to
    // match.
    ASSERT_EQ(Sim().KbSimLoadCameraText("", "no cameras"), kCameraStatusSuccess);
    int32_t handle = -1;
    ShownMessages messages;
    EXPECT_EQ(Open(OpenRequest{.device = "default"}, &handle), kStatusNoCamera);
    EXPECT_EQ(messages.Take(), "");
    // The open has to end at the enumeration, before any attempt to initialise a camera.
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraInit"), 0);
}

TEST_F(AcqTest, GenericValueNotStringIsPrintedOnlyWithLowErrors) {
    for (int lowError : {0, 1}) {
        // Clears what the previous round printed, so the count below belongs to this round alone.
        HStandinReset();
        HStandinSetLowError(lowError);
        int32_t handle = -1;
        EXPECT_EQ(Open(OpenRequest{.generic = kGenericFive, .numGeneric = 1}, &handle),
                  kStatusWrongType);
        // The switch value doubles as the expected number of messages: 0 prints nothing, 1 prints
        // one line. The status is the same either way.
        ASSERT_EQ(HStandinPrintedCount(), lowError);
        if (lowError != 0) {
            EXPECT_STREQ(HStandinPrinted(0), kGenericNotString);
        }
    }
}

// ---- Successful opens ---------------------------------------------------------------------

struct OpenSuccessCase {
    const char* name;
    OpenRequest request;
    // The simulator camera whose handle must end up in the slot, which proves that the name
    // selected the right device.
    int camera;
    // "default" in any case is replaced by the name of the camera that was chosen. A name given
    // explicitly is kept as typed, so "kb-mono-a" stays in lower case.
    const char* deviceAfter;
    int32_t channels;
    // Both 10 and 12 bits lead to the 16-bit mono format, while 8-bit raw is delivered like 8-bit
    // gray.
    uint32_t outputFormat;
    // Without an explicit width the start column is taken off both sides: column 16 turns 1280
    // into 1280 - 2 * 16 = 1248. Rows work alike, so row 12 turns 1024 into 1000.
    int32_t imageWidth;
    int32_t imageHeight;
};

// clang-format off
const OpenSuccessCase kOpenSuccesses[] = {
    {"DefaultMixedCase", {.device = "DeFaULT"}, kMonoCamera, kMonoName, 1, kMediaTypeMono8,
     kMonoWidth, kMonoHeight},
    {"NameInOtherCase", {.device = "kb-mono-a"}, kMonoCamera, "kb-mono-a", 1, kMediaTypeMono8,
     kMonoWidth, kMonoHeight},
    {"NetworkNameLowerBgr24", {.device = "kb-color-b@eth192.0.2.20", .colorSpace = "bgr24"},
     kColorCamera, "kb-color-b@eth192.0.2.20", 3, kMediaTypeBGR8, kColorWidth, kColorHeight},
    {"NetworkNameWithoutDigits", {.device = kNetName}, kNetCamera, kNetName, 1, kMediaTypeMono8,
     64, 48},
    {"Gray10AsMono16", {.bits = 10}, kMonoCamera, kMonoName, 1, kMediaTypeMono16, kMonoWidth,
     kMonoHeight},
    {"Gray12AsMono16", {.bits = 12}, kMonoCamera, kMonoName, 1, kMediaTypeMono16, kMonoWidth,
     kMonoHeight},
    {"Raw8", {.colorSpace = "RAW"}, kMonoCamera, kMonoName, 1, kMediaTypeMono8, kMonoWidth,
     kMonoHeight},
    {"WidthFromStartColumn", {.startCol = 16}, kMonoCamera, kMonoName, 1, kMediaTypeMono8, 1248,
     kMonoHeight},
    {"HeightFromStartRow", {.startRow = 12}, kMonoCamera, kMonoName, 1, kMediaTypeMono8,
     kMonoWidth, 1000},
    {"PartAtCorner", {.imageWidth = 16, .imageHeight = 8, .startRow = 1016, .startCol = 1264},
     kMonoCamera, kMonoName, 1, kMediaTypeMono8, 16, 8},
    {"GenericMinusOne", {.generic = kGenericMinusOne, .numGeneric = 1}, kMonoCamera, kMonoName,
     1, kMediaTypeMono8, kMonoWidth, kMonoHeight},
    {"GenericMinusOneReal", {.generic = kGenericMinusOneReal, .numGeneric = 1}, kMonoCamera,
     kMonoName, 1, kMediaTypeMono8, kMonoWidth, kMonoHeight},
    {"GenericStrings", {.generic = kGenericStrings, .numGeneric = 2}, kMonoCamera, kMonoName, 1,
     kMediaTypeMono8, kMonoWidth, kMonoHeight},
    {"ExternalTriggerOnThreeModes", {.externalTrigger = "true", .port = 3}, kMonoCamera,
     kMonoName, 1, kMediaTypeMono8, kMonoWidth, kMonoHeight},
};
// clang-format on

class OpenSuccess : public AcqTest, public ::testing::WithParamInterface<OpenSuccessCase> {};

TEST_P(OpenSuccess, FillsInstanceSlotAndBoard) {
    const OpenSuccessCase& c = GetParam();
    // OpenOk carries the request through; from here the result is viewed from both sides, HALCON's
    // instance and the interface's own slot.
    int32_t handle = OpenOk(c.request);
    FGInstance* instance = HStandinInstance(handle);
    InstanceSlot* slot = SlotOfHandle(handle);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->board, nullptr);

    EXPECT_STREQ(instance->device, c.deviceAfter);
    EXPECT_STREQ(slot->board->deviceName, c.deviceAfter);
    EXPECT_EQ(instance->num_channels, c.channels);
    EXPECT_EQ(instance->image_width, c.imageWidth);
    EXPECT_EQ(instance->image_height, c.imageHeight);
    // The resolution and maximum fields follow the sensor, not the requested part. An image width
    // of 1248 therefore goes with a horizontal resolution of the full sensor width.
    int32_t maxWidth = slot->capability.maxWidth;
    int32_t maxHeight = slot->capability.maxHeight;
    EXPECT_EQ(instance->horizontal_resolution, maxWidth);
    EXPECT_EQ(instance->vertical_resolution, maxHeight);
    EXPECT_EQ(instance->generic_reserved, 0);
    EXPECT_EQ(instance->width_max, maxWidth);
    EXPECT_EQ(instance->height_max, maxHeight);
    EXPECT_EQ(instance->async_grab, 0);

    EXPECT_EQ(slot->cameraHandle, Sim().KbSimFirstHandle(c.camera));
    // The flag stays 0 after an open even though CameraPlay has been called, as the journal check
    // below confirms.
    EXPECT_EQ(slot->acquisitionStarted, 0);
    // These are the starting values of a new instance, the same for each row of the table. Slots
    // are reused, so they must not depend on what an earlier instance left there.
    EXPECT_EQ(slot->grabTimeout, 1000);
    EXPECT_EQ(slot->bufferCount, 1);
    EXPECT_STREQ(slot->in0Mode, "TriggerInput");
    EXPECT_STREQ(slot->out0Mode, "StrobeOutput");
    EXPECT_STREQ(slot->out1Mode, "GPOutput");
    EXPECT_EQ(slot->pwmCycle[0], 1000);
    EXPECT_EQ(slot->pwmCycle[1], 1000);
    EXPECT_EQ(slot->pwmDuty[0], 50);
    EXPECT_EQ(slot->pwmDuty[1], 50);
    EXPECT_NE(slot->board->BoardFrameBuffer[0], nullptr);
    // One buffer is allocated at open, in line with the buffer count of 1. The other places must
    // be null.
    for (int i = 1; i < kMaxFrameBuffers; ++i) EXPECT_EQ(slot->board->BoardFrameBuffer[i], nullptr);

    CameraHandle h = slot->cameraHandle;
    // The exact call, with this handle and format, must appear once. The total checked next rules
    // out a second call with another format.
    EXPECT_EQ(Sim().KbSimJournalCountOf(Call("CameraSetIspOutFormat", h, c.outputFormat).c_str()),
              1)
        << JournalText();
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSetIspOutFormat"), 1);
    EXPECT_EQ(Sim().KbSimJournalCountOf(("CameraPlay(" + std::to_string(h) + ")").c_str()), 1);

    HStandinCounts now = Counts();
    // Three bytes a pixel are reserved for mono cameras too, plus 1024. A 1280 x 1024 sensor needs
    // 3,932,160 + 1024 = 3,933,184 bytes. The sides are widened before the multiplication so that
    // it is not done in 32 bits.
    size_t frameBytes = size_t(maxWidth) * size_t(maxHeight) * 3 + 1024;
    // The two blocks are the board record and the single frame buffer; the byte count below ties
    // both to their exact sizes.
    EXPECT_EQ(now.live_allocations, baseline_.live_allocations + 2);
    EXPECT_EQ(now.live_bytes, baseline_.live_bytes + int64_t(sizeof(BoardRecord) + frameBytes));
}

INSTANTIATE_TEST_SUITE_P(Table, OpenSuccess, ::testing::ValuesIn(kOpenSuccesses),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Close, memory forms ------------------------------------------------------------------

TEST_F(AcqTest, CloseReleasesCameraAndMemoryWithoutPausing) {
    int32_t handle = OpenOk();
    // The handle is saved before the close, which sets the field in the slot to 0.
    CameraHandle h = SlotOfHandle(handle)->cameraHandle;
    InstanceSlot* slot = SlotOfHandle(handle);
    // Set by hand, so that close meets a slot marked as acquiring and still has to leave out a
    // pause call.
    slot->acquisitionStarted = 1;
    // Emptied so that the complete journal text can be compared: one release of the camera and
    // nothing else.
    Sim().KbSimJournalClear();
    ASSERT_EQ(Close(handle), H_MSG_OK);
    EXPECT_EQ(JournalText(), "CameraUnInit(" + std::to_string(h) + ")\n");
    // The slot pointer is still usable here because slots outlive the instances that occupy them.
    EXPECT_EQ(slot->board, nullptr);
    EXPECT_EQ(slot->cameraHandle, 0);
    EXPECT_EQ(slot->acquisitionStarted, 0);
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);
    EXPECT_EQ(Counts().live_allocations, baseline_.live_allocations);
    // The same camera and the same slot serve the next open.
    int32_t again = OpenOk();
    // Reopening must find the slot free again, which depends on close having cleared it.
    EXPECT_EQ(SlotOfHandle(again), slot);
}

// A release that HALCON refuses ends close at once: the camera is already gone, the board stays
// attached, and a later close finishes the job.
TEST_F(AcqTest, RefusedReleaseInCloseKeepsTheBoardForAnotherClose) {
    int32_t handle = OpenOk();
    InstanceSlot* slot = SlotOfHandle(handle);
    // The real buffer is kept aside, because the second close needs it to bring the counts back to
    // the baseline.
    uint8_t* buffer = slot->board->BoardFrameBuffer[0];
    // A block that HALCON did not hand out, so its release is refused with the unknown-block
    // error.
    static uint8_t notHalcons[16];
    slot->board->BoardFrameBuffer[0] = notHalcons;
    EXPECT_EQ(close_framegrabber(handle), H_STANDIN_ERR_UNKNOWN_BLOCK);
    ASSERT_EQ(HStandinProcessErrCount(), 1);
    EXPECT_STREQ(HStandinProcessErrCall(0, nullptr), kBufferFreeText);
    EXPECT_NE(slot->board, nullptr);
    // The camera is released before the memory, so its handle is already 0 although the board is
    // still attached.
    EXPECT_EQ(slot->cameraHandle, 0);
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);

    // With the real buffer back in place the next close can release both blocks.
    slot->board->BoardFrameBuffer[0] = buffer;
    ASSERT_EQ(Close(handle), H_MSG_OK);
    EXPECT_EQ(slot->board, nullptr);
    // One release of the camera across both closes: the second finds the handle at 0 and does not
    // release it again.
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraUnInit"), 1);
}

struct MemoryFormCase {
    const char* name;
    // Selects whether HALCON memory goes through the traced calls or the plain ones.
    int traceMemory;
};
const MemoryFormCase kMemoryForms[] = {{"Plain", 0}, {"Traced", 1}};

class MemoryForm : public AcqTest, public ::testing::WithParamInterface<MemoryFormCase> {};

// An open and close pair makes two allocations and two releases, and the switch decides which pair
// of counters moves. The other pair must stay still, so a call that ignores the switch is caught.
TEST_P(MemoryForm, OpenAndCloseAnnounceTheirCallTexts) {
    HStandinSetTraceMemory(GetParam().traceMemory);
    HStandinSetSpy(1);
    HStandinCounts before = Counts();
    int32_t handle = OpenOk();
    ASSERT_EQ(Close(handle), H_MSG_OK);
    HStandinCounts after = Counts();
    bool traced = GetParam().traceMemory != 0;
    EXPECT_EQ(after.traced_allocations - before.traced_allocations, traced ? 2 : 0);
    EXPECT_EQ(after.untraced_allocations - before.untraced_allocations, traced ? 0 : 2);
    EXPECT_EQ(after.traced_frees - before.traced_frees, traced ? 2 : 0);
    EXPECT_EQ(after.untraced_frees - before.untraced_frees, traced ? 0 : 2);
    // Four memory operations give three announcements, because the frame buffer's allocation is
    // not among them. The buffer is released before the board, whose record holds the pointer to
    // it.
    ASSERT_EQ(HStandinSpyCallCount(), 3);
    EXPECT_STREQ(HStandinSpyCall(0), kBoardAllocText);
    EXPECT_STREQ(HStandinSpyCall(1), kBufferFreeText);
    EXPECT_STREQ(HStandinSpyCall(2), kBoardFreeText);
    EXPECT_STREQ(HStandinLastSourceUnit(), "hAcqKorbelanti");
    EXPECT_GT(HStandinLastSourceLine(), 0);
}

TEST_P(MemoryForm, FailedOpenReleasesInTheSameForm) {
    HStandinSetTraceMemory(GetParam().traceMemory);
    HStandinCounts before = Counts();
    int32_t handle = -1;
    // Start column 700 leaves 1280 - 2 * 700 pixels, less than none, so the open is refused after
    // the board was allocated but before the frame buffer. That is why exactly one release is
    // expected.
    ASSERT_EQ(Open(OpenRequest{.startCol = 700}, &handle), kStatusPartOutside);
    HStandinCounts after = Counts();
    bool traced = GetParam().traceMemory != 0;
    EXPECT_EQ(after.traced_frees - before.traced_frees, traced ? 1 : 0);
    EXPECT_EQ(after.untraced_frees - before.untraced_frees, traced ? 0 : 1);
    EXPECT_EQ(after.live_allocations, before.live_allocations);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryForm, ::testing::ValuesIn(kMemoryForms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A device held by another instance ----------------------------------------------------

TEST_F(AcqTest, SecondOpenOfHeldCameraFailsInitAndLeavesTheFirstAlone) {
    int32_t first = OpenOk();
    CameraHandle h = SlotOfHandle(first)->cameraHandle;
    int32_t second = -1;
    // The camera is still in use, so its initialisation fails and the answer is the same as for a
    // camera that does not exist.
    EXPECT_EQ(Open(OpenRequest{}, &second), kStatusNoCamera);
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 1);
    EXPECT_EQ(Sim().KbSimFirstHandle(kMonoCamera), h);
    // The refused open never got a handle, so it must not release one; doing so would take the
    // camera from the first instance.
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraUnInit"), 0);
    const Himage* images = nullptr;
    int32_t count = 0;
    // A grab through the first instance shows that it still works, beyond its handle being
    // unchanged.
    EXPECT_EQ(grab_image(first, &images, &count), H_MSG_OK);
}

struct HeldDeviceCase {
    const char* name;
    // The first request is opened and kept; the second asks for the same device under another
    // spelling, through "default" or with other settings.
    OpenRequest first;
    OpenRequest second;
};

// The rows differ in how the second request names the device, so the check for a held camera must
// not rest on comparing the typed names exactly. An open with another color space is refused as
// well.
const HeldDeviceCase kHeldDevices[] = {
    {"SameName", {}, {}},
    {"NameInOtherCase", {}, {.device = "kb-mono-a"}},
    {"DefaultAfterName", {}, {.device = "default"}},
    {"OtherColorSpace", {.device = kColorName, .colorSpace = "BGR24"}, {.device = kColorName}},
};

class HeldDevice : public AcqTest, public ::testing::WithParamInterface<HeldDeviceCase> {};

// The simulator hands out a separate handle when told to: that handle is the refused open's own
// and goes back, the holder's stays, and the refused open does not touch the camera's settings.
TEST_P(HeldDevice, SeparateHandleIsRefusedAndReleased) {
    int32_t first = OpenOk(GetParam().first);
    CameraHandle held = SlotOfHandle(first)->cameraHandle;
    // Leaves the calls of the first open out of the counts below.
    Sim().KbSimJournalClear();
    // A forced success makes the second CameraInit return its own handle. Without it the open
    // would already fail there and never reach the check for a device in use.
    Sim().KbSimInjectStatus("CameraInit", kCameraStatusSuccess, kKbSimInjectOnce);
    int32_t second = -1;
    EXPECT_EQ(Open(GetParam().second, &second), kStatusDeviceOpen);
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), 1);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraInit"), 1);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraUnInit"), 1);
    // The total above allows one release; this line makes sure that it was not the holder's
    // handle.
    EXPECT_EQ(Sim().KbSimJournalCountOf(("CameraUnInit(" + std::to_string(held) + ")").c_str()), 0);
    EXPECT_EQ(Sim().KbSimJournalCountCalls("CameraSetIspOutFormat"), 0) << JournalText();
    // The two blocks of the first instance are all that remains, so the refused open kept no board
    // or buffer.
    EXPECT_EQ(Counts().live_allocations, baseline_.live_allocations + 2);
    const Himage* images = nullptr;
    int32_t count = 0;
    EXPECT_EQ(grab_image(first, &images, &count), H_MSG_OK);
    // A grab returns one image per channel, so the color camera opened as BGR24 must give three.
    EXPECT_EQ(count, HStandinInstance(first)->num_channels);
}

INSTANTIATE_TEST_SUITE_P(Table, HeldDevice, ::testing::ValuesIn(kHeldDevices),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- All 64 instances ---------------------------------------------------------------------

constexpr int kManyCameras = kMaxInstances + 1;

// Used both for the camera description and for the requests, so the names agree by construction.
// Two digits are enough for 0 to 64.
std::string ManyCameraName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "CAM-%02d", i);
    return name;
}

// Chart cameras, each with a thread that renders its frames and ends when the camera closes.
std::string ManyCameraText() {
    // One more camera than there are instances, so the last open is refused for want of an
    // instance and not of a camera. The small sensors keep 64 frame buffers cheap.
    std::string text;
    for (int i = 0; i < kManyCameras; ++i)
        text += "camera " + ManyCameraName(i) + "\nport USB3\nsensor 16 16\ntype mono\n";
    return text;
}

class ManyInstances : public AcqTest {
protected:
    // Replaces the fixture's camera set for this class. The text is static because the returned
    // pointer must stay valid after the function ends.
    const char* CameraText() const override {
        static const std::string text = ManyCameraText();
        return text.c_str();
    }
};

TEST_F(ManyInstances, SixtyFourOpenAtOnceThenTheSixtyFifthIsRefused) {
    std::vector<int32_t> opened;
    // The names are stored for the whole test, since the requests hold bare pointers into these
    // strings.
    std::vector<std::string> names;
    for (int i = 0; i < kManyCameras; ++i) names.push_back(ManyCameraName(i));
    for (int i = 0; i < kMaxInstances; ++i) {
        int32_t handle = -1;
        ASSERT_EQ(Open(OpenRequest{.device = names[i].c_str()}, &handle), H_MSG_OK) << i;
        opened.push_back(handle);
    }
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), kMaxInstances);

    FGClass* fgClass = HStandinClass(kInterfaceName);
    ASSERT_NE(fgClass, nullptr);
    // Asks the interface itself first: with its slots used up it must answer null. The open that
    // follows shows the status this turns into for a caller.
    FGInstance probe{};
    EXPECT_EQ(fgClass->OpenRequest(nullptr, &probe), nullptr);
    int32_t extra = -1;
    EXPECT_EQ(Open(OpenRequest{.device = names[kMaxInstances].c_str()}, &extra),
              H_STANDIN_ERR_NO_INSTANCE);
    // The refused open must not have taken a handle, nor cost one of the 64 its own.
    EXPECT_EQ(Sim().KbSimOpenHandleCount(), kMaxInstances);

    // A closed instance's slot is the one handed out next.
    constexpr int kClosed = 10;
    // An instance from the middle is closed, so the free slot has to be found by searching, not by
    // taking the end of the table.
    InstanceSlot* freed = SlotOfHandle(opened[kClosed]);
    ASSERT_EQ(Close(opened[kClosed]), H_MSG_OK);
    ASSERT_EQ(Open(OpenRequest{.device = names[kMaxInstances].c_str()}, &extra), H_MSG_OK);
    EXPECT_EQ(SlotOfHandle(extra), freed);
    const Himage* images = nullptr;
    int32_t count = 0;
    // The 65th camera delivers an image from the reused slot, so nothing left from its former user
    // gets in the way.
    EXPECT_EQ(grab_image(extra, &images, &count), H_MSG_OK);
}

}  // namespace
}  // namespace kbtest
