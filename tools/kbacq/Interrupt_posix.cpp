// Ctrl-C on POSIX: the SIGINT handler only writes a byte into a pipe; a thread of the watch reads
// it and runs the reaction outside the handler, where any call is allowed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Kbacq.h"

namespace kbacq {
namespace {

constexpr char kInterruptByte = 'i';
constexpr char kQuitByte = 'q';

// The pipe's write end while a watch is alive; the handler reads nothing else.
volatile sig_atomic_t gWakeDescriptor = -1;

extern "C" void OnInterruptSignal(int) {
    const int savedErrno = errno;
    const char byte = kInterruptByte;
    if (gWakeDescriptor >= 0 && write(gWakeDescriptor, &byte, 1) < 0) {
        // A full pipe already holds a press the watch has not read: nothing is lost.
    }
    errno = savedErrno;
}

}  // namespace

struct InterruptWatch::Platform {
    int pipe[2] = {-1, -1};
    struct sigaction previous {};
    bool installed = false;
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : platform_(std::make_unique<Platform>()) {
    Platform& p = *platform_;
    if (pipe2(p.pipe, O_CLOEXEC) != 0) return;
    // The handler must never block.
    fcntl(p.pipe[1], F_SETFL, fcntl(p.pipe[1], F_GETFL) | O_NONBLOCK);
    const int readEnd = p.pipe[0];
    p.thread = std::thread([readEnd, onInterrupt = std::move(onInterrupt)] {
        for (;;) {
            char byte = 0;
            const ssize_t got = read(readEnd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || byte == kQuitByte) return;
            onInterrupt();
        }
    });
    gWakeDescriptor = p.pipe[1];
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A program started with Ctrl-C ignored (in the background of a script) keeps it ignored.
    if (sigaction(SIGINT, nullptr, &p.previous) != 0 || p.previous.sa_handler == SIG_IGN) return;
    p.installed = sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptWatch::~InterruptWatch() {
    Platform& p = *platform_;
    if (p.installed) sigaction(SIGINT, &p.previous, nullptr);
    gWakeDescriptor = -1;
    if (p.thread.joinable()) {
        const char byte = kQuitByte;
        // The reader empties the pipe, so a full one takes the byte soon.
        while (write(p.pipe[1], &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR))
            std::this_thread::yield();
        p.thread.join();
    }
    for (int descriptor : p.pipe)
        if (descriptor >= 0) close(descriptor);
}

}  // namespace kbacq
