// kbacq selftest: a sweep of the camera, its SDK and the interface together in every mode the
// interface offers, through the stand-in's operators as every command goes: each case a line
// with its result, its figure and, when it fails, what was expected and what came.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <strings.h>
#include <thread>

#include "PixelFormats.h"
#include "commands/Commands.h"
#include "core/GrabAbort.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Puts one camera through a series of cases and gathers their verdicts in a Sweep, which prints
// them as they come or keeps them for one JSON document. Selftest::Run first learns the read-write
// parameters from a probe, lets the opening cases use handles of their own, and then keeps handle_
// open for the grab, trigger, parameter, region and stream cases. Grab reduces the SDK's images to
// FrameFacts, which the cases compare with a FrameForm and with each other. The cases share the
// camera's state, so those that change it set it back before the next begins. Settings are
// compared before the close, held memory after it.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Long enough that a frame that comes late still comes, short enough that a lost one ends the
// grab soon.
constexpr int32_t kGrabTimeoutMs = 3000;
// The time-out of the hardware-trigger case, and what a loaded machine may add to it.
constexpr int32_t kTriggerTimeoutMs = 300;
// With kTriggerTimeoutMs the accepted time-out runs from 270 ms, a tenth early, to 800 ms.
constexpr double kTimeoutSlackMs = 500.0;
// A grab ended by do_abort_grab returns within this.
constexpr double kAbortWithinMs = 100.0;
// The abort is sent once the grab surely waits inside the interface.
constexpr milliseconds kAbortAfter{150};
// A grab that waits this long after its time-out is ended by do_abort_grab; one that still
// waits this long after the abort has hung the SDK, and the sweep gives up.
constexpr milliseconds kHangAfter{2000};
// Counted from the abort: a 300 ms grab that hangs is aborted after 2300 ms, and the sweep gives
// up after 12300 ms.
constexpr milliseconds kGiveUpAfter{10000};
// How long the camera is left without a trigger before the frame count is looked at again.
constexpr milliseconds kIdleWithoutTrigger{300};
// A steady camera: no interval between frames longer than this many median intervals plus a
// pause that a loaded machine may add.
constexpr double kSteadyIntervals = 4.0;
// With a median interval of 33 ms the longest allowed is 4 * 33 + 400 = 532 ms.
constexpr double kSteadyPauseMs = 400.0;

// The values of trigger_mode. The trigger cases must leave the camera in continuous mode, since
// the cases after them grab without sending a trigger.
constexpr int32_t kTriggerContinuous = 0;
constexpr int32_t kTriggerSoftware = 1;
constexpr int32_t kTriggerHardware = 2;

// The simulator stamps its frame number into the first pixels of every frame: 32 bits, least
// significant first, then a check byte, one bit a pixel as full scale or 0.
constexpr int kStampBits = 40;
// The check byte starts from this value and takes in the four bytes of the number by exclusive or:
// frame 1 has the check byte 0xA5 ^ 0x01 = 0xA4.
constexpr uint8_t kStampCheckSeed = 0xA5;

// The offsets of the custom-region case: even, as every camera takes them.
constexpr int32_t kRegionOffsetX = 16;
constexpr int32_t kRegionOffsetY = 8;

// How often each case repeats. The software-trigger case makes one grab more than triggers, for
// the look after the idle pause.
struct Counts {
    int32_t grabsSync, grabsAsync, triggers, aborts, stream;
};
constexpr Counts kFullCounts{30, 60, 10, 3, 300};
constexpr Counts kQuickCounts{5, 15, 3, 1, 30};

// ---- Frames --------------------------------------------------------------------------------

struct FrameFacts {
    // Plain values drawn from a frame while its images are at hand, so that a whole run can be
    // kept and compared without holding on to the SDK's pixel memory.
    int32_t width = 0, height = 0, channels = 0, kind = 0;
    bool stamped = false;
    uint32_t stamp = 0;
    uint64_t hash = 0;  // of the pixels, when the frame carries no stamp
    Clock::time_point at;
};

// Any kind but UINT2_IMAGE is read as bytes. The index is not checked here, so callers keep it
// below width * height.
uint32_t PixelAt(const Himage& image, size_t index) {
    return image.kind == UINT2_IMAGE ? image.pixel.u.p[index] : image.pixel.b[index];
}

// Reads the 40 stamp pixels as bits and accepts them only if they are clearly black or white and
// the check byte agrees. When it returns false, the caller's stamp is left as it was.
bool ReadStamp(const Himage& image, uint32_t* stamp) {
    if (int64_t{image.width} * image.height < kStampBits || image.pixel.p == nullptr) return false;
    uint32_t full = 0;
    // The brightest stamp pixel serves as full scale, so one test fits 8-bit images and deeper
    // ones whatever their depth. If all 40 are black there is no scale to measure by, and no
    // stamp.
    for (size_t i = 0; i < kStampBits; ++i) full = std::max(full, PixelAt(image, i));
    if (full == 0) return false;
    uint64_t payload = 0;
    for (size_t i = 0; i < kStampBits; ++i) {
        const uint32_t value = PixelAt(image, i);
        // Full scale or black: anything between is a picture, not a stamp.
        if (value != 0 && value * 4 < full * 3) return false;
        // Pixel i gives bit i, so pixels 0 and 2 alone lit would read as 5.
        if (value != 0) payload |= uint64_t{1} << i;
    }
    const uint32_t number = static_cast<uint32_t>(payload);
    uint8_t check = kStampCheckSeed;
    // Example: number 0x01020304 takes 0xA5 through 0xA1, 0xA2 and 0xA0 to 0xA1, which bits 32 to
    // 39 must then hold.
    for (int i = 0; i < 4; ++i) check ^= static_cast<uint8_t>(number >> (8 * i));
    // Without this, a picture that happens to start with black and bright pixels would pass as a
    // stamp; random bits still agree once in 256.
    if (static_cast<uint8_t>(payload >> 32) != check) return false;
    *stamp = number;
    return true;
}

// Mixes the bytes in order, each by an exclusive or and a multiplication that wraps at 64 bits, in
// the manner of FNV-1a. The planes run on into one hash, so a change in any channel counts. Equal
// pictures give equal hashes; unequal ones could in principle collide.
uint64_t HashPixels(const Himage* images, int32_t count) {
    uint64_t hash = 1469598103934665603ull;
    for (int32_t c = 0; c < count; ++c) {
        // A plane without pixels adds nothing to the hash rather than being read.
        if (images[c].pixel.p == nullptr) continue;
        // The size is counted in bytes, two a pixel for UINT2_IMAGE, with the rows taken to follow
        // each other without gaps.
        const size_t bytes =
            size_t(images[c].width) * images[c].height * (images[c].kind == UINT2_IMAGE ? 2 : 1);
        const uint8_t* data = static_cast<const uint8_t*>(images[c].pixel.p);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

FrameFacts FactsOf(const Himage* images, int32_t count) {
    FrameFacts facts;
    // Taken before the pixels are read, so that the hash of a large frame does not count into its
    // arrival time.
    facts.at = Clock::now();
    facts.channels = count;
    // The channel count is already stored: a delivery without images then fits no form and is
    // shown as such in the failure text.
    if (count < 1 || images == nullptr) return facts;
    facts.width = images[0].width;
    facts.height = images[0].height;
    facts.kind = images[0].kind;
    facts.stamped = ReadStamp(images[0], &facts.stamp);
    // Repeats compares hashes only for frames without a stamp, so the walk over all pixels is
    // spared when there is one.
    if (!facts.stamped) facts.hash = HashPixels(images, count);
    return facts;
}

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Gives texts such as "640x480, 1 channel of 8 bits". The bits are those of the pixel type, so a
// 10-bit picture held in UINT2_IMAGE reads as 16.
std::string FrameText(const FrameFacts& frame) {
    return SizeText(frame.width, frame.height) + ", " + std::to_string(frame.channels) +
           (frame.channels == 1 ? " channel" : " channels") + " of " +
           (frame.kind == UINT2_IMAGE ? "16" : "8") + " bits";
}

// What the open asked of the images: their size, channels and pixel type.
struct FrameForm {
    int32_t width = 0, height = 0, channels = 1, kind = BYTE_IMAGE;
    std::string Text() const {
        // Goes through FrameText so that the expected and the delivered form are worded alike in a
        // failure.
        FrameFacts facts;
        facts.width = width;
        facts.height = height;
        facts.channels = channels;
        facts.kind = kind;
        return FrameText(facts);
    }
    bool Fits(const FrameFacts& frame) const {
        return frame.width == width && frame.height == height && frame.channels == channels &&
               frame.kind == kind;
    }
};

// ---- The camera ----------------------------------------------------------------------------

Herror ReadInteger(int32_t handle, const std::string& name, int32_t* value) {
    std::vector<Value> values;
    const Herror status = GetParam(handle, name, &values);
    if (status != H_MSG_OK) return status;
    // A parameter with several values or of another type counts as a failed read. On any failure
    // the caller's value stays untouched, which callers use by setting it to 0 first.
    if (values.size() != 1 || values[0].type != LONG_PAR) return kStatusWrongType;
    *value = values[0].integer;
    return H_MSG_OK;
}

Herror SetValue(int32_t handle, const char* name, const Value& value) {
    const Hcpar record = RecordOf(value);
    return set_framegrabber_param(handle, name, &record, 1);
}

Herror SetNumber(int32_t handle, const char* name, int32_t number) {
    Value value;
    value.type = LONG_PAR;
    value.integer = number;
    return SetValue(handle, name, value);
}

// The form of the images an open camera delivers now: the region it reads, the channels of its
// colour space, the pixel type of its depth.
FrameForm FormNow(int32_t handle, const std::string& colorSpace, int32_t bits) {
    FrameForm form;
    // The statuses are not looked at: a failed read leaves 0, a size no real frame has, so the
    // failure shows up when the frame is compared.
    ReadInteger(handle, model::kWidthParam, &form.width);
    ReadInteger(handle, model::kHeightParam, &form.height);
    // Any colour space other than gray is expected as three separate images, one a channel.
    form.channels = strcasecmp(colorSpace.c_str(), kColorSpaceGray) == 0 ? 1 : 3;
    form.kind = SixteenBitImages(colorSpace, bits) ? UINT2_IMAGE : BYTE_IMAGE;
    return form;
}

// The frame has content only when status is H_MSG_OK, while Grab fills tookMs on failures too,
// which the time-out case depends on.
struct Grabbed {
    Herror status = H_MSG_OK;
    FrameFacts frame;
    double tookMs = 0.0;
};

// With async set, the caller must have called grab_image_start before; GrabNext, GrabRuns and
// Stream do. The images pointer stays inside this function and only the facts leave it.
Grabbed Grab(int32_t handle, bool async) {
    Grabbed grabbed;
    const Himage* images = nullptr;
    int32_t count = 0;
    const Clock::time_point start = Clock::now();
    grabbed.status = async ? grab_image_async(handle, -1.0, &images, &count)
                           : grab_image(handle, &images, &count);
    // Stopped before FactsOf, so that reading the pixels is not counted as waiting for the camera.
    grabbed.tookMs = MillisecondsSince(start);
    if (grabbed.status == H_MSG_OK) grabbed.frame = FactsOf(images, count);
    return grabbed;
}

// The next frame of a continuous camera, as a program that just changed a setting takes it.
Grabbed GrabNext(int32_t handle) {
    Grabbed grabbed;
    // A new start is asked for because a grab already running may have begun under the old
    // setting. If the start fails, its status comes back with an empty frame.
    grabbed.status = grab_image_start(handle, -1.0);
    return grabbed.status == H_MSG_OK ? Grab(handle, true) : grabbed;
}

// A grab on this thread while another watches it: it sends do_abort_grab `abortAfter` into the
// grab (never, when negative), or kHangAfter past `timeoutMs` so that a grab that does not end
// by itself still ends, and gives the sweep up when even the abort does not end it.
struct WatchedGrab {
    Grabbed grabbed;
    bool aborted = false;       // the watch sent do_abort_grab
    double abortLatencyMs = 0;  // from the first abort to the grab's return
};

// The mutex guards waiting, result.aborted and abortSent, which both threads use. The grab itself
// runs without the lock, or the watch could never wake to abort it. result.grabbed belongs to this
// thread alone.
WatchedGrab GrabWatched(int32_t handle, milliseconds abortAfter, int32_t timeoutMs) {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = true;
    WatchedGrab result;
    Clock::time_point abortSent;
    // An abortAfter of 150 ms is used as it is; -1 with a time-out of 300 ms gives 2300 ms, by
    // when the grab should long have ended by itself.
    const milliseconds abortAt =
        abortAfter.count() >= 0 ? abortAfter : milliseconds(std::max(timeoutMs, 0)) + kHangAfter;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // True means that the grab returned in time and nothing is to be aborted. The predicate
        // also covers a grab that returned before this wait began, and wake-ups without cause.
        if (changed.wait_for(lock, abortAt, [&] { return !waiting; })) return;
        result.aborted = true;
        abortSent = Clock::now();
        const Clock::time_point giveUp = abortSent + kGiveUpAfter;
        // Runs until the grab has returned or kGiveUpAfter has passed since the abort; the test of
        // waiting below tells which of the two it was.
        AbortWhile(handle, lock, changed, AbortSend::kUnlocked,
                   [&] { return waiting && Clock::now() < giveUp; });
        if (!waiting) return;
        std::fflush(stdout);
        ReportError("selftest: a grab still waits " + std::to_string(kGiveUpAfter.count() / 1000) +
                    " s after do_abort_grab: the SDK does not return; the camera is left open");
        // The grabbing thread is still inside the SDK, so neither a join nor an ordinary return
        // can end the program. _Exit runs no destructors and need not write out buffered output,
        // hence the flush above.
        std::_Exit(kExitSelftestFailed);
    });
    result.grabbed = Grab(handle, false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting = false;
        // The lock makes aborted and abortSent a matching pair. An abort can also be sent just as
        // the grab ends by itself, so aborted alone does not prove that the abort ended it;
        // callers look at the status as well.
        if (result.aborted) result.abortLatencyMs = MillisecondsSince(abortSent);
    }
    // Wakes the watch at once; otherwise each grab that ends early would be held up by the rest of
    // the watch's wait.
    changed.notify_all();
    // The watch works on this function's locals by reference, so it must have ended before they
    // go.
    watch.join();
    return result;
}

// ---- The sweep -----------------------------------------------------------------------------

struct CaseResult {
    // One verdict in text form, used both for the printed lines and for the JSON cases.
    std::string name;
    std::string result;  // "pass", "fail" or "skip"
    std::string figure;
    std::string expected, came;  // when it failed
};

constexpr int kCaseNameWidth = 32;

// Keeps the verdicts in the order they fall. With json set nothing is printed here, because any
// line before the document would make the output unreadable as JSON.
class Sweep {
public:
    explicit Sweep(bool json) : json_(json) {}

    void Pass(const std::string& name, const std::string& figure) {
        Add({name, "pass", figure, "", ""});
    }
    void Skip(const std::string& name, const std::string& why) { Add({name, "skip", why, "", ""}); }
    void Fail(const std::string& name, const std::string& figure, const std::string& expected,
              const std::string& came) {
        Add({name, "fail", figure, expected, came});
    }
    // Pass when `ok`, else fail with what was expected and what came.
    void Check(bool ok, const std::string& name, const std::string& figure,
               const std::string& expected, const std::string& came) {
        if (ok) Pass(name, figure);
        else Fail(name, figure, expected, came);
    }

    // Skipped cases do not count: a camera that lacks a mode can still pass the sweep.
    bool AnyFailed() const {
        return std::any_of(cases_.begin(), cases_.end(),
                           [](const CaseResult& c) { return c.result == "fail"; });
    }
    int Count(const char* result) const {
        return static_cast<int>(std::count_if(
            cases_.begin(), cases_.end(), [&](const CaseResult& c) { return c.result == result; }));
    }
    const std::vector<CaseResult>& Cases() const { return cases_; }

private:
    void Add(CaseResult result) {
        if (!json_) {
            std::string mark = result.result == "pass"   ? "PASS"
                               : result.result == "fail" ? "FAIL"
                                                         : "skip";
            std::printf("%s  %-*s %s\n", mark.c_str(), kCaseNameWidth, result.name.c_str(),
                        result.figure.c_str());
            if (result.result == "fail") {
                std::printf("      %-*s %s\n", kLabelWidth - 2, "expected",
                            result.expected.c_str());
                std::printf("      %-*s %s\n", kLabelWidth - 2, "came", result.came.c_str());
            }
            // Written out at once, so that the last line shown tells how far the sweep came when
            // the next case takes long or never returns.
            std::fflush(stdout);
        }
        // The result is moved away here, so printing has to come before.
        cases_.push_back(std::move(result));
    }

    const bool json_;
    std::vector<CaseResult> cases_;
};

std::string Fixed(double value, int decimals) {
    // A text longer than the buffer is cut by snprintf rather than written past its end.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class Selftest {
public:
    Selftest(const std::string& iface, const SelftestOptions& options)
        : iface_(iface),
          options_(options),
          counts_(options.quick ? kQuickCounts : kFullCounts),
          sweep_(options.json) {}

    int Run();

private:
    OpenRequest Request(const std::string& colorSpace, int32_t bits) const {
        OpenRequest request;
        request.iface = iface_;
        request.device = options_.device;
        request.colorSpace = colorSpace;
        request.bitsPerChannel = bits;
        return request;
    }
    void OpenEach();
    void OpenAt(const std::string& colorSpace, int32_t bits, bool offered);
    void Reopen();
    void GrabRuns();
    void SoftwareTrigger();
    void HardwareTrigger();
    void Parameters();
    void Regions();
    void Stream();
    void Memory(const HStandinCounts& before);

    std::vector<std::pair<std::string, Value>> ReadSettings();
    std::string Restore(const std::vector<std::pair<std::string, Value>>& found);

    const std::string iface_;
    const SelftestOptions options_;
    const Counts counts_;
    Sweep sweep_;
    // The camera shared by the cases from GrabRuns to Stream. It is 0 before that opening and
    // after its close; OpenAt and Reopen use local handles.
    int32_t handle_ = 0;
    // The form read after the shared opening. GrabRuns holds each frame to it, and Regions copies
    // it with another size, keeping channels and pixel type.
    FrameForm form_;
    // Filled by Run from the probe, in the order of the interface's list. ReadSettings and
    // Parameters find nothing to do before that.
    std::vector<std::string> readWrite_;
    // Parameters puts in what it could not set back, and the end of Run adds settings found
    // changed that are not yet listed.
    std::vector<std::string> notRestored_;
    // Kept after the grab cases because the frame rate and uniqueness cases are worked out from
    // them without grabbing again.
    std::vector<FrameFacts> syncFrames_, asyncFrames_;
};

// One opening from start to close: the mode passes if it opens, delivers a frame of the form its
// parameters announce, and closes.
void Selftest::OpenAt(const std::string& colorSpace, int32_t bits, bool offered) {
    const std::string name = "open " + colorSpace + " " + std::to_string(bits);
    int32_t handle = 0;
    Herror status = H_MSG_OK;
    {
        // The block ends QuietMessages right after the open, so that it does not reach over the
        // grab and the close.
        QuietMessages quiet;
        status = OpenCamera(Request(colorSpace, bits), &handle);
    }
    // A refusal is a skip only for a mode the camera does not offer. An offered mode that is
    // refused fails below, and one not offered that opens all the same is tested like the rest.
    if (status == kStatusValueRefused && !offered) {
        sweep_.Skip(name, "not offered by the camera");
        return;
    }
    if (status != H_MSG_OK) {
        sweep_.Fail(name, "", "the camera opens", "open_framegrabber: " + DescribeStatus(status));
        return;
    }
    SetNumber(handle, "grab_timeout", kGrabTimeoutMs);
    const FrameForm form = FormNow(handle, colorSpace, bits);
    const Grabbed grabbed = GrabNext(handle);
    // Closed before the verdict, so that a failed grab does not leave the camera open for the next
    // case. Of a failed grab and a failed close, the grab is named.
    status = close_framegrabber(handle);
    if (grabbed.status != H_MSG_OK)
        sweep_.Fail(name, "", "a frame of " + form.Text(),
                    "grab: " + DescribeStatus(grabbed.status));
    else if (status != H_MSG_OK)
        sweep_.Fail(name, "", "the camera closes", "close_framegrabber: " + DescribeStatus(status));
    else
        sweep_.Check(form.Fits(grabbed.frame), name, FrameText(grabbed.frame), form.Text(),
                     FrameText(grabbed.frame));
}

void Selftest::OpenEach() {
    std::vector<std::string> colorSpaces;
    InfoAnswer depthsAnswer;
    std::vector<int32_t> grayDepths;
    // Each query runs only if the one before it succeeded, so the failure below names the first
    // status that went wrong.
    Herror status = QueryNames(iface_, H_INFO_COLOR_SPACE, &colorSpaces);
    if (status == H_MSG_OK) status = QueryInfo(iface_, H_INFO_BITS_PER_CHANNEL, &depthsAnswer);
    if (status == H_MSG_OK) status = OfferedBitDepths(iface_, options_.device, &grayDepths);
    if (status != H_MSG_OK) {
        sweep_.Fail("open", "", "the colour spaces and depths the camera offers",
                    DescribeStatus(status));
        return;
    }
    for (const std::string& colorSpace : colorSpaces) {
        const bool gray = strcasecmp(colorSpace.c_str(), kColorSpaceGray) == 0;
        for (const Value& depth : depthsAnswer.values) {
            if (depth.type != LONG_PAR) continue;
            // The opening depth counts as offered in every colour space; the camera's own list of
            // depths is asked only for gray.
            const bool offered = depth.integer == kOpenBits ||
                                 (gray && std::find(grayDepths.begin(), grayDepths.end(),
                                                    depth.integer) != grayDepths.end());
            // The quick sweep opens each colour space at one depth, and gray at its deepest.
            const bool deepest = gray && !grayDepths.empty() && depth.integer == grayDepths.back();
            if (options_.quick && depth.integer != kOpenBits && !deepest) continue;
            OpenAt(colorSpace, depth.integer, offered);
        }
    }
}

// Checks that a close really gives the camera back: the second open follows with no pause, and a
// frame must then come.
void Selftest::Reopen() {
    const char* name = "reopen after close";
    int32_t handle = 0;
    Herror status = OpenCamera(Request(kOpenColorSpace, kOpenBits), &handle);
    if (status == H_MSG_OK) status = close_framegrabber(handle);
    // The figure runs from the end of the close to the end of the second open; the first open and
    // the grab are left out.
    const Clock::time_point closed = Clock::now();
    if (status == H_MSG_OK) status = OpenCamera(Request(kOpenColorSpace, kOpenBits), &handle);
    if (status != H_MSG_OK) {
        sweep_.Fail(name, "", "open, close and open again", DescribeStatus(status));
        return;
    }
    const double reopenMs = MillisecondsSince(closed);
    SetNumber(handle, "grab_timeout", kGrabTimeoutMs);
    const Grabbed grabbed = GrabNext(handle);
    status = close_framegrabber(handle);
    // Only the success of the grab and the close is judged here. The frame's form is shown but not
    // compared, which OpenAt does.
    if (grabbed.status != H_MSG_OK || status != H_MSG_OK)
        sweep_.Fail(name, "", "a frame from the camera opened again, then its close",
                    DescribeStatus(grabbed.status != H_MSG_OK ? grabbed.status : status));
    else
        sweep_.Pass(
            name, "open again in " + Fixed(reopenMs, 0) + " ms, then " + FrameText(grabbed.frame));
}

// Frames a run saw more than once: by stamp where the frames carry one, else by content.
std::string Repeats(const std::vector<FrameFacts>& frames, int* repeated) {
    std::string first;
    *repeated = 0;
    // Compares neighbours only. Stamps 7, 8, 8, 9 give one repeat, and 7, 9, 8 give one as well,
    // since a stamp that goes back is no new frame either.
    for (size_t i = 1; i < frames.size(); ++i) {
        const FrameFacts& before = frames[i - 1];
        const FrameFacts& now = frames[i];
        // If only one of the two frames carries a stamp, the pair has nothing in common to
        // compare, and a stamped frame's hash is left at 0.
        const bool again = now.stamped && before.stamped ? now.stamp <= before.stamp
                                                         : !now.stamped && now.hash == before.hash;
        if (!again) continue;
        // All repeats are counted, but only the first is described.
        if (++*repeated == 1)
            first = now.stamped
                        ? "frame " + std::to_string(now.stamp) + " after frame " +
                              std::to_string(before.stamp)
                        : "grab " + std::to_string(i + 1) + " the same picture as the one before";
    }
    return first;
}

// Makes a synchronous and an asynchronous run, and judges rate and uniqueness from the frames they
// leave behind. A run that broke off still gives its frames to those cases.
void Selftest::GrabRuns() {
    for (const bool async : {false, true}) {
        const std::string name = async ? "grab async" : "grab sync";
        std::vector<FrameFacts>& frames = async ? asyncFrames_ : syncFrames_;
        const int32_t count = async ? counts_.grabsAsync : counts_.grabsSync;
        // The asynchronous run is started once; its grabs then follow each other. A failed start
        // skips the loop and is reported as grab 1.
        Herror status = async ? grab_image_start(handle_, -1.0) : H_MSG_OK;
        std::string wrong;
        for (int32_t i = 0; i < count && status == H_MSG_OK; ++i) {
            const Grabbed grabbed = Grab(handle_, async);
            status = grabbed.status;
            if (status != H_MSG_OK) break;
            frames.push_back(grabbed.frame);
            // Only the first misfit is kept for the report, and the run goes on so that the later
            // cases still get their frames.
            if (wrong.empty() && !form_.Fits(grabbed.frame))
                wrong = "grab " + std::to_string(i + 1) + ": " + FrameText(grabbed.frame);
        }
        const std::string figure = std::to_string(frames.size()) + " of " + std::to_string(count) +
                                   " frames of " + form_.Text();
        if (status != H_MSG_OK)
            sweep_.Fail(
                name, figure, std::to_string(count) + " frames",
                "grab " + std::to_string(frames.size() + 1) + ": " + DescribeStatus(status));
        else sweep_.Check(wrong.empty(), name, figure, "every frame " + form_.Text(), wrong);
    }

    // The rate of the asynchronous run, the first frame's wait left out.
    std::vector<double> intervals;
    // Starts at the third frame, since the interval before the second belongs to the start-up. The
    // 60 frames of the full run give 58 intervals.
    for (size_t i = 2; i < asyncFrames_.size(); ++i)
        intervals.push_back(
            std::chrono::duration<double, std::milli>(asyncFrames_[i].at - asyncFrames_[i - 1].at)
                .count());
    if (intervals.size() < 2) {
        sweep_.Skip("frame rate", "too few frames");
    } else {
        std::vector<double> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        // For an even number this is the upper of the two middle values: of 58 intervals, the 30th
        // shortest.
        const double median = sorted[sorted.size() / 2];
        double sum = 0.0, squares = 0.0;
        for (const double interval : intervals) sum += interval;
        const double mean = sum / intervals.size();
        for (const double interval : intervals) squares += (interval - mean) * (interval - mean);
        // The spread over all intervals, divided by their number and not by one less. It is shown
        // in the figure but decides nothing.
        const double spread = std::sqrt(squares / intervals.size());
        const double longest = sorted.back();
        // Built on the median and not the mean, so that one long pause does not raise the bound it
        // is measured against.
        const double bound = kSteadyIntervals * median + kSteadyPauseMs;
        const std::string figure = Fixed(mean > 0 ? 1000.0 / mean : 0.0, 1) +
                                   " frames/s, interval " + Fixed(mean, 1) + " ms +- " +
                                   Fixed(spread, 1) + " ms, longest " + Fixed(longest, 1) + " ms";
        sweep_.Check(longest <= bound, "frame rate", figure,
                     "no interval above " + Fixed(bound, 0) + " ms (" + Fixed(kSteadyIntervals, 0) +
                         " median intervals + " + Fixed(kSteadyPauseMs, 0) + " ms)",
                     "an interval of " + Fixed(longest, 1) + " ms");
    }

    // The runs are judged separately, so the last synchronous frame is never compared with the
    // first asynchronous one.
    int repeatedSync = 0, repeatedAsync = 0;
    const std::string firstSync = Repeats(syncFrames_, &repeatedSync);
    const std::string firstAsync = Repeats(asyncFrames_, &repeatedAsync);
    const size_t seen = syncFrames_.size() + asyncFrames_.size();
    // The first asynchronous frame decides the wording only; the comparison itself chooses anew
    // for each pair.
    const bool stamped = !asyncFrames_.empty() && asyncFrames_[0].stamped;
    const std::string figure = std::to_string(seen) + " frames, " +
                               std::to_string(repeatedSync + repeatedAsync) + " again (by " +
                               (stamped ? "the frame stamp" : "content") + ")";
    sweep_.Check(repeatedSync + repeatedAsync == 0, "frames unique", figure, "every frame once",
                 !firstSync.empty() ? "sync: " + firstSync : "async: " + firstAsync);
}

void Selftest::SoftwareTrigger() {
    const char* name = "software trigger";
    Herror status = SetNumber(handle_, "trigger_mode", kTriggerSoftware);
    if (status != H_MSG_OK) {
        sweep_.Skip(name, "trigger_mode=1: " + DescribeStatus(status));
        return;
    }
    // Each synchronous grab in software-trigger mode sends one trigger; where the frames carry
    // the camera's count, each trigger must add exactly one, and the idle camera none.
    std::vector<FrameFacts> frames;
    std::string wrong;
    // One round more than there are triggers: with 10, the eleventh grab comes after the idle
    // pause and shows by its stamp whether frames were made meanwhile.
    for (int32_t i = 0; i <= counts_.triggers && status == H_MSG_OK; ++i) {
        if (i == counts_.triggers) std::this_thread::sleep_for(kIdleWithoutTrigger);
        const Grabbed grabbed = Grab(handle_, false);
        status = grabbed.status;
        if (status != H_MSG_OK) {
            wrong = "trigger " + std::to_string(i + 1) + ": " + DescribeStatus(status);
            break;
        }
        frames.push_back(grabbed.frame);
        if (!wrong.empty() || i == 0 || !grabbed.frame.stamped || !frames[i - 1].stamped) continue;
        // Signed and 64 bits wide, so that a stamp that went back gives a negative step instead of
        // a huge one. From 41 to 44 the step is 3: three frames for one trigger, or in the last
        // round two frames without one.
        const int64_t step = int64_t{grabbed.frame.stamp} - frames[i - 1].stamp;
        // A frame seen again is the uniqueness case's to name.
        if (step <= 1) continue;
        wrong = i == counts_.triggers ? std::to_string(step - 1) + " frames came without a trigger"
                                      : "trigger " + std::to_string(i + 1) + " gave " +
                                            std::to_string(step) + " frames";
    }
    // Reached after a failed grab too, so that the next case never starts with a camera waiting
    // for triggers.
    SetNumber(handle_, "trigger_mode", kTriggerContinuous);
    // Without a stamp, surplus frames cannot be noticed, and the figure says so instead of
    // claiming a count.
    const bool counted = !frames.empty() && frames[0].stamped;
    const std::string figure =
        std::to_string(frames.size()) + " triggers, " + std::to_string(frames.size()) + " frames" +
        (counted ? ", one each by the frame stamp, none while idle"
                 : "; the camera's frame count is not visible: one frame a grab checked");
    sweep_.Check(wrong.empty(), name, figure,
                 "one frame a trigger, none in " + std::to_string(kIdleWithoutTrigger.count()) +
                     " ms without one",
                 wrong);
}

// Uses a mode in which the camera waits for a signal from outside: with none coming, a grab can
// end only by its time-out or by an abort, and each is tested in turn. A trigger arriving during
// the case would fail it.
void Selftest::HardwareTrigger() {
    Herror status = SetNumber(handle_, "trigger_mode", kTriggerHardware);
    if (status != H_MSG_OK) {
        sweep_.Skip("hardware trigger time-out", "trigger_mode=2: " + DescribeStatus(status));
        sweep_.Skip("abort", "no hardware-trigger mode");
        return;
    }
    // A short time-out keeps the first part quick.
    SetNumber(handle_, "grab_timeout", kTriggerTimeoutMs);
    {
        const char* name = "hardware trigger time-out";
        // The negative delay asks for no planned abort; the watch steps in only after 2300 ms, to
        // end a grab whose time-out did not work.
        const WatchedGrab watched = GrabWatched(handle_, milliseconds(-1), kTriggerTimeoutMs);
        const double took = watched.grabbed.tookMs;
        const std::string figure =
            "time-out after " + Fixed(took, 0) + " ms of " + std::to_string(kTriggerTimeoutMs);
        const std::string expected = "status " + std::to_string(kStatusTimeout) + " after " +
                                     std::to_string(kTriggerTimeoutMs) + " to " +
                                     Fixed(kTriggerTimeoutMs + kTimeoutSlackMs, 0) + " ms";
        // Tested before the status. A grab that took 2310 ms, 10 of them after the abort, is
        // reported as still waiting 2300 ms into the grab.
        if (watched.aborted)
            sweep_.Fail(name, "", expected,
                        "still waiting " + Fixed(took - watched.abortLatencyMs, 0) +
                            " ms into the grab; ended by do_abort_grab");
        else if (watched.grabbed.status != kStatusTimeout)
            sweep_.Fail(
                name, "", expected,
                DescribeStatus(watched.grabbed.status) + " after " + Fixed(took, 0) + " ms");
        else
            sweep_.Check(
                took >= kTriggerTimeoutMs * 0.9 && took <= kTriggerTimeoutMs + kTimeoutSlackMs,
                name, figure, expected, "the time-out after " + Fixed(took, 0) + " ms");
    }
    // The long time-out returns before the abort part, so that an abort sent after 150 ms comes
    // well ahead of it and a time-out cannot be mistaken for an abort.
    SetNumber(handle_, "grab_timeout", kGrabTimeoutMs);
    {
        double worst = 0.0;
        std::string wrong;
        for (int32_t i = 0; i < counts_.aborts; ++i) {
            const WatchedGrab watched = GrabWatched(handle_, kAbortAfter, kGrabTimeoutMs);
            // Both must hold: the status shows how the grab ended, and aborted shows that it was
            // this watch that asked for it.
            if (watched.grabbed.status != kStatusAborted || !watched.aborted) {
                wrong = DescribeStatus(watched.grabbed.status) + " after " +
                        Fixed(watched.grabbed.tookMs, 0) + " ms";
                break;
            }
            // The slowest return is judged, not the mean, so one late abort among several is
            // enough to fail.
            worst = std::max(worst, watched.abortLatencyMs);
        }
        const std::string figure = "returned " + Fixed(worst, 1) +
                                   " ms after do_abort_grab (worst of " +
                                   std::to_string(counts_.aborts) + ")";
        const std::string expected = "status " + std::to_string(kStatusAborted) + " within " +
                                     Fixed(kAbortWithinMs, 0) + " ms of do_abort_grab";
        if (!wrong.empty()) sweep_.Fail("abort", "", expected, wrong);
        else
            sweep_.Check(worst <= kAbortWithinMs, "abort", figure, expected,
                         "the grab returned " + Fixed(worst, 1) + " ms after it");
    }
    SetNumber(handle_, "trigger_mode", kTriggerContinuous);
}

// A value inside the parameter's range (or value list) other than `now`; false when it has
// none.
bool OtherValue(const ParamSchema& schema, const model::ParamMetadata& metadata, const Value& now,
                Value* other) {
    *other = now;
    if (now.type == STRING_PAR) {
        // Words are compared without regard to case, so the current word in other letters is not
        // taken for a change.
        for (const std::string& word : schema.words)
            if (strcasecmp(word.c_str(), now.text.c_str()) != 0) {
                other->text = word;
                return true;
            }
        return false;
    }
    const bool range = metadata.HasRange();
    if (now.type == LONG_PAR) {
        // The range holds lowest value, highest value and step, in that order. A step below 1
        // would leave an integer where it is.
        int32_t step = range && metadata.range.values[2].type == LONG_PAR
                           ? std::max(metadata.range.values[2].integer, 1)
                           : 1;
        if (!range) {
            // Without a range: a line or a switch, 0 and 1.
            other->integer = now.integer == 0 ? 1 : now.integer - 1;
            return true;
        }
        const Value& low = metadata.range.values[0];
        const Value& high = metadata.range.values[1];
        const double top = high.type == LONG_PAR ? high.integer : high.real;
        const double bottom = low.type == LONG_PAR ? low.integer : low.real;
        // Upwards first, downwards at the top: in 0 to 63 with step 1, 10 becomes 11 and 63
        // becomes 62. A range with no room either way gives no other value.
        if (now.integer + step <= top) other->integer = now.integer + step;
        else if (now.integer - step >= bottom) other->integer = now.integer - step;
        else return false;
        return true;
    }
    if (now.type == DOUBLE_PAR && range) {
        const auto real = [](const Value& v) { return v.type == LONG_PAR ? v.integer : v.real; };
        double step = real(metadata.range.values[2]);
        // Written as a negation so that a step that is not a number is replaced as well as zero
        // and negative ones.
        if (!(step > 0)) step = 0.1;
        // A whole unit where the range has room: a value that any finer step of the camera
        // holds exactly.
        if (now.real + 1.0 <= real(metadata.range.values[1])) step = 1.0;
        // Whole steps, so that the value is one the camera's own step can hold.
        if (now.real + step <= real(metadata.range.values[1])) other->real = now.real + step;
        else if (now.real - step >= real(metadata.range.values[0])) other->real = now.real - step;
        else return false;
        // Removes the noise of binary fractions: 0.2 + 0.1 gives 0.30000000000000004, which
        // becomes 0.3 here.
        other->real = std::round(other->real * 1000.0) / 1000.0;
        return true;
    }
    // Reached by a real number without a range, for which no second value can be known to be
    // valid, and by any other type.
    return false;
}

// Type 0 marks the empty Value that ReadOne returns when there is no single value to give.
bool Readable(const Value& value) { return value.type != 0; }

Value ReadOne(int32_t handle, const std::string& name) {
    std::vector<Value> values;
    // A parameter with several values is treated as unreadable, since the cases can change and
    // compare only one.
    if (GetParam(handle, name, &values) != H_MSG_OK || values.size() != 1) return Value{};
    return values[0];
}

std::vector<std::pair<std::string, Value>> Selftest::ReadSettings() {
    std::vector<std::pair<std::string, Value>> settings;
    // Unreadable parameters stay in the list as empty values; the comparison at the end of Run
    // passes over them.
    for (const std::string& name : readWrite_) settings.emplace_back(name, ReadOne(handle_, name));
    return settings;
}

// Gives each read-write parameter one other value and sets it back before judging, so that the
// next starts from the camera as found. Refusing or keeping a value is allowed; reading back a
// value that is neither the new nor the old one fails, unless auto exposure chose it. A parameter
// that does not come back fails in any case.
void Selftest::Parameters() {
    for (const std::string& name : readWrite_) {
        const model::ParamFacts* facts = model::FactsOf(name);
        const bool io = facts != nullptr && (facts->group == model::Group::kLines ||
                                             facts->group == model::Group::kStrobe);
        const std::string caseName = (io ? "io " : "set ") + name;
        const Value found = ReadOne(handle_, name);
        if (!Readable(found)) {
            sweep_.Skip(caseName, "cannot be read");
            continue;
        }
        // The metadata is read for each parameter when its turn comes, because other settings
        // changed on the way may move its limits.
        const model::ParamMetadata metadata = model::ReadMetadata(handle_, name);
        const ParamSchema schema = model::SchemaOf(name, metadata, {found});
        Value other;
        if (!OtherValue(schema, metadata, found, &other)) {
            sweep_.Skip(caseName, "no other value in its range");
            continue;
        }
        const model::Applied applied =
            model::ApplyValue(handle_, schema, other, model::ReadRegionContext(handle_));
        // Done even when the change was refused, and with a region context read afresh, since the
        // value just applied may have altered the region.
        const model::Applied restored =
            model::ApplyValue(handle_, schema, found, model::ReadRegionContext(handle_));
        // What the camera reads back decides, not the status of the assignment.
        const bool back = restored.readBack && SameValue(found, restored.held);
        if (!back) notRestored_.push_back(name);
        const std::string change = FormatValue(found) + " -> " + FormatValue(other);
        const std::string restoreText =
            back
                ? ", restored"
                : ", not restored: reads " + (restored.readBack ? FormatValue(restored.held) : "?");
        switch (applied.outcome) {
            case model::Outcome::kTaken:
                // restoreText starts with a comma and a blank for use inside the figure; substr(2)
                // drops them where it stands alone. The continue goes on to the next parameter, so
                // only kNotTaken leaves the switch.
                sweep_.Check(back, caseName, change + ", read back" + restoreText,
                             FormatValue(found) + " restored", restoreText.substr(2));
                continue;
            case model::Outcome::kRefused:
                sweep_.Check(back, caseName,
                             change + " refused by the camera (" + DescribeStatus(applied.status) +
                                 ")" + restoreText,
                             FormatValue(found) + " kept", restoreText.substr(2));
                continue;
            case model::Outcome::kNotTaken: break;
        }
        // The camera may keep its value, or choose it itself; anything else read back is not
        // what it was given nor what it had.
        const bool kept =
            applied.presetHolds || !applied.readBack || SameValue(applied.held, found);
        int32_t exposureMode = 0;
        // Under auto exposure the camera moves these values by itself, so a reading that matches
        // neither value is no failure then.
        const bool chosen =
            model::ChosenByAutoExposure(name) &&
            ReadInteger(handle_, model::kExposureModeParam, &exposureMode) == H_MSG_OK &&
            exposureMode == model::kAutomaticExposure;
        const std::string held = applied.readBack ? FormatValue(applied.held) : "?";
        if (!kept && !chosen) {
            sweep_.Fail(caseName, change + restoreText,
                        FormatValue(other) + ", or the camera keeping " + FormatValue(found),
                        "reads " + held);
            continue;
        }
        sweep_.Check(back, caseName,
                     change +
                         (chosen ? ": chosen by auto exposure (" + held + ")"
                                 : " not taken: the camera holds " + held) +
                         restoreText,
                     FormatValue(found) + " restored", restoreText.substr(2));
    }
}

// Sets four kinds of region in turn (full sensor, preset 1, a custom window, a binned full sensor)
// and checks that the very next frame has the size just set. Preset and binning are read before
// anything changes and are put back at the end.
void Selftest::Regions() {
    int32_t preset = 0;
    const Value binningFound = ReadOne(handle_, model::kBinningParam);
    if (ReadInteger(handle_, model::kPresetParam, &preset) != H_MSG_OK) {
        sweep_.Skip("region", "the camera has no region parameters");
        return;
    }
    int32_t sensorWidth = 0, sensorHeight = 0;
    // Metadata and region context are read anew at each call, because the limits of one region
    // field can depend on the fields set before it.
    const auto apply = [&](const char* name, const Value& value) {
        const model::ParamMetadata metadata = model::ReadMetadata(handle_, name);
        const ParamSchema schema = model::SchemaOf(name, metadata, {value});
        return model::ApplyValue(handle_, schema, value, model::ReadRegionContext(handle_));
    };
    const auto number = [](int32_t n) {
        Value value;
        value.type = LONG_PAR;
        value.integer = n;
        return value;
    };
    // The full sensor, as preset 0 gives it.
    apply(model::kPresetParam, number(0));
    // Must follow preset 0: these sizes are the base for the halved window and the binned size
    // below.
    ReadInteger(handle_, model::kWidthParam, &sensorWidth);
    ReadInteger(handle_, model::kHeightParam, &sensorHeight);
    // Takes a new grab after the change and compares it with form_ in another size; channels and
    // pixel type must stay as they were.
    const auto checkNext = [&](const std::string& name, const std::string& how, int32_t width,
                               int32_t height) {
        const Grabbed grabbed = GrabNext(handle_);
        FrameForm form = form_;
        form.width = width;
        form.height = height;
        if (grabbed.status != H_MSG_OK)
            sweep_.Fail(name, how, "a frame of " + form.Text(), DescribeStatus(grabbed.status));
        else
            sweep_.Check(form.Fits(grabbed.frame), name, how + ": " + FrameText(grabbed.frame),
                         "the next frame " + form.Text(), FrameText(grabbed.frame));
    };

    const model::Applied presetSet = apply(model::kPresetParam, number(1));
    if (presetSet.outcome == model::Outcome::kTaken) {
        int32_t width = 0, height = 0;
        // The size is read from the camera instead of assumed, so the case checks that parameters
        // and images agree, whatever size the preset has.
        ReadInteger(handle_, model::kWidthParam, &width);
        ReadInteger(handle_, model::kHeightParam, &height);
        checkNext("region preset", "resolution=1 reads " + SizeText(width, height), width, height);
    } else {
        sweep_.Skip("region preset", "resolution=1: " + model::OutcomeWords(presetSet));
    }

    // Half the sensor, cut down to a multiple of 8: a width of 1292 gives 646 and then 640.
    const int32_t width = sensorWidth / 2 / 8 * 8, height = sensorHeight / 2 / 8 * 8;
    bool custom =
        apply(model::kPresetParam, number(model::kCustomRegion)).outcome == model::Outcome::kTaken;
    // A custom region keeps the binning of the preset before it: full pixels first.
    Value fullPixels;
    fullPixels.type = STRING_PAR;
    fullPixels.text = model::kNoBinning;
    if (custom && Readable(binningFound)) apply(model::kBinningParam, fullPixels);
    std::string refused, misread;
    // The order matters: at full size no offset fits on the sensor, so width and height are
    // reduced before the offsets are set.
    for (const auto& [name, value] : {std::pair<const char*, int32_t>{model::kWidthParam, width},
                                      {model::kHeightParam, height},
                                      {"offsetX", kRegionOffsetX},
                                      {"offsetY", kRegionOffsetY}}) {
        // After the first field that is not taken the rest are left alone, as the region is no
        // longer the one this case describes.
        if (!custom) break;
        const Value before = ReadOne(handle_, name);
        const model::Applied applied = apply(name, number(value));
        const std::string assignment = std::string(name) + "=" + std::to_string(value);
        // Kept or refused, the region is the camera's to choose; a third value is none of that.
        if (applied.outcome == model::Outcome::kNotTaken && applied.readBack &&
            !SameValue(before, applied.held))
            misread = assignment + " (before " + FormatValue(before) + ") reads " +
                      FormatValue(applied.held);
        else if (applied.outcome != model::Outcome::kTaken)
            refused = assignment + ": " + model::OutcomeWords(applied);
        // Turns false at the first refusal or misreading, which ends the loop in the next round.
        custom = refused.empty() && misread.empty();
    }
    const std::string how = SizeText(width, height) + " at " + std::to_string(kRegionOffsetX) +
                            "," + std::to_string(kRegionOffsetY);
    if (!misread.empty())
        sweep_.Fail("region custom", how, "each field as set, or as the camera had it", misread);
    else if (custom) checkNext("region custom", how, width, height);
    else sweep_.Skip("region custom", refused.empty() ? "resolution=255 not taken" : refused);

    // Binning over the whole sensor: the first binning word the camera lists.
    std::string binning;
    // Works from the list of the metadata; words with a factor of 1 or less are no binning and are
    // passed over.
    const model::ParamMetadata binningMetadata = model::ReadMetadata(handle_, model::kBinningParam);
    for (const Value& word : binningMetadata.list.values)
        if (word.type == STRING_PAR && model::BinningFactor(word.text) > 1 && binning.empty())
            binning = word.text;
    if (binning.empty() || !Readable(binningFound)) {
        sweep_.Skip("region binning", "the camera lists no binning");
    } else {
        // The custom window's offsets must go back to 0, or a region covering the whole binned
        // sensor would not fit.
        apply(model::kPresetParam, number(model::kCustomRegion));
        apply("offsetX", number(0));
        apply("offsetY", number(0));
        Value word;
        word.type = STRING_PAR;
        word.text = binning;
        const model::Applied binned = apply(model::kBinningParam, word);
        const int32_t factor = model::BinningFactor(binning);
        // The binned size is the sensor's divided by the factor: 1280x1024 with factor 2 gives
        // 640x512. The outcome of the two assignments is not tested; the size of the next frame
        // shows it.
        apply(model::kWidthParam, number(sensorWidth / factor));
        apply(model::kHeightParam, number(sensorHeight / factor));
        if (binned.outcome != model::Outcome::kTaken)
            sweep_.Skip("region binning", binning + ": " + model::OutcomeWords(binned));
        else
            checkNext("region binning", binning + " of " + SizeText(sensorWidth, sensorHeight),
                      sensorWidth / factor, sensorHeight / factor);
    }
    // Back as found; the sweep's end says whether it is.
    if (Readable(binningFound)) apply(model::kBinningParam, binningFound);
    apply("offsetX", number(0));
    apply("offsetY", number(0));
    apply(model::kPresetParam, number(preset));
}

// A long asynchronous run that looks for lost frames. Unlike GrabRuns it goes on after a time-out,
// so that the figure shows how many there were.
void Selftest::Stream() {
    const char* name = "stream";
    Herror status = grab_image_start(handle_, -1.0);
    int32_t frames = 0, timeouts = 0;
    const Clock::time_point start = Clock::now();
    Herror failure = H_MSG_OK;
    for (int32_t i = 0; i < counts_.stream && status == H_MSG_OK; ++i) {
        const Grabbed grabbed = Grab(handle_, true);
        // A time-out uses up a round: of 300 rounds with 2 time-outs, 298 frames come and the case
        // fails. Any other status ends the loop.
        if (grabbed.status == H_MSG_OK) ++frames;
        else if (grabbed.status == kStatusTimeout) ++timeouts;
        else failure = status = grabbed.status;
    }
    const double seconds = MillisecondsSince(start) / 1000.0;
    const std::string figure = std::to_string(frames) + " frames in " + Fixed(seconds, 1) + " s, " +
                               std::to_string(timeouts) + " time-outs";
    // Covers a failed grab_image_start, after which the loop never ran to record a failure.
    if (status != H_MSG_OK && failure == H_MSG_OK) failure = status;
    sweep_.Check(frames == counts_.stream && failure == H_MSG_OK, name, figure,
                 std::to_string(counts_.stream) + " frames, no time-out",
                 failure != H_MSG_OK ? DescribeStatus(failure) : figure);
}

void Selftest::Memory(const HStandinCounts& before) {
    // Both counts are taken right after the same query, whose answer the stand-in holds.
    InfoAnswer revision;
    QueryInfo(iface_, H_INFO_REVISION, &revision);
    HStandinCounts after{};
    HStandinGetCounts(&after);
    // Signed differences that must both be exactly 0: fewer blocks than before the opening fail
    // the case as well as more.
    const int64_t blocks = after.live_allocations - before.live_allocations;
    const int64_t bytes = after.live_bytes - before.live_bytes;
    const std::string figure = std::to_string(after.live_allocations) +
                               " blocks held after close, " +
                               std::to_string(before.live_allocations) + " before open";
    sweep_.Check(blocks == 0 && bytes == 0 && after.unknown_frees == before.unknown_frees,
                 "memory after close", figure, "as many blocks and bytes held as before open",
                 std::to_string(blocks) + " blocks, " + std::to_string(bytes) + " bytes more; " +
                     std::to_string(after.unknown_frees - before.unknown_frees) + " unknown frees");
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

int Selftest::Run() {
    const Clock::time_point start = Clock::now();
    const std::string device = ResolveDeviceName(iface_, options_.device);
    InfoAnswer revision;
    // Converted to UTF-8 because the text may go into the JSON document, and nlohmann's dump
    // throws by default on bytes that are not valid UTF-8.
    const std::string revisionText =
        QueryInfo(iface_, H_INFO_REVISION, &revision) == H_MSG_OK && !revision.values.empty()
            ? ToUtf8(FormatValue(revision.values[0]))
            : "not readable";
    // The interface passes no SDK version on; what it gives is named.
    const std::string sdkText = "not readable through the interface";
    if (!options_.json) {
        std::printf("%-*s %s (%s)\n", kLabelWidth, "selftest", device.c_str(),
                    options_.quick ? "quick" : "full sweep");
        std::fflush(stdout);
    }

    // A camera that does not open is reported as every command reports it.
    int32_t probe = 0;
    // Ends the run before any case has been judged, so no JSON document is printed in this event.
    if (!OpenAndReport(Request(kOpenColorSpace, kOpenBits), &probe)) return kExitStatus;
    ParamLists lists;
    Herror status = QueryParamLists(iface_, &lists);
    // The interface lists all names, the read-only and the write-only ones; what is in neither of
    // the last two can be read and written.
    if (status == H_MSG_OK)
        for (const std::string& name : lists.all)
            if (std::find(lists.readOnly.begin(), lists.readOnly.end(), name) ==
                    lists.readOnly.end() &&
                std::find(lists.writeOnly.begin(), lists.writeOnly.end(), name) ==
                    lists.writeOnly.end())
                readWrite_.push_back(name);
    // The close stands first in the condition so that it runs even when the list could not be
    // read. The probe must be gone before OpenEach opens the camera again.
    if (close_framegrabber(probe) != H_MSG_OK || status != H_MSG_OK) {
        ReportStatus("selftest: the parameter lists", status);
        return kExitStatus;
    }

    OpenEach();
    Reopen();

    // Counted once the opening cases have closed their cameras, so that only the shared opening
    // lies between this count and the one in Memory.
    HStandinCounts before{};
    {
        InfoAnswer again;
        QueryInfo(iface_, H_INFO_REVISION, &again);
        HStandinGetCounts(&before);
    }
    if (!OpenAndReport(Request(kOpenColorSpace, kOpenBits), &handle_)) return kExitStatus;
    // Read before the sweep sets its own grab_timeout, so that the list holds the value the camera
    // was opened with.
    const std::vector<std::pair<std::string, Value>> found = ReadSettings();
    SetNumber(handle_, "grab_timeout", kGrabTimeoutMs);
    // Read while the region is still untouched; Regions changes it later.
    form_ = FormNow(handle_, kOpenColorSpace, kOpenBits);
    GrabRuns();
    SoftwareTrigger();
    HardwareTrigger();
    SetNumber(handle_, "grab_timeout", kGrabTimeoutMs);
    Parameters();
    Regions();
    Stream();
    // Left as found: every read-write setting reads as it did after open (grab_timeout, the
    // interface's own, was the sweep's to set).
    for (const auto& [name, value] : found) {
        if (strcasecmp(name.c_str(), "grab_timeout") == 0) {
            // Written back without a comparison, because the sweep's own value is expected here.
            if (Readable(value)) SetValue(handle_, "grab_timeout", value);
            continue;
        }
        // Looks at all read-write settings once more, which also finds those that changed as a
        // side effect of setting another.
        const Value now = ReadOne(handle_, name);
        int32_t exposureMode = 0;
        if (model::ChosenByAutoExposure(name) &&
            ReadInteger(handle_, model::kExposureModeParam, &exposureMode) == H_MSG_OK &&
            exposureMode == model::kAutomaticExposure)
            continue;
        // A name that Parameters has already noted is not entered twice.
        if (Readable(value) && !SameValue(value, now) &&
            std::find(notRestored_.begin(), notRestored_.end(), name) == notRestored_.end())
            notRestored_.push_back(name);
    }
    const int closeCode = CloseCamera(handle_, kExitOk);
    // Cleared at once so that the member never names a closed camera.
    handle_ = 0;
    if (closeCode != kExitOk) return closeCode;
    // Can only be judged after the close, when what the open camera held should have been given
    // back.
    Memory(before);

    const double seconds = MillisecondsSince(start) / 1000.0;
    // Only failed cases decide the exit code. A setting found changed at the very end is named in
    // the summary but does not fail the run by itself.
    const bool failed = sweep_.AnyFailed();
    const std::string left =
        notRestored_.empty() ? "camera left as found" : "not restored: " + JoinNames(notRestored_);
    if (options_.json) {
        Json json;
        json["camera"] = device;
        // An explicit null keeps the key present for programs that read the document; the text
        // beside it gives the reason.
        json["sdk_version"] = nullptr;
        json["sdk"] = sdkText;
        json["interface_revision"] = revisionText;
        json["quick"] = options_.quick;
        // Rounded to one decimal: 83.46 becomes 83.5.
        json["seconds"] = std::round(seconds * 10.0) / 10.0;
        json["passed"] = sweep_.Count("pass");
        json["failed"] = sweep_.Count("fail");
        json["skipped"] = sweep_.Count("skip");
        json["left_as_found"] = notRestored_.empty();
        json["not_restored"] = notRestored_;
        Json cases = Json::array();
        for (const CaseResult& c : sweep_.Cases()) {
            Json one;
            one["name"] = c.name;
            one["result"] = c.result;
            one["figure"] = c.figure;
            // The two fields appear only in failed cases, so a reader must not expect them in the
            // rest.
            if (c.result == "fail") {
                one["expected"] = c.expected;
                one["came"] = c.came;
            }
            cases.push_back(one);
        }
        json["cases"] = cases;
        std::printf("%s\n", json.dump(2).c_str());
    } else {
        std::printf("%-*s %s\n", kLabelWidth, "camera", device.c_str());
        std::printf("%-*s version %s\n", kLabelWidth, "sdk", sdkText.c_str());
        std::printf("%-*s revision %s\n", kLabelWidth, "interface", revisionText.c_str());
        std::printf("%-*s %.1f s\n", kLabelWidth, "time", seconds);
        std::printf("%-*s %d passed, %d failed, %d skipped; %s\n", kLabelWidth, "result",
                    sweep_.Count("pass"), sweep_.Count("fail"), sweep_.Count("skip"), left.c_str());
    }
    return failed ? kExitSelftestFailed : kExitOk;
}

}  // namespace

int RunSelftest(const std::string& iface, const SelftestOptions& options) {
    // A fresh object for each run: handle, frames and verdicts start empty and are not meant to be
    // used for a second Run.
    Selftest selftest(iface, options);
    return selftest.Run();
}

}  // namespace kbacq
