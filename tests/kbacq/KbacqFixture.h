// Fixture of the kbacq tests: runs the built program against the build's interface and
// simulator; FrameCheck.h reads its PNG files back against the simulator's frames.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/DefaultCameras.h"
#include "interface/InterfaceFixture.h"
#include "kbacq/FrameCheck.h"

namespace kbacq_test {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitStatus = 2;
constexpr int kExitTimeouts = 3;
constexpr int kExitFile = 4;
// A value refused or not taken: set, as load, names it and applies the rest.
constexpr int kExitSomeRefused = 5;
constexpr int kExitOutput = 9;
constexpr int kExitListen = 6;
constexpr int kExitSelftestFailed = 18;

constexpr int kUsbCamera = kbtest::kColourUsbCamera.index;  // the "default" device
constexpr int kNetCamera = kbtest::kMonoNetCamera.index;
constexpr const char* kNetDevice = kbtest::kMonoNetCamera.deviceName;
constexpr const char* kWorkMark = "@WORK@";

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// The program inherits the registry (a file of its own, which no other test program rewrites
// while it reads it) and the interface's directory.
inline void EnsureProgramEnvironment() {
    static bool done = false;
    if (done) return;
    done = true;
    kbtest::SetEnvironment("KB_REGISTRY_FILE",
                           kbtest::WriteRegistryFile("kbacq.reg", kbtest::StandardRegistry()));
    kbtest::SetEnvironment("HALCON_ACQ_PATH", KB_BIN_DIR);
}

inline std::string WithWorkDirectory(std::string text) {
    for (size_t at = text.find(kWorkMark); at != std::string::npos; at = text.find(kWorkMark))
        text.replace(at, std::string(kWorkMark).size(), KB_TEST_WORK_DIR);
    return text;
}

// A shell command's exit code and its output.
inline RunResult RunCommand(const std::string& command) {
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Both texts may name kWorkMark for the tests' work directory; `prefix` is shell text put
// before the program (a directory change, environment settings), `redirection` after it: what
// the result holds ("2>&1 >/dev/full" keeps standard error alone).
inline RunResult RunKbacq(const std::string& arguments, const std::string& prefix = "",
                          const std::string& redirection = "2>&1") {
    EnsureProgramEnvironment();
    return RunCommand(WithWorkDirectory(prefix) + " " + KB_BIN_DIR + "/kbacq " +
                      WithWorkDirectory(arguments) + " " + redirection);
}

// A fresh, empty directory under the work directory.
inline std::string FreshDirectory(const std::string& name) {
    const std::string path = kbtest::WorkPath(name);
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return path;
}

// The lines of a program's output, each without its line end.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kbacq_test
