// The simulator's grab path (CameraGetImageBuffer, CameraImageProcess, CameraReleaseImageBuffer)
// for a 2448 x 2048 BGR8 frame of a fast free-running camera, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Leaves the playing camera's handle in gHandle, which the grab benchmark and main use. The
// description must be loaded before the enumeration, which has to find exactly the one camera it
// names.
bool OpenBenchCamera() {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "camsim-bench-cameras.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the simulator reads it.
    std::ofstream(path) << kDescription;
    if (KbSimLoadCameras(path.string().c_str()) != kCameraStatusSuccess) return false;
    DeviceInfoRecord device{};
    // Goes in as the capacity of the one-record list and comes back as the number of cameras
    // found.
    int count = 1;
    if (CameraEnumerateDevice(&device, &count) != kCameraStatusSuccess || count != 1) return false;
    if (CameraInit(&device, -1, -1, &gHandle) != kCameraStatusSuccess) return false;
    // The output format is set before play starts, so that frames are converted to three bytes a
    // pixel, the size the target buffer is made for.
    return CameraSetIspOutFormat(gHandle, kMediaTypeBGR8) == kCameraStatusSuccess &&
           CameraPlay(gHandle) == kCameraStatusSuccess;
}

void BM_GrabProcessRelease(benchmark::State& state) {
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        FrameHeader header{};
        uint8_t* raw = nullptr;
        if (CameraGetImageBuffer(gHandle, &header, &raw, kTimeoutMs) != kCameraStatusSuccess) {
            state.SkipWithError("no frame");
            break;
        }
        CameraImageProcess(gHandle, raw, target.data(), &header);
        // Pairs with the successful get above; raw is not used after this call.
        CameraReleaseImageBuffer(gHandle, raw);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the frame's bytes as read, so the writes to target cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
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
