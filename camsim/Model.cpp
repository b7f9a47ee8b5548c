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
#include <cstring>
#include <mutex>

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

Rgb SensorAlbedo(const ChartGeometry& chart, int sx, int sy, const int* barLeft) {
    const int u = static_cast<int>(static_cast<int64_t>(sx) * kChartUnits / chart.sensorWidth);
    const int v = static_cast<int>(static_cast<int64_t>(sy) * kChartUnits / chart.sensorHeight);
    Rgb a;
    if (barLeft != nullptr && v >= kTrackTop && v < kTrackBottom && u >= *barLeft &&
        u < *barLeft + kBarWidth)
        a = Gray(kBarAlbedo);
    else a = ChartAlbedo(u, v, sx, sy);
    if (chart.mono) a = Gray(Luma(a.b, a.g, a.r));
    return a;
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

constexpr int64_t kYieldPerAlbedo = 43;  // electrons per albedo unit in the reference exposure
constexpr int64_t kReferenceExposureUs = 10000;
constexpr int64_t kFullWell = 10000;  // electrons
constexpr int64_t kReadNoise = 8;     // electrons
constexpr int kQ = 8;                 // fractional bits of signal and noise values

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
using NoiseValues = std::array<int16_t, 1u << kNoiseBits>;
const NoiseValues& NoiseTable() {
    static const NoiseValues table = [] {
        NoiseValues t{};
        for (uint32_t i = 0; i <= kNoiseMask; ++i) {
            int sum = 0;
            for (int k = 0; k < 2; ++k) {
                const uint64_t bits = Mix(kNoiseSeed ^ (static_cast<uint64_t>(i) * 2 + k));
                for (int b = 0; b < 6; ++b) sum += static_cast<int>((bits >> (8 * b)) & 0xFF);
            }
            t[i] = static_cast<int16_t>(sum - 1530);
        }
        return t;
    }();
    return table;
}

// Each raw row of a frame reads the table from its own place.
uint32_t RowNoiseStart(uint32_t frameNumber, int row) {
    return static_cast<uint32_t>(
               Mix((static_cast<uint64_t>(frameNumber) << 32) ^ static_cast<uint32_t>(row))) &
           kNoiseMask;
}

int NoiseAt(uint32_t frameNumber, int row, int sampleInRow) {
    return NoiseTable()[(RowNoiseStart(frameNumber, row) + static_cast<uint32_t>(sampleInRow)) &
                        kNoiseMask];
}

}  // namespace

// --- sensor response ---

SensorLevel SensorResponse(int code, const FrameExposure& exposure, int fullScale) {
    const uint64_t electronsQ = static_cast<uint64_t>(code) *
                                static_cast<uint64_t>(exposure.exposureUs) * kYieldPerAlbedo *
                                (1 << kQ) / (kAlbedoUnit * kReferenceExposureUs);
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
                       const RegionGeometry& region, SceneReadout& scene) {
    const ChartGeometry chart = ChartOf(camera);
    const int channels = raw.colour ? 3 : 1;
    const size_t rowSamples = static_cast<size_t>(region.width) * channels;
    scene.codes.resize(rowSamples * region.height);
    std::vector<uint32_t> histogram;
    for (int y = 0; y < region.height; ++y) {
        uint16_t* row = scene.codes.data() + rowSamples * y;
        for (int x = 0; x < region.width; ++x) {
            const Rgb c = ReadoutCode(chart, region, x, y, nullptr);
            const int luma = raw.colour ? Luma(c.b, c.g, c.r) : c.b;
            if (static_cast<size_t>(luma) >= histogram.size()) histogram.resize(luma + 1, 0);
            ++histogram[luma];
            if (raw.colour) {
                row[x * 3] = static_cast<uint16_t>(c.b);
                row[x * 3 + 1] = static_cast<uint16_t>(c.g);
                row[x * 3 + 2] = static_cast<uint16_t>(c.r);
            } else {
                row[x] = static_cast<uint16_t>(c.b);
            }
        }
    }
    scene.highestCode = 0;
    for (uint16_t c : scene.codes) scene.highestCode = std::max<int>(scene.highestCode, c);
    scene.lumaHistogram.clear();
    for (size_t c = 0; c < histogram.size(); ++c)
        if (histogram[c] != 0) scene.lumaHistogram.push_back({static_cast<int>(c), histogram[c]});
    scene.pixelCount = static_cast<uint64_t>(region.width) * region.height;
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

void RenderChartFrame(const CameraDescription& camera, const RawFormat& raw,
                      const RegionGeometry& region, const SceneReadout& scene,
                      const FrameExposure& exposure, uint32_t frameNumber, uint8_t* pixels) {
    const ChartGeometry chart = ChartOf(camera);
    const int full = FullScaleOf(raw);
    const int channels = raw.colour ? 3 : 1;
    const int rowSamples = region.width * channels;

    // The response of every code this readout holds, for this exposure.
    thread_local std::vector<SensorLevel> levels;
    thread_local FrameExposure levelsFor{-1, -1};
    thread_local int levelsFull = -1;
    if (levelsFor.exposureUs != exposure.exposureUs || levelsFor.gainMilli != exposure.gainMilli ||
        levelsFull != full || static_cast<int>(levels.size()) <= scene.highestCode) {
        levels.resize(static_cast<size_t>(scene.highestCode) + 1);
        for (int c = 0; c <= scene.highestCode; ++c) levels[c] = SensorResponse(c, exposure, full);
        levelsFor = exposure;
        levelsFull = full;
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
    thread_local std::vector<uint16_t> patched;
    for (int y = 0; y < region.height; ++y) {
        const uint16_t* codes = scene.codes.data() + static_cast<size_t>(rowSamples) * y;
        if (y >= barY0 && y < barY1 && barX0 < barX1) {
            patched.assign(codes, codes + rowSamples);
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
        const uint32_t start = RowNoiseStart(frameNumber, y);
        const SensorLevel* level = levels.data();
        if (raw.bytesPerPixel == channels) {  // one byte a sample
            uint8_t* out = pixels + static_cast<size_t>(rowSamples) * y;
            for (int i = 0; i < rowSamples; ++i) {
                const SensorLevel& l = level[codes[i]];
                const int64_t v =
                    l.signal + ((static_cast<int64_t>(l.sigma) *
                                 noise[(start + static_cast<uint32_t>(i)) & kNoiseMask]) >>
                                kQ);
                out[i] =
                    static_cast<uint8_t>(std::clamp<int64_t>((v + (1 << (kQ - 1))) >> kQ, 0, full));
            }
        } else {
            uint8_t* out = pixels + static_cast<size_t>(rowSamples) * 2 * y;
            for (int i = 0; i < rowSamples; ++i) {
                const SensorLevel& l = level[codes[i]];
                const int64_t v =
                    l.signal + ((static_cast<int64_t>(l.sigma) *
                                 noise[(start + static_cast<uint32_t>(i)) & kNoiseMask]) >>
                                kQ);
                const int s =
                    static_cast<int>(std::clamp<int64_t>((v + (1 << (kQ - 1))) >> kQ, 0, full));
                out[i * 2] = static_cast<uint8_t>(s & 0xFF);
                out[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
            }
        }
    }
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

int SaturatedValue(int v, int luma, int saturation) {
    return std::clamp(luma + DivRound(static_cast<int64_t>(v - luma) * saturation, 100), 0, 0xFF);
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

int SharpenedValue(int v, int neighbourhoodSum, int sharpness, int fullScale) {
    return std::clamp(v + DivRound(static_cast<int64_t>(9 * v - neighbourhoodSum) * sharpness, 450),
                      0, fullScale);
}

namespace {

// 3 x 3 sharpening of every channel, edges repeated; the stamp keeps its raw values.
void Sharpen(const RawFormat& raw, int width, int height, int sharpness, const uint8_t* in,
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
        const int ys[3] = {std::max(0, y - 1), y, std::min(height - 1, y + 1)};
        for (int x = 0; x < width; ++x) {
            const int xs[3] = {std::max(0, x - 1), x, std::min(width - 1, x + 1)};
            for (int k = 0; k < channels; ++k) {
                int sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) sum += at(xs[i], ys[j], k);
                const int v = SharpenedValue(at(x, y, k), sum, sharpness, full);
                uint8_t* p = out + (static_cast<size_t>(y) * width + x) * raw.bytesPerPixel +
                             k * sampleBytes;
                p[0] = static_cast<uint8_t>(v & 0xFF);
                if (sampleBytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

void KeepStamp(const RawFormat& raw, int width, int height, const uint8_t* raw0, uint8_t* out) {
    if (static_cast<int64_t>(width) * height < kStampBits) return;
    std::memcpy(out, raw0, static_cast<size_t>(kStampBits) * raw.bytesPerPixel);
}

}  // namespace

void ApplyTone(const RawFormat& raw, int width, int height, const ToneSettings& tone,
               const uint8_t* in, uint8_t* out) {
    const size_t count = static_cast<size_t>(width) * height;
    const int full = FullScaleOf(raw);
    thread_local std::vector<uint8_t> toned;
    uint8_t* target = out;
    if (tone.sharpness != 0) {
        toned.resize(count * raw.bytesPerPixel);
        target = toned.data();
    }
    std::vector<uint16_t> curve(static_cast<size_t>(full) + 1);
    for (int v = 0; v <= full; ++v)
        curve[v] = static_cast<uint16_t>(ToneValue(v, full, tone.contrast, tone.gamma));
    if (raw.colour) {
        std::array<std::array<uint8_t, 256>, 3> gains{};
        const int factor[3] = {tone.gainBlue * tone.tempBlue, tone.gainGreen * kTempUnit,
                               tone.gainRed * tone.tempRed};
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v)
                gains[k][v] = static_cast<uint8_t>(ChannelGainValue(v, factor[k], 1));
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = in + i * 3;
            int b = gains[0][p[0]], g = gains[1][p[1]], r = gains[2][p[2]];
            if (tone.saturation != 100) {
                const int y = Luma(b, g, r);
                b = SaturatedValue(b, y, tone.saturation);
                g = SaturatedValue(g, y, tone.saturation);
                r = SaturatedValue(r, y, tone.saturation);
            }
            uint8_t* q = target + i * 3;
            q[0] = static_cast<uint8_t>(curve[b]);
            q[1] = static_cast<uint8_t>(curve[g]);
            q[2] = static_cast<uint8_t>(curve[r]);
        }
    } else if (raw.bytesPerPixel == 1) {
        for (size_t i = 0; i < count; ++i) target[i] = static_cast<uint8_t>(curve[in[i]]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const int v = curve[std::min(full, in[i * 2] | (in[i * 2 + 1] << 8))];
            target[i * 2] = static_cast<uint8_t>(v & 0xFF);
            target[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    KeepStamp(raw, width, height, in, target);
    if (tone.sharpness != 0) {
        Sharpen(raw, width, height, tone.sharpness, target, out);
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
            b = SaturatedValue(b, y, tone.saturation);
            g = SaturatedValue(g, y, tone.saturation);
            r = SaturatedValue(r, y, tone.saturation);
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
    Sharpen(raw, width, height, tone.sharpness, toned.data(), out);
    KeepStamp(raw, width, height, in, out);
}

}  // namespace camsim
