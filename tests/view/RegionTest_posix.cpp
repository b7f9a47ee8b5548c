// A region drawn on the page goes to the camera in one step through the camera model: a real
// `kbacq view` on the default colour camera (1280 x 1024, a preset at the open).
#include <string>
#include <vector>

#include "ViewProcess_posix.h"
#include "core/Values.h"
#include "model/Region.h"

namespace kbacq_view_test {
namespace {

using kbacq::model::Region;

kbacq::Value Integer(int32_t integer) {
    kbacq::Value value;
    value.type = LONG_PAR;
    value.integer = integer;
    return value;
}

TEST(RegionRules, FitToRangeKeepsToTheGridAndTheEnds) {
    const std::vector<kbacq::Value> range = {Integer(2), Integer(100), Integer(4), Integer(10)};
    struct Case {
        int32_t given, fitted;
    };
    // The grid is 2, 6, ..., 98: the maximum is no step of it.
    for (const Case c : {Case{2, 2}, Case{3, 2}, Case{4, 6}, Case{7, 6}, Case{98, 98},
                         Case{100, 98}, Case{-50, 2}, Case{5000, 98}}) {
        EXPECT_EQ(kbacq::model::FitToRange(c.given, range), c.fitted) << c.given;
    }
    EXPECT_EQ(kbacq::model::FitToRange(7, {}), 7) << "no range, no change";
    EXPECT_EQ(kbacq::model::FitToRange(7, {Integer(0), Integer(9), Integer(0), Integer(0)}), 7)
        << "a step of 0 is taken for 1";
}

struct RegionCase {
    const char* label;
    std::vector<std::pair<const char*, Json>> before;  // set first, in this order
    Region asked;
    const char* outcome;
    const char* words;
    Json held;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.label; }

Json Held(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) {
    return {{"width", width}, {"height", height}, {"offsetX", offsetX}, {"offsetY", offsetY}};
}

const RegionCase kCases[] = {
    // The preset at the open gives way to a custom region first.
    {"UnderAPreset", {}, {640, 480, 100, 50}, "taken", "taken", Held(640, 480, 100, 50)},
    // Binned: the size in binned pixels, sent as the sensor window; offsets in sensor pixels.
    {"Binned",
     {{"resolution", 255}, {"resolution_mod", "BINSUM2X"}},
     {320, 240, 200, 100},
     "taken",
     "taken",
     Held(320, 240, 200, 100)},
    // From a corner region back to the whole sensor: sent size first, the size would not fit
    // beside the old offsets.
    {"OffsetsThatFallGoFirst",
     {{"resolution", 255}, {"width", 640}, {"height", 480}, {"offsetX", 600}, {"offsetY", 500}},
     {1280, 1024, 0, 0},
     "taken",
     "taken",
     Held(1280, 1024, 0, 0)},
    // The camera keeps its region; the interface answers the setting all the same.
    {"OffTheSensor",
     {{"resolution", 255}, {"width", 1280}, {"height", 1024}, {"offsetX", 0}, {"offsetY", 0}},
     {1280, 1024, 16, 0},
     "not-taken",
     "offsetX=16: not taken: the camera holds 0",
     Held(1280, 1024, 0, 0)},
};

class RegionApply : public testing::TestWithParam<RegionCase> {};

TEST_P(RegionApply, OneResultTellsTheRegionHeld) {
    const RegionCase& c = GetParam();
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start(std::string("region-") + c.label));
    Page page;
    ASSERT_FALSE(page.Open(view));
    int id = 0;
    for (const auto& [name, value] : c.before) {
        ASSERT_FALSE(page.Send({{"kind", "set"}, {"id", ++id}, {"name", name}, {"value", value}}));
        const Json result = page.ReadAnswer();
        ASSERT_EQ(result.value("outcome", ""), "taken") << name << ": " << result.dump();
    }
    ASSERT_FALSE(page.Send({{"kind", "region"},
                            {"id", ++id},
                            {"width", c.asked.width},
                            {"height", c.asked.height},
                            {"offsetX", c.asked.offsetX},
                            {"offsetY", c.asked.offsetY}}));
    const Json result = page.ReadAnswer();
    EXPECT_EQ(result.value("kind", ""), "result") << result.dump();
    EXPECT_EQ(result.value("id", 0), id) << result.dump();
    EXPECT_EQ(result.value("name", ""), "region") << result.dump();
    EXPECT_EQ(result.value("outcome", ""), c.outcome) << result.dump();
    EXPECT_EQ(result.value("words", ""), c.words) << result.dump();
    EXPECT_EQ(result["value"], c.held) << result.dump();
    EXPECT_EQ(result["status"], std::string(c.outcome) == "refused" ? 5326 : 1) << result.dump();
    // Nothing but the one result answers it: the next answer is to the next message.
    ASSERT_FALSE(page.Send({{"kind", "set"}, {"id", ++id}, {"name", "gain"}, {"value", 1.0}}));
    EXPECT_EQ(page.ReadAnswer().value("id", 0), id);
}

INSTANTIATE_TEST_SUITE_P(View, RegionApply, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RegionCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kbacq_view_test
