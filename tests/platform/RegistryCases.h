// Registry file contents and the reads they must answer, shared by the reader's tests and the
// POSIX registry's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/RegistryFile.h"

namespace registry_cases {

using namespace std::string_view_literals;

// The same text as KB_REG_HEADER, kept as a typed constant because the macro is undefined at the
// end of this header. Change the two together.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\n\n";
// Written without a root, as the reads take it. KB_REG_BASE spells the same key under
// HKEY_LOCAL_MACHINE, so a change here must be made there too, or the cases would ask for a key
// their files don't hold.
constexpr const char* kBaseKey = "Software\\Zazizozu Dorazo";
// Ample for the short values: "Korbelanti" needs 11 bytes with its zero. Cases that test the limit
// give their own size instead.
constexpr uint32_t kCompanyBuffer = 64;
// Used where the length isn't the point of the case, mostly for paths and the values beside them.
constexpr uint32_t kPathBuffer = 260;

// One file, one read from it and the answers expected. Whether the key exists and whether the
// value can be read are separate answers, because a key may well exist without a readable value.
struct RegistryCase {
    // Serves as the test's name through CaseName, so it must be unique in the table and hold only
    // letters, digits and '_'.
    const char* name;
    // The file: a fixture under tests/fixtures when `fixture` is set, otherwise `content`.
    const char* fixture;
    // A view rather than a char pointer, because some files hold zero bytes. Those literals need
    // the sv suffix: without it the length would be taken up to the first zero and the rest of the
    // file lost. In the UTF-16 literals, \0005 is a zero byte followed by the digit 5, since an
    // octal escape takes at most three digits.
    std::string_view content;
    // Relative to HKEY_LOCAL_MACHINE: the same path under HKEY_CURRENT_USER doesn't count. An
    // empty key means the root itself, which exists as soon as the file has a valid header, as
    // Utf16HeaderOnly shows. Letter case doesn't matter.
    const char* key;
    // Matched whole and without regard to case, so "Company2" doesn't answer for "Company". An
    // empty name asks for the unnamed value, written as @= in the file.
    const char* value;
    // Counts the closing zero and applies to the decoded text, not to the text as written in the
    // file. "Korbelanti" has 10 characters, so 11 bytes succeed and 10 fail. The value a\\b\"c
    // takes 7 characters in the file but decodes to 5, so 6 bytes are enough. With 0 bytes even an
    // empty text fails, having no room for its zero.
    uint32_t bufferSize;
    // True also for a key that appears only as the parent of a section: a file with
    // Software\Zazizozu Dorazo holds the key Software too. A mere prefix of a name is no parent,
    // so Software\Zazizozu doesn't exist there. A file without a valid header holds no keys at
    // all.
    bool keyExists;
    // False both when there is no such value and when there is one that can't be given as text,
    // such as a dword, a broken line or a text too long for the buffer. ValueCase tells these
    // reasons apart.
    bool readSucceeds;
    // Empty for each failing read. An empty text can also be a success, as in EmptyTextInOneByte,
    // so it says nothing without readSucceeds.
    const char* text;
};

// Found by gtest when it prints a parameter, so a failure shows the case's name instead of the raw
// bytes of the struct.
inline std::ostream& operator<<(std::ostream& out, const RegistryCase& c) { return out << c.name; }

// gtest parameter names allow only letters, digits and '_'.
inline std::string CaseName(const RegistryCase& c) { return c.name; }

// A macro because the cases join it to other literals at compile time, which a constant can't do.
// It is undefined at the end of this header, so it doesn't reach the files that include it.
#define KB_REG_HEADER "Windows Registry Editor Version 5.00\n\n"
// Must name the key in kBaseKey. It starts with the bracket and ends with a line end, so a case
// can put blanks before it or values right after it.
#define KB_REG_BASE "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\n"

// The cases are files read from top to bottom: a section line chooses the key, and the value lines
// after it belong to that key. A broken section line chooses no key, so the values under it are
// dropped rather than given to the key before. In BrokenSectionHidesValuesOfPreviousKey, "Other"
// follows such a line and the read still gives "Korbelanti". A key may appear in several sections,
// which are merged, and the last line for a name decides even when it is malformed: a good text
// followed by a dword of the same name reads as a failure.
inline const RegistryCase kRegistryCases[] = {
    {"Nominal", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"KeyAndNameInOtherCase", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     "SOFTWARE\\zazizozu DORAZO", "cOMPANY", kCompanyBuffer, true, true, "Korbelanti"},
    {"SectionInOtherCase", nullptr,
     KB_REG_HEADER "[hkey_local_machine\\SOFTWARE\\ZAZIZOZU dorazo]\n\"COMPANY\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"ValueTextKeepsItsCase", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"KorBelAnti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "KorBelAnti"},
    {"Escapes", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"SdkPath\"=\"C:\\\\Program Files\\\\\\\"KB\\\"\\\\\"\n", kBaseKey,
     "SdkPath", kPathBuffer, true, true, "C:\\Program Files\\\"KB\"\\"},
    {"EscapedQuoteInName", nullptr, KB_REG_HEADER KB_REG_BASE "\"Com\\\"pany\"=\"x\"\n", kBaseKey,
     "Com\"pany", kCompanyBuffer, true, true, "x"},
    {"UnknownEscape", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbe\\nlanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"BackslashBeforeClosingQuoteOnly", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"abc\\\"\n", kBaseKey, "Company", kCompanyBuffer, true,
     false, ""},
    {"MissingClosingQuote", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"TextAfterClosingQuote", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbe\"lanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"MissingAssignment", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\" \"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"BlanksAroundAssignment", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\" = \"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"UnquotedText", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=Korbelanti\n", kBaseKey,
     "Company", kCompanyBuffer, true, false, ""},
    {"ZeroByteInText", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korb\0elanti\"\n"sv,
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    // As the registry editor imports: the last line of a name is what it holds.
    {"MalformedLineBeforeGoodLineOfSameName", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Kor\n\"Company\"=\"Korbelanti\"\n", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"MalformedLineAfterGoodLineOfSameName", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n\"Company\"=dword:00000001\n", kBaseKey,
     "Company", kCompanyBuffer, true, false, ""},
    {"MalformedLineOfOtherNameLeavesValue", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Other\"=\"broken\n\"Company\"=\"Korbelanti\"\n", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"MalformedLineInOtherKeyLeavesValue", nullptr,
     KB_REG_HEADER "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Company\"=\"broken\n" KB_REG_BASE
                   "\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"LineWithoutReadableName", nullptr,
     KB_REG_HEADER KB_REG_BASE
     "Company=\"Other\"\n\"Compa\\ny\"=\"x\"\n\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"NameWithoutClosingQuoteIsNotTheName", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company=\"Korbelanti\"\n", kBaseKey, "Company", kCompanyBuffer,
     true, false, ""},
    {"DwordValue", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=dword:0000002a\n", kBaseKey,
     "Company", kCompanyBuffer, true, false, ""},
    {"HexValue", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=hex:4b,42,00\n", kBaseKey,
     "Company", kCompanyBuffer, true, false, ""},
    {"DeletedValue", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=-\n", kBaseKey, "Company",
     kCompanyBuffer, true, false, ""},
    {"ExactlyFitsWithZero", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", 11, true, true, "Korbelanti"},
    {"OneByteTooLong", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n", kBaseKey,
     "Company", 10, true, false, ""},
    {"EscapesCountDecoded", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"a\\\\b\\\"c\"\n",
     kBaseKey, "Company", 6, true, true, "a\\b\"c"},
    {"EmptyTextInOneByte", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"\"\n", kBaseKey,
     "Company", 1, true, true, ""},
    {"NoRoomForZero", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"\"\n", kBaseKey, "Company",
     0, true, false, ""},
    {"OtherRootOnly", nullptr,
     KB_REG_HEADER "[HKEY_CURRENT_USER\\Software\\Zazizozu Dorazo]\n\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"OtherRootDoesNotOverride", nullptr,
     KB_REG_HEADER KB_REG_BASE
     "\"Company\"=\"Korbelanti\"\n[HKEY_CURRENT_USER\\Software\\Zazizozu Dorazo]\n"
     "\"Company\"=\"Other\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"RootPrefixIsNotTheRoot", nullptr,
     KB_REG_HEADER "[HKEY_LOCAL_MACHINEX\\Software\\Zazizozu Dorazo]\n\"Company\"=\"x\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"DuplicateKeysMerge", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                               "\"Company\"=\"Other\"\n" KB_REG_BASE "\"Language\"=\"Chinese\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"DuplicateKeysMergeLaterValue", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                               "\"Company\"=\"Other\"\n" KB_REG_BASE "\"Language\"=\"Chinese\"\n",
     kBaseKey, "Language", kPathBuffer, true, true, "Chinese"},
    {"DuplicateValueLastWins", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"First\"\n" KB_REG_BASE "\"company\"=\"Second\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Second"},
    {"ValueOfSubkeyIsNotInParent", nullptr,
     KB_REG_HEADER "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo\\Sub]\n\"Company\"=\"x\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"ParentKeyExists", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     "Software", "Company", kCompanyBuffer, true, false, ""},
    {"NamePrefixIsNotAParent", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     "Software\\Zazizozu", "Company", kCompanyBuffer, false, false, ""},
    {"ValueNamePrefixIsNotTheName", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company2\"=\"x\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"UnnamedValue", nullptr, KB_REG_HEADER KB_REG_BASE "@=\"Default\"\n", kBaseKey, "",
     kCompanyBuffer, true, true, "Default"},
    {"MissingHeader", nullptr, KB_REG_BASE "\"Company\"=\"Korbelanti\"\n", kBaseKey, "Company",
     kCompanyBuffer, false, false, ""},
    {"OlderHeader", nullptr, "REGEDIT4\n\n" KB_REG_BASE "\"Company\"=\"Korbelanti\"\n", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"OlderHeaderAfterMark", nullptr,
     "\xEF\xBB\xBFREGEDIT4\r\n\r\n" KB_REG_BASE "\"Company\"=\"Korbelanti\"\r\n", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"HeaderInOtherCase", nullptr,
     "windows registry editor version 5.00\n\n" KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"OlderHeaderWithVersion", nullptr, "REGEDIT4.0\n\n" KB_REG_BASE "\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    // UTF-16 without its byte order mark is no form the editor writes.
    {"Utf16WithoutMark", nullptr,
     "W\0i\0n\0d\0o\0w\0s\0 \0R\0e\0g\0i\0s\0t\0r\0y\0 \0E\0d\0i\0t\0o\0r\0 \0V\0e\0r\0s\0i\0o\0n\0"
     " \0005\0.\0000\0000\0\r\0\n\0"sv,
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"Utf16HeaderOnly", nullptr,
     "\xFF\xFEW\0i\0n\0d\0o\0w\0s\0 \0R\0e\0g\0i\0s\0t\0r\0y\0 \0E\0d\0i\0t\0o\0r\0 \0V\0e\0r\0s\0i\0o\0n\0"
     " \0005\0.\0000\0000\0\r\0\n\0"sv,
     "", "Company", kCompanyBuffer, true, false, ""},
    {"EmptyFile", nullptr, "", kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"CarriageReturnLineEnds", nullptr,
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]"
     "\r\n\"Company\"=\"Korbelanti\"\r\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"ByteOrderMark", nullptr,
     "\xEF\xBB\xBF" KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n", kBaseKey, "Company",
     kCompanyBuffer, true, true, "Korbelanti"},
    {"NoFinalLineEnd", nullptr, KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"", kBaseKey,
     "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"CommentsBlanksAndIndent", nullptr,
     KB_REG_HEADER "; settings\n\n   " KB_REG_BASE "\t; \"Company\"=\"Commented\"\n"
                   "  \"Company\"=\"Korbelanti\"  \n\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"SectionWithoutClosingBracket", nullptr,
     KB_REG_HEADER "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo\n\"Company\"=\"Korbelanti\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"BrokenSectionHidesValuesOfPreviousKey", nullptr,
     KB_REG_HEADER KB_REG_BASE "\"Company\"=\"Korbelanti\"\n[HKEY_LOCAL_MACHINE\\Software\\Other\n"
                               "\"Company\"=\"Other\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, true, "Korbelanti"},
    {"GoodSectionAfterBrokenOne", nullptr,
     KB_REG_HEADER
     "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo\n\"Company\"=\"Hidden\"\n" KB_REG_BASE
     "\"Language\"=\"Chinese\"\n",
     kBaseKey, "Company", kCompanyBuffer, true, false, ""},
    {"DeletionSection", nullptr,
     KB_REG_HEADER "[-HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\n\"Company\"=\"x\"\n",
     kBaseKey, "Company", kCompanyBuffer, false, false, ""},
    {"ExportFixtureText", "reg-export.reg", "", "Software\\Korbelanti\\Settings", "SdkPath",
     kPathBuffer, true, true, "C:\\Program Files\\Korbelanti\\SDK\\"},
    {"ExportFixtureAfterMultiLineHex", "reg-export.reg", "", "Software\\Korbelanti\\Settings",
     "Language", kPathBuffer, true, true, "TradChinese"},
    // REG_EXPAND_SZ as stored: its variables are not expanded.
    {"ExportFixtureExpandString", "reg-export.reg", "", "Software\\Korbelanti\\Settings",
     "InstallRoot", kPathBuffer, true, true, "%ProgramFiles%"},
    {"Utf16FixtureExpandString", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "InstallRoot", kPathBuffer, true, true, "%ProgramFiles%"},
    {"ExportFixtureDword", "reg-export.reg", "", "Software\\Korbelanti\\Settings", "Version",
     kPathBuffer, true, false, ""},
    {"ExportFixtureUserRoot", "reg-export.reg", "", "Software\\Korbelanti\\User", "Theme",
     kPathBuffer, false, false, ""},
    // As the registry editor exports (UTF-16LE, mark, CRLF), as REGEDIT4 writes (ANSI), and as a
    // Windows editor saves UTF-8: texts in UTF-16 reach the reader as UTF-8.
    {"Utf16FixtureCompany", "regedit-utf16le.reg", "", kBaseKey, "Company", kCompanyBuffer, true,
     true, "Korbelanti"},
    {"Utf16FixtureEscapedPath", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "SdkPath", kPathBuffer, true, true, "C:\\Program Files (x86)\\Korbelanti\\SDK"},
    {"Utf16FixtureAfterMultiLineHex", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "Version", kPathBuffer, true, false, ""},
    {"Utf16FixtureLatinText", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings", "Owner",
     kPathBuffer, true, true, "J\xC3\xBCrgen M\xC3\xBCller"},
    {"Utf16FixtureChineseText", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings", "Site",
     kPathBuffer, true, true, "\xE5\xB7\xA5\xE5\x8E\x82 1"},
    {"Utf16FixtureSurrogatePair", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "Mark", kPathBuffer, true, true, "\xF0\x9F\x93\xB7"},
    // Counted in bytes of UTF-8: "Jürgen Müller" takes 15.
    {"Utf16FixtureCountsUtf8Bytes", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "Owner", 15, true, false, ""},
    {"Utf16FixtureLanguage", "regedit-utf16le.reg", "", "Software\\Korbelanti\\Settings",
     "Language", kPathBuffer, true, true, "Chinese"},
    {"Regedit4FixtureTrailingSeparator", "regedit4-ansi.reg", "", "Software\\Korbelanti\\Settings",
     "SdkPath", kPathBuffer, true, true, "C:\\Program Files (x86)\\Korbelanti\\SDK\\"},
    {"Regedit4FixtureAnsiBytesAsTheyAre", "regedit4-ansi.reg", "", "Software\\Korbelanti\\Settings",
     "Owner", kPathBuffer, true, true, "J\xFCrgen M\xFCller"},
    {"Regedit4FixtureLanguage", "regedit4-ansi.reg", "", "Software\\Korbelanti\\Settings",
     "Language", kPathBuffer, true, true, "TradChinese"},
    {"Utf8MarkFixturePath", "notepad-utf8-bom.reg", "", "Software\\Korbelanti\\Settings", "SdkPath",
     kPathBuffer, true, true, "D:\\Korbelanti\\SDK"},
    {"Utf8MarkFixtureText", "notepad-utf8-bom.reg", "", "Software\\Korbelanti\\Settings", "Owner",
     kPathBuffer, true, true, "J\xC3\xBCrgen M\xC3\xBCller"},
    {"MalformedFixtureGoodValue", "reg-malformed.reg", "", kBaseKey, "Company", kCompanyBuffer,
     true, true, "Korbelanti"},
    {"MalformedFixtureLaterGoodValueWins", "reg-malformed.reg", "",
     "Software\\Korbelanti\\Settings", "Language", kPathBuffer, true, true, "Chinese"},
    {"MalformedFixtureNeighbourOfBadValue", "reg-malformed.reg", "",
     "Software\\Korbelanti\\Settings", "SdkPath", kPathBuffer, true, true, "/opt/korbelanti/sdk"},
    {"MalformedFixtureUnderBrokenSection", "reg-malformed.reg", "", "Software\\Korbelanti\\Hidden",
     "Secret", kPathBuffer, false, false, ""},
};

// What a read says of a value: its text, or why there is none, with the type it names.
struct ValueCase {
    // Printed by the operator below, so a failure can be found in the table by its name.
    const char* name;
    // Always given in place, as there is no fixture field here. The view keeps the literal's
    // length without copying it.
    std::string_view content;
    // Like the key in RegistryCase, relative to HKEY_LOCAL_MACHINE.
    const char* key;
    const char* value;
    // Counts the closing zero after conversion to UTF-8. "/opt" is 10 bytes of hex data in the
    // file but 5 in the buffer, so a size of 4 gives kValueTooLong.
    uint32_t bufferSize;
    // Needed beside the state, because kValueMissing alone doesn't tell a missing value from a
    // missing key. After a deletion line for the key, both are gone; after a deleted value, the
    // key is still there.
    bool keyExists;
    // Tells apart what RegistryCase lumps together as a failed read: no such value, a line that
    // can't be understood, a text too long for the buffer, and a well-formed value of a type that
    // is no text.
    platform::RegistryValueState state;
    // Empty for the missing, malformed and too long states.
    const char* answer;  // the text read, or the type named for kValueOtherType
};

// Does for ValueCase what the operator above does for RegistryCase.
inline std::ostream& operator<<(std::ostream& out, const ValueCase& c) { return out << c.name; }

// Ends in CRLF, unlike KB_REG_BASE. Since KB_REG_HEADER ends in a bare line feed, the files built
// from both mix the two line ends, and the reader must take either.
#define KB_REG_SETTINGS "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n"
// The parent of the key in KB_REG_SETTINGS, for the cases where deleting one of them must or must
// not touch the other.
#define KB_REG_KB "[HKEY_LOCAL_MACHINE\\Software\\Kb]\r\n"
// Must name the same key as KB_REG_SETTINGS, which adds the root and the brackets.
constexpr const char* kSettingsKey = "Software\\Kb\\Settings";

// Types 1 and 2 hold text as UTF-16LE bytes, two to a unit, low byte first. The bytes
// 2f,00,6f,00,70,00,74,00,00,00 are '/', 'o', 'p', 't' and a zero, so they read as "/opt". In
// ExpandStringPair, 3d,d8,f7,dc are the units D83D and DCF7, which join to U+1F4F7 and come out as
// the four bytes F0 9F 93 B7. Half a pair makes the value malformed, while a single odd byte at
// the end is just left out. Under a REGEDIT4 header each byte is a character of its own.
inline const ValueCase kValueCases[] = {
    // Texts the registry stores as bytes: "/opt" in UTF-16LE, as a Windows export writes them.
    {"ExpandStringIsText",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,00,6f,00,70,00,74,00,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/opt"},
    {"StringAsBytesIsText",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(1):2f,00,6f,00,00,00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueRead, "/o"},
    {"ExpandStringContinued",
     KB_REG_HEADER KB_REG_SETTINGS
     "\"SdkPath\"=hex(2):2f,00,6f,00,\\\r\n  70,00,74,00,\\\r\n  00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/opt"},
    {"ExpandStringKeepsVariables",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):25,00,4b,00,25,00,00,00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueRead, "%K%"},
    {"ExpandStringWithoutZero", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,00,6f,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/o"},
    {"ExpandStringEndsAtItsFirstZero",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):61,00,00,00,62,00,00,00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueRead, "a"},
    {"ExpandStringOddLastByteLeft", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):61,00,62\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "a"},
    {"ExpandStringEmpty", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueRead, ""},
    {"ExpandStringInUpperCase", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=HEX(2):2F,00,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/"},
    // Other characters come in UTF-8, as in the rest of the file: "ü" and a pair.
    {"ExpandStringLatin", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):fc,00,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "\xC3\xBC"},
    {"ExpandStringPair", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):3d,d8,f7,dc,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "\xF0\x9F\x93\xB7"},
    // REGEDIT4 writes them in the ANSI code page, a byte a character.
    {"Regedit4ExpandString",
     "REGEDIT4\r\n\r\n" KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,6f,70,74,00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueRead, "/opt"},
    {"ExpandStringTooLong",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,00,6f,00,70,00,74,00,00,00\r\n",
     kSettingsKey, "SdkPath", 4, true, platform::kValueTooLong, ""},
    {"ExpandStringLoneSurrogate",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):61,00,3d,d8,62,00,00,00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"ExpandStringLoneSurrogateAtTheEnd",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):61,00,3d,d8\r\n", kSettingsKey, "SdkPath",
     kPathBuffer, true, platform::kValueMalformed, ""},
    {"ExpandStringNoHexByte", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,0g,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"ExpandStringBlankInBytes", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f, 00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"ExpandStringEndsInSeparator", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,00,\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"ExpandStringContinuedPastTheEnd", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2):2f,00,\\",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    // Types that are no text: never read as one, and named.
    {"Dword", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=dword:00000001\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueOtherType, "REG_DWORD (dword:)"},
    {"Binary", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex:2f,00\r\n", kSettingsKey, "SdkPath",
     kPathBuffer, true, platform::kValueOtherType, "REG_BINARY (hex:)"},
    {"MultiString", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(7):2f,00,00,00,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueOtherType,
     "REG_MULTI_SZ (hex(7):)"},
    {"Qword", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(b):01,00,00,00,00,00,00,00\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueOtherType, "REG_QWORD (hex(b):)"},
    {"NoneType", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(0):\r\n", kSettingsKey, "SdkPath",
     kPathBuffer, true, platform::kValueOtherType, "REG_NONE (hex(0):)"},
    {"TypeWithoutName", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex(2a):00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueOtherType, "type 0x2a (hex(2a):)"},
    {"UnknownData", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=str:/opt\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"TypeWithoutDigits", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=hex():00\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"Missing", KB_REG_HEADER KB_REG_SETTINGS "\"Language\"=\"English\"\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueMissing, ""},
    // Lines in file order, as the registry editor imports them: the last assignment wins, and a
    // deletion removes what came before it.
    {"DeletedValue", KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/a\"\r\n\"SdkPath\"=-\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMissing, ""},
    {"SetAgainAfterDeletion",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/a\"\r\n\"SdkPath\"=-\r\n\"SdkPath\"=\"/b\"\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/b"},
    {"TextAfterDword",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=dword:00000001\r\n\"SdkPath\"=\"/b\"\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/b"},
    {"DwordAfterText",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/b\"\r\n\"SdkPath\"=dword:00000001\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueOtherType, "REG_DWORD (dword:)"},
    {"MalformedAfterText",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/b\"\r\n\"SdkPath\"=\"/\\b\"\r\n", kSettingsKey,
     "SdkPath", kPathBuffer, true, platform::kValueMalformed, ""},
    {"TextAfterKeyDeletion",
     KB_REG_HEADER KB_REG_SETTINGS
     "\"SdkPath\"=\"/a\"\r\n"
     "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n" KB_REG_SETTINGS "\"SdkPath\"=\"/b\"\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/b"},
    {"KeyDeletionRemovesTheKey",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/a\"\r\n"
                                   "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, false, platform::kValueMissing, ""},
    {"KeyDeletionRemovesEarlierValues",
     KB_REG_HEADER KB_REG_SETTINGS
     "\"SdkPath\"=\"/a\"\r\n"
     "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n" KB_REG_SETTINGS
     "\"Language\"=\"English\"\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMissing, ""},
    {"ParentDeletionRemovesSubkeys",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/a\"\r\n"
                                   "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KB]\r\n" KB_REG_KB,
     kSettingsKey, "SdkPath", kPathBuffer, false, platform::kValueMissing, ""},
    {"SubkeyDeletionLeavesTheParent",
     KB_REG_HEADER KB_REG_KB "\"SdkPath\"=\"/a\"\r\n"
                             "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n",
     "Software\\Kb", "SdkPath", kPathBuffer, true, platform::kValueRead, "/a"},
    {"DeletionOfANamesakeLeavesTheKey",
     KB_REG_HEADER KB_REG_SETTINGS
     "\"SdkPath\"=\"/a\"\r\n"
     "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Set]\r\n[-HKEY_LOCAL_MACHINE\\Software\\Kbx]\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/a"},
    {"DeletionInOtherRootLeavesTheKey",
     KB_REG_HEADER KB_REG_SETTINGS "\"SdkPath\"=\"/a\"\r\n"
                                   "[-HKEY_CURRENT_USER\\Software\\Kb\\Settings]\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueRead, "/a"},
    // Values after a deletion line belong to no key.
    {"ValuesAfterKeyDeletionGoNowhere",
     KB_REG_HEADER KB_REG_SETTINGS
     "[-HKEY_LOCAL_MACHINE\\Software\\Kb\\Other]\r\n\"SdkPath\"=\"/a\"\r\n",
     kSettingsKey, "SdkPath", kPathBuffer, true, platform::kValueMissing, ""},
};

#undef KB_REG_SETTINGS
#undef KB_REG_KB
#undef KB_REG_HEADER
#undef KB_REG_BASE

// The bytes of a whole file, or false when it cannot be read.
inline bool ReadWholeFile(const std::string& path, std::string* bytes) {
    // Binary mode matters on Windows, where text mode would turn CRLF into a bare line feed and
    // change the very bytes the cases test.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The caller's string keeps its old content here, as it is cleared only once the file is open.
    if (file == nullptr) return false;
    // Sets only the size of each read, not a limit on the file: 10000 bytes arrive as 4096, 4096
    // and 1808, and the read that then gives 0 ends the loop.
    char chunk[4096];
    size_t got = 0;
    // The loop below appends, so text from an earlier use must go first. An empty file therefore
    // gives true and an empty string.
    bytes->clear();
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
    std::fclose(file);
    return true;
}

// Gives the bytes of a case's file whichever way the case supplies them, so a test needn't know
// whether it comes from a fixture.
inline std::string CaseContent(const RegistryCase& c) {
    // Copies by the view's length, so zero bytes in the content survive. For a fixture case the
    // content is empty and isn't looked at.
    if (c.fixture == nullptr) return std::string(c.content);
    std::string bytes;
    // An unreadable fixture becomes an empty file, which holds no keys, so a case that expects a
    // text from it fails at its read.
    if (!ReadWholeFile(std::string(KB_FIXTURE_DIR) + "/" + c.fixture, &bytes)) return {};
    return bytes;
}

// The file's bytes as the readers take them.
inline std::string Decoded(const std::string& bytes) {
    // Decoding can make the text longer: a Chinese character takes 2 bytes in UTF-16 but 3 in
    // UTF-8. The room is therefore asked for by the raw size before anything is written, and the
    // string is filled to that size so that the decoder has real characters to write over.
    std::string text(platform::DecodedRegistryTextCapacity(bytes.size()), '\0');
    // The decoder returns the length it used, and the string is cut to it. Without the cut, the
    // unused zeros at the end would count as part of the text.
    text.resize(platform::DecodeRegistryFile(bytes.data(), bytes.size(), text.data()));
    return text;
}

// A read buffer with a fenced tail, to see any write beyond the size the reader was given.
struct GuardedBuffer {
    // An overrun of up to 32 bytes lands in memory the vector owns, where TailIntact can see it,
    // instead of damaging something else.
    static constexpr size_t kGuardBytes = 32;
    // Not a zero, so that a closing zero written one byte too far shows in the tail. It also makes
    // HoldsNoText fail when a failing read leaves the buffer as it was, because the first byte is
    // then still 'Z'.
    static constexpr char kFill = 'Z';
    // The usable part followed by the fence, so always kGuardBytes longer than size.
    std::vector<char> bytes;
    // The size to pass to the code under test. Passing bytes.size() instead would offer it the
    // fence as well.
    uint32_t size;

    // A size of 0 still allocates the fence, so data() points to real memory and a write into a
    // buffer of no size is seen.
    explicit GuardedBuffer(uint32_t bufferSize)
        : bytes(bufferSize + kGuardBytes, kFill), size(bufferSize) {}
    char* data() { return bytes.data(); }
    // Checks only the bytes from size onward, so it holds after a success and after a failure
    // alike, whatever was written to the usable part.
    bool TailIntact() const {
        for (size_t i = size; i < bytes.size(); ++i) {
            if (bytes[i] != kFill) return false;
        }
        return true;
    }
    // After a failure the buffer must not hold a text that could pass for the value.
    bool HoldsNoText() const { return size == 0 || bytes[0] == '\0'; }
    // The search for the zero stops at size, so a text left without one can't run on into the
    // fence. It doesn't go unnoticed either: "/a/b" written to 5 bytes without its zero comes back
    // as "/a/bZ" and fails the comparison.
    std::string Text() const { return std::string(bytes.data(), strnlen(bytes.data(), size)); }
};

}  // namespace registry_cases
