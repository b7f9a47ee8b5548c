// The KbSim test controls: camera set, faults, triggers, input lines, counters and the expected
// images.
#include <cstdio>

#include "SimCore.h"
#include "kbcamsdk/kbcamsim.h"

using namespace camsim;

namespace {

// Runs `body(cam)` on a described camera with its mutex held.
template <typename Body>
CameraSdkStatus WithIndexedCamera(int cameraIndex, Body body) {
    // The shared pointer keeps the camera alive while the body runs, even if the camera set is
    // replaced. The body must not call anything that locks the camera's mutex again, such as
    // StopStreaming, or it would block itself.
    const std::shared_ptr<SimCamera> cam = CameraAtIndex(cameraIndex);
    if (!cam) return kCameraStatusParameterOutOfBound;
    std::lock_guard<std::mutex> lock(cam->mutex);
    return body(*cam);
}

bool IsLine(int line) { return line >= 0 && line < kIoLineCount; }

}  // namespace

extern "C" {

CameraSdkStatus KbSimReset(void) {
    return ReloadCameras(CameraSource::Environment, nullptr, nullptr);
}

CameraSdkStatus KbSimLoadCameras(const char* path) {
    return ReloadCameras(path != nullptr ? CameraSource::File : CameraSource::Default, path,
                         nullptr);
}

CameraSdkStatus KbSimLoadCameraText(const char* text, const char* sourceName) {
    return ReloadCameras(CameraSource::Text, text, sourceName);
}

int KbSimLastLoadError(char* text, int size) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (text != nullptr && size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%s", registry.loadError.c_str());
    // The full length without the terminator, however much was copied. A call with a null text
    // asks for the length, and a result of `size` or more means that the text was cut.
    return static_cast<int>(registry.loadError.size());
}

int KbSimCameraCount(void) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Loads the camera set if that has not happened yet, so the count is right even as the first
    // call. It runs with the registry's mutex already held.
    EnsureLoadedLocked(registry);
    return static_cast<int>(registry.cameras.size());
}

int KbSimLastSdkLanguage(void) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.language;
}

CameraSdkStatus KbSimSetReportedSensor(int cameraIndex, int width, int height) {
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        // Only the reported size changes; the description and region, and so the frames, keep
        // theirs.
        cam.reportedWidth = width;
        cam.reportedHeight = height;
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimUnplugCamera(int cameraIndex) {
    return WithIndexedCamera(cameraIndex, [](SimCamera& cam) {
        // The session stays open and the camera thread keeps running, but NextEvent now gives it
        // nothing to do. Clearing the queue also discards a frame being made, and both notices let
        // sleeping threads see the change.
        cam.unplugged = true;
        ClearQueuedFrames(cam);
        cam.pendingTriggers.clear();
        cam.frameReady.notify_all();
        cam.wake.notify_all();
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimReplugCamera(int cameraIndex) {
    return WithIndexedCamera(cameraIndex, [](SimCamera& cam) {
        cam.unplugged = false;
        // Starts a fresh period from now, as the old tick passed while the camera was away.
        // `playing` was not touched, so a camera that was streaming resumes by itself.
        RestartTicks(cam);
        cam.wake.notify_all();
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimFireHardwareTrigger(int cameraIndex) {
    return WithIndexedCamera(cameraIndex, [](SimCamera& cam) {
        if (cam.session == 0) return kCameraStatusDeviceIsClosed;
        // Success means only that the camera is open: PostTrigger drops the trigger silently when
        // the camera is not playing, is unplugged or is in another mode.
        PostTrigger(cam, kTriggerHardware);
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimSetInputState(int cameraIndex, int line, int state) {
    if (!IsLine(line)) return kCameraStatusParameterOutOfBound;
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        cam.inputStates[line] = state;
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimGetOutputState(int cameraIndex, int line, int* state) {
    if (state == nullptr) return kCameraStatusParameterInvalid;
    if (!IsLine(line)) return kCameraStatusParameterOutOfBound;
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        *state = cam.settings.outputStates[line];
        return kCameraStatusSuccess;
    });
}

int KbSimOpenHandleCount(void) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.handles.size());
}

CameraHandle KbSimFirstHandle(int cameraIndex) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& [handle, cam] : registry.handles) {
        if (cam->index == cameraIndex) return handle;
    }
    return 0;
}

int KbSimHeldBufferCount(int cameraIndex) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
    int held = 0;
    for (const auto& cam : registry.cameras) {
        if (cameraIndex != -1 && cam->index != cameraIndex) continue;
        // The registry's mutex is taken first and the camera's inside it. Code that needs both has
        // to keep this order, or two threads could wait for each other for ever.
        std::lock_guard<std::mutex> camLock(cam->mutex);
        for (const auto& b : cam->buffers) held += b->state == RawBuffer::State::Held ? 1 : 0;
    }
    return held;
}

int KbSimLostFrameCount(int cameraIndex) {
    int lost = 0;
    // The status is dropped, so an unknown index gives 0, the same as a camera that lost nothing.
    WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        lost = cam.lostFrames;
        return kCameraStatusSuccess;
    });
    return lost;
}

CameraSdkStatus KbSimExpectedFrame(int cameraIndex, uint32_t frameNumber, uint32_t format,
                                   uint8_t* out, size_t capacity, int* width, int* height) {
    if (width == nullptr || height == nullptr) return kCameraStatusParameterInvalid;
    const int bytesPerPixel = OutputBytesPerPixel(format);
    if (bytesPerPixel == 0) return kCameraStatusNotSupported;
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        if (cam.session == 0) return kCameraStatusDeviceIsClosed;
        // A copy of the present settings with only the format replaced, so the camera is not
        // changed. The expected image follows the settings at the time of this call, not those at
        // the time the frame was made.
        IspSettings isp = IspOf(cam);
        isp.outFormat = format;
        int w = 0, h = 0;
        OutputSize(isp, cam.region.width, cam.region.height, w, h);
        *width = w;
        *height = h;
        // The size is already written here, so a caller can pass a null `out` first, allocate, and
        // call again. It is also written when the buffer proves too small: 640 x 480 at 3 bytes
        // per pixel needs 921600.
        if (out == nullptr) return kCameraStatusSuccess;
        if (capacity < static_cast<size_t>(w) * h * bytesPerPixel) return kCameraStatusSizeDismatch;
        // For a frame still remembered in madeFrames this is the exposure it was made with;
        // otherwise it comes from the present settings. Only chart cameras pass it on.
        const FrameExposure exposure = ExposureOfFrame(cam, frameNumber);
        ComputeExpectedFrame(cam.description, cam.raw, cam.region, isp, frameNumber,
                             IsChart(cam) ? &exposure : nullptr, out);
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimReadFrameNumber(int cameraIndex, const uint8_t* image, uint32_t format,
                                     int width, int height, uint32_t* frameNumber) {
    if (image == nullptr || frameNumber == nullptr) return kCameraStatusParameterInvalid;
    if (OutputBytesPerPixel(format) == 0) return kCameraStatusNotSupported;
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        if (cam.session == 0) return kCameraStatusDeviceIsClosed;
        IspSettings isp = IspOf(cam);
        isp.outFormat = format;
        int w = 0, h = 0;
        OutputSize(isp, cam.region.width, cam.region.height, w, h);
        // The stamp is located through the present region and image settings, so an image taken
        // before a change of size is refused here instead of being read in the wrong place.
        if (w != width || h != height) return kCameraStatusSizeDismatch;
        uint32_t number = 0;
        // Read into a local first, so the caller's number stays as it was when no stamp can be
        // read.
        if (!ReadStampedFrameNumber(cam.raw, cam.region, isp, image, number))
            return kCameraStatusFailed;
        *frameNumber = number;
        return kCameraStatusSuccess;
    });
}

CameraSdkStatus KbSimGetSettingPage(int cameraIndex, char* title, int size, int* createCount,
                                    int* shown) {
    return WithIndexedCamera(cameraIndex, [&](SimCamera& cam) {
        // Each output is optional, and a title longer than the buffer is cut but still terminated.
        if (title != nullptr && size > 0)
            std::snprintf(title, static_cast<size_t>(size), "%s", cam.settingPageTitle.c_str());
        if (createCount != nullptr) *createCount = cam.settingPageCreated;
        if (shown != nullptr) *shown = cam.settingPageShown;
        return kCameraStatusSuccess;
    });
}

}  // extern "C"
