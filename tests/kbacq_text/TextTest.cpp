// kbacq's texts on each platform: the interface's GB2312 texts arrive as UTF-8, UTF-8 passes
// through unchanged, and bytes of no code page become replacement characters, never a crash or
// a cut text.
#include <gtest/gtest.h>

#include <string>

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
