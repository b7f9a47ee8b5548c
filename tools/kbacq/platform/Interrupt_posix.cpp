// Ctrl-C, SIGTERM and SIGHUP on POSIX: the handler only writes a byte naming the signal into a
// pipe; a thread of the watch reads it and runs the reaction outside the handler, where any call
// is allowed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/Interrupt.h"

namespace kbacq {
namespace {

constexpr char kQuitByte = 'q';

struct WatchedSignal {
    int number;
    char byte;
    InterruptCause cause;
    const char* name;
};

constexpr WatchedSignal kWatchedSignals[] = {
    {SIGINT, 'i', InterruptCause::kCtrlC, "Ctrl-C"},
    {SIGTERM, 't', InterruptCause::kTerminate, "SIGTERM"},
    {SIGHUP, 'h', InterruptCause::kHangUp, "SIGHUP"},
};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// The pipe's write end while a watch is alive; the handler reads nothing else.
std::atomic<int> gWakeDescriptor{-1};
// Handlers running now: the watch closes its pipe only when none can still write into it, so
// that a late byte never lands in a descriptor opened since.
std::atomic<int> gHandlersRunning{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

extern "C" void OnWatchedSignal(int number) {
    const int savedErrno = errno;
    gHandlersRunning.fetch_add(1);
    char byte = 0;
    for (const WatchedSignal& watched : kWatchedSignals)
        if (watched.number == number) byte = watched.byte;
    const int descriptor = gWakeDescriptor.load();
    if (byte != 0 && descriptor >= 0 && write(descriptor, &byte, 1) < 0) {
        // A full pipe already holds a signal the watch has not read: it ends the run as well.
    }
    gHandlersRunning.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

const char* InterruptName(InterruptCause cause) {
    for (const WatchedSignal& watched : kWatchedSignals)
        if (watched.cause == cause) return watched.name;
    return "nothing";
}

struct InterruptWatch::Platform {
    int pipe[2] = {-1, -1};
    struct sigaction previous[kWatchedCount] {};
    bool installed[kWatchedCount] = {};
    std::atomic<InterruptCause> first{InterruptCause::kNone};
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : platform_(std::make_unique<Platform>()) {
    Platform& p = *platform_;
    if (pipe2(p.pipe, O_CLOEXEC) != 0) return;
    // The handler must never block.
    fcntl(p.pipe[1], F_SETFL, fcntl(p.pipe[1], F_GETFL) | O_NONBLOCK);
    const int readEnd = p.pipe[0];
    std::atomic<InterruptCause>* first = &p.first;
    p.thread = std::thread([readEnd, first, onInterrupt = std::move(onInterrupt)] {
        for (;;) {
            char byte = 0;
            const ssize_t got = read(readEnd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || byte == kQuitByte) return;
            for (const WatchedSignal& watched : kWatchedSignals) {
                if (watched.byte != byte) continue;
                InterruptCause none = InterruptCause::kNone;
                first->compare_exchange_strong(none, watched.cause);
                onInterrupt();
            }
        }
    });
    gWakeDescriptor = p.pipe[1];
    struct sigaction action {};
    action.sa_handler = OnWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kWatchedCount; ++i) {
        const int number = kWatchedSignals[i].number;
        // A signal the program was started with ignored (nohup, the background of a script)
        // stays ignored.
        if (sigaction(number, nullptr, &p.previous[i]) != 0 || p.previous[i].sa_handler == SIG_IGN)
            continue;
        p.installed[i] = sigaction(number, &action, nullptr) == 0;
    }
}

InterruptWatch::~InterruptWatch() {
    Platform& p = *platform_;
    for (size_t i = 0; i < kWatchedCount; ++i)
        if (p.installed[i]) sigaction(kWatchedSignals[i].number, &p.previous[i], nullptr);
    gWakeDescriptor = -1;
    while (gHandlersRunning.load() != 0) std::this_thread::yield();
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

InterruptCause InterruptWatch::First() const { return platform_->first.load(); }

}  // namespace kbacq
