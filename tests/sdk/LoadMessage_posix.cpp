// SDK loading where POSIX differs: a current directory too long for its buffer, and the
// failure message converted to UTF-8 around a path that already is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"

namespace {

// "Err " and the number of a path that does not fit, as the failure message ends.
std::string TooLongNumber() {
    std::string text = "Err ";
    text += std::to_string(platform::kPathTooLongError);
    return text;
}

const std::string kRegistryWithoutSdkPath =
    "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n\"Language\"=\"English\"\r\n";

class PosixLoading : public ::testing::Test {
protected:
    void TearDown() override {
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        UnloadCameraSdk();
        SdkEntryPoints = {};
    }

    int Load(const std::string& body, std::string* shown) {
        kbtest::UseRegistry("posix-loading.reg", body);
        kbtest::ShownMessages messages;
        int result = LoadCameraSdk();
        *shown = messages.Take();
        return result;
    }

    std::filesystem::path previous_;
};

// Without "SdkPath" the SDK comes from the current directory; one too long for its buffer must
// not turn into an empty directory, which would load the library from the filesystem's root.
TEST_F(PosixLoading, OverlongCurrentDirectoryLoadsNothing) {
    std::filesystem::path deep = std::string(KB_TEST_WORK_DIR) + "/deep-cwd";
    while (deep.native().size() <= platform::kMaxPath) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(deep);

    std::string shown;
    EXPECT_EQ(Load(kRegistryWithoutSdkPath, &shown), kSdkLibraryNotLoaded);
    EXPECT_EQ(ghSdkModule, nullptr);
    std::string path = deep.native() + platform::kSdkLibraryFileName;
    EXPECT_NE(shown.find("Failed to load file[" + path + "]"), std::string::npos) << shown;
    EXPECT_NE(shown.find(TooLongNumber()), std::string::npos)
        << shown;
}

// The table's text is GB2312 and is converted; the path is inserted as it stands.
TEST_F(PosixLoading, ChineseMessageKeepsAUtf8Path) {
    const std::string directory = std::string(KB_TEST_WORK_DIR) + "/\xE7\x9B\xB8\xE6\x9C\xBA";  // 相机
    std::string shown;
    EXPECT_EQ(Load("[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n\"Language\"=\"Chinese\"\r\n"
                   "\"SdkPath\"=\"" + directory + "\"\r\n",
                   &shown),
              kSdkLibraryNotLoaded);
    // 错误: 文件[...]加载失败
    std::string expected = "\xE9\x94\x99\xE8\xAF\xAF: \xE6\x96\x87\xE4\xBB\xB6[" + directory +
                           platform::kSdkLibraryFileName + "]\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5";
    EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
}

}  // namespace
