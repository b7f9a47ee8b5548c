// Waiting for a frame so that do_abort_grab can end the wait: the SDK's wait taken in short
// slices, an abort request checked between them, the total time-out kept on a monotonic clock.
#include <algorithm>
#include <atomic>

#include "AcqInterface.h"
#include "platform/Platform.h"
#include "sdk/SdkEntryPoints.h"

namespace {

constexpr uint64_t kMicrosecondsPerMillisecond = 1000;

// The slots themselves are never const, so the count may be read through a plain atomic_ref.
uint32_t AbortRequests(const InstanceSlot* slot) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot->abortRequests)).load();
}

// Whole milliseconds, rounded up, so that a slice never ends the wait before its time.
uint32_t CeilMilliseconds(uint64_t microseconds) {
    return static_cast<uint32_t>((microseconds + kMicrosecondsPerMillisecond - 1) /
                                 kMicrosecondsPerMillisecond);
}

// The time left of a wait of `limitUs` begun at `startUs`; 0 once it has passed.
uint64_t LeftOf(uint64_t startUs, uint64_t limitUs) {
    const uint64_t elapsed = platform::MonotonicMicroseconds() - startUs;
    return elapsed >= limitUs ? 0 : limitUs - elapsed;
}

}  // namespace

void RequestGrabAbort(InstanceSlot* slot) {
    std::atomic_ref<uint32_t>(slot->abortRequests).fetch_add(1);
}

void BeginAbortableGrab(InstanceSlot* slot) { slot->grabAbortMark = AbortRequests(slot); }

bool GrabAborted(const InstanceSlot* slot) { return AbortRequests(slot) != slot->grabAbortMark; }

bool SleepUnlessAborted(const InstanceSlot* slot, uint32_t milliseconds) {
    const uint64_t start = platform::MonotonicMicroseconds();
    const uint64_t limit = uint64_t{milliseconds} * kMicrosecondsPerMillisecond;
    for (uint64_t left = limit; left > 0; left = LeftOf(start, limit)) {
        if (GrabAborted(slot)) return true;
        platform::SleepMilliseconds(std::min(kWaitSliceMs, CeilMilliseconds(left)));
    }
    return GrabAborted(slot);
}

Herror WaitForFrame(const InstanceSlot* slot, FrameHeader* header, uint8_t** raw) {
    const CameraHandle handle = slot->cameraHandle;
    const bool unlimited = slot->grabTimeout < 0;
    const uint64_t limit =
        unlimited ? 0 : uint64_t(uint32_t(slot->grabTimeout)) * kMicrosecondsPerMillisecond;
    const uint64_t start = platform::MonotonicMicroseconds();
    // At least one call, so that a time-out of 0 still takes a frame that is already there.
    for (;;) {
        if (GrabAborted(slot)) return kStatusAborted;
        const uint32_t slice = unlimited
                                   ? kWaitSliceMs
                                   : std::min(kWaitSliceMs, CeilMilliseconds(LeftOf(start, limit)));
        const uint64_t sliceStart = platform::MonotonicMicroseconds();
        const CameraSdkStatus status = SDK_CALL(CameraGetImageBuffer, handle, header, raw, slice);
        if (status == kCameraStatusSuccess) return kStatusOk;
        if (status != kCameraStatusTimeout) return kStatusTimeout;
        if (!unlimited && LeftOf(start, limit) == 0) return kStatusTimeout;
        // An SDK that answers its time-out before the time has passed would make this loop
        // spin: the rest of its slice is slept instead.
        const uint64_t sliceUs = uint64_t{slice} * kMicrosecondsPerMillisecond;
        const uint64_t waited = platform::MonotonicMicroseconds() - sliceStart;
        if (waited + kMicrosecondsPerMillisecond <= sliceUs)
            platform::SleepMilliseconds(
                static_cast<uint32_t>((sliceUs - waited) / kMicrosecondsPerMillisecond));
    }
}
