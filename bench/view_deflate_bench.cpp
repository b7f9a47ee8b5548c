// What deflating a frame's plane for kbacq view's pages costs: the simulator's picture (a
// diagonal ramp), a smooth picture with sensor noise as a real camera gives, and random bytes
// that nothing shrinks (the worst case). Reports the plane's bytes per second and the bytes sent
// for each byte of the plane (ratio); a 1280x1024 plane, as the simulated camera's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <boost/beast/zlib/deflate_stream.hpp>

#include "Deflate.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 1024;
// The noise of a sensor at moderate gain, in gray levels.
constexpr double kNoiseSigma = 3.0;

enum Picture { kSimulator, kNoisy, kRandom };

std::vector<uint8_t> MakePicture(Picture picture) {
    std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            int value = 0;
            switch (picture) {
                case kSimulator: value = (x + 2 * y) & 0xFF; break;
                case kNoisy: {
                    // Soft shading, as of a lit part, under the sensor's noise.
                    const double shade = 128.0 + 80.0 * std::sin(x / 97.0) * std::cos(y / 131.0);
                    value = static_cast<int>(std::lround(shade + noise(random)));
                    value = value < 0 ? 0 : value > 255 ? 255 : value;
                    break;
                }
                case kRandom: value = static_cast<int>(random() & 0xFF); break;
            }
            plane[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(value);
        }
    }
    return plane;
}

void DeflatePlane(benchmark::State& state) {
    const std::vector<uint8_t> plane = MakePicture(static_cast<Picture>(state.range(0)));
    kbacq::view::PlaneDeflater deflater;
    std::vector<uint8_t> deflated;
    for (auto _ : state) {
        if (!deflater.Deflate(plane.data(), kWidth, kHeight, 1, &deflated)) {
            state.SkipWithError("the plane could not be deflated");
            return;
        }
        benchmark::DoNotOptimize(deflated.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(plane.size()));
    state.counters["ratio"] =
        static_cast<double>(deflated.size()) / static_cast<double>(plane.size());
}

void InflatePlane(benchmark::State& state) {
    const std::vector<uint8_t> plane = MakePicture(static_cast<Picture>(state.range(0)));
    kbacq::view::PlaneDeflater deflater;
    std::vector<uint8_t> deflated, back;
    if (!deflater.Deflate(plane.data(), kWidth, kHeight, 1, &deflated)) {
        state.SkipWithError("the plane could not be deflated");
        return;
    }
    for (auto _ : state) {
        if (!kbacq::view::InflatePlane(deflated.data(), deflated.size(), kWidth, kHeight, 1,
                                       &back)) {
            state.SkipWithError("the plane could not be inflated");
            return;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(plane.size()));
}

// The form not taken, beside it: the plane's own bytes deflated at level 1 with full matching,
// as permessage-deflate or a plain deflate of the planes would send them.
void DeflatePlainLevel1(benchmark::State& state) {
    namespace zlib = boost::beast::zlib;
    const std::vector<uint8_t> plane = MakePicture(static_cast<Picture>(state.range(0)));
    zlib::deflate_stream stream;
    stream.reset(1, 15, 8, zlib::Strategy::normal);
    std::vector<uint8_t> deflated(stream.upper_bound(plane.size()));
    size_t sent = 0;
    for (auto _ : state) {
        stream.reset();
        zlib::z_params zs;
        zs.next_in = plane.data();
        zs.avail_in = static_cast<unsigned>(plane.size());
        zs.next_out = deflated.data();
        zs.avail_out = static_cast<unsigned>(deflated.size());
        boost::system::error_code error;
        stream.write(zs, zlib::Flush::finish, error);
        if (error != zlib::error::end_of_stream) {
            state.SkipWithError("the plane could not be deflated");
            return;
        }
        sent = zs.total_out;
        benchmark::DoNotOptimize(deflated.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(plane.size()));
    state.counters["ratio"] = static_cast<double>(sent) / static_cast<double>(plane.size());
}

void Pictures(benchmark::internal::Benchmark* b) {
    b->ArgName("picture")
        ->Arg(kSimulator)
        ->Arg(kNoisy)
        ->Arg(kRandom)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(DeflatePlane)->Apply(Pictures);
BENCHMARK(DeflatePlainLevel1)->Apply(Pictures);
// The page inflates with the browser's own inflater; this one, Beast's, is the tests'.
BENCHMARK(InflatePlane)->Apply(Pictures);

}  // namespace

BENCHMARK_MAIN();
