// kbacq record of the simulated 1280x1024 colour camera (its chart with sensor noise): PNG and
// --raw at the camera's 60 frames a second for a minute (frames written, frames dropped), the
// simulated 2448x2048 mono camera likewise in Gray 8 at its 20 frames a second, and --raw from a
// camera as fast as the simulator makes frames beside a plain sequential write of the same
// bytes, as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchEnvironment.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCameras =
    "camera KB-U3-130C\nport USB3\nsensor 1280 1024\ntype color\nframe-rate 60\n"
    "camera KB-GE-500M\nport USB3\nsensor 2448 2048\ntype mono\nframe-rate 20\n"
    "camera KB-FAST-C\nport USB3\nsensor 1280 1024\ntype color\npicture still\n"
    "frame-rate 100000\n";
// A minute of each camera's frames.
constexpr int kColourMinute = 60 * 60;
constexpr int kMonoMinute = 20 * 60;
constexpr size_t kFrameBytes = 1280 * 1024 * 3;

struct Recorded {
    bool ok = false;
    double written = 0, grabbed = 0, dropped = 0, fps = 0, megabytesPerSecond = 0, seconds = 0;
    double cpuSeconds = 0;  // of kbacq, all its threads: how much of the machine writing takes
};

// The processor time of the children waited for so far.
double ChildrenCpuSeconds() {
#ifndef _WIN32
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0.0;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
    return 0.0;
#endif
}

std::string Work(const std::string& name) { return bench::BinaryDirectory() + "/" + name; }

// Runs kbacq record and reads its summary.
Recorded Record(const std::string& options) {
    Recorded result;
    const std::string cameras = Work("record_bench_cameras.txt");
    std::ofstream(cameras) << kCameras;
    static std::string camerasVariable = "KB_CAMSIM_CAMERAS=" + cameras;
    putenv(camerasVariable.data());
    const std::string out = Work("record_bench_out");
    std::error_code error;
    std::filesystem::remove_all(out, error);
    const std::string summary = Work("record_bench_summary.txt");
    std::ostringstream command;
    command << '"' << bench::BinaryDirectory() << "/kbacq\" record " << options << " --out \""
            << out << "\" > \"" << summary << "\" 2>&1";
    const double cpuBefore = ChildrenCpuSeconds();
    const int status = std::system(command.str().c_str());
    result.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    std::ifstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frames ", 0) == 0)
            std::sscanf(line.c_str(), "frames %lf written of %lf grabbed, %lf dropped",
                        &result.written, &result.grabbed, &result.dropped);
        if (line.rfind("rate ", 0) == 0)
            std::sscanf(line.c_str(), "rate %lf frames/s grabbed, %lf MB/s", &result.fps,
                        &result.megabytesPerSecond);
        if (line.rfind("duration ", 0) == 0)
            std::sscanf(line.c_str(), "duration %lf", &result.seconds);
    }
    // A recording that dropped frames ends with its own code; the counters tell the drops.
    result.ok = result.written > 0 && (status == 0 || result.dropped > 0);
    std::filesystem::remove_all(out, error);
    return result;
}

// The same bytes in one file, frame by frame: what the disk takes.
double SequentialMegabytesPerSecond(size_t frames) {
    const std::string path = Work("record_bench_sequential.bin");
    std::vector<char> frame(kFrameBytes, 0x55);
    const Clock::time_point start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0.0;
    for (size_t i = 0; i < frames; ++i) std::fwrite(frame.data(), 1, frame.size(), file);
    std::fclose(file);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::remove(path.c_str());
    return seconds > 0 ? static_cast<double>(frames * kFrameBytes) / 1e6 / seconds : 0.0;
}

void Report(benchmark::State& state, const Recorded& r) {
    state.counters["written"] = r.written;
    state.counters["dropped"] = r.dropped;
    state.counters["fps"] = r.fps;
    state.counters["MBps"] = r.megabytesPerSecond;
    // The cores kept busy, and the processor time a frame takes, grab and write together.
    if (r.seconds > 0) state.counters["cores_busy"] = r.cpuSeconds / r.seconds;
    if (r.written > 0) state.counters["cpu_ms_per_frame"] = r.cpuSeconds * 1e3 / r.written;
}

// At the camera's rate: the recording keeps up when nothing is dropped.
void BM_RecordAtCameraRate(benchmark::State& state, const char* options) {
    if (!bench::PrepareEnvironment("record_bench", kCameras)) {
        state.SkipWithError("the simulator's cameras did not load");
        return;
    }
    Recorded r;
    for (auto _ : state) {
        r = Record(std::string(options) + " --count " + std::to_string(state.range(0)));
        if (!r.ok) state.SkipWithError("kbacq record failed");
        state.SetIterationTime(r.seconds);
    }
    Report(state, r);
}
BENCHMARK_CAPTURE(BM_RecordAtCameraRate, png, "--device KB-U3-130C --color-space BGR24")
    ->Arg(kColourMinute)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAtCameraRate, raw, "--device KB-U3-130C --color-space BGR24 --raw")
    ->Arg(kColourMinute)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAtCameraRate, png_gray8_2448,
                  "--device KB-GE-500M --color-space Gray --bits 8")
    ->Arg(kMonoMinute)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// --raw from a camera faster than any disk, beside a plain write of the same bytes.
void BM_RecordRawBesideSequentialWrite(benchmark::State& state) {
    if (!bench::PrepareEnvironment("record_bench", kCameras)) {
        state.SkipWithError("the simulator's cameras did not load");
        return;
    }
    Recorded r;
    double sequential = 0;
    for (auto _ : state) {
        r = Record("--device KB-FAST-C --color-space BGR24 --raw --buffer 1024 --count " +
                   std::to_string(state.range(0)));
        // Drops are expected here: the camera outruns the disk.
        if (r.written == 0) state.SkipWithError("kbacq record wrote nothing");
        sequential = SequentialMegabytesPerSecond(static_cast<size_t>(r.written));
        state.SetIterationTime(r.seconds);
    }
    Report(state, r);
    state.counters["sequential_MBps"] = sequential;
    state.counters["raw_to_sequential"] = sequential > 0 ? r.megabytesPerSecond / sequential : 0;
}
BENCHMARK(BM_RecordRawBesideSequentialWrite)
    ->Arg(600)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
