// The live view's camera thread: grabs, publishes the newest frame, runs the pages' commands
// between grabs, and reads the parameters back for the pages.
#include <chrono>
#include <cstdio>

#include "CameraSession.h"
#include "Code.h"
#include "Protocol.h"
#include "commands/Commands.h"
#include "core/GrabAbort.h"
#include "core/SettingsFile.h"
#include "model/Apply.h"
#include "model/CameraModel.h"

namespace kbacq::view {
namespace {

using Clock = std::chrono::steady_clock;

// Handed to grab_image_start and grab_image_async as their maximum delay; a negative delay turns
// off HALCON's check that an asynchronously grabbed image is not too old.
constexpr double kMaxDelayUnused = -1.0;
constexpr const char* kTriggerModeParam = "trigger_mode";
constexpr const char* kSoftwareTrigParam = "software_trig";
constexpr const char* kPlayParam = "camera_play";
constexpr const char* kBitsParam = "bits_per_channel";
constexpr const char* kTimeoutParam = "grab_timeout";
// A lower bound, not a period: Loop compares the time between grabs, so a grab that waits longer
// puts the next read-back off until it returns.
constexpr std::chrono::milliseconds kReadInterval{500};
// Bounds the sleep while no grab is due, so that Loop still comes round to read the parameters and
// broadcast the status; a command or the end wakes it earlier.
constexpr std::chrono::milliseconds kIdleWait{200};
// After a failure other than a time-out the loop rests before it tries again.
constexpr std::chrono::milliseconds kFailureRest{100};
// Tested only on the turns that read the values, so the window is at least this long and often
// longer. The rate is divided by the time that really passed: 45 frames in 1.5 s give 30.0.
constexpr double kRateWindowSeconds = 1.0;
// Early time-outs in a row before the pages are told the camera is not answering: one alone may
// be a frame that did not fit the image after a change of its size.
constexpr int32_t kNotAnsweringAfter = 3;
// How long the pages are told that the camera answers again.
constexpr std::chrono::seconds kAnswersAgainShown{10};
// Buffers of frames no longer held, kept for the next frames: those a page's frames and the
// encoder's newest let go of while the next is grabbed.
constexpr size_t kPooledFrames = 4;
// How often the pages are told a recording's figures, and the free space is asked for.
constexpr std::chrono::milliseconds kRecordingShown{250};
// Looked at only when the figures are due as well, so the free space is asked for at the first
// showing at or after this time.
constexpr std::chrono::milliseconds kFreeSpaceAsked{1000};
// Folders of one second that a recording may take a number after its time in.
constexpr int kFoldersASecond = 100;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// Takes the camera's trigger_mode number; 0 and whatever is neither 1 nor 2 read as continuous.
const char* ModeWord(int mode) {
    switch (mode) {
        case 1: return "software";
        case 2: return "hardware";
        default: return "continuous";
    }
}

std::string Rate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A new folder in `directory` named by the time in UTC, "20250131-120000", with "-2" and on
// when one of that second is there: never one that exists, never a name from a page.
bool MakeRecordingFolder(const std::filesystem::path& directory, std::string* name,
                         std::string* why) {
    // "2025-01-31T12:00:00.123456Z" -> "20250131-120000"
    const std::string utc = UtcText(std::chrono::system_clock::now());
    // The offsets step over the dashes, the T and the colons: the year is at 0, month at 5, day at
    // 8, hour at 11, minute at 14 and second at 17. The fraction and the Z are left off, which is
    // why two recordings of one second need the suffix below.
    const std::string stamp = utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + "-" +
                              utc.substr(11, 2) + utc.substr(14, 2) + utc.substr(17, 2);
    for (int n = 1; n <= kFoldersASecond; ++n) {
        const std::string candidate = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        std::error_code error;
        // Creating the folder is itself the test whether the name is free: true means this call
        // made it, false without an error means a folder of that name was there and the next
        // number is tried. A separate test for existence would leave a gap in which another
        // process could take the name.
        if (std::filesystem::create_directory(directory / candidate, error)) {
            *name = candidate;
            return true;
        }
        if (error) {
            *why = (directory / candidate).string() + ": cannot be made: " + error.message();
            return false;
        }
    }
    *why = "too many recordings began in this second";
    return false;
}

}  // namespace

// The values read at the open are kept twice: openValues_ stays as it is, for BroadcastCode to
// compare with, while values_ follows the camera.
CameraSession::CameraSession(int32_t handle, CameraSetup setup, std::vector<ParamInfo> params,
                             std::vector<std::vector<Value>> openValues, FrameSink onFrame,
                             JsonSink onBroadcast)
    : handle_(handle),
      setup_(std::move(setup)),
      params_(std::move(params)),
      openValues_(std::move(openValues)),
      onFrame_(std::move(onFrame)),
      onBroadcast_(std::move(onBroadcast)),
      pool_(kPooledFrames) {
    values_ = openValues_;
    // One entry for each parameter, empty where the open gave none: CurrentValue, ReadValues and
    // BroadcastCode index values_ by a position in params_.
    values_.resize(params_.size());
}

CameraSession::~CameraSession() { Stop(); }

// The first read-back and code are made on the caller's thread, before the camera thread exists,
// so the two never use the handle together. ReadValues comes first because ReadMode and
// BroadcastCode work from what it stored. The changes it finds are not broadcast; Catalogue hands
// out the full set.
void CameraSession::Start() {
    ReadValues(false);
    ReadMode();
    BroadcastCode();
    thread_ = std::thread([this] { Loop(); });
    abortThread_ = std::thread([this] { AbortLoop(); });
}

// May be called twice, as by an owner and then the destructor: the second call finds no joinable
// thread and no active recording. The camera thread is joined first, since active_ and the handle
// belong to it while it runs, and since it sets ended_, without which AbortLoop would not return.
void CameraSession::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    if (abortThread_.joinable()) abortThread_.join();
    // A recording under way ends with its files whole and its index true to them.
    if (active_ != nullptr) EndRecording("kbacq view ended", true);
    // Covers a recording that a page or a failed write ended earlier: its finisher still uses this
    // object and onBroadcast_, so it must be over before the members go.
    if (finisher_.joinable()) finisher_.join();
}

// May be called from other threads. False means the command was not taken, because the session is
// ending or the queue is full, and its reply will then not be called. The wake serves both
// sleepers: WaitForWork on the camera thread, and AbortLoop when a grab is pending.
bool CameraSession::Submit(Command command) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || commands_.size() >= kMaxPendingCommands) return false;
    commands_.push_back(std::move(command));
    wake_.notify_all();
    return true;
}

// Ends the grab that waits while a command or the end waits: do_abort_grab is the one call that
// may reach the handle beside a pending grab.
void CameraSession::AbortLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Both halves are needed: without grabbing_ an abort could be sent while the camera thread
        // makes another call on the handle, and without waiting work each grab would be cut off.
        // grabbing_ changes under mutex_, so this test cannot miss a grab that is about to begin.
        wake_.wait(lock,
                   [this] { return ended_ || (grabbing_ && (stopping_ || !commands_.empty())); });
        if (ended_) return;
        // Let go while it is sent: the server's thread reads under the same lock.
        AbortWhile(handle_, lock, wake_, AbortSend::kUnlocked,
                   [this] { return !ended_ && grabbing_ && (stopping_ || !commands_.empty()); });
    }
}

// Returns early, with true, once a command waits or the session ends. The test runs before
// sleeping too, so a command queued just before the call is not slept over.
bool CameraSession::WaitForWork(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, limit, [this] { return stopping_ || !commands_.empty(); });
}

// One turn runs the waiting commands, looks after the recording, reads the parameters back when
// due and then makes at most one asynchronous grab. The other branches go back to the top, so
// commands are looked at before each grab.
void CameraSession::Loop() {
    Clock::time_point lastRead = Clock::now();
    Clock::time_point rateStart = Clock::now();
    uint32_t rateFrames = frames_;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
        // Ahead of the mode and pause tests below, so that a command that changes trigger_mode or
        // sends camera_play takes effect in this same turn.
        RunCommands();
        NoteRecording();
        const Clock::time_point now = Clock::now();
        if (now - lastRead >= kReadInterval) {
            ReadValues(true);
            ReadMode();
            const double seconds = std::chrono::duration<double>(now - rateStart).count();
            if (seconds >= kRateWindowSeconds) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Frames from software triggers count as well, since frames_ rises for each
                // published frame. With 500 ms between reads and grabs that return promptly, the
                // rate is renewed about once a second.
                cameraFps_ = (frames_ - rateFrames) / seconds;
                rateFrames = frames_;
                rateStart = now;
            }
            BroadcastStatus();
            lastRead = now;
        }
        Mode mode;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mode = mode_;
        }
        if (mode == Mode::kSoftware || paused_) {
            // Frames come only when asked for (software trigger) or after camera_play.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                state_ = paused_ ? "paused" : "waiting-trigger";
            }
            WaitForWork(kIdleWait);
            continue;
        }
        if (Clock::now() < restUntil_) {
            // Commands are run during the rest; the end cuts it short.
            WaitForWork(
                std::chrono::duration_cast<std::chrono::milliseconds>(restUntil_ - Clock::now()) +
                std::chrono::milliseconds{1});
            continue;
        }
        // Stays false after a failed start, so the start is tried again on the next turn that
        // reaches this point; once it has succeeded it is not repeated.
        if (!started_) {
            const Herror status = grab_image_start(handle_, kMaxDelayUnused);
            started_ = status == H_MSG_OK;
            if (!started_) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = "grab_image_start: " + DescribeStatus(status);
                state_ = "failing";
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Not answering outranks the mode: otherwise each retry would show the pages a
            // grabbing camera for as long as the retry lasts.
            state_ = notAnswering_             ? "not-answering"
                     : mode == Mode::kHardware ? "waiting-hardware"
                                               : "grabbing";
        }
        // The duration goes to rest_ together with the time-out set on the camera, because a
        // time-out that comes back early means something else than one that waited its full time.
        // NoteAnswering must follow After, as it reads the count that After updates.
        const Clock::time_point began = Clock::now();
        const Herror status = Grab(false, true);
        const std::chrono::milliseconds rest =
            rest_.After(status, Clock::now() - began, GrabTimeoutMs());
        if (rest.count() > 0) restUntil_ = Clock::now() + rest;
        NoteAnswering(status);
        // The camera is not running, so grabbing again would fail in the same way; the loop idles
        // until a command sets camera_play with success, which clears paused_.
        if (status == kStatusNotStarted) {
            paused_ = true;
            BroadcastStatus();
        } else if (status != H_MSG_OK && status != kStatusTimeout && status != kStatusAborted) {
            // Time-outs and aborts skip this wait: early time-outs are paced by restUntil_, and an
            // abort was sent because a command or the end is waiting for this thread.
            WaitForWork(kFailureRest);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = "ended";
    // Set under the lock and followed by a wake, since AbortLoop sleeps without a limit and Stop
    // joins it next.
    ended_ = true;
    wake_.notify_all();
}

// The one place a frame is taken, for the free-running loop and for software triggers. With
// `publish` false the frame goes neither to the recording nor to the pages. Commands reach it with
// their own entry already off the queue, but a further one queued meanwhile makes AbortLoop end
// this grab too.
Herror CameraSession::Grab(bool synchronous, bool publish) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Announced before the blocking call and withdrawn right after it, so that an abort is
        // sent only while a grab may be pending. The second wake lets AbortWhile see that its
        // condition no longer holds.
        grabbing_ = true;
        wake_.notify_all();
    }
    const Himage* images = nullptr;
    int32_t count = 0;
    const Herror status = synchronous ? grab_image(handle_, &images, &count)
                                      : grab_image_async(handle_, kMaxDelayUnused, &images, &count);
    // Taken as soon as the grab returns, so that waiting for the lock and copying the images do
    // not add to the frame's time.
    const double grabbedAt = WallClockMs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        grabbing_ = false;
        wake_.notify_all();
    }
    // Set whatever the grab returned, an aborted one included, and cleared only by a synchronous
    // grab that succeeded; a failed one leaves it set.
    if (!synchronous) asyncFlag_ = true;
    if (status == H_MSG_OK) {
        if (synchronous) asyncFlag_ = false;
        // Into the recording's ring first: a copy, never a wait for the disk.
        if (publish && active_ != nullptr) active_->Offer(images, count, Clock::now());
        if (publish) {
            // The number is used up only when the pool yields a frame, so published frames are
            // numbered 1, 2, 3 without gaps even if one could not be made.
            auto frame = pool_.Make(frames_ + 1, images, count, grabbedAt);
            if (frame) {
                ++frames_;
                onFrame_(std::move(frame));
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        error_.clear();
    } else if (status == kStatusTimeout) {
        if (publish) ++timeouts_;
    } else if (status == kStatusAborted) {
        ++aborts_;
    } else if (status != kStatusNotStarted) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::string(synchronous ? "grab_image" : "grab_image_async") + ": " +
                 DescribeStatus(status);
        state_ = "failing";
    }
    return status;
}

// Read from the stored values and not from the camera, so a change made by a command counts from
// the ReadValues that follows it.
int32_t CameraSession::GrabTimeoutMs() const {
    const std::vector<Value>& value = CurrentValue(kTimeoutParam);
    // Unknown, no time-out is taken for early.
    return value.size() == 1 && value[0].type == LONG_PAR ? value[0].integer : 0;
}

// A camera whose grabs keep ending early with a time-out is not answering: the pages are told
// so in words, and told again when its frames come back.
void CameraSession::NoteAnswering(Herror status) {
    // Noted at the first early time-out of a row, so that the words on the camera's return count
    // the silence from there and not from the one that raised the alarm.
    if (rest_.InARow() == 1) silentSince_ = Clock::now();
    if (!notAnswering_ && rest_.InARow() >= kNotAnsweringAfter) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            notAnswering_ = true;
            state_ = "not-answering";
            // The longest rest is given in ms: 2000 reads as "2.0 s", 500 as "500 ms".
            const int32_t every = static_cast<int32_t>(GrabRest::Longest(GrabTimeoutMs()).count());
            // The page puts its word for the state before these.
            error_ =
                "each grab ends at once with a time-out: is the camera unplugged, its link lost? "
                "Trying again every " +
                (every >= 1000 ? Seconds(every / 1000.0) : std::to_string(every) + " ms");
            note_.clear();
        }
        // Outside the block above on purpose: Status takes mutex_ itself, and locking a std::mutex
        // twice on one thread is undefined and usually hangs.
        BroadcastStatus();
    } else if (notAnswering_ && rest_.InARow() == 0 && status != kStatusAborted) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            notAnswering_ = false;
            // A frame, or a time-out that waited as long as it should: the camera is back. Any
            // other failure has its own words.
            if (status == H_MSG_OK || status == kStatusTimeout) {
                if (status == kStatusTimeout) error_.clear();
                state_ = mode_ == Mode::kHardware ? "waiting-hardware" : "grabbing";
                const double silent =
                    std::chrono::duration<double>(Clock::now() - silentSince_).count();
                note_ = "the camera answers again, after " + Seconds(silent) + " without frames";
                noteUntil_ = Clock::now() + kAnswersAgainShown;
            }
        }
        BroadcastStatus();
    }
}

// The interface treats the first synchronous grab after asynchronous ones as asynchronous: it
// would put a software-triggered camera back into continuous mode and fire no trigger. One grab
// taken that way (its frame dropped) and the mode set again leave the camera as the user chose.
void CameraSession::ClearAsyncFlag() {
    if (!asyncFlag_) return;
    Grab(true, false);
    Hcpar mode{};
    mode.type = LONG_PAR;
    // Software mode is written without asking, which is right because the one caller, RunCommand's
    // trigger branch, has checked that the mode is software.
    mode.par.l = static_cast<int32_t>(Mode::kSoftware);
    set_framegrabber_param(handle_, kTriggerModeParam, &mode, 1);
}

void CameraSession::RunCommands() {
    for (;;) {
        Command command;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (commands_.empty() || stopping_) return;
            command = std::move(commands_.front());
            // Off the queue before it runs: AbortLoop ends a pending grab while the queue holds
            // something, so a trigger left in it would abort its own grab. The lock is let go as
            // well, since RunCommand takes it again.
            commands_.pop_front();
        }
        RunCommand(command);
    }
}

// Falls back to the depth of the open when the camera gives no single integer for it.
int32_t CameraSession::CurrentBits() const {
    // A page may have changed the depth since the open.
    const std::vector<Value>& depth = CurrentValue(kBitsParam);
    return depth.size() == 1 && depth[0].type == LONG_PAR ? depth[0].integer : setup_.bits;
}

Herror CameraSession::CurrentSettings(Settings* settings,
                                      std::vector<std::pair<std::string, Herror>>* leftOut) {
    return CameraSettings(setup_.iface, handle_, setup_.device, setup_.colorSpace, CurrentBits(),
                          settings, leftOut);
}

Json CameraSession::SaveSettings(const Command& command) {
    Json result = {{"kind", kind::kSettings}, {"id", command.id}};
    Settings settings;
    std::vector<std::pair<std::string, Herror>> leftOut;
    const Herror status = CurrentSettings(&settings, &leftOut);
    if (status != H_MSG_OK) {
        // A null text tells the page that nothing can be saved, and `words` says why. Parameters
        // that merely could not be read do not fail the save; they are listed in `leftOut` with
        // their status.
        result["text"] = nullptr;
        result["words"] = "the parameters cannot be read: " + DescribeStatus(status);
        return result;
    }
    result["text"] = WriteSettings(settings);
    result["leftOut"] = Json::array();
    for (const auto& [name, readStatus] : leftOut)
        result["leftOut"].push_back(
            {{"name", name}, {"status", readStatus}, {"words", DescribeStatus(readStatus)}});
    return result;
}

// Through kbacq load's own checks and order; the file's text never names a file here.
Json CameraSession::LoadSettings(const Command& command) {
    PendingSettings pending;
    pending.path = "page";
    pending.text = command.text;
    SettingsOutcome outcome;
    const int code = ApplySettingsFile(setup_.iface, handle_, pending, {}, &outcome);
    Json result = {{"kind", kind::kLoaded},      {"id", command.id},
                   {"applied", outcome.applied}, {"total", outcome.total},
                   {"problems", Json::array()},  {"refused", Json::array()}};
    for (const SettingsProblem& problem : outcome.problems)
        result["problems"].push_back(
            {{"line", problem.line}, {"column", problem.column}, {"text", problem.text}});
    for (const SettingsOutcome::Refusal& refusal : outcome.refused)
        result["refused"].push_back({{"name", refusal.name},
                                     {"line", refusal.line},
                                     {"assignment", refusal.assignment},
                                     {"status", refusal.status},
                                     {"words", refusal.detail}});
    // The default covers two cases told apart by the problems: a text with errors in it is
    // "malformed", while no problem listed means the failure lay elsewhere, such as parameters
    // that could not be read.
    switch (code) {
        case kExitOk: result["outcome"] = "applied"; break;
        case kExitSomeRefused: result["outcome"] = "some-refused"; break;
        case kExitNoneApplied: result["outcome"] = "none-applied"; break;
        default: result["outcome"] = outcome.problems.empty() ? "failed" : "malformed"; break;
    }
    // Example: 3 assignments taken out of 5 give "3 of 5 applied", also when the outcome is
    // "some-refused".
    result["words"] =
        code == kExitBadSettings
            ? (outcome.problems.empty() ? "the camera's parameters cannot be read; nothing applied"
                                        : "nothing applied")
            : std::to_string(outcome.applied) + " of " + std::to_string(outcome.total) + " applied";
    return result;
}

// Runs on the camera thread between grabs, so it may use the handle freely. The kinds with a
// method of their own are sent off first; what remains is a trigger, an action or a value. The
// parameters are read back before the reply, which therefore carries what the camera holds and not
// what was asked for.
void CameraSession::RunCommand(Command& command) {
    if (command.type == CommandType::kSave || command.type == CommandType::kLoad) {
        Json result =
            command.type == CommandType::kSave ? SaveSettings(command) : LoadSettings(command);
        // The controls then show what the camera holds.
        ReadValues(true);
        ReadMode();
        // The code first: a page told the result finds the code of the camera as it now is.
        BroadcastCode();
        if (command.reply) command.reply(std::move(result));
        BroadcastStatus();
        return;
    }
    if (command.type == CommandType::kRegion) {
        RunRegion(command);
        return;
    }
    if (command.type == CommandType::kRecordStart) {
        StartRecording(command);
        return;
    }
    if (command.type == CommandType::kRecordStop) {
        StopRecording(command);
        return;
    }
    Json result = {{"kind", "result"}, {"id", command.id}, {"name", command.name}};
    Herror status = H_MSG_OK;
    Mode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = mode_;
    }
    // The software_trig action counts as a trigger only in software mode; in another mode it is
    // passed to the camera like other actions.
    const bool trigger = command.type == CommandType::kTrigger ||
                         (command.type == CommandType::kAction &&
                          command.name == kSoftwareTrigParam && mode == Mode::kSoftware);
    if (trigger) {
        // One grab_image fires one software trigger and takes its frame.
        if (mode != Mode::kSoftware) {
            status = kStatusValueRefused;
            result["words"] = "the camera is not in software-trigger mode (trigger_mode 1)";
        } else {
            ClearAsyncFlag();
            status = Grab(true, true);
        }
    } else if (command.type == CommandType::kAction) {
        // An action carries no value of its own: writing the integer 1 to its parameter sets it
        // off.
        Value value;
        value.type = LONG_PAR;
        value.integer = 1;
        const Hcpar record = RecordOf(value);
        status = set_framegrabber_param(handle_, command.name.c_str(), &record, 1);
        if (command.name == kPlayParam && status == H_MSG_OK) paused_ = false;
    } else {
        // By the camera model's one rule, as set and load apply a value.
        const ParamInfo* param = FindParam(params_, command.name);
        // A parameter missing from the list is tried as readable; if the read fails, the schema is
        // made from the metadata alone, with no current value.
        const bool readable = param == nullptr || param->readable;
        std::vector<Value> read;
        if (!readable || GetParam(handle_, command.name, &read) != H_MSG_OK) read.clear();
        const ParamSchema schema =
            model::SchemaOf(command.name, model::ReadMetadata(handle_, command.name), read);
        const model::Applied applied = model::ApplyValue(
            handle_, schema, command.value, model::ReadRegionContext(handle_), readable);
        // Only a refusal counts as failure here. An outcome that merely differs from the value
        // asked for keeps H_MSG_OK, and `outcome` and `words` tell the difference.
        status = applied.outcome == model::Outcome::kRefused ? applied.status : H_MSG_OK;
        result["outcome"] = model::OutcomeWord(applied.outcome);
        result["words"] = model::OutcomeWords(applied);
        if (command.name == kPlayParam && status == H_MSG_OK) paused_ = false;
    }
    result["status"] = status;
    if (!result.contains("words")) result["words"] = DescribeStatus(status);
    ReadValues(true);
    ReadMode();
    const std::vector<Value>& now = CurrentValue(command.name);
    // Null stands both for no value, as with a trigger whose name is no parameter, and for one of
    // several parts, which the page is not given as a single value.
    result["value"] = now.empty()       ? Json(nullptr)
                      : now.size() == 1 ? ValueJson(now[0])
                                        : Json(nullptr);
    BroadcastCode();
    if (command.reply) command.reply(std::move(result));
    BroadcastStatus();
}

// A region drawn on the page, applied whole by the camera model; one result tells the worst of
// its values and the region the camera holds then.
void CameraSession::RunRegion(Command& command) {
    const model::RegionApplied applied = model::ApplyRegion(handle_, command.region);
    Json result = {{"kind", kind::kResult},    {"id", command.id},
                   {"name", kind::kRegion},    {"outcome", model::OutcomeWord(applied.outcome)},
                   {"status", applied.status}, {"words", applied.words}};
    // The four figures come from the camera's own answer, so they may differ from the region
    // drawn; without a read-back the value is null and the request is not echoed.
    result["value"] = applied.readBack ? Json{{"width", applied.held.width},
                                              {"height", applied.held.height},
                                              {"offsetX", applied.held.offsetX},
                                              {"offsetY", applied.held.offsetY}}
                                       : Json(nullptr);
    ReadValues(true);
    ReadMode();
    if (command.reply) command.reply(std::move(result));
    BroadcastCode();
    BroadcastStatus();
}

// The tests and the folder come first and the recorder last, so a refusal leaves active_ and the
// recording state as they were. Runs on the camera thread, so no grab can fall between the
// settings that are saved and the first frame offered.
void CameraSession::StartRecording(Command& command) {
    const auto refuse = [&command](const std::string& words) {
        if (command.reply)
            command.reply({{"kind", kind::kRefused}, {"id", command.id}, {"text", words}});
    };
    if (setup_.recordDir.empty())
        return refuse("kbacq view was started without --record-dir, so it has nowhere to record");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recordState_ == "recording")
            return refuse("a recording is already running, into " + recordFolder_ +
                          "; one records at a time: Stop ends it");
        if (recordState_ == "finishing")
            return refuse("the last recording, " + recordFolder_ +
                          ", is still being written; start again once it has ended");
    }
    // The state is idle here, which an earlier finisher sets just before its last broadcast, so
    // this join waits for little more than that message.
    if (finisher_.joinable()) finisher_.join();
    std::string folder, why;
    if (!MakeRecordingFolder(setup_.recordDir, &folder, &why))
        return refuse("no recording: " + why);
    const std::filesystem::path directory = setup_.recordDir / folder;
    // The camera's settings as recorded, in `kbacq save`'s form, as the frames' first file.
    Settings settings;
    std::vector<std::pair<std::string, Herror>> leftOut;
    const Herror status = CurrentSettings(&settings, &leftOut);
    std::string reason;
    if (status != H_MSG_OK)
        reason = "the camera's parameters cannot be read: " + DescribeStatus(status);
    else WriteTextFile(directory / kRecordingSettingsName, WriteSettings(settings), &reason);
    if (!reason.empty()) {
        // Takes back what this call made, so that a refused start leaves no empty recording
        // behind. The removals are not recursive, and their errors are dropped in favour of the
        // reason the user needs.
        std::error_code ignored;
        std::filesystem::remove(directory / kRecordingSettingsName, ignored);
        std::filesystem::remove(directory, ignored);
        return refuse("no recording: " + reason);
    }
    RecorderSetup recording;
    recording.directory = directory;
    recording.prefix = setup_.recordPrefix;
    recording.bufferBytes = setup_.recordBufferBytes;
    recording.injected = ReadInjectedWrite();
    // The camera's own depth is known for the depth it was opened with; after a change the
    // files say 16 bits.
    recording.form.significantBits = CurrentBits() == setup_.bits ? setup_.sampleBits : 0;
    auto recorder = std::make_shared<Recorder>(std::move(recording));
    // A plain pointer for the camera thread, read at each grab without the lock. recorder_ keeps
    // the object alive: EndRecording clears active_ before the finisher can reset recorder_.
    active_ = recorder.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recorder_ = std::move(recorder);
        recordState_ = "recording";
        recordFolder_ = folder;
        recordFreeGb_ = FreeGigabytes(directory);
    }
    // Both clocks start now: the first figures follow after 250 ms and the next look at the free
    // space after about a second, as the value of the start has just been stored.
    freeSpaceAt_ = recordShownAt_ = Clock::now();
    std::printf("kbacq view: recording into %s\n", directory.string().c_str());
    std::fflush(stdout);
    if (command.reply) {
        // Recording takes mutex_, so it is asked for after the block above has let go. The answer
        // and the broadcast have the same form; the id marks the answer as this command's.
        Json answer = Recording();
        answer["id"] = command.id;
        command.reply(std::move(answer));
    }
    BroadcastRecording();
}

void CameraSession::StopRecording(Command& command) {
    if (active_ == nullptr) {
        if (command.reply)
            command.reply({{"kind", kind::kRefused},
                           {"id", command.id},
                           {"text", "no recording is running"}});
        return;
    }
    // Does not wait for the writers, so the reply usually shows "finishing"; the final figures
    // reach the pages in `last`, with the broadcast that FinishRecording sends.
    EndRecording("", false);
    if (command.reply) {
        Json answer = Recording();
        answer["id"] = command.id;
        command.reply(std::move(answer));
    }
}

void CameraSession::EndRecording(const std::string& why, bool wait) {
    // Cleared first, so that no later grab offers a frame to a recorder that is being finished.
    // Must run on the camera thread, or after it has been joined as in Stop.
    active_ = nullptr;
    std::shared_ptr<Recorder> recorder;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recordState_ = "finishing";
        recorder = recorder_;
        folder = recordFolder_;
    }
    BroadcastRecording();
    // The grabs go on while the writers drain the ring.
    if (finisher_.joinable()) finisher_.join();
    // Assigning to a std::thread that is still joinable ends the process, hence the join before
    // it. The thread gets its own shared_ptr and copies of the strings, as this function may
    // return before it is done.
    finisher_ =
        std::thread([this, recorder, folder, why] { FinishRecording(recorder, folder, why); });
    if (wait) finisher_.join();
}

void CameraSession::FinishRecording(std::shared_ptr<Recorder> recorder, std::string folder,
                                    std::string why) {
    // Finish runs on the finisher's thread without mutex_, so grabs and pages' requests go on
    // however long the disk takes.
    const RecorderResult result = recorder->Finish();
    const RecorderFigures& figures = result.figures;
    const double megabytes = static_cast<double>(figures.bytesWritten) / 1e6;
    // Two spans are used: frames per second over the time spent grabbing, megabytes per second
    // over the whole run with the draining of the ring. 300 frames in 10 s of grabbing give 30.0;
    // 600 MB over 12 s give 50.0. A zero span gives 0 and no division.
    const double fps =
        result.grabSeconds > 0.0 ? static_cast<double>(figures.grabbed) / result.grabSeconds : 0.0;
    const double mbps = result.seconds > 0.0 ? megabytes / result.seconds : 0.0;
    // Dropped frames do not make a recording fail; they are counted in the words. Only a failed
    // write or index does.
    const bool ok = result.writeError.empty() && result.indexError.empty();
    std::string words =
        std::to_string(figures.written) + " frames written of " + std::to_string(figures.grabbed) +
        " grabbed, " + std::to_string(figures.dropped) + " dropped, in " +
        Seconds(result.grabSeconds) + " (" + Rate(fps) + " frames/s, " + Rate(mbps) + " MB/s)";
    if (figures.unwritten > 0)
        words += "; " + std::to_string(figures.unwritten) +
                 " frames in the ring not written after the failed write";
    if (!result.writeError.empty()) words += "; " + result.writeError;
    if (!result.indexError.empty()) words += "; " + result.indexError;
    else words += "; the index lists the files written, each whole";
    if (!why.empty()) words = why + ": " + words;
    Json last = {{"folder", folder},
                 {"grabbed", figures.grabbed},
                 {"written", figures.written},
                 {"dropped", figures.dropped},
                 {"lost", figures.unwritten},
                 {"seconds", result.grabSeconds},
                 {"framesPerSecond", fps},
                 {"megabytesPerSecond", mbps},
                 {"ok", ok},
                 {"words", words}};
    std::printf("kbacq view: recorded into %s: %s\n", recorder->Directory().string().c_str(),
                words.c_str());
    std::fflush(stdout);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Released in the same locked step that sets "idle" and stores the result, so Recording
        // cannot show live figures beside a finished state.
        recorder_.reset();
        recordState_ = "idle";
        lastRecording_ = std::move(last);
    }
    BroadcastRecording();
}

// While recording: a failed write ends it, and the pages see its figures a few times a second.
void CameraSession::NoteRecording() {
    if (active_ == nullptr) return;
    if (active_->WriteFailed()) {
        // The writers report a failure through the recorder, and it is acted on here, on the
        // camera thread, because EndRecording changes active_.
        EndRecording("a frame could not be written", false);
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - recordShownAt_ < kRecordingShown) return;
    recordShownAt_ = now;
    if (now - freeSpaceAt_ >= kFreeSpaceAsked) {
        freeSpaceAt_ = now;
        // Asked before the lock is taken, so that a slow file system does not hold up the threads
        // that read the state.
        const double free = FreeGigabytes(active_->Directory());
        std::lock_guard<std::mutex> lock(mutex_);
        recordFreeGb_ = free;
    }
    BroadcastRecording();
}

Json CameraSession::Recording() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool available = !setup_.recordDir.empty();
    Json message = {{"kind", kind::kRecording},
                    {"available", available},
                    {"reason", available ? "" : "kbacq view was started without --record-dir"},
                    {"state", recordState_},
                    {"folder", recorder_ ? recordFolder_ : std::string()},
                    {"figures", nullptr},
                    {"last", lastRecording_}};
    if (recorder_) {
        const RecorderFigures figures = recorder_->Figures();
        const double seconds = figures.seconds;
        message["figures"] = {
            {"grabbed", figures.grabbed},
            {"written", figures.written},
            {"dropped", figures.dropped},
            {"seconds", seconds},
            {"framesPerSecond", seconds > 0.0 ? figures.written / seconds : 0.0},
            {"megabytesPerSecond",
             seconds > 0.0 ? static_cast<double>(figures.bytesWritten) / 1e6 / seconds : 0.0},
            {"freeGigabytes", recordFreeGb_ >= 0.0 ? Json(recordFreeGb_) : Json(nullptr)}};
    }
    return message;
}

// Called from the camera thread, from the finisher's thread and, through Stop, from its caller, so
// onBroadcast_ must bear calls from several threads.
void CameraSession::BroadcastRecording() { onBroadcast_(Recording()); }

// Takes no lock and returns a reference into values_. That holds on the camera thread, since
// ReadValues, the one writer, runs there once Start has launched it; other threads must go through
// Catalogue. The next ReadValues may change what the reference shows.
const std::vector<Value>& CameraSession::CurrentValue(const std::string& name) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<Value> kNone;
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return values_[i];
    return kNone;
}

// The camera is asked without the lock, which is taken anew for each comparison, so a slow answer
// does not block the pages. A parameter that cannot be read keeps its last value. Only differences
// are sent: if one of 40 parameters changed, the message holds that one.
void CameraSession::ReadValues(bool broadcast) {
    Json changed = Json::object();
    for (size_t i = 0; i < params_.size(); ++i) {
        if (!params_[i].readable) continue;
        std::vector<Value> answer;
        if (GetParam(handle_, params_[i].name, &answer) != H_MSG_OK) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (SameValues(answer, values_[i])) continue;
        values_[i] = answer;
        changed[params_[i].name] = answer.size() == 1 ? ValueJson(answer[0]) : Json(nullptr);
    }
    if (broadcast && !changed.empty()) onBroadcast_({{"kind", "values"}, {"values", changed}});
}

void CameraSession::ReadMode() {
    // Works from the stored values, so a ReadValues must come before it. A missing, non-integer or
    // out-of-range answer leaves the mode as it was, and the cast below sees only 0, 1 or 2.
    const std::vector<Value>& value = CurrentValue(kTriggerModeParam);
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.size() == 1 && value[0].type == LONG_PAR && value[0].integer >= 0 &&
        value[0].integer <= 2)
        mode_ = static_cast<Mode>(value[0].integer);
}

Json CameraSession::Hello(const std::string& listen) const {
    return {{"kind", "hello"},         {"interface", setup_.iface},
            {"device", setup_.device}, {"colorSpace", setup_.colorSpace},
            {"bits", setup_.bits},     {"sampleBits", setup_.sampleBits},
            {"listen", listen}};
}

Json CameraSession::Catalogue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {{"kind", "params"}, {"params", CatalogueJson(params_, values_)}};
}

Json CameraSession::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {{"kind", "status"},
            {"frames", frames_.load()},
            {"timeouts", timeouts_.load()},
            {"aborts", aborts_.load()},
            {"cameraFps", cameraFps_},
            {"mode", ModeWord(static_cast<int>(mode_))},
            {"state", state_},
            {"error", error_},
            {"note", Clock::now() < noteUntil_ ? note_ : std::string()}};
}

Json CameraSession::Code() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return code_;
}

void CameraSession::BroadcastStatus() { onBroadcast_(Status()); }

// Rebuilds the code from the difference between the values now and those of the open. A parameter
// opened at 1000 and now at 2000 gets a line; set back to 1000, it loses it again.
void CameraSession::BroadcastCode() {
    CodeSession session;
    session.iface = setup_.iface;
    session.device = setup_.device;
    session.colorSpace = setup_.colorSpace;
    session.bits = setup_.bits;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < params_.size(); ++i) {
            names.push_back(params_[i].name);
            if (SameWord(params_[i].name, model::kExposureModeParam) && values_[i].size() == 1 &&
                values_[i][0].type == LONG_PAR)
                session.automaticExposure = values_[i][0].integer == model::kAutomaticExposure;
            // Only what can be set and read back again differs from the open.
            if (!params_[i].readable || !params_[i].writable || values_[i].size() != 1) continue;
            // A parameter beyond the end of openValues_ has nothing to be compared with and counts
            // as changed.
            if (i < openValues_.size() && SameValues(values_[i], openValues_[i])) continue;
            session.settings.push_back({params_[i].name, values_[i][0]});
        }
    }
    // The names, in the order of the camera's list, go along because the order in which settings
    // are written matters to the code that applies them.
    session.settings = OrderSettings(std::move(session.settings), names);
    Json code = {{"kind", "code"}, {"hdevelop", HdevelopCode(session)}, {"cpp", CppCode(session)}};
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compared with the code last made, so that calls which change nothing send nothing. A
        // copy is stored for Code, and the message goes out after the lock is released.
        changed = code != code_;
        code_ = code;
    }
    if (changed) onBroadcast_(std::move(code));
}

}  // namespace kbacq::view
