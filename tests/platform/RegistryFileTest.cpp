// The .reg reader on its own, on every platform.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "RegistryCases.h"
#include "platform/common/RegistryFile.h"

namespace {

using registry_cases::GuardedBuffer;
using registry_cases::RegistryCase;

// Checks the reader against tables of cases and a few hand-built texts. Most tests take the same
// path: raw bytes are decoded first, because the key and value lookups work on decoded text, and a
// lookup then writes into a buffer that is examined afterwards. Two further tables look at the
// earlier steps alone, the decoding itself and the telling of encoding, header and line ends from
// raw bytes. The tests share constant tables but no changing state, so they can run in any order.
class RegistryTextCase : public testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryTextCase, AnswersKeyAndValue) {
    const RegistryCase& c = GetParam();
    std::string bytes = registry_cases::CaseContent(c);
    if (c.fixture != nullptr) {
        // Stops the case here, since an empty fixture would let the rows that expect a missing key
        // or value pass without testing anything.
        ASSERT_FALSE(bytes.empty()) << "fixture " << c.fixture;
    }
    std::string text = registry_cases::Decoded(bytes);
    EXPECT_EQ(platform::RegistryTextHasKey(text.data(), text.size(), c.key), c.keyExists);

    GuardedBuffer buffer(c.bufferSize);
    bool ok = platform::ReadRegistryTextValue(text.data(), text.size(), c.key, c.value,
                                              buffer.data(), buffer.size);
    EXPECT_EQ(ok, c.readSucceeds);
    // Checked before the branch because a failed read has to respect the buffer's size just as a
    // successful one does.
    EXPECT_TRUE(buffer.TailIntact());
    if (c.readSucceeds) {
        EXPECT_EQ(buffer.Text(), c.text);
    } else {
        EXPECT_TRUE(buffer.HoldsNoText());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryTextCase, testing::ValuesIn(registry_cases::kRegistryCases),
                         [](const testing::TestParamInfo<RegistryCase>& info) {
                             // The suite name comes from the row, so a failure points at its case
                             // instead of at an index.
                             return registry_cases::CaseName(info.param);
                         });

// The state and the type a read gives, beside the text.
class RegistryValueCase : public testing::TestWithParam<registry_cases::ValueCase> {};

TEST_P(RegistryValueCase, SaysWhatTheValueIs) {
    const registry_cases::ValueCase& c = GetParam();
    std::string text = registry_cases::Decoded(std::string(c.content));
    EXPECT_EQ(platform::RegistryTextHasKey(text.data(), text.size(), c.key), c.keyExists);
    GuardedBuffer buffer(c.bufferSize);
    platform::RegistryValueInfo info;
    // Preset to success, so that a failing read which left the state untouched would be caught by
    // the comparison below.
    info.state = platform::kValueRead;
    const bool read = platform::ReadRegistryTextValue(text.data(), text.size(), c.key, c.value,
                                                      buffer.data(), buffer.size, &info);
    EXPECT_EQ(read, c.state == platform::kValueRead);
    EXPECT_EQ(info.state, c.state);
    EXPECT_TRUE(buffer.TailIntact());
    if (c.state == platform::kValueRead) {
        EXPECT_EQ(buffer.Text(), c.answer);
    } else {
        EXPECT_TRUE(buffer.HoldsNoText());
    }
    // The answer column has two uses: it is the text for a value that is read and the type name
    // for a value of another type. In the remaining states the type has to be empty.
    EXPECT_STREQ(info.type, c.state == platform::kValueOtherType ? c.answer : "");
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryValueCase, testing::ValuesIn(registry_cases::kValueCases),
                         [](const testing::TestParamInfo<registry_cases::ValueCase>& info) {
                             return std::string(info.param.name);
                         });

// A value of a UTF-16 export as the registry editor writes it: the whole file in UTF-16LE, the
// bytes of the hex(2) value UTF-16LE again.
TEST(RegistryText, ExpandStringOfAUtf16Export) {
    std::string bytes = "\xFF\xFE";
    // The literal's own zero is not part of the view, so the loop adds no stray unit at the end.
    // The backslash, line break and two spaces inside the hex list continue the value on the next
    // line.
    for (char c :
         std::string_view("Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\K]\r\n"
                          "\"P\"=hex(2):43,00,3a,00,5c,00,4b,00,\\\r\n  42,00,00,00\r\n")) {
        // An ASCII character in UTF-16LE is its own byte followed by a zero byte, low byte first.
        bytes += c;
        bytes += '\0';
    }
    std::string text = registry_cases::Decoded(bytes);
    char buffer[16];
    ASSERT_TRUE(platform::ReadRegistryTextValue(text.data(), text.size(), "Software\\K", "P",
                                                buffer, sizeof buffer));
    // The list reads as units 0x43, 0x3a, 0x5c, 0x4b and 0x42, then a zero unit. That gives C,
    // colon, one backslash, K and B, with the continuation falling between the last two letters.
    EXPECT_STREQ(buffer, "C:\\KB");
}

// Numbers with a known name give that name, and others fall back to lower-case hexadecimal: 12
// becomes "type 0xc". The largest 32-bit number gives the longest such fallback.
TEST(RegistryText, NamesEveryTypeNumber) {
    char name[40];
    const std::pair<uint32_t, const char*> names[] = {
        {0, "REG_NONE"},      {1, "REG_SZ"},
        {2, "REG_EXPAND_SZ"}, {4, "REG_DWORD"},
        {7, "REG_MULTI_SZ"},  {11, "REG_QWORD"},
        {12, "type 0xc"},     {0xFFFFFFFF, "type 0xffffffff"}};
    for (const auto& [type, text] : names) {
        platform::RegistryTypeName(type, name, sizeof name);
        EXPECT_STREQ(name, text);
    }
    // Four bytes hold three characters and the closing zero, so REG_EXPAND_SZ is cut to "REG" and
    // still ends properly.
    platform::RegistryTypeName(2, name, 4);
    EXPECT_STREQ(name, "REG");
}

// An array and not a pointer, so that sizeof counts its characters. The closing zero is included
// in that count, which is why the callers subtract one.
const char kGoodText[] =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n\"V\"=\"text\"\n";

TEST(RegistryText, RefusesMissingArguments) {
    char buffer[16];
    EXPECT_FALSE(platform::IsRegistryText(nullptr, 0));
    EXPECT_FALSE(platform::RegistryTextHasKey(kGoodText, sizeof kGoodText - 1, nullptr));
    EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, nullptr, "V",
                                                 buffer, sizeof buffer));
    EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K",
                                                 nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K",
                                                 "V", nullptr, sizeof buffer));
    // The same arguments with nothing missing succeed, which shows that the refusals above come
    // from the null and not from the text, key or name.
    EXPECT_TRUE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K", "V",
                                                buffer, sizeof buffer));
}

// Only the given length counts: a text cut inside the value's quotes has no value.
TEST(RegistryText, ReadsNoFurtherThanTheLength) {
    std::string text(kGoodText);
    // The offset of the value plus two keeps the opening quote and "te", and drops the rest along
    // with the closing quote.
    size_t cut = text.find("text") + 2;
    char buffer[16];
    EXPECT_FALSE(platform::ReadRegistryTextValue(text.data(), cut, "Software\\K", "V", buffer,
                                                 sizeof buffer));
    // Reading the same text at its full length succeeds, so the cut alone accounts for the failure
    // above.
    EXPECT_TRUE(platform::ReadRegistryTextValue(text.data(), text.size(), "Software\\K", "V",
                                                buffer, sizeof buffer));
}

TEST(RegistryText, RefusesTextOverTheSizeLimit) {
    // Starts from an accepted text, because the padding of empty lines then changes nothing but
    // the size. At the limit the text is still accepted, and one more byte has it refused.
    std::string text(kGoodText);
    // The limit is that of the longest text a file of the largest size decodes to.
    text.resize(platform::kMaxRegistryTextBytes, '\n');
    EXPECT_TRUE(platform::IsRegistryText(text.data(), text.size()));
    text.push_back('\n');
    EXPECT_FALSE(platform::IsRegistryText(text.data(), text.size()));
    // The key is still present in the text, so this answer shows that lookups apply the size limit
    // themselves and do not rely on the caller asking IsRegistryText first.
    EXPECT_FALSE(platform::RegistryTextHasKey(text.data(), text.size(), "Software\\K"));
}

TEST(RegistryText, RootKeyExistsInAnyExport) {
    EXPECT_TRUE(platform::RegistryTextHasKey(kGoodText, sizeof kGoodText - 1, ""));
    // The length 9 covers the eight header characters and the line break. An accepted header is
    // enough for the root key, with no section present, while the unknown header in the next call
    // denies even the root.
    EXPECT_TRUE(platform::RegistryTextHasKey("REGEDIT4\n", 9, ""));
    EXPECT_FALSE(platform::RegistryTextHasKey("REGEDIT5\n", 9, ""));
}

// ---- Decoding the forms the registry editor writes ---------------------------------------

using namespace std::string_view_literals;

// Both texts are views with their own length, since many rows hold zero bytes that would end a
// plain C string early.
struct DecodeCase {
    const char* name;
    std::string_view bytes;
    std::string_view text;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. Failures then show the row's name instead of a dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const DecodeCase kDecodeCases[] = {
    {"MarkOnly", "\xFF\xFE"sv, ""sv},
    {"Ascii", "\xFF\xFEK\0b\0"sv, "Kb"sv},
    {"ZeroUnit", "\xFF\xFE" "a\0\0\0b\0"sv, "a\0b"sv},
    {"LastOneByteUnit", "\xFF\xFE\x7F\0"sv, "\x7F"sv},
    {"FirstTwoByteUnit", "\xFF\xFE\x80\0"sv, "\xC2\x80"sv},
    {"LastTwoByteUnit", "\xFF\xFE\xFF\x07"sv, "\xDF\xBF"sv},
    {"FirstThreeByteUnit", "\xFF\xFE\x00\x08"sv, "\xE0\xA0\x80"sv},
    {"LastUnit", "\xFF\xFE\xFF\xFF"sv, "\xEF\xBF\xBF"sv},
    {"FirstPair", "\xFF\xFE\x00\xD8\x00\xDC"sv, "\xF0\x90\x80\x80"sv},
    {"LastPair", "\xFF\xFE\xFF\xDB\xFF\xDF"sv, "\xF4\x8F\xBF\xBF"sv},
    // A lone surrogate is a zero byte: no line may hold one, so only its own line breaks.
    {"LoneHighSurrogate", "\xFF\xFE" "a\0\x00\xD8" "b\0"sv, "a\0b"sv},
    {"LoneLowSurrogate", "\xFF\xFE" "a\0\x00\xDC" "b\0"sv, "a\0b"sv},
    {"HighSurrogateAtTheEnd", "\xFF\xFE" "a\0\x00\xD8"sv, "a\0"sv},
    {"TwoHighSurrogates", "\xFF\xFE\x00\xD8\x00\xD8\x00\xDC"sv, "\0\xF0\x90\x80\x80"sv},
    {"OddLastByte", "\xFF\xFE" "a\0b"sv, "a\0"sv},
    {"HighSurrogateThenOddByte", "\xFF\xFE\x00\xD8\x00"sv, "\0\0"sv},
    // Everything but UTF-16 is taken byte for byte.
    {"Utf8MarkKept", "\xEF\xBB\xBFx"sv, "\xEF\xBB\xBFx"sv},
    {"AnsiKept", "J\xFCrgen"sv, "J\xFCrgen"sv},
    {"BigEndianMarkKept", "\xFE\xFF\0a"sv, "\xFE\xFF\0a"sv},
    {"Empty", ""sv, ""sv},
};
// clang-format on

class RegistryDecode : public testing::TestWithParam<DecodeCase> {};

// The capacity is worked out from the byte count alone, before decoding, so it has to cover the
// worst content of that size.
TEST_P(RegistryDecode, GivesTheTextAndStaysInItsCapacity) {
    const DecodeCase& c = GetParam();
    // Exactly sized copies, so that a sanitizer sees any read or write beyond them.
    std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    const size_t capacity = platform::DecodedRegistryTextCapacity(bytes.size());
    std::vector<char> text(capacity + GuardedBuffer::kGuardBytes, GuardedBuffer::kFill);
    size_t length = platform::DecodeRegistryFile(bytes.data(), bytes.size(), text.data());
    // Stops the test on failure, because the view built next would otherwise reach past the
    // capacity.
    ASSERT_LE(length, capacity);
    EXPECT_EQ(std::string_view(text.data(), length), c.text);
    for (size_t i = capacity; i < text.size(); ++i) ASSERT_EQ(text[i], GuardedBuffer::kFill) << i;
}

INSTANTIATE_TEST_SUITE_P(Units, RegistryDecode, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             return info.param.name;
                         });

// ASCII text as UTF-16LE after a byte order mark.
std::string Utf16WithMark(std::string_view ascii) {
    // Each call puts its own mark in front. Joining two results therefore leaves a second mark in
    // the middle of the bytes, which the tests below make use of.
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Three-byte characters fill the capacity exactly.
TEST(RegistryDecodeCapacity, HoldsTheLargestOutput) {
    std::string bytes = "\xFF\xFE";
    // The unit 0x0800 is the lowest that needs three bytes in UTF-8, so every two bytes of input
    // grow to three of output.
    for (int i = 0; i < 1000; ++i) bytes += "\x00\x08"sv;
    // An odd last byte cannot form a unit and decodes to one zero byte. The 2003 input bytes thus
    // give 3 * 1000 + 1 = 3001 bytes of text.
    bytes += 'x';
    std::string text = registry_cases::Decoded(bytes);
    EXPECT_EQ(text.size(), 1000u * 3 + 1);
    EXPECT_LE(text.size(), platform::DecodedRegistryTextCapacity(bytes.size()));
}

TEST(RegistryDecode, LoneSurrogateBreaksOnlyItsLine) {
    std::string bytes = Utf16WithMark(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\K]\r\n\"A\"=\"x");
    // The high surrogate is followed by the mark from the next call, which is no low surrogate, so
    // no pair forms. Both land inside the quotes of A, and the line break after them keeps B's
    // line intact.
    bytes += "\x00\xD8"sv;
    bytes += Utf16WithMark("\"\r\n\"B\"=\"good\"\r\n");
    std::string text = registry_cases::Decoded(bytes);
    char buffer[16];
    EXPECT_FALSE(platform::ReadRegistryTextValue(text.data(), text.size(), "Software\\K", "A",
                                                 buffer, sizeof buffer));
    // B has to be read in full here, since a reader that gave up on the whole text at the zero
    // byte would also pass the check on A.
    ASSERT_TRUE(platform::ReadRegistryTextValue(text.data(), text.size(), "Software\\K", "B",
                                                buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "good");
}

// Two exports joined into one file, as `reg export` gives one key a file: the second mark and
// header are lines that name nothing.
TEST(RegistryDecode, JoinedExportsReadAsOne) {
    const std::string bytes =
        Utf16WithMark(
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zazizozu "
            "Dorazo]\r\n\"Company\"=\"Korbelanti\"\r\n\r\n") +
        Utf16WithMark(
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korbelanti\\"
            "Settings]\r\n\"SdkPath\"=\"/opt/korbelanti/lib\"\r\n\r\n");
    // The first export ends with a line break, so the second mark begins a line of its own and
    // cannot damage a value.
    const std::string text = registry_cases::Decoded(bytes);
    char buffer[64];
    // The file spells the root part SOFTWARE and the lookup asks for Software, so this also relies
    // on key names matching without regard to case.
    ASSERT_TRUE(platform::ReadRegistryTextValue(
        text.data(), text.size(), "Software\\Zazizozu Dorazo", "Company", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Korbelanti");
    // The second key is found only if the reader carries on past the repeated header.
    ASSERT_TRUE(platform::ReadRegistryTextValue(text.data(), text.size(),
                                                "Software\\Korbelanti\\Settings", "SdkPath", buffer,
                                                sizeof buffer));
    EXPECT_STREQ(buffer, "/opt/korbelanti/lib");
}

// A row takes its bytes from the fixture when one is named, and from the bytes column when the
// fixture is null.
struct FormCase {
    const char* name;
    const char* fixture;
    std::string_view bytes;
    platform::RegistryEncoding encoding;
    platform::RegistryHeader header;
    bool crlf;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

using platform::RegistryEncoding;
using platform::RegistryHeader;

// The three answers are independent of one another. OtherFirstLine has no header and still reports
// its CRLF line ends, Utf16Regedit4 pairs the older header with UTF-16, and a file without any
// line break reports crlf as false.
const FormCase kFormCases[] = {
    {"RegeditExport", "regedit-utf16le.reg", ""sv, RegistryEncoding::kUtf16Le,
     RegistryHeader::kVersion5, true},
    {"Regedit4", "regedit4-ansi.reg", ""sv, RegistryEncoding::kEightBit, RegistryHeader::kRegedit4,
     true},
    {"Utf8Mark", "notepad-utf8-bom.reg", ""sv, RegistryEncoding::kUtf8WithMark,
     RegistryHeader::kVersion5, true},
    {"Utf8Plain", "reg-malformed.reg", ""sv, RegistryEncoding::kEightBit, RegistryHeader::kVersion5,
     false},
    {"Empty", nullptr, ""sv, RegistryEncoding::kEightBit, RegistryHeader::kNone, false},
    {"OtherFirstLine", nullptr, "[HKEY_LOCAL_MACHINE\\Software]\r\n"sv, RegistryEncoding::kEightBit,
     RegistryHeader::kNone, true},
    {"Utf16Regedit4", nullptr,
     "\xFF\xFER\0E\0G\0E\0D\0I\0T\0"
     "4\0\n\0"sv,
     RegistryEncoding::kUtf16Le, RegistryHeader::kRegedit4, false},
    {"Utf16MarkOnly", nullptr, "\xFF\xFE"sv, RegistryEncoding::kUtf16Le, RegistryHeader::kNone,
     false},
    {"HeaderWithoutLineEnd", nullptr, "REGEDIT4"sv, RegistryEncoding::kEightBit,
     RegistryHeader::kRegedit4, false},
};

class RegistryForm : public testing::TestWithParam<FormCase> {};

TEST_P(RegistryForm, TellsEncodingHeaderAndLineEnds) {
    const FormCase& c = GetParam();
    std::string bytes(c.bytes);
    if (c.fixture != nullptr) {
        // Asserted, because with a failed read the expectations below would judge bytes that did
        // not come from the fixture.
        ASSERT_TRUE(
            registry_cases::ReadWholeFile(std::string(KB_FIXTURE_DIR) + "/" + c.fixture, &bytes));
    }
    // Inspection takes the raw bytes, since the encoding can no longer be told once they are
    // decoded. The readers take the decoded text, which is why the last check below decodes first.
    platform::RegistryFileForm form = platform::InspectRegistryFile(bytes.data(), bytes.size());
    EXPECT_EQ(form.encoding, c.encoding);
    EXPECT_EQ(form.header, c.header);
    EXPECT_EQ(form.crlf, c.crlf);
    // A header the form names is one the readers accept.
    EXPECT_EQ(platform::IsRegistryText(registry_cases::Decoded(bytes).data(),
                                       registry_cases::Decoded(bytes).size()),
              c.header != RegistryHeader::kNone);
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryForm, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<FormCase>& info) {
                             return info.param.name;
                         });

}  // namespace
