// Ending a waiting grab with do_abort_grab, through the HALCON stand-in, the interface and the
// simulated SDK: the time from the abort call to the return of a grab that waits for a hardware
// trigger (synchronous and asynchronous), beside the free-running frame rate of grabs whose wait
// is taken in abortable slices, and of the same SDK calls with the one unsliced wait that a grab
// took before aborts were possible.
//
// AbortLatency reports the mean latency as its time (manual timing) and the worst as max_ms;
// the abort lands at a random point of a slice. FreeRunningGrabs (the interface) and
// FreeRunningSingleWait (the bare SDK calls) report frames per second (fps) beside the camera's
// own rate (camera_fps): at 60 fps every grab's wait spans several slices, the fast camera is
// bound by the path. Run: build/release/bin/abort_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AcqInterface.h"
#include "BenchEnvironment.h"
#include "halcon/standin.h"
#include "kbcamsdk/kbcamsim.h"
#include "platform/Platform.h"
#include "sdk/SdkExportDeclarations.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kInterfaceName = "Korbelanti";
constexpr int kTriggeredCamera = 0;

// A camera that waits for its trigger, one that runs at a rate below a slice's (so every grab's
// wait spans several slices), and one far above what the path can take.
constexpr const char* kBenchCameras =
    "camera ABORT-TRIGGERED\n"
    "port USB3\n"
    "sensor 640 480\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 60\n"
    "camera ABORT-60FPS\n"
    "port USB3\n"
    "sensor 640 480\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 60\n"
    "camera ABORT-FAST\n"
    "port USB3\n"
    "sensor 640 480\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 100000\n";
constexpr int32_t kTriggerHardware = 2;
constexpr int32_t kWaitWithoutLimit = -1;
constexpr uint32_t kSingleWaitMs = 1000;
constexpr double kMillisecondsPerSecond = 1000.0;

struct Camera {
    const char* device;
    double rate;
};
constexpr Camera k60Fps = {"ABORT-60FPS", 60.0};
constexpr Camera kFast = {"ABORT-FAST", 100000.0};

Herror SetInt(int32_t handle, const char* name, int32_t value) {
    Hcpar v{};
    v.type = LONG_PAR;
    v.par.l = value;
    return set_framegrabber_param(handle, name, &v, 1);
}

int32_t Open(const char* device) {
    int32_t handle = -1;
    if (open_framegrabber(kInterfaceName, 1, 1, 0, 0, 0, 0, "default", 8, "Gray", nullptr, 0,
                          "false", "default", device, 0, 0, &handle) != H_MSG_OK)
        return -1;
    return handle;
}

// A second HALCON thread that grabs when told and notes when its grab returned.
class Grabber {
public:
    Grabber(int32_t handle, bool async)
        : handle_(handle), async_(async), thread_([this] { Run(); }) {}
    ~Grabber() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Start() {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
        done_ = false;
        wake_.notify_all();
    }
    // The status and the moment the grab returned.
    Herror Finish(Clock::time_point* returned) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return done_; });
        *returned = returned_;
        return status_;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || quit_; });
            if (quit_) return;
            pending_ = false;
            lock.unlock();
            const Himage* images = nullptr;
            int32_t count = 0;
            const Herror status = async_ ? grab_image_async(handle_, -1.0, &images, &count)
                                         : grab_image(handle_, &images, &count);
            const Clock::time_point returned = Clock::now();
            lock.lock();
            status_ = status;
            returned_ = returned;
            done_ = true;
            wake_.notify_all();
        }
    }

    const int32_t handle_;
    const bool async_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool done_ = false;
    bool quit_ = false;
    Herror status_ = 0;
    Clock::time_point returned_;
    std::thread thread_;
};

// Waits until the simulator has seen the grab's first wait for a frame.
void AwaitWaitingGrab() {
    while (KbSimJournalCountCalls("CameraGetImageBuffer") == 0) std::this_thread::yield();
}

void AbortLatency(benchmark::State& state, bool async) {
    if (!bench::PrepareEnvironment("abort_bench", kBenchCameras)) {
        state.SkipWithError("environment not prepared");
        return;
    }
    const int32_t handle = Open("ABORT-TRIGGERED");
    if (handle < 0 || SetInt(handle, "trigger_mode", kTriggerHardware) != H_MSG_OK ||
        SetInt(handle, "grab_timeout", kWaitWithoutLimit) != H_MSG_OK ||
        (async && grab_image_start(handle, -1.0) != H_MSG_OK)) {
        state.SkipWithError("open failed");
        return;
    }
    double worst = 0.0;
    {
        Grabber grabber(handle, async);
        // The abort lands anywhere within a slice.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> phaseUs(0, static_cast<int>(kWaitSliceMs) * 1000);
        for (auto _ : state) {
            KbSimJournalClear();
            grabber.Start();
            AwaitWaitingGrab();
            std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
            const Clock::time_point call = Clock::now();
            SetInt(handle, "do_abort_grab", 1);
            Clock::time_point returned;
            if (grabber.Finish(&returned) != kStatusAborted) {
                state.SkipWithError("the grab was not aborted");
                break;
            }
            const std::chrono::duration<double> latency = returned - call;
            state.SetIterationTime(latency.count());
            worst = std::max(worst, latency.count());
        }
    }
    close_framegrabber(handle);
    state.counters["max_ms"] = worst * kMillisecondsPerSecond;
}

// Asynchronous grabs of a free-running camera through the interface: each wait in slices.
void FreeRunningGrabs(benchmark::State& state, const Camera& camera) {
    if (!bench::PrepareEnvironment("abort_bench", kBenchCameras)) {
        state.SkipWithError("environment not prepared");
        return;
    }
    const int32_t handle = Open(camera.device);
    if (handle < 0 || grab_image_start(handle, -1.0) != H_MSG_OK) {
        state.SkipWithError("open failed");
        return;
    }
    const Himage* images = nullptr;
    int32_t count = 0;
    grab_image_async(handle, -1.0, &images, &count);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (grab_image_async(handle, -1.0, &images, &count) != H_MSG_OK) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(images);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    close_framegrabber(handle);
    state.counters["fps"] = double(state.iterations()) / elapsed.count();
    state.counters["camera_fps"] = camera.rate;
}

// The SDK calls of a grab, with the one unsliced wait of the whole time-out.
void FreeRunningSingleWait(benchmark::State& state, const Camera& camera) {
    if (!bench::PrepareEnvironment("abort_bench", kBenchCameras)) {
        state.SkipWithError("environment not prepared");
        return;
    }
    std::vector<DeviceInfoRecord> list(16);
    int found = static_cast<int>(list.size());
    CameraHandle handle = 0;
    if (CameraEnumerateDevice(list.data(), &found) != kCameraStatusSuccess) {
        state.SkipWithError("no camera");
        return;
    }
    for (int i = 0; i < found; ++i)
        if (std::string(list[i].friendlyName) == camera.device)
            CameraInit(&list[i], -1, -1, &handle);
    if (handle == 0 || CameraPlay(handle) != kCameraStatusSuccess) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<uint8_t> target(size_t(640) * 480 * 3 + 1024);
    FrameHeader header{};
    uint8_t* raw = nullptr;
    CameraGetImageBuffer(handle, &header, &raw, kSingleWaitMs);
    if (raw != nullptr) CameraReleaseImageBuffer(handle, raw);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (CameraGetImageBuffer(handle, &header, &raw, kSingleWaitMs) != kCameraStatusSuccess) {
            state.SkipWithError("grab failed");
            break;
        }
        CameraImageProcess(handle, raw, target.data(), &header);
        CameraReleaseImageBuffer(handle, raw);
        CameraImageOverlay(handle, target.data(), &header);
        benchmark::DoNotOptimize(target.data());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    CameraUnInit(handle);
    state.counters["fps"] = double(state.iterations()) / elapsed.count();
    state.counters["camera_fps"] = camera.rate;
}

BENCHMARK_CAPTURE(AbortLatency, sync_hardware_trigger, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_CAPTURE(AbortLatency, async_hardware_trigger, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_CAPTURE(FreeRunningGrabs, camera_60fps, k60Fps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(120);
BENCHMARK_CAPTURE(FreeRunningSingleWait, camera_60fps, k60Fps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(120);
BENCHMARK_CAPTURE(FreeRunningGrabs, camera_fast, kFast)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FreeRunningSingleWait, camera_fast, kFast)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
