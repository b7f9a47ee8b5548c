// The live view's pieces: the camera's parameters and frames, the camera thread, the HALCON code
// of a session, the page files built into the program, and the web server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/Commands.h"
#include "core/GrabRest.h"
#include "core/Status.h"
#include "core/Values.h"

namespace kbacq::view {

using Json = nlohmann::json;

// ---- Parameters, from the interface's own metadata --------------------------------------

struct ParamInfo {
    std::string name;
    bool readable = true;
    bool writable = true;
    int32_t type = 0;  // of the value, else of the range or word list; 0 when none says
    bool hasRange = false;
    std::vector<Value> range;  // minimum, maximum, step, default
    bool hasWords = false;
    std::vector<Value> words;
    std::string description;
};

// The interface's parameters with their metadata, in the interface's order; `status` is that of
// the first query that failed.
Herror ReadCatalogue(const std::string& iface, int32_t handle, std::vector<ParamInfo>* params);
Json ValueJson(const Value& value);
Json CatalogueJson(const std::vector<ParamInfo>& params,
                   const std::vector<std::vector<Value>>& values);
const ParamInfo* FindParam(const std::vector<ParamInfo>& params, const std::string& name);
// The value a page sends for a parameter, typed by the parameter's metadata as `kbacq set` types
// it; false when the JSON is neither a number nor a text.
bool ValueForParam(const ParamInfo& param, const Json& json, Value* value);
bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b);

// ---- HALCON code -------------------------------------------------------------------------

struct CodeSetting {
    std::string name;
    Value value;
};

struct CodeSession {
    std::string iface;
    std::string device;
    std::string colorSpace;
    int32_t bits = kOpenBits;  // other depths are set after open, as kbacq does
    std::vector<CodeSetting> settings;
};

// The settings in an order in which each applies: colour and depth, the preset resolution, the
// binning, the region's size before its offset, the modes before the values they govern, and
// the rest in the interface's order (`names`).
std::vector<CodeSetting> OrderSettings(std::vector<CodeSetting> settings,
                                       const std::vector<std::string>& names);
std::string HdevelopCode(const CodeSession& session);
std::string CppCode(const CodeSession& session);

// ---- Frames ------------------------------------------------------------------------------

// One grabbed frame, laid out as the binary message that carries it.
struct Frame {
    uint32_t number = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t sampleBytes = 0;
    int32_t bits = 0;
    double grabbedAtMs = 0.0;
    std::vector<uint8_t> message;  // header, then the planes
    const uint8_t* Plane(int32_t channel) const;
};

// A frame as the pages are sent it: its header, then its planes deflated.
struct WireFrame {
    std::shared_ptr<const Frame> frame;  // as grabbed: snapshots are written from it
    std::vector<uint8_t> message;
};

// Deflates the newest frame while a page waits for one, on threads of its own (one a plane), so
// that neither the grab loop nor the server waits for it and each frame costs one compression
// however many pages watch. A frame offered while another is deflated waits; a newer one
// replaces it.
class FrameEncoder {
public:
    using Sink = std::function<void(std::shared_ptr<const WireFrame>)>;

    explicit FrameEncoder(Sink onEncoded);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // From any thread; never waits for a compression.
    void Offer(std::shared_ptr<const Frame> frame);
    // Whether a page waits for a frame: none is deflated for nobody.
    void SetWanted(bool wanted);

private:
    bool Due() const;
    void Work(int32_t channel);

    Sink onEncoded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const Frame> held_;     // the newest frame not yet taken
    std::shared_ptr<const Frame> current_;  // the frame being deflated
    std::vector<std::vector<uint8_t>> planes_;
    uint64_t job_ = 0;       // counts the frames taken
    int32_t remaining_ = 0;  // planes of the current frame not yet deflated
    bool failed_ = false;    // a plane of the current frame could not be
    bool wanted_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// The frame message of the images a grab delivered; null when they cannot form one.
std::shared_ptr<const Frame> MakeFrame(uint32_t number, const Himage* images, int32_t count,
                                       double grabbedAtMs);

// Frames whose buffers serve again once nobody holds them: a fresh buffer of a large frame is a
// new mapping of the system's, each of its pages faulted in and zeroed, which cost more than the
// copy into it. Up to `keep` buffers wait for the next frames; from any thread, and frames may
// outlive the pool.
class FramePool {
public:
    explicit FramePool(size_t keep);
    // As MakeFrame, into a buffer of the pool when one waits.
    std::shared_ptr<const Frame> Make(uint32_t number, const Himage* images, int32_t count,
                                      double grabbedAtMs);
    size_t Waiting() const;    // buffers the pool keeps now
    uint64_t Created() const;  // buffers it has had to make

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
// The frame as HALCON image records pointing into it, for kbacq's PNG writer.
std::vector<Himage> ImagesOf(const Frame& frame);
double WallClockMs();

// ---- The camera thread -------------------------------------------------------------------

enum class CommandType { kSet, kAction, kTrigger, kSave, kLoad };

struct Command {
    CommandType type = CommandType::kSet;
    int64_t id = 0;
    std::string name;
    Value value;
    std::string text;                 // a settings file to load
    std::function<void(Json)> reply;  // called on the camera thread
};

struct CameraSetup {
    std::string iface;
    std::string device;  // as the interface lists it
    std::string colorSpace;
    int32_t bits = kOpenBits;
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
    const std::vector<ParamInfo>& Params() const { return params_; }

    uint32_t Frames() const { return frames_; }
    uint32_t Timeouts() const { return timeouts_; }

private:
    enum class Mode { kContinuous = 0, kSoftware = 1, kHardware = 2 };

    void Loop();
    void AbortLoop();
    void RunCommands();
    void RunCommand(Command& command);
    Json SaveSettings(const Command& command);
    Json LoadSettings(const Command& command);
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

    std::atomic<uint32_t> frames_{0};
    std::atomic<uint32_t> timeouts_{0};
    std::atomic<uint32_t> aborts_{0};
    std::thread thread_;
    std::thread abortThread_;
};

// ---- The page --------------------------------------------------------------------------

struct Asset {
    const char* path;  // "/", "/view.js", ...
    const char* contentType;
    std::string_view body;
};
// The page's files, built into the program.
const std::vector<Asset>& Assets();

// ---- The server ------------------------------------------------------------------------

struct ServerOptions {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;
    std::string token;
};

// A random token of 32 hexadecimal digits from the system's random source; empty when it gives
// none.
std::string RandomToken();
// `count` bytes from the system's random source; false when it gives none. One implementation
// per platform.
bool RandomBytes(unsigned char* bytes, size_t count);
// The bytes as lower-case hexadecimal digits, two a byte.
std::string HexText(const unsigned char* bytes, size_t count);
// Whether the request's Host names this server (DNS rebinding), and its Origin, when it has one,
// this server's page.
bool HostAllowed(std::string_view host, const std::string& listen, uint16_t port);
bool OriginAllowed(std::string_view origin, const std::string& listen, uint16_t port);
// The token of a request target "/path?token=..." compared in constant time.
bool TokenMatches(std::string_view target, const std::string& token);
bool IsLoopback(const std::string& address);

}  // namespace kbacq::view
