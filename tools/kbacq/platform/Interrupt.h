// Ctrl-C, SIGTERM and SIGHUP (their Windows counterparts) as causes a long command ends for.
#pragma once

#include <functional>
#include <memory>

#include "core/Status.h"

namespace kbacq {

// What asks a long-running command to end.
enum class InterruptCause {
    kNone,
    kCtrlC,      // SIGINT; on Windows the console's Ctrl-C and Ctrl-Break
    kTerminate,  // SIGTERM, as kill, timeout and service managers send it; on Windows log-off
                 // or shut-down
    kHangUp,     // SIGHUP, the terminal gone; on Windows the console window closed
};

// "Ctrl-C", "SIGTERM", "SIGHUP" (on Windows "closing the console", "log-off or shut-down").
const char* InterruptName(InterruptCause cause);
// kExitInterrupted, kExitTerminated or kExitHangUp.
constexpr int InterruptExitCode(InterruptCause cause) {
    switch (cause) {
        case InterruptCause::kTerminate: return kExitTerminated;
        case InterruptCause::kHangUp: return kExitHangUp;
        default: return kExitInterrupted;
    }
}

// While a watch is alive, each of the causes above calls `onInterrupt` on the watch's own
// thread, once a signal and never inside a signal handler, so that it may call the operators;
// none of them ends the process. A cause the program was started with ignored (nohup, the
// background of a script) stays ignored. One watch at a time; when it ends, every signal acts
// as before. Keep the watch until the camera is closed: a second press then cannot end the
// process half-way. Each platform has its own file (Interrupt_posix.cpp, Interrupt_win32.cpp).
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The first cause the watch saw, kNone before any; set before `onInterrupt` runs for it.
    InterruptCause First() const;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace kbacq
