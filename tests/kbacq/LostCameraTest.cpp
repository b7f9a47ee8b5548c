// A camera pulled from its port while kbacq grabs, and plugged in again: every grab of a lost
// camera ends at once with a time-out, so kbacq must rest between such grabs instead of spinning,
// the live view must tell its pages that the camera is not answering, and both go on once frames
// come again. The simulator inside the run is unplugged through a preloaded library
// (tests/fixtures/camera_plug) by SIGUSR1 and replugged by SIGUSR2.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "kbacq/KbacqFixture.h"

extern char** environ;

namespace kbacq_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Json = nlohmann::json;
namespace beast = boost::beast;
namespace asio = boost::asio;

constexpr int kExitInterrupted = 130;
// Long enough for anything the program does; only a program that never gets there exceeds it.
constexpr milliseconds kDeadline{20000};
// How long the camera stays unplugged while the attempts are counted. A grab that returns at once
// and rests after each try makes a handful of them in this time; a loop that does not rest makes
// hundreds of thousands. The bound leaves room for any rest above a few milliseconds.
constexpr milliseconds kUnpluggedFor{2000};
constexpr int kMaxAttemptsUnplugged = 60;

// kbacq with the plug library preloaded; standard output and error go to a file.
class PluggedRun {
public:
    PluggedRun(const std::vector<std::string>& arguments, const std::string& outputFile)
        : outputFile_(outputFile) {
        EnsureProgramEnvironment();
        std::vector<std::string> words = {std::string(KB_BIN_DIR) + "/kbacq"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        std::string asan = "ASAN_OPTIONS=";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("KB_CAMSIM_CAMERAS=", 0) == 0 || text.rfind("LD_PRELOAD=", 0) == 0)
                continue;
            if (text.rfind("ASAN_OPTIONS=", 0) == 0) asan = text + ":";
            else environment.push_back(text);
        }
        environment.push_back("LD_PRELOAD=" + std::string(KB_BIN_DIR) + "/libkb_camera_plug.so");
        environment.push_back("KB_CAMERA_PLUG_SDK=" + std::string(KB_BIN_DIR) + "/" + KB_SDK_FILE);
        environment.push_back("KB_CAMERA_PLUG_INDEX=" + std::to_string(kUsbCamera));
        // Under AddressSanitizer the preloaded library comes before its runtime.
        environment.push_back(asan + "verify_asan_link_order=0");
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int number : {SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&defaults, number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PluggedRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PluggedRun(const PluggedRun&) = delete;
    PluggedRun& operator=(const PluggedRun&) = delete;

    bool Started() const { return pid_ > 0; }
    void Unplug() const { kill(pid_, SIGUSR1); }
    void Replug() const { kill(pid_, SIGUSR2); }

    std::string Output() const {
        std::ifstream file(outputFile_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Waits until the output holds what `found` looks for; false at the deadline.
    bool AwaitOutput(const std::function<bool(const std::string&)>& found) const {
        const Clock::time_point limit = Clock::now() + kDeadline;
        while (Clock::now() < limit) {
            if (found(Output())) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }
    // Interrupts the run and answers its exit code, -1 when it does not end.
    int Interrupt() {
        kill(pid_, SIGINT);
        const Clock::time_point limit = Clock::now() + kDeadline;
        while (Clock::now() < limit) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return -1;
    }

private:
    std::string outputFile_;
    pid_t pid_ = -1;
};

// The end of a long output, for a failure's message.
std::string Tail(const std::string& text) {
    constexpr size_t kShown = 2000;
    return text.size() > kShown ? "..." + text.substr(text.size() - kShown) : text;
}

// The lines that start with `start`, a number and then `then`: one a grab.
size_t Count(const std::string& text, const std::string& start, const std::string& then) {
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, start.size(), start) == 0) {
            size_t digits = at + start.size();
            while (digits < end && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
            if (digits > at + start.size() && text.compare(digits, then.size(), then) == 0) ++count;
        }
        at = end + 1;
    }
    return count;
}
size_t Timeouts(const std::string& text) { return Count(text, "grab ", ": status 5322"); }
size_t Frames(const std::string& text) { return Count(text, "frame ", ": "); }

// ---- kbacq grab -------------------------------------------------------------------------------

class LostCameraGrab : public testing::TestWithParam<const char*> {};

// Whether a frame line follows the last time-out line: frames came again.
bool FramesAfterTimeouts(const std::string& text) {
    const size_t timeout = text.rfind(": status 5322");
    return timeout != std::string::npos && text.find("\nframe ", timeout) != std::string::npos;
}

// The program's standard output is a file and reaches it a block at a time, so the time-outs are
// counted in the whole output once the run is over.
TEST_P(LostCameraGrab, RestsBetweenFailingGrabsAndGoesOnAfterTheReplug) {
    std::vector<std::string> arguments = {"grab", "--no-files", "--count", "1000000"};
    if (std::string(GetParam()) == "async") arguments.push_back("--async");
    PluggedRun run(arguments, kbtest::WorkPath(std::string("kbacq-lost-grab-") + GetParam()));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.AwaitOutput([](const std::string& text) { return Frames(text) >= 3; }))
        << Tail(run.Output());
    run.Unplug();
    std::this_thread::sleep_for(kUnpluggedFor);
    run.Replug();
    // Still running: the lost camera's time-outs are counted as any others, and the run goes on.
    EXPECT_TRUE(run.AwaitOutput(FramesAfterTimeouts)) << Tail(run.Output());
    EXPECT_EQ(run.Interrupt(), kExitInterrupted);
    const std::string output = run.Output();
    const size_t attempts = Timeouts(output);
    EXPECT_GE(attempts, 1u) << Tail(output);
    EXPECT_LE(attempts, static_cast<size_t>(kMaxAttemptsUnplugged)) << Tail(output);
    EXPECT_NE(output.find("time-outs    " + std::to_string(attempts) + "\n"), std::string::npos)
        << Tail(output);
}

INSTANTIATE_TEST_SUITE_P(Modes, LostCameraGrab, testing::Values("sync", "async"));

// ---- kbacq view -------------------------------------------------------------------------------

// A page's WebSocket, reading the statuses kbacq sends it on a thread of its own.
class StatusPage {
public:
    StatusPage(uint16_t port, const std::string& token) : socket_(io_) {
        beast::error_code error;
        asio::ip::tcp::resolver resolver(io_);
        asio::connect(socket_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)),
                      error);
        if (error) return;
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        socket_.set_option(beast::websocket::stream_base::decorator(
            [origin](beast::websocket::request_type& request) {
                request.set(beast::http::field::origin, origin);
            }));
        socket_.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + token, error);
        if (error) return;
        connected_ = true;
        reader_ = std::thread([this] { Read(); });
    }
    ~StatusPage() {
        // Ends a read that waits, whether or not kbacq is still running.
        if (connected_) ::shutdown(socket_.next_layer().native_handle(), SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
    }
    StatusPage(const StatusPage&) = delete;
    StatusPage& operator=(const StatusPage&) = delete;

    bool Connected() const { return connected_; }
    // Waits for a status that `wanted` takes and answers it (null at the deadline).
    Json Await(const std::function<bool(const Json&)>& wanted) {
        std::unique_lock<std::mutex> lock(mutex_);
        Json found;
        wake_.wait_for(lock, kDeadline, [&] {
            for (const Json& status : statuses_)
                if (wanted(status)) {
                    found = status;
                    return true;
                }
            return false;
        });
        return found;
    }
    Json Latest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_.empty() ? Json() : statuses_.back();
    }
    // The statuses from now on only.
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.clear();
    }

private:
    // Until kbacq ends and the connection with it.
    void Read() {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code error;
            socket_.read(buffer, error);
            if (error) return;
            if (!socket_.got_text()) continue;
            Json message = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            if (!message.is_object() || message.value("kind", "") != "status") continue;
            std::lock_guard<std::mutex> lock(mutex_);
            statuses_.push_back(std::move(message));
            wake_.notify_all();
        }
    }

    asio::io_context io_;
    beast::websocket::stream<asio::ip::tcp::socket> socket_;
    bool connected_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Json> statuses_;
};

// The port and token of the URL kbacq view prints; false until it has.
bool PageOf(const std::string& text, uint16_t* port, std::string* token) {
    const std::string mark = "live at http://127.0.0.1:";
    const size_t at = text.find(mark);
    const size_t path = at == std::string::npos ? at : text.find("/?token=", at);
    const size_t end = path == std::string::npos ? path : text.find('\n', path);
    if (end == std::string::npos) return false;
    *port =
        static_cast<uint16_t>(std::stoi(text.substr(at + mark.size(), path - at - mark.size())));
    *token = text.substr(path + 8, end - path - 8);
    return true;
}

TEST(LostCameraView, PagesAreToldTheCameraIsNotAnsweringAndThatItAnswersAgain) {
    PluggedRun run({"view", "--port", "0"}, kbtest::WorkPath("kbacq-lost-view"));
    ASSERT_TRUE(run.Started());
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(run.AwaitOutput([&](const std::string& text) {
        return PageOf(text, &port, &token);
    })) << Tail(run.Output());
    {
        StatusPage page(port, token);
        ASSERT_TRUE(page.Connected());
        ASSERT_FALSE(
            page.Await([](const Json& s) { return s["frames"].get<uint32_t>() > 0; }).is_null());

        run.Unplug();
        const Json lost = page.Await([](const Json& s) { return s["state"] == "not-answering"; });
        ASSERT_FALSE(lost.is_null()) << page.Latest().dump();
        EXPECT_NE(lost.value("error", std::string()).find("ends at once with a time-out"),
                  std::string::npos)
            << lost.dump();
        std::this_thread::sleep_for(kUnpluggedFor);
        const Json later = page.Latest();
        EXPECT_EQ(later["state"], "not-answering") << later.dump();
        EXPECT_LE(later["timeouts"].get<uint32_t>(), static_cast<uint32_t>(kMaxAttemptsUnplugged))
            << later.dump();

        const uint32_t framesBefore = later["frames"].get<uint32_t>();
        page.Forget();
        run.Replug();
        const Json again = page.Await([&](const Json& s) {
            return s["state"] == "grabbing" && s["frames"].get<uint32_t>() > framesBefore;
        });
        ASSERT_FALSE(again.is_null()) << page.Latest().dump();
        EXPECT_NE(again.value("note", std::string()).find("answers again"), std::string::npos)
            << again.dump();
        EXPECT_EQ(again["error"], "") << again.dump();
        EXPECT_EQ(run.Interrupt(), kExitInterrupted);
    }
    EXPECT_NE(run.Output().find("camera       closed"), std::string::npos) << Tail(run.Output());
}

}  // namespace
}  // namespace kbacq_test
