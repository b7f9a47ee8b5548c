// Ending a grab that waits, for `kbacq grab` and the live view: do_abort_grab is the one call
// HALCON lets reach a handle beside its pending grab.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "halcon/standin.h"

namespace kbacq {

// A grab that began just after an abort is not ended by it: while the grab still waits, the
// abort is made again after this pause.
constexpr std::chrono::milliseconds kAbortAgainAfter{20};

inline Herror SendAbortGrab(int32_t handle) {
    Hcpar any{};
    any.type = LONG_PAR;
    any.par.l = 1;
    return set_framegrabber_param(handle, "do_abort_grab", &any, 1);
}

// Where the abort is sent: under the lock, so that once a caller that takes it has seen the
// loop end no abort is under way; or with the lock let go, so that others that take it do not
// wait for the abort.
enum class AbortSend { kUnderLock, kUnlocked };

// Aborts the grab on `handle` while `grabWaits()` holds, each time waiting up to
// kAbortAgainAfter for `changed`. `lock` holds the mutex that guards what `grabWaits` reads and
// under which `changed` is notified; it is held again when this returns.
template <typename GrabWaits>
void AbortWhile(int32_t handle, std::unique_lock<std::mutex>& lock,
                std::condition_variable& changed, AbortSend send, GrabWaits grabWaits) {
    while (grabWaits()) {
        if (send == AbortSend::kUnlocked) lock.unlock();
        SendAbortGrab(handle);
        if (send == AbortSend::kUnlocked) lock.lock();
        changed.wait_for(lock, kAbortAgainAfter, [&] { return !grabWaits(); });
    }
}

}  // namespace kbacq
