// Shared fixture of the simulator tests: a fresh default camera set, open helpers and a grab.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/DefaultCameras.h"
#include "kbcamsdk/kbcamsdk.h"
#include "kbcamsdk/kbcamsim.h"
#include "sdk/SdkExportDeclarations.h"

namespace camsim_test {

constexpr int kUsbCamera = kbtest::kColourUsbCamera.index;
constexpr int kNetCamera = kbtest::kMonoNetCamera.index;
constexpr int kListCapacity = 256;
constexpr uint32_t kGrabTimeoutMs = 2000;
// Time a waiting thread is given to be inside CameraGetImageBuffer before the event it waits on.
constexpr auto kWaiterHeadStart = std::chrono::milliseconds(50);

// A grab on another thread that waits far longer than any test runs, so only an event ends it;
// returns once the waiter has had its head start.
inline std::thread StartLongWait(CameraHandle handle, CameraSdkStatus* waited) {
    std::thread waiter([handle, waited] {
        FrameHeader header{};
        uint8_t* raw = nullptr;
        *waited = CameraGetImageBuffer(handle, &header, &raw, 10 * kGrabTimeoutMs);
    });
    std::this_thread::sleep_for(kWaiterHeadStart);
    return waiter;
}

constexpr uint32_t kShortTimeoutMs = 30;

// One processed frame.
struct Grabbed {
    CameraSdkStatus status = kCameraStatusFailed;
    FrameHeader raw{};        // as CameraGetImageBuffer gave it
    FrameHeader processed{};  // after CameraImageProcess
    std::vector<uint8_t> image;
};

class CamsimTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KbSimLoadCameras(nullptr), kCameraStatusSuccess); }
    void TearDown() override { KbSimLoadCameras(nullptr); }

    static std::vector<DeviceInfoRecord> Enumerate() {
        std::vector<DeviceInfoRecord> list(kListCapacity);
        int count = kListCapacity;
        if (CameraEnumerateDevice(list.data(), &count) != kCameraStatusSuccess) count = 0;
        list.resize(static_cast<size_t>(count));
        return list;
    }

    // Opens the camera of the set at `index` (found through enumeration).
    static CameraHandle Open(int index) {
        std::vector<DeviceInfoRecord> list = Enumerate();
        for (DeviceInfoRecord& device : list) {
            if (static_cast<int>(device.deviceIndex) != index) continue;
            CameraHandle handle = 0;
            if (CameraInit(&device, -1, -1, &handle) == kCameraStatusSuccess) return handle;
        }
        ADD_FAILURE() << "camera " << index << " did not open";
        return 0;
    }

    // Takes one frame and processes it in the camera's current output format.
    static Grabbed Grab(CameraHandle handle, uint32_t timeoutMs = kGrabTimeoutMs) {
        Grabbed g;
        uint8_t* raw = nullptr;
        g.status = CameraGetImageBuffer(handle, &g.raw, &raw, timeoutMs);
        if (g.status != kCameraStatusSuccess) return g;
        // Room for three bytes a pixel of the raw frame or of its final size, the larger.
        const size_t pixels =
            std::max<size_t>(static_cast<size_t>(g.raw.width) * g.raw.height,
                             static_cast<size_t>(g.raw.zoomWidth) * g.raw.zoomHeight);
        g.image.assign(pixels * 3, 0);
        g.processed = g.raw;
        g.status = CameraImageProcess(handle, raw, g.image.data(), &g.processed);
        EXPECT_EQ(CameraReleaseImageBuffer(handle, raw), kCameraStatusSuccess);
        g.image.resize(g.processed.bytes);
        return g;
    }

    // The expected image of frame `frameNumber` under the camera's current settings.
    static std::vector<uint8_t> Expected(int index, uint32_t frameNumber, uint32_t format,
                                         int* width = nullptr, int* height = nullptr) {
        int w = 0, h = 0;
        EXPECT_EQ(KbSimExpectedFrame(index, frameNumber, format, nullptr, 0, &w, &h),
                  kCameraStatusSuccess);
        const int bytes = format == kMediaTypeBGR8 ? 3 : format == kMediaTypeMono16 ? 2 : 1;
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * bytes);
        EXPECT_EQ(KbSimExpectedFrame(index, frameNumber, format, out.data(), out.size(), &w, &h),
                  kCameraStatusSuccess);
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
        return out;
    }

    // The default cameras asking for the still picture, for tests of the pattern's own pixels.
    static void LoadStillDefaultCameras() {
        std::ifstream in(KB_DEFAULT_CAMERAS_FILE, std::ios::binary);
        std::string text, line;
        while (std::getline(in, line)) {
            text += line + '\n';
            if (line.rfind("camera ", 0) == 0) text += "picture still\n";
        }
        ASSERT_EQ(KbSimLoadCameraText(text.c_str(), "still cameras"), kCameraStatusSuccess);
    }

    static std::string WorkFile(const std::string& name, const std::string& text) {
        const std::string path = std::string(KB_TEST_WORK_DIR) + "/camsim-" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string JournalEntry(int index) {
        char text[512] = {};
        KbSimJournalEntry(index, text, sizeof text);
        return text;
    }
    static std::string LastJournalEntry() { return JournalEntry(KbSimJournalCount() - 1); }
};

using Clock = std::chrono::steady_clock;

// Test names from the cases' labels.
template <typename Case>
std::string LabelName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.label; *c != '\0'; ++c)
        name += (std::isalnum(static_cast<unsigned char>(*c)) != 0) ? *c : '_';
    return name;
}

inline int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace camsim_test
