// SDK entries for acquisition: streaming, triggers, the frame queue, raw buffers and the image
// processor.
#include <cstring>

#include "SimCore.h"
#include "sdk/SdkExportDeclarations.h"

using namespace camsim;

namespace {

RawBuffer* HeldBuffer(SimCamera& cam, const uint8_t* data) {
    for (auto& b : cam.buffers) {
        if (b->state == RawBuffer::State::Held && b->data.get() == data) return b.get();
    }
    return nullptr;
}

// Play and pause change the camera thread, so they take the camera's lifecycle lock first.
template <typename Step>
CameraSdkStatus ChangeStreaming(CameraHandle hCamera, Step step) {
    const std::shared_ptr<SimCamera> cam = CameraOfHandle(hCamera);
    if (!cam) return kCameraStatusInvalidHandle;
    std::lock_guard<std::mutex> lifecycle(cam->lifecycle);
    {
        std::lock_guard<std::mutex> lock(cam->mutex);
        if (cam->session == 0) return kCameraStatusInvalidHandle;
        if (cam->unplugged) return kCameraStatusDeviceLost;
    }
    return step(*cam);
}

}  // namespace

extern "C" {

CameraSdkStatus KBAPI CameraPlay(CameraHandle hCamera) {
    KB_SIM_ENTER(hCamera);
    return gate.finish(
        ChangeStreaming(hCamera, [](SimCamera& cam) { return StartStreaming(cam); }));
}

// Stops the camera thread; frames already queued stay until fetched or cleared.
CameraSdkStatus KBAPI CameraPause(CameraHandle hCamera) {
    KB_SIM_ENTER(hCamera);
    return gate.finish(ChangeStreaming(hCamera, [](SimCamera& cam) {
        StopStreaming(cam);
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraSetTriggerMode(CameraHandle hCamera, int mode) {
    KB_SIM_ENTER(hCamera, mode);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        if (mode < 0 || mode >= static_cast<int>(cam.triggerModes.size()))
            return kCameraStatusParameterOutOfBound;
        if (cam.settings.triggerMode != mode) {
            cam.settings.triggerMode = mode;
            cam.pendingTriggers.clear();
            RestartTicks(cam);
            cam.wake.notify_all();
        }
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetTriggerMode(CameraHandle hCamera, int* mode) {
    KB_SIM_ENTER(hCamera, mode);
    if (mode == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *mode = cam.settings.triggerMode;
        return kCameraStatusSuccess;
    }));
}

// One frame, after the trigger delay, from a camera that plays in software-trigger mode; in any
// other state the trigger is ignored, as a sensor ignores it.
CameraSdkStatus KBAPI CameraSoftTrigger(CameraHandle hCamera) {
    KB_SIM_ENTER(hCamera);
    return gate.finish(WithCamera(hCamera, [](SimCamera& cam) {
        PostTrigger(cam, kTriggerSoftware);
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraClearBuffer(CameraHandle hCamera) {
    KB_SIM_ENTER(hCamera);
    return gate.finish(WithCamera(hCamera, [](SimCamera& cam) {
        ClearQueuedFrames(cam);
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetImageBuffer(CameraHandle hCamera, FrameHeader* header,
                                           uint8_t** buffer, uint32_t timeoutMs) {
    KB_SIM_ENTER(hCamera, header, buffer, timeoutMs);
    if (header == nullptr || buffer == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCameraLock(hCamera, [&](SimCamera& cam,
                                                   std::unique_lock<std::mutex>& lock) {
        const uint64_t session = cam.session;
        const Clock::time_point deadline =
            Clock::now() +
            (cam.description.Faulty(kFaultWaitHangs)
                 ? std::max<Clock::duration>(std::chrono::milliseconds(timeoutMs), kWaitHangsFor)
                 : std::chrono::milliseconds(timeoutMs));
        const bool woken = cam.frameReady.wait_until(lock, deadline, [&] {
            return !cam.queue.empty() || cam.session != session || cam.unplugged;
        });
        if (!woken) return kCameraStatusTimeout;
        if (cam.session != session) return kCameraStatusInvalidHandle;
        if (cam.unplugged) return kCameraStatusDeviceLost;
        RawBuffer* frame = cam.queue.front();
        cam.queue.pop_front();
        frame->state = RawBuffer::State::Held;
        *header = frame->header;
        *buffer = frame->data.get();
        return kCameraStatusSuccess;
    }));
}

// Also accepted from an unplugged camera, so that nothing stays held.
CameraSdkStatus KBAPI CameraReleaseImageBuffer(CameraHandle hCamera, uint8_t* buffer) {
    KB_SIM_ENTER(hCamera, buffer);
    if (buffer == nullptr) return kCameraStatusParameterInvalid;
    const std::shared_ptr<SimCamera> cam = CameraOfHandle(hCamera);
    if (!cam) return gate.finish(kCameraStatusInvalidHandle);
    std::lock_guard<std::mutex> lock(cam->mutex);
    if (cam->session == 0) return gate.finish(kCameraStatusInvalidHandle);
    RawBuffer* held = HeldBuffer(*cam, buffer);
    if (held == nullptr) return gate.finish(kCameraStatusParameterInvalid);
    held->state = RawBuffer::State::Free;
    return gate.finish(kCameraStatusSuccess);
}

// Converts a held raw buffer into `target` in the output format, then describes the result in
// the header: format, size in bytes, width and height (swapped by a quarter turn, or the final
// size). The raw frame's own size is taken from the buffer, not from the header passed in.
CameraSdkStatus KBAPI CameraImageProcess(CameraHandle hCamera, uint8_t* raw, uint8_t* target,
                                         FrameHeader* header) {
    KB_SIM_ENTER(hCamera, raw, target, header);
    if (raw == nullptr || target == nullptr || header == nullptr)
        return kCameraStatusParameterInvalid;
    return gate.finish(
        WithCameraLock(hCamera, [&](SimCamera& cam, std::unique_lock<std::mutex>& lock) {
            const RawBuffer* held = HeldBuffer(cam, raw);
            if (held == nullptr) return kCameraStatusParameterInvalid;
            const IspSettings isp = IspOf(cam);
            const RawFormat format = cam.raw;
            const int width = held->width;
            const int height = held->height;
            // A held buffer is left alone by the camera thread, so it is read without the lock.
            lock.unlock();
            ProcessFrame(raw, format, width, height, isp, target, &cam.bands);
            int outWidth = 0, outHeight = 0;
            OutputSize(isp, width, height, outWidth, outHeight);
            header->mediaType = isp.outFormat;
            header->bytes = static_cast<uint32_t>(static_cast<size_t>(outWidth) * outHeight *
                                                  OutputBytesPerPixel(isp.outFormat));
            header->width = outWidth;
            header->height = outHeight;
            return kCameraStatusSuccess;
        }));
}

// The simulator draws no overlay: there is no cross line or text to draw.
CameraSdkStatus KBAPI CameraImageOverlay(CameraHandle hCamera, uint8_t* target,
                                         FrameHeader* header) {
    KB_SIM_ENTER(hCamera, target, header);
    if (target == nullptr || header == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [](SimCamera&) { return kCameraStatusSuccess; }));
}

// Mono8, BGR8 and Mono16 (little-endian, values within the camera's deepest bit depth).
CameraSdkStatus KBAPI CameraSetIspOutFormat(CameraHandle hCamera, uint32_t mediaType) {
    KB_SIM_ENTER(hCamera, mediaType);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        if (OutputBytesPerPixel(mediaType) == 0) return kCameraStatusNotSupported;
        cam.settings.ispOutFormat = mediaType;
        return kCameraStatusSuccess;
    }));
}

}  // extern "C"
