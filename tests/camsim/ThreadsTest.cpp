// Calls from several threads at once: grabs against pause, play, settings, close and reset.
#include <atomic>
#include <thread>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

// A grab that may meet a paused camera: success or a time-out, and never a held buffer left.
CameraSdkStatus GrabAndProcess(CameraHandle handle, std::vector<uint8_t>& target) {
    FrameHeader header{};
    uint8_t* raw = nullptr;
    // The short time-out bounds the wait on a paused or untriggered camera, so a grabbing loop
    // gets back to its stop check.
    const CameraSdkStatus status = CameraGetImageBuffer(handle, &header, &raw, kShortTimeoutMs);
    if (status != kCameraStatusSuccess) return status;
    // Sized from this frame's own header at three bytes per pixel. A target reused across calls is
    // resized for each frame.
    target.resize(static_cast<size_t>(header.width) * header.height * 3);
    const CameraSdkStatus processed = CameraImageProcess(handle, raw, target.data(), &header);
    // Released before the processing status is looked at, so a failed CameraImageProcess still
    // gives the buffer back; the held-buffer check at the end of the first test relies on it.
    const CameraSdkStatus released = CameraReleaseImageBuffer(handle, raw);
    return processed != kCameraStatusSuccess ? processed : released;
}

TEST_F(CamsimTest, GrabsOnTwoCamerasSurviveStreamingAndSettingChanges) {
    const CameraHandle handles[] = {Open(kUsbCamera), Open(kNetCamera)};
    for (CameraHandle h : handles) ASSERT_EQ(CameraPlay(h), kCameraStatusSuccess);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> grabbers;
    for (int i = 0; i < 4; ++i) {
        // The index i % 2 puts grabbers 0 and 2 on the first camera, 1 and 3 on the second. The
        // handle is copied when the thread is made, since i changes under the loop; the counters
        // and the stop flag are shared by reference.
        grabbers.emplace_back([&, h = handles[i % 2]] {
            std::vector<uint8_t> target;
            while (!stop) {
                const CameraSdkStatus s = GrabAndProcess(h, target);
                if (s == kCameraStatusSuccess) ++frames;
                else if (s != kCameraStatusTimeout) ++unexpected;
            }
        });
    }
    std::thread changer([&] {
        for (int round = 0; round < 20; ++round) {
            for (CameraHandle h : handles) {
                CameraPause(h);
                // The remainders step the settings at different rates: round 5 sets mirror 1,
                // rotation 1 and trigger mode 2.
                CameraSetMirror(h, round % 2, 1);
                CameraSetRotate(h, round % 4);
                CameraSetTriggerMode(h, round % 3);
                CameraSoftTrigger(h);
                CameraPlay(h);
                // Ends each turn in continuous mode. Round 19 sets trigger mode 19 % 3 = 1, and
                // without this line the cameras would stay in it while the main thread waits for a
                // frame.
                CameraSetTriggerMode(h, kTriggerContinuous);
                CameraClearBuffer(h);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    changer.join();
    // Free-running frames after the last change; a slow build (sanitizers) takes its time.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (frames.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    // Each grabber finishes its current grab, release included, before it sees the flag, so the
    // counts below are final.
    for (std::thread& t : grabbers) t.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(KbSimHeldBufferCount(-1), 0);
}

TEST_F(CamsimTest, ClosingACameraEndsAWaitOnIt) {
    const CameraHandle handle = Open(kUsbCamera);
    // No soft trigger is fired in this test, so no frame ends the wait before the close does.
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    // Starts as success, so the last check passes only if the waiter stored another status; it is
    // read after the join.
    CameraSdkStatus waited = kCameraStatusSuccess;
    std::thread waiter = StartLongWait(handle, &waited);
    ASSERT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    waiter.join();
    EXPECT_EQ(waited, kCameraStatusInvalidHandle);
}

TEST_F(CamsimTest, AResetEndsWaitsAndStopsPlayingCameras) {
    const CameraHandle usb = Open(kUsbCamera);
    const CameraHandle net = Open(kNetCamera);
    ASSERT_EQ(CameraPlay(usb), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetTriggerMode(net, kTriggerHardware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(net), kCameraStatusSuccess);
    CameraSdkStatus waited = kCameraStatusSuccess;
    std::thread waiter = StartLongWait(net, &waited);
    ASSERT_EQ(KbSimReset(), kCameraStatusSuccess);
    waiter.join();
    EXPECT_EQ(waited, kCameraStatusInvalidHandle);
    EXPECT_EQ(KbSimOpenHandleCount(), 0);
    EXPECT_EQ(CameraPlay(usb), kCameraStatusInvalidHandle);
}

TEST_F(CamsimTest, ConcurrentOpensHandOutTheCameraOnce) {
    std::vector<DeviceInfoRecord> list = Enumerate();
    std::atomic<int> opened{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> openers;
    // Full size before the first thread starts: the elements never move, and each thread writes
    // only its own.
    std::vector<CameraHandle> handles(8, 0);
    for (size_t i = 0; i < handles.size(); ++i) {
        openers.emplace_back([&, i] {
            DeviceInfoRecord device = list[kUsbCamera];
            const CameraSdkStatus s = CameraInit(&device, -1, -1, &handles[i]);
            // Any other status raises neither counter, so the totals of 1 and 7 account for all
            // eight threads.
            if (s == kCameraStatusSuccess) ++opened;
            if (s == kCameraStatusDeviceIsOpened) ++refused;
        });
    }
    for (std::thread& t : openers) t.join();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(refused.load(), static_cast<int>(handles.size()) - 1);
    EXPECT_EQ(KbSimOpenHandleCount(), 1);
}

}  // namespace
}  // namespace camsim_test
