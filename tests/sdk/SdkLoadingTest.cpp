// Registry look-up, language, SDK loading and binding, driven step by step.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"

namespace {

// "Err " and the number of a path that does not fit, as the failure message ends.
std::string TooLongNumber() {
    std::string text = "Err ";
    // Built from the platform's constant, so the expected text follows if the number changes.
    text += std::to_string(platform::kPathTooLongError);
    return text;
}

// Used alone, this is a registry with the base key but no company in it.
const std::string kBaseKey = "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n";

// Ends with a blank line so that a Settings section can be appended directly.
std::string Company(const std::string& company) {
    return kBaseKey + "\"Company\"=\"" + company + "\"\r\n\r\n";
}

// The company's name is part of the key path: "Kb" gives Software\Kb\Settings. That is why the
// loading code must read Company before it can find the language or the SDK path. The values come
// as finished lines, each with its own line end.
std::string Settings(const std::string& company, const std::string& values) {
    return "[HKEY_LOCAL_MACHINE\\Software\\" + company + "\\Settings]\r\n" + values;
}

void UseRegistry(const std::string& body) { kbtest::UseRegistry("sdk-loading.reg", body); }

class SdkLoading : public ::testing::Test {
protected:
    void TearDown() override {
        // The loaded module and the entry table are global and would carry over into the next
        // test. The table is cleared along with the unload, because its pointers lead into the
        // library.
        UnloadCameraSdk();
        SdkEntryPoints = {};
    }

    // Loads with the registry `body`, capturing what the failure box shows, read in the code
    // page of the expected row.
    int Load(const std::string& body, std::string* shown = nullptr, int codePage = 0) {
        UseRegistry(body);
        // Must exist before the load starts, so that the failure box is captured.
        kbtest::ShownMessages messages;
        int result = LoadCameraSdk();
        std::string text = messages.Take(codePage);
        if (shown != nullptr) *shown = text;
        return result;
    }
};

struct LanguageCase {
    const char* name;
    std::string registry;
    // 0 is English and also the answer for whatever is missing or not recognised, 1 is Chinese and
    // 2 is TradChinese.
    int32_t language;
};

class LanguageSetting : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageSetting, ReadsTheLanguageExactly) {
    // The setting is read by itself, without LoadCameraSdk, so no library or entry table has to be
    // cleaned up.
    UseRegistry(GetParam().registry);
    EXPECT_EQ(ReadLanguageSetting(), GetParam().language);
}

// One character more than fits: a company may have 63 characters, 64 bytes with the ending zero.
// The 63-character case below finds its Chinese setting and gives 1; with 64 the same setting is
// not reached and the answer is 0.
const std::string kLongCompany(64, 'K');

// The comparison is exact: "chinese" and "Chinese " with a blank both give 0. A missing value,
// settings key or base key gives 0 as well, not an error.
INSTANTIATE_TEST_SUITE_P(
    Registry, LanguageSetting,
    ::testing::Values(
        LanguageCase{"Chinese", Company("Kb") + Settings("Kb", "\"Language\"=\"Chinese\"\r\n"), 1},
        LanguageCase{"TradChinese",
                     Company("Kb") + Settings("Kb", "\"Language\"=\"TradChinese\"\r\n"), 2},
        LanguageCase{"LowerCaseChinese",
                     Company("Kb") + Settings("Kb", "\"Language\"=\"chinese\"\r\n"), 0},
        LanguageCase{"ChineseWithBlank",
                     Company("Kb") + Settings("Kb", "\"Language\"=\"Chinese \"\r\n"), 0},
        LanguageCase{"English", Company("Kb") + Settings("Kb", "\"Language\"=\"English\"\r\n"), 0},
        LanguageCase{"NoLanguage", Company("Kb") + Settings("Kb", "\"SdkPath\"=\"/x\"\r\n"), 0},
        LanguageCase{"NoSettingsKey", Company("Kb"), 0},
        LanguageCase{"NoBaseKey", Settings("Kb", "\"Language\"=\"Chinese\"\r\n"), 0},
        LanguageCase{"CompanyTooLong",
                     Company(kLongCompany) + Settings(kLongCompany, "\"Language\"=\"Chinese\"\r\n"),
                     0},
        LanguageCase{"CompanyFits63",
                     Company(std::string(63, 'K')) +
                         Settings(std::string(63, 'K'), "\"Language\"=\"Chinese\"\r\n"),
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdkLoading, MissingBaseKeyOrCompanyFailsWithoutMessage) {
    // Three ways to have no company: no base key, a base key without the value, and a name of 64
    // characters. The first and the last have a good SdkPath, so only the company can be what
    // stops the load.
    for (const std::string& body :
         {Settings("Kb", "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n"), kBaseKey,
          Company(kLongCompany) + Settings(kLongCompany, "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n")}) {
        std::string shown;
        EXPECT_EQ(Load(body, &shown), kSdkNoCompany);
        EXPECT_EQ(shown, "");
        EXPECT_EQ(ghSdkModule, nullptr);
    }
}

TEST_F(SdkLoading, LoadsTheSimulatorAndBindsEveryExport) {
    ASSERT_EQ(Load(Company("Kb") + Settings("Kb", "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n")),
              kSdkLoaded);
    ASSERT_NE(ghSdkModule, nullptr);
    // Every name the simulator exports is bound; an ELF library cannot carry the one name with
    // "@", which then stays null as any missing export does.
    int bound = BindSdkEntryPoints(ghSdkModule);
    // The library itself is asked whether it has the name, so the test needs no knowledge of the
    // platform's file format.
    int expected = platform::FindExport(ghSdkModule, "_CameraSetBayerDecAlgorithm@12") != nullptr
                       ? kSdkEntryCount
                       : kSdkEntryCount - 1;
    EXPECT_EQ(bound, expected);
    EXPECT_NE(SdkEntryPoints.CameraSdkInit, nullptr);
    EXPECT_NE(SdkEntryPoints.CameraImage_SaveAsRaw, nullptr);
}

// The entries the interface calls, each bound from the simulator. Their number is stated here
// alone; every other test takes it from the entry list.
TEST_F(SdkLoading, BindsEachCalledEntryAndPinsTheirNumber) {
    ASSERT_EQ(Load(Company("Kb") + Settings("Kb", "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n")),
              kSdkLoaded);
    // The count is not checked here, since it also covers entries that are bound but not called.
    BindSdkEntryPoints(ghSdkModule);
    EXPECT_EQ(kSdkCalledEntryCount, 78);
// The entry list is expanded with one macro for called entries and one for those only bound. The
// first becomes a null check that prints the entry's name, the second becomes nothing, so a new
// called entry is checked without a change here.
#define KB_TEST_CALLED(Name, Params) EXPECT_NE(SdkEntryPoints.Name, nullptr) << #Name;
#define KB_TEST_BOUND(Name, Export)
    KB_SDK_ENTRY_LIST(KB_TEST_CALLED, KB_TEST_BOUND)
#undef KB_TEST_CALLED
#undef KB_TEST_BOUND
}

TEST_F(SdkLoading, TrailingSeparatorStaysInThePath) {
    std::string shown;
    std::string directory = std::string(KB_TEST_WORK_DIR) + "/no-such-dir/";
    EXPECT_EQ(Load(Company("Kb") + Settings("Kb", "\"SdkPath\"=\"" + directory + "\"\r\n"), &shown),
              kSdkLibraryNotLoaded);
    // Directory and file name are joined as they stand; the message must show the separator from
    // the registry untrimmed.
    std::string path = directory + std::string(platform::kSdkLibraryFileName);
    // The text is checked up to "Err " only, because the number after it comes from the system.
    EXPECT_NE(shown.find("Failed to load file[" + path +
                         "] ,put the file on the directory or "
                         "re-install the platform and try again!  Err "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Error"), std::string::npos);
}

TEST_F(SdkLoading, NoSdkPathLoadsFromTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is saved here for the tests that
    // follow.
    char previous[platform::kMaxPath];
    ASSERT_TRUE(platform::GetCurrentDirectoryText(previous, sizeof previous));
    ASSERT_EQ(chdir(KB_BIN_DIR), 0);
    int result = Load(Company("Kb") + Settings("Kb", "\"Language\"=\"English\"\r\n"));
    // Goes back before the result is checked.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, kSdkLoaded);
}

struct FailureTextCase {
    const char* language;
    const char* text;  // as shown, in UTF-8
    const char* caption;
    int codePage;  // of the row's text
};

TEST_F(SdkLoading, FailureMessageFollowsTheLanguage) {
    // TradChinese has a language number of its own but shows the English message; only Chinese has
    // a translated text, and it is stored in another code page.
    static const FailureTextCase cases[] = {
        {"English", "Failed to load file[", "Error", platform::kCodePageAscii},
        {"TradChinese", "Failed to load file[", "Error", platform::kCodePageAscii},
        // 文件[ and 错误
        {"Chinese", "\xE6\x96\x87\xE4\xBB\xB6[", "\xE9\x94\x99\xE8\xAF\xAF",
         platform::kCodePageGb2312},
    };
    // Each load fails, so no library stays loaded between the rounds and one test can run all the
    // languages.
    for (const FailureTextCase& c : cases) {
        std::string shown;
        EXPECT_EQ(Load(Company("Kb") + Settings("Kb", std::string("\"Language\"=\"") + c.language +
                                                          "\"\r\n\"SdkPath\"=\"/no-such-dir\"\r\n"),
                       &shown, c.codePage),
                  kSdkLibraryNotLoaded);
        EXPECT_NE(shown.find(c.text), std::string::npos) << c.language << ": " << shown;
        EXPECT_NE(shown.find(c.caption), std::string::npos) << c.language << ": " << shown;
    }
}

TEST_F(SdkLoading, OverlongDirectoryFailsCleanlyWithACutMessage) {
    std::string shown;
    // 259 characters and the ending zero fill the 260 bytes exactly, so reading the setting
    // succeeds and the failure comes later, when the file name is added.
    std::string directory(259, 'd');  // fits its 260-byte buffer, not the path
    directory[0] = '/';
    EXPECT_EQ(Load(Company("Kb") + Settings("Kb", "\"SdkPath\"=\"" + directory + "\"\r\n"), &shown),
              kSdkLibraryNotLoaded);
    EXPECT_EQ(ghSdkModule, nullptr);
    EXPECT_NE(shown.find("Failed to load file[/ddd"), std::string::npos);
    // The message shows the start of the directory but is cut before the file name.
    EXPECT_EQ(shown.find(platform::kSdkLibraryFileName), std::string::npos);
    // Nothing was loaded, so the number is the path's own, not one left by an earlier call.
    EXPECT_NE(shown.find(TooLongNumber()), std::string::npos) << shown;
}

TEST_F(SdkLoading, MissingExportsStayNullAndAnswerAFailure) {
    ASSERT_EQ(Load(Company("Kb") + Settings("Kb", "\"SdkPath\"=\"" KB_BIN_DIR "/partial\"\r\n")),
              kSdkLoaded);
    // This library exports just two of the entries. Binding counts what it found and does not fail
    // over the rest.
    EXPECT_EQ(BindSdkEntryPoints(ghSdkModule), 2);
    EXPECT_NE(SdkEntryPoints.CameraGetAeState, nullptr);
    EXPECT_EQ(SdkEntryPoints.CameraPlay, nullptr);

    // SDK_CALL on an entry that is null answers with a status of its own and does not jump through
    // the null pointer.
    EXPECT_EQ(SDK_CALL(CameraPlay, 1), kCameraStatusEntryMissing);
    // The 7 is a marker: a call that never reaches the SDK must leave its output arguments alone.
    int mode = 7;
    EXPECT_EQ(SDK_CALL(CameraGetTriggerMode, 1, &mode), kCameraStatusEntryMissing);
    EXPECT_EQ(mode, 7);
    // Starts at 0 so that the 1 read back shows the bound function really ran.
    int state = 0;
    EXPECT_EQ(SDK_CALL(CameraGetAeState, 1, &state), kCameraStatusSuccess);
    EXPECT_EQ(state, 1);
}

}  // namespace
