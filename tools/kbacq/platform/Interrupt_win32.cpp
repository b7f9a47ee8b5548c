// Ctrl-C, Ctrl-Break, a closed console, log-off and shut-down on Windows: the console's control
// handler only notes the cause and sets an event; a thread of the watch waits for it and runs
// the reaction, as on POSIX.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/Interrupt.h"

namespace kbacq {
namespace {

struct WatchedEvent {
    DWORD type;
    InterruptCause cause;
};

constexpr WatchedEvent kWatchedEvents[] = {
    {CTRL_C_EVENT, InterruptCause::kCtrlC},
    {CTRL_BREAK_EVENT, InterruptCause::kCtrlC},
    {CTRL_CLOSE_EVENT, InterruptCause::kHangUp},
    {CTRL_LOGOFF_EVENT, InterruptCause::kTerminate},
    {CTRL_SHUTDOWN_EVENT, InterruptCause::kTerminate},
};

// Whether a watch is alive, for the handler.
std::atomic<bool> gWatching{false};
// The handler's events live as long as the process: a handler that began before a watch ended
// may still set or wait on them. `finished` is set while no watch is alive.
HANDLE gInterruptEvent = nullptr;
HANDLE gFinishedEvent = nullptr;
// The newest cause, for the watch's thread; the handler may run on several threads at once.
std::atomic<InterruptCause> gLatestCause{InterruptCause::kNone};

BOOL WINAPI OnConsoleControl(DWORD type) {
    InterruptCause cause = InterruptCause::kNone;
    for (const WatchedEvent& watched : kWatchedEvents)
        if (watched.type == type) cause = watched.cause;
    if (cause == InterruptCause::kNone || !gWatching) return FALSE;
    gLatestCause = cause;
    SetEvent(gInterruptEvent);
    // Windows ends the process as soon as the handler of these returns: the run gets the time
    // the system allows to close the camera.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(gFinishedEvent, INFINITE);
    return TRUE;
}

}  // namespace

const char* InterruptName(InterruptCause cause) {
    switch (cause) {
        case InterruptCause::kCtrlC: return "Ctrl-C";
        case InterruptCause::kTerminate: return "log-off or shut-down";
        case InterruptCause::kHangUp: return "closing the console";
        default: return "nothing";
    }
}

struct InterruptWatch::Platform {
    HANDLE quit = nullptr;
    bool installed = false;
    std::atomic<InterruptCause> first{InterruptCause::kNone};
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : platform_(std::make_unique<Platform>()) {
    Platform& p = *platform_;
    if (gInterruptEvent == nullptr) gInterruptEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (gFinishedEvent == nullptr) gFinishedEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    p.quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (gInterruptEvent == nullptr || gFinishedEvent == nullptr || p.quit == nullptr) return;
    // A press that came while no watch was alive is not this watch's.
    ResetEvent(gInterruptEvent);
    ResetEvent(gFinishedEvent);
    HANDLE quit = p.quit;
    HANDLE interrupt = gInterruptEvent;
    std::atomic<InterruptCause>* first = &p.first;
    p.thread = std::thread([quit, interrupt, first, onInterrupt = std::move(onInterrupt)] {
        HANDLE waited[] = {quit, interrupt};
        // The quit event comes first, so that it wins over a press that arrives with it.
        while (WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            InterruptCause none = InterruptCause::kNone;
            first->compare_exchange_strong(none, gLatestCause.load());
            onInterrupt();
        }
    });
    gLatestCause = InterruptCause::kNone;
    gWatching = true;
    p.installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

InterruptWatch::~InterruptWatch() {
    Platform& p = *platform_;
    gWatching = false;
    // A handler that holds the process open is released first, so that removing the handler
    // never waits on it.
    if (gFinishedEvent != nullptr) SetEvent(gFinishedEvent);
    if (p.installed) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (p.thread.joinable()) {
        SetEvent(p.quit);
        p.thread.join();
    }
    if (p.quit != nullptr) CloseHandle(p.quit);
}

InterruptCause InterruptWatch::First() const { return platform_->first.load(); }

}  // namespace kbacq
