// kbacq's command line on each platform: a path written with forward slashes is a file, on
// Windows too, where a word starting with "/" could be taken for an option.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/TestHost.h"

namespace {

struct RunResult {
    int status = -1;  // 0 when the program ended with exit code 0
    std::string output;
};

RunResult RunKbacq(const std::string& arguments, const std::string& name) {
    const std::string outputPath = std::string(KB_TEST_WORK_DIR) + "/command-line-" + name + ".txt";
    const std::string command =
        "\"" KB_BIN_DIR "/kbacq" KB_EXE_SUFFIX "\" " + arguments + " > \"" + outputPath + "\" 2>&1";
    RunResult run;
    run.status = std::system(kbtest::SystemCommand(command).c_str());
    std::ifstream in(outputPath, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

struct PathCase {
    const char* label;
    const char* command;  // the path follows
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

const PathCase kPathCases[] = {
    {"Load", "load"},
    {"LoadDryRun", "load --dry-run"},
    {"GrabSettings", "grab --settings"},
    {"SaveSettings", "save saved.json --settings"},
};

class SlashPathTest : public testing::TestWithParam<PathCase> {};

// The file is missing, so kbacq stops at reading it, before any camera is opened: what it says
// shows that the path reached it as a file.
TEST_P(SlashPathTest, IsAFileNotAnOption) {
    const PathCase& c = GetParam();
    const std::string path = std::string(KB_TEST_WORK_DIR) + "/no-such-settings.json";
    std::error_code error;
    std::filesystem::remove(path, error);
    ASSERT_EQ(path[0], '/') << "the build directory is no absolute path with forward slashes";
    const RunResult run = RunKbacq(std::string(c.command) + " " + path, c.label);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("kbacq: " + path + ": cannot be read"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("required"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not expected"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SlashPathTest, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return info.param.label;
                         });

}  // namespace
