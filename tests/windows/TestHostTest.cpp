// The Windows side of the tests' host helpers: a process-private machine registry that the
// interface reads through the real registry calls, and message boxes that never wait.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/TestHost.h"
#include "windows/WindowsTestSupport.h"

namespace {

constexpr const char* kPrivateCompany = "KorbelantiPrivate";
constexpr uint32_t kValueCapacity = 512;

// The text of a local-machine value as this process sees it; empty when it cannot be read.
std::string MachineValue(const std::string& keyPath, const char* name) {
    char buffer[kValueCapacity] = {};
    // One byte is held back so that the zero fill always ends the text, even when the stored value
    // has no terminator.
    DWORD size = sizeof buffer - 1;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A value longer than 511 bytes fails with ERROR_MORE_DATA and so reads as empty, like a
    // missing one.
    return status == ERROR_SUCCESS ? std::string(buffer) : std::string();
}

bool MachineKeyExists(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string Section(const std::string& keyPath) {
    return "[HKEY_LOCAL_MACHINE\\" + keyPath + "]\r\n";
}

// The caller escapes the text as a .reg file needs it: a backslash doubled, a quote preceded by a
// backslash.
std::string Value(const std::string& name, const std::string& escapedText) {
    return "\"" + name + "\"=\"" + escapedText + "\"\r\n";
}

class TestHostTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so no case leaves its private registry to the next.
    void TearDown() override { kbtest::UseMachineRegistry(); }

    const std::string settingsKey = std::string("Software\\") + kPrivateCompany + "\\Settings";
};

TEST_F(TestHostTest, PrivateRegistryHoldsTheCaseAndHidesTheMachineOne) {
    // Read before the private registry takes over, for the comparison at the end; on a machine
    // without the value both reads are empty.
    std::string machineCompany = MachineValue(wintest::kBaseKey, wintest::kCompanyValue);
    kbtest::UseRegistry(
        "host-private.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n" + Section(wintest::kBaseKey) +
            Value("Company", kPrivateCompany) + "\r\n" + Section(settingsKey) +
            Value("SdkPath", "C:\\\\Program Files\\\\KB\\\\") + Value("Quoted", "a\\\"b"));
    EXPECT_EQ(MachineValue(wintest::kBaseKey, wintest::kCompanyValue), kPrivateCompany);
    // Escaping is undone twice: four backslashes in the C++ source are two in the file and one in
    // the registry.
    EXPECT_EQ(MachineValue(settingsKey, "SdkPath"), "C:\\Program Files\\KB\\");
    EXPECT_EQ(MachineValue(settingsKey, "Quoted"), "a\"b");

    // A later case starts from nothing: keys of the earlier one are gone.
    kbtest::UseRegistry("host-private.reg",
                        Section(wintest::kBaseKey) + Value("Company", kPrivateCompany));
    EXPECT_EQ(MachineValue(wintest::kBaseKey, wintest::kCompanyValue), kPrivateCompany);
    EXPECT_FALSE(MachineKeyExists(settingsKey));

    kbtest::UseMachineRegistry();
    EXPECT_EQ(MachineValue(wintest::kBaseKey, wintest::kCompanyValue), machineCompany);
}

TEST_F(TestHostTest, InterfaceReadsThePrivateRegistry) {
    kbtest::UseRegistry("host-load.reg", Section(wintest::kBaseKey) +
                                             Value("Company", kPrivateCompany) +
                                             Section(settingsKey) + Value("Language", "Chinese") +
                                             Value("SdkPath", "Z:\\\\no-such-directory"));
    // The capture has to exist before the load, because the interface shows its box while
    // attaching.
    kbtest::ShownMessages shown;
    std::string copy = wintest::FreshInterfaceCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(LoadLibraryA(copy.c_str()), nullptr);
    // 936 is the Windows code page for Simplified Chinese, matching the "Language" value above.
    // Error 126 is ERROR_MOD_NOT_FOUND, and the separator before the file name was added by the
    // interface, since "SdkPath" ends without one.
    EXPECT_EQ(
        shown.Take(936),
        "错误: 文件[Z:\\no-such-directory\\KBCAMSDK.dll]加载失败 ,请确认该路径存在该文件或者重新进行安装! "
        "Err 126\n");
}

TEST_F(TestHostTest, BoxOutsideACaptureIsClosedAtOnce) {
    // No ShownMessages is alive here, and an unanswered box would block the run.
    EXPECT_EQ(MessageBoxA(nullptr, "not expected", "Guard", MB_OK), IDOK);
}

TEST_F(TestHostTest, CaptureOnAnotherThreadReadsThatThreadsBoxes) {
    std::string text;
    int answer = 0;
    std::thread other([&] {
        // Created inside the worker, since a capture takes the boxes of its own thread.
        kbtest::ShownMessages shown;
        answer = MessageBoxA(nullptr, "from a worker", "", MB_OK);
        text = shown.Take();
    });
    // Joining first makes the worker's writes to text and answer visible here without a lock.
    other.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(text, "from a worker\n");
}

}  // namespace
