// The browser on POSIX: xdg-open, found on PATH and spawned with an argument vector, its
// standard streams on /dev/null and none of kbacq's other descriptors (Asio's sockets are not
// close-on-exec: the listening one would outlive kbacq in the browser).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Browser.h"

extern char** environ;

namespace kbacq {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr int kFirstOwnDescriptor = 3;

#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)))
// Without posix_spawn's closefrom, every descriptor past the standard ones is marked
// close-on-exec; kbacq itself execs nothing else.
void MarkCloseOnExec() {
    const long limit = sysconf(_SC_OPEN_MAX);
    const int last = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = kFirstOwnDescriptor; fd < last; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
#endif

std::string Describe(int status) {
    if (WIFEXITED(status))
        return std::string(kOpener) + " ended with exit code " +
               std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string(kOpener) + " ended by signal " + std::to_string(WTERMSIG(status));
    return std::string(kOpener) + " failed";
}

}  // namespace

std::string OpenInBrowser(const std::string& url,
                          std::function<void(const std::string& why)> failed) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return "no process could be prepared";
    for (int fd = 0; fd < kFirstOwnDescriptor; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstOwnDescriptor);
#else
    MarkCloseOnExec();
#endif
    std::vector<std::string> arguments = {kOpener, url};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, kOpener, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::string(kOpener) + ": " + std::strerror(error);
    // Reaped on a thread of its own, so that it leaves no zombie and its failure is told; the
    // thread ends with it, or with kbacq.
    std::thread([pid, failed = std::move(failed)] {
        int status = 0;
        pid_t ended;
        do {
            ended = waitpid(pid, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && failed)
            failed(Describe(status));
    }).detach();
    return {};
}

}  // namespace kbacq
