// The rest between grabs of a camera that does not answer, for `kbacq grab` and the live view.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "halcon/standin.h"

namespace kbacq {

// A lost camera (unplugged, its link down) answers every grab at once with a time-out, and a
// loop that grabs again at once spins on a core. After each time-out that came much sooner than
// the grab's time-out the loop rests, twice as long each time: a few tries while the camera is
// away, and it is seen again soon after it comes back. The rest grows to a second at most, so
// that a replugged camera is back within one, and to the time-out at most: the loop never tries
// less often than it would if the camera waited out every time-out as a camera should.
class GrabRest {
public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kFirst{10};
    static constexpr Milliseconds kLongest{1000};

    // The rest after a grab that answered `status` after `took`, on a handle whose grab_timeout
    // is `timeoutMs` (negative: none, so that a time-out can only be a failure; 0: no frame is
    // waited for, so none is early). Zero when the loop needs none; an aborted grab changes
    // nothing.
    Milliseconds After(Herror status, std::chrono::steady_clock::duration took, int32_t timeoutMs) {
        if (status == kStatusAborted) return Milliseconds{0};
        const bool early = status == kStatusTimeout &&
                           (timeoutMs < 0 || (timeoutMs > 0 && took < Milliseconds{timeoutMs} / 2));
        if (!early) {
            inARow_ = 0;
            rest_ = Milliseconds{0};
            return rest_;
        }
        ++inARow_;
        rest_ = std::min(rest_ == Milliseconds{0} ? kFirst : 2 * rest_, Longest(timeoutMs));
        return rest_;
    }
    // Early time-outs since the last grab that was not one.
    int32_t InARow() const { return inARow_; }
    static Milliseconds Longest(int32_t timeoutMs) {
        return timeoutMs > 0 ? std::min(kLongest, Milliseconds{timeoutMs}) : kLongest;
    }

private:
    int32_t inARow_ = 0;
    Milliseconds rest_{0};
};

}  // namespace kbacq
