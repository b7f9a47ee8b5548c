// A real `kbacq view` over loopback for the server tests: the process with a descriptor limit
// of its choosing, and clients that each do one operation within a deadline (Beast's client
// side), so that no fault of the server can hang a test.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "interface/InterfaceFixture.h"

namespace kbacq_view_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded CI machine; a fault shows as no answer at all, not a slow one.
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int kExitInterrupted = 130;  // Ctrl-C, as kbacq view reports it

inline std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Waits for `done` with a short pause between looks; false when the deadline passes first.
template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = kDeadline) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Enough descriptors for the floods of the tests in this process.
inline void RaiseOwnFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class ViewProcess {
public:
    ViewProcess() = default;
    ViewProcess(const ViewProcess&) = delete;
    ViewProcess& operator=(const ViewProcess&) = delete;
    ~ViewProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts `kbacq view --port 0 ARGUMENTS` with a temporary directory of its own; `fileLimit`, when
    // given, caps its descriptors. Fails the test when it does not serve.
    void Start(const std::string& name, rlim_t fileLimit = 0,
               std::vector<std::string> arguments = {}) {
        temporary_ = kbtest::WorkPath("view-" + name + "-tmp");
        std::error_code ignored;
        std::filesystem::remove_all(temporary_, ignored);
        std::filesystem::create_directories(temporary_);
        output_ = kbtest::WorkPath("view-" + name + ".out");
        std::filesystem::remove(output_, ignored);
        const std::string registry =
            kbtest::WriteRegistryFile("view-server.reg", kbtest::StandardRegistry());
        std::vector<std::string> environment = {
            "KB_REGISTRY_FILE=" + registry, "HALCON_ACQ_PATH=" KB_BIN_DIR, "TMPDIR=" + temporary_};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (key != "KB_REGISTRY_FILE" && key != "HALCON_ACQ_PATH" && key != "TMPDIR" &&
                key != "KB_CAMSIM_CAMERAS")
                environment.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        const std::string program = std::string(KB_BIN_DIR) + "/kbacq";
        arguments.insert(arguments.begin(), {"kbacq", "view", "--port", "0"});
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            FILE* out = std::fopen(output_.c_str(), "wb");
            if (out == nullptr) _exit(127);
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
            if (fileLimit > 0) {
                rlimit limit{fileLimit, fileLimit};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        std::string text;
        ASSERT_TRUE(WaitFor([&] {
            text = ReadText(output_);
            return ParseUrl(text) || !Running();
        })) << text;
        ASSERT_TRUE(ParseUrl(text)) << text;
    }

    bool Running() {
        if (exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    // Ctrl-C; the exit code, or -1 when it died of a signal (an abort).
    int Stop() {
        if (Running()) kill(pid_, SIGINT);
        if (!WaitFor([&] { return !Running(); })) {
            kill(pid_, SIGKILL);
            WaitFor([&] { return !Running(); });
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    pid_t Pid() const { return pid_; }
    uint16_t Port() const { return port_; }
    const std::string& Token() const { return token_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Origin() const { return "http://" + Host(); }
    const std::string& TemporaryDirectory() const { return temporary_; }
    std::string Output() const { return ReadText(output_); }

private:
    // The port and token of the URL kbacq view prints.
    bool ParseUrl(const std::string& text) {
        const std::string mark = "live at http://127.0.0.1:";
        const size_t at = text.find(mark);
        if (at == std::string::npos) return false;
        const size_t digits = at + mark.size();
        const size_t slash = text.find("/?token=", digits);
        const size_t end = text.find_first_not_of("0123456789abcdef", slash + 8);
        if (slash == std::string::npos || end == std::string::npos || slash == digits ||
            end == slash + 8)
            return false;
        port_ = static_cast<uint16_t>(std::stoi(text.substr(digits, slash - digits)));
        token_ = text.substr(slash + 8, end - slash - 8);
        return true;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    uint16_t port_ = 0;
    std::string token_, temporary_, output_;
};

// Runs one asynchronous operation to its end; the operation's own timer bounds it.
template <class Start>
beast::error_code Await(asio::io_context& io, Start&& start) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code error, auto&&...) { result = error; });
    io.restart();
    while (!result && io.run_one() > 0) {
    }
    return result.value_or(asio::error::operation_aborted);
}

// One page's WebSocket, with the page's Origin and the URL's token. A page answers the
// server's pings only while it reads.
class Page {
public:
    // `receiveBuffer`, when given, is the socket's receive buffer: a page that reads nothing
    // then holds little in its own kernel.
    beast::error_code Open(const ViewProcess& view, int receiveBuffer = 0) {
        tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
        beast::error_code error;
        if (receiveBuffer > 0) {
            socket.open(tcp::v4(), error);
            if (!error) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        beast::get_lowest_layer(ws_).expires_after(kDeadline);
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), view.Port());
        error = Await(io_, [&](auto handler) {
            beast::get_lowest_layer(ws_).async_connect(endpoint, handler);
        });
        if (error) return error;
        const std::string origin = view.Origin();
        ws_.set_option(
            websocket::stream_base::decorator([origin](websocket::request_type& request) {
                request.set(http::field::origin, origin);
            }));
        ws_.read_message_max(size_t{1} << 28);
        beast::get_lowest_layer(ws_).expires_after(kDeadline);
        return Await(io_, [&](auto handler) {
            ws_.async_handshake(view.Host(), "/ws?token=" + view.Token(), handler);
        });
    }

    beast::error_code Send(const Json& message) {
        const std::string text = message.dump();
        ws_.text(true);
        beast::get_lowest_layer(ws_).expires_after(kDeadline);
        return Await(io_, [&](auto handler) { ws_.async_write(asio::buffer(text), handler); });
    }

    // The next message; `binary` says which kind it was.
    beast::error_code Read(std::string* message, bool* binary,
                           std::chrono::milliseconds limit = kDeadline) {
        beast::get_lowest_layer(ws_).expires_after(limit);
        const beast::error_code error =
            Await(io_, [&](auto handler) { ws_.async_read(buffer_, handler); });
        if (error) return error;
        *message = beast::buffers_to_string(buffer_.data());
        *binary = !ws_.got_text();
        buffer_.consume(buffer_.size());
        return error;
    }

    // The next text message of `kind`; those before it and binary ones are passed by.
    Json ReadKind(const std::string& kind) {
        std::string message;
        bool binary = false;
        while (!Read(&message, &binary)) {
            if (binary) continue;
            Json json = Json::parse(message, nullptr, false);
            if (json.is_object() && json.value("kind", "") == kind) return json;
        }
        return Json();
    }

    // The next answer to a message: "result" or "refused".
    Json ReadAnswer() {
        std::string message;
        bool binary = false;
        while (!Read(&message, &binary)) {
            if (binary) continue;
            Json json = Json::parse(message, nullptr, false);
            const std::string kind = json.is_object() ? json.value("kind", "") : "";
            if (kind == "result" || kind == "refused") return json;
        }
        return Json();
    }

    // The next binary message that starts with `mark` ("KBVF", "KBVS").
    std::string ReadBinary(const char* mark) {
        std::string message;
        bool binary = false;
        while (!Read(&message, &binary))
            if (binary && message.compare(0, 4, mark) == 0) return message;
        return std::string();
    }

    beast::error_code Close() {
        beast::get_lowest_layer(ws_).expires_after(kDeadline);
        return Await(
            io_, [&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); });
    }

private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
    beast::flat_buffer buffer_;
};

struct HttpAnswer {
    beast::error_code error;
    int status = 0;  // 0 when no answer came
    std::string body;
};

// Sends `request` as it is written and reads the answer.
inline HttpAnswer Exchange(const ViewProcess& view, const std::string& request,
                           std::chrono::milliseconds limit = kDeadline) {
    HttpAnswer answer;
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(limit);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), view.Port());
    answer.error = Await(io, [&](auto handler) { stream.async_connect(endpoint, handler); });
    if (!answer.error)
        answer.error = Await(
            io, [&](auto handler) { asio::async_write(stream, asio::buffer(request), handler); });
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(size_t{1} << 24);
    if (!answer.error)
        answer.error =
            Await(io, [&](auto handler) { http::async_read(stream, buffer, parser, handler); });
    if (!answer.error) {
        answer.status = parser.get().result_int();
        answer.body = parser.get().body();
    }
    return answer;
}

inline std::string PageRequest(const ViewProcess& view) {
    return "GET /?token=" + view.Token() + " HTTP/1.1\r\nHost: " + view.Host() + "\r\n\r\n";
}

// Connections that never show the token, held open until destroyed: every other one sends
// half a request head, the rest nothing at all.
class Flood {
public:
    Flood(const ViewProcess& view, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(view.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string half = "GET / HTTP/1.1\r\nHost: " + view.Host() + "\r\n";
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) break;
            timeval wait{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                continue;
            }
            if (i % 2 == 0) {
                const ssize_t sent = send(fd, half.data(), half.size(), MSG_NOSIGNAL);
                (void)sent;
            }
            fds_.push_back(fd);
        }
    }
    ~Flood() {
        for (const int fd : fds_) close(fd);
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    size_t Size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

// Of /proc: the processor time of a process's thread in clock ticks, its descriptors, its
// resident memory.
inline long ThreadTicks(pid_t pid, pid_t thread) {
    const std::string stat =
        ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = end + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // After the name: state is the first field; utime and stime the 12th and 13th.
    if (fields.size() < 13) return -1;
    return std::stol(fields[11]) + std::stol(fields[12]);
}

inline size_t OpenDescriptors(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

inline long ResidentKiB(pid_t pid) {
    const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

}  // namespace kbacq_view_test
