// Private declarations of the camera simulator: camera descriptions, frame geometry and pixels,
// per-camera state, the shared registry and the journal.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bands.h"
#include "kbcamsdk/kbcamsdk.h"

namespace camsim {

using Clock = std::chrono::steady_clock;

constexpr int kMaxCameras = 256;
constexpr int kMaxPresets = 16;  // the full sensor (preset 0) included
constexpr int kMaxBitDepths = 4;
constexpr int kTextCapacity = 64;  // name and port texts, terminator included
constexpr int kMinSensorSide = 8;
constexpr int kMaxSensorSide = 16384;
constexpr int kMinFactor = 2;
constexpr int kMaxFactor = 17;
constexpr double kMinFrameRate = 0.1;
constexpr double kMaxFrameRate = 100000.0;
constexpr int kIoLineCount = 8;
constexpr int kQueueCapacity = 3;
constexpr int kMaxBuffersPerCamera = 24;
constexpr int kMaxPendingTriggers = 64;
constexpr int kMaxTriggerDelayUs = 1000000;
constexpr int kMaxTriggerModes = 3;
constexpr int kMaxOpenHandles = 1024;
constexpr int kStampBits = 40;  // 32 bits of frame number and an 8-bit check
constexpr uint8_t kStampCheckSeed = 0xA5;
constexpr int kGainUnit = 100;  // channel gain 100 is the factor 1.0
// Luma weights that sum to 256, so white stays full scale.
constexpr int kLumaRed = 77;
constexpr int kLumaGreen = 150;
constexpr int kLumaBlue = 29;
constexpr int kLumaShift = 8;

// A setter's range as the capability record advertises it; the setter refuses values outside.
struct FeatureRange {
    int low;
    int high;
    bool Holds(double value) const { return value >= low && value <= high; }  // false for NaN
};
constexpr FeatureRange kExposureRangeUs{1, 5000000};
constexpr FeatureRange kContrastRange{1, 200};
constexpr FeatureRange kGammaRange{1, 1000};
constexpr FeatureRange kSaturationRange{0, 200};
constexpr FeatureRange kSharpnessRange{0, 100};
constexpr FeatureRange kChannelGainRange{10, 400};  // the factors 0.1 to 4.0
constexpr FeatureRange kAeTargetRange{40, 160};
constexpr FeatureRange kTriggerTimeRangeUs{0, 10000000};
constexpr double kMinAnalogGain = 1.0;
constexpr double kMaxAnalogGain = 15.0;

// The sensor readout of a region: how each raw pixel sums up a block of sensor pixels.
enum class Reduction { None, Sum, Average, Skip };

struct PresetDescription {
    int windowWidth = 0;
    int windowHeight = 0;
    Reduction reduction = Reduction::None;
    int factor = 1;
};

// A recording folder (`kbacq record`) that a replay camera serves: the frames its index lists,
// in order, with the time of each from the recording's start.
struct Recording {
    struct Frame {
        std::string file;  // a plain name in the folder
        uint64_t timeUs = 0;
        bool raw = false;  // uncompressed samples, else PNG
    };
    std::filesystem::path folder;
    int width = 0;
    int height = 0;
    bool colour = false;
    int bits = 8;       // of the samples
    bool loop = false;  // after the last frame the first again, else no more frames
    std::vector<Frame> frames;
};
// Misbehaviour a description can plant in a camera (`fault <word>`), one bit each, so that a
// conformance sweep can be shown to catch a camera that breaks its contract.
enum SimFault : unsigned {
    kFaultRepeatFrame = 1u << 0,    // every 8th frame is delivered again under the same number
    kFaultLateFrame = 1u << 1,      // every 10th frame of a streaming camera comes 1 s late
    kFaultDoubleTrigger = 1u << 2,  // a software trigger gives two frames
    kFaultLostTrigger = 1u << 3,    // a software trigger gives none
    kFaultGammaMisread = 1u << 4,   // the gamma reads back one above what the camera holds
    kFaultRegionSize = 1u << 5,     // a custom region with offsets gives frames 8 pixels narrower
    kFaultWaitHangs = 1u << 6,      // the frame wait ignores its time-out, for up to 2 s
};
// How often and by how much the faults strike.
constexpr uint32_t kRepeatFrameEvery = 8;
constexpr uint32_t kLateFrameEvery = 10;
constexpr std::chrono::milliseconds kLateFrameDelay{1000};
constexpr int kRegionSizeShortBy = 8;
constexpr std::chrono::milliseconds kWaitHangsFor{2000};

// One virtual camera as a description file (or the built-in default) gives it.
struct CameraDescription {
    std::string name;
    std::string port;
    int width = 0;
    int height = 0;
    bool mono = false;
    std::array<int, kMaxBitDepths> bitDepths{};
    int bitDepthCount = 0;
    int triggerModeCount = kMaxTriggerModes;
    float gainStep = 0.125f;
    double frameRate = 30.0;
    std::vector<PresetDescription> presets;  // beyond the full sensor
    // The fixed, noise-free ramps that ignore exposure and tone settings, for tests that need
    // exact pixels; otherwise the image model's chart.
    bool stillPicture = false;
    // A replay camera: its frames, size, colour and depth are the recording's.
    std::shared_ptr<const Recording> recording;
    unsigned faults = 0;  // SimFault bits
    bool Faulty(SimFault fault) const { return (faults & fault) != 0; }
};

// Reads a recording's index and checks every file it names; false with `error` set.
bool LoadRecording(const std::filesystem::path& folder, bool loop, Recording& recording,
                   std::string& error);
size_t RecordingFrameBytes(const Recording& recording);

// Parses description text; on failure `error` holds "source:line: reason". A relative replay
// folder is taken from `baseDirectory` (the description file's own), else as it stands.
bool ParseDescriptions(const char* text, size_t size, const char* sourceName,
                       std::vector<CameraDescription>& cameras, std::string& error,
                       const std::filesystem::path& baseDirectory = {});
// Reads and parses a description file; answers a status (0, ParameterInvalid, PathNotFound).
CameraSdkStatus LoadDescriptionFile(const char* path, std::vector<CameraDescription>& cameras,
                                    std::string& error);
// The built-in camera set: the text of cameras-default.txt, compiled in by the build.
extern const char kDefaultCameras[];
extern const size_t kDefaultCamerasSize;
inline constexpr const char* kDefaultCamerasName = "cameras-default.txt";
int DeepestBitDepth(const CameraDescription& camera);
// The analog-gain codes of a camera: from the code that a gain of 1.0 becomes when divided by
// the step and truncated, as callers compute it, to the code of the largest gain.
FeatureRange AnalogGainCodes(const CameraDescription& camera);

// --- Frames ---------------------------------------------------------------------------------

// The sample layout of a camera's raw frames. Colour cameras deliver demosaiced BGR8; mono
// cameras Mono8, or their deepest bit depth in two little-endian bytes.
struct RawFormat {
    uint32_t mediaType = kMediaTypeMono8;
    int bytesPerPixel = 1;
    int depth = 8;        // bits of a raw sample
    int outputDepth = 8;  // bits of a Mono16 output value
    bool colour = false;
};
RawFormat RawFormatOf(const CameraDescription& camera);

// The raw frame size and readout of a region.
struct RegionGeometry {
    int hOffset = 0;
    int vOffset = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    Reduction reduction = Reduction::None;
    int factor = 1;
    int width = 0;   // raw frame width
    int height = 0;  // raw frame height
};

// The reduction factor of a mask by its highest set bit; 1 for an empty mask.
int ReductionFactor(uint32_t mask);
// The readout that a resolution record describes, or false when it does not fit the sensor.
bool RegionOf(const CameraDescription& camera, const ResolutionRecord& record,
              RegionGeometry& region);

// The tone processing of a chart camera, in the order it is applied: channel gains (in
// hundredths) with the colour temperature's red and blue factors (in 1/1024), saturation,
// contrast, gamma, sharpness. Colour-only steps stay neutral on mono cameras.
struct ToneSettings {
    bool active = false;  // some step is not neutral
    int gainBlue = kGainUnit;
    int gainGreen = kGainUnit;
    int gainRed = kGainUnit;
    int tempBlue = 1024;
    int tempRed = 1024;
    int saturation = 100;
    int contrast = 100;
    int gamma = 100;
    int sharpness = 0;
};

// What the image processor applies, from the camera's settings at processing time.
struct IspSettings {
    ToneSettings tone;
    uint32_t outFormat = kMediaTypeMono8;
    bool mirrorH = false;
    bool mirrorV = false;
    int rotation = 0;  // quarter turns clockwise
    bool monochrome = false;
    bool inverse = false;
    int finalWidth = 0;  // both above 0: the image is resized to this size
    int finalHeight = 0;
};

int OutputBytesPerPixel(uint32_t format);  // 0 for a format the simulator does not offer
// The processed colour buffer runs bottom-up, as the maker's does (a device-independent
// bitmap's order): its first row is the image's bottom row. Gray outputs run top to bottom.
inline bool IsBottomUp(uint32_t format) { return format == kMediaTypeBGR8; }
void OutputSize(const IspSettings& isp, int rawWidth, int rawHeight, int& width, int& height);

struct FrameExposure;

// The stampless raw frame of a region.
void BuildBasePattern(const CameraDescription& camera, const RawFormat& raw,
                      const RegionGeometry& region, uint8_t* pixels);
// Writes the frame number into the first kStampBits raw pixels (when the frame has that many).
// Frame `index` of a recording as a full-sensor raw frame; false when its file is no longer
// the frame it was.
bool ReadRecordedFrame(const Recording& recording, size_t index, const RawFormat& raw,
                       uint8_t* pixels);
void StampFrameNumber(uint8_t* pixels, const RawFormat& raw, int width, int height,
                      uint32_t frameNumber);
// The image processor: raw frame to output image, in the output format's row order; a large
// frame in bands on `pool`, when given.
void ProcessFrame(const uint8_t* pixels, const RawFormat& raw, int width, int height,
                  const IspSettings& isp, uint8_t* target, BandPool* pool = nullptr);
// The same image computed pixel by pixel from the pattern's definition, for comparison.
void ComputeExpectedFrame(const CameraDescription& camera, const RawFormat& raw,
                          const RegionGeometry& region, const IspSettings& isp,
                          uint32_t frameNumber, const FrameExposure* exposure, uint8_t* target);
bool ReadStampedFrameNumber(const RawFormat& raw, const RegionGeometry& region,
                            const IspSettings& isp, const uint8_t* image, uint32_t& frameNumber);

// --- The image model (Model.cpp) ----------------------------------------------------------

constexpr int kAlbedoUnit = 16;  // readout codes hold albedo in sixteenths
inline int FullScaleOf(const RawFormat& raw) { return (1 << raw.depth) - 1; }

// What the sensor did for one frame.
struct FrameExposure {
    int64_t exposureUs = 10000;
    int gainMilli = 1000;  // analog gain in thousandths
};

// A readout code's noise-free signal and noise deviation, in raw units of 1/256.
struct SensorLevel {
    int32_t signal = 0;
    int32_t sigma = 0;
};

// The chart's static part read out through a region: codes per raw sample, and the luma codes'
// histogram that the auto exposure meters.
struct SceneReadout {
    struct Bin {
        int code;
        uint32_t count;
    };
    // Left unset by the allocation: the bands that write the rows touch their pages first.
    std::unique_ptr<uint16_t[]> codes;
    std::vector<Bin> lumaHistogram;
    std::vector<uint8_t> usedCodes;  // 1 for each code that occurs
    int highestCode = 0;
    uint64_t id = 0;  // distinct for every readout built
    uint64_t pixelCount = 0;
};

// In bands on `pool`, when given, for a large region.
void BuildSceneReadout(const CameraDescription& camera, const RawFormat& raw,
                       const RegionGeometry& region, SceneReadout& scene, BandPool* pool = nullptr);
// The readout of a sensor and region, kept for the next opens of cameras of the same kind.
std::shared_ptr<const SceneReadout> SharedSceneReadout(const CameraDescription& camera,
                                                       const RawFormat& raw,
                                                       const RegionGeometry& region,
                                                       BandPool* pool = nullptr);
SensorLevel SensorResponse(int code, const FrameExposure& exposure, int fullScale);
int SensorValue(const SensorLevel& level, int noise, int fullScale);
// The chart's mean under an exposure, as 8-bit gray in 1/256.
int64_t MeterChart(const RawFormat& raw, const SceneReadout& scene, const FrameExposure& exposure);
// The exposure of the frame after one taken with `exposure`, for the mean `target`.
int64_t AutoExposureStep(const RawFormat& raw, const SceneReadout& scene,
                         const FrameExposure& exposure, int target);
// What rendering keeps from one frame to the next: each code's response, and its output for each
// noise level, for the exposure they were made for. Owned by its camera (not by a thread: the
// thread-local objects of a thread that ends with its camera have faulted on Windows).
struct ChartCache {
    std::vector<SensorLevel> levels;
    std::vector<uint16_t> outputs;
    std::array<std::vector<uint16_t>, kMaxBands> patched;  // a band's row of codes with the bar
    FrameExposure madeFor{-1, -1};
    uint64_t madeForScene = 0;
    int madeForFull = -1;
};
// A whole raw frame, stamp included, from the static readout and the moving bar; a large one
// in bands on `pool`, when given.
void RenderChartFrame(const CameraDescription& camera, const RawFormat& raw,
                      const RegionGeometry& region, const SceneReadout& scene,
                      const FrameExposure& exposure, uint32_t frameNumber, uint8_t* pixels,
                      ChartCache& cache, BandPool* pool = nullptr);
// Raw pixel (x, y) of a frame from the chart's definition (stamp excluded): one sample a channel.
void ChartRawSample(const CameraDescription& camera, const RawFormat& raw,
                    const RegionGeometry& region, const FrameExposure& exposure,
                    uint32_t frameNumber, int x, int y, int* samples);

ToneSettings ToneOf(const struct CameraSettings& settings, bool colour);
int ChannelGainValue(int v, int gain, int temperature);
int SaturationFactor(int saturation);  // in 1/65536
int SaturatedValue(int v, int luma, int factor);
int ToneValue(int v, int fullScale, int contrast, int gamma);
int SharpeningFactor(int sharpness);  // in 1/4096
int SharpenedValue(int v, int neighbourhoodSum, int factor, int fullScale);
// Tone processing of a raw frame into a raw frame of the same format, the stamp left as it is:
// by tables (in `bands` bands on `pool`, when given), and pixel by pixel from the definition.
void ApplyTone(const RawFormat& raw, int width, int height, const ToneSettings& tone,
               const uint8_t* in, uint8_t* out, BandPool* pool = nullptr, int bands = 1);
void ApplyToneReference(const RawFormat& raw, int width, int height, const ToneSettings& tone,
                        const uint8_t* in, uint8_t* out);

// --- Cameras --------------------------------------------------------------------------------

struct CameraSettings {
    double exposureUs = 10000.0;
    int analogGainCode = 0;
    int gainRed = kGainUnit;
    int gainGreen = kGainUnit;
    int gainBlue = kGainUnit;
    int aeState = 1;
    int aeTarget = 120;
    int frameSpeed = 1;
    int antiFlick = 0;
    int lightFrequency = 0;
    int contrast = 100;
    int gamma = 100;
    int saturation = 100;
    int sharpness = 0;
    int noiseFilter = 0;
    int denoise3dEnable = 0;
    int denoise3dCount = 0;
    std::array<int, 2> mirror{};  // horizontal, vertical
    int rotation = 0;
    int monochrome = 0;
    int inverse = 0;
    int clrTempPreset = 0;
    int clrTempMode = 0;
    int triggerMode = kTriggerContinuous;
    int triggerDelayUs = 0;
    int extTrigJitterUs = 0;
    int extTrigShutterType = 0;
    int strobeMode = 0;
    int strobePolarity = 0;
    int strobeDelayUs = 0;
    int strobePulseWidthUs = 0;
    std::array<int, kIoLineCount> inputModes{};
    std::array<int, kIoLineCount> outputModes{};
    std::array<int, kIoLineCount> outputStates{};
    std::array<int, kIoLineCount> pwmCycles{};
    std::array<int, kIoLineCount> pwmDuties{};
    uint32_t ispOutFormat = kMediaTypeMono8;
    ResolutionRecord resolution{};
};

// The stampless raw frame of the current region (still cameras) or the chart's static readout
// (chart cameras, built at its first use), shared by the producer while it reads it.
struct BasePattern {
    uint64_t generation = 0;
    int width = 0;
    int height = 0;
    RegionGeometry region;
    std::vector<uint8_t> pixels;
    mutable std::once_flag sceneBuilt;
    mutable std::shared_ptr<const SceneReadout> scene;
};
// The chart's readout of a pattern, built once by whichever thread needs it first.
const SceneReadout& SceneOf(const CameraDescription& camera, const RawFormat& raw,
                            const BasePattern& pattern, BandPool* pool = nullptr);

struct SimCamera;

struct RawBuffer {
    enum class State { Free, Producing, Queued, Held };
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    State state = State::Free;
    uint64_t generation = 0;  // pattern whose pixels the buffer holds; 0 for none
    int width = 0;
    int height = 0;
    FrameHeader header{};
};

struct SimCamera {
    int index = 0;
    CameraDescription description;
    RawFormat raw;
    std::vector<TriggerModeEntry> triggerModes;
    std::vector<ResolutionRecord> presets;
    std::vector<MediaTypeEntry> mediaTypes;

    // Held by the registry's mutex.
    int openHandles = 0;

    // Serialises starting and stopping the camera thread; taken before `mutex`.
    std::mutex lifecycle;
    // Whoever renders a chart frame holds it; taken without `mutex`.
    std::mutex chartMutex;
    ChartCache chartCache;
    // Renders and processes large frames in bands; closed with the camera.
    BandPool bands;

    std::mutex mutex;                    // everything below
    std::condition_variable frameReady;  // a frame queued, or the camera closed or lost
    std::condition_variable wake;        // the camera thread has something new to look at
    uint64_t session = 0;                // counts opens; 0 while closed
    bool unplugged = false;
    CameraSettings settings;
    RegionGeometry region;
    std::array<int, kIoLineCount> inputStates{};
    bool playing = false;
    bool stopRequested = false;
    std::thread thread;
    Clock::time_point openedAt;
    Clock::time_point nextTick;
    std::deque<Clock::time_point> pendingTriggers;
    std::vector<std::unique_ptr<RawBuffer>> buffers;
    std::deque<RawBuffer*> queue;
    uint64_t clearEpoch = 0;  // frames begun before a clear are not queued
    uint32_t nextFrameNumber = 1;
    int lostFrames = 0;
    size_t replayNext = 0;             // the recorded frame a replay camera delivers next
    std::vector<uint8_t> replayFrame;  // the camera thread's, for a region of a recorded frame
    std::shared_ptr<const BasePattern> pattern;
    uint64_t patternGeneration = 0;
    // Auto exposure runs from `aeStart` at frame `aeFirstFrame`; aeExposures[k] is the exposure
    // of frame aeFirstFrame + k, extended as frames are asked for, so that every frame number
    // has one exposure and a fresh open with the same settings computes the same frames.
    uint32_t aeFirstFrame = 1;
    double aeStart = 10000.0;  // as set; frames take it rounded to whole microseconds
    std::vector<int64_t> aeExposures;
    // What the sensor did for the newest frames, for expected frames of frames already made.
    struct MadeFrame {
        uint32_t frameNumber = 0;
        FrameExposure exposure;
    };
    std::array<MadeFrame, 64> madeFrames{};
    std::string settingPageTitle;
    int settingPageCreated = 0;
    int settingPageShown = 0;
    // The sensor size CameraGetCapability reports, when a test makes it differ from the real
    // one (0 by 0: the real size).
    int reportedWidth = 0;
    int reportedHeight = 0;
};

// Builds a camera of a description with its capability tables.
std::shared_ptr<SimCamera> MakeCamera(int index, const CameraDescription& description);
// A first open: default settings, the full sensor, a fresh pattern. Caller holds cam.mutex.
void OpenSession(SimCamera& cam, uint64_t session);
// The last close: stops the thread, drops frames and buffers. Caller holds cam.lifecycle only.
void CloseSession(SimCamera& cam);
// Starts or stops the camera thread. Caller holds cam.lifecycle only.
CameraSdkStatus StartStreaming(SimCamera& cam);
void StopStreaming(SimCamera& cam);
// Free-running frames start one period from now. Caller holds cam.mutex.
void RestartTicks(SimCamera& cam);
// Applies a region: new pattern, queued frames dropped. Caller holds cam.mutex.
void ApplyRegion(SimCamera& cam, const ResolutionRecord& record, const RegionGeometry& region);
// Drops queued frames and frames in production. Caller holds cam.mutex.
void ClearQueuedFrames(SimCamera& cam);
// Queues a trigger for the camera thread when the camera plays in `mode`. Caller holds cam.mutex.
void PostTrigger(SimCamera& cam, int mode);
IspSettings IspOf(const SimCamera& cam);
bool IsChart(const SimCamera& cam);
// The sensor's exposure and gain for a frame number: as made, or as the settings give it.
// Caller holds cam.mutex.
FrameExposure ExposureOfFrame(SimCamera& cam, uint32_t frameNumber);
// The exposure in force now (what auto exposure chose for the newest frame). Caller holds
// cam.mutex.
double CurrentExposureUs(SimCamera& cam);
// Auto exposure starts over from `exposureUs` with the next frame. Caller holds cam.mutex.
void RestartAutoExposure(SimCamera& cam, double exposureUs);

// --- Registry -------------------------------------------------------------------------------

struct Registry {
    std::mutex mutex;  // taken before any camera's locks
    bool loaded = false;
    std::vector<std::shared_ptr<SimCamera>> cameras;
    std::map<CameraHandle, std::shared_ptr<SimCamera>> handles;
    CameraHandle nextHandle = 1;
    uint64_t sessions = 0;
    int language = -1;
    std::string loadError;
};

Registry& TheRegistry();
// Reads the camera set at the first use. Caller holds the registry's mutex.
void EnsureLoadedLocked(Registry& registry);
void EnsureLoaded();
// Closes everything and installs a new camera set (from `path`, text, or the default).
enum class CameraSource { Environment, Default, File, Text };
CameraSdkStatus ReloadCameras(CameraSource source, const char* argument, const char* sourceName);
// The camera of an open handle, or null.
std::shared_ptr<SimCamera> CameraOfHandle(CameraHandle handle);
std::shared_ptr<SimCamera> CameraAtIndex(int index);

// --- Journal and injected statuses ----------------------------------------------------------

struct CallGate {
    bool injected = false;
    CameraSdkStatus status = kCameraStatusSuccess;
    // The call does nothing and answers `status`.
    bool replaces() const { return injected && status != kCameraStatusSuccess; }
    // The call's own answer, or success when success was injected.
    CameraSdkStatus finish(CameraSdkStatus own) const { return injected ? status : own; }
};

void AppendArgument(std::string& text, int value);
void AppendArgument(std::string& text, unsigned value);
void AppendArgument(std::string& text, double value);
void AppendArgument(std::string& text, const char* value);
void AppendArgument(std::string& text, const void* value);

// Journals "name(args)" and answers the injected status for the call, if any.
CallGate EnterCall(const char* name, const std::string& arguments);

template <typename... Args>
CallGate BeginCall(const char* name, Args... args) {
    std::string text;
    bool first = true;
    auto append = [&](auto value) {
        if (!first) text += ',';
        first = false;
        AppendArgument(text, value);
    };
    (append(args), ...);
    return EnterCall(name, text);
}

void ClearJournal();
void ClearInjections();
// Gives back the journal's memory at unload.
void ReleaseJournal();

// Runs `body(cam)` on the camera of an open handle with the camera's mutex held; answers the
// handle's fault without running it.
template <typename Body>
CameraSdkStatus WithCameraLock(CameraHandle handle, Body body) {
    const std::shared_ptr<SimCamera> cam = CameraOfHandle(handle);
    if (!cam) return kCameraStatusInvalidHandle;
    std::unique_lock<std::mutex> lock(cam->mutex);
    if (cam->session == 0) return kCameraStatusInvalidHandle;
    if (cam->unplugged) return kCameraStatusDeviceLost;
    return body(*cam, lock);
}

template <typename Body>
CameraSdkStatus WithCamera(CameraHandle handle, Body body) {
    return WithCameraLock(handle,
                          [&](SimCamera& cam, std::unique_lock<std::mutex>&) { return body(cam); });
}

// --- Platform -------------------------------------------------------------------------------

// Keeps the library mapped for as long as a camera thread may run in it.
void KeepLibraryLoaded();
// Whether the unload step may wait for camera threads to end.
bool JoinThreadsAtUnload();

}  // namespace camsim

// Opens an SDK entry: journals the call and answers an injected failure at once.
#define KB_SIM_ENTER(...)                                                       \
    const ::camsim::CallGate gate = ::camsim::BeginCall(__func__, __VA_ARGS__); \
    if (gate.replaces()) return gate.status
