// Loading the interface library on Windows: the attach step's registry reads, the SDK library
// path, the load failure box and the extra load that keeps the interface in the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/TestHost.h"
#include "windows/WindowsTestSupport.h"

namespace {

using wintest::RegistryScope;
using wintest::RegistrySettings;

constexpr const char* kTestCompany = "KorbelantiWindowsTest";
// "Company" is read into 64 bytes, its terminating zero included.
constexpr size_t kLongestCompany = 63;
constexpr const char* kSdkLibrarySuffix = "\\KBCAMSDK.dll";

constexpr const char* kEnglishFailure =
    "Failed to load file[%s] ,put the file on the directory or re-install the platform and try "
    "again!  Err %d";
constexpr const char* kEnglishCaption = "Error";
// UTF-8 here; the interface hands the text over in GB2312.
constexpr const char* kChineseFailure =
    "文件[%s]加载失败 ,请确认该路径存在该文件或者重新进行安装! Err %d";
constexpr const char* kChineseCaption = "错误";

constexpr int kCodePageAscii = 0;
constexpr int kCodePageGb2312 = 936;

// One box as kbtest::ShownMessages reports it, in UTF-8.
std::string FailureBox(const char* caption, const char* format, const std::string& path,
                       DWORD error) {
    char text[1024];
    std::snprintf(text, sizeof text, format, path.c_str(), static_cast<int>(error));
    return std::string(caption) + ": " + text + "\n";
}

class ModuleLoadTest : public testing::Test {
protected:
    // Loads a fresh copy of the interface; the handle is null when the load failed.
    HMODULE LoadInterface() {
        copyPath = wintest::FreshInterfaceCopy();
        EXPECT_FALSE(copyPath.empty()) << "the interface library could not be copied";
        SetLastError(0);
        HMODULE module = LoadLibraryA(copyPath.c_str());
        loadError = GetLastError();
        return module;
    }

    RegistrySettings Settings(const char* language, const std::string& sdkPath, bool writeSdkPath) {
        return RegistrySettings{kTestCompany, language, sdkPath, writeSdkPath};
    }

    RegistryScope registry;
    kbtest::ShownMessages boxes;
    std::string copyPath;
    DWORD loadError = 0;
};

// ---- An attach step that refuses the load --------------------------------------------------

struct RefusedCase {
    const char* label;
    void (*prepare)(RegistryScope& registry);
};

const RefusedCase kRefusedCases[] = {
    {"NoBaseKey", [](RegistryScope& registry) { registry.RemoveBaseKey(); }},
    {"BaseKeyWithoutCompany",
     [](RegistryScope& registry) {
         registry.RemoveBaseKey();
         HKEY key = nullptr;
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, wintest::kBaseKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                         &key, nullptr);
         if (key != nullptr) RegCloseKey(key);
     }},
    {"CompanyLongerThanItsBuffer",
     [](RegistryScope& registry) {
         registry.SetCompanyOnly(std::string(kLongestCompany + 1, 'K'));
     }},
};

class RefusedLoadTest : public ModuleLoadTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLoadTest, LoadFailsSilentlyAndLeavesNothingLoaded) {
    GetParam().prepare(registry);
    HMODULE module = LoadInterface();
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(loadError, wintest::kAttachRefused);
    EXPECT_EQ(boxes.Take(), "") << "a refused load shows nothing";
    // A refused attach takes no extra load of itself.
    EXPECT_EQ(GetModuleHandleA(copyPath.c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Registry, RefusedLoadTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(ModuleLoadTest, CompanyThatJustFitsItsBufferLoads) {
    std::string company(kLongestCompany, 'K');
    registry.Apply(RegistrySettings{company.c_str(), nullptr, wintest::BinDirectory(), true});
    HMODULE module = LoadInterface();
    ASSERT_NE(module, nullptr) << "error " << loadError;
    FGClass fgclass;
    EXPECT_EQ(wintest::CallFGInit(module, &fgclass), H_MSG_OK);
}

// ---- Successful loads: where the SDK library is found --------------------------------------

enum class SdkDirectory { kRegistry, kRegistryWithTrailingBackslash, kCurrentDirectory };

struct LoadCase {
    const char* label;
    SdkDirectory source;
    bool settingsKeyExists;
};

const LoadCase kLoadCases[] = {
    {"SdkPathNamesTheDirectory", SdkDirectory::kRegistry, true},
    // The composed path carries two backslashes in a row, which the loader accepts.
    {"SdkPathWithTrailingBackslash", SdkDirectory::kRegistryWithTrailingBackslash, true},
    {"NoSdkPathUsesTheCurrentDirectory", SdkDirectory::kCurrentDirectory, true},
    {"NoSettingsKeyUsesTheCurrentDirectory", SdkDirectory::kCurrentDirectory, false},
};

class SdkLoadTest : public ModuleLoadTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(SdkLoadTest, InterfaceLoadsAndRegisters) {
    const LoadCase& c = GetParam();
    std::string bin = wintest::BinDirectory();
    if (!c.settingsKeyExists) {
        registry.SetCompanyOnly(kTestCompany);
    } else if (c.source == SdkDirectory::kCurrentDirectory) {
        registry.Apply(Settings(nullptr, "", false));
    } else {
        bool trailing = c.source == SdkDirectory::kRegistryWithTrailingBackslash;
        registry.Apply(Settings(nullptr, trailing ? bin + "\\" : bin, true));
    }
    // Away from the SDK's directory unless the case loads from the current directory.
    wintest::CurrentDirectoryScope directory(
        c.source == SdkDirectory::kCurrentDirectory ? bin : wintest::WorkDirectory());
    ASSERT_TRUE(directory.Changed());

    HMODULE module = LoadInterface();
    ASSERT_NE(module, nullptr) << "error " << loadError;
    EXPECT_EQ(boxes.Take(), "");
    FGClass fgclass;
    EXPECT_EQ(wintest::CallFGInit(module, &fgclass), H_MSG_OK);
    EXPECT_EQ(fgclass.available, 1);

    HMODULE sdk = GetModuleHandleA(wintest::kSdkFile);
    ASSERT_NE(sdk, nullptr);
    EXPECT_TRUE(wintest::SamePath(wintest::ModulePath(sdk), bin + kSdkLibrarySuffix))
        << wintest::ModulePath(sdk);

    if (!c.settingsKeyExists) {
        // The settings key is opened for reading and created when it is missing.
        char key[MAX_PATH];
        std::snprintf(key, sizeof key, wintest::kSettingsKeyFormat, kTestCompany);
        HKEY settings = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &settings), ERROR_SUCCESS);
        if (settings != nullptr) RegCloseKey(settings);
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, SdkLoadTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.label);
                         });

// ---- The load failure box -----------------------------------------------------------------

struct FailureCase {
    const char* label;
    const char* language;
    // Relative to the test's work directory; null: no "SdkPath", the work directory is current.
    const char* sdkPath;
    // The path that the box names, after the work directory.
    const char* shownPath;
    const char* format;
    const char* caption;
    int codePage;
};

const FailureCase kFailureCases[] = {
    {"SdkPathDirectoryWithoutLibrary", nullptr, "\\missing", "\\missing\\KBCAMSDK.dll",
     kEnglishFailure, kEnglishCaption, kCodePageAscii},
    {"TrailingBackslashGivesTwoInARow", nullptr, "\\missing\\", "\\missing\\\\KBCAMSDK.dll",
     kEnglishFailure, kEnglishCaption, kCodePageAscii},
    {"CurrentDirectoryWithoutLibrary", nullptr, nullptr, "\\KBCAMSDK.dll", kEnglishFailure,
     kEnglishCaption, kCodePageAscii},
    {"ChineseLanguage", "Chinese", "\\missing", "\\missing\\KBCAMSDK.dll", kChineseFailure,
     kChineseCaption, kCodePageGb2312},
    {"TraditionalChineseIsReportedInEnglish", "TradChinese", "\\missing", "\\missing\\KBCAMSDK.dll",
     kEnglishFailure, kEnglishCaption, kCodePageAscii},
    {"LowerCaseChineseIsEnglish", "chinese", "\\missing", "\\missing\\KBCAMSDK.dll",
     kEnglishFailure, kEnglishCaption, kCodePageAscii},
};

class LoadFailureTest : public ModuleLoadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, BoxNamesTheComposedPathAndTheLoadIsRefused) {
    const FailureCase& c = GetParam();
    std::string work = wintest::WorkDirectory();
    bool writeSdkPath = c.sdkPath != nullptr;
    registry.Apply(Settings(c.language, writeSdkPath ? work + c.sdkPath : "", writeSdkPath));
    wintest::CurrentDirectoryScope directory(work);
    ASSERT_TRUE(directory.Changed());

    HMODULE module = LoadInterface();
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(loadError, wintest::kAttachRefused);
    // Exactly one box, read in the code page of its row.
    EXPECT_EQ(boxes.Take(c.codePage),
              FailureBox(c.caption, c.format, work + c.shownPath, wintest::kFileNotFound));
    EXPECT_EQ(GetModuleHandleA(copyPath.c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Registry, LoadFailureTest, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.label);
                         });

// ---- Staying loaded -------------------------------------------------------------------------

TEST_F(ModuleLoadTest, InterfaceStaysLoadedAfterTheHostReleasesIt) {
    registry.Apply(Settings(nullptr, wintest::BinDirectory(), true));
    HMODULE module = LoadInterface();
    ASSERT_NE(module, nullptr) << "error " << loadError;
    ASSERT_TRUE(FreeLibrary(module));

    HMODULE still = GetModuleHandleA(copyPath.c_str());
    ASSERT_EQ(still, module);
    FGClass fgclass;
    EXPECT_EQ(wintest::CallFGInit(still, &fgclass), H_MSG_OK);
}

}  // namespace
