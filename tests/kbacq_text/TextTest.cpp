// kbacq's texts on each platform: the interface's GB2312 texts arrive as UTF-8, UTF-8 passes
// through unchanged, and bytes of no code page become replacement characters, never a crash or
// a cut text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Values.h"

namespace {

struct TextCase {
    const char* label;
    const char* text;
    const char* utf8;
};

const TextCase kTextCases[] = {
    {"Ascii", "Cameras available:2", "Cameras available:2"},
    {"Empty", "", ""},
    // "No device was found!" in Simplified Chinese.
    {"Gb2312Message", "\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xC9\xE8\xB1\xB8",
     "\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\xAF\xE7\x94\xA8\xE7\x9A\x84\xE8\xAE\xBE\xE5\xA4\x87"},
    // A full-width comma amid ASCII, as in a parameter description.
    {"FullWidthCommaAmidAscii", "'Normal' full pixels\xA3\xAC'BINSUM2X'",
     "'Normal' full pixels\xEF\xBC\x8C'BINSUM2X'"},
    {"Utf8Unchanged", "\xE5\x8F\xAF\xE7\x94\xA8:2", "\xE5\x8F\xAF\xE7\x94\xA8:2"},
    // A lead byte with nothing after it is no character of either encoding.
    {"CutDoubleByte", "abc\xC3", "abc\xEF\xBF\xBD"},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class ToUtf8Test : public testing::TestWithParam<TextCase> {};

TEST_P(ToUtf8Test, GivesUtf8) {
    const TextCase& c = GetParam();
    EXPECT_EQ(kbacq::ToUtf8(c.text), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Text, ToUtf8Test, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return info.param.label;
                         });

TEST(CodePageTest, RefusesTextOutsideTheCodePage) {
    std::string converted = "untouched";
    EXPECT_FALSE(kbacq::ConvertCodePage("abc\xC3", &converted));
    EXPECT_EQ(converted, "untouched");
}

TEST(CodePageTest, JsonOfAGb2312TextIsUtf8) {
    kbacq::Value text;
    text.type = STRING_PAR;
    text.text = "\xA3\xAC\"x\"";
    EXPECT_EQ(kbacq::JsonInline(kbacq::JsonOf(text)), "\"\xEF\xBC\x8C\\\"x\\\"\"");
}

// Both commands' words for a frame come from one description of it.
TEST(FrameText, DescribesSizeChannelsAndDepth) {
    struct Case {
        const char* label;
        int32_t kind;
        int32_t count;
        const char* counted;
        const char* named;
    };
    static const Case cases[] = {
        {"Gray8", BYTE_IMAGE, 1, "640x480, 1 channel of 8 bits", "640x480 gray 8-bit"},
        {"Gray16", UINT2_IMAGE, 1, "640x480, 1 channel of 16 bits", "640x480 gray 16-bit"},
        {"Rgb8", BYTE_IMAGE, 3, "640x480, 3 channels of 8 bits", "640x480 rgb 8-bit"},
        {"NoImage", BYTE_IMAGE, 0, "no image", "no image"},
    };
    for (const Case& c : cases) {
        Himage images[3] = {};
        for (Himage& image : images) {
            image.kind = c.kind;
            image.width = 640;
            image.height = 480;
        }
        EXPECT_EQ(kbacq::DescribeFrame(images, c.count, kbacq::FrameWords::Counted), c.counted)
            << c.label;
        EXPECT_EQ(kbacq::DescribeFrame(images, c.count, kbacq::FrameWords::Named), c.named)
            << c.label;
    }
    EXPECT_EQ(kbacq::DescribeFrame(nullptr, 1, kbacq::FrameWords::Named), "no image");
}

}  // namespace

// ---- Names near a slip of typing ------------------------------------------------------------

struct NearCase {
    const char* label;
    std::string typed;
    std::vector<std::string> near;  // nearest first; empty for a far miss
};

const std::vector<std::string> kCameras = {"KB-U3-130C", "KB-U3-130M", "KB-GE-500M@ETH192.0.2.10"};
const std::vector<std::string> kParams = {"shutter", "gain",    "gamma",   "red_gain",
                                          "rotate",  "offsetX", "offsetY", "trigger_mode"};

void PrintTo(const NearCase& c, std::ostream* os) { *os << c.label; }

const NearCase kNearCases[] = {
    {"LetterLeftOut", "shuter", {"shutter"}},
    {"LettersSwapped", "gian", {"gain"}},
    {"OtherCase", "ROTATE", {}},  // the name itself, in another case: nothing to suggest
    {"LetterChangedAnyCase", "SHUTLER", {"shutter"}},
    {"OneLetterOffTwoNames", "offsetZ", {"offsetX", "offsetY"}},
    {"NearestFirst", "gamm", {"gamma", "gain"}},
    {"CameraLastLetterLeftOut", "KB-U3-130", {"KB-U3-130C", "KB-U3-130M"}},
    {"CameraStart", "KB-GE", {"KB-GE-500M@ETH192.0.2.10"}},
    {"CameraStartOtherCase", "kb-ge-500m", {"KB-GE-500M@ETH192.0.2.10"}},
    {"FarMissNumber", "1", {}},
    {"FarMissWord", "exposure", {}},
    {"ShortStartIsNoName", "of", {}},
    {"Empty", "", {}},
    // Long text is never near, and is not compared letter by letter.
    {"LongText", std::string(100000, 's'), {}},
};

class NearNamesTest : public testing::TestWithParam<NearCase> {};

TEST_P(NearNamesTest, SuggestsOnlyNearNames) {
    const NearCase& c = GetParam();
    const std::vector<std::string>& names =
        c.typed.rfind("KB", 0) == 0 || c.typed.rfind("kb", 0) == 0 || c.typed == "1" ? kCameras
                                                                                     : kParams;
    EXPECT_EQ(kbacq::NearNames(c.typed, names), c.near);
}

INSTANTIATE_TEST_SUITE_P(Text, NearNamesTest, testing::ValuesIn(kNearCases),
                         [](const testing::TestParamInfo<NearCase>& info) {
                             return info.param.label;
                         });

TEST(NearNamesText, NamesOneOrSeveral) {
    EXPECT_EQ(kbacq::DidYouMean("shuter", kParams), "did you mean shutter?");
    EXPECT_EQ(kbacq::DidYouMean("KB-U3-130", kCameras), "did you mean KB-U3-130C or KB-U3-130M?");
    EXPECT_EQ(kbacq::DidYouMean("zzz", kParams), "");
    const std::vector<std::string> many = {"ab1", "ab2", "ab3", "ab4"};
    EXPECT_EQ(kbacq::DidYouMean("ab", many), "did you mean ab1, ab2 or ab3?");
}
