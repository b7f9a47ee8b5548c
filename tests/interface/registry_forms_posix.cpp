// The interface loads from registry files in each form the registry editor writes, with the SDK
// initialised in the file's language; the SDK directory's name holds a backslash, written
// escaped as the editor writes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/DefaultCameras.h"
#include "interface/InterfaceFixture.h"
#include "platform/Platform.h"

namespace {

// The camera query's text in the language read at load: "Cameras available:" and the count of
// the built-in set in English, GB2312 and Big5, as the load probe prints it.
const std::string kEnglish =
    "load=1 init=1 untouched=0 cameras=43616D6572617320617661696C61626C653A" +
    kbtest::DefaultCameraCountHex();
const std::string kChinese = "load=1 init=1 untouched=0 cameras=BFC9D3C3B5C4CFE0BBFAB8F6CAFD3A" +
                             kbtest::DefaultCameraCountHex();
const std::string kTradChinese =
    "load=1 init=1 untouched=0 cameras=A569A5CEAABAACDBBEF7ADD3BCC63A" +
    kbtest::DefaultCameraCountHex();

struct FormCase {
    const char* name;
    const char* fixture;
    std::string expected;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const FormCase kFormCases[] = {
    {"RegeditUtf16", "setup-utf16le.reg.in", kChinese},
    {"Regedit4", "setup-regedit4.reg.in", kTradChinese},
    {"Utf8WithMark", "setup-utf8-bom.reg.in", kChinese},
    {"Utf8", "demo.reg.in", kEnglish},
};

// A directory whose name holds a backslash, with the build's SDK in it.
std::string SdkDirectoryWithBackslash() {
    const std::string directory = kbtest::WorkPath("forms\\sdk");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::string link = directory + "/" + KB_SDK_FILE;
    std::filesystem::remove(link, error);
    std::filesystem::create_symlink(std::string(KB_BIN_DIR) + "/" + KB_SDK_FILE, link, error);
    return directory;
}

std::string RunProbe(const std::string& registry, const std::string& name) {
    const std::string output = kbtest::WorkPath("forms-" + name + ".txt");
    const std::string command = "KB_REGISTRY_FILE='" + registry +
                                "' '" KB_BIN_DIR "/kb_load_probe' '" + KB_BIN_DIR + "/" +
                                KB_INTERFACE_FILE + "' > '" + output + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text;
    if (FILE* file = std::fopen(output.c_str(), "rb")) {
        char line[512] = {};
        while (std::fgets(line, sizeof line, file) != nullptr) text += line;
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class RegistryForm : public testing::TestWithParam<FormCase> {};

TEST_P(RegistryForm, LoadsAndInitialisesInTheFilesLanguage) {
    const FormCase& c = GetParam();
    const std::string registry = kbtest::RegistryFromTemplate(
        c.fixture, SdkDirectoryWithBackslash(), std::string("forms-") + c.name + ".reg");
    ASSERT_FALSE(registry.empty()) << c.fixture;
    // Nothing else on either stream: no refusal, no message box.
    EXPECT_EQ(RunProbe(registry, c.name), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryForm, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<FormCase>& info) {
                             return info.param.name;
                         });

}  // namespace
