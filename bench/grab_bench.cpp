// End-to-end asynchronous grabs of a free-running simulated camera at 2448 x 2048, through the
// HALCON stand-in, the interface and the simulated SDK, beside the rate that a memcpy of the
// delivered frame's bytes alone allows. Each grab benchmark reports frames per second (fps),
// the memcpy rate of the same bytes (memcpy_fps) and their ratio (vs_memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchEnvironment.h"
#include "PixelFormats.h"
#include "halcon/standin.h"
#include "kbcamsdk/kbcamsim.h"
#include "platform/Platform.h"

namespace {

constexpr int32_t kWidth = 2448;
constexpr int32_t kHeight = 2048;
constexpr const char* kInterfaceName = "Korbelanti";

// A frame rate far above what the path can take, so that the camera never waits.
constexpr const char* kBenchCameras =
    "camera BENCH-MONO\n"
    "port USB3\n"
    "sensor 2448 2048\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 100000\n"
    "camera BENCH-COLOR\n"
    "port USB3\n"
    "sensor 2448 2048\n"
    "type color\n"
    "bits 8\n"
    "frame-rate 100000\n";

// HALCON's run-time value that picks the colour split's traversal: above 8 one pass, else three.
constexpr int32_t kSinglePassHint = 16;
constexpr int32_t kThreePassHint = 8;

constexpr int32_t kOpenBits = 8;

struct GrabMode {
    const char* device;
    const char* colorSpace;
    int32_t cacheLineHint;
};
constexpr GrabMode kGray = {"BENCH-MONO", kColorSpaceGray, kSinglePassHint};
constexpr GrabMode kBgr24 = {"BENCH-COLOR", kColorSpaceBgr24, kSinglePassHint};
constexpr GrabMode kBgr24ThreePass = {"BENCH-COLOR", kColorSpaceBgr24, kThreePassHint};

// The bytes of one delivered frame, as the format table sizes its pixels.
size_t FrameBytes(const GrabMode& mode) {
    const PixelFormat* format = FindPixelFormat(mode.colorSpace, kOpenBits);
    return size_t(kWidth) * size_t(kHeight) * size_t(format != nullptr ? format->bytesPerPixel : 0);
}

// Frames per second of memcpy of `bytes`, between buffers as large as a frame.
double MemcpyFramesPerSecond(size_t bytes) {
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    constexpr int kWarmup = 3;
    constexpr int kCopies = 40;
    for (int i = 0; i < kWarmup; ++i) std::memcpy(target.data(), source.data(), bytes);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return kCopies / elapsed.count();
}

void GrabAsync(benchmark::State& state, const GrabMode& mode) {
    if (!bench::PrepareEnvironment("grab_bench", kBenchCameras)) {
        state.SkipWithError("environment not prepared");
        return;
    }
    HStandinSetCacheLineHint(mode.cacheLineHint);
    int32_t handle = -1;
    Herror status =
        open_framegrabber(kInterfaceName, 1, 1, 0, 0, 0, 0, "default", kOpenBits, mode.colorSpace,
                          nullptr, 0, "false", "default", mode.device, 0, 0, &handle);
    if (status != H_MSG_OK || grab_image_start(handle, -1.0) != H_MSG_OK) {
        state.SkipWithError("open failed");
        return;
    }
    const Himage* images = nullptr;
    int32_t count = 0;
    // The first frame starts the camera's pipeline.
    grab_image_async(handle, -1.0, &images, &count);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (grab_image_async(handle, -1.0, &images, &count) != H_MSG_OK) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(images);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    close_framegrabber(handle);

    size_t frameBytes = FrameBytes(mode);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes));
    double rate = double(state.iterations()) / elapsed.count();
    double memcpyRate = MemcpyFramesPerSecond(frameBytes);
    state.counters["fps"] = rate;
    state.counters["memcpy_fps"] = memcpyRate;
    state.counters["vs_memcpy"] = rate / memcpyRate;
}

void MemcpyFrame(benchmark::State& state, const GrabMode& mode) {
    size_t bytes = FrameBytes(mode);
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(MemcpyFrame, gray, kGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GrabAsync, gray, kGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(MemcpyFrame, bgr24, kBgr24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GrabAsync, bgr24, kBgr24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GrabAsync, bgr24_three_pass, kBgr24ThreePass)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
