// The image model of chart cameras: exposure, gain and the tone settings move the picture the
// way a person expects, auto exposure finds its target, the noise behaves like shot noise, only
// the bar moves, and the expected frame is the delivered one.
#include <cmath>
#include <cstring>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// Small fast cameras, so that frames come as quickly as the exposure lets them.
constexpr const char* kModelCameras =
    "camera KB-MODEL-C\nport USB3\nsensor 320 256\ntype color\nbits 8\nframe-rate 1000\n"
    "camera KB-MODEL-M\nport USB3\nsensor 320 256\ntype mono\nbits 8 12\nframe-rate 1000\n";
constexpr int kColour = 0;
constexpr int kMono = 1;
constexpr int kWidth = 320;
constexpr int kHeight = 256;

// Rectangles in chart units (0 to 1023 across the sensor), as the chart places its parts.
struct ChartBox {
    int u0, v0, u1, v1;
};
constexpr ChartBox kBackground = {20, 600, 40, 700};  // left of the up arrow
constexpr ChartBox kTrack = {48, 800, 976, 960};
constexpr ChartBox kStampRows = {0, 0, 1024, 8};
constexpr ChartBox kBelowStamp = {0, 8, 1024, 1024};
constexpr int kSteps = 16;
constexpr ChartBox Step(int i) {
    return {48 + (928 * i + kSteps - 1) / kSteps + 4, 60, 48 + 928 * (i + 1) / kSteps - 4, 164};
}
constexpr ChartBox kRedPatch = {730, 250, 840, 400};

bool Inside(const ChartBox& box, int x, int y) {
    const int u = x * 1024 / kWidth, v = y * 1024 / kHeight;
    return u >= box.u0 && u < box.u1 && v >= box.v0 && v < box.v1;
}

// One frame of a camera as top-to-bottom rows of `channels` samples a pixel.
struct Frame {
    uint32_t number = 0;
    int channels = 1;
    std::vector<int> samples;
    int At(int x, int y, int k = 0) const {
        return samples[(static_cast<size_t>(y) * kWidth + x) * channels + k];
    }
};

struct Statistics {
    double mean = 0;
    double deviation = 0;
};

class ModelTest : public CamsimTest {
protected:
    void SetUp() override {
        ASSERT_EQ(KbSimLoadCameraText(kModelCameras, "model cameras"), kCameraStatusSuccess);
        colour = Open(kColour);
        mono = Open(kMono);
        ASSERT_NE(colour, 0);
        ASSERT_NE(mono, 0);
    }

    // The next frame made after everything set so far.
    static Frame Next(CameraHandle handle, uint32_t format) {
        Frame f;
        EXPECT_EQ(CameraSetIspOutFormat(handle, format), kCameraStatusSuccess);
        EXPECT_EQ(CameraPlay(handle), kCameraStatusSuccess);
        EXPECT_EQ(CameraClearBuffer(handle), kCameraStatusSuccess);
        const Grabbed g = Grab(handle);
        EXPECT_EQ(g.status, kCameraStatusSuccess);
        if (g.status != kCameraStatusSuccess) return f;
        f.number = g.raw.frameNumber;
        f.channels = format == kMediaTypeBGR8 ? 3 : 1;
        const bool deep = format == kMediaTypeMono16;
        const size_t count = static_cast<size_t>(kWidth) * kHeight * f.channels;
        f.samples.resize(count);
        for (int y = 0; y < kHeight; ++y) {
            // The colour buffer runs bottom-up.
            const int row = format == kMediaTypeBGR8 ? kHeight - 1 - y : y;
            for (int i = 0; i < kWidth * f.channels; ++i) {
                const size_t at = static_cast<size_t>(row) * kWidth * f.channels + i;
                f.samples[static_cast<size_t>(y) * kWidth * f.channels + i] =
                    deep ? g.image[at * 2] | (g.image[at * 2 + 1] << 8) : g.image[at];
            }
        }
        return f;
    }

    static Statistics Measure(const Frame& f, const ChartBox& box, int channel = 0) {
        double sum = 0, squares = 0;
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Inside(box, x, y)) {
                    const double v = f.At(x, y, channel);
                    sum += v;
                    squares += v * v;
                    ++n;
                }
        Statistics s;
        if (n == 0) return s;
        s.mean = sum / n;
        s.deviation = std::sqrt(std::max(0.0, squares / n - s.mean * s.mean));
        return s;
    }

    static double Mean(const Frame& f) {
        double sum = 0;
        for (int v : f.samples) sum += v;
        return f.samples.empty() ? 0 : sum / static_cast<double>(f.samples.size());
    }

    static void Manual(CameraHandle handle, double exposureUs) {
        ASSERT_EQ(CameraSetAeState(handle, 0), kCameraStatusSuccess);
        ASSERT_EQ(CameraSetExposureTime(handle, exposureUs), kCameraStatusSuccess);
    }

    CameraHandle colour = 0;
    CameraHandle mono = 0;
};

// A longer shutter and more gain brighten the picture until it clips at full scale.
TEST_F(ModelTest, TheMeanRisesWithShutterAndGainAndSaturates) {
    struct Setting {
        double exposureUs;
        double gain;
    };
    const Setting kRising[] = {{500, 1},    {2000, 1}, {8000, 1},
                               {8000, 2.5}, {8000, 6}, {400000, 15}};
    for (const auto& [handle, format, full] :
         {std::tuple{colour, kMediaTypeBGR8, 255}, std::tuple{mono, kMediaTypeMono16, 4095}}) {
        SCOPED_TRACE(format);
        constexpr double kGainStep = 0.125;  // the description's default
        double previous = -1;
        Frame last;
        for (const Setting& s : kRising) {
            Manual(handle, s.exposureUs);
            ASSERT_EQ(
                CameraSetAnalogGain(handle, static_cast<int>(std::lround(s.gain / kGainStep))),
                kCameraStatusSuccess);
            last = Next(handle, format);
            const double mean = Measure(last, kBelowStamp).mean;
            EXPECT_GT(mean, previous) << s.exposureUs << " us, gain " << s.gain;
            previous = mean;
        }
        // Clipped: all but the black step at full scale, without noise.
        EXPECT_EQ(Measure(last, kBackground).mean, full);
        EXPECT_EQ(Measure(last, kBackground).deviation, 0.0);
        EXPECT_GT(previous, 0.98 * full);
    }
}

// Gamma bends mid-tones: above 1 darker, below 1 brighter; black and white stay.
TEST_F(ModelTest, GammaMovesMidTonesAndLeavesBlackAndWhite) {
    Manual(colour, 10000);
    ASSERT_EQ(CameraSetAnalogGain(colour, 8), kCameraStatusSuccess);
    const ChartBox black = Step(0), mid = Step(7), white = Step(kSteps - 1);
    Frame f = Next(colour, kMediaTypeMono8);
    const double plainMid = Measure(f, mid).mean;
    ASSERT_GT(plainMid, 80);
    ASSERT_LT(plainMid, 180);
    for (const int gamma : {50, 250}) {
        SCOPED_TRACE(gamma);
        ASSERT_EQ(CameraSetGamma(colour, gamma), kCameraStatusSuccess);
        f = Next(colour, kMediaTypeMono8);
        const double m = Measure(f, mid).mean;
        if (gamma > 100) EXPECT_LT(m, plainMid - 30);
        else EXPECT_GT(m, plainMid + 30);
        EXPECT_LE(Measure(f, black).mean, 1.0);
        EXPECT_EQ(Measure(f, white).mean, 255.0);
    }
}

// Saturation 0 makes every pixel gray; a channel gain moves its own channel only.
TEST_F(ModelTest, SaturationZeroIsGrayAndAChannelGainMovesItsChannel) {
    Manual(colour, 5000);
    Frame f = Next(colour, kMediaTypeBGR8);
    const double before[3] = {Measure(f, kRedPatch, 0).mean, Measure(f, kRedPatch, 1).mean,
                              Measure(f, kRedPatch, 2).mean};
    ASSERT_GT(before[2], before[1] + 40);  // the red patch is red

    const int kGains[3][3] = {{300, 100, 100}, {100, 300, 100}, {100, 100, 300}};  // r, g, b
    for (int channel = 0; channel < 3; ++channel) {  // blue, green, red
        SCOPED_TRACE(channel);
        const int* g = kGains[2 - channel];
        ASSERT_EQ(CameraSetGain(colour, g[0], g[1], g[2]), kCameraStatusSuccess);
        f = Next(colour, kMediaTypeBGR8);
        for (int k = 0; k < 3; ++k) {
            const double now = Measure(f, kRedPatch, k).mean;
            if (k == channel) EXPECT_GT(now, before[k] * 2);
            else EXPECT_NEAR(now, before[k], 3.0);
        }
    }
    ASSERT_EQ(CameraSetGain(colour, 100, 100, 100), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetSaturation(colour, 0), kCameraStatusSuccess);
    f = Next(colour, kMediaTypeBGR8);
    for (size_t i = 0; i < f.samples.size(); i += 3) {
        ASSERT_EQ(f.samples[i], f.samples[i + 1]) << "pixel " << i / 3;
        ASSERT_EQ(f.samples[i + 1], f.samples[i + 2]) << "pixel " << i / 3;
    }
}

// From far too bright and far too dark, auto exposure settles on its target and says so.
TEST_F(ModelTest, AutoExposureReachesItsTargetFromAboveAndBelow) {
    constexpr int kMostFrames = 40;
    struct Start {
        double exposureUs;
        int target;
    };
    for (const Start& start :
         {Start{200000, 120}, Start{20, 120}, Start{200000, 60}, Start{20, 150}}) {
        SCOPED_TRACE(testing::Message() << start.exposureUs << " us to " << start.target);
        Manual(colour, start.exposureUs);
        ASSERT_EQ(CameraSetAeTarget(colour, start.target), kCameraStatusSuccess);
        const double far = Mean(Next(colour, kMediaTypeMono8));
        EXPECT_GT(std::abs(far - start.target), 40);
        ASSERT_EQ(CameraSetAeState(colour, 1), kCameraStatusSuccess);
        ASSERT_EQ(CameraPlay(colour), kCameraStatusSuccess);
        ASSERT_EQ(CameraClearBuffer(colour), kCameraStatusSuccess);
        // Frame by frame until the exposure stays.
        int frames = 0;
        int previous = -1;
        FrameHeader header{};
        for (; frames < kMostFrames; ++frames) {
            uint8_t* raw = nullptr;
            ASSERT_EQ(CameraGetImageBuffer(colour, &header, &raw, kGrabTimeoutMs),
                      kCameraStatusSuccess);
            ASSERT_EQ(CameraReleaseImageBuffer(colour, raw), kCameraStatusSuccess);
            if (header.exposureUs == previous) break;
            previous = header.exposureUs;
        }
        EXPECT_LT(frames, kMostFrames) << "auto exposure did not settle";
        EXPECT_NEAR(Mean(Next(colour, kMediaTypeMono8)), start.target, 4.0);
        // Reading the shutter tells the exposure chosen, which stays in force when it is off.
        double chosen = 0;
        ASSERT_EQ(CameraGetExposureTime(colour, &chosen), kCameraStatusSuccess);
        EXPECT_EQ(chosen, header.exposureUs);
        ASSERT_EQ(CameraSetAeState(colour, 0), kCameraStatusSuccess);
        double kept = 0;
        ASSERT_EQ(CameraGetExposureTime(colour, &kept), kCameraStatusSuccess);
        EXPECT_EQ(kept, chosen);
        EXPECT_NEAR(Mean(Next(colour, kMediaTypeMono8)), start.target, 4.0);
    }
}

// The noise grows with the signal as shot noise does: its variance in proportion to the level.
TEST_F(ModelTest, NoiseDeviationGrowsWithTheSignalAsShotNoise) {
    Manual(mono, 10000);
    ASSERT_EQ(CameraSetAnalogGain(mono, 8), kCameraStatusSuccess);
    const Frame f = Next(mono, kMediaTypeMono16);  // 12 bits: the noise is well resolved
    const Statistics dark = Measure(f, Step(3));
    const Statistics bright = Measure(f, Step(12));
    ASSERT_GT(dark.mean, 400);
    ASSERT_LT(bright.mean, 4000);
    EXPECT_GT(bright.deviation, dark.deviation * 1.5);
    const double ratio = (bright.deviation * bright.deviation) / (dark.deviation * dark.deviation);
    EXPECT_NEAR(ratio, bright.mean / dark.mean, 0.35 * bright.mean / dark.mean);
}

// Frame after frame only the bar moves; all else is the same picture but for stamp and noise.
TEST_F(ModelTest, TwoFramesDifferOnlyInTheBarTheStampAndTheNoise) {
    Manual(mono, 10000);
    ASSERT_EQ(CameraSetAnalogGain(mono, 8), kCameraStatusSuccess);
    const Frame a = Next(mono, kMediaTypeMono8);
    const Frame b = Next(mono, kMediaTypeMono8);
    ASSERT_NE(a.number, b.number);
    int moved = 0, noisy = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int d = std::abs(a.At(x, y) - b.At(x, y));
            if (d <= 20) {
                noisy += d != 0;
                continue;
            }
            ASSERT_TRUE(Inside(kTrack, x, y) || Inside(kStampRows, x, y))
                << "pixel " << x << ", " << y << " changed by " << d;
            moved += Inside(kTrack, x, y);
        }
    }
    EXPECT_GT(moved, 100);                   // the bar left its place and took another
    EXPECT_GT(noisy, kWidth * kHeight / 5);  // and the noise is new
    EXPECT_LT(Measure(a, kBackground).deviation, 5.0);
}

// The expected frame is the delivered one, for every output and the tone settings at work.
TEST_F(ModelTest, TheExpectedFrameIsTheDeliveredOne) {
    struct Tone {
        const char* label;
        CameraSdkStatus (*apply)(CameraHandle);
    };
    const Tone kTones[] = {
        {"defaults", [](CameraHandle) -> CameraSdkStatus { return kCameraStatusSuccess; }},
        {"gain and shutter",
         [](CameraHandle h) {
             CameraSetAeState(h, 0);
             CameraSetExposureTime(h, 3333);
             return CameraSetAnalogGain(h, 30);
         }},
        {"tone",
         [](CameraHandle h) {
             CameraSetGamma(h, 170);
             CameraSetContrast(h, 140);
             CameraSetSaturation(h, 160);
             CameraSetGain(h, 120, 90, 200);
             return CameraSetSharpness(h, 60);
         }},
        {"colour temperature and turn",
         [](CameraHandle h) {
             CameraSetClrTempMode(h, 1);
             CameraSetPresetClrTemp(h, 0);
             CameraSetMirror(h, 0, 1);
             return CameraSetRotate(h, 1);
         }},
        {"binning",
         [](CameraHandle h) {
             ResolutionRecord r{};
             CameraGetImageResolution(h, &r);
             r.presetIndex = 255;
             r.hOffset = 8;
             r.vOffset = 6;
             r.windowWidth = 300;
             r.windowHeight = 240;
             r.binSumMask = 1;  // factor 2
             return CameraSetImageResolution(h, &r);
         }},
    };
    for (const auto& [index, handle] : {std::pair{kColour, colour}, std::pair{kMono, mono}}) {
        for (const Tone& tone : kTones) {
            SCOPED_TRACE(testing::Message() << "camera " << index << ", " << tone.label);
            ASSERT_EQ(tone.apply(handle), kCameraStatusSuccess);
            for (const uint32_t format : {kMediaTypeMono8, kMediaTypeBGR8, kMediaTypeMono16}) {
                ASSERT_EQ(CameraSetIspOutFormat(handle, format), kCameraStatusSuccess);
                ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
                const Grabbed g = Grab(handle);
                ASSERT_EQ(g.status, kCameraStatusSuccess);
                const std::vector<uint8_t> expected = Expected(index, g.raw.frameNumber, format);
                ASSERT_EQ(g.image.size(), expected.size());
                size_t differ = 0;
                for (size_t i = 0; i < expected.size(); ++i) differ += g.image[i] != expected[i];
                EXPECT_EQ(differ, 0u) << "format " << format;
            }
        }
    }
}

}  // namespace
}  // namespace camsim_test
