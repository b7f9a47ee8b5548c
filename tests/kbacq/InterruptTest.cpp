// kbacq grab ended by SIGINT, as Ctrl-C sends it: the waiting grab is aborted, the camera closed,
// the files already written are whole and hold the simulator's frames, the summary says so and
// the exit code is the documented one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kbacq/KbacqFixture.h"

extern char** environ;

namespace kbacq_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kExitInterrupted = 130;
// A small camera at 5 frames a second: free-running grabs wait, triggered ones do not.
constexpr const char* kSlowCameraText =
    "camera KB-IRQ-A\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 5\n";
constexpr const char* kFilePrefix = "KB-IRQ-A_";
// Far beyond the second the program takes; only a program that does not stop exceeds it.
constexpr milliseconds kEndBound{5000};
constexpr milliseconds kStartBound{10000};

// The program started on its own, so that the signal reaches it and nothing else.
class RunningKbacq {
public:
    RunningKbacq(const std::vector<std::string>& arguments, const std::string& outputFile,
                 const std::string& cameraFile) {
        EnsureProgramEnvironment();
        std::vector<std::string> words = {std::string(KB_BIN_DIR) + "/kbacq"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "KB_CAMSIM_CAMERAS=", 18) != 0) environment.emplace_back(*entry);
        environment.push_back("KB_CAMSIM_CAMERAS=" + cameraFile);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Ctrl-C reaches a program with its default handling, whatever this process does.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningKbacq() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningKbacq(const RunningKbacq&) = delete;
    RunningKbacq& operator=(const RunningKbacq&) = delete;

    bool Started() const { return pid_ > 0; }
    void Interrupt() const { kill(pid_, SIGINT); }

    // Waits until the program catches SIGINT (Linux shows it in /proc); false after a while.
    bool AwaitInterruptHandler() const {
        const std::string path = "/proc/" + std::to_string(pid_) + "/status";
        constexpr const char* kCaught = "SigCgt:";
        const Clock::time_point limit = Clock::now() + kStartBound;
        while (Clock::now() < limit) {
            std::ifstream status(path);
            for (std::string line; std::getline(status, line);)
                if (line.rfind(kCaught, 0) == 0 &&
                    (std::stoull(line.substr(std::strlen(kCaught)), nullptr, 16) >> (SIGINT - 1) & 1) != 0)
                    return true;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    }

    // The exit code, or -1 when the program did not exit by itself within `bound`.
    int Wait(milliseconds bound) {
        const Clock::time_point limit = Clock::now() + bound;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > limit) return -1;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

private:
    pid_t pid_ = -1;
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits until `directory` holds at least `count` PNG files.
bool AwaitFiles(const std::string& directory, size_t count) {
    const Clock::time_point limit = Clock::now() + kStartBound;
    while (PngFiles(directory).size() < count) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

struct InterruptCase {
    const char* label;
    std::vector<std::string> arguments;  // --out follows
    size_t filesBefore;  // files to wait for before the signal; 0: a moment into the wait
    int asked;           // the grabs the arguments ask for
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }

const InterruptCase kInterruptCases[] = {
    // Free-running frames every 200 ms: the signal finds a grab waiting.
    {"AsyncFreeRunningWithoutLimit", {"grab", "--async", "--timeout", "-1", "--count", "100000"}, 2, 100000},
    // Grabs in quick succession: the signal may come while a file is being written.
    {"SyncSoftwareTrigger", {"grab", "--trigger", "software", "--count", "100000"}, 3, 100000},
    // No trigger ever comes and the wait has no limit: only the signal ends it.
    {"HardwareTriggerWithoutLimit", {"grab", "--set", "trigger_mode=2", "--timeout", "-1", "--count", "3"}, 0, 3},
};

class InterruptTest : public testing::TestWithParam<InterruptCase> {
protected:
    void SetUp() override {
        cameraFile_ = kbtest::WorkPath("kbacq-interrupt-cameras.txt");
        std::ofstream(cameraFile_) << kSlowCameraText;
        // The test's own simulator describes the same camera, to say what its frames hold.
        ASSERT_EQ(KbSimLoadCameraText(kSlowCameraText, "interrupt test"), kCameraStatusSuccess);
    }
    void TearDown() override { KbSimReset(); }

    std::string cameraFile_;
};

TEST_P(InterruptTest, EndsCleanlyWithWholeFiles) {
    const InterruptCase& c = GetParam();
    const std::string directory = FreshDirectory(std::string("kbacq-interrupt-") + c.label);
    const std::string output = kbtest::WorkPath(std::string("kbacq-interrupt-") + c.label + ".txt");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--out", directory});
    RunningKbacq program(arguments, output, cameraFile_);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.AwaitInterruptHandler()) << ReadText(output);
    if (c.filesBefore > 0) {
        ASSERT_TRUE(AwaitFiles(directory, c.filesBefore)) << ReadText(output);
    } else {
        std::this_thread::sleep_for(milliseconds(300));
    }
    program.Interrupt();
    const int exitCode = program.Wait(kEndBound);
    const std::string text = ReadText(output);
    ASSERT_EQ(exitCode, kExitInterrupted) << text;
    EXPECT_NE(text.find("interrupted  by Ctrl-C"), std::string::npos) << text;

    const std::vector<std::string> files = PngFiles(directory);
    EXPECT_GE(files.size(), c.filesBefore);
    // The grabs asked for, and how many were made: the one that Ctrl-C ended is not counted.
    EXPECT_NE(text.find("frames       " + std::to_string(files.size()) + " of " +
                        std::to_string(c.asked) + " grabs asked, " + std::to_string(files.size()) +
                        " made"),
              std::string::npos)
        << text;
    SimulatedCamera camera(0);
    ASSERT_TRUE(camera.IsOpen());
    uint32_t previous = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%06zu.png", kFilePrefix, i + 1);
        EXPECT_EQ(files[i], name);
        const PngImage image = ReadPng(directory + "/" + files[i]);
        ASSERT_TRUE(image.valid) << files[i];
        const std::vector<uint8_t> written = AsSdkBuffer(image);
        uint32_t number = 0;
        ASSERT_TRUE(camera.FrameNumber(written, kMediaTypeMono8, static_cast<int>(image.width),
                                       static_cast<int>(image.height), &number))
            << files[i];
        EXPECT_GT(number, previous) << files[i];
        previous = number;
        int width = 0, height = 0;
        std::vector<uint8_t> expected = camera.ExpectedFrame(number, kMediaTypeMono8, &width, &height);
        // 8-bit gray is delivered with 255 as 254.
        for (uint8_t& value : expected)
            if (value == 255) value = 254;
        EXPECT_TRUE(written == expected) << files[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Kbacq, InterruptTest, testing::ValuesIn(kInterruptCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.label; });

// ---- The options around it ---------------------------------------------------------------

struct OptionCase {
    const char* label;
    const char* arguments;
    int exitCode;
    const char* shown;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.label; }

const OptionCase kOptionCases[] = {
    // -1 is the one time-out below 1 that the option takes.
    {"TimeoutWithoutLimitIsTaken", "grab --timeout -1 --count 1 --out @WORK@/kbacq-no-limit", kExitOk,
     "frames       1 of 1 grabs"},
    {"TimeoutBelowMinusOneIsRefused", "grab --timeout -2 --out @WORK@/kbacq-none", kExitUsage, "--timeout"},
    {"TimeoutZeroIsRefused", "grab --timeout 0 --out @WORK@/kbacq-none", kExitUsage, "--timeout"},
    {"HelpNamesTheInterruptCode", "grab --help", kExitOk, "130  grab: interrupted by Ctrl-C"},
    {"AbortWithNoGrabPending", "set do_abort_grab=1", kExitOk, "do_abort_grab set"},
};

class OptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, ExitCodeAndMessage) {
    const OptionCase& c = GetParam();
    const RunResult result = RunKbacq(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Kbacq, OptionTest, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.label; });

}  // namespace
}  // namespace kbacq_test
