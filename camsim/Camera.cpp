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

struct TriggerModeName {
    int mode;
    const char* description;
};
// Rows stand in the order cameras offer them: MakeCamera takes the first triggerModeCount rows, so
// a count of 2 gives the continuous and software modes. Moving a row changes which modes such a
// camera has.
constexpr TriggerModeName kTriggerModeNames[kMaxTriggerModes] = {
    {kTriggerContinuous, "Continuous"},
    {kTriggerSoftware, "Software trigger"},
    {kTriggerHardware, "Hardware trigger"},
};

struct MediaName {
    int bits;
    uint32_t mono;
    uint32_t colour;
    const char* monoName;
    const char* colourName;
};
// MakeCamera looks rows up by bits and takes the mono or the colour half. A bit depth without a
// row here adds no media type to the camera, and nothing reports it.
constexpr MediaName kMediaNames[] = {
    {8, kMediaTypeMono8, kMediaTypeBayerGR8, "Mono8", "BayerGR8"},
    {10, kMediaTypeMono10, kMediaTypeBayerGR10, "Mono10", "BayerGR10"},
    {12, kMediaTypeMono12, kMediaTypeBayerGR12, "Mono12", "BayerGR12"},
    {16, kMediaTypeMono16, kMediaTypeBayerGR16, "Mono16", "BayerGR16"},
};

// The leading space separates the suffix from the size text it is appended to; the caller adds the
// factor and an X after it.
const char* ReductionSuffix(Reduction reduction) {
    switch (reduction) {
        case Reduction::Sum: return " BinSum";
        case Reduction::Average: return " BinAvg";
        case Reduction::Skip: return " Skip";
        case Reduction::None: break;
    }
    return "";
}

ResolutionRecord PresetRecord(const CameraDescription& camera, int index,
                              const PresetDescription& preset) {
    ResolutionRecord r{};
    r.presetIndex = index;
    // Centred windows on even offsets, as Bayer sensors need.
    r.hOffset = ((camera.width - preset.windowWidth) / 2) & ~1;
    r.vOffset = ((camera.height - preset.windowHeight) / 2) & ~1;
    r.windowWidth = preset.windowWidth;
    r.windowHeight = preset.windowHeight;
    // One bit per factor, bit 0 standing for kMinFactor and bit 1 for the factor after it. Factor
    // 1 means no reduction and gets an empty mask, which also keeps the shift count from going
    // negative.
    const uint32_t mask = preset.factor > 1 ? 1u << (preset.factor - kMinFactor) : 0u;
    switch (preset.reduction) {
        case Reduction::Sum: r.binSumMask = mask; break;
        case Reduction::Average: r.binAverageMask = mask; break;
        case Reduction::Skip: r.skipMask = mask; break;
        case Reduction::None: break;
    }
    // Whole blocks only: the division drops a remainder, so a window 1001 wide at factor 2 gives
    // 500 pixels.
    r.outputWidth = preset.windowWidth / preset.factor;
    r.outputHeight = preset.windowHeight / preset.factor;
    std::string text = std::to_string(r.outputWidth) + 'x' + std::to_string(r.outputHeight);
    // A 1280 x 1024 window summed by 2 reads "640x512 BinSum2X"; an unreduced one is just its
    // size.
    if (preset.factor > 1)
        text += ReductionSuffix(preset.reduction) + std::to_string(preset.factor) + 'X';
    std::snprintf(r.description, sizeof r.description, "%s", text.c_str());
    return r;
}

// Frame speed 1 runs at the described rate, 0 at half of it, 2 at twice it.
constexpr double kFrameSpeedFactors[] = {0.5, 1.0, 2.0};
// Taken from the array's own type, so the slot arithmetic follows when madeFrames changes size.
constexpr size_t kMadeFrameSlots = std::tuple_size_v<decltype(SimCamera::madeFrames)>;
// Auto exposure that has not settled after this many frames holds its last exposure.
constexpr size_t kMaxAutoExposureSteps = 4096;

// The time between frames: the described rate at the frame speed, or the exposure of the next
// frame when that is longer, for a chart camera; the described rate for a still one.
Clock::duration FramePeriod(SimCamera& cam) {
    double seconds = 1.0 / cam.description.frameRate;
    if (const Recording* recording = cam.description.recording.get()) {
        // The recorded time to the frame after the next one; from the last back to the first,
        // the recording's mean period.
        const size_t next = cam.replayNext % recording->frames.size();
        const size_t count = recording->frames.size();
        // RunCamera asks before ProduceFrame advances replayNext, so `next` is the frame about to
        // be made. With frames at 0, 40000 and 90000 us, frame 0 is followed after 40000 us, and
        // the last frame after the mean, 90000 / 2 = 45000 us.
        if (next + 1 < count)
            return std::chrono::microseconds(recording->frames[next + 1].timeUs -
                                             recording->frames[next].timeUs);
        // A recording of one frame has no gap to measure and falls through to the described rate.
        if (count > 1)
            return std::chrono::microseconds(
                (recording->frames[count - 1].timeUs - recording->frames[0].timeUs) / (count - 1));
    }
    if (IsChart(cam)) {
        const int speed = std::clamp(cam.settings.frameSpeed, 0, 2);
        // At 30 frames per second, speed 0 gives 15 and speed 2 gives 60, unless kMaxFrameRate is
        // lower. The clamp above keeps the table index in range.
        seconds =
            1.0 / std::min(kMaxFrameRate, cam.description.frameRate * kFrameSpeedFactors[speed]);
        // A frame cannot take less time than its exposure: 100000 us at 30 frames per second
        // stretches the period from 33 to 100 ms. Asking for the next frame's exposure may extend
        // the auto exposure run, which is why this function needs a mutable camera.
        seconds = std::max(
            seconds,
            static_cast<double>(ExposureOfFrame(cam, cam.nextFrameNumber).exposureUs) / 1e6);
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Makes a new pattern instead of overwriting the old one, because ProduceFrame may be reading the
// old one without the lock. The raised generation marks buffers filled from the old pattern as
// stale and makes ProduceFrame discard a frame begun with it. The region must be set before this
// is called.
void RebuildPattern(SimCamera& cam) {
    auto pattern = std::make_shared<BasePattern>();
    pattern->generation = ++cam.patternGeneration;
    pattern->width = cam.region.width;
    pattern->height = cam.region.height;
    pattern->region = cam.region;
    // Only still pictures have pixels prepared in advance. Chart and recording cameras use the
    // pattern for its size, region and generation, and leave its pixels empty.
    if (!IsChart(cam) && !cam.description.recording) {
        pattern->pixels.resize(static_cast<size_t>(pattern->width) * pattern->height *
                               cam.raw.bytesPerPixel);
        BuildBasePattern(cam.description, cam.raw, cam.region, pattern->pixels.data());
    }
    cam.pattern = std::move(pattern);
}

// The gain in thousandths, rounded to the nearest: code 16 at a step of 0.125 is a gain of 2, so
// 2000.
int GainMilli(const SimCamera& cam) {
    return static_cast<int>(std::lround(static_cast<double>(cam.settings.analogGainCode) *
                                        cam.description.gainStep * 1000.0));
}

int64_t WholeMicroseconds(double exposureUs) {
    return std::clamp<int64_t>(std::llround(exposureUs), kExposureRangeUs.low,
                               kExposureRangeUs.high);
}

int64_t ManualExposureUs(const SimCamera& cam) {
    return WholeMicroseconds(cam.settings.exposureUs);
}

// Auto exposure's choice for a frame number, extending the run as far as needed.
int64_t AutoExposureAt(SimCamera& cam, uint32_t frameNumber) {
    // Frames before the current run, and any frame once CloseSession has dropped the pattern, get
    // the starting exposure.
    if (frameNumber < cam.aeFirstFrame || cam.pattern == nullptr)
        return WholeMicroseconds(cam.aeStart);
    const size_t k = frameNumber - cam.aeFirstFrame;
    if (cam.aeExposures.empty()) cam.aeExposures.push_back(WholeMicroseconds(cam.aeStart));
    const SceneReadout* scene = nullptr;
    // Entry k belongs to frame aeFirstFrame + k, each computed from the one before. For a run
    // starting at frame 5, asking for frame 8 gives k = 3 and fills four entries. Because entries
    // are kept, asking again or in another order gives the same answers until the run restarts.
    while (cam.aeExposures.size() <= k && cam.aeExposures.size() < kMaxAutoExposureSteps) {
        const int64_t last = cam.aeExposures.back();
        // Two equal entries in a row mean that another step with the same gain and target would
        // only repeat the value, so the run can stop growing.
        if (cam.aeExposures.size() >= 2 && cam.aeExposures[cam.aeExposures.size() - 2] == last)
            break;  // settled
        // Fetched only when a step is really needed, since the first request for a pattern's scene
        // has to build it.
        if (scene == nullptr) scene = &SceneOf(cam.description, cam.raw, *cam.pattern, &cam.bands);
        cam.aeExposures.push_back(
            AutoExposureStep(cam.raw, *scene, {last, GainMilli(cam)}, cam.settings.aeTarget));
    }
    // Frames past the end of the run share its last entry: with 30000, 20000, 20000 stored, k = 10
    // reads index 2 and gets 20000.
    return cam.aeExposures[std::min(k, cam.aeExposures.size() - 1)];
}

FrameHeader HeaderOf(const SimCamera& cam, uint32_t frameNumber, const FrameExposure& exposure) {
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
    // Microseconds since the session opened, split over two 32-bit halves. The low half wraps
    // after about 71.6 minutes, when the high half becomes 1, so a reader has to join both.
    h.timestampLow = static_cast<uint32_t>(micros);
    h.timestampHigh = static_cast<uint32_t>(static_cast<uint64_t>(micros) >> 32);
    h.exposureUs = static_cast<int32_t>(exposure.exposureUs);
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
        // Saves a still camera the copy of its whole picture. Chart and recorded frames set their
        // buffer's generation to 0, which never matches, as RebuildPattern counts from above the
        // starting value before a session makes frames.
        if (b->generation == cam.patternGeneration) return b.get();
        if (anyFree == nullptr) anyFree = b.get();
    }
    if (anyFree != nullptr) return anyFree;
    if (static_cast<int>(cam.buffers.size()) >= kMaxBuffersPerCamera) return nullptr;
    // Each buffer is allocated on its own, so the plain pointers in the queue stay valid when this
    // vector grows.
    cam.buffers.push_back(std::make_unique<RawBuffer>());
    return cam.buffers.back().get();
}

// The region of recorded frame `index` into `pixels`; false when its file fails.
bool ReplayFrame(SimCamera& cam, const RegionGeometry& region, size_t index, uint8_t* pixels) {
    const Recording& recording = *cam.description.recording;
    const bool whole = region.hOffset == 0 && region.vOffset == 0 && region.factor == 1 &&
                       region.width == recording.width && region.height == recording.height;
    // The full frame needs no cropping and is read straight into the caller's buffer, without the
    // scratch copy in replayFrame.
    if (whole) return ReadRecordedFrame(recording, index, cam.raw, pixels);
    cam.replayFrame.resize(static_cast<size_t>(recording.width) * recording.height *
                           cam.raw.bytesPerPixel);
    if (!ReadRecordedFrame(recording, index, cam.raw, cam.replayFrame.data())) return false;
    // A region reads its window; a reduced one takes the first pixel of each block.
    const size_t pixel = static_cast<size_t>(cam.raw.bytesPerPixel);
    // Output pixel (x, y) comes from column hOffset + x * factor and row vOffset + y * factor.
    // With offsets 4 and 10 and factor 2, output (5, 3) reads column 14 of row 16.
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x)
            std::memcpy(
                pixels + (static_cast<size_t>(y) * region.width + x) * pixel,
                cam.replayFrame.data() +
                    ((static_cast<size_t>(region.vOffset) + y * region.factor) * recording.width +
                     region.hOffset + x * region.factor) *
                        pixel,
                pixel);
    return true;
}

// Enter with the camera's mutex held; it is held again on return, but released while the pixels
// are made. Whatever the pixel work needs from state that may change is copied first, and whether
// the frame is still wanted is checked afterwards.
void ProduceFrame(SimCamera& cam, std::unique_lock<std::mutex>& lock) {
    // The queue drops its oldest frame to make room.
    if (static_cast<int>(cam.queue.size()) >= kQueueCapacity) {
        cam.queue.front()->state = RawBuffer::State::Free;
        cam.queue.pop_front();
    }
    // The number is taken before a buffer is found, so a frame lost for want of a buffer leaves a
    // gap that the receiver can see.
    const uint32_t frameNumber = cam.nextFrameNumber++;
    if (cam.description.Faulty(kFaultRepeatFrame) && frameNumber % kRepeatFrameEvery == 0)
        --cam.nextFrameNumber;
    RawBuffer* buffer = TakeBuffer(cam);
    if (buffer == nullptr) {
        ++cam.lostFrames;
        return;
    }
    // This reference keeps the pattern alive while the lock is released, even if RebuildPattern or
    // a new region replaces cam.pattern meanwhile.
    const std::shared_ptr<const BasePattern> pattern = cam.pattern;
    const bool chart = IsChart(cam);
    const FrameExposure exposure = ExposureOfFrame(cam, frameNumber);
    // Remembers the exposure really used, so ExposureOfFrame still gives it after the settings
    // change, until a frame kMadeFrameSlots later takes the slot.
    cam.madeFrames[frameNumber % kMadeFrameSlots] = {frameNumber, exposure};
    const size_t bytes =
        static_cast<size_t>(pattern->width) * pattern->height * cam.raw.bytesPerPixel;
    // Storage only grows, so a smaller region reuses it. New storage starts uninitialised, hence
    // generation 0, which forces the pattern to be copied in.
    if (buffer->capacity < bytes) {
        buffer->data = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        buffer->capacity = bytes;
        buffer->generation = 0;
    }
    buffer->state = RawBuffer::State::Producing;
    buffer->width = pattern->width;
    buffer->height = pattern->height;
    buffer->header = HeaderOf(cam, frameNumber, exposure);
    // Taken under the lock to compare after the pixels are made: a changed value means that the
    // queue was cleared or the session ended in between.
    const uint64_t epoch = cam.clearEpoch;
    const uint64_t session = cam.session;
    const bool replay = cam.description.recording != nullptr;
    size_t replayIndex = 0;
    if (replay) {
        replayIndex = cam.replayNext % cam.description.recording->frames.size();
        // Left unwrapped on purpose of the end test: after the last of 3 frames it is 3, which
        // NextEvent reads as the end of a recording that does not loop, while the modulo above
        // turns it into 0 for one that does.
        cam.replayNext = replayIndex + 1;
    }

    // Pixels are written without the lock: a producing buffer belongs to this thread alone.
    lock.unlock();
    bool made = true;
    if (replay) {
        // The recorded pixels as they are: no stamp.
        made = ReplayFrame(cam, pattern->region, replayIndex, buffer->data.get());
        buffer->generation = 0;
    } else if (chart) {
        std::lock_guard<std::mutex> rendering(cam.chartMutex);
        RenderChartFrame(cam.description, cam.raw, pattern->region,
                         SceneOf(cam.description, cam.raw, *pattern, &cam.bands), exposure,
                         frameNumber, buffer->data.get(), cam.chartCache, &cam.bands);
        buffer->generation = 0;
    } else {
        // A buffer that already holds this pattern skips the copy and only gets a new stamp over
        // the old one.
        if (buffer->generation != pattern->generation) {
            std::memcpy(buffer->data.get(), pattern->pixels.data(), bytes);
            buffer->generation = pattern->generation;
        }
        StampFrameNumber(buffer->data.get(), cam.raw, pattern->width, pattern->height, frameNumber);
    }
    lock.lock();

    const bool current = epoch == cam.clearEpoch && session == cam.session && !cam.unplugged &&
                         pattern->generation == cam.patternGeneration;
    // Only a failed read counts as lost. A frame that went out of date while it was made is
    // dropped without being counted, and either way its buffer is free again.
    if (!current || !made) {
        if (!made) ++cam.lostFrames;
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
    if (cam.unplugged || !cam.playing) return false;
    // A recording that ends delivers nothing after its last frame.
    if (const Recording* recording = cam.description.recording.get())
        if (!recording->loop && cam.replayNext >= recording->frames.size()) return false;
    if (cam.settings.triggerMode == kTriggerContinuous) {
        due = cam.nextTick;
        periodic = true;
        return true;
    }
    // Triggers are served in the order they were posted. An empty list puts the camera thread to
    // sleep until PostTrigger wakes it.
    if (cam.pendingTriggers.empty()) return false;
    due = cam.pendingTriggers.front();
    periodic = false;
    return true;
}

void RunCamera(SimCamera* cam) {
    std::unique_lock<std::mutex> lock(cam->mutex);
    // Every wake-up goes back to the top and asks NextEvent again, because a wait can end by a
    // notice, by time or for no reason, and the settings may have changed meanwhile. Code that
    // changes what NextEvent reads should therefore notify `wake`.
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
            const Clock::duration period = FramePeriod(*cam);
            // Adding to the planned time rather than to now keeps small delays from piling up.
            // With a period of 40 ms and a tick due at 100, running at 103 plans 140; running at
            // 250 finds 140 already past and plans 290. The period is worked out before
            // ProduceFrame, which moves on the frame number and the replay position.
            cam->nextTick += period;
            if (cam->nextTick <= now) cam->nextTick = now + period;
            if (cam->description.Faulty(kFaultLateFrame) &&
                cam->nextFrameNumber % kLateFrameEvery == 0)
                cam->nextTick += kLateFrameDelay;
        } else {
            // The trigger is used up even if ProduceFrame then finds no free buffer; that frame
            // counts as lost and is not retried.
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
    for (int i = 0; i < description.triggerModeCount; ++i) {
        TriggerModeEntry e{};
        e.mode = kTriggerModeNames[i].mode;
        std::snprintf(e.description, sizeof e.description, "%s", kTriggerModeNames[i].description);
        cam->triggerModes.push_back(e);
    }
    // Preset 0 is the whole sensor, unreduced, and OpenSession starts from it, so it has to stay
    // first. The described presets follow, each with its position in the list as its index.
    cam->presets.push_back(
        PresetRecord(description, 0, {description.width, description.height, Reduction::None, 1}));
    for (const PresetDescription& p : description.presets) {
        cam->presets.push_back(PresetRecord(description, static_cast<int>(cam->presets.size()), p));
    }
    for (int i = 0; i < description.bitDepthCount; ++i) {
        for (const MediaName& m : kMediaNames) {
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

// A code counts steps of gainStep, so code times step is the gain. Rounding the upper end keeps an
// inexact quotient such as 127.9999 from losing its last code.
FeatureRange AnalogGainCodes(const CameraDescription& camera) {
    const double step = camera.gainStep;
    return {static_cast<int>(kMinAnalogGain / step),
            static_cast<int>(std::lround(kMaxAnalogGain / step))};
}

void OpenSession(SimCamera& cam, uint64_t session) {
    cam.session = session;
    cam.bands.Reopen();
    cam.settings = CameraSettings{};
    // The code nearest to a gain of 1: with a step of 0.125 this is 8.
    cam.settings.analogGainCode = static_cast<int>(std::lround(1.0 / cam.description.gainStep));
    cam.settings.ispOutFormat = cam.description.mono ? kMediaTypeMono8 : kMediaTypeBGR8;
    cam.settings.resolution = cam.presets[0];
    RegionOf(cam.description, cam.presets[0], cam.region);
    // Reads the region set just above, so it has to follow RegionOf. The generation keeps counting
    // across sessions and is not reset here.
    RebuildPattern(cam);
    cam.madeFrames = {};
    cam.aeFirstFrame = 1;
    cam.aeStart = cam.settings.exposureUs;
    cam.aeExposures.clear();
    cam.openedAt = Clock::now();
    // Numbering starts at 1, matching aeFirstFrame; ExposureOfFrame never takes frame 0 from the
    // madeFrames slots.
    cam.nextFrameNumber = 1;
    cam.lostFrames = 0;
    cam.replayNext = 0;
    cam.queue.clear();
    cam.pendingTriggers.clear();
    cam.settingPageTitle.clear();
    cam.settingPageCreated = 0;
    cam.settingPageShown = 0;
}

void CloseSession(SimCamera& cam) {
    // Comes first and without the lock: it takes the mutex itself and joins the camera thread,
    // which may still be writing into one of the buffers freed below.
    StopStreaming(cam);
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        cam.session = 0;
        cam.queue.clear();
        cam.buffers.clear();
        cam.pattern.reset();
        cam.frameReady.notify_all();
    }
    // Every band thread is joined before the camera counts as closed.
    cam.bands.Close();
}

CameraSdkStatus StartStreaming(SimCamera& cam) {
    std::lock_guard<std::mutex> lock(cam.mutex);
    if (cam.session == 0) return kCameraStatusInvalidHandle;
    if (cam.unplugged) return kCameraStatusDeviceLost;
    if (cam.playing) return kCameraStatusSuccess;
    KeepLibraryLoaded();
    cam.playing = true;
    cam.stopRequested = false;
    // The first frame comes one full period after the start. The new thread cannot run its loop
    // until this function releases the mutex, so it sees all of these fields set.
    cam.nextTick = Clock::now() + FramePeriod(cam);
    cam.thread = std::thread(RunCamera, &cam);
    return kCameraStatusSuccess;
}

void StopStreaming(SimCamera& cam) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        cam.playing = false;
        cam.stopRequested = true;
        cam.pendingTriggers.clear();
        cam.wake.notify_all();
        // Moved out under the lock but joined after it is released, since RunCamera needs the
        // mutex to see stopRequested and leave. The move leaves cam.thread empty, so a second
        // caller has nothing to join.
        thread = std::move(cam.thread);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(cam.mutex);
    cam.stopRequested = false;
}

void ApplyRegion(SimCamera& cam, const ResolutionRecord& record, const RegionGeometry& region) {
    // The current exposure must be read while the old region and run are still in place; it then
    // becomes the start of the new run.
    RestartAutoExposure(cam, CurrentExposureUs(cam));  // the new region meters differently
    cam.settings.resolution = record;
    cam.region = region;
    RebuildPattern(cam);
    ClearQueuedFrames(cam);
}

void ClearQueuedFrames(SimCamera& cam) {
    for (RawBuffer* b : cam.queue) b->state = RawBuffer::State::Free;
    cam.queue.clear();
    // Freeing the queue does not reach a frame still being made, so the new epoch tells
    // ProduceFrame to drop that one too. Buffers held by the caller are left alone.
    ++cam.clearEpoch;
}

// A trigger that does not fit the camera's state or mode, or finds the list full, is ignored
// without an error. The caller must hold the camera's mutex.
void PostTrigger(SimCamera& cam, int mode) {
    if (cam.session == 0 || !cam.playing || cam.unplugged || cam.settings.triggerMode != mode)
        return;
    if (static_cast<int>(cam.pendingTriggers.size()) >= kMaxPendingTriggers) return;
    if (mode == kTriggerSoftware && cam.description.Faulty(kFaultLostTrigger)) return;
    const int delayUs = std::clamp(cam.settings.triggerDelayUs, 0, kMaxTriggerDelayUs);
    cam.pendingTriggers.push_back(Clock::now() + std::chrono::microseconds(delayUs));
    // The copy has the same due time, so one software trigger yields two frames, one straight
    // after the other.
    if (mode == kTriggerSoftware && cam.description.Faulty(kFaultDoubleTrigger))
        cam.pendingTriggers.push_back(cam.pendingTriggers.back());
    cam.wake.notify_all();
}

void RestartTicks(SimCamera& cam) { cam.nextTick = Clock::now() + FramePeriod(cam); }

// Looks at stillPicture alone, so code that treats recordings differently tests for a recording
// itself, as ProduceFrame does before it asks for a chart.
bool IsChart(const SimCamera& cam) { return !cam.description.stillPicture; }

const SceneReadout& SceneOf(const CameraDescription& camera, const RawFormat& raw,
                            const BasePattern& pattern, BandPool* pool) {
    // The first caller builds the scene while others asking for the same pattern wait. It belongs
    // to the pattern, so a new region gets a new scene, and the returned reference is good only
    // while the pattern lives.
    std::call_once(pattern.sceneBuilt,
                   [&] { pattern.scene = SharedSceneReadout(camera, raw, pattern.region, pool); });
    return *pattern.scene;
}

FrameExposure ExposureOfFrame(SimCamera& cam, uint32_t frameNumber) {
    const SimCamera::MadeFrame& made = cam.madeFrames[frameNumber % kMadeFrameSlots];
    // Frames kMadeFrameSlots apart share a slot, so the stored number has to match. Otherwise the
    // exposure is worked out from the present settings, as for a frame not yet made.
    if (made.frameNumber == frameNumber && frameNumber != 0) return made.exposure;
    FrameExposure e;
    e.gainMilli = GainMilli(cam);
    e.exposureUs = cam.settings.aeState != 0 && IsChart(cam) ? AutoExposureAt(cam, frameNumber)
                                                             : ManualExposureUs(cam);
    return e;
}

double CurrentExposureUs(SimCamera& cam) {
    if (cam.settings.aeState == 0 || !IsChart(cam)) return cam.settings.exposureUs;
    // Until it has made a frame, auto exposure holds the time it starts from.
    if (cam.nextFrameNumber <= cam.aeFirstFrame) return cam.aeStart;
    // The exposure of the latest numbered frame, which is nextFrameNumber - 1.
    return static_cast<double>(AutoExposureAt(cam, cam.nextFrameNumber - 1));
}

void RestartAutoExposure(SimCamera& cam, double exposureUs) {
    // The run begins with the next frame, which uses exposureUs itself; metering affects the
    // frames after it.
    cam.aeFirstFrame = cam.nextFrameNumber;
    cam.aeStart = exposureUs;
    cam.aeExposures.clear();
}

IspSettings IspOf(const SimCamera& cam) {
    const CameraSettings& settings = cam.settings;
    IspSettings isp;
    // Other cameras keep the default tone, so the tone settings do not alter their pictures.
    if (IsChart(cam)) isp.tone = ToneOf(settings, cam.raw.colour);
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
