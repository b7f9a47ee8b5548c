// Ending a run of grabs on a signal, for `kbacq grab` and `kbacq record`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/GrabAbort.h"
#include "platform/Interrupt.h"

namespace kbacq {

// Ctrl-C, SIGTERM or SIGHUP during a run: marks it interrupted and ends the grab that waits,
// from the watch's thread, the one call HALCON allows beside a pending grab on the same handle.
// It lives until the camera is closed, so that a second signal while the summary prints or the
// camera closes does not end kbacq half-way.
class GrabInterrupt {
public:
    explicit GrabInterrupt(int32_t handle) : handle_(handle), watch_([this] { OnInterrupt(); }) {}
    ~GrabInterrupt() { EndGrabs(); }
    GrabInterrupt(const GrabInterrupt&) = delete;
    GrabInterrupt& operator=(const GrabInterrupt&) = delete;

    bool Interrupted() const { return interrupted_; }
    // What interrupted the grabs, valid when Interrupted().
    InterruptCause Cause() const { return watch_.First(); }

    // The loop's side of a grab: false once a signal came, so that no grab begins after it.
    bool BeginGrab() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (interrupted_) return false;
        grabRunning_ = true;
        ++grabsBegun_;
        return true;
    }
    void EndGrab() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grabRunning_ = false;
        }
        grabEnded_.notify_all();
    }
    // Waits `duration` between grabs; a signal ends the wait.
    void Rest(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(mutex_);
        grabEnded_.wait_for(lock, duration, [this] { return interrupted_.load(); });
    }

    // No grab follows: a later signal sends no abort and is only absorbed. The abort is sent
    // under the lock, so once this returns none is under way: the camera's close never meets one.
    void EndGrabs() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        grabEnded_.notify_all();
    }

private:
    // One abort, as a HALCON program sends it, and only while a grab runs: between grabs the
    // loop sees the signal before it begins another. A signal that comes after the loop began a
    // grab but before the grab reached the interface finds no grab to end, so the abort is made
    // again while that same grab still runs after a pause.
    void OnInterrupt() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_) return;
        interrupted_ = true;
        grabEnded_.notify_all();
        const uint64_t grab = grabsBegun_;
        AbortWhile(handle_, lock, grabEnded_, AbortSend::kUnderLock,
                   [&] { return !ended_ && grabRunning_ && grabsBegun_ == grab; });
    }

    const int32_t handle_;
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    std::condition_variable grabEnded_;
    bool grabRunning_ = false;
    uint64_t grabsBegun_ = 0;
    bool ended_ = false;
    // Last, so that its thread ends before the members it uses.
    InterruptWatch watch_;
};

}  // namespace kbacq
