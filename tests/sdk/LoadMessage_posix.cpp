// SDK loading where POSIX differs: a current directory too long for its buffer or removed, the
// failure message converted to UTF-8 around a path that already is, a malformed line, and the
// registry file read once per load.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"
#include "sdk/SdkSetup.h"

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
    EXPECT_NE(shown.find(TooLongNumber()), std::string::npos) << shown;
}

// The table's text is GB2312 and is converted; the path is inserted as it stands.
TEST_F(PosixLoading, ChineseMessageKeepsAUtf8Path) {
    const std::string directory =
        std::string(KB_TEST_WORK_DIR) + "/\xE7\x9B\xB8\xE6\x9C\xBA";  // 相机
    std::string shown;
    EXPECT_EQ(Load("[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n\"Language\"=\"Chinese\"\r\n"
                   "\"SdkPath\"=\"" +
                       directory + "\"\r\n",
                   &shown),
              kSdkLibraryNotLoaded);
    // 错误: 文件[...]加载失败
    std::string expected = "\xE9\x94\x99\xE8\xAF\xAF: \xE6\x96\x87\xE4\xBB\xB6[" + directory +
                           platform::kSdkLibraryFileName +
                           "]\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5";
    EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
}

// A current directory removed under the process cannot be read: the words give the system's
// reason, and the box its number, not a length it never had.
TEST_F(PosixLoading, RemovedCurrentDirectoryGivesTheTrueReason) {
    const std::filesystem::path gone = std::string(KB_TEST_WORK_DIR) + "/removed-cwd";
    std::filesystem::create_directories(gone);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);

    std::string shown;
    EXPECT_EQ(Load(kRegistryWithoutSdkPath, &shown), kSdkLibraryNotLoaded);
    EXPECT_EQ(ghSdkModule, nullptr);
    EXPECT_NE(shown.find("Err " + std::to_string(ENOENT)), std::string::npos) << shown;
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    char line[4096];
    DescribeSetupProblem(setup, "", line, sizeof line);
    EXPECT_NE(std::string(line).find(std::string("cannot be read: ") + std::strerror(ENOENT)),
              std::string::npos)
        << line;
    EXPECT_EQ(std::string(line).find("longer than"), std::string::npos) << line;
}

// A line that breaks the quoting rules is there: it names no directory, and the SDK in the
// current directory is not loaded in its place.
TEST_F(PosixLoading, MalformedSdkPathLoadsNothing) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(KB_BIN_DIR);
    std::string shown;
    EXPECT_EQ(Load(kRegistryWithoutSdkPath + "\"SdkPath\"=\"" KB_BIN_DIR "\\x\"\r\n", &shown),
              kSdkLibraryNotLoaded);
    EXPECT_EQ(ghSdkModule, nullptr);
    EXPECT_NE(shown.find("Failed to load file[libKBCAMSDK.so]"), std::string::npos) << shown;
}

// Counts the opens of one file, from an inotify watch: each open comes with its close, so no
// two events in a row are alike and the kernel merges none.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
    int Opens() {
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t got = read(fd_, events, sizeof events);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & IN_OPEN) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

// One load decides on one reading of the file: its reads, the language and the explanation of
// a refusal. A file read anew for each key could change between them.
TEST_F(PosixLoading, LoadReadsTheRegistryFileOnce) {
    const std::string path = std::string(KB_TEST_WORK_DIR) + "/posix-once.reg";
    kbtest::UseRegistry("posix-once.reg", kRegistryWithoutSdkPath +
                                              "\"SdkPath\"=\"" KB_TEST_WORK_DIR
                                              "/no-such-sdk\"\r\n");
    OpenCounter counter(path);
    ASSERT_TRUE(counter.Watching()) << std::strerror(errno);
    kbtest::ShownMessages messages;
    EXPECT_FALSE(theApp.OnModuleAttach());
    const std::string shown = messages.Take();
    theApp.OnModuleDetach();
    EXPECT_NE(shown.find("hAcqKorbelanti: the camera SDK is not loaded"), std::string::npos)
        << shown;
    EXPECT_EQ(counter.Opens(), 1);
}

}  // namespace
