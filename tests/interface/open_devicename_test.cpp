// The device name of a camera record, including records whose texts fill their fields without a
// terminating zero, and outputs too small for the name.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

// The unit is pure; compiled in here so that edge records need no SDK.
#include "DeviceName.cpp"

namespace {

constexpr size_t kNameField = sizeof(DeviceInfoRecord::friendlyName);
constexpr size_t kPortField = sizeof(DeviceInfoRecord::portType);

// Fills a field with `text`; a text as long as the field is left without its terminating zero.
template <size_t N>
void Fill(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// A record whose fields after each text are full of letters, so that an unbounded read shows.
DeviceInfoRecord Record(const std::string& name, const std::string& port) {
    DeviceInfoRecord record;
    std::memset(&record, 'x', sizeof record);
    Fill(record.friendlyName, name);
    Fill(record.portType, port);
    std::memset(record.linkName, 'L', sizeof record.linkName);
    record.deviceIndex = 0x51515151u;
    return record;
}

struct DeviceNameCase {
    const char* label;
    std::string name;
    std::string port;
    std::string expected;
};

const std::string kFullName(kNameField, 'N');
const std::string kFullAddress = "NET@" + std::string(kPortField - 4, '7');

const DeviceNameCase kDeviceNames[] = {
    {"PlainPort", "KB-U3-130C", "USB3", "KB-U3-130C"},
    {"NetworkAddress", "KB-GE-500M", "NET@192.0.2.10", "KB-GE-500M@ETH192.0.2.10"},
    {"AddressAfterLetters", "Cam", "GigE@eth0:10.0.0.1", "Cam@ETH0:10.0.0.1"},
    {"LastAtCounts", "Cam", "a@1@2.2", "Cam@ETH2.2"},
    {"NoDigitAfterAt", "Cam", "GigE@host", "Cam@ETH"},
    {"AtAtEnd", "Cam", "NET@", "Cam@ETH"},
    {"EmptyName", "", "USB2", ""},
    {"NameFillsField", kFullName, "USB3", kFullName},
    {"PortFillsField", "Cam", kFullAddress, "Cam@ETH" + std::string(kPortField - 4, '7')},
    {"BothFillFields", kFullName, kFullAddress,
     kFullName + "@ETH" + std::string(kPortField - 4, '7')},
};

void PrintTo(const DeviceNameCase& c, std::ostream* os) { *os << c.label; }

class DeviceName : public ::testing::TestWithParam<DeviceNameCase> {};

TEST_P(DeviceName, IsBuiltFromTheRecordsTextsOnly) {
    const DeviceNameCase& c = GetParam();
    DeviceInfoRecord record = Record(c.name, c.port);
    char name[kDeviceNameSize];
    std::memset(name, '#', sizeof name);
    BuildDeviceName(record, name, sizeof name);
    EXPECT_EQ(std::string(name), c.expected);
}

TEST_P(DeviceName, IsCutToTheOutputAndStaysTerminated) {
    const DeviceNameCase& c = GetParam();
    DeviceInfoRecord record = Record(c.name, c.port);
    for (size_t size :
         {size_t{1}, size_t{2}, size_t{5}, c.expected.size(), c.expected.size() + 1}) {
        if (size == 0) continue;
        std::string out(size + 8, '#');
        BuildDeviceName(record, out.data(), size);
        EXPECT_EQ(std::string(out.c_str()), c.expected.substr(0, size - 1)) << size;
        EXPECT_EQ(out.substr(size), std::string(8, '#')) << "written past the output: " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceName, ::testing::ValuesIn(kDeviceNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DeviceNameOutput, NothingIsWrittenIntoAnEmptyOutput) {
    DeviceInfoRecord record = Record("Cam", "USB3");
    char out = '#';
    BuildDeviceName(record, &out, 0);
    EXPECT_EQ(out, '#');
}

}  // namespace
