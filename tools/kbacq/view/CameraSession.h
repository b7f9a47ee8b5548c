// The live view's camera thread: the open camera, its grabs and the pages' commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Command.h"
#include "Frame.h"
#include "Json.h"
#include "core/GrabRest.h"
#include "core/Recorder.h"
#include "core/Status.h"
#include "core/Values.h"

namespace kbacq::view {

struct CameraSetup {
    std::string iface;
    std::string device;  // as the interface lists it
    std::string colorSpace;
    int32_t bits = kOpenBits;
    int32_t sampleBits = 0;           // the camera's own depth in 16-bit gray images; 0 otherwise
    std::filesystem::path recordDir;  // made already; empty: no recording
    std::string recordPrefix;         // of the recorded files' names: the device, made safe
    size_t recordBufferBytes = size_t{256} << 20;
};

// Owns the open camera: grabs on its own thread, publishes each frame, runs the pages'
// commands between grabs and ends a waiting grab (do_abort_grab) when a command or the end
// comes, so that nobody waits for a trigger.
class CameraSession {
public:
    using FrameSink = std::function<void(std::shared_ptr<const Frame>)>;
    using JsonSink = std::function<void(Json)>;

    CameraSession(int32_t handle, CameraSetup setup, std::vector<ParamInfo> params,
                  std::vector<std::vector<Value>> openValues, FrameSink onFrame,
                  JsonSink onBroadcast);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    void Start();
    // Ends the grab loop; the camera stays open for its owner to close.
    void Stop();
    // False when too many commands wait.
    bool Submit(Command command);

    // What a page is told when it connects.
    Json Hello(const std::string& listen) const;
    Json Catalogue() const;
    Json Status() const;
    Json Code() const;
    // The recording's state and figures, and the last one's result.
    Json Recording() const;
    const std::vector<ParamInfo>& Params() const { return params_; }

    uint32_t Frames() const { return frames_; }
    uint32_t Timeouts() const { return timeouts_; }

private:
    enum class Mode { kContinuous = 0, kSoftware = 1, kHardware = 2 };

    void Loop();
    void AbortLoop();
    void RunCommands();
    void RunCommand(Command& command);
    void RunRegion(Command& command);
    // The depth the handle delivers now.
    int32_t CurrentBits() const;
    // The camera's settings as `kbacq save` writes them, at the depth the handle delivers now.
    Herror CurrentSettings(Settings* settings,
                           std::vector<std::pair<std::string, Herror>>* leftOut);
    Json SaveSettings(const Command& command);
    Json LoadSettings(const Command& command);
    void StartRecording(Command& command);
    void StopRecording(Command& command);
    // Hands the recording to the finisher, which drains the ring and writes the index; `why`
    // says what ended it, when not a page's Stop.
    void EndRecording(const std::string& why, bool wait);
    void FinishRecording(std::shared_ptr<Recorder> recorder, std::string folder, std::string why);
    void NoteRecording();
    void BroadcastRecording();
    // A grab: synchronous or asynchronous; publishes the frame or counts what happened.
    Herror Grab(bool synchronous, bool publish);
    void ClearAsyncFlag();
    void ReadValues(bool broadcast);
    void ReadMode();
    int32_t GrabTimeoutMs() const;
    void NoteAnswering(Herror status);
    void BroadcastStatus();
    void BroadcastCode();
    bool WaitForWork(std::chrono::milliseconds limit);
    const std::vector<Value>& CurrentValue(const std::string& name) const;

    const int32_t handle_;
    const CameraSetup setup_;
    const std::vector<ParamInfo> params_;
    const std::vector<std::vector<Value>> openValues_;
    FrameSink onFrame_;
    JsonSink onBroadcast_;

    mutable std::mutex mutex_;  // guards what the server thread reads and the command queue
    std::condition_variable wake_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    bool grabbing_ = false;
    bool ended_ = false;  // the grab loop has returned
    std::vector<std::vector<Value>> values_;
    Mode mode_ = Mode::kContinuous;
    std::string state_ = "grabbing";
    std::string error_;
    double cameraFps_ = 0.0;
    bool notAnswering_ = false;  // written on the camera thread
    std::string note_;           // that the camera answers again, until noteUntil_
    std::chrono::steady_clock::time_point noteUntil_;
    Json code_;

    // Camera thread only.
    bool started_ = false;
    bool asyncFlag_ = false;  // an asynchronous grab ran since the last synchronous one
    bool paused_ = false;
    GrabRest rest_;
    std::chrono::steady_clock::time_point restUntil_;
    std::chrono::steady_clock::time_point silentSince_;  // the first early time-out in a row
    FramePool pool_;

    // The recording: the one being made (the camera thread offers it each frame) or being
    // finished; under mutex_, which the server's thread reads the figures under.
    std::shared_ptr<Recorder> recorder_;
    std::string recordState_ = "idle";
    std::string recordFolder_;
    double recordFreeGb_ = -1.0;
    Json lastRecording_;
    Recorder* active_ = nullptr;  // camera thread only: non-null while frames are recorded
    std::chrono::steady_clock::time_point recordShownAt_, freeSpaceAt_;
    std::thread finisher_;

    std::atomic<uint32_t> frames_{0};
    std::atomic<uint32_t> timeouts_{0};
    std::atomic<uint32_t> aborts_{0};
    std::thread thread_;
    std::thread abortThread_;
};

}  // namespace kbacq::view
