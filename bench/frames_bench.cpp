// Throughput of the frame conversion kernels beside memcpy of the same source bytes, for frames
// that stay in the cache (hot) and for frames rotated through far more memory than the
// last-level cache holds (cold). Each benchmark reports the source bytes it moved per second and
// its ratio to the memcpy benchmark of its group (vs_memcpy), which runs first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "PixelFormats.h"
#include "frames/FrameKernels.h"

namespace {

using frames::Isa;
using frames::KernelPath;
using frames::Stores;

// Cold frames rotate through at least this much source and destination memory, several times a
// last-level cache of today's processors.
constexpr size_t kColdFootprintBytes = size_t{512} << 20;
constexpr size_t kPageBytes = 4096;
// The board's frame buffer is only promised a 16-byte boundary; HALCON's images the same.
constexpr size_t kSourceOffset = 16;
constexpr size_t kDestinationOffset = 48;

enum class Kernel { kGray8, kGray16, kSplit, kSplitThreePass };

struct KernelInfo {
    Kernel kernel;
    const char* name;
    FrameCopy copy;  // the format table's copy the kernel does, which sizes its pixels
    bool colour;
};

constexpr KernelInfo kKernels[] = {
    {Kernel::kGray8, "gray8", FrameCopy::Gray8Clamped, false},
    {Kernel::kGray16, "gray16", FrameCopy::Gray16, false},
    {Kernel::kSplit, "split", FrameCopy::SplitBgr24, true},
    {Kernel::kSplitThreePass, "split3", FrameCopy::SplitBgr24, true},
};

// Bytes a pixel of the formats that use `copy`, source and destination alike.
constexpr size_t BytesPerPixelOf(FrameCopy copy) {
    for (const PixelFormat& format : kPixelFormats) {
        if (format.copy == copy) {
            return static_cast<size_t>(format.bytesPerPixel);
        }
    }
    return 0;
}

struct FrameSize {
    int32_t width;
    int32_t height;
};

constexpr FrameSize kSizes[] = {{1280, 1024}, {2448, 2048}, {5472, 3648}};

enum class Temperature { kHot, kCold };

enum class Method { kMemcpy, kForced, kDefault };

struct Variant {
    const char* name;
    Method method;
    KernelPath path;
    bool colourOnly;  // a level with a kernel of its own for colour alone
};

constexpr Variant kVariants[] = {
    {"memcpy", Method::kMemcpy, {Isa::kScalar, Stores::kAuto}, false},
    {"scalar", Method::kForced, {Isa::kScalar, Stores::kAuto}, false},
    {"sse2-cached", Method::kForced, {Isa::kSse2, Stores::kCached}, false},
    {"sse2-streaming", Method::kForced, {Isa::kSse2, Stores::kStreaming}, false},
    {"ssse3-cached", Method::kForced, {Isa::kSsse3, Stores::kCached}, true},
    {"ssse3-streaming", Method::kForced, {Isa::kSsse3, Stores::kStreaming}, true},
    {"avx2-cached", Method::kForced, {Isa::kAvx2, Stores::kCached}, false},
    {"avx2-streaming", Method::kForced, {Isa::kAvx2, Stores::kStreaming}, false},
    {"default", Method::kDefault, {Isa::kScalar, Stores::kAuto}, false},
};

// Source and destination frames, each frame on its own pages, all touched before timing.
struct Arena {
    size_t sourceBytes = 0;
    size_t destinationBytes = 0;
    size_t frameCount = 0;
    size_t sourceStride = 0;
    size_t destinationStride = 0;
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;

    const uint8_t* Source(size_t frame) const {
        return source.data() + frame * sourceStride + kSourceOffset;
    }
    uint8_t* Destination(size_t frame) {
        return destination.data() + frame * destinationStride + kDestinationOffset;
    }
};

size_t RoundUpToPage(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// One arena at a time, kept while consecutive benchmarks use frames of the same size.
Arena& ArenaFor(size_t frameBytes) {
    static Arena arena;
    if (arena.sourceBytes == frameBytes) {
        return arena;
    }
    arena = Arena{};
    arena.sourceBytes = frameBytes;
    arena.destinationBytes = frameBytes;
    arena.sourceStride = RoundUpToPage(frameBytes + kPageBytes);
    arena.destinationStride = arena.sourceStride;
    const size_t perFrame = arena.sourceStride + arena.destinationStride;
    arena.frameCount = std::max<size_t>(2, (kColdFootprintBytes + perFrame - 1) / perFrame);
    arena.source.resize(arena.sourceStride * arena.frameCount + kPageBytes);
    arena.destination.resize(arena.destinationStride * arena.frameCount + kPageBytes);
    // Camera-like content with saturated pixels, so the clamp has work.
    uint32_t state = 1;
    for (uint8_t& b : arena.source) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return arena;
}

void Convert(Kernel kernel, const Variant& variant, const uint8_t* src, uint8_t* dst,
             FrameSize size, size_t frameBytes) {
    const size_t planeBytes = frameBytes / 3;
    switch (variant.method) {
        case Method::kMemcpy: std::memcpy(dst, src, frameBytes); return;
        case Method::kForced:
            switch (kernel) {
                case Kernel::kGray8:
                    frames::CopyGray8Clamped(src, dst, size.width, size.height, variant.path);
                    return;
                case Kernel::kGray16:
                    frames::CopyGray16(src, reinterpret_cast<uint16_t*>(dst), size.width,
                                       size.height, variant.path);
                    return;
                case Kernel::kSplit:
                    frames::SplitBgr24Flipped(src, dst, dst + planeBytes, dst + 2 * planeBytes,
                                              size.width, size.height, variant.path);
                    return;
                case Kernel::kSplitThreePass:
                    frames::SplitBgr24FlippedThreePass(src, dst, dst + planeBytes,
                                                       dst + 2 * planeBytes, size.width,
                                                       size.height, variant.path);
                    return;
            }
            return;
        case Method::kDefault:
            switch (kernel) {
                case Kernel::kGray8:
                    frames::CopyGray8Clamped(src, dst, size.width, size.height);
                    return;
                case Kernel::kGray16:
                    frames::CopyGray16(src, reinterpret_cast<uint16_t*>(dst), size.width,
                                       size.height);
                    return;
                case Kernel::kSplit:
                    frames::SplitBgr24Flipped(src, dst, dst + planeBytes, dst + 2 * planeBytes,
                                              size.width, size.height);
                    return;
                case Kernel::kSplitThreePass:
                    frames::SplitBgr24FlippedThreePass(
                        src, dst, dst + planeBytes, dst + 2 * planeBytes, size.width, size.height);
                    return;
            }
            return;
    }
}

using GroupKey = std::tuple<Kernel, int32_t, Temperature>;

// The memcpy rate of each group, in bytes per second, for the ratios of the other variants.
std::map<GroupKey, double>& MemcpyRates() {
    static std::map<GroupKey, double> rates;
    return rates;
}

void RunVariant(benchmark::State& state, KernelInfo info, FrameSize size, Temperature temperature,
                Variant variant) {
    const size_t frameBytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) *
                              BytesPerPixelOf(info.copy);
    Arena& arena = ArenaFor(frameBytes);
    const size_t frames = temperature == Temperature::kCold ? arena.frameCount : 1;
    size_t frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Convert(info.kernel, variant, arena.Source(frame), arena.Destination(frame), size,
                frameBytes);
        benchmark::ClobberMemory();
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(frameBytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    const GroupKey key{info.kernel, size.width, temperature};
    const double rate = elapsed.count() > 0 ? bytes / elapsed.count() : 0;
    if (variant.method == Method::kMemcpy) {
        MemcpyRates()[key] = rate;
    }
    const auto found = MemcpyRates().find(key);
    if (found != MemcpyRates().end() && found->second > 0) {
        state.counters["vs_memcpy"] = rate / found->second;
    }
}

void RegisterAll() {
    for (const KernelInfo& info : kKernels) {
        for (const FrameSize& size : kSizes) {
            for (Temperature temperature : {Temperature::kHot, Temperature::kCold}) {
                for (const Variant& variant : kVariants) {
                    if ((variant.colourOnly && !info.colour) ||
                        !frames::IsaAvailable(variant.path.isa)) {
                        continue;
                    }
                    const std::string name =
                        std::string(info.name) + "/" + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + "/" +
                        (temperature == Temperature::kHot ? "hot" : "cold") + "/" + variant.name;
                    benchmark::RegisterBenchmark(name.c_str(), RunVariant, info, size, temperature,
                                                 variant)
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("default_isa", frames::IsaName(frames::BestIsa()));
    benchmark::AddCustomContext("gray_streaming_min_bytes",
                                std::to_string(frames::GrayStreamingMinBytes()));
    benchmark::AddCustomContext("split_streaming_min_bytes",
                                std::to_string(frames::SplitStreamingMinBytes()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
