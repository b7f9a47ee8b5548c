// Ctrl-C and Ctrl-Break on Windows: the console's control handler only sets an event; a thread
// of the watch waits for it and runs the reaction, as on POSIX.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>

#include "Kbacq.h"

namespace kbacq {
namespace {

// The event of the watch that is alive, for the handler; null otherwise.
HANDLE gInterruptEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    HANDLE event = gInterruptEvent;
    if (event == nullptr) return FALSE;
    SetEvent(event);
    return TRUE;
}

}  // namespace

struct InterruptWatch::Platform {
    HANDLE interrupt = nullptr;
    HANDLE quit = nullptr;
    bool installed = false;
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : platform_(std::make_unique<Platform>()) {
    Platform& p = *platform_;
    p.interrupt = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    p.quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (p.interrupt == nullptr || p.quit == nullptr) return;
    HANDLE quit = p.quit;
    HANDLE interrupt = p.interrupt;
    p.thread = std::thread([quit, interrupt, onInterrupt = std::move(onInterrupt)] {
        HANDLE waited[] = {quit, interrupt};
        // The quit event comes first, so that it wins over a press that arrives with it.
        while (WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            onInterrupt();
    });
    gInterruptEvent = p.interrupt;
    p.installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

InterruptWatch::~InterruptWatch() {
    Platform& p = *platform_;
    if (p.installed) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    gInterruptEvent = nullptr;
    if (p.thread.joinable()) {
        SetEvent(p.quit);
        p.thread.join();
    }
    if (p.interrupt != nullptr) CloseHandle(p.interrupt);
    if (p.quit != nullptr) CloseHandle(p.quit);
}

}  // namespace kbacq
