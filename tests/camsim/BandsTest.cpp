// Large frames are rendered and processed in bands of rows on several threads: the delivered
// image is still the expected one, pixel for pixel, also where sharpening reads rows across the
// edges between bands, and for a region and a binned readout that are large enough for bands.
#include <string>
#include <thread>
#include <vector>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// Large enough for bands (3 megapixels and more take two, 6 four), with band edges that fall
// on odd rows; the mono camera's binned region is still 3.2 megapixels.
constexpr const char* kLargeCameras =
    "camera KB-BANDS-C\nport USB3\nsensor 2048 1538\ntype color\nbits 8\nframe-rate 1000\n"
    "camera KB-BANDS-M\nport USB3\nsensor 4000 3206\ntype mono\nbits 8 12\nframe-rate 1000\n";
constexpr int kColour = 0;
constexpr int kMono = 1;

struct BandCase {
    const char* label;
    int camera;
    uint32_t format;
    CameraSdkStatus (*apply)(CameraHandle);
};

CameraSdkStatus Defaults(CameraHandle) { return kCameraStatusSuccess; }

// Every tone step but gamma (whose reference is slow at this size), sharpening included.
CameraSdkStatus SharpenedTone(CameraHandle h) {
    CameraSetAeState(h, 0);
    CameraSetExposureTime(h, 7000);
    CameraSetContrast(h, 130);
    CameraSetSaturation(h, 150);
    CameraSetGain(h, 120, 90, 140);
    return CameraSetSharpness(h, 80);
}

CameraSdkStatus Region(CameraHandle h, int hOffset, int vOffset, int width, int height,
                       uint32_t binSum) {
    ResolutionRecord r{};
    CameraGetImageResolution(h, &r);
    r.presetIndex = 255;
    r.hOffset = hOffset;
    r.vOffset = vOffset;
    r.windowWidth = width;
    r.windowHeight = height;
    r.binSumMask = binSum;
    return CameraSetImageResolution(h, &r);
}

CameraSdkStatus SharpenedRegion(CameraHandle h) {
    CameraSetSharpness(h, 40);
    return Region(h, 6, 4, 2010, 1530, 0);
}

// 6.2 megapixels: four bands.
CameraSdkStatus SharpenedTurnedRegion(CameraHandle h) {
    CameraSetMirror(h, 0, 1);
    CameraSetRotate(h, 1);
    CameraSetSharpness(h, 100);
    return Region(h, 800, 302, 2400, 2602, 0);
}

CameraSdkStatus SharpenedBinning(CameraHandle h) {
    CameraSetSharpness(h, 70);
    return Region(h, 0, 4, 4000, 3200, 1);  // factor 2: 2000 x 1600
}

const BandCase kBandCases[] = {
    {"colour defaults BGR8", kColour, kMediaTypeBGR8, Defaults},
    {"colour defaults Mono8", kColour, kMediaTypeMono8, Defaults},
    {"colour sharpened tone BGR8", kColour, kMediaTypeBGR8, SharpenedTone},
    {"colour sharpened tone Mono16", kColour, kMediaTypeMono16, SharpenedTone},
    {"colour sharpened region Mono8", kColour, kMediaTypeMono8, SharpenedRegion},
    {"mono sharpened region Mono16 mirrored and turned", kMono, kMediaTypeMono16,
     SharpenedTurnedRegion},
    {"mono sharpened binning Mono16", kMono, kMediaTypeMono16, SharpenedBinning},
    {"mono sharpened binning Mono8", kMono, kMediaTypeMono8, SharpenedBinning},
};

class BandedFrame : public CamsimTest, public testing::WithParamInterface<BandCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(KbSimLoadCameraText(kLargeCameras, "large cameras"), kCameraStatusSuccess);
    }
};

TEST_P(BandedFrame, EqualsTheExpectedImage) {
    const BandCase& c = GetParam();
    const CameraHandle handle = Open(c.camera);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(c.apply(handle), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetIspOutFormat(handle, c.format), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    // Two frames: the second comes from buffers and tables the first has left behind.
    for (int k = 0; k < 2; ++k) {
        const Grabbed g = Grab(handle);
        ASSERT_EQ(g.status, kCameraStatusSuccess);
        const std::vector<uint8_t> expected = Expected(c.camera, g.raw.frameNumber, c.format);
        ASSERT_EQ(g.image.size(), expected.size());
        // The first differing byte's row tells a band edge from anything else.
        const int rowBytes = static_cast<int>(g.image.size() / g.processed.height);
        size_t differ = 0, first = expected.size();
        for (size_t i = 0; i < expected.size(); ++i) {
            if (g.image[i] == expected[i]) continue;
            if (differ++ == 0) first = i;
        }
        EXPECT_EQ(differ, 0u) << "frame " << g.raw.frameNumber << ", first in output row "
                              << (differ == 0 ? -1 : static_cast<int>(first / rowBytes));
    }
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
}

INSTANTIATE_TEST_SUITE_P(Large, BandedFrame, testing::ValuesIn(kBandCases), LabelName<BandCase>);

// Many large cameras at once, each grabbed and processed on a thread of its own, so that their
// pools work side by side; then they close with their pools and open again. Every frame still
// carries its number, and nothing is left open.
TEST_F(CamsimTest, ManyLargeCamerasGrabSideBySideAndCloseWithTheirBands) {
    constexpr int kCameras = 8;
    std::string text;
    for (int i = 0; i < kCameras; ++i)
        text += "camera KB-BANDS-" + std::to_string(i) +
                "\nport USB3\nsensor 2048 1536\ntype color\nbits 8\nframe-rate 200\n";
    ASSERT_EQ(KbSimLoadCameraText(text.c_str(), "large cameras"), kCameraStatusSuccess);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<CameraHandle> handles;
        for (int i = 0; i < kCameras; ++i) handles.push_back(Open(i));
        std::vector<int> grabbed(kCameras, 0), numbered(kCameras, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kCameras; ++i) {
            threads.emplace_back([&, i] {
                if (CameraSetIspOutFormat(handles[i], kMediaTypeMono8) != kCameraStatusSuccess ||
                    CameraPlay(handles[i]) != kCameraStatusSuccess)
                    return;
                for (int k = 0; k < 3; ++k) {
                    // Generously: eight first frames at once are slow under a sanitizer.
                    const Grabbed g = Grab(handles[i], 10 * kGrabTimeoutMs);
                    if (g.status != kCameraStatusSuccess) continue;
                    ++grabbed[i];
                    uint32_t number = 0;
                    if (KbSimReadFrameNumber(i, g.image.data(), kMediaTypeMono8, g.processed.width,
                                             g.processed.height, &number) == kCameraStatusSuccess &&
                        number == g.raw.frameNumber)
                        ++numbered[i];
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kCameras; ++i) {
            EXPECT_EQ(grabbed[i], 3) << "camera " << i;
            EXPECT_EQ(numbered[i], grabbed[i]) << "camera " << i;
            EXPECT_EQ(CameraUnInit(handles[i]), kCameraStatusSuccess);
        }
        EXPECT_EQ(KbSimOpenHandleCount(), 0);
    }
}

}  // namespace
}  // namespace camsim_test
