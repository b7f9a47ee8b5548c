// The parameter catalogue: name lists, metadata look-ups, suffix and case rules, value rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/UnlistedDepth.h"
#include "parameters/ParamCatalogue.h"

namespace {

// Must hold the longest answer, the eight words of noise_reduction_3d_values. A range answer takes
// four records, which leaves spare ones to show that nothing was written past its end.
constexpr int kAnswerRecords = 8;
// Negative, so it can't be mistaken for a number of records that a look-up stored.
constexpr int32_t kUntouchedCount = -77;
constexpr int32_t kUntouchedTag = 0x5A;

// An answer array whose records and count show whether a look-up wrote anything.
struct Answer {
    Hcpar values[kAnswerRecords];
    int32_t count = kUntouchedCount;
    Answer() {
        for (Hcpar& v : values) {
            v.par.l = 0;
            v.type = kUntouchedTag;
        }
    }
    // Judges by the count and the tags of all eight records; the payloads aren't compared. A test
    // that presets the count to another value can't use this and has to check the count and tags
    // itself.
    bool Untouched() const {
        if (count != kUntouchedCount) return false;
        for (const Hcpar& v : values)
            if (v.type != kUntouchedTag) return false;
        return true;
    }
};

std::vector<std::string> Texts(const Hcpar* values, int32_t count) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) {
        // An EXPECT doesn't stop the function, so the tag is tested again on the next line: a
        // record with a numeric payload yields a placeholder instead of being read as a pointer.
        EXPECT_EQ(values[i].type, STRING_PAR) << "record " << i;
        texts.emplace_back(values[i].type == STRING_PAR ? values[i].par.s : "<not a string>");
    }
    return texts;
}

// ---- Name lists --------------------------------------------------------------------------

TEST(NameLists, ParamsListHoldsTheListedNamesInOrder) {
    // clang-format off
    static const char* const expected[] = {
        "camera_play", "software_trig", "camera_pause", "grab_timeout", "show_camera_settings",
        "shutter", "contrast", "gamma", "exposure_mode", "auto_exposure_target", "frame_speed",
        "anti_flick", "horizontal_mirror_enable", "vertical_mirror_enable", "sharpness",
        "noise_reduction_2d", "noise_reduction_3d", "rotate", "monochrome_enable",
        "inverse_enable", "resolution", "resolution_mod", "offsetX", "offsetY", "width",
        "height", "trigger_mode", "trigger_level_jitter_time", "trigger_delay_time",
        "trigger_shutter_mode", "strobe_mode", "strobe_polarity", "strobe_delay_time",
        "strobe_pulse_width", "color_temperature", "red_gain", "green_gain", "blue_gain",
        "saturation", "gain", "color_space", "In0Mod", "Out0Mod", "Out1Mod", "GPI0", "GPI1",
        "GPO0", "GPO1", "GPO2", "GPO3", "PWMOut0Cycle", "PWMOut0Duty", "PWMOut1Cycle",
        "PWMOut1Duty", "do_abort_grab"};
    // The sizes must agree before the loop, which indexes both lists by the same i and would
    // otherwise run past the shorter one.
    ASSERT_EQ(g_ParamsList.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_STREQ(g_ParamsList[i], expected[i]) << i;
}

TEST(NameLists, ReadOnlyAndWriteOnlyListsKeepTheirOwnOrder) {
    ASSERT_EQ(g_ReadOnlyParamsList.size(), 2u);
    EXPECT_STREQ(g_ReadOnlyParamsList[0], "GPI0");
    EXPECT_STREQ(g_ReadOnlyParamsList[1], "GPI1");
    static const char* const writeOnly[] = {"camera_play", "camera_pause", "show_camera_settings",
                                            "software_trig", "do_abort_grab"};
    // The order differs from the full list, where software_trig comes second; here it stands
    // fourth, after show_camera_settings. Sorting this list like the other one would break the
    // test.
    ASSERT_EQ(g_WriteOnlyParamsList.size(), std::size(writeOnly));
    for (size_t i = 0; i < std::size(writeOnly); ++i)
        EXPECT_STREQ(g_WriteOnlyParamsList[i], writeOnly[i]) << i;
}

TEST(NameLists, ListedRowsOfOtherAccessAreReadAndWrite) {
    for (const ParamRow& row : kParamTable) {
        bool readOnly = false, writeOnly = false;
        for (const char* name : g_ReadOnlyParamsList) readOnly |= std::strcmp(name, row.name) == 0;
        for (const char* name : g_WriteOnlyParamsList) writeOnly |= std::strcmp(name, row.name) == 0;
        // Rows that aren't listed are passed over. For the others the comparison works both ways:
        // a read-only row missing from its list fails, and so does a name in that list whose row
        // has another access.
        if (!row.listed) continue;
        EXPECT_EQ(row.access == ParamAccess::Read, readOnly) << row.name;
        EXPECT_EQ(row.access == ParamAccess::Write, writeOnly) << row.name;
    }
    // clang-format on
}

// ---- A walk over every row ----------------------------------------------------------------

class CatalogueRow : public testing::TestWithParam<size_t> {
protected:
    const ParamRow& row() const { return kParamTable[GetParam()]; }
    // Builds a query such as "shutter_range" from the row's own spelling. The result is a
    // temporary, so its c_str() may be used within the calling expression but not kept beyond it.
    std::string Query(const char* suffix) const { return std::string(row().name) + suffix; }
};

TEST_P(CatalogueRow, RangeAnswersExactlyWhenTheRowHasOne) {
    Answer answer;
    Herror status = GetParamRange(Query(kRangeSuffix).c_str(), answer.values, &answer.count);
    if (!row().range.present) {
        EXPECT_EQ(status, kStatusUnknownParam);
        EXPECT_TRUE(answer.Untouched());
        return;
    }
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(answer.count, 4);
    // The four records come in the order minimum, maximum, step, default. The row keeps them as
    // doubles, and for rows that aren't Real the test narrows them to int32_t before comparing.
    const double expected[] = {row().range.minimum, row().range.maximum, row().range.step,
                               row().range.initial};
    for (int i = 0; i < 4; ++i) {
        if (row().type == ValueKind::Real) {
            EXPECT_EQ(answer.values[i].type, DOUBLE_PAR);
            EXPECT_EQ(answer.values[i].par.f, expected[i]);
        } else {
            EXPECT_EQ(answer.values[i].type, LONG_PAR);
            EXPECT_EQ(answer.values[i].par.l, static_cast<int32_t>(expected[i]));
        }
    }
    EXPECT_LE(expected[0], expected[3]) << "default below the minimum";
    EXPECT_LE(expected[3], expected[1]) << "default above the maximum";
    // The fifth record still carries its mark, which proves that the look-up stopped after four.
    EXPECT_EQ(answer.values[4].type, kUntouchedTag);
}

TEST_P(CatalogueRow, ValueListAnswersExactlyWhenTheRowHasOne) {
    Answer answer;
    answer.count = 1;  // as the get operation leaves it
    Herror status = GetParamValues(Query(kValuesSuffix).c_str(), answer.values, &answer.count);
    if (row().values.count == 0) {
        EXPECT_EQ(status, kStatusUnknownParam);
        // Untouched() can't serve here: it wants the count at -77, while this test set it to 1.
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(answer.values[0].type, kUntouchedTag);
        return;
    }
    ASSERT_EQ(status, kStatusOk);
    ASSERT_LE(row().values.count, kAnswerRecords);
    // The preset of 1 matters for the action rows. Their look-up leaves the count alone, so it
    // agrees with their one-value list only because the caller had already put 1 there.
    EXPECT_EQ(answer.count, row().values.count);
    for (int32_t i = 0; i < row().values.count; ++i) {
        const ParamWord& word = row().values.words[i];
        // The integers flag decides which half of a word is the answer: its code as a LONG_PAR, or
        // its text as a STRING_PAR.
        if (row().values.integers) {
            EXPECT_EQ(answer.values[i].type, LONG_PAR);
            EXPECT_EQ(answer.values[i].par.l, word.code);
        } else {
            EXPECT_EQ(answer.values[i].type, STRING_PAR);
            EXPECT_STREQ(answer.values[i].par.s, word.text);
        }
    }
}

TEST_P(CatalogueRow, DescriptionAnswersExactlyWhenTheRowHasOne) {
    Answer answer;
    Herror status = GetParamDescription(Query(kDescriptionSuffix).c_str(), answer.values);
    if (row().description == nullptr) {
        EXPECT_EQ(status, kStatusUnknownParam);
        EXPECT_TRUE(answer.Untouched());
        return;
    }
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(answer.count, kUntouchedCount);
    EXPECT_EQ(answer.values[0].type, STRING_PAR);
    // Compares addresses, not characters: the answer must point at the row's own text, so a
    // look-up that returned a copy would fail.
    EXPECT_EQ(answer.values[0].par.s, row().description);
}

TEST_P(CatalogueRow, CapitalParameterPartFindsTheRowCapitalSuffixIsNoQuery) {
    std::string upper = row().name;
    // The cast to unsigned char is needed because toupper is undefined for negative arguments
    // other than EOF, and char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ParamRow* found = FindParam(upper.c_str());
    ASSERT_NE(found, nullptr);
    // The address is compared, so finding another row whose name differs only in case would fail.
    EXPECT_EQ(found, &row());
    if (!row().range.present) return;
    Answer answer;
    EXPECT_EQ(AnswerMetadataQuery((upper + "_range").c_str(), answer.values, &answer.count),
              kStatusOk);
    // Case is ignored in the parameter part but not in the suffix: "SHUTTER_range" is answered,
    // "shutter_RANGE" is refused. A fresh answer is used because the query before it has already
    // written to the other one.
    Answer capitalSuffix;
    EXPECT_EQ(AnswerMetadataQuery((std::string(row().name) + "_RANGE").c_str(),
                                  capitalSuffix.values, &capitalSuffix.count),
              kStatusUnknownParam);
    EXPECT_TRUE(capitalSuffix.Untouched());
}

TEST_P(CatalogueRow, DescriptionIsAsciiExceptTheFullWidthComma) {
    if (row().description == nullptr) return;
    std::string text = row().description;
    // This one description contains a comma of two bytes, 0xA3 0xAC. It must be present, and it is
    // cut out so that the ASCII check below can cover the rest of the text.
    if (row().id == ParamId::ResolutionMod) {
        size_t comma = text.find("\xA3\xAC");
        ASSERT_NE(comma, std::string::npos);
        text.erase(comma, 2);
    }
    // Works whether char is signed or not: a byte above 0x7F is either negative and fails the
    // lower bound, or large and fails the upper one. Control characters such as a line break fail
    // as well.
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << row().name << ": byte " << int(c);
}

// The end of Range is exclusive, so the indices run from 0 to kParamCount - 1 and a new table row
// is tested without a change here.
INSTANTIATE_TEST_SUITE_P(EveryRow, CatalogueRow, testing::Range<size_t>(0, kParamCount),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so a row name with a space or a hyphen
                             // would break the registration of the suite.
                             return std::string(kParamTable[info.param].name);
                         });

// ---- Edge cases of the metadata --------------------------------------------------------------

struct RangeCase {
    const char* query;
    bool real;
    // Minimum, maximum, step and default. Integer cases use doubles too, which hold every int32_t
    // exactly, so the cast in the test loses nothing.
    double expected[4];
};

static const RangeCase kRangeCases[] = {
    {"grab_timeout_range", false, {1, 32767, 1, 1000}},
    {"gain_range", true, {1.0, 15.0, 0.1, 1.0}},
    {"red_gain_range", true, {0.1, 4.0, 0.1, 1.0}},
    {"blue_gain_range", true, {0.1, 4.0, 0.1, 1.0}},
    {"shutter_range", false, {1, 5000000, 100, 100000}},
    {"anti_flick_range", false, {0, 2, 1, 0}},
    {"ANTI_FLICK_range", false, {0, 2, 1, 0}},
    {"Anti_flick_range", false, {0, 2, 1, 0}},
    {"PWMOut0Duty_range", false, {1, 99, 1, 50}},
    {"strobe_delay_time_range", false, {0, 10000000, 1, 50}},
    {"width_range", false, {1, 16384, 1, 640}},
};

class RangeQuery : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeQuery, AnswersFourRecordsOfOneTag) {
    const RangeCase& c = GetParam();
    Answer answer;
    ASSERT_EQ(AnswerMetadataQuery(c.query, answer.values, &answer.count), kStatusOk);
    EXPECT_EQ(answer.count, 4);
    for (int i = 0; i < 4; ++i) {
        if (c.real) {
            // The tag is asserted before the payload is read, because par is a union and the wrong
            // member would give a meaningless number.
            ASSERT_EQ(answer.values[i].type, DOUBLE_PAR);
            // The match is exact, so a table value that had passed through float would fail: 0.1f
            // widened to double isn't 0.1.
            EXPECT_EQ(answer.values[i].par.f, c.expected[i]) << i;  // the nearest doubles
        } else {
            ASSERT_EQ(answer.values[i].type, LONG_PAR);
            EXPECT_EQ(answer.values[i].par.l, static_cast<int32_t>(c.expected[i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RangeQuery, testing::ValuesIn(kRangeCases));

struct ValuesCase {
    const char* query;
    std::vector<std::string> words;
};

static const ValuesCase kValuesCases[] = {
    {"rotate_values", {"disable", "90", "180", "270"}},
    {"horizontal_mirror_enable_values", {"enable", "disable"}},
    {"noise_reduction_3d_values", {"disable", "2", "3", "4", "5", "6", "7", "8"}},
    {"color_space_values", {"BGR24", "Gray"}},
    {"resolution_mod_values", {"Normal", "BINSUM2X", "BINAVR2X", "Unknown"}},
    {"In0Mod_values", {"GPInput", "TriggerInput"}},
    {"Out0Mod_values", {"GPOutput", "StrobeOutput", "PWMOutput"}},
    {"Out1Mod_values", {"GPOutput", "PWMOutput"}},
    {"trigger_shutter_mode_values", {"STANDARD", "GRR"}},
    {"strobe_mode_values", {"AUTO", "MANUAL"}},
    {"strobe_polarity_values", {"LowLevel", "HighLevel"}},
    {"ROTATE_values", {"disable", "90", "180", "270"}},
};

class ValuesQuery : public testing::TestWithParam<ValuesCase> {};

TEST_P(ValuesQuery, AnswersTheWordsInOrder) {
    Answer answer;
    // Starts at 1 as a get operation would leave it, and the look-up must replace it:
    // "rotate_values" has to raise it to 4, or Texts() returns too few words for the comparison.
    answer.count = 1;
    ASSERT_EQ(AnswerMetadataQuery(GetParam().query, answer.values, &answer.count), kStatusOk);
    EXPECT_EQ(Texts(answer.values, answer.count), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ValuesQuery, testing::ValuesIn(kValuesCases));

TEST(Metadata, ActionValueListIsTheIntegerOneAndKeepsTheCount) {
    for (const char* query : {"camera_play_values", "software_trig_values", "camera_pause_values",
                              "show_camera_settings_values"}) {
        Answer answer;
        answer.count = 1;
        ASSERT_EQ(AnswerMetadataQuery(query, answer.values, &answer.count), kStatusOk) << query;
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(answer.values[0].type, LONG_PAR);
        EXPECT_EQ(answer.values[0].par.l, 1);
        EXPECT_EQ(answer.values[1].type, kUntouchedTag);
        // The count is the caller's, not the look-up's.
        answer.count = 5;
        // With the preset of 1 a look-up that stored its own length would go unnoticed, since the
        // list has one value. Starting from 5 tells the two apart.
        ASSERT_EQ(GetParamValues(query, answer.values, &answer.count), kStatusOk);
        EXPECT_EQ(answer.count, 5);
    }
}

TEST(Metadata, BitsPerChannelHasValuesAndDescription) {
    Answer answer;
    ASSERT_EQ(AnswerMetadataQuery("bits_per_channel_values", answer.values, &answer.count),
              kStatusOk);
    // Integer answers alone don't mean that the count is kept: this row isn't an action, and its
    // look-up replaces the -77 with 3.
    ASSERT_EQ(answer.count, 3);
    const int32_t bits[] = {8, 10, 12};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answer.values[i].type, LONG_PAR);
        EXPECT_EQ(answer.values[i].par.l, bits[i]);
    }
    Answer description;
    ASSERT_EQ(
        AnswerMetadataQuery("bits_per_channel_description", description.values, &description.count),
        kStatusOk);
    EXPECT_STREQ(description.values[0].par.s,
                 "Specifies the desired bits per channel in the HALCON image");
}

struct DescriptionCase {
    const char* query;
    // Null marks a query that must be refused. "Gain_Description_x" is one, as it doesn't end in a
    // known suffix.
    const char* text;
};

static const DescriptionCase kDescriptionCases[] = {
    {"exposure_mode_description", "The exposure mode of the camera, 0:manual  1:auto"},
    {"resolution_mod_description",
     "'Normal' full pixels\xA3\xAC'BINSUM2X' sum2x2 pixels, 'BINAVR2X' average2x2 pixels"},
    {"software_trig_description",
     "When camera is set in software trigger mode ,call this to make a software trigger,the "
     "camera will output a frame in each software trigger"},
    {"anti_flick_description",
     "The anti-flick mode of the camera,0 means not enable anti-flick,1 means 50hz "
     "anti-flick,2 means 60 hz anti-flick"},
    {"trigger_mode_description",
     "The trig mode of the camra,0 means continuas mode,1 means software trigger mode ,2 means "
     "hardware trigmode"},
    {"resolution_description", "The resolution index of the camera, The 255 is ROI other preset"},
    {"shutter_description", "The exposure time of the camera ,the unit is us"},
    {"Gain_Description_x", nullptr},
};

TEST(Metadata, DescriptionsAreByteForByte) {
    for (const DescriptionCase& c : kDescriptionCases) {
        Answer answer;
        Herror status = AnswerMetadataQuery(c.query, answer.values, &answer.count);
        if (c.text == nullptr) {
            EXPECT_EQ(status, kStatusUnknownParam) << c.query;
            continue;
        }
        ASSERT_EQ(status, kStatusOk) << c.query;
        EXPECT_EQ(std::string(answer.values[0].par.s), std::string(c.text)) << c.query;
    }
    const char* mod = RowOf(ParamId::ResolutionMod).description;
    // Points at the first "pixels" of the text. The word has six letters, so offsets 6 and 7 are
    // the two bytes of the comma and offset 8 is the quote that opens the next word.
    const char* comma = std::strstr(mod, "pixels");
    ASSERT_NE(comma, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(comma[6]), 0xA3);
    EXPECT_EQ(static_cast<unsigned char>(comma[7]), 0xAC);
    EXPECT_EQ(comma[8], '\'');
}

// Queries that no look-up knows, by the suffix dispatch.
// clang-format off
static const char* const kUnknownQueries[] = {
    "shutter_values",       "rotate_range",        "GPI0_description", "PWMOut0Cycle_range",
    "In0Mod_description",   "anti_flick_RANGE",    "shutter_Range",    "shutter",
    "_range",               "range",               "",                 "camera_play_range",
    "grab_timeout_values",  "shutterx_range",      "shutte_range",     "xshutter_range",
    "start_column_range",   "image_width_values",  "GPO0_values",      "bits_per_channel_range",
    "shutter_range_range",  "rotate_values_values",
};
// clang-format on

TEST(Metadata, UnknownQueriesAnswer5321AndWriteNothing) {
    // The table mixes several ways to miss: "shutter_values" names a real row without that kind of
    // answer, "_range" leaves an empty name, "shutter" has no suffix, and "shutter_range_range"
    // loses one suffix and leaves "shutter_range", which is no parameter.
    for (const char* query : kUnknownQueries) {
        Answer answer;
        EXPECT_EQ(AnswerMetadataQuery(query, answer.values, &answer.count), kStatusUnknownParam)
            << query;
        EXPECT_TRUE(answer.Untouched()) << query;
    }
}

TEST(Metadata, NullArgumentsAnswer5321) {
    Answer answer;
    EXPECT_EQ(AnswerMetadataQuery(nullptr, answer.values, &answer.count), kStatusUnknownParam);
    EXPECT_EQ(GetParamRange(nullptr, answer.values, &answer.count), kStatusUnknownParam);
    // The name is known here, so the refusal comes from the null output pointer and not from the
    // look-up of the name.
    EXPECT_EQ(GetParamRange("shutter_range", nullptr, &answer.count), kStatusUnknownParam);
    EXPECT_EQ(GetParamRange("shutter_range", answer.values, nullptr), kStatusUnknownParam);
    EXPECT_EQ(GetParamValues("rotate_values", nullptr, &answer.count), kStatusUnknownParam);
    EXPECT_EQ(GetParamValues("rotate_values", answer.values, nullptr), kStatusUnknownParam);
    EXPECT_EQ(GetParamDescription("rotate_description", nullptr), kStatusUnknownParam);
    // One answer serves all the calls above, so a single check at the end shows whether any of
    // them wrote to it before refusing.
    EXPECT_TRUE(answer.Untouched());
}

// ---- Matching ---------------------------------------------------------------------------------

TEST(Matching, SuffixTestIsByteForByte) {
    struct Case {
        const char* name;
        const char* suffix;
        bool expected;
    };
    // The edges are a name equal to the suffix, which matches, a name shorter than it, which
    // doesn't, and an empty suffix, which matches "anything". Null on either side gives false.
    static const Case cases[] = {
        {"shutter_range", "_range", true},
        {"shutter_Range", "_range", false},
        {"_range", "_range", true},
        {"range", "_range", false},
        {"", "_range", false},
        {"x_values", "_values", true},
        {"x_description", "_range", false},
        {"anything", "", true},
        {nullptr, "_range", false},
        {"shutter_range", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSuffix(c.name, c.suffix), c.expected)
            << (c.name ? c.name : "null") << " / " << (c.suffix ? c.suffix : "null");
}

TEST(Matching, NamesAndWordsIgnoreAsciiCaseOnly) {
    EXPECT_EQ(FindParam("SHUTTER"), &RowOf(ParamId::Shutter));
    EXPECT_EQ(FindParam("in0mod"), &RowOf(ParamId::In0Mod));
    EXPECT_EQ(FindParam("OFFSETX"), &RowOf(ParamId::OffsetX));
    EXPECT_EQ(FindParam("Bits_Per_Channel"), &RowOf(ParamId::BitsPerChannel));
    // The whole name has to match: a trailing blank isn't trimmed, and a leading part of a name
    // isn't enough.
    EXPECT_EQ(FindParam("shutter "), nullptr);
    EXPECT_EQ(FindParam("shutte"), nullptr);
    EXPECT_EQ(FindParam(""), nullptr);
    EXPECT_EQ(FindParam(nullptr), nullptr);
    // Bytes above ASCII are compared as they are.
    EXPECT_FALSE(kbtext::EqualsIgnoreCase("\xC4", "\xE4"));
    // These two bytes, 0x5B and 0x7B, differ by 0x20 just as a capital and its small letter do. A
    // comparison that merely masked that bit would call them equal.
    EXPECT_FALSE(kbtext::EqualsIgnoreCase("[", "{"));

    const ValueList& output1 = RowOf(ParamId::Out1Mod).accepted;
    ASSERT_NE(FindWord(output1, "strobeoutput"), nullptr);
    EXPECT_EQ(FindWord(output1, "strobeoutput")->code, words::kOutputStrobe);
    // The accepted words and the published ones are separate lists: this output takes
    // "StrobeOutput" as a value, yet its values query doesn't offer it.
    EXPECT_EQ(FindWord(RowOf(ParamId::Out1Mod).values, "StrobeOutput"), nullptr);
    EXPECT_EQ(FindWord(RowOf(ParamId::HorizontalMirror).accepted, "ENABLE")->code, 1);
    EXPECT_EQ(FindWord(RowOf(ParamId::HorizontalMirror).accepted, "on"), nullptr);
    EXPECT_EQ(FindWord(RowOf(ParamId::HorizontalMirror).accepted, nullptr), nullptr);
    EXPECT_EQ(FindWord(RowOf(ParamId::NoiseReduction3d).accepted, "5")->code, 5);
    EXPECT_EQ(FindWord(RowOf(ParamId::NoiseReduction3d).accepted, "1"), nullptr);
    // A code isn't always the number in the text. For rotation "180" has code 2, while "5" for the
    // 3D noise reduction has code 5.
    EXPECT_EQ(FindWord(RowOf(ParamId::Rotate).accepted, "180")->code, 2);
    // Another accepted value that isn't published: the values query for this row answers 8, 10 and
    // 12 only.
    EXPECT_EQ(FindCode(RowOf(ParamId::BitsPerChannel).accepted, 16)->code, 16);
    EXPECT_EQ(FindCode(RowOf(ParamId::BitsPerChannel).accepted, kbtest::UnlistedDepth()), nullptr);
}

TEST(Matching, NoTwoRowsShareANameIgnoringCase) {
    // If two rows shared a name apart from case, FindParam would return the same row for both, and
    // the other one would fail the address comparison.
    for (size_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(FindParam(kParamTable[i].name), &kParamTable[i]) << kParamTable[i].name;
}

// ---- Value rules ------------------------------------------------------------------------------

Hcpar Integer(int32_t n) {
    Hcpar v{};
    SetInteger(v, n);
    return v;
}
Hcpar Real(double d) {
    Hcpar v{};
    SetReal(v, d);
    return v;
}
Hcpar Text(const char* s) {
    Hcpar v{};
    SetText(v, s);
    return v;
}

struct IntegerCase {
    ParamId id;
    Hcpar value;
    Herror status;
    int32_t number;
};

// Real values are cut toward zero before the int32_t limits apply, so 2147483647.9 passes and
// 2147483648.0 is refused, as is NaN. Whether a real is taken depends on the row: GrabTimeout
// refuses even 500.0. The published range plays no part here, since -3 is accepted for GrabTimeout
// although its minimum is 1.
static const IntegerCase kIntegerCases[] = {
    {ParamId::GrabTimeout, Integer(500), kStatusOk, 500},
    {ParamId::GrabTimeout, Integer(-3), kStatusOk, -3},
    {ParamId::GrabTimeout, Real(500.0), kStatusWrongType, 0},
    {ParamId::GrabTimeout, Text("500"), kStatusWrongType, 0},
    {ParamId::BitsPerChannel, Real(8.0), kStatusWrongType, 0},
    {ParamId::Shutter, Integer(2000), kStatusOk, 2000},
    {ParamId::Shutter, Real(1999.9), kStatusOk, 1999},
    {ParamId::Shutter, Real(-1999.9), kStatusOk, -1999},
    {ParamId::Shutter, Real(2147483647.9), kStatusOk, 2147483647},
    {ParamId::Shutter, Real(-2147483648.9), kStatusOk, INT32_MIN},
    {ParamId::Shutter, Real(2147483648.0), kStatusValueRefused, 0},
    {ParamId::Shutter, Real(1e300), kStatusValueRefused, 0},
    {ParamId::Shutter, Real(NAN), kStatusValueRefused, 0},
    {ParamId::Shutter, Text("2000"), kStatusWrongType, 0},
    {ParamId::Gpo2, Text("1"), kStatusWrongType, 0},
    {ParamId::PwmOut0Duty, Real(30.5), kStatusOk, 30},
};

TEST(ValueRules, IntegerRows) {
    for (const IntegerCase& c : kIntegerCases) {
        // Reset for each case, so the 0 expected beside a refusal can't be confused with a number
        // left by the case before it.
        int32_t number = 0;
        EXPECT_EQ(TakeInteger(RowOf(c.id), c.value, &number), c.status) << RowOf(c.id).name;
        EXPECT_EQ(number, c.number) << RowOf(c.id).name;
    }
}

TEST(ValueRules, RealRowsTakeRealsAndIntegersNeverTexts) {
    double number = 0;
    EXPECT_EQ(TakeReal(RowOf(ParamId::RedGain), Real(1.5), &number), kStatusOk);
    EXPECT_EQ(number, 1.5);
    EXPECT_EQ(TakeReal(RowOf(ParamId::Gain), Integer(3), &number), kStatusOk);
    EXPECT_EQ(number, 3.0);
    // A value none of the calls above produced, so the check after the refusal shows that the
    // output was left alone.
    number = -1;
    EXPECT_EQ(TakeReal(RowOf(ParamId::Gain), Text("3"), &number), kStatusWrongType);
    EXPECT_EQ(number, -1);
}

TEST(ValueRules, TagIsReadFromItsLowByte) {
    Hcpar high = Integer(7);
    // Sets a bit above the low byte. A comparison of the whole tag would no longer recognise an
    // integer, though the payload is still 7.
    high.type |= 0x100;
    int32_t number = 0;
    EXPECT_EQ(TakeInteger(RowOf(ParamId::GrabTimeout), high, &number), kStatusOk);
    EXPECT_EQ(number, 7);
    Hcpar text = Text("enable");
    text.type |= 0x4000;
    EXPECT_EQ(CheckValueType(RowOf(ParamId::Rotate), text), kStatusOk);
}

TEST(ValueRules, StringRowsTakeOnlyStringsActionsTakeAnything) {
    EXPECT_EQ(CheckValueType(RowOf(ParamId::Rotate), Integer(1)), kStatusWrongType);
    EXPECT_EQ(CheckValueType(RowOf(ParamId::In0Mod), Real(1)), kStatusWrongType);
    EXPECT_EQ(CheckValueType(RowOf(ParamId::ColorSpace), Text("Gray")), kStatusOk);
    Hcpar odd{};
    // Not a tag that the Shutter row knows, so it is refused there, while the action row accepts
    // it because it doesn't look at the type.
    odd.type = 9;
    EXPECT_EQ(CheckValueType(RowOf(ParamId::CameraPlay), odd), kStatusOk);
    EXPECT_EQ(CheckValueType(RowOf(ParamId::Shutter), odd), kStatusWrongType);
}

// ---- Camera-value rules -----------------------------------------------------------------------

TEST(CameraRules, ReductionFactorFollowsTheHighestSetBit) {
    struct Case {
        uint32_t mask;
        int32_t factor;
    };
    // With p as the position of the highest set bit, the factor is p % 16 + 2, and an empty mask
    // gives 1. Bit 15 gives 17, bit 16 starts again at 2, and for bits 20 and 14 together bit 20
    // decides: 4 + 2 = 6.
    static const Case cases[] = {
        {0, 1},
        {1, 2},
        {0b10, 3},
        {0b110, 4},
        {1u << 15, 17},
        {1u << 16, 2},
        {1u << 17, 3},
        {1u << 31, 17},
        {0xFFFFFFFFu, 17},
        {(1u << 16) | 1u, 2},
        {(1u << 20) | (1u << 14), 6},
    };
    for (const Case& c : cases) EXPECT_EQ(ReductionFactor(c.mask), c.factor) << std::hex << c.mask;
}

TEST(CameraRules, OutputSizeTakesTheFirstNonZeroMaskInItsOrder) {
    struct Case {
        // The fields stand in the order of precedence. With a sum mask of bit 3 and an average
        // mask of bit 9, the sum decides and the factor is 5, not 11.
        uint32_t resample, binSum, binAverage, skip;
        int32_t factor;
    };
    static const Case cases[] = {
        {0, 0, 0, 0, 1},
        {0, 1, 0, 0, 2},
        {0, 0, 1, 0, 2},
        {0, 0, 0, 1, 2},
        {1u << 2, 1, 1, 1, 4},
        {0, 1u << 3, 1u << 9, 0, 5},
        {0, 0, 1u << 3, 1u << 9, 5},
        {0, 0, 0, 1u << 9, 11},
    };
    for (const Case& c : cases) {
        ResolutionRecord r{};
        r.resampleMask = c.resample;
        r.binSumMask = c.binSum;
        r.binAverageMask = c.binAverage;
        r.skipMask = c.skip;
        r.windowWidth = 1279;
        // Negative and odd to fix the rounding: -1001 / 2 is -500, whereas an arithmetic right
        // shift would give -501.
        r.windowHeight = -1001;
        RecomputeOutputSize(r);
        EXPECT_EQ(r.outputWidth, 1279 / c.factor) << c.factor;
        EXPECT_EQ(r.outputHeight, -1001 / c.factor) << "truncated toward zero, factor " << c.factor;
    }
}

TEST(CameraRules, BinningWordOfARecord) {
    struct Case {
        // Skip comes before resample here, unlike in the previous test. The case {1, 0, 0, 1}
        // therefore has its resample mask set, which turns a plain sum mode into "Unknown".
        uint32_t binSum, binAverage, skip, resample;
        const char* word;
    };
    static const Case cases[] = {
        {0, 0, 0, 0, "Normal"},  {1, 0, 0, 0, "BINSUM2X"}, {0, 1, 0, 0, "BINAVR2X"},
        {1, 1, 0, 0, "Unknown"}, {2, 0, 0, 0, "Unknown"},  {0, 0, 1, 0, "Unknown"},
        {1, 0, 0, 1, "Unknown"}, {0, 4, 0, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        ResolutionRecord r{};
        r.binSumMask = c.binSum;
        r.binAverageMask = c.binAverage;
        r.skipMask = c.skip;
        r.resampleMask = c.resample;
        const ParamWord* word = FindCode(RowOf(ParamId::ResolutionMod).values, BinningModeOf(r));
        // Every mask combination must map to a code that has a word. A mode is named only when the
        // sum or the average mask is 1 and the other three are zero; a mask of 2 is already
        // "Unknown".
        ASSERT_NE(word, nullptr);
        EXPECT_STREQ(word->text, c.word);
    }
}

TEST(CameraRules, Denoise3dWordNeverLeavesItsList) {
    struct Case {
        // Any enable other than 0 counts as on, as the 7 shows. A count below 2 then reads
        // "disable" and one above 8 reads "8", up to INT32_MAX, so the word is one that
        // noise_reduction_3d_values also lists.
        int32_t enable, count;
        const char* word;
    };
    static const Case cases[] = {
        {0, 0, "disable"},  {0, 5, "disable"}, {1, 0, "disable"},   {1, 1, "disable"},
        {1, -3, "disable"}, {1, 2, "2"},       {1, 5, "5"},         {7, 8, "8"},
        {1, 9, "8"},        {1, 12, "8"},      {1, INT32_MAX, "8"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Denoise3dWordFor(c.enable, c.count), c.word) << c.enable << "/" << c.count;
}

}  // namespace
