// The load step's reads as sdk/SdkSetup walks them for explanations: what each finds, the words
// of the first that fails, and the library path, which must be the one the load step tries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"
#include "sdk/SdkSetup.h"

namespace {

const std::string kBase = "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n";
const std::string kSettings = "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n";
const std::string kNoSdkDirectory = std::string(KB_TEST_WORK_DIR) + "/no-such-sdk-dir";

struct SetupCase {
    const char* name;
    std::string registry;
    SdkDirectorySource source;
    std::string libraryPath;  // empty: the current directory's
    const char* words;        // the explanation holds them
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

std::string CurrentLibraryPath() {
    char directory[platform::kMaxPath];
    if (!platform::GetCurrentDirectoryText(directory, sizeof directory)) return {};
    return directory + std::string(platform::kSdkLibraryFileName);
}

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
     SdkDirectorySource::kCurrentDirectory, "", "has no readable \"SdkPath\" (it is longer than 259 bytes)"},
    {"PathDoesNotFit", kBase + kSettings + "\"SdkPath\"=\"/" + std::string(258, 'd') + "\"\r\n",
     SdkDirectorySource::kSdkPath, "", "makes a library path longer than 259 bytes: /ddd"},
};

// Run where no SDK lies, so that the current directory gives none.
class SdkSetupCase : public ::testing::TestWithParam<SetupCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::GetCurrentDirectoryText(previous_, sizeof previous_));
        ASSERT_EQ(chdir(KB_TEST_WORK_DIR), 0);
    }
    void TearDown() override {
        UnloadCameraSdk();
        SdkEntryPoints = {};
        EXPECT_EQ(chdir(previous_), 0);
    }

private:
    char previous_[platform::kMaxPath] = {};
};

TEST_P(SdkSetupCase, FindsWhatTheLoadStepTriesAndSaysWhy) {
    const SetupCase& c = GetParam();
    kbtest::UseRegistry("sdk-setup.reg", c.registry);
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    EXPECT_EQ(setup.registry.state, platform::kRegistryReadable) << setup.registry.problem;
    EXPECT_TRUE(setup.company);
    EXPECT_STREQ(setup.companyText, "Kb");
    EXPECT_STREQ(setup.settingsKeyName, "Software\\Kb\\Settings");
    EXPECT_EQ(setup.directorySource, c.source);

    // The load step shows the path it tried in its failure box.
    kbtest::ShownMessages messages;
    EXPECT_EQ(LoadCameraSdk(), kSdkLibraryNotLoaded);
    const std::string shown = messages.Take();
    if (setup.libraryPathFits) {
        const std::string expected = c.libraryPath.empty() ? CurrentLibraryPath() : c.libraryPath;
        EXPECT_EQ(setup.libraryPath, expected);
        EXPECT_NE(shown.find("[" + expected + "]"), std::string::npos) << shown;
    } else {
        EXPECT_TRUE(c.libraryPath.empty());
        EXPECT_NE(shown.find(std::string("[") + setup.libraryPath), std::string::npos) << shown;
    }

    char line[4096];
    DescribeSetupProblem(setup, "the loader's words", line, sizeof line);
    EXPECT_NE(std::string(line).find(c.words), std::string::npos) << line;
    EXPECT_EQ(std::string(line).find('\n'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Registry, SdkSetupCase, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdkSetupWords, CutIntoASmallLineStillEndsInAZero) {
    kbtest::UseRegistry("sdk-setup-small.reg", kBase + kSettings + "\"SdkPath\"=\"/x\"\r\n");
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    char line[24];
    std::memset(line, 'Z', sizeof line);
    DescribeSetupProblem(setup, std::string(5000, 'e').c_str(), line, sizeof line);
    EXPECT_EQ(std::strlen(line), sizeof line - 1);
}

TEST(SdkSetupWords, LanguageIsComparedExactly) {
    EXPECT_EQ(LanguageIndexOf("Chinese"), 1);
    EXPECT_EQ(LanguageIndexOf("TradChinese"), 2);
    EXPECT_EQ(LanguageIndexOf("chinese"), 0);
    EXPECT_EQ(LanguageIndexOf(""), 0);
}

}  // namespace
