// One virtual camera: its capability tables, its open session, and the camera thread that
// produces frames at the frame rate (trigger mode 0) or per trigger (modes 1 and 2) into the
// SDK's small frame queue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SimCore.h"

namespace camsim {
namespace {

// Builds a camera's capability tables from its description, then runs a camera thread that turns
// ticks or triggers into queued frames. OpenSession prepares the settings and the base pattern,
// StartStreaming launches RunCamera, and StopStreaming must join that thread before CloseSession
// destroys the buffers. RunCamera asks NextEvent when a frame is due, and ProduceFrame copies the
// pattern into a pooled buffer, stamps the frame number and queues it. The camera's mutex guards
// the shared state and is released only while pixels are written. Counters for the session, the
// pattern and queue clears tell ProduceFrame whether its frame went stale meanwhile.
struct TriggerModeName {
    int mode;
    const char* description;
};
constexpr TriggerModeName kTriggerModeNames[kMaxTriggerModes] = {
    {kTriggerContinuous, "Continuous"},
    {kTriggerSoftware, "Software trigger"},
    {kTriggerHardware, "Hardware trigger"},
};

// One row per bit depth, holding both the mono and the colour variant, so MakeCamera can pick a
// side by the description's mono flag.
struct MediaName {
    int bits;
    uint32_t mono;
    uint32_t colour;
    const char* monoName;
    const char* colourName;
};
constexpr MediaName kMediaNames[] = {
    {8, kMediaTypeMono8, kMediaTypeBayerGR8, "Mono8", "BayerGR8"},
    {10, kMediaTypeMono10, kMediaTypeBayerGR10, "Mono10", "BayerGR10"},
    {12, kMediaTypeMono12, kMediaTypeBayerGR12, "Mono12", "BayerGR12"},
    {16, kMediaTypeMono16, kMediaTypeBayerGR16, "Mono16", "BayerGR16"},
};

const char* ReductionSuffix(Reduction reduction) {
    switch (reduction) {
        case Reduction::Sum: return " BinSum";
        case Reduction::Average: return " BinAvg";
        case Reduction::Skip: return " Skip";
        case Reduction::None: break;
    }
    return "";
}

// Turns a preset into the record callers see. Fields not set here, the final size among them, stay
// zero.
ResolutionRecord PresetRecord(const CameraDescription& camera, int index,
                              const PresetDescription& preset) {
    ResolutionRecord r{};
    // Clearing the lowest bit rounds an odd offset down: a 642-pixel window on a 1280-pixel sensor
    // gives 638 / 2 = 319, stored as 318.
    r.presetIndex = index;
    // Centred windows on even offsets, as Bayer sensors need.
    r.hOffset = ((camera.width - preset.windowWidth) / 2) & ~1;
    r.vOffset = ((camera.height - preset.windowHeight) / 2) & ~1;
    r.windowWidth = preset.windowWidth;
    r.windowHeight = preset.windowHeight;
    // The factor becomes one bit counted from kMinFactor, so kMinFactor itself is bit 0 and the
    // next factor bit 1. Factor 1 leaves all three masks zero.
    const uint32_t mask = preset.factor > 1 ? 1u << (preset.factor - kMinFactor) : 0u;
    switch (preset.reduction) {
        case Reduction::Sum: r.binSumMask = mask; break;
        case Reduction::Average: r.binAverageMask = mask; break;
        case Reduction::Skip: r.skipMask = mask; break;
        case Reduction::None: break;
    }
    // Integer division drops a remainder. A 1280x1024 window summed by 2 becomes 640x512,
    // described as "640x512 BinSum2X".
    r.outputWidth = preset.windowWidth / preset.factor;
    r.outputHeight = preset.windowHeight / preset.factor;
    std::string text = std::to_string(r.outputWidth) + 'x' + std::to_string(r.outputHeight);
    if (preset.factor > 1)
        text += ReductionSuffix(preset.reduction) + std::to_string(preset.factor) + 'X';
    std::snprintf(r.description, sizeof r.description, "%s", text.c_str());
    return r;
}

Clock::duration FramePeriod(const SimCamera& cam) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / cam.description.frameRate));
}

// Makes a new pattern object instead of editing the old one, because ProduceFrame may be copying
// from the old one without the lock. The raised generation makes every buffer filled earlier count
// as outdated.
void RebuildPattern(SimCamera& cam) {
    auto pattern = std::make_shared<BasePattern>();
    pattern->generation = ++cam.patternGeneration;
    pattern->width = cam.region.width;
    pattern->height = cam.region.height;
    pattern->pixels.resize(static_cast<size_t>(pattern->width) * pattern->height *
                           cam.raw.bytesPerPixel);
    BuildBasePattern(cam.description, cam.raw, cam.region, pattern->pixels.data());
    cam.pattern = std::move(pattern);
}

// Reads settings and region, so it must run under the mutex; ProduceFrame calls it before
// unlocking, which makes the header match the settings at the start of the frame.
FrameHeader HeaderOf(const SimCamera& cam, uint32_t frameNumber) {
    const CameraSettings& s = cam.settings;
    FrameHeader h{};
    h.mediaType = cam.raw.mediaType;
    h.bytes = static_cast<uint32_t>(static_cast<size_t>(cam.region.width) * cam.region.height *
                                    cam.raw.bytesPerPixel);
    h.width = cam.region.width;
    h.height = cam.region.height;
    h.zoomWidth = s.resolution.finalWidth;
    h.zoomHeight = s.resolution.finalHeight;
    h.frameNumber = frameNumber;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - cam.openedAt).count();
    // The microseconds since opening are split into two 32-bit halves: 5,000,000,000 gives high 1
    // and low 705,032,704. The low half alone wraps after about 71 minutes.
    h.timestampLow = static_cast<uint32_t>(micros);
    h.timestampHigh = static_cast<uint32_t>(static_cast<uint64_t>(micros) >> 32);
    h.exposureUs = static_cast<int32_t>(s.exposureUs);
    h.analogGain = static_cast<float>(s.analogGainCode) * cam.description.gainStep;
    h.gamma = s.gamma;
    h.contrast = s.contrast;
    h.saturation = s.saturation;
    h.redGain = static_cast<float>(s.gainRed) / kGainUnit;
    h.blueGain = static_cast<float>(s.gainBlue) / kGainUnit;
    return h;
}

// A buffer for the next frame: a free one that already holds the current pattern, any free one,
// a new one, or none when the caller holds them all.
RawBuffer* TakeBuffer(SimCamera& cam) {
    RawBuffer* anyFree = nullptr;
    for (auto& b : cam.buffers) {
        if (b->state != RawBuffer::State::Free) continue;
        // A buffer of the current generation saves ProduceFrame the full copy; only the frame
        // number has to be stamped again.
        if (b->generation == cam.patternGeneration) return b.get();
        if (anyFree == nullptr) anyFree = b.get();
    }
    if (anyFree != nullptr) return anyFree;
    // The limit counts buffers in every state. The pool holds them by unique_ptr, so the raw
    // pointers in the queue stay valid when it grows.
    if (static_cast<int>(cam.buffers.size()) >= kMaxBuffersPerCamera) return nullptr;
    cam.buffers.push_back(std::make_unique<RawBuffer>());
    return cam.buffers.back().get();
}

// Enters and leaves with the lock held but releases it in between, so the caller must not rely on
// camera state read before the call.
void ProduceFrame(SimCamera& cam, std::unique_lock<std::mutex>& lock) {
    // The queue drops its oldest frame to make room.
    if (static_cast<int>(cam.queue.size()) >= kQueueCapacity) {
        // Freeing the oldest frame before TakeBuffer runs lets its buffer be reused at once. Such
        // a drop is not counted in lostFrames.
        cam.queue.front()->state = RawBuffer::State::Free;
        cam.queue.pop_front();
    }
    // The number is used up even if no buffer is found or the frame is discarded later, so the
    // receiver sees a gap in the numbering.
    const uint32_t frameNumber = cam.nextFrameNumber++;
    RawBuffer* buffer = TakeBuffer(cam);
    if (buffer == nullptr) {
        ++cam.lostFrames;
        return;
    }
    // This shared copy keeps the pattern alive while the lock is off, even if RebuildPattern
    // replaces cam.pattern.
    const std::shared_ptr<const BasePattern> pattern = cam.pattern;
    const size_t bytes = pattern->pixels.size();
    if (buffer->capacity < bytes) {
        buffer->data = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        buffer->capacity = bytes;
        // New storage is uninitialised, so its generation is reset to force the copy below.
        buffer->generation = 0;
    }
    buffer->state = RawBuffer::State::Producing;
    buffer->width = pattern->width;
    buffer->height = pattern->height;
    buffer->header = HeaderOf(cam, frameNumber);
    // Remembered so that a clear or a new session during the unlocked part can be noticed
    // afterwards.
    const uint64_t epoch = cam.clearEpoch;
    const uint64_t session = cam.session;

    // Pixels are written without the lock: a producing buffer belongs to this thread alone.
    lock.unlock();
    if (buffer->generation != pattern->generation) {
        std::memcpy(buffer->data.get(), pattern->pixels.data(), bytes);
        buffer->generation = pattern->generation;
    }
    StampFrameNumber(buffer->data.get(), cam.raw, pattern->width, pattern->height, frameNumber);
    lock.lock();

    // The frame is queued only if nothing made it stale while the lock was off. Otherwise a frame
    // from before a clear, an unplug or a resize would turn up after it.
    const bool current = epoch == cam.clearEpoch && session == cam.session && !cam.unplugged &&
                         pattern->generation == cam.patternGeneration;
    if (!current) {
        buffer->state = RawBuffer::State::Free;
        return;
    }
    if (static_cast<int>(cam.queue.size()) >= kQueueCapacity) {
        cam.queue.front()->state = RawBuffer::State::Free;
        cam.queue.pop_front();
    }
    buffer->state = RawBuffer::State::Queued;
    cam.queue.push_back(buffer);
    cam.frameReady.notify_all();
}

// The time of the camera's next frame, or false when it waits for something to change.
bool NextEvent(const SimCamera& cam, Clock::time_point& due, bool& periodic) {
    // Being unplugged or stopped outranks both trigger modes.
    if (cam.unplugged || !cam.playing) return false;
    if (cam.settings.triggerMode == kTriggerContinuous) {
        due = cam.nextTick;
        periodic = true;
        return true;
    }
    if (cam.pendingTriggers.empty()) return false;
    due = cam.pendingTriggers.front();
    periodic = false;
    return true;
}

// Holds the mutex except while waiting and while ProduceFrame writes pixels. After each wait the
// loop starts over and asks NextEvent again, so spurious wakeups do no harm and changed settings
// take effect. The period is read once per thread.
void RunCamera(SimCamera* cam) {
    std::unique_lock<std::mutex> lock(cam->mutex);
    const Clock::duration period = FramePeriod(*cam);
    while (!cam->stopRequested) {
        Clock::time_point due;
        bool periodic = false;
        if (!NextEvent(*cam, due, periodic)) {
            cam->wake.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < due) {
            cam->wake.wait_until(lock, due);
            continue;
        }
        if (periodic) {
            // A camera that fell behind skips the frames it missed instead of bursting.
            cam->nextTick += period;
            // With a period of 100 ms, a tick due at 1000 and handled at 1030 is followed by 1100,
            // keeping the cadence. Handled at 1350, the next would be 1100, already past, so it
            // moves to 1450.
            if (cam->nextTick <= now) cam->nextTick = now + period;
        } else {
            // Removed before ProduceFrame releases the lock, since the list may be cleared during
            // that time.
            cam->pendingTriggers.pop_front();
        }
        ProduceFrame(*cam, lock);
    }
}

}  // namespace

std::shared_ptr<SimCamera> MakeCamera(int index, const CameraDescription& description) {
    auto cam = std::make_shared<SimCamera>();
    cam->index = index;
    cam->description = description;
    cam->raw = RawFormatOf(description);
    // The modes are a prefix of the table: a count of 2 offers continuous and software. The count
    // must not exceed kMaxTriggerModes.
    for (int i = 0; i < description.triggerModeCount; ++i) {
        TriggerModeEntry e{};
        e.mode = kTriggerModeNames[i].mode;
        std::snprintf(e.description, sizeof e.description, "%s", kTriggerModeNames[i].description);
        cam->triggerModes.push_back(e);
    }
    // Preset 0 is the full sensor without reduction, and OpenSession relies on it being there.
    cam->presets.push_back(
        PresetRecord(description, 0, {description.width, description.height, Reduction::None, 1}));
    for (const PresetDescription& p : description.presets) {
        cam->presets.push_back(PresetRecord(description, static_cast<int>(cam->presets.size()), p));
    }
    for (int i = 0; i < description.bitDepthCount; ++i) {
        for (const MediaName& m : kMediaNames) {
            // The entries follow the order of the description's depths; a depth absent from the
            // table adds none.
            if (m.bits != description.bitDepths[i]) continue;
            MediaTypeEntry e{};
            e.mediaType = description.mono ? m.mono : m.colour;
            std::snprintf(e.description, sizeof e.description, "%s",
                          description.mono ? m.monoName : m.colourName);
            e.bitsPerPixel = static_cast<uint8_t>(m.bits);
            cam->mediaTypes.push_back(e);
        }
    }
    return cam;
}

// Codes count steps of gainStep, the inverse of the product in HeaderOf: a gain of 16 at a step of
// 0.125 is code 128.
FeatureRange AnalogGainCodes(const CameraDescription& camera) {
    const double step = camera.gainStep;
    return {static_cast<int>(kMinAnalogGain / step),
            static_cast<int>(std::lround(kMaxAnalogGain / step))};
}

// Takes no lock itself. The session must not be 0, which stands for closed. The pattern is built
// here because the camera thread dereferences it without a check.
void OpenSession(SimCamera& cam, uint64_t session) {
    cam.session = session;
    cam.settings = CameraSettings{};
    // The code nearest to a gain of 1, for example 8 at a step of 0.125.
    cam.settings.analogGainCode = static_cast<int>(std::lround(1.0 / cam.description.gainStep));
    cam.settings.ispOutFormat = cam.description.mono ? kMediaTypeMono8 : kMediaTypeBGR8;
    cam.settings.resolution = cam.presets[0];
    RegionOf(cam.description, cam.presets[0], cam.region);
    RebuildPattern(cam);
    cam.openedAt = Clock::now();
    cam.nextFrameNumber = 1;
    cam.lostFrames = 0;
    cam.queue.clear();
    cam.pendingTriggers.clear();
    cam.settingPageTitle.clear();
    cam.settingPageCreated = 0;
    cam.settingPageShown = 0;
}

void CloseSession(SimCamera& cam) {
    // Must come before the lock: it takes the same mutex, and the thread has to be gone before its
    // buffers are destroyed.
    StopStreaming(cam);
    std::lock_guard<std::mutex> lock(cam.mutex);
    cam.session = 0;
    // The queue points into the buffers, so it is emptied first.
    cam.queue.clear();
    cam.buffers.clear();
    cam.pattern.reset();
    cam.frameReady.notify_all();
}

CameraSdkStatus StartStreaming(SimCamera& cam) {
    std::lock_guard<std::mutex> lock(cam.mutex);
    if (cam.session == 0) return kCameraStatusInvalidHandle;
    if (cam.unplugged) return kCameraStatusDeviceLost;
    // A second start succeeds without a second thread; assigning over a running std::thread would
    // terminate the process.
    if (cam.playing) return kCameraStatusSuccess;
    KeepLibraryLoaded();
    cam.playing = true;
    cam.stopRequested = false;
    cam.nextTick = Clock::now() + FramePeriod(cam);
    cam.thread = std::thread(RunCamera, &cam);
    return kCameraStatusSuccess;
}

// Does nothing harmful when no thread runs. Queued frames stay in place; only waiting triggers are
// dropped.
void StopStreaming(SimCamera& cam) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        cam.playing = false;
        cam.stopRequested = true;
        cam.pendingTriggers.clear();
        cam.wake.notify_all();
        // Moving the thread out under the lock gives the join to one caller. The join itself runs
        // unlocked, as RunCamera needs the mutex to see the stop request.
        thread = std::move(cam.thread);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(cam.mutex);
    cam.stopRequested = false;
}

// The caller holds the mutex. The region is set before RebuildPattern, which reads it, and queued
// frames of the old size are then dropped.
void ApplyRegion(SimCamera& cam, const ResolutionRecord& record, const RegionGeometry& region) {
    cam.settings.resolution = record;
    cam.region = region;
    RebuildPattern(cam);
    ClearQueuedFrames(cam);
}

void ClearQueuedFrames(SimCamera& cam) {
    for (RawBuffer* b : cam.queue) b->state = RawBuffer::State::Free;
    cam.queue.clear();
    // Tells ProduceFrame to discard a frame it is writing right now, which is not in the queue
    // yet. Buffers held by a caller are left alone.
    ++cam.clearEpoch;
}

// The caller holds the mutex. A trigger of the wrong mode, or one beyond the limit, is dropped
// without a report.
void PostTrigger(SimCamera& cam, int mode) {
    if (cam.session == 0 || !cam.playing || cam.unplugged || cam.settings.triggerMode != mode)
        return;
    if (static_cast<int>(cam.pendingTriggers.size()) >= kMaxPendingTriggers) return;
    // A negative delay counts as 0; a delay of 500 makes the frame due 500 microseconds from now.
    const int delayUs = std::clamp(cam.settings.triggerDelayUs, 0, kMaxTriggerDelayUs);
    cam.pendingTriggers.push_back(Clock::now() + std::chrono::microseconds(delayUs));
    cam.wake.notify_all();
}

// Puts the next periodic frame a full period away. It does not wake the camera thread; the caller
// does that.
void RestartTicks(SimCamera& cam) { cam.nextTick = Clock::now() + FramePeriod(cam); }

IspSettings IspOf(const CameraSettings& settings) {
    IspSettings isp;
    isp.outFormat = settings.ispOutFormat;
    isp.mirrorH = settings.mirror[0] != 0;
    isp.mirrorV = settings.mirror[1] != 0;
    isp.rotation = settings.rotation;
    isp.monochrome = settings.monochrome != 0;
    isp.inverse = settings.inverse != 0;
    isp.finalWidth = settings.resolution.finalWidth;
    isp.finalHeight = settings.resolution.finalHeight;
    return isp;
}

}  // namespace camsim
