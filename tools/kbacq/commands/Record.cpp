// kbacq record: grabs at the camera's rate into a bounded ring of frame buffers that writer
// threads drain, so that the grab never waits for the disk; a frame that finds the ring full is
// dropped and counted. Beside the frames: the index (one line a frame) and the camera's
// settings as recorded.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "commands/Commands.h"
#include "core/Files.h"
#include "core/GrabInterrupt.h"
#include "core/Interface.h"
#include "core/Png.h"
#include "core/Recorder.h"
#include "core/Recording.h"
#include "core/Status.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one recording from start to finish: it settles the options, opens the camera, applies and
// writes down its settings, starts the grab and then, on the calling thread, grabs frame after
// frame and offers each to the Recorder. The loop only takes frames in; what became of them is
// read from the result of Finish once the loop is over. After a successful open, both ways out go
// through EndGrabs and CloseCamera. The reasons to stop are kept apart until the end, where a
// fixed order of precedence turns them into one exit code.
constexpr double kMaxDelayUnused = -1.0;
// The ring is asked for and reported in MiB of 1048576 bytes, while the rates count MB of 1e6
// bytes.
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr std::chrono::milliseconds kLiveLineEvery{250};
constexpr std::chrono::milliseconds kFreeSpaceEvery{1000};

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::string reason;
    const bool written = WriteTextFile(path, text, &reason);
    if (!written) ReportError(reason);
    return written;
}

// The camera's settings as recorded, in `kbacq save`'s form.
int WriteCameraSettings(const std::string& iface, int32_t handle, const RecordOptions& options,
                        const std::string& device, const std::filesystem::path& path) {
    Settings settings;
    std::vector<std::pair<std::string, Herror>> leftOut;
    const Herror status = CameraSettings(iface, handle, device, options.colorSpace, options.bits,
                                         &settings, &leftOut);
    if (status != H_MSG_OK) return kExitStatus;
    // A parameter that could not be read is only reported and does not stop the recording; the
    // exit code changes only when the file cannot be written.
    for (const auto& [name, why] : leftOut)
        ReportStatus("get " + name + " (left out of " + path.string() + ")", why);
    return WriteText(path, WriteSettings(settings)) ? kExitOk : kExitFile;
}

// What the live line remembers between frames. A negative freeGb prints as unknown. Default time
// points lie at the clock's epoch, so the first call prints as soon as the clock itself is past
// the interval.
struct Live {
    bool terminal = false;
    bool shown = false;
    Clock::time_point lastLine{}, lastSpace{};
    double freeGb = -1.0;
};

void ShowLive(const RecorderFigures& tally, const std::filesystem::path& directory, Live* live) {
    const Clock::time_point now = Clock::now();
    // Called after each frame but printing at most four times a second: at 100 frames/s about
    // every 25th call gets past this line.
    if (now - live->lastLine < kLiveLineEvery) return;
    live->lastLine = now;
    // Free space is asked for at most once a second and its last figure is repeated between.
    if (now - live->lastSpace >= kFreeSpaceEvery) {
        live->lastSpace = now;
        live->freeGb = FreeGigabytes(directory);
    }
    const double seconds = tally.seconds;
    const double mbps =
        seconds > 0.0 ? static_cast<double>(tally.bytesWritten) / 1e6 / seconds : 0.0;
    // The carriage return rewrites the same terminal line, and the escape sequence at its end
    // clears what a longer text left behind.
    std::printf("\rwritten %lld  dropped %lld  %.1f MB/s  ", static_cast<long long>(tally.written),
                static_cast<long long>(tally.dropped), mbps);
    if (live->freeGb >= 0.0) std::printf("%.1f GB free\x1b[K", live->freeGb);
    else std::printf("free space unknown\x1b[K");
    std::fflush(stdout);
    // Tells the callers that the cursor stands on an unfinished line, which needs a line break
    // before anything else is printed.
    live->shown = true;
}

// What ended the grabs, for the summary and the exit code.
struct GrabEnd {
    // The time-out is not folded into exitCode, because a failed write and an interruption take
    // precedence over it.
    int exitCode = kExitOk;
    bool timedOut = false;
};

}  // namespace

int RunRecord(const std::string& iface, const RecordOptions& given) {
    RecordOptions options = given;
    PendingSettings pending;
    if (!options.settingsFile.empty()) {
        if (!ReadSettingsFile(options.settingsFile, &pending)) return kExitBadSettings;
        TakeFileOrigin(pending.origin, &options);
    }
    // Checked after the settings file's origin has been taken, so that the test sees the colour
    // space and depth really used, and before the camera is opened.
    if (!BitsOffered(options.colorSpace, options.bits)) return kExitUsage;
    RecorderSetup setup;
    setup.raw = options.raw;
    // Widened before the multiplication: 4096 MiB are 4294967296 bytes, which 32 bits would not
    // hold.
    setup.bufferBytes = static_cast<size_t>(options.bufferMiB) * (1u << 20);
    if (!MakeDirectory(options.outDir, &setup.directory)) return kExitFile;
    const std::string device = ResolveDeviceName(iface, options.device);
    setup.prefix = SafeFileName(device);
    setup.injected = ReadInjectedWrite();
    int32_t handle = 0;
    if (!OpenForGrab(iface, options, &setup.form, &handle)) return kExitStatus;
    Herror status = H_MSG_OK;
    int exitCode = kExitOk;
    int settingsCode = kExitOk;
    GrabInterrupt interrupt(handle);
    if (!options.settingsFile.empty()) {
        // Only unusable settings stop the run here. Another code stays in settingsCode and becomes
        // the exit code if nothing weightier happens.
        settingsCode = ApplyOpeningFile(iface, handle, options, pending);
        if (settingsCode == kExitBadSettings) exitCode = settingsCode;
    }
    if (exitCode == kExitOk) exitCode = ConfigureGrab(iface, handle, options);
    if (exitCode == kExitOk)
        exitCode = WriteCameraSettings(iface, handle, options, device,
                                       setup.directory / kRecordingSettingsName);
    if (exitCode == kExitOk) {
        status = grab_image_start(handle, kMaxDelayUnused);
        if (status != H_MSG_OK) {
            ReportStatus("grab_image_start", status);
            exitCode = kExitStatus;
        }
    }
    if (exitCode != kExitOk) {
        interrupt.EndGrabs();
        return CloseCamera(handle, exitCode);
    }
    // Copied out because setup is moved into the recorder below.
    const std::filesystem::path directory = setup.directory;
    const size_t bufferBytes = setup.bufferBytes;

    Recorder recorder(std::move(setup));
    Live live;
    live.terminal = OutputIsTerminal();
    GrabEnd end;
    const Clock::time_point start = recorder.Start();
    // The deadline counts from the recorder's start. It is tested between grabs, so a grab already
    // waiting may run past it.
    const auto deadline = options.durationS > 0.0
                              ? start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options.durationS))
                              : Clock::time_point::max();
    int64_t grabbed = 0;
    // BeginGrab stands last so that it is called only when a grab really follows; each success is
    // paired with the EndGrab after the grab. A count of 0 means no limit.
    while ((options.count == 0 || grabbed < options.count) && Clock::now() < deadline &&
           !recorder.WriteFailed() && interrupt.BeginGrab()) {
        const Himage* images = nullptr;
        int32_t count = 0;
        status = grab_image_async(handle, kMaxDelayUnused, &images, &count);
        // Taken at once, so that the handling after the grab does not shift the frame's time.
        const Clock::time_point grabbedAt = Clock::now();
        interrupt.EndGrab();
        // An abort without an interruption is not expected and goes on to the error report below.
        if (status == kStatusAborted && interrupt.Interrupted()) break;
        if (status == kStatusTimeout) {
            // A free-running camera that sends nothing within the time-out has stopped.
            end.timedOut = true;
            break;
        }
        if (status != H_MSG_OK) {
            if (live.shown) std::printf("\n");
            live.shown = false;
            ReportStatus("grab_image_async", status);
            end.exitCode = kExitStatus;
            break;
        }
        if (recorder.Offer(images, count, grabbedAt) == Recorder::Offered::kNoFrame) {
            ReportError("the camera delivered images that form no frame");
            end.exitCode = kExitStatus;
            break;
        }
        // Dropped frames count too: a count of 100 with 3 dropped ends after 100 grabs, with at
        // most 97 frames written.
        ++grabbed;
        if (live.terminal) ShowLive(recorder.Figures(), directory, &live);
    }
    interrupt.EndGrabs();
    const RecorderResult result = recorder.Finish();
    const RecorderFigures& tally = result.figures;
    const std::vector<RecordedFrame>& written = result.written;
    const std::string& writeError = result.writeError;
    const double seconds = result.seconds;
    if (live.shown) std::printf("\n");
    if (!writeError.empty()) ReportError(writeError);
    const bool indexed = result.indexError.empty();
    if (!indexed) ReportError(result.indexError);

    // Two time spans are in use: the grab rate divides by grabSeconds, the write rate by seconds.
    const double grabSeconds = result.grabSeconds;
    const double megabytes = static_cast<double>(tally.bytesWritten) / 1e6;
    std::printf("%-*s %lld written of %lld grabbed, %lld dropped\n", kLabelWidth, "frames",
                static_cast<long long>(tally.written), static_cast<long long>(tally.grabbed),
                static_cast<long long>(tally.dropped));
    if (tally.unwritten > 0)
        std::printf("%-*s %lld frames in the ring not written after the failed write\n",
                    kLabelWidth, "lost", static_cast<long long>(tally.unwritten));
    std::printf("%-*s %.2f s\n", kLabelWidth, "duration", grabSeconds);
    std::printf("%-*s %.1f frames/s grabbed, %.1f MB/s of frames written\n", kLabelWidth, "rate",
                grabSeconds > 0.0 ? static_cast<double>(tally.grabbed) / grabSeconds : 0.0,
                seconds > 0.0 ? megabytes / seconds : 0.0);
    std::printf("%-*s %zu of %.0f MiB\n", kLabelWidth, "ring", result.slots,
                static_cast<double>(bufferBytes) / kBytesPerMiB);
    if (end.timedOut)
        std::printf("%-*s the camera sent no frame within the grab time-out\n", kLabelWidth,
                    "stopped");
    const bool interrupted = interrupt.Interrupted();
    if (interrupted)
        std::printf("%-*s by %s; the files written are whole\n", kLabelWidth, "interrupted",
                    InterruptName(interrupt.Cause()));
    if (written.empty())
        std::printf("%-*s none in %s\n", kLabelWidth, "files", directory.string().c_str());
    else
        std::printf("%-*s %s .. %s\n", kLabelWidth, "files",
                    (directory / written.front().file).string().c_str(),
                    written.back().file.c_str());
    std::printf("%-*s %s\n", kLabelWidth, "index",
                (directory / kRecordingIndexName).string().c_str());
    std::fflush(stdout);

    // The first code that is not kExitOk wins: camera error, failed write or index, interruption,
    // time-out, dropped frames, then the settings file. An interrupted run that also dropped
    // frames therefore exits with the interruption's code.
    exitCode = end.exitCode;
    if (exitCode == kExitOk && (!writeError.empty() || !indexed)) exitCode = kExitFile;
    if (exitCode == kExitOk && interrupted) exitCode = InterruptExitCode(interrupt.Cause());
    if (exitCode == kExitOk && end.timedOut) exitCode = kExitTimeouts;
    if (exitCode == kExitOk && tally.dropped > 0) exitCode = kExitDropped;
    if (exitCode == kExitOk) exitCode = settingsCode;
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
