// The Windows registry reads: what RegQueryValueExA stores must be one text that fits.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "RegistryCases.h"
#include "platform/Platform.h"

namespace {

using namespace std::string_view_literals;

constexpr const char* kTestKey = "Software\\Korbelanti Platform Test";
// Lies below kTestKey, so it has to be deleted before its parent.
constexpr const char* kCreatedKey = "Software\\Korbelanti Platform Test\\Created";
constexpr const char* kValueName = "Value";

struct StoredValueCase {
    const char* name;
    DWORD type;
    // The bytes stored, which need not end in a zero.
    std::string_view data;
    // The size told to the read, ending zero included.
    uint32_t bufferSize;
    platform::RegistryValueState state;
    const char* text;  // the text read, or the type named for kValueOtherType
};

using platform::kValueOtherType;
using platform::kValueRead;
using platform::kValueTooLong;

// The sv literals keep zeros inside the data and count them: "Korbelanti\0"sv has 11 bytes,
// "Korbelanti"sv has 10. Both need a buffer of 11, since a missing zero is added, so 10 is too
// short for either. The type is judged before the size: a 4-byte number in a 2-byte buffer is
// reported as REG_DWORD and not as too long.
const StoredValueCase kStoredValueCases[] = {
    {"WithZero", REG_SZ, "Korbelanti\0"sv, 64, kValueRead, "Korbelanti"},
    {"WithZeroExactlyFits", REG_SZ, "Korbelanti\0"sv, 11, kValueRead, "Korbelanti"},
    {"WithZeroOneByteTooLong", REG_SZ, "Korbelanti\0"sv, 10, kValueTooLong, ""},
    {"WithoutZero", REG_SZ, "Korbelanti"sv, 64, kValueRead, "Korbelanti"},
    {"WithoutZeroExactlyFits", REG_SZ, "Korbelanti"sv, 11, kValueRead, "Korbelanti"},
    {"WithoutZeroNoRoomForZero", REG_SZ, "Korbelanti"sv, 10, kValueTooLong, ""},
    {"TwoZeros", REG_SZ, "Korbelanti\0\0"sv, 64, kValueRead, "Korbelanti"},
    {"EmptyText", REG_SZ, "\0"sv, 1, kValueRead, ""},
    {"TextAfterZero", REG_SZ, "Korbe\0lanti\0"sv, 64, kValueRead, "Korbe"},
    // A text the registry expands on request comes as stored.
    {"ExpandString", REG_EXPAND_SZ, "%ProgramFiles%\\KB\0"sv, 64, kValueRead, "%ProgramFiles%\\KB"},
    {"ExpandStringTooLong", REG_EXPAND_SZ, "%ProgramFiles%\\KB\0"sv, 8, kValueTooLong, ""},
    // The bytes of other types would read as a text nobody wrote: "*" for 42.
    {"Number", REG_DWORD, "\x2a\0\0\0"sv, 64, kValueOtherType, "REG_DWORD"},
    {"NumberInATinyBuffer", REG_DWORD, "\x2a\0\0\0"sv, 2, kValueOtherType, "REG_DWORD"},
    {"Binary", REG_BINARY, "KB"sv, 64, kValueOtherType, "REG_BINARY"},
    {"BinaryFillsTheBuffer", REG_BINARY, "Korbelanti"sv, 10, kValueOtherType, "REG_BINARY"},
    {"BinaryOneByteFillsTheBuffer", REG_BINARY, "K"sv, 1, kValueOtherType, "REG_BINARY"},
    {"MultiString", REG_MULTI_SZ, "KB\0x\0\0"sv, 64, kValueOtherType, "REG_MULTI_SZ"},
    {"NoRoomAtAll", REG_SZ, "K\0"sv, 0, platform::kValueMissing, ""},
};

class WindowsRegistry : public testing::TestWithParam<StoredValueCase> {
protected:
    void SetUp() override {
        // Writing below HKEY_LOCAL_MACHINE usually needs administrator rights. If it fails, gtest
        // skips the test body but still runs TearDown.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        // RegDeleteKeyA refuses a key that has subkeys, so the child goes first. Most tests never
        // create it; the error is then ignored.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCreatedKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey);
    }
    HKEY key_ = nullptr;
};

TEST_P(WindowsRegistry, ReadsOnlyOneFittingText) {
    const StoredValueCase& c = GetParam();
    // The size passed is that of the row's data, so a final zero is counted only where the row has
    // one.
    ASSERT_EQ(
        RegSetValueExA(key_, kValueName, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                       static_cast<DWORD>(c.data.size())),
        ERROR_SUCCESS);
    platform::RegistryKey key = nullptr;
    // Opens the key a second time through the platform code, so the read does not depend on key_
    // and its full access rights.
    ASSERT_TRUE(platform::OpenRegistryKey(kTestKey, &key));
    registry_cases::GuardedBuffer buffer(c.bufferSize);
    platform::RegistryValueInfo info;
    EXPECT_EQ(platform::ReadRegistryValue(key, kValueName, buffer.data(), buffer.size, &info),
              c.state == kValueRead);
    EXPECT_EQ(info.state, c.state);
    EXPECT_TRUE(buffer.TailIntact());
    if (c.state == kValueRead) {
        EXPECT_EQ(buffer.Text(), c.text);
    } else {
        EXPECT_TRUE(buffer.HoldsNoText());
    }
    // The text column holds the type's name in the rows of another type, so it is compared with
    // info.type there and with the buffer otherwise.
    EXPECT_STREQ(info.type, c.state == kValueOtherType ? c.text : "");
    platform::CloseRegistryKey(key);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsRegistry, testing::ValuesIn(kStoredValueCases),
                         [](const testing::TestParamInfo<StoredValueCase>& info) {
                             return info.param.name;
                         });

// A plain TEST_F on a fixture with parameters: it runs once and must not call GetParam, which has
// no value here.
TEST_F(WindowsRegistry, MissingKeyOpensOnlyByCreation) {
    platform::RegistryKey key = nullptr;
    // TearDown deletes this key after each test, so it is missing at the start and only the
    // creating call can make it.
    EXPECT_FALSE(platform::OpenRegistryKey(kCreatedKey, &key));
    EXPECT_EQ(key, nullptr);
    ASSERT_TRUE(platform::OpenOrCreateRegistryKey(kCreatedKey, &key));
    char buffer[8];
    platform::RegistryValueInfo info;
    // A new key has no values, and this must be reported as a missing value and not as a failure
    // of another kind.
    EXPECT_FALSE(platform::ReadRegistryValue(key, kValueName, buffer, sizeof buffer, &info));
    EXPECT_EQ(info.state, platform::kValueMissing);
    platform::CloseRegistryKey(key);
    // A plain open now succeeds after the creating key was closed, so the key is in the registry
    // itself and does not live only as long as its handle.
    ASSERT_TRUE(platform::OpenRegistryKey(kCreatedKey, &key));
    platform::CloseRegistryKey(key);
}

}  // namespace
