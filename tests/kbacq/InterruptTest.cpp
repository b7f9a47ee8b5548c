// kbacq grab ended by SIGINT (as Ctrl-C sends it), SIGTERM or SIGHUP: the waiting grab is
// aborted, a file being written is finished, the camera closed, the files already written are
// whole and hold the simulator's frames, nothing else is left in the directory, the summary
// says so and the exit code is the documented one. A second Ctrl-C while the summary is written
// does not end the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

constexpr int kExitHangUp = 129;
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;
// A small camera at 5 frames a second: free-running grabs wait, triggered ones do not. A large
// 12-bit one, whose 16-bit files take long enough to write that a signal finds one half-way.
constexpr const char* kSlowCameraText =
    "camera KB-IRQ-A\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 5\n"
    "camera KB-IRQ-BIG\n"
    "port USB3\n"
    "sensor 2048 2048\n"
    "type mono\n"
    "bits 8 12\n"
    "frame-rate 5\n";
constexpr int kSmallCamera = 0;
constexpr int kBigCamera = 1;
// Far beyond the second the program takes; only a program that does not stop exceeds it.
constexpr milliseconds kEndBound{5000};
constexpr milliseconds kStartBound{10000};

// The program started on its own, so that the signal reaches it and nothing else.
class RunningKbacq {
public:
    // Standard output and standard error go to `outputFile`, or standard output to
    // `outputDescriptor` when one is given.
    RunningKbacq(const std::vector<std::string>& arguments, const std::string& outputFile,
                 const std::string& cameraFile, int outputDescriptor = -1) {
        EnsureProgramEnvironment();
        std::vector<std::string> words = {std::string(KB_BIN_DIR) + "/kbacq"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "KB_CAMSIM_CAMERAS=", 18) != 0)
                environment.emplace_back(*entry);
        environment.push_back("KB_CAMSIM_CAMERAS=" + cameraFile);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outputDescriptor >= 0)
            posix_spawn_file_actions_adddup2(&actions, outputDescriptor, STDOUT_FILENO);
        else posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        // The signals reach a program with their default handling, whatever this process does.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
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
    void Send(int signal) const { kill(pid_, signal); }

    // Waits until the program catches `signal` (Linux shows it in /proc); false after a while.
    bool AwaitHandler(int signal) const {
        const std::string path = "/proc/" + std::to_string(pid_) + "/status";
        constexpr const char* kCaught = "SigCgt:";
        const unsigned long long wanted = 1ull << (signal - 1);
        const Clock::time_point limit = Clock::now() + kStartBound;
        while (Clock::now() < limit) {
            std::ifstream status(path);
            for (std::string line; std::getline(status, line);)
                if (line.rfind(kCaught, 0) == 0 &&
                    (std::stoull(line.substr(std::strlen(kCaught)), nullptr, 16) & wanted) ==
                        wanted)
                    return true;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    }

    // Waits until the program's main thread is blocked writing to its standard output
    // (/proc shows the system call it is in); false after a while.
    bool AwaitWriteToOutput() const {
        const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
        const Clock::time_point limit = Clock::now() + kStartBound;
        while (Clock::now() < limit) {
            std::ifstream call(path);
            long number = -1;
            std::string descriptor;
            if (call >> number >> descriptor && number == SYS_write && descriptor == "0x1")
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

// What a pipe gives until its last writer closes it, for at most `bound`.
std::string ReadUntilClosed(int descriptor, milliseconds bound) {
    std::string text;
    const Clock::time_point limit = Clock::now() + bound;
    while (Clock::now() < limit) {
        pollfd wait{descriptor, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// Every name in `directory`, hidden ones included.
std::vector<std::string> AllNames(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct InterruptCase {
    const char* label;
    int signal;
    int exitCode;
    const char* shown;  // the summary's line
    int camera;
    uint32_t format;                     // the SDK format of the frames
    std::vector<std::string> arguments;  // --out follows
    size_t filesBefore;  // files to wait for before the signal; 0: a moment into the wait
    int asked;           // the grabs the arguments ask for
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }

const std::vector<std::string> kSoftwareTriggerBig = {
    "grab", "--device", "KB-IRQ-BIG", "--bits", "16", "--trigger", "software", "--count", "100000"};
const std::vector<std::string> kHardwareTriggerWithoutLimit = {
    "grab", "--set", "trigger_mode=2", "--timeout", "-1", "--count", "3"};

const InterruptCase kInterruptCases[] = {
    // Free-running frames every 200 ms: the signal finds a grab waiting.
    {"AsyncFreeRunningWithoutLimit",
     SIGINT,
     kExitInterrupted,
     "interrupted  by Ctrl-C",
     kSmallCamera,
     kMediaTypeMono8,
     {"grab", "--async", "--timeout", "-1", "--count", "100000"},
     2,
     100000},
    // Grabs in quick succession: the signal may come while a file is being written.
    {"SyncSoftwareTrigger",
     SIGINT,
     kExitInterrupted,
     "interrupted  by Ctrl-C",
     kSmallCamera,
     kMediaTypeMono8,
     {"grab", "--trigger", "software", "--count", "100000"},
     3,
     100000},
    // No trigger ever comes and the wait has no limit: only the signal ends it.
    {"HardwareTriggerWithoutLimit", SIGINT, kExitInterrupted, "interrupted  by Ctrl-C",
     kSmallCamera, kMediaTypeMono8, kHardwareTriggerWithoutLimit, 0, 3},
    // kill, timeout and service managers send SIGTERM; a closed terminal SIGHUP. Each large file
    // takes a while, so the signal comes while one is written or grabbed.
    {"TerminateWhileLargeFilesAreWritten", SIGTERM, kExitTerminated, "interrupted  by SIGTERM",
     kBigCamera, kMediaTypeMono16, kSoftwareTriggerBig, 1, 100000},
    {"HangUpWhileLargeFilesAreWritten", SIGHUP, kExitHangUp, "interrupted  by SIGHUP", kBigCamera,
     kMediaTypeMono16, kSoftwareTriggerBig, 1, 100000},
    {"TerminateWaitingWithoutLimit", SIGTERM, kExitTerminated, "interrupted  by SIGTERM",
     kSmallCamera, kMediaTypeMono8, kHardwareTriggerWithoutLimit, 0, 3},
    {"HangUpWaitingWithoutLimit", SIGHUP, kExitHangUp, "interrupted  by SIGHUP", kSmallCamera,
     kMediaTypeMono8, kHardwareTriggerWithoutLimit, 0, 3},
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
    ASSERT_TRUE(program.AwaitHandler(c.signal)) << ReadText(output);
    if (c.filesBefore > 0) {
        ASSERT_TRUE(AwaitFiles(directory, c.filesBefore)) << ReadText(output);
    } else {
        std::this_thread::sleep_for(milliseconds(300));
    }
    program.Send(c.signal);
    const int exitCode = program.Wait(kEndBound);
    const std::string text = ReadText(output);
    ASSERT_EQ(exitCode, c.exitCode) << text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;

    const std::vector<std::string> files = PngFiles(directory);
    EXPECT_GE(files.size(), c.filesBefore);
    // No temporary file is left: every name is a frame's.
    EXPECT_EQ(AllNames(directory), files);
    // The grabs asked for, and how many were made: the one that the signal ended is not counted.
    EXPECT_NE(text.find("frames       " + std::to_string(files.size()) + " of " +
                        std::to_string(c.asked) + " grabs asked, " + std::to_string(files.size()) +
                        " made"),
              std::string::npos)
        << text;
    SimulatedCamera camera(c.camera);
    ASSERT_TRUE(camera.IsOpen());
    const std::string prefix = c.camera == kBigCamera ? "KB-IRQ-BIG_" : "KB-IRQ-A_";
    uint32_t previous = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        char number6[32];
        std::snprintf(number6, sizeof number6, "%06zu.png", i + 1);
        EXPECT_EQ(files[i], prefix + number6);
        const PngImage image = ReadPng(directory + "/" + files[i]);
        ASSERT_TRUE(image.valid) << files[i];
        const std::vector<uint8_t> written = AsSdkBuffer(image);
        uint32_t number = 0;
        ASSERT_TRUE(camera.FrameNumber(written, c.format, static_cast<int>(image.width),
                                       static_cast<int>(image.height), &number))
            << files[i];
        EXPECT_GT(number, previous) << files[i];
        previous = number;
        int width = 0, height = 0;
        const std::vector<uint8_t> expected =
            camera.ExpectedFrame(number, c.format, &width, &height);
        ASSERT_EQ(written.size(), expected.size()) << files[i];
        size_t first = 0;
        EXPECT_EQ(Mismatches(written, expected, c.format, &first), 0u)
            << files[i] << ", first at " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Kbacq, InterruptTest, testing::ValuesIn(kInterruptCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                             return info.param.label;
                         });

// The summary goes to a pipe that nobody reads, so that its write blocks; a second Ctrl-C then
// must find the program still catching it, and the run ends as the first one asked once the
// pipe is read.
TEST_F(InterruptTest, SecondCtrlCWhileTheSummaryIsWrittenIsAbsorbed) {
    const std::string directory = FreshDirectory("kbacq-interrupt-second");
    const std::string errors = kbtest::WorkPath("kbacq-interrupt-second.txt");
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // The pipe is filled before the program starts; it writes nothing before the summary.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    size_t filled = 0;
    for (ssize_t put = 0; (put = write(ends[1], filler.data(), filler.size())) > 0;) filled += put;
    fcntl(ends[1], F_SETFL, 0);
    std::vector<std::string> arguments = kHardwareTriggerWithoutLimit;
    arguments.insert(arguments.end(), {"--out", directory});
    RunningKbacq program(arguments, errors, cameraFile_, ends[1]);
    close(ends[1]);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.AwaitHandler(SIGINT)) << ReadText(errors);
    std::this_thread::sleep_for(milliseconds(300));
    program.Send(SIGINT);
    const bool blocked = program.AwaitWriteToOutput();
    program.Send(SIGINT);

    const std::string text = ReadUntilClosed(ends[0], kEndBound);
    close(ends[0]);
    ASSERT_TRUE(blocked) << ReadText(errors);
    EXPECT_EQ(program.Wait(kEndBound), kExitInterrupted) << ReadText(errors);
    ASSERT_GE(text.size(), filled);
    EXPECT_NE(text.find("interrupted  by Ctrl-C", filled), std::string::npos)
        << text.substr(filled);
    EXPECT_TRUE(AllNames(directory).empty());
}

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
    {"TimeoutWithoutLimitIsTaken", "grab --timeout -1 --count 1 --out @WORK@/kbacq-no-limit",
     kExitOk, "frames       1 of 1 grabs"},
    {"TimeoutBelowMinusOneIsRefused", "grab --timeout -2 --out @WORK@/kbacq-none", kExitUsage,
     "--timeout"},
    {"TimeoutZeroIsRefused", "grab --timeout 0 --out @WORK@/kbacq-none", kExitUsage, "--timeout"},
    {"HelpNamesTheInterruptCode", "grab --help", kExitOk, "130  grab: interrupted by Ctrl-C"},
    {"HelpNamesTheTerminateCode", "grab --help", kExitOk, "143  grab: ended by SIGTERM"},
    {"HelpNamesTheHangUpCode", "--help", kExitOk, "129  grab: ended by SIGHUP"},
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
                         [](const testing::TestParamInfo<OptionCase>& info) {
                             return info.param.label;
                         });

}  // namespace
}  // namespace kbacq_test
