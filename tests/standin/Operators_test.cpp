// The acquisition operators end to end, driving the fake interface hAcqFakeCam.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StandinTest.h"

namespace {

constexpr const char* kFake = "FakeCam";
// The fake's status numbers and queries (tests/fixtures/fake_interface).
constexpr Herror kFakeOpenFailure = 5302;
constexpr Herror kFakeGrabFailure = 5322;
constexpr Herror kFakeNotStarted = 5304;
constexpr Herror kFakeUnknownParam = 5321;
// Must equal the limit the fake states in its class record, as the limit test opens exactly this
// many and expects the next to fail.
constexpr int32_t kFakeMaxInstances = 4;
constexpr int32_t kQueryInfo = 2;
constexpr int32_t kQueryDefaults = 3;
constexpr int32_t kQueryParameters = 4;
// Answers with how often the fake's FGInit has run.
constexpr int32_t kQueryInitCalls = 5;
// Handles start out with this value, so one that still holds it afterwards shows that a failed
// open wrote nothing.
constexpr int32_t kNoHandle = 0;

// putenv keeps the text it is given.
char gPathInBin[] = "HALCON_ACQ_PATH=" KB_BIN_DIR;
// A directory that does not exist, below the real one, so that a search limited to the variable
// finds no library.
char gPathNowhere[] = "HALCON_ACQ_PATH=" KB_BIN_DIR "/no-such-directory";
char gPathUnset[] = "HALCON_ACQ_PATH=";

// The arguments of open_framegrabber with each one left to its default: -1 for numbers and
// "default" for texts. A test changes only what it is about.
struct OpenArgs {
    const char* name = kFake;
    int32_t horizontalResolution = -1, verticalResolution = -1, imageWidth = -1, imageHeight = -1,
            startRow = -1, startColumn = -1;
    const char* field = "default";
    int32_t bitsPerChannel = -1;
    const char* colorSpace = "default";
    // Not owned: the caller's array must last until Open returns. The instance gets its own copy.
    const Hcpar* generic = nullptr;
    int32_t numGeneric = 0;
    const char* externalTrigger = "default";
    const char* cameraType = "default";
    const char* device = "default";
    int32_t port = -1, lineIn = -1;
};

// Passes the fields on in the operator's order. Several neighbours share a type, so a swapped pair
// would compile; the tests use different numbers per field to catch it.
Herror Open(const OpenArgs& a, int32_t* handle) {
    return open_framegrabber(a.name, a.horizontalResolution, a.verticalResolution, a.imageWidth,
                             a.imageHeight, a.startRow, a.startColumn, a.field, a.bitsPerChannel,
                             a.colorSpace, a.generic, a.numGeneric, a.externalTrigger, a.cameraType,
                             a.device, a.port, a.lineIn, handle);
}

OpenArgs WithDevice(const char* device) {
    OpenArgs args;
    args.device = device;
    return args;
}

}  // namespace

// Opens go through OpenOrFail and are noted in opened_, so a test that stops at a failed ASSERT
// still leaves no instance behind. Later tests rely on that, since they check absolute instance
// counts and slots of a class record that stays loaded between tests.
class Operators : public StandinTest {
protected:
    // The search path has to be set before the info call, which may be what loads the fake. The
    // base SetUp comes last, because the deltas are counted from there.
    void SetUp() override {
        putenv(gPathInBin);
        // An info call first, so that no list of an earlier test is held when counting starts.
        fakeClass_ = FakeClass();
        StandinTest::SetUp();
    }
    // Closes what the test left open before the base class finishes. The status is ignored, as
    // this is clean-up and not a check.
    void TearDown() override {
        for (int32_t handle : opened_) close_framegrabber(handle);
        StandinTest::TearDown();
    }

    // Does not stop the test on failure: it returns kNoHandle, for which HStandinInstance gives
    // null, so callers that need the instance assert on that.
    int32_t OpenOrFail(const OpenArgs& args) {
        int32_t handle = kNoHandle;
        EXPECT_EQ(Open(args, &handle), H_MSG_OK);
        if (handle != kNoHandle) opened_.push_back(handle);
        return handle;
    }

    // Forgets the handle even if closing failed, so that TearDown does not close it a second time.
    void Close(int32_t handle) {
        EXPECT_EQ(close_framegrabber(handle), H_MSG_OK);
        std::erase(opened_, handle);
    }

    FGClass* FakeClass() {
        const char* info = nullptr;
        const Hcpar* values = nullptr;
        int32_t num = 0;
        EXPECT_EQ(info_framegrabber(kFake, kQueryInfo, &info, &values, &num), H_MSG_OK);
        return HStandinClass(kFake);
    }

    // Counts the occupied slots of the record's table. Compared with num_instances, it shows
    // whether the counter and the table still agree.
    int32_t CountOpenEntries(const FGClass& fgClass) {
        int32_t open = 0;
        for (FGInstance* entry : fgClass.instance) open += entry != nullptr ? 1 : 0;
        return open;
    }

    FGClass* fakeClass_ = nullptr;
    std::vector<int32_t> opened_;
};

TEST_F(Operators, DefaultsComeFromTheClassRecordAndTheDeviceAsWritten) {
    const int32_t handle = OpenOrFail(OpenArgs{});
    const FGInstance* instance = HStandinInstance(handle);
    ASSERT_NE(instance, nullptr);
    // The class record's numbers differ from one another wherever a mix-up is likely, so a default
    // written into the wrong field shows.
    EXPECT_EQ(instance->horizontal_resolution, 2);
    EXPECT_EQ(instance->vertical_resolution, 3);
    EXPECT_EQ(instance->image_width, 32);
    EXPECT_EQ(instance->image_height, 24);
    EXPECT_EQ(instance->start_row, 5);
    EXPECT_EQ(instance->start_col, 6);
    EXPECT_EQ(instance->field, 4);
    EXPECT_EQ(instance->bits_per_channel, 8);
    EXPECT_STREQ(instance->color_space, "Gray");
    // open_framegrabber has no argument for the gain, so the class record is its only source.
    EXPECT_EQ(instance->gain, 1.5);
    EXPECT_EQ(instance->external_trigger, 1);
    EXPECT_STREQ(instance->camera_type, "fake");
    EXPECT_EQ(instance->port, 7);
    EXPECT_EQ(instance->line_in, 8);
    // The fake rewrites only the device text "default", so it was handed over as written and
    // not replaced by the class record's "cam0".
    EXPECT_STREQ(instance->device, "fake-cam-1");
    // No generic values were passed, yet the instance holds one: a LONG_PAR of -1 stands for "none
    // given".
    ASSERT_EQ(instance->num_generic, 1);
    EXPECT_EQ(instance->generic[0].type, LONG_PAR);
    EXPECT_EQ(instance->generic[0].par.l, -1);
}

TEST_F(Operators, ExplicitValuesReachTheInterface) {
    OpenArgs args;
    args.horizontalResolution = 640;
    args.verticalResolution = 480;
    // Zero is a value like any other and must arrive as zero; only -1 asks for the default. The
    // same goes for the start row and the port.
    args.imageWidth = 0;
    args.imageHeight = 100;
    args.startRow = 0;
    args.startColumn = 10;
    args.field = "first";
    args.bitsPerChannel = 12;
    args.colorSpace = "RGB";
    args.externalTrigger = "false";
    args.cameraType = "cmos";
    args.device = "cam9";
    args.port = 0;
    args.lineIn = 1;
    const int32_t handle = OpenOrFail(args);
    const FGInstance* instance = HStandinInstance(handle);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->horizontal_resolution, 640);
    EXPECT_EQ(instance->vertical_resolution, 480);
    EXPECT_EQ(instance->image_width, 0);
    EXPECT_EQ(instance->image_height, 100);
    EXPECT_EQ(instance->start_row, 0);
    EXPECT_EQ(instance->start_col, 10);
    // The field is passed as a word and stored as a number: "first" becomes 1.
    EXPECT_EQ(instance->field, 1);
    EXPECT_EQ(instance->bits_per_channel, 12);
    EXPECT_STREQ(instance->color_space, "RGB");
    EXPECT_EQ(instance->external_trigger, 0);
    EXPECT_STREQ(instance->camera_type, "cmos");
    EXPECT_STREQ(instance->device, "cam9");
    EXPECT_EQ(instance->port, 0);
    EXPECT_EQ(instance->line_in, 1);
}

TEST_F(Operators, ExternalTriggerWords) {
    const struct {
        const char* word;
        // The word "default" takes the class record's setting, which is on, and so gives the same
        // 1 as "true".
        uint8_t value;
    } cases[] = {{"true", 1}, {"false", 0}, {"default", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        OpenArgs args;
        args.externalTrigger = c.word;
        const int32_t handle = OpenOrFail(args);
        ASSERT_NE(HStandinInstance(handle), nullptr);
        EXPECT_EQ(HStandinInstance(handle)->external_trigger, c.value);
        Close(handle);
    }
}

TEST_F(Operators, GenericValuesAreCopiedIntoTheInstance) {
    // An array and not a literal, as the test overwrites it after the open.
    char text[] = "trigger=on";
    Hcpar generic[3]{};
    generic[0].type = STRING_PAR;
    generic[0].par.s = text;
    generic[1].type = LONG_PAR;
    generic[1].par.l = 5;
    generic[2].type = DOUBLE_PAR;
    generic[2].par.f = -1.0;
    OpenArgs args;
    args.generic = generic;
    args.numGeneric = 3;
    const int32_t handle = OpenOrFail(args);
    // Both texts have ten characters, so the new one fits. If the instance had kept the pointer
    // and not a copy, the comparison below would read the new text.
    std::strcpy(text, "changed!!!");
    const FGInstance* instance = HStandinInstance(handle);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->num_generic, 3);
    // The array itself must be a copy too, since the caller's may go out of scope while the
    // instance is open.
    EXPECT_NE(instance->generic, generic);
    EXPECT_EQ(instance->generic[0].type, STRING_PAR);
    EXPECT_STREQ(instance->generic[0].par.s, "trigger=on");
    EXPECT_EQ(instance->generic[1].par.l, 5);
    EXPECT_EQ(instance->generic[2].par.f, -1.0);
}

namespace {

// Named objects and not temporaries, because the table keeps only their c_str() pointers. They
// must stay above the table and unchanged for as long as it is used.
const std::string kLongDevice(2000, 'd');
const std::string kLongColorSpace(100, 'c');

struct OpenRefusal {
    const char* label;
    OpenArgs args;
    // Passes null as the place for the handle, which OpenArgs cannot express.
    bool nullHandle;
    Herror status;
};

// Takes a plain function pointer, so the lambdas in the table cannot capture; they reach the long
// texts only because those are at namespace scope.
OpenArgs Modified(void (*change)(OpenArgs&)) {
    OpenArgs args;
    change(args);
    return args;
}

const OpenRefusal kOpenRefusals[] = {
    {"null_name", Modified([](OpenArgs& a) { a.name = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"empty_name", Modified([](OpenArgs& a) { a.name = ""; }), false, H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_handle", OpenArgs{}, true, H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_field", Modified([](OpenArgs& a) { a.field = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_color_space", Modified([](OpenArgs& a) { a.colorSpace = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_trigger", Modified([](OpenArgs& a) { a.externalTrigger = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_camera_type", Modified([](OpenArgs& a) { a.cameraType = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"null_device", Modified([](OpenArgs& a) { a.device = nullptr; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"unknown_field", Modified([](OpenArgs& a) { a.field = "sideways"; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"unknown_trigger", Modified([](OpenArgs& a) { a.externalTrigger = "maybe"; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"device_too_long", Modified([](OpenArgs& a) { a.device = kLongDevice.c_str(); }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"color_space_too_long", Modified([](OpenArgs& a) { a.colorSpace = kLongColorSpace.c_str(); }),
     false, H_STANDIN_ERR_BAD_ARGUMENT},
    {"negative_generic_count", Modified([](OpenArgs& a) { a.numGeneric = -1; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"generic_count_without_values", Modified([](OpenArgs& a) { a.numGeneric = 2; }), false,
     H_STANDIN_ERR_BAD_ARGUMENT},
    {"unknown_interface", Modified([](OpenArgs& a) { a.name = "NoSuchCam"; }), false,
     H_STANDIN_ERR_NO_INTERFACE},
    {"library_without_init", Modified([](OpenArgs& a) { a.name = "FakeCamNoInit"; }), false,
     H_STANDIN_ERR_NO_INTERFACE},
    {"interface_refuses_instance", WithDevice("refuse"), false, H_STANDIN_ERR_NO_INSTANCE},
    {"instance_place_outside_record", WithDevice("stray"), false, H_STANDIN_ERR_NO_INSTANCE},
    {"interface_open_fails", WithDevice("fail"), false, kFakeOpenFailure},
};

// Operators is a plain fixture, so the parameter support is added beside it and the set-up is
// shared with the unparameterised tests.
class OpenRefused : public Operators, public testing::WithParamInterface<OpenRefusal> {};

}  // namespace

// Compares the class record and the memory with their state before the call, as a refusal may come
// after the interface has already taken an instance or a buffer.
TEST_P(OpenRefused, LeavesNoInstanceBehind) {
    const OpenRefusal& c = GetParam();
    FGClass* fgClass = fakeClass_;
    ASSERT_NE(fgClass, nullptr);
    const int32_t instancesBefore = fgClass->num_instances;
    int32_t handle = kNoHandle;
    EXPECT_EQ(Open(c.args, c.nullHandle ? nullptr : &handle), c.status);
    // The caller's handle must not be written on failure, so it keeps its starting value.
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_EQ(fgClass->num_instances, instancesBefore);
    EXPECT_EQ(CountOpenEntries(*fgClass), instancesBefore);
    // Whatever the interface took from HALCON it gave back; the stand-in's own records are not
    // HALCON memory.
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(BytesDelta(), 0);
    EXPECT_EQ(Counts().unknown_frees, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRefused, testing::ValuesIn(kOpenRefusals),
                         [](const testing::TestParamInfo<OpenRefusal>& info) {
                             // The label ends up in the test's name, which allows only letters,
                             // digits and underscores, hence the underscores in the table.
                             return std::string(info.param.label);
                         });

TEST_F(Operators, OpenAndCloseKeepTheClassRecordsInstancesRight) {
    FGClass* fgClass = fakeClass_;
    ASSERT_NE(fgClass, nullptr);
    const int32_t first = OpenOrFail(WithDevice("a"));
    const int32_t second = OpenOrFail(WithDevice("b"));
    EXPECT_NE(first, second);
    // An absolute count, which holds only because earlier tests have closed all their instances.
    EXPECT_EQ(fgClass->num_instances, 2);
    EXPECT_EQ(fgClass->instance[0], HStandinInstance(first));
    EXPECT_EQ(fgClass->instance[1], HStandinInstance(second));
    EXPECT_EQ(LiveDelta(), 2);  // one buffer each, taken by the fake
    Close(first);
    EXPECT_EQ(fgClass->num_instances, 1);
    // Closing empties the slot and does not move the second instance down; the interface and the
    // handles keep pointing to the same place.
    EXPECT_EQ(fgClass->instance[0], nullptr);
    EXPECT_EQ(HStandinInstance(first), nullptr);
    // Called directly and not through Close, since this time a refusal is expected: a handle is
    // dead after its first close.
    EXPECT_EQ(close_framegrabber(first), H_STANDIN_ERR_BAD_HANDLE);
    Close(second);
    EXPECT_EQ(fgClass->num_instances, 0);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Operators, InstanceLimitOfTheInterfaceHolds) {
    std::vector<int32_t> handles;
    // Fills the four slots 0 to 3, so handles[1] belongs to slot 1.
    for (int32_t i = 0; i < kFakeMaxInstances; ++i) handles.push_back(OpenOrFail(OpenArgs{}));
    int32_t extra = kNoHandle;
    EXPECT_EQ(Open(OpenArgs{}, &extra), H_STANDIN_ERR_NO_INSTANCE);
    Close(handles[1]);
    // The only free slot is the one just closed, so the new instance must take slot 1 and not be
    // refused because of the number of opens so far.
    const int32_t again = OpenOrFail(OpenArgs{});
    EXPECT_EQ(HStandinClass(kFake)->instance[1], HStandinInstance(again));
}

TEST_F(Operators, TracedMemoryOfTheInterfaceIsCountedWithItsSource) {
    // Switched on before the open, because the fake takes its buffer during the open and that is
    // the one allocation counted below.
    HStandinSetTraceMemory(1);
    const int32_t handle = OpenOrFail(OpenArgs{});
    const HStandinCounts counts = Counts();
    EXPECT_EQ(counts.traced_allocations, 1);
    EXPECT_EQ(counts.untraced_allocations, 0);
    EXPECT_STREQ(HStandinLastSourceUnit(), "hAcqFakeCam");
    Close(handle);
    EXPECT_EQ(Counts().traced_frees, 1);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Operators, ImagesLiveUntilTheNextGrabAndGoAtClose) {
    const int32_t handle = OpenOrFail(OpenArgs{});
    // Already includes the buffer the fake took at the open, so an image shows as exactly one
    // more.
    const int64_t liveOpen = LiveDelta();
    const Himage* images = nullptr;
    int32_t num = 0;
    ASSERT_EQ(grab_image(handle, &images, &num), H_MSG_OK);
    ASSERT_EQ(num, 1);
    EXPECT_EQ(images[0].kind, BYTE_IMAGE);
    EXPECT_EQ(images[0].width, 32);
    EXPECT_EQ(images[0].height, 24);
    // The fake fills an image with the number of the grab: 1 here and 2 after the next one.
    // Checking the last pixel, 32 * 24 - 1 = 767, as well shows that the whole image is filled.
    EXPECT_EQ(images[0].pixel.b[0], 1);
    EXPECT_EQ(images[0].pixel.b[32 * 24 - 1], 1);
    EXPECT_EQ(LiveDelta(), liveOpen + 1);
    const void* firstPixels = images[0].pixel.p;

    ASSERT_EQ(grab_image(handle, &images, &num), H_MSG_OK);
    EXPECT_EQ(images[0].pixel.b[0], 2);
    // Still one image and not two: the second grab has released the first one's pixels. Pointers
    // from an earlier grab are therefore invalid after the next.
    EXPECT_EQ(LiveDelta(), liveOpen + 1);
    HStandinBlock info{};
    // The allocator may hand out the same address again. Then the block found there would be the
    // new image, so the old address is only looked up if it differs.
    if (images[0].pixel.p != firstPixels) {
        EXPECT_EQ(HStandinBlockInfo(firstPixels, &info), 0);
    }
    EXPECT_EQ(Counts().images_created, 2);

    Close(handle);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(Counts().unknown_frees, 0);
}

TEST_F(Operators, ColourAndWideGrabsDeliverTheirChannels) {
    const struct {
        const char* colorSpace;
        int32_t bits;
        int32_t channels;
        // In these cases 8 bits give byte images, while 12 and 16 bits give two-byte ones; the
        // colour space decides on one channel or three.
        int32_t kind;
    } cases[] = {
        {"RGB", 8, 3, BYTE_IMAGE}, {"Gray", 12, 1, UINT2_IMAGE}, {"RGB", 16, 3, UINT2_IMAGE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorSpace << " " << c.bits);
        OpenArgs args;
        args.colorSpace = c.colorSpace;
        args.bitsPerChannel = c.bits;
        const int32_t handle = OpenOrFail(args);
        const Himage* images = nullptr;
        int32_t num = 0;
        ASSERT_EQ(grab_image(handle, &images, &num), H_MSG_OK);
        ASSERT_EQ(num, c.channels);
        for (int32_t channel = 0; channel < num; ++channel) {
            EXPECT_EQ(images[channel].kind, c.kind);
            // The pixels lie in a union, so the kind decides which member may be read; two-byte
            // pixels are one level deeper, at u.p.
            const int32_t first =
                c.kind == BYTE_IMAGE ? images[channel].pixel.b[0] : images[channel].pixel.u.p[0];
            // The first grab of a new instance starts at 1 and each channel adds its index, so RGB
            // gives 1, 2 and 3. Channels in the wrong order would show.
            EXPECT_EQ(first, 1 + channel);
        }
        Close(handle);
    }
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Operators, ImagesOfAFailedGrabAreReleasedToo) {
    const int32_t handle = OpenOrFail(WithDevice("grabfail"));
    const Himage* images = nullptr;
    // A number no grab would deliver, so that an unchanged value proves the place was not written.
    int32_t num = -4;
    EXPECT_EQ(grab_image(handle, &images, &num), kFakeGrabFailure);
    EXPECT_EQ(images, nullptr);
    EXPECT_EQ(num, -4);
    EXPECT_EQ(Counts().images_created, 1);
    // The second failure must first release the image of the first one. Otherwise three blocks
    // would be live below and not two.
    EXPECT_EQ(grab_image(handle, &images, &num), kFakeGrabFailure);
    EXPECT_EQ(LiveDelta(), 2);  // the fake's buffer and the one image of the last grab
    Close(handle);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Operators, AChannelCountBeyondTheRecordsIsRefused) {
    const int32_t handle = OpenOrFail(WithDevice("badcount"));
    const Himage* images = nullptr;
    int32_t num = 0;
    EXPECT_EQ(grab_image(handle, &images, &num), H_STANDIN_ERR_BAD_ANSWER);
    EXPECT_EQ(images, nullptr);
}

TEST_F(Operators, AsynchronousGrabNeedsItsStart) {
    const int32_t handle = OpenOrFail(OpenArgs{});
    const Himage* images = nullptr;
    int32_t num = 0;
    EXPECT_EQ(grab_image_async(handle, -1.0, &images, &num), kFakeNotStarted);
    ASSERT_EQ(grab_image_start(handle, -1.0), H_MSG_OK);
    ASSERT_EQ(grab_image_async(handle, -1.0, &images, &num), H_MSG_OK);
    EXPECT_EQ(num, 1);
    // Still image number 1, so the refused call before the start has not used up a grab.
    EXPECT_EQ(images[0].pixel.b[0], 1);
}

TEST_F(Operators, ParametersPassThroughBothWays) {
    const int32_t handle = OpenOrFail(OpenArgs{});
    Hcpar value{};
    value.type = LONG_PAR;
    value.par.l = 1234;
    ASSERT_EQ(set_framegrabber_param(handle, "exposure", &value, 1), H_MSG_OK);
    // The operator is not told how large the array is, so the caller must provide enough room for
    // any answer.
    Hcpar answer[8]{};
    int32_t num = 0;
    ASSERT_EQ(get_framegrabber_param(handle, "exposure", answer, &num), H_MSG_OK);
    ASSERT_EQ(num, 1);
    EXPECT_EQ(answer[0].type, LONG_PAR);
    EXPECT_EQ(answer[0].par.l, 1234);
    EXPECT_EQ(set_framegrabber_param(handle, "nonsense", &value, 1), kFakeUnknownParam);
    EXPECT_EQ(get_framegrabber_param(handle, "nonsense", answer, &num), kFakeUnknownParam);
    // Zero values are refused too: setting a parameter needs at least one.
    EXPECT_EQ(set_framegrabber_param(handle, "exposure", &value, 0), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(set_framegrabber_param(handle, nullptr, &value, 1), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(set_framegrabber_param(handle, "exposure", nullptr, 1), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(get_framegrabber_param(handle, "exposure", nullptr, &num),
              H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(get_framegrabber_param(handle, "exposure", answer, nullptr),
              H_STANDIN_ERR_BAD_ARGUMENT);
}

TEST_F(Operators, EveryHandleOperationRefusesAHandleThatIsNotOpen) {
    const int32_t closed = OpenOrFail(OpenArgs{});
    Close(closed);
    // Besides numbers that were not handed out, this tries one that was valid until a moment ago.
    const int32_t handles[] = {0, -1, 9999, closed};
    for (int32_t handle : handles) {
        SCOPED_TRACE(handle);
        const Himage* images = nullptr;
        int32_t num = 0;
        Hcpar values[8]{};
        // Gives the value a proper type, so that the handle is the only thing wrong with the call.
        values[0].type = LONG_PAR;
        EXPECT_EQ(close_framegrabber(handle), H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(grab_image(handle, &images, &num), H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(grab_image_start(handle, 0.0), H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(grab_image_async(handle, 0.0, &images, &num), H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(set_framegrabber_param(handle, "exposure", values, 1), H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(get_framegrabber_param(handle, "exposure", values, &num),
                  H_STANDIN_ERR_BAD_HANDLE);
        EXPECT_EQ(HStandinInstance(handle), nullptr);
    }
    // Both the handle and the places are bad here. The answer shows that the places are checked
    // before the handle.
    EXPECT_EQ(grab_image(kNoHandle, nullptr, nullptr), H_STANDIN_ERR_BAD_ARGUMENT);
}

TEST_F(Operators, InfoListsBelongToTheStandinUntilTheNextInfoCall) {
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    ASSERT_EQ(info_framegrabber(kFake, kQueryParameters, &info, &values, &num), H_MSG_OK);
    EXPECT_STREQ(info, "Parameters.");
    ASSERT_EQ(num, 2);
    EXPECT_STREQ(values[0].par.s, "exposure");
    EXPECT_STREQ(values[1].par.s, "frame_count");
    EXPECT_EQ(LiveDelta(), 1);
    // Kept only as an address to look up. After the next info call it must not be read any more.
    const Hcpar* previous = values;

    ASSERT_EQ(info_framegrabber(kFake, kQueryInfo, &info, &values, &num), H_MSG_OK);
    EXPECT_STREQ(info, "Fake camera.");
    // An answer without a list resets both places, so the caller is not left with the pointer of
    // the previous list.
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(num, 0);
    HStandinBlock block{};
    // Zero means that no live block is known at that address: the old list went even though the
    // new call brought none.
    EXPECT_EQ(HStandinBlockInfo(previous, &block), 0);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(Counts().unknown_frees, 0);
}

TEST_F(Operators, InfoDefaultsComeFromTheClassRecord) {
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    ASSERT_EQ(info_framegrabber(kFake, kQueryDefaults, &info, &values, &num), H_MSG_OK);
    // The list follows the order of the open arguments, with the gain added at index 9. The values
    // sampled below are those that the test of the defaults finds in an instance.
    ASSERT_EQ(num, 15);
    EXPECT_EQ(values[0].par.l, 2);
    EXPECT_EQ(values[5].par.l, 6);
    EXPECT_STREQ(values[6].par.s, "progressive");
    EXPECT_STREQ(values[8].par.s, "Gray");
    EXPECT_EQ(values[9].par.f, 1.5);
    EXPECT_STREQ(values[10].par.s, "true");
    // Info reports the class record's device, although an open does not put it in place of
    // "default".
    EXPECT_STREQ(values[12].par.s, "cam0");
    EXPECT_EQ(values[14].par.l, 8);
    // Makes the next allocation fail with status 6001, which is the one for the list. The status
    // must come through, and the list of the call before must be gone as well.
    HStandinFailAllocation(1, 6001);
    EXPECT_EQ(info_framegrabber(kFake, kQueryDefaults, &info, &values, &num), 6001);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Operators, InfoRefusesNullPlaces) {
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    // One place is null per call, so each check is tested by itself.
    EXPECT_EQ(info_framegrabber(kFake, kQueryInfo, nullptr, &values, &num),
              H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(info_framegrabber(kFake, kQueryInfo, &info, nullptr, &num),
              H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(info_framegrabber(kFake, kQueryInfo, &info, &values, nullptr),
              H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(info_framegrabber(nullptr, kQueryInfo, &info, &values, &num),
              H_STANDIN_ERR_BAD_ARGUMENT);
}

TEST_F(Operators, OneInterfaceUnderNameAndPathIsInitialisedOnce) {
    char file[512];
    ASSERT_EQ(HStandinInterfaceFile(kFake, file, sizeof file), H_MSG_OK);
    const std::string path = std::string(KB_BIN_DIR) + "/" + file;
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    // SetUp has already loaded the fake by its short name. The full path must lead to that same
    // record and not to a second initialisation, so the count stays at 1.
    ASSERT_EQ(info_framegrabber(path.c_str(), kQueryInitCalls, &info, &values, &num), H_MSG_OK);
    ASSERT_EQ(num, 1);
    EXPECT_EQ(values[0].par.l, 1);
    ASSERT_EQ(info_framegrabber(kFake, kQueryInitCalls, &info, &values, &num), H_MSG_OK);
    EXPECT_EQ(values[0].par.l, 1);
    EXPECT_EQ(HStandinClass(path.c_str()), HStandinClass(kFake));
    // The lookup never loads: an unknown name gives null and so does a null name.
    EXPECT_EQ(HStandinClass("NeverLoaded"), nullptr);
    EXPECT_EQ(HStandinClass(nullptr), nullptr);
}

// The only test that uses hAcqFakeCamFailInit, so that it alone decides when it is loaded.
TEST_F(Operators, SearchPathAndAFailingInitialisation) {
    const char* name = "FakeCamFailInit";
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    int32_t handle = kNoHandle;
    OpenArgs args;
    args.name = name;
    if (HStandinClass(name) == nullptr) {  // not yet loaded by an earlier repetition
        putenv(gPathNowhere);
        EXPECT_EQ(info_framegrabber(name, kQueryInfo, &info, &values, &num),
                  H_STANDIN_ERR_NO_INTERFACE);
        EXPECT_EQ(HStandinClass(name), nullptr);
        // Without the variable the library is found beside the stand-in.
        putenv(gPathUnset);
        // The status 5 comes from the library's FGInit. That it is reached at all shows that the
        // failed search before was not remembered as final.
        EXPECT_EQ(Open(args, &handle), 5);
    }
    // FGInit's failure is remembered: it is not called again.
    EXPECT_EQ(Open(args, &handle), 5);
    EXPECT_EQ(info_framegrabber(name, kQueryInfo, &info, &values, &num), 5);
    FGClass* fgClass = HStandinClass(name);
    // The record exists although the initialisation failed, but its functions are not filled in.
    // The operators must therefore stop at the remembered status before they call through it.
    ASSERT_NE(fgClass, nullptr);
    EXPECT_EQ(fgClass->Open, nullptr);
    EXPECT_EQ(handle, kNoHandle);
    putenv(gPathInBin);
}

// The rule the operators load by is the one the tries report, file for file, with what became
// of each at the last load: `kbacq check` names these and loads none itself.
TEST_F(Operators, InterfaceTriesFollowTheLoadingRule) {
    char file[512];
    ASSERT_EQ(HStandinInterfaceFile("NoSuchCam", file, sizeof file), H_MSG_OK);
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t num = 0;
    HStandinInterfaceTry tries[4];

    putenv(gPathNowhere);
    EXPECT_EQ(HStandinInterfaceTries("NoSuchCam", tries, 4), 1);
    EXPECT_EQ(std::string(tries[0].path), std::string(KB_BIN_DIR) + "/no-such-directory/" + file);
    EXPECT_STREQ(tries[0].origin, "HALCON_ACQ_PATH");
    EXPECT_EQ(info_framegrabber("NoSuchCam", kQueryInfo, &info, &values, &num),
              H_STANDIN_ERR_NO_INTERFACE);
    // Asked again after the load, because the outcome is that of the last load and there was none
    // before.
    ASSERT_EQ(HStandinInterfaceTries("NoSuchCam", tries, 4), 1);
    // rfind with position 0 tests for a beginning. What follows it is the loader's message, which
    // differs by platform.
    EXPECT_EQ(std::string(tries[0].outcome).rfind("does not load: ", 0), 0u) << tries[0].outcome;

    // A directory written with backslashes only, as Windows gives it, gets its file joined with
    // one there, so that the path shown holds one kind; elsewhere a backslash is no separator
    // and a slash joins.
    static char pathWithBackslashes[] = "HALCON_ACQ_PATH=C:\\halcon\\bin\\x64-win64";
    // The array is static because the environment keeps pointing to it until another putenv
    // replaces it.
    putenv(pathWithBackslashes);
    const bool windows = std::string(file).find(".dll") != std::string::npos;
    ASSERT_EQ(HStandinInterfaceTries("NoSuchCam", tries, 4), 1);
    EXPECT_EQ(std::string(tries[0].path),
              std::string("C:\\halcon\\bin\\x64-win64") + (windows ? "\\" : "/") + file);

    // Without the variable: the loader's search, then beside the stand-in.
    putenv(gPathUnset);
    ASSERT_EQ(HStandinInterfaceTries("NoSuchCam", tries, 4), 2);
    EXPECT_STREQ(tries[0].path, file);
    EXPECT_NE(std::string(tries[0].origin).find("loader's search path"), std::string::npos);
    // True only if the path ends with the file name; the directory before it depends on where the
    // build lies.
    EXPECT_EQ(std::string(tries[1].path).find(file),
              std::string(tries[1].path).size() - std::strlen(file));
    EXPECT_STREQ(tries[1].origin, "beside the HALCON stand-in");
    // The return value is the full number of tries even when the array is too small, so a caller
    // can tell that some are missing.
    EXPECT_EQ(HStandinInterfaceTries("NoSuchCam", tries, 1), 2);  // counts what did not fit

    // A path, relative or not, is taken as given whatever the variable says.
    putenv(gPathInBin);
    for (const char* path : {"bin/libhAcqX.so", "./hAcqX.dll", "/opt/acq/libhAcqX.so"}) {
        ASSERT_EQ(HStandinInterfaceTries(path, tries, 4), 1) << path;
        EXPECT_STREQ(tries[0].path, path);
        EXPECT_STREQ(tries[0].origin, "the path as given");
    }
    // A library without FGInit loads, and is said to.
    const std::string noInit = std::string(KB_BIN_DIR) + "/" + KB_SDK_FILE;
    // The SDK's library serves as one that loads but is no interface.
    EXPECT_EQ(info_framegrabber(noInit.c_str(), kQueryInfo, &info, &values, &num),
              H_STANDIN_ERR_NO_INTERFACE);
    ASSERT_EQ(HStandinInterfaceTries(noInit.c_str(), tries, 4), 1);
    EXPECT_STREQ(tries[0].outcome, "loads, but exports no FGInit");

    EXPECT_EQ(HStandinInterfaceTries(nullptr, tries, 4), -1);
    EXPECT_EQ(HStandinInterfaceTries("", tries, 4), -1);
    EXPECT_EQ(HStandinInterfaceTries("X", nullptr, 1), -1);
    // With room for none, a null array is allowed and the call only counts: one try, as the
    // variable is set. With room for one, the same null is refused.
    EXPECT_EQ(HStandinInterfaceTries("X", nullptr, 0), 1);
}

TEST_F(Operators, InterfaceFileNames) {
    char file[64];
    ASSERT_EQ(HStandinInterfaceFile("Korbelanti", file, sizeof file), H_MSG_OK);
    const std::string bare(file);
    // Searched for and not compared whole, since the prefix and the extension depend on the
    // platform.
    EXPECT_NE(bare.find("hAcqKorbelanti."), std::string::npos);
    EXPECT_EQ(bare.find('/'), std::string::npos);
    // A separator of either kind or a library extension marks a text as a file, which is returned
    // without any addition.
    const char* paths[] = {"/opt/acq/libhAcqX.so", "hAcqX.dll", "dir\\hAcqX", "./hAcqX"};
    for (const char* path : paths) {
        ASSERT_EQ(HStandinInterfaceFile(path, file, sizeof file), H_MSG_OK);
        EXPECT_STREQ(file, path);
    }
    // The name alone needs more than 8 bytes, so it is refused; a cut name could point to another
    // library.
    EXPECT_EQ(HStandinInterfaceFile("Korbelanti", file, 8), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HStandinInterfaceFile(nullptr, file, sizeof file), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HStandinInterfaceFile("Korbelanti", nullptr, 8), H_STANDIN_ERR_BAD_ARGUMENT);
}
