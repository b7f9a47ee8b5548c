// Information queries through the stand-in: every code's text and values, the camera query,
// and the traced allocation of the answer lists.
#include "interface/params_fixture.h"

namespace paramtest {
namespace {

struct Answer {
    Herror status = 0;
    std::string text;
    std::vector<Hcpar> values;
};

// The count starts at -1, not 0, so that a query which leaves its outputs untouched is noticed: a
// null list with count -1 breaks the agreement checked below.
Answer Ask(int32_t query) {
    Answer answer;
    const char* info = nullptr;
    const Hcpar* values = nullptr;
    int32_t count = -1;
    answer.status = info_framegrabber(kbtest::kInterfaceName, query, &info, &values, &count);
    // Building a std::string from a null pointer is undefined, so a missing text becomes a visible
    // marker instead.
    answer.text = info != nullptr ? info : "(null)";
    // After a failed query the list stays empty and its count is not used. For string values the
    // copy takes over the pointer, not the characters.
    if (answer.status == H_MSG_OK && values != nullptr)
        answer.values.assign(values, values + count);
    if (answer.status == H_MSG_OK) {
        // A null list must come with count 0 and a list with a count other than 0. The query
        // number is printed because many tests share this check.
        EXPECT_EQ(values == nullptr, count == 0) << query;
    }
    return answer;
}

// Flattens typed values into strings so that whole lists compare at once. The "#" keeps the
// integer 8, written "#8", apart from the text "8".
std::vector<std::string> Words(const std::vector<Hcpar>& values) {
    std::vector<std::string> words;
    for (const Hcpar& v : values)
        words.push_back(v.type == STRING_PAR ? std::string(v.par.s)
                                             : "#" + std::to_string(v.par.l));
    return words;
}

// The names are copied into strings, so later comparisons are by content and not by pointer.
std::vector<std::string> NamesOf(const char* const* names, size_t count) {
    return std::vector<std::string>(names, names + count);
}

// The camera query's answer on the simulator's built-in set.
std::string DefaultCamerasText() {
    // No blank follows the colon: 40 cameras would read "Cameras available:40".
    return "Cameras available:" + std::to_string(kbtest::kDefaultCameraCount);
}

// A catalogue row's value list as the query answers it.
std::vector<std::string> WordsOf(const ValueList& list) {
    // Produces the same form as Words, so a catalogue row and a query's answer can be compared
    // directly. Here one flag decides for the whole list, whereas Words looks at each value's own
    // type.
    std::vector<std::string> words;
    for (int32_t i = 0; i < list.count; ++i)
        words.push_back(list.integers ? "#" + std::to_string(list.words[i].code)
                                      : std::string(list.words[i].text));
    return words;
}

// One query with its full expected answer. An empty list stands for a reply that carries text
// alone.
struct InfoCase {
    int32_t query;
    std::string text;
    std::vector<std::string> values;  // texts, or "#n" for the integer n
};

// Names the failing case by its query number; without this operator the test library would print
// the struct as raw bytes.
std::ostream& operator<<(std::ostream& out, const InfoCase& c) {
    return out << "query " << c.query;
}

// Codes 3 and 12 are left to tests of their own below. Unknown codes, negative ones included, are
// expected to succeed with a fixed text and no list, so a caller cannot detect them from the
// status.
static const InfoCase kInfoCases[] = {
    {0, "Unused.", {}},
    {1, "No device was found!", {}},
    {2, "HALCON image acquisition interface for Korbelanti.", {}},
    {4, "Additional parameters for this image acquisition interface.",
     NamesOf(g_ParamsList.data(), g_ParamsList.size())},
    {5, "Info about installed cameras.", {""}},
    {6, "Current interface revision.", {"8.0.0.0"}},
    {7, "Unsupported query!", {}},
    {8, "Unused.", {}},
    {9, "Value list for BitsPerChannel parameter.", WordsOf(RowOf(ParamId::BitsPerChannel).values)},
    {10, "Value list for ColorSpace parameter.", WordsOf(RowOf(ParamId::ColorSpace).values)},
    {11, "Value list for ExternalTrigger parameter.", {"false", "true"}},
    {13, "Additional read-only parameters for this interface.",
     NamesOf(g_ReadOnlyParamsList.data(), g_ReadOnlyParamsList.size())},
    {14, "Additional write-only parameters for this interface.",
     NamesOf(g_WriteOnlyParamsList.data(), g_WriteOnlyParamsList.size())},
    {15, "Unsupported query!", {}},
    {16, "Unsupported query!", {}},
    {17, "Unsupported query!", {}},
    {18, "Unsupported query!", {}},
    {19, "Unused.", {}},
    {20, "Unused.", {}},
    {21, "Unsupported query!", {}},
    {-1, "Unsupported query!", {}},
    {INT32_MIN, "Unsupported query!", {}},
};

class InfoQuery : public ParamsFixture, public testing::WithParamInterface<InfoCase> {};

// Runs once for each table row. The status is asserted first because Ask leaves the values empty
// on failure, which would otherwise show up as a misleading list mismatch.
TEST_P(InfoQuery, TextAndValues) {
    const InfoCase& c = GetParam();
    Answer answer = Ask(c.query);
    ASSERT_EQ(answer.status, H_MSG_OK);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_EQ(Words(answer.values), c.values);
}

INSTANTIATE_TEST_SUITE_P(Codes, InfoQuery, testing::ValuesIn(kInfoCases));

using Info = ParamsFixture;

// The public header's names for the codes ask what they name; the numbered cases above hold
// what each answers in full.
TEST_F(Info, EachNameAsksItsQuery) {
    // Texts alone are compared here. The camera text is computed from the default set, so it
    // follows a change in the number of cameras.
    const std::pair<int32_t, std::string> cases[] = {
        {H_INFO_DESCRIPTION, "HALCON image acquisition interface for Korbelanti."},
        {H_INFO_DEFAULTS, "Default values (as used for open_framegrabber)."},
        {H_INFO_PARAMETERS, "Additional parameters for this image acquisition interface."},
        {H_INFO_REVISION, "Current interface revision."},
        {H_INFO_BITS_PER_CHANNEL, "Value list for BitsPerChannel parameter."},
        {H_INFO_COLOR_SPACE, "Value list for ColorSpace parameter."},
        {H_INFO_CAMERAS, DefaultCamerasText()},
        {H_INFO_READ_ONLY, "Additional read-only parameters for this interface."},
        {H_INFO_WRITE_ONLY, "Additional write-only parameters for this interface."},
    };
    // The checks do not stop the loop, so one wrong name does not hide the results of those after
    // it.
    for (const auto& [query, text] : cases) {
        const Answer answer = Ask(query);
        EXPECT_EQ(answer.status, H_MSG_OK) << query;
        EXPECT_EQ(answer.text, text) << query;
    }
}

// One device name for each default camera, in enumeration order, each led by the camera's name;
// the named cameras' device names are known in full.
TEST_F(Info, CameraQueryNamesEachDefaultCamera) {
    Answer answer = Ask(12);
    ASSERT_EQ(answer.status, H_MSG_OK);
    EXPECT_EQ(answer.text, DefaultCamerasText());
    const std::vector<std::string> names = Words(answer.values);
    // The sizes must match before the loop, since it uses positions in the answer as indexes into
    // the default camera table.
    ASSERT_EQ(names.size(), static_cast<size_t>(kbtest::kDefaultCameraCount));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i].rfind(kbtest::kDefaultCameras[i].name, 0), 0u) << names[i];
    // A named camera carries its place in the enumeration, which picks its entry in the answer.
    for (const kbtest::DefaultCamera& camera : kbtest::kNamedCameras)
        EXPECT_EQ(names[static_cast<size_t>(camera.index)], camera.deviceName);
}

TEST_F(Info, DefaultsComeFromTheClassRecord) {
    Answer answer = Ask(3);
    ASSERT_EQ(answer.status, H_MSG_OK);
    EXPECT_EQ(answer.text, "Default values (as used for open_framegrabber).");
    // The values themselves are not pinned; the test asks just for a list that is not empty.
    EXPECT_FALSE(answer.values.empty());
}

TEST_F(Info, ListsTakeSixteenBytesAValue) {
    struct Case {
        int32_t query;
        int64_t bytes;
    };
    // Written as a number instead of sizeof(Hcpar), so a changed value layout fails here. Query 11
    // answers "false" and "true", hence 2 * 16 = 32 bytes.
    constexpr int64_t kValueBytes = 16;
    static const Case cases[] = {{4, kValueBytes * int64_t(g_ParamsList.size())},
                                 {5, 16},
                                 {6, 16},
                                 {9, kValueBytes * RowOf(ParamId::BitsPerChannel).values.count},
                                 {10, kValueBytes * RowOf(ParamId::ColorSpace).values.count},
                                 {11, 32},
                                 {12, kValueBytes * kbtest::kDefaultCameraCount},
                                 {13, kValueBytes * int64_t(g_ReadOnlyParamsList.size())},
                                 {14, kValueBytes * int64_t(g_WriteOnlyParamsList.size())},
                                 {0, 0},
                                 {2, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Ask(2).status, H_MSG_OK);  // gives back the previous list
        // The first count is taken while no list is held, because query 2 returns none. If the 32
        // bytes of query 11 were still live at this point, their release would make query 12 look
        // 32 bytes too small.
        HStandinCounts before{}, after{};
        HStandinGetCounts(&before);
        ASSERT_EQ(Ask(c.query).status, H_MSG_OK);
        HStandinGetCounts(&after);
        EXPECT_EQ(after.live_bytes - before.live_bytes, c.bytes) << "query " << c.query;
    }
}

TEST_F(Info, AllocationsAreAnnouncedWithTheirCallTexts) {
    struct Case {
        int32_t query;
        const char* call;
    };
    // The texts are compared character for character, including the blank after HAlloc and the
    // literal counts 3 and 2 for queries 9 and 10. Changing an allocation expression therefore
    // means changing its row here.
    static const Case cases[] = {
        {3, "HFgGetDefaults(proc_id,fgClass,values,numValues)"},
        {4, "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_ParamsList)*sizeof(*val)),&val)"},
        {5, "HAlloc (proc_id,(size_t)(sizeof(Hcpar)),&val)"},
        {6, "HAlloc (proc_id,(size_t)(sizeof(*val)),&val)"},
        {9, "HAlloc (proc_id,(size_t)(3*sizeof(*val)),&val)"},
        {10, "HAlloc (proc_id,(size_t)(2*sizeof(*val)),&val)"},
        {11, "HAlloc (proc_id,(size_t)(2*sizeof(*val)),&val)"},
        {12, "HAlloc (proc_id,(size_t)(giCameraCounts*sizeof(Hcpar)),&val)"},
        {13, "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_ReadOnlyParamsList)*sizeof(*val)),&val)"},
        {14, "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_WriteOnlyParamsList)*sizeof(*val)),&val)"},
    };
    HStandinSetSpy(1);
    for (const Case& c : cases) {
        // The number of calls so far is also the index of the next entry, so it locates the
        // announcement this query is about to make.
        int32_t before = HStandinSpyCallCount();
        ASSERT_EQ(Ask(c.query).status, H_MSG_OK) << c.query;
        // Exactly one announcement is required before its text is read at that index.
        ASSERT_EQ(HStandinSpyCallCount(), before + 1) << c.query;
        EXPECT_STREQ(HStandinSpyCall(before), c.call) << c.query;
        EXPECT_STREQ(HStandinLastSourceUnit(), "hAcqKorbelanti") << c.query;
    }
    HStandinSetSpy(0);
    // With the spy switched off, query 4 still allocates its list but must leave the call count
    // where it was.
    int32_t before = HStandinSpyCallCount();
    ASSERT_EQ(Ask(4).status, H_MSG_OK);
    EXPECT_EQ(HStandinSpyCallCount(), before) << "no announcement with the spy off";
}

TEST_F(Info, TracedMemoryUsesTheCheckingAllocator) {
    HStandinCounts before{}, after{};
    HStandinGetCounts(&before);
    // The same query runs once with tracing and once without, so each of the two counters must
    // rise by exactly one. A query that ignored the switch would move one counter by two.
    HStandinSetTraceMemory(1);
    ASSERT_EQ(Ask(13).status, H_MSG_OK);
    HStandinSetTraceMemory(0);
    ASSERT_EQ(Ask(13).status, H_MSG_OK);
    HStandinGetCounts(&after);
    EXPECT_EQ(after.traced_allocations - before.traced_allocations, 1);
    EXPECT_EQ(after.untraced_allocations - before.untraced_allocations, 1);
}

TEST_F(Info, RefusedAllocationIsProcessedAndTheTextIsSet) {
    // Two different codes show where a returned status came from: the allocator's refusal or the
    // answer of HProcessErr.
    constexpr Herror kRefused = 6001;
    constexpr Herror kProcessed = 6002;
    // Makes the next allocation fail, which is the value list of query 10. No answer has been set
    // yet, so the refusal's own code must come back.
    HStandinFailAllocation(1, kRefused);
    Answer refused = Ask(10);
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.text, "Value list for ColorSpace parameter.");
    ASSERT_EQ(HStandinProcessErrCount(), 1);
    Herror err = 0;
    // Entry 0 is the single recorded report. It carries both the text of the failed call and the
    // code it failed with.
    EXPECT_STREQ(HStandinProcessErrCall(0, &err), "HAlloc (proc_id,(size_t)(2*sizeof(*val)),&val)");
    EXPECT_EQ(err, kRefused);

    // Once HProcessErr has an answer, that answer replaces the allocator's code as the query's
    // status. The camera text must still be complete, so it may not depend on the list having been
    // allocated.
    HStandinSetProcessErrAnswer(kProcessed);
    HStandinFailAllocation(1, kRefused);
    Answer processed = Ask(12);
    EXPECT_EQ(processed.status, kProcessed);
    EXPECT_EQ(processed.text, DefaultCamerasText());
}

// ---- The camera query --------------------------------------------------------------------------

std::string ManyCameras(int count) {
    // Builds a camera description with one block per camera, numbered from 0. The number is padded
    // to two digits in the name but not in the port.
    std::string text;
    for (int i = 0; i < count; ++i) {
        char block[160];
        std::snprintf(block, sizeof block,
                      "camera KB-%02d\nport NET@10.0.0.%d\nsensor 64 48\ntype mono\n", i, i);
        text += block;
    }
    return text;
}

TEST_F(Info, EveryCameraOfALongListIsReported) {
    constexpr int kCameras = 40;
    ASSERT_EQ(Sim().KbSimLoadCameraText(ManyCameras(kCameras).c_str(), "forty"),
              kCameraStatusSuccess);
    Answer answer = Ask(12);
    ASSERT_EQ(answer.status, H_MSG_OK);
    EXPECT_EQ(answer.text, "Cameras available:40");
    ASSERT_EQ(answer.values.size(), static_cast<size_t>(kCameras));
    for (int i = 0; i < kCameras; ++i) {
        char name[64];
        // The "NET@" of the port turns into "@ETH" in the device name. Camera 7 is "KB-07" with an
        // address ending in 7, so the two formats have to match those in ManyCameras.
        std::snprintf(name, sizeof name, "KB-%02d@ETH10.0.0.%d", i, i);
        // The type is asserted first because reading the string member of a value of another type
        // would follow a bad pointer.
        ASSERT_EQ(answer.values[i].type, STRING_PAR);
        EXPECT_STREQ(answer.values[i].par.s, name);
    }
}

TEST_F(Info, CameraNamesAreCutAt127Characters) {
    // The first device name is 63 letters, 4 characters of "@ETH" and 62 digits, 129 in all, so it
    // loses its last two digits. The second has 5 + 4 + 62 = 71 and stays whole, which shows that
    // the cut does not carry over to the next entry.
    const std::string name(63, 'C');
    const std::string port = "@" + std::string(62, '7');
    std::string text = "camera " + name + "\nport " + port + "\nsensor 64 48\ntype mono\n" +
                       "camera short\nport " + port + "\nsensor 64 48\ntype mono\n";
    ASSERT_EQ(Sim().KbSimLoadCameraText(text.c_str(), "long"), kCameraStatusSuccess);
    Answer answer = Ask(12);
    ASSERT_EQ(answer.values.size(), 2u);
    std::string full = name + "@ETH" + std::string(62, '7');
    // Guards the test itself: with a shorter name the comparison below would pass without a cut.
    ASSERT_GT(full.size(), 127u);
    EXPECT_EQ(std::string(answer.values[0].par.s), full.substr(0, 127));
    EXPECT_EQ(std::string(answer.values[1].par.s), "short@ETH" + std::string(62, '7'));
}

TEST_F(Info, NoCameraIsNoFailure) {
    // With the whole default set unplugged, the enumeration has nothing to report. The query must
    // still succeed, with a text and no list.
    for (int index = 0; index < kbtest::kDefaultCameraCount; ++index)
        Sim().KbSimUnplugCamera(index);
    Answer none = Ask(12);
    EXPECT_EQ(none.status, H_MSG_OK);
    EXPECT_EQ(none.text, "No device was found!");
    EXPECT_TRUE(none.values.empty());

    Sim().KbSimReset();
    // Here the cameras are present and the enumeration call itself reports none, once. The last
    // query in this test then shows that the empty result was not remembered.
    Sim().KbSimInjectStatus("CameraEnumerateDevice", kCameraStatusNoDeviceFound, kKbSimInjectOnce);
    Answer failed = Ask(12);
    EXPECT_EQ(failed.status, H_MSG_OK);
    EXPECT_EQ(failed.text, "No device was found!");
    EXPECT_TRUE(failed.values.empty());
    EXPECT_EQ(Ask(12).text, DefaultCamerasText()) << "the enumeration runs afresh";
}

TEST_F(Info, NullPlacesAnswerAnErrorStatus) {
    const char* info = nullptr;
    Hcpar* values = nullptr;
    int32_t count = 0;
    // Each output place is null in turn while the other two are valid, so a missing check on any
    // of them is caught. Query 2 is one that otherwise succeeds.
    EXPECT_EQ(fgClass_->Info(nullptr, 2, nullptr, &values, &count), kStatusValueRefused);
    EXPECT_EQ(fgClass_->Info(nullptr, 2, &info, nullptr, &count), kStatusValueRefused);
    EXPECT_EQ(fgClass_->Info(nullptr, 2, &info, &values, nullptr), kStatusValueRefused);
}

}  // namespace
}  // namespace paramtest
