// kbacq record: grabs at the camera's rate into a bounded ring of frame buffers that writer
// threads drain, so that the grab never waits for the disk; a frame that finds the ring full is
// dropped and counted. Beside the frames: the index (one line a frame) and the camera's
// settings as recorded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/Commands.h"
#include "core/Files.h"
#include "core/GrabInterrupt.h"
#include "core/Interface.h"
#include "core/Png.h"
#include "core/Recording.h"
#include "core/Status.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxDelayUnused = -1.0;
constexpr int kMaxWriters = 8;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr std::chrono::milliseconds kLiveLineEvery{250};
constexpr std::chrono::milliseconds kFreeSpaceEvery{1000};
// Test-only: "delay=MS" holds every write back, "fail-after=N" fails every write after the
// first N as a full disk would. Not for users: docs/kbacq.md names it as the tests' switch.
constexpr const char* kTestWriteVariable = "KBACQ_RECORD_TEST_WRITE";

struct InjectedWrite {
    std::chrono::milliseconds delay{0};
    int64_t failAfter = -1;  // negative: never
};

InjectedWrite ReadInjectedWrite() {
    InjectedWrite injected;
    const char* text = std::getenv(kTestWriteVariable);
    if (text == nullptr) return injected;
    const std::string value(text);
    if (value.rfind("delay=", 0) == 0)
        injected.delay = std::chrono::milliseconds(std::atoll(value.c_str() + 6));
    else if (value.rfind("fail-after=", 0) == 0)
        injected.failAfter = std::atoll(value.c_str() + 11);
    return injected;
}

// One grabbed frame in the ring: its planes one after the other, and what the index says of it.
struct Slot {
    std::vector<uint8_t> pixels;
    RecordedFrame frame;
};

// The ring: free slots for the grab, filled ones for the writers, in grab order. The grab never
// waits here: TakeFree answers at once.
class FrameRing {
public:
    explicit FrameRing(size_t slots) : slots_(slots) {
        for (size_t i = 0; i < slots; ++i) free_.push_back(i);
    }
    Slot& At(size_t index) { return slots_[index]; }
    bool TakeFree(size_t* index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return false;
        *index = free_.front();
        free_.pop_front();
        return true;
    }
    void Publish(size_t index) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            filled_.push_back(index);
        }
        changed_.notify_one();
    }
    // The next filled slot, waiting for one; false once the ring is closed and empty, or
    // abandoned.
    bool TakeFilled(size_t* index) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || closed_ || !filled_.empty(); });
        if (abandoned_ || filled_.empty()) return false;
        *index = filled_.front();
        filled_.pop_front();
        return true;
    }
    void Release(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(index);
    }
    // No frame follows; the writers drain what is filled.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // A write failed: the writers take nothing more. Answers the frames left unwritten.
    size_t Abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        const size_t left = filled_.size();
        for (size_t index : filled_) free_.push_back(index);
        filled_.clear();
        changed_.notify_all();
        return left;
    }
    size_t Size() const { return slots_.size(); }

private:
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> free_, filled_;
    bool closed_ = false, abandoned_ = false;
};

struct RecordTally {
    std::atomic<int64_t> grabbed{0}, written{0}, dropped{0}, bytesWritten{0};
    std::atomic<int64_t> unwritten{0};  // in the ring when a write failed
    std::atomic<bool> writeFailed{false};
};

// Copies the images of one grab into a slot: the planes one after the other.
bool CopyFrame(const Himage* images, int32_t count, Slot* slot) {
    if (count != 1 && count != 3) return false;
    const Himage& first = images[0];
    const size_t sampleBytes = first.kind == UINT2_IMAGE ? 2 : 1;
    if (first.width <= 0 || first.height <= 0) return false;
    const size_t plane = static_cast<size_t>(first.width) * first.height * sampleBytes;
    for (int32_t i = 1; i < count; ++i)
        if (images[i].kind != first.kind || images[i].width != first.width ||
            images[i].height != first.height)
            return false;
    slot->pixels.resize(plane * count);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(slot->pixels.data() + plane * i, images[i].pixel.p, plane);
    slot->frame.width = first.width;
    slot->frame.height = first.height;
    slot->frame.channels = count;
    slot->frame.sampleBytes = static_cast<int>(sampleBytes);
    return true;
}

// The slot's planes as the images EncodePng takes.
int32_t ImagesOf(Slot& slot, Himage* images) {
    const RecordedFrame& frame = slot.frame;
    const size_t plane = slot.pixels.size() / frame.channels;
    for (int i = 0; i < frame.channels; ++i) {
        images[i] = Himage{};
        images[i].kind = frame.sampleBytes == 2 ? UINT2_IMAGE : BYTE_IMAGE;
        images[i].pixel.p = slot.pixels.data() + plane * i;
        images[i].width = frame.width;
        images[i].height = frame.height;
    }
    return frame.channels;
}

// The uncompressed file of a frame: rows top to bottom, RGB interleaved, 16-bit samples
// little-endian (RawFileBytes gives its length).
std::vector<uint8_t> RawBytes(const Slot& slot) {
    const RecordedFrame& frame = slot.frame;
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    std::vector<uint8_t> bytes(RawFileBytes(frame));
    if (frame.sampleBytes == 2) {
        const uint8_t* in = slot.pixels.data();
        for (size_t i = 0; i < pixels; ++i) {
            uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else if (frame.channels == 3) {
        const uint8_t* planes = slot.pixels.data();
        for (size_t i = 0; i < pixels; ++i) {
            bytes[3 * i] = planes[i];
            bytes[3 * i + 1] = planes[pixels + i];
            bytes[3 * i + 2] = planes[2 * pixels + i];
        }
    } else {
        std::memcpy(bytes.data(), slot.pixels.data(), pixels);
    }
    return bytes;
}

struct WriterSetup {
    std::filesystem::path directory;
    PngForm form;
    bool raw = false;
    InjectedWrite injected;
};

// Drains the ring until it is closed and empty; the first failed write abandons the rest.
class Writers {
public:
    Writers(FrameRing& ring, const WriterSetup& setup, RecordTally& tally, size_t count)
        : ring_(ring), setup_(setup), tally_(tally) {
        for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Drain(); });
    }
    ~Writers() { Join(); }
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;

    void Join() {
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    // The frames written, in grab order, once joined.
    std::vector<RecordedFrame> Written() {
        std::sort(
            written_.begin(), written_.end(),
            [](const RecordedFrame& a, const RecordedFrame& b) { return a.number < b.number; });
        return written_;
    }
    const std::string& Error() const { return error_; }

private:
    void Drain() {
        size_t index = 0;
        while (ring_.TakeFilled(&index)) {
            Slot& slot = ring_.At(index);
            std::string reason;
            const bool ok = WriteOne(slot, &reason);
            const RecordedFrame frame = slot.frame;
            ring_.Release(index);
            if (!ok) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (error_.empty())
                    error_ =
                        (setup_.directory / frame.file).string() + ": cannot be written: " + reason;
                tally_.writeFailed = true;
                tally_.unwritten += 1 + static_cast<int64_t>(ring_.Abandon());
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            written_.push_back(frame);
            tally_.written += 1;
            tally_.bytesWritten += static_cast<int64_t>(slot.pixels.size());
        }
    }

    bool WriteOne(Slot& slot, std::string* reason) {
        if (setup_.injected.delay.count() > 0) std::this_thread::sleep_for(setup_.injected.delay);
        if (setup_.injected.failAfter >= 0 && attempts_++ >= setup_.injected.failAfter) {
            *reason = "No space left on device (injected)";
            return false;
        }
        const std::string path = NativePath(setup_.directory / slot.frame.file);
        if (!setup_.raw) {
            Himage images[3];
            const int32_t count = ImagesOf(slot, images);
            return WritePng(path, images, count, setup_.form, reason);
        }
        const std::vector<uint8_t> bytes = RawBytes(slot);
        return WriteFileWhole(
            path,
            [&](FILE* file, std::string* why) {
                if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
                *why = std::strerror(errno);
                return false;
            },
            reason);
    }

    FrameRing& ring_;
    const WriterSetup& setup_;
    RecordTally& tally_;
    std::mutex mutex_;
    std::vector<RecordedFrame> written_;
    std::string error_;
    std::atomic<int64_t> attempts_{0};
    std::vector<std::thread> threads_;
};

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::string reason;
    const bool written = WriteFileWhole(
        NativePath(path),
        [&](FILE* file, std::string* why) {
            if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
            *why = std::strerror(errno);
            return false;
        },
        &reason);
    if (!written) ReportError(path.string() + ": cannot be written: " + reason);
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
    for (const auto& [name, why] : leftOut)
        ReportStatus("get " + name + " (left out of " + path.string() + ")", why);
    return WriteText(path, WriteSettings(settings)) ? kExitOk : kExitFile;
}

double FreeGigabytes(const std::filesystem::path& directory) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(directory, error);
    return error ? -1.0 : static_cast<double>(space.available) / 1e9;
}

struct Live {
    bool terminal = false;
    bool shown = false;
    Clock::time_point lastLine{}, lastSpace{};
    double freeGb = -1.0;
};

void ShowLive(const RecordTally& tally, const std::filesystem::path& directory, double seconds,
              Live* live) {
    const Clock::time_point now = Clock::now();
    if (now - live->lastLine < kLiveLineEvery) return;
    live->lastLine = now;
    if (now - live->lastSpace >= kFreeSpaceEvery) {
        live->lastSpace = now;
        live->freeGb = FreeGigabytes(directory);
    }
    const double mbps =
        seconds > 0.0 ? static_cast<double>(tally.bytesWritten) / 1e6 / seconds : 0.0;
    std::printf("\rwritten %lld  dropped %lld  %.1f MB/s  ", static_cast<long long>(tally.written),
                static_cast<long long>(tally.dropped), mbps);
    if (live->freeGb >= 0.0) std::printf("%.1f GB free\x1b[K", live->freeGb);
    else std::printf("free space unknown\x1b[K");
    std::fflush(stdout);
    live->shown = true;
}

// What ended the grabs, for the summary and the exit code.
struct GrabEnd {
    int exitCode = kExitOk;
    bool timedOut = false;
};

struct RecordPlan {
    std::filesystem::path directory;
    std::string prefix;
    size_t bufferBytes = 0;
    bool raw = false;
};

// The ring of `bufferBytes`, sized by the first frame: at least one slot.
size_t SlotsFor(size_t bufferBytes, size_t frameBytes) {
    return std::max<size_t>(1, frameBytes == 0 ? 1 : bufferBytes / frameBytes);
}

}  // namespace

int RunRecord(const std::string& iface, const RecordOptions& given) {
    RecordOptions options = given;
    PendingSettings pending;
    if (!options.settingsFile.empty()) {
        if (!ReadSettingsFile(options.settingsFile, &pending)) return kExitBadSettings;
        TakeFileOrigin(pending.origin, &options);
    }
    if (!BitsOffered(options.colorSpace, options.bits)) return kExitUsage;
    RecordPlan plan;
    plan.raw = options.raw;
    plan.bufferBytes = static_cast<size_t>(options.bufferMiB) * (1u << 20);
    if (!MakeDirectory(options.outDir, &plan.directory)) return kExitFile;
    const std::string device = ResolveDeviceName(iface, options.device);
    plan.prefix = SafeFileName(device);
    WriterSetup setup;
    setup.directory = plan.directory;
    setup.raw = options.raw;
    setup.injected = ReadInjectedWrite();
    Herror status = ChooseDepth(iface, options, &setup.form);
    if (status != H_MSG_OK) {
        ReportOpenFailure(iface, options.device, status);
        return kExitStatus;
    }

    OpenRequest request;
    request.iface = iface;
    request.device = options.device;
    request.colorSpace = options.colorSpace;
    request.bitsPerChannel = kOpenBits;
    int32_t handle = 0;
    if (!OpenAndReport(request, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    int settingsCode = kExitOk;
    GrabInterrupt interrupt(handle);
    if (!options.settingsFile.empty()) {
        const std::vector<std::string> skip = given.colorSpaceGiven
                                                  ? std::vector<std::string>{"color_space"}
                                                  : std::vector<std::string>{};
        settingsCode = ApplySettingsFile(iface, handle, pending, skip);
        if (settingsCode == kExitBadSettings) exitCode = settingsCode;
    }
    if (exitCode == kExitOk) exitCode = ConfigureGrab(iface, handle, options);
    if (exitCode == kExitOk)
        exitCode = WriteCameraSettings(iface, handle, options, device,
                                       plan.directory / kRecordingSettingsName);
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
    const int significantBits = setup.form.significantBits;

    RecordTally tally;
    std::unique_ptr<FrameRing> ring;
    std::unique_ptr<Writers> writers;
    Live live;
    live.terminal = OutputIsTerminal();
    GrabEnd end;
    int64_t dropsBefore = 0;
    const Clock::time_point start = Clock::now();
    const auto deadline = options.durationS > 0.0
                              ? start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options.durationS))
                              : Clock::time_point::max();
    while ((options.count == 0 || tally.grabbed < options.count) && Clock::now() < deadline &&
           !tally.writeFailed && interrupt.BeginGrab()) {
        const Himage* images = nullptr;
        int32_t count = 0;
        status = grab_image_async(handle, kMaxDelayUnused, &images, &count);
        const Clock::time_point grabbedAt = Clock::now();
        interrupt.EndGrab();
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
        const int64_t number = ++tally.grabbed;
        Slot probe;
        if (!ring) {
            // The ring is sized by the first frame.
            if (!CopyFrame(images, count, &probe)) {
                ReportError("the camera delivered images that form no frame");
                end.exitCode = kExitStatus;
                break;
            }
            ring = std::make_unique<FrameRing>(SlotsFor(plan.bufferBytes, probe.pixels.size()));
            const size_t writerCount =
                std::min<size_t>({ring->Size(), static_cast<size_t>(kMaxWriters),
                                  std::max(1u, std::thread::hardware_concurrency() - 1)});
            writers = std::make_unique<Writers>(*ring, setup, tally, writerCount);
        }
        size_t index = 0;
        if (!ring->TakeFree(&index)) {
            ++tally.dropped;
            ++dropsBefore;
        } else {
            Slot& slot = ring->At(index);
            if (!CopyFrame(images, count, &slot)) {
                ring->Release(index);
                ReportError("the camera delivered images that form no frame");
                end.exitCode = kExitStatus;
                break;
            }
            RecordedFrame& frame = slot.frame;
            frame.number = number;
            frame.monotonicUs =
                std::chrono::duration_cast<std::chrono::microseconds>(grabbedAt - start).count();
            frame.utc = UtcText(std::chrono::system_clock::now() - (Clock::now() - grabbedAt));
            frame.significantBits = frame.sampleBytes == 1 ? 8
                                    : significantBits > 0  ? significantBits
                                                           : 16;
            frame.droppedBefore = dropsBefore;
            dropsBefore = 0;
            frame.file = RecordedFileName(plan.prefix, static_cast<uint32_t>(number), plan.raw);
            ring->Publish(index);
        }
        if (live.terminal)
            ShowLive(tally, plan.directory,
                     std::chrono::duration<double>(Clock::now() - start).count(), &live);
    }
    interrupt.EndGrabs();
    const Clock::time_point grabsEnded = Clock::now();
    std::vector<RecordedFrame> written;
    std::string writeError;
    if (ring) {
        ring->Close();
        writers->Join();
        written = writers->Written();
        writeError = writers->Error();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (live.shown) std::printf("\n");
    if (!writeError.empty()) ReportError(writeError);
    // The index lists what is on disk: the frames written, each whole.
    const bool indexed =
        WriteText(plan.directory / kRecordingIndexName, RecordingIndexText(written, dropsBefore));

    const double grabSeconds = std::chrono::duration<double>(grabsEnded - start).count();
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
    std::printf("%-*s %zu of %.0f MiB\n", kLabelWidth, "ring",
                ring ? ring->Size() : static_cast<size_t>(0),
                static_cast<double>(plan.bufferBytes) / kBytesPerMiB);
    if (end.timedOut)
        std::printf("%-*s the camera sent no frame within the grab time-out\n", kLabelWidth,
                    "stopped");
    const bool interrupted = interrupt.Interrupted();
    if (interrupted)
        std::printf("%-*s by %s; the files written are whole\n", kLabelWidth, "interrupted",
                    InterruptName(interrupt.Cause()));
    if (written.empty())
        std::printf("%-*s none in %s\n", kLabelWidth, "files", plan.directory.string().c_str());
    else
        std::printf("%-*s %s .. %s\n", kLabelWidth, "files",
                    (plan.directory / written.front().file).string().c_str(),
                    written.back().file.c_str());
    std::printf("%-*s %s\n", kLabelWidth, "index",
                (plan.directory / kRecordingIndexName).string().c_str());
    std::fflush(stdout);

    exitCode = end.exitCode;
    if (exitCode == kExitOk && (!writeError.empty() || !indexed)) exitCode = kExitFile;
    if (exitCode == kExitOk && interrupted) exitCode = InterruptExitCode(interrupt.Cause());
    if (exitCode == kExitOk && end.timedOut) exitCode = kExitTimeouts;
    if (exitCode == kExitOk && tally.dropped > 0) exitCode = kExitDropped;
    if (exitCode == kExitOk) exitCode = settingsCode;
    writers.reset();
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
