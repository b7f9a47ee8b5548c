// HALCON's services to an interface: error processing, spy, printing, switches, global
// variables, images and open defaults.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "StandinTest.h"

using Services = StandinTest;

class ProcessErrAnswer : public StandinTest, public testing::WithParamInterface<Herror> {};

TEST_P(ProcessErrAnswer, AnswersAsToldAndRecordsTheCall) {
    const Herror answer = GetParam();
    HStandinSetProcessErrAnswer(answer);
    EXPECT_EQ(HProcessErr("HAlloc (proc_id,...)", 6001, 77, "hAcqKorbelanti"), answer);
    // Null texts are accepted and recorded as empty ones. As this is the later call, it also
    // decides the last source unit and line checked below: "" and 78.
    EXPECT_EQ(HProcessErr(nullptr, 5322, 78, nullptr), answer);
    ASSERT_EQ(HStandinProcessErrCount(), 2);
    Herror err = 0;
    EXPECT_STREQ(HStandinProcessErrCall(0, &err), "HAlloc (proc_id,...)");
    EXPECT_EQ(err, 6001);
    EXPECT_STREQ(HStandinProcessErrCall(1, &err), "");
    EXPECT_EQ(err, 5322);
    // Indices run from 0 to the count less one. Anything outside gives a null pointer, which can
    // be told from the empty text of a recorded null message.
    EXPECT_EQ(HStandinProcessErrCall(2, &err), nullptr);
    EXPECT_EQ(HStandinProcessErrCall(-1, &err), nullptr);
    EXPECT_STREQ(HStandinLastSourceUnit(), "");
    EXPECT_EQ(HStandinLastSourceLine(), 78);
    EXPECT_EQ(Counts().process_err_calls, 2);
}

// H_MSG_OK is among the answers because an interface may be told to carry on after an error; the
// call has to be recorded in that case too.
INSTANTIATE_TEST_SUITE_P(Answers, ProcessErrAnswer, testing::Values(H_MSG_OK, 5302, 9999));

TEST_F(Services, ProcessErrAnswersOneAfterReset) {
    HStandinSetProcessErrAnswer(4711);
    HStandinReset();
    EXPECT_EQ(HProcessErr("x", 5, 1, "u"), H_MSG_OK);
}

TEST_F(Services, SpyAndPrintedMessagesAreRecordedInOrder) {
    IOSpyProcCall("first call", 10, "hAcqKorbelanti");
    IOSpyProcCall("second call", 20, "otherUnit");
    // A printed message has no source place of its own, so the last source unit and line stay
    // those of the second spy call.
    IOPrintErrorMessage("Generic parameter accepts only string values!");
    IOPrintErrorMessage(nullptr);
    ASSERT_EQ(HStandinSpyCallCount(), 2);
    EXPECT_STREQ(HStandinSpyCall(0), "first call");
    EXPECT_STREQ(HStandinSpyCall(1), "second call");
    EXPECT_EQ(HStandinSpyCall(2), nullptr);
    EXPECT_STREQ(HStandinLastSourceUnit(), "otherUnit");
    EXPECT_EQ(HStandinLastSourceLine(), 20);
    ASSERT_EQ(HStandinPrintedCount(), 2);
    EXPECT_STREQ(HStandinPrinted(0), "Generic parameter accepts only string values!");
    EXPECT_STREQ(HStandinPrinted(1), "");
    EXPECT_EQ(HStandinPrinted(5), nullptr);
    const HStandinCounts counts = Counts();
    EXPECT_EQ(counts.spy_calls, 2);
    EXPECT_EQ(counts.printed_messages, 2);

    HStandinReset();
    EXPECT_EQ(HStandinSpyCallCount(), 0);
    EXPECT_EQ(HStandinPrintedCount(), 0);
    EXPECT_EQ(HStandinSpyCall(0), nullptr);
    EXPECT_STREQ(HStandinLastSourceUnit(), "");
    EXPECT_EQ(Counts().spy_calls, 0);
}

TEST_F(Services, SwitchesSetHalconsDataAndResetClearsThem) {
    EXPECT_EQ(HTraceMemory, 0);
    EXPECT_EQ(HROInfo.spy, 0);
    EXPECT_EQ(HROInfo.spy_proc, 0);
    EXPECT_EQ(HDoLowError, 0);
    EXPECT_EQ(HROInfo.cache_line_hint, 64);
    // Any value other than 0 switches tracing on and is stored as 1: 5 goes in and 1 comes out.
    HStandinSetTraceMemory(5);
    // One call switches both spy flags, which are checked separately below.
    HStandinSetSpy(1);
    HStandinSetLowError(1);
    HStandinSetCacheLineHint(8);
    EXPECT_EQ(HTraceMemory, 1);
    EXPECT_NE(HROInfo.spy, 0);
    EXPECT_NE(HROInfo.spy_proc, 0);
    EXPECT_NE(HDoLowError, 0);
    EXPECT_EQ(HROInfo.cache_line_hint, 8);
    // Puts every switch back to its starting value, including the cache line hint, which returns
    // to 64 and not to 0.
    HStandinReset();
    EXPECT_EQ(HTraceMemory, 0);
    EXPECT_EQ(HROInfo.spy, 0);
    EXPECT_EQ(HROInfo.spy_proc, 0);
    EXPECT_EQ(HDoLowError, 0);
    EXPECT_EQ(HROInfo.cache_line_hint, 64);
}

// ---- Global variables ----------------------------------------------------------------------

TEST_F(Services, GlobalVariable64StartsAtOneAndKeepsWrittenValues) {
    // A value the variable never has here, so the first read is known to have written its result.
    int32_t value = -7;
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_READ_INFO, &value, 0.0, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(value, H_STANDIN_GLOBAL_VAR_64_INITIAL);
    EXPECT_EQ(value, 1);
    // A write takes its value from the floating-point argument, here 0.0. The integer place is
    // used for reading only and may be null.
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_WRITE_INFO, nullptr, 0.0, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(HStandinGlobalVar(64), 0.0);
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_READ_INFO, &value, 0.0, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(value, 0);
    // The table keeps the full 3.75, while a read into an integer drops the fraction and gives 3.
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_WRITE_INFO, nullptr, 3.75, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(HStandinGlobalVar(64), 3.75);
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_READ_INFO, &value, 0.0, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(value, 3);
    HStandinSetGlobalVar(64, 1e12);  // beyond an integer: the read saturates
    ASSERT_EQ(HAccessGlVar(proc_, 64, GV_READ_INFO, &value, 0.0, nullptr, nullptr, 0), H_MSG_OK);
    EXPECT_EQ(value, INT32_MAX);
    HStandinReset();
    EXPECT_EQ(HStandinGlobalVar(64), 1.0);
}

// One access that has to be refused, either for its variable number, for its kind of access, or
// for having no place to read into.
struct GlVarRefusal {
    const char* label;
    int32_t var;
    int32_t access;
    bool nullValue;
};

// Valid variable numbers run from 0 to H_STANDIN_NUM_GLOBAL_VARS less one, so the table tests the
// first number on either side of that range.
const GlVarRefusal kGlVarRefusals[] = {
    {"read_into_null", 64, GV_READ_INFO, true},
    {"negative_var", -1, GV_READ_INFO, false},
    {"var_beyond_table", H_STANDIN_NUM_GLOBAL_VARS, GV_WRITE_INFO, false},
    {"unknown_access", 64, 7, false},
};

class GlobalVarRefusal : public StandinTest, public testing::WithParamInterface<GlVarRefusal> {};

// The value offered is 5.0, so a refused access that was carried out after all would show as
// variable 64 no longer being 1.0, or as the local 99 being overwritten.
TEST_P(GlobalVarRefusal, AnswersBadArgumentAndChangesNothing) {
    const GlVarRefusal& c = GetParam();
    int32_t value = 99;
    EXPECT_EQ(HAccessGlVar(proc_, c.var, c.access, c.nullValue ? nullptr : &value, 5.0, nullptr,
                           nullptr, 0),
              H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(HStandinGlobalVar(64), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalVarRefusal, testing::ValuesIn(kGlVarRefusals),
                         [](const testing::TestParamInfo<GlVarRefusal>& info) {
                             return std::string(info.param.label);
                         });

// An injected status with the accesses it is meant to hit. The two flags state the expected result
// for a read and for a write.
struct GlVarFault {
    const char* label;
    Herror status;
    // Chooses the kind of access that fails; -1 stands for both.
    int32_t faultAccess;
    bool readFails;
    bool writeFails;
};

// The last two rows inject H_MSG_OK and 0. Neither counts as a failure, so both accesses go
// through as usual.
const GlVarFault kGlVarFaults[] = {
    {"both", 4242, -1, true, true},
    {"reads", 4242, GV_READ_INFO, true, false},
    {"writes", 4242, GV_WRITE_INFO, false, true},
    {"cleared_by_one", H_MSG_OK, -1, false, false},
    {"cleared_by_zero", 0, -1, false, false},
};

class GlobalVarFault : public StandinTest, public testing::WithParamInterface<GlVarFault> {};

TEST_P(GlobalVarFault, FailsTheChosenAccesses) {
    const GlVarFault& c = GetParam();
    HStandinFailAccessGlVar(c.status, c.faultAccess);
    int32_t value = -5;
    const Herror read = HAccessGlVar(proc_, 64, GV_READ_INFO, &value, 0.0, nullptr, nullptr, 0);
    EXPECT_EQ(read, c.readFails ? c.status : H_MSG_OK);
    // A failed read leaves the caller's -5 in place; a successful one brings the starting value 1.
    // The write below follows the same rule: when it fails, the variable keeps 1.0.
    EXPECT_EQ(value, c.readFails ? -5 : 1);
    const Herror write = HAccessGlVar(proc_, 64, GV_WRITE_INFO, nullptr, 9.0, nullptr, nullptr, 0);
    EXPECT_EQ(write, c.writeFails ? c.status : H_MSG_OK);
    EXPECT_EQ(HStandinGlobalVar(64), c.writeFails ? 1.0 : 9.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalVarFault, testing::ValuesIn(kGlVarFaults),
                         [](const testing::TestParamInfo<GlVarFault>& info) {
                             return std::string(info.param.label);
                         });

// ---- Images ------------------------------------------------------------------------------

struct ImageCase {
    const char* label;
    int32_t kind;
    int32_t width;
    int32_t height;
    // Width times height times the bytes of one pixel: the 1 by 1000 two-byte column takes 2000.
    // No padding is expected at the end of a row.
    int64_t bytes;
};

const ImageCase kImageCases[] = {
    {"byte_vga", BYTE_IMAGE, 640, 480, 640 * 480},
    {"uint2_vga", UINT2_IMAGE, 640, 480, 640 * 480 * 2},
    {"byte_one_pixel", BYTE_IMAGE, 1, 1, 1},
    {"uint2_column", UINT2_IMAGE, 1, 1000, 2000},
};

class NewImage : public StandinTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(NewImage, OwnsCountedPixelMemoryOfTheKindsSize) {
    const ImageCase& c = GetParam();
    Himage image{};
    ASSERT_EQ(HNewImage(proc_, &image, c.kind, c.width, c.height), H_MSG_OK);
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    ASSERT_NE(image.pixel.p, nullptr);
    HStandinBlock info{};
    ASSERT_EQ(HStandinBlockInfo(image.pixel.p, &info), 1);
    EXPECT_EQ(info.size, c.bytes);
    EXPECT_EQ(info.kind, H_STANDIN_BLOCK_IMAGE);
    // Writes the full expected size, so that a memory checker would notice an allocation that is
    // too small.
    std::memset(image.pixel.p, 0x33, static_cast<size_t>(c.bytes));
    EXPECT_EQ(LiveDelta(), 1);
    EXPECT_EQ(BytesDelta(), c.bytes);
    const HStandinCounts counts = Counts();
    EXPECT_EQ(counts.images_created, 1);
    EXPECT_EQ(counts.total_allocations, 1);
    // Image memory counts towards the total but is neither traced nor untraced, since those two
    // counters belong to the memory an interface asks for itself.
    EXPECT_EQ(counts.untraced_allocations + counts.traced_allocations, 0);

    EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);
    EXPECT_EQ(image.pixel.p, nullptr);
    // Freeing clears the owner along with the pixel pointer. That makes the record an empty one,
    // which is why the second call below succeeds.
    EXPECT_EQ(image.owner, nullptr);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);  // an empty record has nothing to free
}

INSTANTIATE_TEST_SUITE_P(Sizes, NewImage, testing::ValuesIn(kImageCases),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             return std::string(info.param.label);
                         });

struct ImageRefusal {
    const char* label;
    bool nullImage;
    int32_t kind;
    int32_t width;
    int32_t height;
    Herror status;
};

// Both sides of absurd_size are valid by themselves. Their product times 2 is just under the limit
// of a signed 64-bit number and far beyond 32 bits, so the request gets as far as asking for
// memory and fails there, with a different status.
const ImageRefusal kImageRefusals[] = {
    {"null_record", true, BYTE_IMAGE, 8, 8, H_STANDIN_ERR_BAD_ARGUMENT},
    {"zero_width", false, BYTE_IMAGE, 0, 8, H_STANDIN_ERR_BAD_ARGUMENT},
    {"negative_height", false, UINT2_IMAGE, 8, -1, H_STANDIN_ERR_BAD_ARGUMENT},
    {"unknown_kind", false, 7, 8, 8, H_STANDIN_ERR_BAD_ARGUMENT},
    {"absurd_size", false, UINT2_IMAGE, INT32_MAX, INT32_MAX, H_STANDIN_ERR_NO_MEMORY},
};

class NewImageRefusal : public StandinTest, public testing::WithParamInterface<ImageRefusal> {};

TEST_P(NewImageRefusal, LeavesRecordAndAccountingAlone) {
    const ImageRefusal& c = GetParam();
    Himage image{};
    // A mark on an otherwise empty record: finding 123 again shows that a refused call did not
    // fill in even part of it.
    image.width = 123;
    EXPECT_EQ(HNewImage(proc_, c.nullImage ? nullptr : &image, c.kind, c.width, c.height),
              c.status);
    EXPECT_EQ(image.width, 123);
    EXPECT_EQ(image.pixel.p, nullptr);
    EXPECT_EQ(LiveDelta(), 0);
    EXPECT_EQ(Counts().images_created, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewImageRefusal, testing::ValuesIn(kImageRefusals),
                         [](const testing::TestParamInfo<ImageRefusal>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(Services, InjectedImageFailureLastsUntilCleared) {
    HStandinFailNewImage(5555);
    Himage image{};
    EXPECT_EQ(HNewImage(proc_, &image, BYTE_IMAGE, 4, 4), 5555);
    // Called twice because the injected failure is not used up by the first call; it stays until
    // H_MSG_OK is set.
    EXPECT_EQ(HNewImage(proc_, &image, BYTE_IMAGE, 4, 4), 5555);
    EXPECT_EQ(LiveDelta(), 0);
    HStandinFailNewImage(H_MSG_OK);
    ASSERT_EQ(HNewImage(proc_, &image, BYTE_IMAGE, 4, 4), H_MSG_OK);
    EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);
}

TEST_F(Services, NewImageIntoAFilledRecordReplacesItsImage) {
    Himage image{};
    ASSERT_EQ(HNewImage(proc_, &image, BYTE_IMAGE, 16, 16), H_MSG_OK);
    // The record still owns the 16 by 16 image, and this call has to release it. Of 256 bytes and
    // then 128, only the 128 remain.
    ASSERT_EQ(HNewImage(proc_, &image, UINT2_IMAGE, 8, 8), H_MSG_OK);
    EXPECT_EQ(LiveDelta(), 1);
    EXPECT_EQ(BytesDelta(), 8 * 8 * 2);
    EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);
    // Garbage in a record is not taken for an image.
    int notAnImage = 0;
    image.owner = &notAnImage;
    ASSERT_EQ(HNewImage(proc_, &image, BYTE_IMAGE, 2, 2), H_MSG_OK);
    EXPECT_EQ(Counts().unknown_frees, 0);
    EXPECT_EQ(HStandinFreeImage(&image), H_MSG_OK);
    EXPECT_EQ(LiveDelta(), 0);
}

TEST_F(Services, FreeImageRefusesWhatIsNoImage) {
    void* block = nullptr;
    ASSERT_EQ(HXAlloc(proc_, 16, &block), H_MSG_OK);
    Himage image{};
    // A live block, but an ordinary one and not an image. The call is refused and counted, and the
    // block stays allocated, so the test frees it itself at the end.
    image.owner = block;
    EXPECT_EQ(HStandinFreeImage(&image), H_STANDIN_ERR_UNKNOWN_BLOCK);
    EXPECT_EQ(Counts().unknown_frees, 1);
    EXPECT_EQ(LiveDelta(), 1);
    EXPECT_EQ(HStandinFreeImage(nullptr), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HXFree(proc_, block), H_MSG_OK);
}

// ---- Open defaults -------------------------------------------------------------------------

namespace {

// The numbers all differ from each other, so an entry that lands in the wrong place of the
// defaults list cannot pass for the right one.
FGClass SampleClass() {
    FGClass fgClass{};
    fgClass.horizontal_resolution = 11;
    fgClass.vertical_resolution = 12;
    fgClass.image_width = 13;
    fgClass.image_height = 14;
    fgClass.start_row = 15;
    fgClass.start_col = 16;
    fgClass.field = 4;
    fgClass.bits_per_channel = 10;
    std::strcpy(fgClass.color_space, "Gray");
    fgClass.gain = 2.5f;
    fgClass.external_trigger = 1;
    std::strcpy(fgClass.camera_type, "auto");
    std::strcpy(fgClass.device, "0");
    fgClass.port = 3;
    fgClass.line_in = 2;
    return fgClass;
}

// One expected list entry. Only the member that belongs to its type is compared; the others are
// fillers.
struct Expected {
    int32_t type;
    int32_t integer;
    double real;
    const char* text;
};

}  // namespace

TEST_F(Services, DefaultsListTheClassRecordInOpenOrder) {
    FGClass fgClass = SampleClass();
    Hcpar* values = nullptr;
    int32_t num = 0;
    ASSERT_EQ(HFgGetDefaults(proc_, &fgClass, &values, &num), H_MSG_OK);
    const Expected expected[] = {
        {LONG_PAR, 11, 0, nullptr},        {LONG_PAR, 12, 0, nullptr}, {LONG_PAR, 13, 0, nullptr},
        {LONG_PAR, 14, 0, nullptr},        {LONG_PAR, 15, 0, nullptr}, {LONG_PAR, 16, 0, nullptr},
        {STRING_PAR, 0, 0, "progressive"}, {LONG_PAR, 10, 0, nullptr}, {STRING_PAR, 0, 0, "Gray"},
        {DOUBLE_PAR, 0, 2.5, nullptr},     {STRING_PAR, 0, 0, "true"}, {STRING_PAR, 0, 0, "auto"},
        {STRING_PAR, 0, 0, "0"},           {LONG_PAR, 3, 0, nullptr},  {LONG_PAR, 2, 0, nullptr},
    };
    ASSERT_EQ(num, static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < num; ++i) {
        SCOPED_TRACE(i);
        // Has to match before a value is read, because the type decides which member of par holds
        // it.
        ASSERT_EQ(values[i].type, expected[i].type);
        if (expected[i].type == LONG_PAR) {
            EXPECT_EQ(values[i].par.l, expected[i].integer);
        } else if (expected[i].type == DOUBLE_PAR) {
            EXPECT_EQ(values[i].par.f, expected[i].real);
        } else {
            EXPECT_STREQ(values[i].par.s, expected[i].text);
        }
    }
    // The list is HALCON's memory, and its texts are its own copies.
    HStandinBlock info{};
    ASSERT_EQ(HStandinBlockInfo(values, &info), 1);
    EXPECT_EQ(info.kind, H_STANDIN_BLOCK_LIST);
    // Changes the record after the list was made. The list still says "Gray", so its texts do not
    // point into the record.
    std::strcpy(fgClass.color_space, "RGB");
    EXPECT_STREQ(values[8].par.s, "Gray");
    // The list and its texts form one block, so the single HXFree below releases all of it.
    EXPECT_EQ(LiveDelta(), 1);
    EXPECT_EQ(HXFree(proc_, values), H_MSG_OK);
}

// Codes 1 to 5 each have their own word. An unknown code such as 99 becomes "default" rather than
// an error, so the list can always be built.
TEST_F(Services, DefaultsFieldWordsAndTriggerFollowTheCodes) {
    const struct {
        int32_t field;
        uint8_t trigger;
        const char* fieldWord;
        const char* triggerWord;
    } cases[] = {
        {1, 0, "first", "false"},       {2, 1, "second", "true"},      {3, 0, "next", "false"},
        {4, 0, "progressive", "false"}, {5, 0, "interlaced", "false"}, {99, 0, "default", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        FGClass fgClass = SampleClass();
        fgClass.field = c.field;
        fgClass.external_trigger = c.trigger;
        Hcpar* values = nullptr;
        int32_t num = 0;
        ASSERT_EQ(HFgGetDefaults(proc_, &fgClass, &values, &num), H_MSG_OK);
        EXPECT_STREQ(values[6].par.s, c.fieldWord);
        EXPECT_STREQ(values[10].par.s, c.triggerWord);
        EXPECT_EQ(HXFree(proc_, values), H_MSG_OK);
    }
}

TEST_F(Services, DefaultsTerminateTextsThatFillTheirArrays) {
    FGClass fgClass = SampleClass();
    // Fills the arrays to the last byte and leaves no terminator. The list has to stop at the
    // array's size and add its own, so its copy needs one byte more than the array.
    std::memset(fgClass.device, 'd', sizeof fgClass.device);
    std::memset(fgClass.color_space, 'c', sizeof fgClass.color_space);
    Hcpar* values = nullptr;
    int32_t num = 0;
    ASSERT_EQ(HFgGetDefaults(proc_, &fgClass, &values, &num), H_MSG_OK);
    EXPECT_EQ(std::string(values[12].par.s), std::string(sizeof fgClass.device, 'd'));
    EXPECT_EQ(std::string(values[8].par.s), std::string(sizeof fgClass.color_space, 'c'));
    EXPECT_EQ(HXFree(proc_, values), H_MSG_OK);
}

TEST_F(Services, DefaultsRefuseNullsAndPassAllocationFailuresOn) {
    FGClass fgClass = SampleClass();
    Hcpar* values = nullptr;
    // A starting value that no list length can have; together with the null pointer it shows that
    // a failed call writes neither result.
    int32_t num = -3;
    EXPECT_EQ(HFgGetDefaults(proc_, nullptr, &values, &num), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HFgGetDefaults(proc_, &fgClass, nullptr, &num), H_STANDIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HFgGetDefaults(proc_, &fgClass, &values, nullptr), H_STANDIN_ERR_BAD_ARGUMENT);
    // Set only after the refused calls, so the failure meets the otherwise valid one. Its status
    // comes back unchanged and nothing stays allocated.
    HStandinFailAllocation(1, 6001);
    EXPECT_EQ(HFgGetDefaults(proc_, &fgClass, &values, &num), 6001);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(num, -3);
    EXPECT_EQ(LiveDelta(), 0);
}
