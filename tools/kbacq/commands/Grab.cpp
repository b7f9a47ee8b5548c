// kbacq grab: open a camera, configure it, grab frames synchronously or asynchronously and
// write each one as a PNG file, with progress and a summary.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <strings.h>

#include "PixelFormats.h"
#include "commands/Commands.h"
#include "core/Files.h"
#include "core/GrabAbort.h"
#include "core/GrabInterrupt.h"
#include "core/GrabRest.h"
#include "core/Interface.h"
#include "core/Png.h"
#include "core/Status.h"
#include "core/Values.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

namespace kbacq {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kTriggerContinuous = 0;
constexpr int32_t kTriggerSoftware = 1;
constexpr int32_t kTriggerHardware = 2;
constexpr int32_t kWordBits = 16;
constexpr double kMaxDelayUnused = -1.0;
constexpr int kProgressBarWidth = 30;

// kbacq opens at one depth in every colour space, and by default in one of the formats' own.
// Rows are compared by their fields, not their addresses (see PixelFormats.h).
consteval bool OpensAt(std::string_view colorSpace, int32_t bits) {
    for (const PixelFormat& format : kPixelFormats)
        if (colorSpace == format.colorSpace && format.bitsPerChannel == bits && format.opens)
            return true;
    return false;
}
consteval bool EveryColorSpaceOpensAt(int32_t bits) {
    for (const PixelFormat& format : kPixelFormats)
        if (!OpensAt(format.colorSpace, bits)) return false;
    return true;
}
static_assert(EveryColorSpaceOpensAt(kOpenBits), "open takes kOpenBits in every colour space");
static_assert(OpensAt(kOpenColorSpace, kOpenBits),
              "kOpenColorSpace is a colour space of the pixel formats");

struct TriggerWord {
    const char* word;
    int32_t mode;
};
constexpr TriggerWord kTriggerWords[] = {{"continuous", kTriggerContinuous},
                                         {"software", kTriggerSoftware},
                                         {"hardware", kTriggerHardware}};

}  // namespace

int ConfigureGrab(const std::string& iface, int32_t handle, const GrabOptions& options) {
    int result = SetBitsAfterOpen(handle, options.bits);
    for (const TriggerWord& trigger : kTriggerWords)
        if (result == kExitOk && options.trigger == trigger.word)
            result = SetInteger(handle, "trigger_mode", trigger.mode);
    if (result == kExitOk && options.timeoutMs != 0)
        result = SetInteger(handle, "grab_timeout", options.timeoutMs);
    for (const std::string& assignment : options.settings) {
        if (result != kExitOk) break;
        std::string name;
        result = ApplySetting(iface, handle, assignment, &name);
        // A value not taken is named; the grab goes on with what the camera holds.
        if (result == kExitSomeRefused) result = kExitOk;
        const std::string note = result == kExitStatus ? AccessNote(iface, name, false) : "";
        if (!note.empty()) ReportError(note);
    }
    return result;
}

namespace {

struct Tally {
    int32_t grabs = 0;
    int32_t frames = 0;
    int32_t timeouts = 0;
    Clock::time_point start = Clock::now();
    double Rate() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return seconds > 0.0 ? frames / seconds : 0.0;
    }
};

void ShowBar(const Tally& tally, int32_t total, bool* shown) {
    *shown = true;
    const int filled = total > 0 ? kProgressBarWidth * tally.grabs / total : kProgressBarWidth;
    std::printf("\r[%s%s] %d/%d  %.1f fps  %d time-outs\x1b[K", std::string(filled, '#').c_str(),
                std::string(kProgressBarWidth - filled, '.').c_str(), tally.grabs, total,
                tally.Rate(), tally.timeouts);
    std::fflush(stdout);
}

// The bar's line ends before any other output.
void EndBar(bool* shown) {
    if (*shown) std::printf("\n");
    *shown = false;
}

struct GrabRun {
    bool terminal = false;  // a progress bar instead of a line a grab
    bool barShown = false;
    Tally tally;
    std::string firstFile, lastFile;
    int32_t triggerMode = -1;  // the camera's before the first grab; -1 unknown
};

// How the frames were triggered, and what the rate therefore measures: a synchronous grab
// triggers each frame itself, so its rate is of grabs one after another, not the camera's own.
void PrintTrigger(const GrabRun& run, bool async, bool writeFiles) {
    std::string trigger, rate;
    if (run.triggerMode == kTriggerHardware) {
        trigger = "hardware: each grab waited for a pulse on the trigger input (trigger_mode 2)";
        rate = ", as the pulses came";
    } else if (async) {
        trigger = "none: the camera ran free (trigger_mode 0), grab_image_async took its frames";
        rate = std::string(" of the camera's own run, as its frames came") +
               (writeFiles ? " and were written" : "");
    } else if (run.triggerMode == kTriggerContinuous || run.triggerMode == kTriggerSoftware) {
        trigger = std::string("software: each grab_image triggered one frame (trigger_mode 1") +
                  (run.triggerMode == kTriggerContinuous ? ", switched from free-running" : "") +
                  ")";
        rate = std::string(" of grabs one after another, each a trigger, its frame") +
               (writeFiles ? " and its file" : "") +
               ": not the camera's frame rate (--async runs it free)";
    }
    if (!trigger.empty()) std::printf("%-*s %s\n", kLabelWidth, "trigger", trigger.c_str());
    std::printf("%-*s %.1f frames/s%s\n", kLabelWidth, "rate", run.tally.Rate(), rate.c_str());
}

// `interruptedBy` names what ended the run early, or is null.
void PrintSummary(const GrabRun& run, int32_t asked, bool async, const char* interruptedBy,
                  const std::filesystem::path& directory) {
    const Tally& tally = run.tally;
    const std::string& firstFile = run.firstFile;
    const std::string& lastFile = run.lastFile;
    // A run that ended early says how far it came.
    if (tally.grabs == asked)
        std::printf("%-*s %d of %d grabs\n", kLabelWidth, "frames", tally.frames, asked);
    else
        std::printf("%-*s %d of %d grabs asked, %d made\n", kLabelWidth, "frames", tally.frames,
                    asked, tally.grabs);
    std::printf("%-*s %d\n", kLabelWidth, "time-outs", tally.timeouts);
    PrintTrigger(run, async, !directory.empty());
    if (interruptedBy != nullptr)
        std::printf("%-*s by %s; the files written are whole\n", kLabelWidth, "interrupted",
                    interruptedBy);
    // No directory: the run wrote no files (--no-files).
    if (directory.empty()) {
        std::printf("%-*s none written (--no-files)\n", kLabelWidth, "files");
    } else if (tally.frames == 0) {
        std::printf("%-*s none in %s\n", kLabelWidth, "files", directory.string().c_str());
    } else if (firstFile == lastFile) {
        std::printf("%-*s %s\n", kLabelWidth, "files", (directory / firstFile).string().c_str());
    } else {
        std::printf("%-*s %s .. %s\n", kLabelWidth, "files",
                    (directory / firstFile).string().c_str(), lastFile.c_str());
    }
}

// Grabs and writes until the count is reached or a signal ends the run; time-outs are counted,
// any other failure ends the run with its exit code. A file being written when the signal comes
// is finished. `timeoutMs` is the handle's grab_timeout: time-outs much sooner than it (a lost
// camera) are followed by a rest.
int GrabFrames(int32_t handle, const GrabOptions& options, const PngForm& form,
               const std::filesystem::path& directory, const std::string& prefix, int32_t timeoutMs,
               GrabInterrupt& interrupt, GrabRun* run) {
    Tally& tally = run->tally;
    GrabRest rest;
    for (int32_t grab = 1; grab <= options.count && interrupt.BeginGrab(); ++grab) {
        const Himage* images = nullptr;
        int32_t count = 0;
        const Clock::time_point began = Clock::now();
        Herror status = options.async ? grab_image_async(handle, kMaxDelayUnused, &images, &count)
                                      : grab_image(handle, &images, &count);
        interrupt.EndGrab();
        const std::chrono::milliseconds pause = rest.After(status, Clock::now() - began, timeoutMs);
        // The grab that the signal ended is not counted.
        if (status == kStatusAborted && interrupt.Interrupted()) break;
        tally.grabs = grab;
        if (status == kStatusTimeout) {
            ++tally.timeouts;
            if (!run->terminal) std::printf("grab %d: %s\n", grab, DescribeStatus(status).c_str());
        } else if (status != H_MSG_OK) {
            EndBar(&run->barShown);
            ReportStatus(options.async ? "grab_image_async" : "grab_image", status);
            return kExitStatus;
        } else if (!options.writeFiles) {
            ++tally.frames;
            if (!run->terminal)
                std::printf("frame %d: %s\n", tally.frames,
                            DescribeFrame(images, count, FrameWords::Named).c_str());
        } else {
            const std::string file = FrameFileName(prefix, static_cast<uint32_t>(tally.frames + 1));
            std::string error;
            if (!WritePng(NativePath(directory / file), images, count, form, &error)) {
                EndBar(&run->barShown);
                ReportError(error);
                return kExitFile;
            }
            ++tally.frames;
            if (run->firstFile.empty()) run->firstFile = file;
            run->lastFile = file;
            if (!run->terminal)
                std::printf("frame %d: %s (%s)\n", tally.frames,
                            (directory / file).string().c_str(),
                            DescribeFrame(images, count, FrameWords::Named).c_str());
        }
        if (run->terminal) ShowBar(tally, options.count, &run->barShown);
        if (pause.count() > 0 && grab < options.count) interrupt.Rest(pause);
    }
    return kExitOk;
}

}  // namespace

bool MakeDirectory(const std::string& path, std::filesystem::path* absolute) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error || !std::filesystem::is_directory(path, error)) {
        ReportError(path + ": cannot make the directory" +
                    (error ? ": " + error.message() : std::string(": not a directory")));
        return false;
    }
    *absolute = std::filesystem::absolute(path, error);
    if (error) *absolute = path;
    // One kind of separator in the paths shown: "C:/frames" is "C:\frames" on Windows, as
    // the file names joined to it are; elsewhere nothing changes.
    absolute->make_preferred();
    return true;
}

Herror ReadInteger(int32_t handle, const char* name, int32_t* value) {
    std::vector<Value> values;
    Herror status = GetParam(handle, name, &values);
    if (status != H_MSG_OK) return status;
    if (values.empty() || values[0].type != LONG_PAR) return kStatusWrongType;
    *value = values[0].integer;
    return H_MSG_OK;
}

namespace {

// On a terminal, a grab that waits for a trigger pulse would look like a hang: one line says
// what it waits for, and how long.
void AnnounceHardwareTrigger(int32_t handle) {
    int32_t mode = 0, timeoutMs = 0;
    if (ReadInteger(handle, "trigger_mode", &mode) != H_MSG_OK || mode != kTriggerHardware) return;
    if (ReadInteger(handle, "grab_timeout", &timeoutMs) != H_MSG_OK) return;
    const std::string howLong = timeoutMs < 0 ? std::string("without limit")
                                              : "up to " + std::to_string(timeoutMs) + " ms a grab";
    std::printf(
        "%-*s for a hardware trigger (trigger_mode 2) on the camera's trigger input, %s; "
        "Ctrl-C ends the wait\n",
        kLabelWidth, "waiting", howLong.c_str());
    std::fflush(stdout);
}

std::string Frames(size_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// Frames of this device that an earlier run left where this one writes: the run would write over
// the first of them and leave those numbered above its own among its files. Counted and left,
// or with --clean removed (a link at a frame name is removed itself, never followed).
int EarlierFrames(const std::filesystem::path& directory, const std::string& prefix,
                  const GrabOptions& options) {
    std::string reason;
    const std::vector<FrameFile> files = FindFrameFiles(directory, prefix, &reason);
    if (!reason.empty()) ReportError(reason);
    const std::string device = " of " + prefix;
    if (options.clean) {
        size_t removed = 0;
        const bool whole = RemoveFrameFiles(files, &removed, &reason);
        std::printf("%-*s %s\n", kLabelWidth, "cleaned",
                    files.empty()
                        ? ("no earlier frames" + device + " in " + directory.string()).c_str()
                        : ("removed " + std::to_string(removed) +
                           (removed == 1 ? " earlier frame" : " earlier frames") + device +
                           " from " + directory.string())
                              .c_str());
        if (!whole) {
            ReportError(reason);
            return kExitFile;
        }
        return kExitOk;
    }
    if (files.empty()) return kExitOk;
    size_t above = 0;
    for (const FrameFile& file : files)
        if (file.number > static_cast<uint32_t>(options.count)) ++above;
    const size_t over = files.size() - above;
    const bool one = files.size() == 1;
    const char* them = one ? "it" : "them";
    std::string fate;
    if (above == 0) fate = std::string("this run writes over ") + them;
    else if (over == 0) fate = std::string("this run leaves ") + them + " beside its own";
    else
        fate = "this run writes over " + std::to_string(over) + " and leaves " +
               std::to_string(above) + " beside its own";
    std::printf("%-*s %s%s from an earlier run %s in %s: %s; --clean removes %s first\n",
                kLabelWidth, "earlier", Frames(files.size()).c_str(), device.c_str(),
                one ? "lies" : "lie", directory.string().c_str(), fate.c_str(), them);
    return kExitOk;
}

}  // namespace

bool OpenForGrab(const std::string& iface, const GrabOptions& options, PngForm* form,
                 int32_t* handle) {
    const Herror status = ChooseDepth(iface, options, form);
    if (status != H_MSG_OK) {
        ReportOpenFailure(iface, options.device, status);
        return false;
    }
    OpenRequest request;
    request.iface = iface;
    request.device = options.device;
    request.colorSpace = options.colorSpace;
    request.bitsPerChannel = kOpenBits;
    return OpenAndReport(request, handle);
}

Herror ChooseDepth(const std::string& iface, const GrabOptions& options, PngForm* form) {
    if (!SixteenBitImages(options.colorSpace, options.bits)) return H_MSG_OK;
    std::vector<int32_t> depths;
    int32_t sampleBits = 0;
    Herror status =
        SampleBits(iface, options.device, options.colorSpace, options.bits, &sampleBits, &depths);
    if (status != H_MSG_OK) return status;
    form->scale = options.scale;
    const std::string asked = std::to_string(options.bits) + " asked";
    if (depths.empty()) {
        std::printf("%-*s %s; 16-bit files, the camera's depth unknown\n", kLabelWidth, "bits",
                    asked.c_str());
        return H_MSG_OK;
    }
    form->significantBits = sampleBits;
    std::string got =
        "16-bit files of the camera's " + std::to_string(form->significantBits) + "-bit samples";
    if (form->significantBits < kWordBits)
        got += options.scale ? ", stretched to 16 bits (--scale)"
                             : " (sBIT " + std::to_string(form->significantBits) +
                                   "; --scale stretches them)";
    std::printf("%-*s %s; the camera offers %s; %s\n", kLabelWidth, "bits", asked.c_str(),
                JoinDepths(depths).c_str(), got.c_str());
    return H_MSG_OK;
}

std::string SafeFileName(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '@';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe[0] == '.') safe.insert(0, "camera");
    return safe;
}

std::vector<int32_t> OfferedBits() {
    std::vector<int32_t> depths(CollectDepths(kAnyFormat, nullptr));
    depths.resize(
        CollectDepths([](const PixelFormat& format) { return format.sdkDepth; }, depths.data()));
    return depths;
}

std::vector<std::string> OfferedColorSpaces() {
    std::vector<std::string> words{kOpenColorSpace};
    for (const PixelFormat& format : kPixelFormats)
        if (format.opens && std::find(words.begin(), words.end(), format.colorSpace) == words.end())
            words.push_back(format.colorSpace);
    return words;
}

std::string ChoicesText(const std::vector<std::string>& choices) {
    std::string text;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

std::string DepthsText(const std::vector<int32_t>& depths) {
    std::vector<std::string> words;
    for (const int32_t depth : depths) words.push_back(std::to_string(depth));
    return ChoicesText(words);
}

bool BitsOffered(const std::string& colorSpace, int32_t bits) {
    // A colour space whose every format delivers byte images is grabbed at the depth kbacq opens
    // with. Any other depth, and a colour space the formats do not know, is the interface's to
    // take or refuse.
    const char* word = nullptr;
    bool bytesOnly = true;
    for (const PixelFormat& format : kPixelFormats) {
        if (strcasecmp(colorSpace.c_str(), format.colorSpace) != 0) continue;
        word = format.colorSpace;
        if (format.pixelType != BYTE_IMAGE) bytesOnly = false;
    }
    if (word == nullptr || !bytesOnly || bits == kOpenBits) return true;
    ReportError(std::string(word) + " delivers " + std::to_string(kOpenBits) +
                " bits per channel only");
    return false;
}

int RunGrab(const std::string& iface, const GrabOptions& given) {
    // A settings file is read whole first; it names the device, colour space and bits to open.
    GrabOptions options = given;
    PendingSettings pending;
    if (!options.settingsFile.empty()) {
        if (!ReadSettingsFile(options.settingsFile, &pending)) return kExitBadSettings;
        TakeFileOrigin(pending.origin, &options);
    }
    if (!BitsOffered(options.colorSpace, options.bits)) return kExitUsage;
    if (options.clean && !options.writeFiles) {
        ReportError(
            "--clean removes earlier frames where a run writes its own: not with --no-files");
        return kExitUsage;
    }
    std::filesystem::path directory;
    if (options.writeFiles && !MakeDirectory(options.outDir, &directory)) return kExitFile;
    const std::string prefix = SafeFileName(ResolveDeviceName(iface, options.device));
    PngForm form;
    int32_t handle = 0;
    if (!OpenForGrab(iface, options, &form, &handle)) return kExitStatus;
    Herror status = H_MSG_OK;
    GrabRun run;
    bool grabbed = false;
    int exitCode = kExitOk;
    int settingsCode = kExitOk;
    // From here until the camera is closed, Ctrl-C, SIGTERM and SIGHUP end the run through the
    // camera's close, not the process at once.
    GrabInterrupt interrupt(handle);
    if (!options.settingsFile.empty()) {
        settingsCode = ApplyOpeningFile(iface, handle, options, pending);
        if (settingsCode == kExitBadSettings) exitCode = settingsCode;
    }
    if (exitCode == kExitOk) exitCode = ConfigureGrab(iface, handle, options);
    if (exitCode == kExitOk && options.async) {
        status = grab_image_start(handle, kMaxDelayUnused);
        if (status != H_MSG_OK) {
            ReportStatus("grab_image_start", status);
            exitCode = kExitStatus;
        }
    }
    if (exitCode == kExitOk) {
        run.terminal = OutputIsTerminal();
        if (ReadInteger(handle, "trigger_mode", &run.triggerMode) != H_MSG_OK) run.triggerMode = -1;
        if (options.writeFiles) exitCode = EarlierFrames(directory, prefix, options);
    }
    if (exitCode == kExitOk) {
        if (run.terminal) AnnounceHardwareTrigger(handle);
        // Unknown, no time-out is taken for early.
        int32_t timeoutMs = 0;
        if (ReadInteger(handle, "grab_timeout", &timeoutMs) != H_MSG_OK) timeoutMs = 0;
        // The rate is of the grabs alone, not of the open and the settings before them.
        run.tally.start = Clock::now();
        exitCode = GrabFrames(handle, options, form, directory, prefix, timeoutMs, interrupt, &run);
        grabbed = true;
    }
    interrupt.EndGrabs();
    if (!grabbed) return CloseCamera(handle, exitCode);
    const bool interrupted = interrupt.Interrupted();
    EndBar(&run.barShown);
    PrintSummary(run, options.count, options.async,
                 interrupted ? InterruptName(interrupt.Cause()) : nullptr, directory);
    // The summary is out before the close, which may take a while, and while signals are still
    // absorbed: a standard output that blocks cannot leave the camera open.
    std::fflush(stdout);
    if (exitCode == kExitOk && interrupted) exitCode = InterruptExitCode(interrupt.Cause());
    if (exitCode == kExitOk && run.tally.timeouts > 0) exitCode = kExitTimeouts;
    // Frames came with what the camera took of the file.
    if (exitCode == kExitOk) exitCode = settingsCode;
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
