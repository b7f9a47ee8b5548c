// The image model behind a chart camera's frames: a test chart lit and exposed on the sensor,
// amplified, with shot and read noise drawn from the frame number, clipped; and the camera's own
// tone processing (channel gains, colour temperature, saturation, contrast, gamma, sharpness).
//
// Everything is integer arithmetic, so that a Windows build and a Linux build deliver the same
// frame for the same frame number and settings, and the expected frame can be computed anywhere.
// Each stage has a fast form (tables, rows) for the camera thread and the image processor, and a
// per-pixel form from the definition for the expected frame; tests compare the two.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "SimCore.h"

namespace camsim {
namespace {

// --- the chart ---
// Chart coordinates u, v run 0 to 1023 across the sensor, so every sensor shows the whole chart
// and a region shows its part of it. Albedo is 0 (black) to 255 (white) per channel.

constexpr int kChartUnits = 1024;
constexpr int kBackground = 110;
constexpr int kStepsLeft = 48, kStepsRight = 976, kStepsTop = 48, kStepsBottom = 176;
constexpr int kStepCount = 16;
constexpr int kTrackTop = 800, kTrackBottom = 960;
constexpr int kTrackAlbedo = 32;
constexpr int kBarWidth = 48;
constexpr int kBarAlbedo = 245;
constexpr int kBarUnitsPerFrame = 8;
constexpr int kLineBright = 220, kLineDark = 30;

struct Rgb {
    int b = 0, g = 0, r = 0;
};

constexpr Rgb Gray(int v) { return Rgb{v, v, v}; }

// Red, yellow; green, cyan; blue, magenta (blue, green, red order).
constexpr Rgb kPatches[6] = {{40, 40, 200},  {40, 200, 210}, {50, 180, 50},
                             {200, 190, 50}, {190, 60, 40},  {180, 50, 190}};

int Luma(int b, int g, int r) {
    return (kLumaRed * r + kLumaGreen * g + kLumaBlue * b + (1 << (kLumaShift - 1))) >> kLumaShift;
}

// The bar's left edge in chart units for a frame: it sweeps the track and starts over.
int BarLeft(uint32_t frameNumber) {
    const uint32_t travel = kStepsRight - kStepsLeft - kBarWidth;
    return kStepsLeft +
           static_cast<int>((static_cast<uint64_t>(frameNumber) * kBarUnitsPerFrame) % travel);
}

// The static chart at chart position (u, v); sx and sy are the sensor pixel for the fine lines.
Rgb ChartAlbedo(int u, int v, int sx, int sy) {
    if (v >= kStepsTop && v < kStepsBottom && u >= kStepsLeft && u < kStepsRight) {
        const int step = (u - kStepsLeft) * kStepCount / (kStepsRight - kStepsLeft);
        return Gray(step * 255 / (kStepCount - 1));
    }
    if (v >= kTrackTop && v < kTrackBottom && u >= kStepsLeft && u < kStepsRight)
        return Gray(kTrackAlbedo);
    // An arrow pointing up, white.
    if (v >= 240 && v < 420 && std::abs(u - 200) * 180 < (v - 240) * 110) return Gray(235);
    if (v >= 420 && v < 740 && std::abs(u - 200) < 40) return Gray(235);
    // An arrow pointing left, black.
    if (u >= 330 && u < 480 && std::abs(v - 330) * 150 < (u - 330) * 80) return Gray(16);
    if (u >= 480 && u < 660 && std::abs(v - 330) < 30) return Gray(16);
    // Fine lines: vertical at 2 and 4 sensor pixels a period, horizontal at 2.
    if (v >= 440 && v < 740 && u >= 330 && u < 660) {
        bool bright = false;
        if (u < 440) bright = (sx & 1) == 0;
        else if (u < 550) bright = (sx & 2) == 0;
        else bright = (sy & 1) == 0;
        return Gray(bright ? kLineBright : kLineDark);
    }
    // Colour patches in two columns of three.
    if (u >= 720 && u < 976 && v >= 240 && v < 740) {
        const int column = (u - 720) / 128;
        const int row = std::min(2, (v - 240) * 3 / 500);
        return kPatches[row * 2 + column];
    }
    return Gray(kBackground);
}

struct ChartGeometry {
    int sensorWidth;
    int sensorHeight;
    bool mono;
};

Rgb ChartAt(const ChartGeometry& chart, int u, int v, int sx, int sy, const int* barLeft) {
    Rgb a;
    if (barLeft != nullptr && v >= kTrackTop && v < kTrackBottom && u >= *barLeft &&
        u < *barLeft + kBarWidth)
        a = Gray(kBarAlbedo);
    else a = ChartAlbedo(u, v, sx, sy);
    if (chart.mono) a = Gray(Luma(a.b, a.g, a.r));
    return a;
}

Rgb SensorAlbedo(const ChartGeometry& chart, int sx, int sy, const int* barLeft) {
    const int u = static_cast<int>(static_cast<int64_t>(sx) * kChartUnits / chart.sensorWidth);
    const int v = static_cast<int>(static_cast<int64_t>(sy) * kChartUnits / chart.sensorHeight);
    return ChartAt(chart, u, v, sx, sy, barLeft);
}

// The readout code of raw pixel (x, y): albedo in sixteenths, averaged, summed or picked over the
// pixel's sensor block as the region reads it out. With `barLeft` the moving bar is drawn.
Rgb ReadoutCode(const ChartGeometry& chart, const RegionGeometry& region, int x, int y,
                const int* barLeft) {
    const int f = region.factor;
    const int x0 = region.hOffset + x * f;
    const int y0 = region.vOffset + y * f;
    if (region.reduction == Reduction::None || region.reduction == Reduction::Skip || f == 1) {
        const Rgb a = SensorAlbedo(chart, x0, y0, barLeft);
        return Rgb{a.b * kAlbedoUnit, a.g * kAlbedoUnit, a.r * kAlbedoUnit};
    }
    Rgb sum;
    for (int j = 0; j < f; ++j) {
        for (int i = 0; i < f; ++i) {
            const Rgb a = SensorAlbedo(chart, x0 + i, y0 + j, barLeft);
            sum.b += a.b;
            sum.g += a.g;
            sum.r += a.r;
        }
    }
    if (region.reduction == Reduction::Sum) {
        constexpr int kHighest = 0xFFFF;
        return Rgb{std::min(sum.b * kAlbedoUnit, kHighest), std::min(sum.g * kAlbedoUnit, kHighest),
                   std::min(sum.r * kAlbedoUnit, kHighest)};
    }
    const int n = f * f;
    auto average = [n](int s) { return (s * kAlbedoUnit + n / 2) / n; };
    return Rgb{average(sum.b), average(sum.g), average(sum.r)};
}

ChartGeometry ChartOf(const CameraDescription& camera) {
    return ChartGeometry{camera.width, camera.height, camera.mono};
}

// --- the sensor ---
// Electrons collected are albedo x exposure x yield; the full well maps to full scale at gain 1.

// Electrons per albedo unit in the reference exposure, in sixteenths: the chart's mean then
// meets the default AE target at the default exposure, which auto exposure therefore keeps.
constexpr int64_t kYieldPerAlbedo16 = 706;
constexpr int64_t kReferenceExposureUs = 10000;
constexpr int64_t kFullWell = 10000;  // electrons
constexpr int64_t kReadNoise = 8;     // electrons
constexpr int kQ = 8;                 // fractional bits of signal and noise values
constexpr int kTableCodes = 8192;     // readouts with fewer codes render by output tables

uint64_t IntegerSqrt(uint64_t n) {
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// --- the noise ---

constexpr int kNoiseBits = 17;
constexpr uint32_t kNoiseMask = (1u << kNoiseBits) - 1;
constexpr uint64_t kNoiseSeed = 0x6B62636D73696D31ull;

uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Unit normal values in 1/256: the sum of twelve uniform bytes less their mean (variance 65535).
// The noise of a sample is one of kNoiseLevels unit-normal values, in steps of 1/16 deviation:
// the sum of twelve uniform bytes less their mean (an Irwin-Hall draw, variance 65535 in 1/256),
// to the nearest step. The table holds level indexes; a row reads it from its own start, and
// the table repeats its beginning past the end so that a row never wraps.
constexpr int kNoiseLevels = 192;
constexpr int kMaxRowSamples = kMaxSensorSide * 3;
using NoiseIndexes = std::vector<uint8_t>;

const NoiseIndexes& NoiseTable() {
    static const NoiseIndexes table = [] {
        NoiseIndexes t(static_cast<size_t>(kNoiseMask) + 1 + kMaxRowSamples);
        for (uint32_t i = 0; i <= kNoiseMask; ++i) {
            int sum = 0;
            for (int k = 0; k < 2; ++k) {
                const uint64_t bits = Mix(kNoiseSeed ^ (static_cast<uint64_t>(i) * 2 + k));
                for (int b = 0; b < 6; ++b) sum += static_cast<int>((bits >> (8 * b)) & 0xFF);
            }
            t[i] = static_cast<uint8_t>((sum - 1530 + 1536) >> 4);
        }
        std::copy(t.begin(), t.begin() + kMaxRowSamples, t.begin() + kNoiseMask + 1);
        return t;
    }();
    return table;
}

// The unit-normal value of a level index, in 1/256.
int NoiseLevel(int index) { return index * 16 - 1536 + 8; }

// Each raw row of a frame reads the table from its own place.
uint32_t RowNoiseStart(uint32_t frameNumber, int row) {
    return static_cast<uint32_t>(
               Mix((static_cast<uint64_t>(frameNumber) << 32) ^ static_cast<uint32_t>(row))) &
           kNoiseMask;
}

int NoiseAt(uint32_t frameNumber, int row, int sampleInRow) {
    return NoiseLevel(
        NoiseTable()[RowNoiseStart(frameNumber, row) + static_cast<uint32_t>(sampleInRow)]);
}

std::atomic<uint64_t> gSceneBuilds{0};

}  // namespace

// --- sensor response ---

SensorLevel SensorResponse(int code, const FrameExposure& exposure, int fullScale) {
    const uint64_t electronsQ = static_cast<uint64_t>(code) *
                                static_cast<uint64_t>(exposure.exposureUs) * kYieldPerAlbedo16 *
                                (1 << kQ) / (kAlbedoUnit * 16 * kReferenceExposureUs);
    const uint64_t gain = static_cast<uint64_t>(exposure.gainMilli);
    SensorLevel level;
    // Beyond full scale the ADC clips: a saturated pixel reads full scale without noise.
    if (electronsQ * gain >= static_cast<uint64_t>(kFullWell) * 1000 * (1 << kQ)) {
        level.signal = fullScale << kQ;
        level.sigma = 0;
        return level;
    }
    level.signal = static_cast<int32_t>(electronsQ * gain * static_cast<uint64_t>(fullScale) /
                                        (static_cast<uint64_t>(kFullWell) * 1000));
    const uint64_t rootQ = IntegerSqrt(
        (electronsQ + static_cast<uint64_t>(kReadNoise * kReadNoise) * (1 << kQ)) << kQ);
    level.sigma = static_cast<int32_t>(rootQ * gain * static_cast<uint64_t>(fullScale) /
                                       (static_cast<uint64_t>(kFullWell) * 1000));
    return level;
}

int SensorValue(const SensorLevel& level, int noise, int fullScale) {
    const int64_t v = level.signal + ((static_cast<int64_t>(level.sigma) * noise) >> kQ);
    return static_cast<int>(std::clamp<int64_t>((v + (1 << (kQ - 1))) >> kQ, 0, fullScale));
}

// --- the static readout ---

void BuildSceneReadout(const CameraDescription& camera, const RawFormat& raw,
                       const RegionGeometry& region, SceneReadout& scene, BandPool* pool) {
    const ChartGeometry chart = ChartOf(camera);
    const int channels = raw.colour ? 3 : 1;
    const size_t rowSamples = static_cast<size_t>(region.width) * channels;
    scene.codes = std::make_unique_for_overwrite<uint16_t[]>(rowSamples * region.height);
    // Readouts of one sensor pixel a raw pixel, the most common, take the chart's units from
    // tables instead of two divisions a pixel.
    const bool single = region.reduction == Reduction::None ||
                        region.reduction == Reduction::Skip || region.factor == 1;
    std::vector<int> columnUnits(static_cast<size_t>(region.width));
    for (int x = 0; x < region.width; ++x)
        columnUnits[x] = static_cast<int>(static_cast<int64_t>(region.hOffset + x * region.factor) *
                                          kChartUnits / chart.sensorWidth);
    // Each band counts its own luma histogram and marks its own codes; they are added up after.
    struct BandTally {
        std::vector<uint32_t> histogram;
        std::vector<uint8_t> used;
        int highest = 0;
    };
    const int bands =
        pool != nullptr ? BandCount(static_cast<int64_t>(region.width) * region.height) : 1;
    std::vector<BandTally> tallies(static_cast<size_t>(bands));
    for (BandTally& t : tallies) {
        t.histogram.assign(0x10000, 0);
        t.used.assign(0x10000, 0);
    }
    InBands(pool, bands, region.height, [&](int band, int firstRow, int endRow) {
        // Through locals: the tallies of the bands share cache lines.
        uint32_t* histogram = tallies[band].histogram.data();
        uint8_t* used = tallies[band].used.data();
        int highest = 0;
        for (int y = firstRow; y < endRow; ++y) {
            uint16_t* row = scene.codes.get() + rowSamples * y;
            const int sy = region.vOffset + y * region.factor;
            const int v =
                static_cast<int>(static_cast<int64_t>(sy) * kChartUnits / chart.sensorHeight);
            for (int x = 0; x < region.width; ++x) {
                Rgb c;
                if (single) {
                    const Rgb a = ChartAt(chart, columnUnits[x], v,
                                          region.hOffset + x * region.factor, sy, nullptr);
                    c = Rgb{a.b * kAlbedoUnit, a.g * kAlbedoUnit, a.r * kAlbedoUnit};
                } else {
                    c = ReadoutCode(chart, region, x, y, nullptr);
                }
                const int luma = raw.colour ? Luma(c.b, c.g, c.r) : c.b;
                ++histogram[luma];
                if (raw.colour) {
                    row[x * 3] = static_cast<uint16_t>(c.b);
                    row[x * 3 + 1] = static_cast<uint16_t>(c.g);
                    row[x * 3 + 2] = static_cast<uint16_t>(c.r);
                    used[c.g] = used[c.r] = 1;
                    highest = std::max({highest, c.b, c.g, c.r});
                } else {
                    row[x] = static_cast<uint16_t>(c.b);
                    highest = std::max(highest, c.b);
                }
                used[c.b] = 1;
            }
        }
        tallies[band].highest = highest;
    });
    scene.highestCode = 0;
    for (const BandTally& t : tallies) scene.highestCode = std::max(scene.highestCode, t.highest);
    // The moving bar's codes are not in the static readout; its blocks may read more than any.
    const int blockPixels = region.reduction == Reduction::Sum ? region.factor * region.factor : 1;
    scene.highestCode =
        std::max(scene.highestCode, std::min(0xFFFF, kBarAlbedo * kAlbedoUnit * blockPixels));
    scene.usedCodes.assign(static_cast<size_t>(scene.highestCode) + 1, 0);
    for (const BandTally& t : tallies)
        for (size_t c = 0; c < scene.usedCodes.size(); ++c) scene.usedCodes[c] |= t.used[c];
    scene.id = ++gSceneBuilds;
    scene.lumaHistogram.clear();
    for (size_t c = 0; c < 0x10000; ++c) {
        uint32_t count = 0;
        for (const BandTally& t : tallies) count += t.histogram[c];
        if (count != 0) scene.lumaHistogram.push_back({static_cast<int>(c), count});
    }
    scene.pixelCount = static_cast<uint64_t>(region.width) * region.height;
}

std::shared_ptr<const SceneReadout> SharedSceneReadout(const CameraDescription& camera,
                                                       const RawFormat& raw,
                                                       const RegionGeometry& region,
                                                       BandPool* pool) {
    struct Kept {
        std::array<int, 9> key;
        std::shared_ptr<const SceneReadout> scene;
    };
    constexpr size_t kKept = 4;
    static std::mutex mutex;
    static std::vector<Kept> kept;
    const std::array<int, 9> key = {
        camera.width,        camera.height,  raw.colour ? 1 : 0,
        region.hOffset,      region.vOffset, region.windowWidth,
        region.windowHeight, region.factor,  static_cast<int>(region.reduction)};
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Kept& k : kept)
            if (k.key == key) return k.scene;
    }
    auto scene = std::make_shared<SceneReadout>();
    BuildSceneReadout(camera, raw, region, *scene, pool);
    std::lock_guard<std::mutex> lock(mutex);
    if (kept.size() == kKept) kept.erase(kept.begin());
    kept.push_back({key, scene});
    return scene;
}

// --- auto exposure ---

int64_t MeterChart(const RawFormat& raw, const SceneReadout& scene, const FrameExposure& exposure) {
    const int full = FullScaleOf(raw);
    uint64_t sum = 0;
    for (const SceneReadout::Bin& bin : scene.lumaHistogram) {
        const SensorLevel level = SensorResponse(bin.code, exposure, full);
        sum += static_cast<uint64_t>(level.signal) * bin.count;
    }
    if (scene.pixelCount == 0) return 0;
    // As 8-bit gray in 1/256.
    return static_cast<int64_t>(sum * 255 / full / scene.pixelCount);
}

int64_t AutoExposureStep(const RawFormat& raw, const SceneReadout& scene,
                         const FrameExposure& exposure, int target) {
    const int64_t e = exposure.exposureUs;
    const int64_t mean = MeterChart(raw, scene, exposure);
    const int64_t want = static_cast<int64_t>(target) << kQ;
    if (std::abs(mean - want) <= (1 << kQ)) return e;  // within a gray level: hold
    int64_t next;
    if (mean >= (254 << kQ))
        next = e / 8;  // all but clipped: the mean says little, so step down hard
    else if (mean == 0) next = e * 8;
    else next = std::clamp(e * want / mean, e / 8, e * 8);
    // Close to the goal, half steps, so the picture settles without hunting.
    if (next >= e / 2 && next <= e * 2) next = (e + next) / 2;
    return std::clamp<int64_t>(next, kExposureRangeUs.low, kExposureRangeUs.high);
}

// --- frames ---

namespace {

// Samples of one byte, and of two little-endian bytes.
struct NarrowSamples {
    static int Load(const uint8_t* row, size_t i) { return row[i]; }
    static void Store(uint8_t* row, size_t i, int v) { row[i] = static_cast<uint8_t>(v); }
    static constexpr int kBytes = 1;
};
struct WideSamples {
    static int Load(const uint8_t* row, size_t i) { return row[i * 2] | (row[i * 2 + 1] << 8); }
    static void Store(uint8_t* row, size_t i, int v) {
        row[i * 2] = static_cast<uint8_t>(v & 0xFF);
        row[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    static constexpr int kBytes = 2;
};

// Samples [0, count) of a raw row by the output table: one look-up each. Apart from the frame's
// state, so that the stores (bytes, which may alias anything) do not make the loop reload it.
template <typename Samples>
void RowByTable(const uint16_t* table, const uint16_t* codes, const uint8_t* rowNoise, int count,
                uint8_t* out) {
    for (int i = 0; i < count; ++i)
        Samples::Store(out, i, table[(static_cast<size_t>(codes[i]) << 8) | rowNoise[i]]);
}

// Samples [from, to) of a raw row by the codes' levels.
template <typename Samples>
void RowByLevels(const SensorLevel* levels, const uint16_t* codes, const uint8_t* rowNoise,
                 int from, int to, int full, uint8_t* out) {
    for (int i = from; i < to; ++i)
        Samples::Store(out, i, SensorValue(levels[codes[i]], NoiseLevel(rowNoise[i]), full));
}

}  // namespace

void RenderChartFrame(const CameraDescription& camera, const RawFormat& raw,
                      const RegionGeometry& region, const SceneReadout& scene,
                      const FrameExposure& exposure, uint32_t frameNumber, uint8_t* pixels,
                      ChartCache& cache, BandPool* pool) {
    const ChartGeometry chart = ChartOf(camera);
    const int full = FullScaleOf(raw);
    const int channels = raw.colour ? 3 : 1;
    const int rowSamples = region.width * channels;

    // Every code's response, and, for readouts with codes enough few, its output for each
    // noise level: a sample is then a single table look-up.
    const bool byTable = scene.highestCode < kTableCodes;
    std::vector<SensorLevel>& levels = cache.levels;
    std::vector<uint16_t>& outputs = cache.outputs;
    FrameExposure& madeFor = cache.madeFor;
    uint64_t& madeForScene = cache.madeForScene;
    int& madeForFull = cache.madeForFull;
    if (madeFor.exposureUs != exposure.exposureUs || madeFor.gainMilli != exposure.gainMilli ||
        madeForScene != scene.id || madeForFull != full) {
        levels.resize(static_cast<size_t>(scene.highestCode) + 1);
        for (int c = 0; c <= scene.highestCode; ++c) levels[c] = SensorResponse(c, exposure, full);
        if (byTable) {
            outputs.resize((static_cast<size_t>(scene.highestCode) + 1) << 8);
            for (int c = 0; c <= scene.highestCode; ++c) {
                if (scene.usedCodes[c] == 0) continue;
                for (int n = 0; n < kNoiseLevels; ++n)
                    outputs[(static_cast<size_t>(c) << 8) | n] =
                        static_cast<uint16_t>(SensorValue(levels[c], NoiseLevel(n), full));
            }
        }
        madeFor = exposure;
        madeForScene = scene.id;
        madeForFull = full;
    }

    // The bar's sensor columns and rows, as raw columns and rows of this readout.
    const int barLeft = BarLeft(frameNumber);
    const int64_t sensorLeft =
        (static_cast<int64_t>(barLeft) * chart.sensorWidth + kChartUnits - 1) / kChartUnits;
    const int64_t sensorRight =
        (static_cast<int64_t>(barLeft + kBarWidth) * chart.sensorWidth + kChartUnits - 1) /
        kChartUnits;
    const int64_t sensorTop =
        (static_cast<int64_t>(kTrackTop) * chart.sensorHeight + kChartUnits - 1) / kChartUnits;
    const int64_t sensorBottom =
        (static_cast<int64_t>(kTrackBottom) * chart.sensorHeight + kChartUnits - 1) / kChartUnits;
    // A raw index range that surely holds every block touching the bar; each pixel in it is
    // computed from the chart, so a generous range costs only time.
    const int f = region.factor;
    auto first = [&](int64_t sensor, int offset) {
        return static_cast<int>(std::max<int64_t>(0, (sensor - offset) / f - 1));
    };
    auto last = [&](int64_t sensor, int offset, int size) {
        return static_cast<int>(std::clamp<int64_t>((sensor - offset) / f + 2, 0, size));
    };
    const int barX0 = first(sensorLeft, region.hOffset);
    const int barX1 = last(sensorRight, region.hOffset, region.width);
    const int barY0 = first(sensorTop, region.vOffset);
    const int barY1 = last(sensorBottom, region.vOffset, region.height);

    const auto& noise = NoiseTable();
    // Each band draws the bar into its own row of codes, sized here so that no band allocates.
    const int bands =
        pool != nullptr ? BandCount(static_cast<int64_t>(region.width) * region.height) : 1;
    for (int band = 0; band < bands; ++band) cache.patched[band].resize(rowSamples);
    InBands(pool, bands, region.height, [&](int band, int firstRow, int endRow) {
        std::vector<uint16_t>& patched = cache.patched[band];
        for (int y = firstRow; y < endRow; ++y) {
            const uint16_t* codes = scene.codes.get() + static_cast<size_t>(rowSamples) * y;
            if (y >= barY0 && y < barY1 && barX0 < barX1) {
                std::copy(codes, codes + rowSamples, patched.begin());
                for (int x = barX0; x < barX1; ++x) {
                    const Rgb c = ReadoutCode(chart, region, x, y, &barLeft);
                    if (raw.colour) {
                        patched[x * 3] = static_cast<uint16_t>(c.b);
                        patched[x * 3 + 1] = static_cast<uint16_t>(c.g);
                        patched[x * 3 + 2] = static_cast<uint16_t>(c.r);
                    } else {
                        patched[x] = static_cast<uint16_t>(c.b);
                    }
                }
                codes = patched.data();
            }
            const uint8_t* rowNoise = noise.data() + RowNoiseStart(frameNumber, y);
            const bool narrow = raw.bytesPerPixel == channels;  // one byte a sample
            uint8_t* out = pixels + static_cast<size_t>(rowSamples) * (narrow ? 1 : 2) * y;
            if (byTable && narrow)
                RowByTable<NarrowSamples>(outputs.data(), codes, rowNoise, rowSamples, out);
            else if (byTable)
                RowByTable<WideSamples>(outputs.data(), codes, rowNoise, rowSamples, out);
            // Without tables, and where the bar lies (codes the tables need not hold): by levels.
            int from = 0, to = rowSamples;
            if (byTable) {
                from = codes == patched.data() ? barX0 * channels : 0;
                to = codes == patched.data() ? barX1 * channels : 0;
            }
            if (narrow)
                RowByLevels<NarrowSamples>(levels.data(), codes, rowNoise, from, to, full, out);
            else RowByLevels<WideSamples>(levels.data(), codes, rowNoise, from, to, full, out);
        }
    });
    StampFrameNumber(pixels, raw, region.width, region.height, frameNumber);
}

void ChartRawSample(const CameraDescription& camera, const RawFormat& raw,
                    const RegionGeometry& region, const FrameExposure& exposure,
                    uint32_t frameNumber, int x, int y, int* samples) {
    const int barLeft = BarLeft(frameNumber);
    const Rgb c = ReadoutCode(ChartOf(camera), region, x, y, &barLeft);
    const int full = FullScaleOf(raw);
    const int codes[3] = {c.b, c.g, c.r};
    const int channels = raw.colour ? 3 : 1;
    for (int k = 0; k < channels; ++k) {
        const SensorLevel level = SensorResponse(codes[k], exposure, full);
        samples[k] = SensorValue(level, NoiseAt(frameNumber, y, x * channels + k), full);
    }
}

// --- tone processing ---

namespace {

constexpr int kPowBits = 30;
constexpr int64_t kPowOne = int64_t{1} << kPowBits;

int DivRound(int64_t a, int64_t d) {
    return static_cast<int>(a >= 0 ? (a + d / 2) / d : -((-a + d / 2) / d));
}

// log2(n) in Q30 for n >= 1, by repeated squaring.
int64_t Log2Q30(uint32_t n) {
    int whole = 0;
    while ((n >> (whole + 1)) != 0) ++whole;
    uint64_t y = (static_cast<uint64_t>(n) << kPowBits) >> whole;  // in [1, 2)
    int64_t fraction = 0;
    for (int i = 1; i <= kPowBits; ++i) {
        y = (y * y) >> kPowBits;
        if (y >= (uint64_t{2} << kPowBits)) {
            y >>= 1;
            fraction |= int64_t{1} << (kPowBits - i);
        }
    }
    return (static_cast<int64_t>(whole) << kPowBits) | fraction;
}

// 2^(-2^-i) in Q30 for i = 1 to 30, by repeated integer square roots.
const std::array<uint64_t, kPowBits + 1>& HalvingRoots() {
    static const std::array<uint64_t, kPowBits + 1> roots = [] {
        std::array<uint64_t, kPowBits + 1> r{};
        r[0] = uint64_t{1} << (kPowBits - 1);
        for (int i = 1; i <= kPowBits; ++i) r[i] = IntegerSqrt(r[i - 1] << kPowBits);
        return r;
    }();
    return roots;
}

// 2^t in Q30 for t <= 0 in Q30.
uint64_t Exp2Q30(int64_t t) {
    const int64_t magnitude = -t;
    const int64_t whole = magnitude >> kPowBits;
    if (whole > kPowBits) return 0;
    const int64_t fraction = magnitude & (kPowOne - 1);
    const auto& roots = HalvingRoots();
    uint64_t r = static_cast<uint64_t>(kPowOne);
    for (int i = 1; i <= kPowBits; ++i)
        if ((fraction >> (kPowBits - i)) & 1) r = (r * roots[i]) >> kPowBits;
    return r >> whole;
}

constexpr int kTempUnit = 1024;
// Red and blue factors of the colour-temperature presets, for a chart lit by the light of
// preset 2: the warmer presets take red out and put blue in, the cooler one the reverse.
constexpr std::array<std::array<int, 2>, 4> kPresetTemperature = {
    {{737, 1434}, {881, 1208}, {kTempUnit, kTempUnit}, {1147, 881}}};
constexpr int kClrTempPresetMode = 1;

}  // namespace

ToneSettings ToneOf(const CameraSettings& settings, bool colour) {
    ToneSettings t;
    if (colour) {
        t.gainBlue = settings.gainBlue;
        t.gainGreen = settings.gainGreen;
        t.gainRed = settings.gainRed;
        if (settings.clrTempMode == kClrTempPresetMode && settings.clrTempPreset >= 0 &&
            settings.clrTempPreset < static_cast<int>(kPresetTemperature.size())) {
            t.tempRed = kPresetTemperature[settings.clrTempPreset][0];
            t.tempBlue = kPresetTemperature[settings.clrTempPreset][1];
        }
        t.saturation = settings.saturation;
    }
    t.contrast = settings.contrast;
    t.gamma = settings.gamma;
    t.sharpness = settings.sharpness;
    t.active = t.gainBlue != kGainUnit || t.gainGreen != kGainUnit || t.gainRed != kGainUnit ||
               t.tempRed != kTempUnit || t.tempBlue != kTempUnit || t.saturation != 100 ||
               t.contrast != 100 || t.gamma != 100 || t.sharpness != 0;
    return t;
}

int ChannelGainValue(int v, int gain, int temperature) {
    return std::min(0xFF, DivRound(static_cast<int64_t>(v) * gain * temperature,
                                   int64_t{kGainUnit} * kTempUnit));
}

int SaturationFactor(int saturation) { return (saturation * 65536 + 50) / 100; }

int SaturatedValue(int v, int luma, int factor) {
    return std::clamp(luma + (((v - luma) * factor + 32768) >> 16), 0, 0xFF);
}

// Contrast about mid-gray, then the power curve v^(gamma / 100) over full scale.
int ToneValue(int v, int fullScale, int contrast, int gamma) {
    const int mid = (fullScale + 1) / 2;
    v = std::clamp(mid + DivRound(static_cast<int64_t>(v - mid) * contrast, 100), 0, fullScale);
    if (v == 0 || v == fullScale || gamma == 100) return v;
    const int64_t logRatio =
        Log2Q30(static_cast<uint32_t>(v)) - Log2Q30(static_cast<uint32_t>(fullScale));  // <= 0
    const uint64_t r = Exp2Q30(logRatio * gamma / 100);
    return static_cast<int>((static_cast<uint64_t>(fullScale) * r + (kPowOne >> 1)) >> kPowBits);
}

// In 1/4096, so that 16-bit differences times the factor stay within 32 bits.
int SharpeningFactor(int sharpness) { return (sharpness * 4096 + 225) / 450; }

int SharpenedValue(int v, int neighbourhoodSum, int factor, int fullScale) {
    return std::clamp(v + (((9 * v - neighbourhoodSum) * factor + 2048) >> 12), 0, fullScale);
}

namespace {

// 3 x 3 sharpening of every channel, edges repeated, pixel by pixel from the definition.
void SharpenReference(const RawFormat& raw, int width, int height, int factor, const uint8_t* in,
                      uint8_t* out) {
    const int channels = raw.colour ? 3 : 1;
    const int sampleBytes = raw.bytesPerPixel / channels;
    const int full = FullScaleOf(raw);
    auto at = [&](int x, int y, int k) {
        const uint8_t* p =
            in + (static_cast<size_t>(y) * width + x) * raw.bytesPerPixel + k * sampleBytes;
        return sampleBytes == 1 ? p[0] : p[0] | (p[1] << 8);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                int sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        sum += at(std::clamp(x + i, 0, width - 1), std::clamp(y + j, 0, height - 1),
                                  k);
                const int v = SharpenedValue(at(x, y, k), sum, factor, full);
                uint8_t* p = out + (static_cast<size_t>(y) * width + x) * raw.bytesPerPixel +
                             k * sampleBytes;
                p[0] = static_cast<uint8_t>(v & 0xFF);
                if (sampleBytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

// The same by rows, for rows [firstRow, endRow) of the frame: column sums of three rows, then
// three columns of them. The rows above and below a band are read from the whole input, so
// bands give the frame that one pass gives.
template <typename Samples>
void SharpenRows(int width, int height, int firstRow, int endRow, int channels, int factor,
                 int full, const uint8_t* in, uint8_t* out) {
    const int n = width * channels;
    const size_t rowBytes = static_cast<size_t>(n) * Samples::kBytes;
    std::vector<int> column(static_cast<size_t>(n));
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* above = in + static_cast<size_t>(std::max(0, y - 1)) * rowBytes;
        const uint8_t* row = in + static_cast<size_t>(y) * rowBytes;
        const uint8_t* below = in + static_cast<size_t>(std::min(height - 1, y + 1)) * rowBytes;
        for (int i = 0; i < n; ++i)
            column[i] = Samples::Load(above, i) + Samples::Load(row, i) + Samples::Load(below, i);
        uint8_t* target = out + static_cast<size_t>(y) * rowBytes;
        auto sharpen = [&](int i, int sum) {
            const int v = Samples::Load(row, i);
            Samples::Store(target, i,
                           std::clamp(v + (((9 * v - sum) * factor + 2048) >> 12), 0, full));
        };
        // The first and last pixels repeat themselves for the missing neighbour.
        for (int i = 0; i < std::min(channels, n); ++i) {
            const int right = i + channels < n ? i + channels : i;
            sharpen(i, 2 * column[i] + column[right]);
        }
        for (int i = channels; i < n - channels; ++i)
            sharpen(i, column[i - channels] + column[i] + column[i + channels]);
        for (int i = std::max(channels, n - channels); i < n; ++i)
            sharpen(i, column[i - channels] + 2 * column[i]);
    }
}

void Sharpen(const RawFormat& raw, int width, int height, int firstRow, int endRow, int factor,
             const uint8_t* in, uint8_t* out) {
    const int channels = raw.colour ? 3 : 1;
    if (raw.bytesPerPixel == channels)
        SharpenRows<NarrowSamples>(width, height, firstRow, endRow, channels, factor,
                                   FullScaleOf(raw), in, out);
    else
        SharpenRows<WideSamples>(width, height, firstRow, endRow, channels, factor,
                                 FullScaleOf(raw), in, out);
}

void KeepStamp(const RawFormat& raw, int width, int height, const uint8_t* raw0, uint8_t* out) {
    if (static_cast<int64_t>(width) * height < kStampBits) return;
    std::memcpy(out, raw0, static_cast<size_t>(kStampBits) * raw.bytesPerPixel);
}

using ChannelGains = std::array<std::array<uint8_t, 256>, 3>;
using Curve8 = std::array<uint8_t, 256>;

// Colour pixels [first, end) toned. The tables come by value, so that the stores (bytes, which
// may alias anything) do not make the loops read them again through a reference.
void TonePixels(const ChannelGains gains, const Curve8 curve8, int saturation, const uint8_t* in,
                uint8_t* out, size_t first, size_t end) {
    // In blocks: the table look-ups apart from the saturation's arithmetic, which the compiler
    // then runs on vectors; the same values as pixel by pixel.
    constexpr size_t kBlock = 1024;
    int32_t b[kBlock], g[kBlock], r[kBlock];
    for (size_t start = first; start < end; start += kBlock) {
        const size_t n = std::min(kBlock, end - start);
        const uint8_t* p = in + start * 3;
        for (size_t i = 0; i < n; ++i) {
            b[i] = gains[0][p[i * 3]];
            g[i] = gains[1][p[i * 3 + 1]];
            r[i] = gains[2][p[i * 3 + 2]];
        }
        if (saturation != 65536) {
            for (size_t i = 0; i < n; ++i) {
                const int y = Luma(b[i], g[i], r[i]);
                b[i] = SaturatedValue(b[i], y, saturation);
                g[i] = SaturatedValue(g[i], y, saturation);
                r[i] = SaturatedValue(r[i], y, saturation);
            }
        }
        uint8_t* q = out + start * 3;
        for (size_t i = 0; i < n; ++i) {
            q[i * 3] = curve8[b[i]];
            q[i * 3 + 1] = curve8[g[i]];
            q[i * 3 + 2] = curve8[r[i]];
        }
    }
}

// Mono samples [first, end) through the curve.
template <typename Samples>
void ToneSamples(const uint16_t* curve, int full, const uint8_t* in, uint8_t* out, size_t first,
                 size_t end) {
    for (size_t i = first; i < end; ++i)
        Samples::Store(out, i, curve[std::min(full, Samples::Load(in, i))]);
}

}  // namespace

void ApplyTone(const RawFormat& raw, int width, int height, const ToneSettings& tone,
               const uint8_t* in, uint8_t* out, BandPool* pool, int bands) {
    const size_t count = static_cast<size_t>(width) * height;
    const int full = FullScaleOf(raw);
    thread_local std::vector<uint8_t> toned;
    uint8_t* target = out;
    if (tone.sharpness != 0) {
        toned.resize(count * raw.bytesPerPixel);
        target = toned.data();
    }
    thread_local std::vector<uint16_t> curve;
    thread_local std::array<int, 3> curveFor{-1, -1, -1};
    if (curveFor != std::array<int, 3>{full, tone.contrast, tone.gamma}) {
        curve.resize(static_cast<size_t>(full) + 1);
        for (int v = 0; v <= full; ++v)
            curve[v] = static_cast<uint16_t>(ToneValue(v, full, tone.contrast, tone.gamma));
        curveFor = {full, tone.contrast, tone.gamma};
    }
    const uint16_t* table = curve.data();
    const int saturation = SaturationFactor(tone.saturation);
    ChannelGains gains{};
    Curve8 curve8{};
    if (raw.colour) {
        const int factor[3] = {tone.gainBlue * tone.tempBlue, tone.gainGreen * kTempUnit,
                               tone.gainRed * tone.tempRed};
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v)
                gains[k][v] = static_cast<uint8_t>(ChannelGainValue(v, factor[k], 1));
        for (int v = 0; v < 256; ++v) curve8[v] = static_cast<uint8_t>(curve[v]);
    }
    // The tables are read, not written, by the bands.
    InBands(pool, bands, height, [&](int, int firstRow, int endRow) {
        const size_t first = static_cast<size_t>(firstRow) * width;
        const size_t end = static_cast<size_t>(endRow) * width;
        if (raw.colour) TonePixels(gains, curve8, saturation, in, target, first, end);
        else if (raw.bytesPerPixel == 1)
            ToneSamples<NarrowSamples>(table, full, in, target, first, end);
        else ToneSamples<WideSamples>(table, full, in, target, first, end);
    });
    KeepStamp(raw, width, height, in, target);
    if (tone.sharpness != 0) {
        // Every band's rows are toned before any band reads its neighbours' rows.
        const int factor = SharpeningFactor(tone.sharpness);
        InBands(pool, bands, height, [&](int, int firstRow, int endRow) {
            Sharpen(raw, width, height, firstRow, endRow, factor, target, out);
        });
        KeepStamp(raw, width, height, in, out);
    }
}

void ApplyToneReference(const RawFormat& raw, int width, int height, const ToneSettings& tone,
                        const uint8_t* in, uint8_t* out) {
    const size_t count = static_cast<size_t>(width) * height;
    const int full = FullScaleOf(raw);
    std::vector<uint8_t> toned(count * raw.bytesPerPixel);
    for (size_t i = 0; i < count; ++i) {
        if (raw.colour) {
            const uint8_t* p = in + i * 3;
            int b = ChannelGainValue(p[0], tone.gainBlue, tone.tempBlue);
            int g = ChannelGainValue(p[1], tone.gainGreen, kTempUnit);
            int r = ChannelGainValue(p[2], tone.gainRed, tone.tempRed);
            const int y = Luma(b, g, r);
            const int saturation = SaturationFactor(tone.saturation);
            b = SaturatedValue(b, y, saturation);
            g = SaturatedValue(g, y, saturation);
            r = SaturatedValue(r, y, saturation);
            toned[i * 3] = static_cast<uint8_t>(ToneValue(b, full, tone.contrast, tone.gamma));
            toned[i * 3 + 1] = static_cast<uint8_t>(ToneValue(g, full, tone.contrast, tone.gamma));
            toned[i * 3 + 2] = static_cast<uint8_t>(ToneValue(r, full, tone.contrast, tone.gamma));
        } else if (raw.bytesPerPixel == 1) {
            toned[i] = static_cast<uint8_t>(ToneValue(in[i], full, tone.contrast, tone.gamma));
        } else {
            const int v =
                ToneValue(in[i * 2] | (in[i * 2 + 1] << 8), full, tone.contrast, tone.gamma);
            toned[i * 2] = static_cast<uint8_t>(v & 0xFF);
            toned[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    KeepStamp(raw, width, height, in, toned.data());
    if (tone.sharpness == 0) {
        std::memcpy(out, toned.data(), toned.size());
        return;
    }
    SharpenReference(raw, width, height, SharpeningFactor(tone.sharpness), toned.data(), out);
    KeepStamp(raw, width, height, in, out);
}

}  // namespace camsim
