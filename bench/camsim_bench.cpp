// The simulator's grab path (CameraGetImageBuffer, CameraImageProcess, CameraReleaseImageBuffer)
// for a 2448 x 2048 BGR8 frame of a fast free-running camera, beside a memcpy of the same bytes;
// and the image model's cost: one raw frame of the chart (exposure, gain, noise, the moving bar,
// the stamp), the tone processing with every step on, and the default processing into BGR8 and
// Mono8, per camera size, in milliseconds a frame and a megapixel, on one thread (second
// argument 0) and in bands on a camera's pool (1); and what handing bands to the pool costs
// beside starting threads for them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../camsim/SimCore.h"
#include "kbcamsdk/kbcamsdk.h"
#include "kbcamsdk/kbcamsim.h"
#include "sdk/SdkEntryList.h"

// The entry list is expanded with two macros. This one turns an entry into a C prototype, so the
// calls below link to the SDK's functions by name; the other expands to nothing, so entries of
// that form declare nothing here.
#define KB_BENCH_DECLARE_CALLED(Name, Params) extern "C" CameraSdkStatus KBAPI Name Params;
#define KB_BENCH_DECLARE_BOUND(Name, Export)
KB_SDK_ENTRY_LIST(KB_BENCH_DECLARE_CALLED, KB_BENCH_DECLARE_BOUND)

namespace {

constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
// 2448 * 2048 * 3 = 15,040,512 bytes; the cast comes first so that the product is computed in
// size_t rather than int.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
constexpr uint32_t kTimeoutMs = 1000;
// Fast enough that a frame is always waiting: the grab, not the camera, sets the pace.
constexpr const char* kDescription =
    "camera KB-BENCH-500C\nport USB3\nsensor 2448 2048\ntype color\nbits 8\nframe-rate 5000\n";

CameraHandle gHandle = 0;

bool OpenBenchCamera() {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "camsim-bench-cameras.txt";
    std::ofstream(path) << kDescription;
    if (KbSimLoadCameras(path.string().c_str()) != kCameraStatusSuccess) return false;
    DeviceInfoRecord device{};
    int count = 1;
    if (CameraEnumerateDevice(&device, &count) != kCameraStatusSuccess || count != 1) return false;
    if (CameraInit(&device, -1, -1, &gHandle) != kCameraStatusSuccess) return false;
    // A short manual exposure, so that the exposure does not hold the frame rate back.
    return CameraSetAeState(gHandle, 0) == kCameraStatusSuccess &&
           CameraSetExposureTime(gHandle, 100.0) == kCameraStatusSuccess &&
           CameraSetIspOutFormat(gHandle, kMediaTypeBGR8) == kCameraStatusSuccess;
}

// The camera plays during this benchmark only: its thread would take time from the others.
void BM_GrabProcessRelease(benchmark::State& state) {
    std::vector<uint8_t> target(kFrameBytes);
    if (CameraPlay(gHandle) != kCameraStatusSuccess) state.SkipWithError("the camera did not play");
    for (auto _ : state) {
        FrameHeader header{};
        uint8_t* raw = nullptr;
        if (CameraGetImageBuffer(gHandle, &header, &raw, kTimeoutMs) != kCameraStatusSuccess) {
            state.SkipWithError("no frame");
            break;
        }
        CameraImageProcess(gHandle, raw, target.data(), &header);
        CameraReleaseImageBuffer(gHandle, raw);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    CameraPause(gHandle);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
    state.counters["lost"] = KbSimLostFrameCount(0);
}

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<uint8_t> source(kFrameBytes, 0x5A);
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

// The image model on its own, per camera: the sizes of the default cameras and a 20-megapixel
// one (described at 6 frames a second in colour, 18 in mono).
struct ModelCamera {
    const char* label;
    int width;
    int height;
    bool mono;
    int bits;
};
constexpr ModelCamera kModelCameras[] = {
    {"1280x1024 colour", 1280, 1024, false, 8},
    {"2448x2048 mono12", 2448, 2048, true, 12},
    {"5472x3648 colour", 5472, 3648, false, 8},
    {"5472x3648 mono12", 5472, 3648, true, 12},
};

struct ModelFixture {
    camsim::CameraDescription description;
    camsim::RawFormat raw;
    camsim::RegionGeometry region;
    camsim::SceneReadout scene;
    std::vector<uint8_t> frame;

    explicit ModelFixture(const ModelCamera& c) {
        description.width = c.width;
        description.height = c.height;
        description.mono = c.mono;
        description.bitDepths[0] = c.bits;
        description.bitDepthCount = 1;
        raw = camsim::RawFormatOf(description);
        ResolutionRecord full{};
        full.windowWidth = c.width;
        full.windowHeight = c.height;
        camsim::RegionOf(description, full, region);
        camsim::BuildSceneReadout(description, raw, region, scene);
        frame.resize(static_cast<size_t>(c.width) * c.height * raw.bytesPerPixel);
    }
};

void SetPerMegapixel(benchmark::State& state, const ModelCamera& c) {
    const double megapixels = static_cast<double>(c.width) * c.height / 1e6;
    state.counters["ms_per_MP"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * megapixels * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The pool of the bands when the benchmark's second argument is 1, else none (one thread).
struct Bands {
    camsim::BandPool pool;
    camsim::BandPool* used;
    std::string label;
    Bands(benchmark::State& state, const ModelCamera& c)
        : used(state.range(1) != 0 ? &pool : nullptr),
          label(
              std::string(c.label) + ", " +
              std::to_string(used != nullptr ? camsim::BandCount(int64_t{c.width} * c.height) : 1) +
              " band(s)") {}
};

// One raw frame: exposure, gain, noise, the bar and the stamp, a new frame number each time.
void BM_ChartFrame(benchmark::State& state) {
    const ModelCamera& c = kModelCameras[state.range(0)];
    ModelFixture m(c);
    Bands bands(state, c);
    const camsim::FrameExposure exposure{8000, 2500};
    uint32_t number = 1;
    camsim::ChartCache cache;
    for (auto _ : state) {
        camsim::RenderChartFrame(m.description, m.raw, m.region, m.scene, exposure, number++,
                                 m.frame.data(), cache, bands.used);
        benchmark::DoNotOptimize(m.frame.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(bands.label);
    SetPerMegapixel(state, c);
}

// The static readout of the chart that a camera builds at its first frame after a region change.
void BM_SceneReadout(benchmark::State& state) {
    const ModelCamera& c = kModelCameras[state.range(0)];
    ModelFixture m(c);
    Bands bands(state, c);
    for (auto _ : state) {
        camsim::SceneReadout scene;
        camsim::BuildSceneReadout(m.description, m.raw, m.region, scene, bands.used);
        benchmark::DoNotOptimize(scene.codes.get());
    }
    state.SetLabel(bands.label);
    SetPerMegapixel(state, c);
}

// The image processor with every tone step on (channel gains, colour temperature, saturation,
// contrast, gamma, sharpness) into the camera's own output format.
void BM_ToneAndConvert(benchmark::State& state) {
    const ModelCamera& c = kModelCameras[state.range(0)];
    ModelFixture m(c);
    camsim::ChartCache cache;
    camsim::RenderChartFrame(m.description, m.raw, m.region, m.scene, {8000, 1000}, 1,
                             m.frame.data(), cache);
    camsim::IspSettings isp;
    isp.outFormat = c.mono ? kMediaTypeMono8 : kMediaTypeBGR8;
    camsim::CameraSettings settings;
    settings.gainRed = 130;
    settings.gainBlue = 90;
    settings.clrTempMode = 1;
    settings.clrTempPreset = 1;
    settings.saturation = 150;
    settings.contrast = 120;
    settings.gamma = 80;
    settings.sharpness = 50;
    isp.tone = camsim::ToneOf(settings, !c.mono);
    std::vector<uint8_t> target(static_cast<size_t>(c.width) * c.height *
                                camsim::OutputBytesPerPixel(isp.outFormat));
    Bands bands(state, c);
    for (auto _ : state) {
        camsim::ProcessFrame(m.frame.data(), m.raw, c.width, c.height, isp, target.data(),
                             bands.used);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(bands.label);
    SetPerMegapixel(state, c);
}

// The image processor at the default settings (no tone step), as a grab in BGR24 (third
// argument 0) or Gray (1) asks for it: a row copy into the bottom-up buffer, or luma.
void BM_DefaultProcess(benchmark::State& state) {
    const ModelCamera& c = kModelCameras[state.range(0)];
    ModelFixture m(c);
    camsim::ChartCache cache;
    camsim::RenderChartFrame(m.description, m.raw, m.region, m.scene, {8000, 1000}, 1,
                             m.frame.data(), cache);
    camsim::IspSettings isp;
    isp.outFormat = state.range(2) == 0 ? kMediaTypeBGR8 : kMediaTypeMono8;
    isp.tone = camsim::ToneOf(camsim::CameraSettings{}, !c.mono);
    std::vector<uint8_t> target(static_cast<size_t>(c.width) * c.height *
                                camsim::OutputBytesPerPixel(isp.outFormat));
    Bands bands(state, c);
    for (auto _ : state) {
        camsim::ProcessFrame(m.frame.data(), m.raw, c.width, c.height, isp, target.data(),
                             bands.used);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(bands.label + (state.range(2) == 0 ? ", BGR8" : ", Mono8"));
    SetPerMegapixel(state, c);
}

// Handing bands to a pool's waiting threads: each band waits until every band has begun, so
// that they surely run on threads of their own; beside starting and joining a thread for each
// band but the caller's, as threads started for every frame would.
void BM_BandHandOver(benchmark::State& state) {
    camsim::BandPool pool;
    std::atomic<int> begun{0};
    const std::function<void(int)> meet = [&](int) {
        ++begun;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        while (begun.load() < camsim::kMaxBands && std::chrono::steady_clock::now() < giveUp) {
        }
    };
    for (auto _ : state) {
        begun = 0;
        pool.Run(camsim::kMaxBands, meet);
    }
}

void BM_ThreadsStartedForBands(benchmark::State& state) {
    for (auto _ : state) {
        std::thread threads[camsim::kMaxBands - 1];
        for (int i = 0; i < camsim::kMaxBands - 1; ++i)
            threads[i] = std::thread([i] { benchmark::DoNotOptimize(i); });
        for (std::thread& t : threads) t.join();
    }
}

void OneThreadAndBands(benchmark::internal::Benchmark* b) {
    for (int camera = 0; camera < 4; ++camera)
        for (int pooled = 0; pooled < 2; ++pooled) b->Args({camera, pooled});
}

void DefaultProcessCases(benchmark::internal::Benchmark* b) {
    for (int camera : {0, 2})
        for (int pooled = 0; pooled < 2; ++pooled)
            for (int gray = 0; gray < 2; ++gray) b->Args({camera, pooled, gray});
}

BENCHMARK(BM_ChartFrame)->Apply(OneThreadAndBands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneReadout)->Apply(OneThreadAndBands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneAndConvert)
    ->Apply(OneThreadAndBands)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DefaultProcess)
    ->Apply(DefaultProcessCases)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BandHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThreadsStartedForBands)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GrabProcessRelease)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The camera has to be open before any benchmark runs, because the grab benchmark uses gHandle
    // without opening it.
    if (!OpenBenchCamera()) {
        std::fprintf(stderr, "camsim_bench: the benchmark camera did not open\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CameraUnInit(gHandle);
    return 0;
}
