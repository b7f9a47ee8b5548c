// The load step's reads as sdk/SdkSetup walks them for explanations: what each finds, the words
// of the first that fails, and the library path, which must be the one the load step tries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"
#include "sdk/SdkSetup.h"

namespace {

using kbtest::ExpandStringData;

// The blank line closes the company's section, so a case can append another key. "Company" is Kb,
// which makes Software\Kb\Settings the key where the settings are looked up.
const std::string kBase =
    "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n";
// Ends right after the section's header, because a value line belongs to the header above it:
// cases append their values to kBase + kSettings, in that order.
const std::string kSettings = "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n";
const std::string kNoSdkDirectory = std::string(KB_TEST_WORK_DIR) + "/no-such-sdk-dir";

// One registry text and what both readers must make of it: ReadSdkSetup gives the source and the
// words, and the box of LoadCameraSdk shows the path.
struct SetupCase {
    const char* name;
    std::string registry;
    SdkDirectorySource source;
    // Also empty when the path does not fit its buffer, where the test has no whole path to
    // compare.
    std::string libraryPath;  // empty: the current directory's
    const char* words;        // the explanation holds them
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name,
// instead of dumping the bytes of the struct.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

// Joins without adding a separator, since kSdkLibraryFileName brings its own. The result depends
// on the directory at the time of the call, so it must be called while the fixture's directory is
// in force. Empty if that directory cannot be read.
std::string CurrentLibraryPath() {
    char directory[platform::kMaxPath];
    if (!platform::GetCurrentDirectoryText(directory, sizeof directory)) return {};
    return directory + std::string(platform::kSdkLibraryFileName);
}

// Built from the strings above, which must stay defined before it, as objects of one source file
// are initialised in order. The two long cases sit on either side of a limit of 259 bytes: "/" and
// 300 letters make 301, so the value itself is unreadable and the current directory is used; "/"
// and 258 letters make exactly 259, so the value is read, but no room is left for the file name. A
// trailing separator is kept, which gives two in a row.
const SetupCase kSetupCases[] = {
    {"SdkPath", kBase + kSettings + "\"SdkPath\"=\"" + kNoSdkDirectory + "\"\r\n",
     SdkDirectorySource::kSdkPath, kNoSdkDirectory + platform::kSdkLibraryFileName,
     "(from \"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]) does not load: the loader"},
    {"TrailingSeparator", kBase + kSettings + "\"SdkPath\"=\"" + kNoSdkDirectory + "/\"\r\n",
     SdkDirectorySource::kSdkPath, kNoSdkDirectory + "/" + platform::kSdkLibraryFileName,
     "does not load"},
    {"NoSdkPath", kBase + kSettings + "\"Language\"=\"Chinese\"\r\n",
     SdkDirectorySource::kCurrentDirectory, "",
     "(from the current directory, as [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings] has no readable "
     "\"SdkPath\")"},
    // Windows creates the key the load step asks for; POSIX finds none.
    {"NoSettingsKey", kBase, SdkDirectorySource::kCurrentDirectory, "",
     "(from the current directory, as [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings] "},
    {"SdkPathTooLong", kBase + kSettings + "\"SdkPath\"=\"/" + std::string(300, 'd') + "\"\r\n",
     SdkDirectorySource::kCurrentDirectory, "",
     "has no readable \"SdkPath\" (it is longer than 259 bytes)"},
    {"PathDoesNotFit", kBase + kSettings + "\"SdkPath\"=\"/" + std::string(258, 'd') + "\"\r\n",
     SdkDirectorySource::kSdkPath, "", "makes a library path longer than 259 bytes: /ddd"},
};

// Each case runs in `directory`, which the load step may fall back to, and leaves nothing loaded.
template <typename Case>
class LoadStepCase : public ::testing::TestWithParam<Case> {
protected:
    // Keeps the pointer and not a copy, so the text must outlive the fixture; the derived classes
    // pass string literals.
    explicit LoadStepCase(const char* directory) : directory_(directory) {}
    // The old directory is read before the change, as TearDown needs it. A failed ASSERT here
    // skips the test's body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(platform::GetCurrentDirectoryText(previous_, sizeof previous_));
        ASSERT_EQ(chdir(directory_), 0);
    }
    // The entry points are cleared after the unload, so that no later test finds pointers into a
    // library that is gone. The current directory belongs to the whole process and has to be put
    // back for the tests that follow.
    void TearDown() override {
        UnloadCameraSdk();
        SdkEntryPoints = {};
        EXPECT_EQ(chdir(previous_), 0);
    }

private:
    const char* directory_;
    char previous_[platform::kMaxPath] = {};
};

// Run where no SDK lies, so that the current directory gives none.
class SdkSetupCase : public LoadStepCase<SetupCase> {
protected:
    SdkSetupCase() : LoadStepCase(KB_TEST_WORK_DIR) {}
};

// Lets both sides read the same registry text: ReadSdkSetup predicts the library path and
// LoadCameraSdk shows the one it tried. If the two ever walk the settings differently, the
// comparison with the box fails.
TEST_P(SdkSetupCase, FindsWhatTheLoadStepTriesAndSaysWhy) {
    const SetupCase& c = GetParam();
    kbtest::UseRegistry("sdk-setup.reg", c.registry);
    // Static, so one object serves all the cases and holds the previous case's result until
    // ReadSdkSetup fills it again.
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    EXPECT_EQ(setup.registry.state, platform::kRegistryReadable) << setup.registry.problem;
    EXPECT_TRUE(setup.company);
    EXPECT_STREQ(setup.companyText, "Kb");
    EXPECT_STREQ(setup.settingsKeyName, "Software\\Kb\\Settings");
    EXPECT_EQ(setup.directorySource, c.source);

    // The load step shows the path it tried in its failure box.
    kbtest::ShownMessages messages;
    // No case may load anything: the paths named in the table lead to no library, and the
    // fall-back finds none in the working directory.
    EXPECT_EQ(LoadCameraSdk(), kSdkLibraryNotLoaded);
    const std::string shown = messages.Take();
    if (setup.libraryPathFits) {
        // Asked for here and not in the table, because the table is built before SetUp changes the
        // directory.
        const std::string expected = c.libraryPath.empty() ? CurrentLibraryPath() : c.libraryPath;
        EXPECT_EQ(setup.libraryPath, expected);
        EXPECT_NE(shown.find("[" + expected + "]"), std::string::npos) << shown;
    } else {
        EXPECT_TRUE(c.libraryPath.empty());
        // The searched text has no closing bracket, so the box may go on after the part of the
        // path that setup holds.
        EXPECT_NE(shown.find(std::string("[") + setup.libraryPath), std::string::npos) << shown;
    }

    char line[4096];
    // The second argument stands for the loader's own message. Only the words around it are
    // compared, so the cases do not depend on the platform's loader.
    DescribeSetupProblem(setup, "the loader's words", line, sizeof line);
    EXPECT_NE(std::string(line).find(c.words), std::string::npos) << line;
    // The explanation has to stay on one line, whatever the registry or the loader put into it.
    EXPECT_EQ(std::string(line).find('\n'), std::string::npos) << line;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Registry, SdkSetupCase, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that are there but name no directory. The process runs where an SDK lies, so that a
// fall-back to the current directory would load it.
struct NoDirectoryCase {
    const char* name;
    std::string registry;
    const char* words;
};

void PrintTo(const NoDirectoryCase& c, std::ostream* os) { *os << c.name; }

// Two of the cases are numbers, one and zero, so that the refusal is seen to rest on the value's
// type and not on its content.
const NoDirectoryCase kNoDirectoryCases[] = {
    // An empty directory would name the library at the filesystem's root.
    {"EmptySdkPath", kBase + kSettings + "\"SdkPath\"=\"\"\r\n",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings] is empty: it names no directory"},
    {"DwordSdkPath", kBase + kSettings + "\"SdkPath\"=dword:00000001\r\n",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings] is a REG_DWORD"},
    {"DwordZeroSdkPath", kBase + kSettings + "\"SdkPath\"=dword:00000000\r\n",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings] is a REG_DWORD"},
    {"BinarySdkPath", kBase + kSettings + "\"SdkPath\"=hex:2f,00\r\n", "is a REG_BINARY"},
    {"MultiStringSdkPath", kBase + kSettings + "\"SdkPath\"=hex(7):2f,00,00,00,00,00\r\n",
     "is a REG_MULTI_SZ"},
};

class SdkPathNamesNoDirectory : public LoadStepCase<NoDirectoryCase> {
protected:
    SdkPathNamesNoDirectory() : LoadStepCase(KB_BIN_DIR) {}
};

// The counterpart of a missing "SdkPath": there the current directory is used, here a value is
// present and so nothing may be tried in its place. An SDK within reach makes a wrong fall-back
// visible as a successful load.
TEST_P(SdkPathNamesNoDirectory, LoadsNothingAndSaysWhy) {
    const NoDirectoryCase& c = GetParam();
    kbtest::UseRegistry("sdk-no-directory.reg", c.registry);
    kbtest::ShownMessages messages;
    EXPECT_EQ(LoadCameraSdk(), kSdkLibraryNotLoaded);
    const std::string shown = messages.Take();
    EXPECT_EQ(ghSdkModule, nullptr);
    // The box names the file the settings should lead to, never a path at the root.
    const std::string file = platform::kSdkLibraryFileName + 1;
    // The brackets close right around the bare name, so a box that showed any directory, even a
    // lone separator, would fail this check.
    EXPECT_NE(shown.find("Failed to load file[" + file + "]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Err " + std::to_string(platform::kBadSdkPathError)), std::string::npos)
        << shown;

    static SdkSetup setup;
    ReadSdkSetup(&setup);
    // kNone differs from kCurrentDirectory: the search ended without a directory, so there is no
    // library path that could fit either.
    EXPECT_EQ(setup.directorySource, SdkDirectorySource::kNone);
    EXPECT_FALSE(setup.libraryPathFits);
    char line[4096];
    DescribeSetupProblem(setup, "", line, sizeof line);
    EXPECT_NE(std::string(line).find(c.words), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Registry, SdkPathNamesNoDirectory, ::testing::ValuesIn(kNoDirectoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// REG_EXPAND_SZ is a text: the directory it names, its %VARIABLES% as they stand.
TEST(SdkSetupTypes, ExpandStringSdkPathNamesTheDirectory) {
    char previous[platform::kMaxPath];
    ASSERT_TRUE(platform::GetCurrentDirectoryText(previous, sizeof previous));
    // No SDK lies here, so a successful load can only come from the directory in the registry
    // value.
    ASSERT_EQ(chdir(KB_TEST_WORK_DIR), 0);
    kbtest::UseRegistry("sdk-expand.reg",
                        kBase + kSettings + "\"SdkPath\"=" + ExpandStringData(KB_BIN_DIR) + "\r\n");
    // The result is kept and checked only after the clean-up below. This test has no fixture to
    // unload the SDK or restore the directory for it.
    const int result = LoadCameraSdk();
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    // The second text is only read, not loaded: it shows that an unknown variable's name stays in
    // the value letter by letter.
    kbtest::UseRegistry("sdk-expand.reg", kBase + kSettings + "\"SdkPath\"=" +
                                              ExpandStringData("%KB_NO_SUCH_VARIABLE%") + "\r\n");
    static SdkSetup unexpanded;
    ReadSdkSetup(&unexpanded);
    UnloadCameraSdk();
    SdkEntryPoints = {};
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, kSdkLoaded);
    EXPECT_EQ(setup.directorySource, SdkDirectorySource::kSdkPath);
    EXPECT_STREQ(setup.sdkPathText, KB_BIN_DIR);
    EXPECT_STREQ(unexpanded.sdkPathText, "%KB_NO_SUCH_VARIABLE%");
}

// The words name the true reason, whatever the length of the value.
struct CompanyCase {
    const char* name;
    std::string registry;
    const char* words;
};

void PrintTo(const CompanyCase& c, std::ostream* os) { *os << c.name; }

// The lengths bracket the limit of 63 bytes: 64 letters are one too many, and 5000 must give the
// same words. In the first case the key exists but holds only another value, so the reason is the
// missing value and not a missing key.
const CompanyCase kCompanyCases[] = {
    {"Missing", "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Firma\"=\"Kb\"\r\n",
     "has no readable \"Company\" (it is missing)"},
    {"JustTooLong",
     "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"" + std::string(64, 'K') +
         "\"\r\n",
     "has no readable \"Company\" (it is longer than 63 bytes)"},
    {"LongerThanAnyProbe",
     "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"" + std::string(5000, 'K') +
         "\"\r\n",
     "has no readable \"Company\" (it is longer than 63 bytes)"},
    {"Dword", "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=dword:0000004b\r\n",
     "has no readable \"Company\" (it is a REG_DWORD"},
};

class CompanyWords : public ::testing::TestWithParam<CompanyCase> {};

TEST_P(CompanyWords, NameTheTrueReason) {
    const CompanyCase& c = GetParam();
    kbtest::UseRegistry("sdk-company.reg", c.registry);
    // The load gives up at the company, so there is no library to unload afterwards and no fixture
    // is needed.
    EXPECT_EQ(LoadCameraSdk(), kSdkNoCompany);
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    EXPECT_FALSE(setup.company);
    char line[4096];
    DescribeSetupProblem(setup, "", line, sizeof line);
    EXPECT_NE(std::string(line).find(c.words), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Registry, CompanyWords, ::testing::ValuesIn(kCompanyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings key's name may fill its buffer but for the closing zero; one byte more is
// refused, not cut.
TEST(SdkSetupKeyName, FillsItsBufferAndRefusesOneByteMore) {
    // The format's fixed part is "Software\" and "\Settings", 9 bytes each. With a kMaxPath of
    // 260, one byte goes to the closing zero and 18 to the fixed part, so the longest company has
    // 260 - 1 - 18 = 241 bytes, and 242 must be refused.
    const size_t around = std::strlen(kSettingsKeyFormat) - std::strlen("%s");
    const size_t longest = platform::kMaxPath - 1 - around;
    for (const size_t bytes : {longest, longest + 1}) {
        const std::string company(bytes, 'K');
        char keyName[platform::kMaxPath];
        const bool fits = ComposeSettingsKeyName(company.c_str(), keyName);
        EXPECT_EQ(fits, bytes == longest) << bytes;
        if (fits) {
            EXPECT_EQ(std::string(keyName), "Software\\" + company + "\\Settings");
        }
    }
}

// The longest "Company" the load step takes names its settings key whole, and that key is read.
TEST(SdkSetupKeyName, TheLongestCompanyReadsItsSettingsKey) {
    // One byte of the company's buffer is for the closing zero. This guards the relation of the
    // two buffers: if the company's grew too far, its key name would no longer fit.
    const std::string company(kCompanyBufferSize - 1, 'K');
    kbtest::UseRegistry("sdk-longest-company.reg",
                        "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"" +
                            company + "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\" + company +
                            "\\Settings]\r\n\"SdkPath\"=\"" + kNoSdkDirectory + "\"\r\n");
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    EXPECT_TRUE(setup.settingsKeyNameFits);
    EXPECT_EQ(std::string(setup.settingsKeyName), "Software\\" + company + "\\Settings");
    EXPECT_TRUE(setup.settingsKey);
    EXPECT_STREQ(setup.sdkPathText, kNoSdkDirectory.c_str());
    EXPECT_EQ(setup.directorySource, SdkDirectorySource::kSdkPath);
}

TEST(SdkSetupWords, CutIntoASmallLineStillEndsInAZero) {
    kbtest::UseRegistry("sdk-setup-small.reg", kBase + kSettings + "\"SdkPath\"=\"/x\"\r\n");
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    char line[24];
    std::memset(line, 'Z', sizeof line);
    // The loader's words alone are far longer than the 24 bytes of the line. A length of 23 proves
    // that the text was cut, that it fills the line and that the zero sits in the last byte.
    DescribeSetupProblem(setup, std::string(5000, 'e').c_str(), line, sizeof line);
    EXPECT_EQ(std::strlen(line), sizeof line - 1);
}

TEST(SdkSetupWords, LanguageIsComparedExactly) {
    EXPECT_EQ(LanguageIndexOf("Chinese"), 1);
    EXPECT_EQ(LanguageIndexOf("TradChinese"), 2);
    // Index 0 is the answer for a text that is not recognised, so a wrong case counts as unknown,
    // just like an empty text.
    EXPECT_EQ(LanguageIndexOf("chinese"), 0);
    EXPECT_EQ(LanguageIndexOf(""), 0);
}

}  // namespace
