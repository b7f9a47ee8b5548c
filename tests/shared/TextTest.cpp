// The text helpers every library compiles in: case-insensitive comparison and bounded copies
// into fixed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shared/Text.h"

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(EqualsIgnoreCase, FoldsAsciiLettersOnly) {
    static const CompareCase cases[] = {
        {"Gray", "gray", true},
        {"do_abort_grab", "DO_ABORT_GRAB", true},
        {"", "", true},
        {"gray", "grey", false},
        {"gray", "gray ", false},
        {"gray", "gra", false},
        // Neighbours of the letters, and bytes above ASCII, stay as they are.
        {"[", "{", false},
        {"@", "`", false},
        {"\xC4", "\xE4", false},
        {nullptr, nullptr, false},
        {nullptr, "", false},
        {"", nullptr, false},
    };
    for (const CompareCase& c : cases) {
        const std::string label = std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null");
        EXPECT_EQ(kbtext::EqualsIgnoreCase(c.a, c.b), c.equal) << label;
        if (c.a != nullptr && c.b != nullptr) {
            EXPECT_EQ(kbtext::EqualsIgnoreCase(std::string_view(c.a), std::string_view(c.b)),
                      c.equal)
                << label;
        }
    }
}

TEST(FieldText, EndsAtTheFirstZeroOrTheField) {
    // No zero at all: nothing past the field is read (the sanitizers would see it).
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(kbtext::FieldText(full, sizeof full), "abcd");
    const char shorter[6] = {'a', 'b', '\0', 'x', 'y', 'z'};
    EXPECT_EQ(kbtext::FieldText(shorter, sizeof shorter), "ab");
    EXPECT_TRUE(kbtext::EqualsIgnoreCase(kbtext::FieldText(full, 2), kbtext::FieldText("AB", 3)));
}

// A field of `size` bytes inside a larger buffer filled with a mark, so that a write past the
// field shows.
constexpr size_t kBuffer = 16;
constexpr char kMark = '#';

struct CopyCase {
    const char* label;
    size_t size;  // of the field
    const char* text;
    size_t textSize;      // how much of `text` may be read
    const char* written;  // the field's text afterwards
    bool whole;           // nothing was cut
};

TEST(CopyBounded, CutsToTheFieldTerminatesAndClearsTheRest) {
    static const CopyCase cases[] = {
        {"Fits", 8, "Gray", SIZE_MAX, "Gray", true},
        {"FillsTheFieldButItsZero", 5, "BGR24", SIZE_MAX, "BGR2", false},
        {"JustFits", 6, "BGR24", SIZE_MAX, "BGR24", true},
        {"CutToOneByte", 1, "Gray", SIZE_MAX, "", false},
        {"SourceReadBounded", 8, "Grayscale", 4, "Gray", true},
        {"SourceBoundOfZero", 8, "Gray", 0, "", true},
        {"NullText", 8, nullptr, SIZE_MAX, "", true},
        {"EmptyText", 8, "", SIZE_MAX, "", true},
    };
    for (const CopyCase& c : cases) {
        char buffer[kBuffer];
        std::memset(buffer, kMark, sizeof buffer);
        EXPECT_EQ(kbtext::CopyBounded(buffer, c.size, c.text, c.textSize), c.whole) << c.label;
        EXPECT_STREQ(buffer, c.written) << c.label;
        for (size_t i = std::strlen(c.written); i < c.size; ++i)
            EXPECT_EQ(buffer[i], '\0') << c.label << " byte " << i;
        for (size_t i = c.size; i < kBuffer; ++i)
            EXPECT_EQ(buffer[i], kMark) << c.label << " byte " << i;
    }
}

TEST(CopyBounded, AnEmptyFieldIsLeftAlone) {
    char buffer[kBuffer];
    std::memset(buffer, kMark, sizeof buffer);
    EXPECT_FALSE(kbtext::CopyBounded(buffer, 0, "Gray"));
    EXPECT_FALSE(kbtext::CopyBounded(nullptr, 8, "Gray"));
    for (char c : buffer) EXPECT_EQ(c, kMark);
}

TEST(CopyBounded, TakesTheFieldSizeFromAnArray) {
    char field[4];
    std::memset(field, kMark, sizeof field);
    EXPECT_FALSE(kbtext::CopyBounded(field, "default"));
    EXPECT_STREQ(field, "def");
}

TEST(CopyWhole, WritesOnlyATextThatFits) {
    static const CopyCase cases[] = {
        {"Fits", 8, "Gray", SIZE_MAX, "Gray", true},
        {"JustFits", 6, "BGR24", SIZE_MAX, "BGR24", true},
        {"OneTooLong", 5, "BGR24", SIZE_MAX, nullptr, false},
        {"SourceReadBounded", 5, "Grayscale", 4, "Gray", true},
        {"NullText", 8, nullptr, SIZE_MAX, nullptr, false},
    };
    for (const CopyCase& c : cases) {
        char buffer[kBuffer];
        std::memset(buffer, kMark, sizeof buffer);
        EXPECT_EQ(kbtext::CopyWhole(buffer, c.size, c.text, c.textSize), c.whole) << c.label;
        if (c.written == nullptr) {
            // Refused: the field keeps what it held.
            for (char b : buffer) EXPECT_EQ(b, kMark) << c.label;
            continue;
        }
        EXPECT_STREQ(buffer, c.written) << c.label;
        for (size_t i = c.size; i < kBuffer; ++i)
            EXPECT_EQ(buffer[i], kMark) << c.label << " byte " << i;
    }
    char field[5];
    EXPECT_TRUE(kbtext::CopyWhole(field, "auto"));
    EXPECT_STREQ(field, "auto");
    EXPECT_FALSE(kbtext::CopyWhole(field, "camera"));
    EXPECT_STREQ(field, "auto");
}

}  // namespace
