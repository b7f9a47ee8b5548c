// The POSIX message box: caption and text on standard error, in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"

namespace {

// The caption and text are bytes in codePage, while shown is the complete UTF-8 output, with its
// ": " separator and line end.
struct MessageCase {
    const char* name;
    platform::CodePage codePage;
    const char* caption;
    const char* text;
    const char* shown;
};

// 错误 in GB2312, 錯誤 in Big5.
const MessageCase kMessageCases[] = {
    {"Ascii", platform::kCodePageAscii, "Error", "Err 126", "Error: Err 126\n"},
    {"EmptyCaption", platform::kCodePageAscii, "", "No device was found!",
     "No device was found!\n"},
    {"Gb2312", platform::kCodePageGb2312, "\xB4\xED\xCE\xF3", "[C:\\kb] \xB4\xED\xCE\xF3 2",
     "\xE9\x94\x99\xE8\xAF\xAF: [C:\\kb] \xE9\x94\x99\xE8\xAF\xAF 2\n"},
    {"Big5", platform::kCodePageBig5, "\xBF\xF9\xBB\x7E", "x", "\xE9\x8C\xAF\xE8\xAA\xA4: x\n"},
    {"InvalidByteIsReplaced", platform::kCodePageGb2312, "",
     "a\xFF"
     "b",
     "a?b\n"},
    {"CutCharacterAtTheEndIsReplaced", platform::kCodePageGb2312, "", "a\xB4", "a?\n"},
};

class MessageBoxCase : public testing::TestWithParam<MessageCase> {};

// Capture starts just before the call and ends when the output is fetched, so nothing else written
// to standard error gets into the comparison.
TEST_P(MessageBoxCase, WritesUtf8ToStandardError) {
    const MessageCase& c = GetParam();
    testing::internal::CaptureStderr();
    // The call takes the text before the caption, the reverse of the table's order.
    platform::ShowMessageBox(c.text, c.caption, c.codePage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageBoxCase, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) {
                             // gtest builds the test's name from this, so names must be unique and
                             // hold only letters, digits and '_'.
                             return info.param.name;
                         });

// Far more output than one conversion chunk, none of it lost.
TEST(MessageBox, LongTextIsShownWhole) {
    // Each character is 2 bytes in GB2312 and 3 in UTF-8, so 2000 bytes go in and 3000 come out,
    // plus the line end. A character split or dropped between chunks would change the result.
    constexpr size_t kCharacters = 1000;
    std::string text;
    std::string shown;
    for (size_t i = 0; i < kCharacters; ++i) {
        text += "\xB4\xED";
        shown += "\xE9\x94\x99";
    }
    testing::internal::CaptureStderr();
    platform::ShowMessageBox(text.c_str(), "", platform::kCodePageGb2312);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), shown + "\n");
}

// A null caption counts as an empty one, so no ": " is written either.
TEST(MessageBox, MissingTextsShowNothingButTheLineEnd) {
    testing::internal::CaptureStderr();
    platform::ShowMessageBox(nullptr, nullptr, platform::kCodePageBig5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");
}

TEST(ActiveWindow, IsNullWithoutWindows) { EXPECT_EQ(platform::ActiveWindow(), nullptr); }

}  // namespace
