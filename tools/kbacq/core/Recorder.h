// The recording engine that `kbacq record` and the live view share: a bounded ring of frame
// buffers that writer threads drain, so that the grab never waits for the disk; a frame that
// finds the ring full is dropped and counted. Finish writes the index of what is on disk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Png.h"
#include "core/Recording.h"
#include "halcon/standin.h"

namespace kbacq {

// Test-only: "delay=MS" holds every write back, "fail-after=N" fails every write after the
// first N as a full disk would. Not for users: docs/kbacq.md names it as the tests' switch.
constexpr const char* kRecordTestWriteVariable = "KBACQ_RECORD_TEST_WRITE";
// The ring holds at most this many buffers, however small the frames: each costs its own
// bookkeeping beside its pixels.
constexpr size_t kMaxRingSlots = 4096;

struct InjectedWrite {
    std::chrono::milliseconds delay{0};
    int64_t failAfter = -1;  // negative: never
};
InjectedWrite ReadInjectedWrite();

struct RecorderSetup {
    std::filesystem::path directory;  // made already
    std::string prefix;               // of the frame files' names
    size_t bufferBytes = 0;           // of the ring
    bool raw = false;                 // uncompressed files instead of PNG
    PngForm form;                     // of 16-bit PNG files
    InjectedWrite injected;
};

// The figures of a recording so far; from any thread.
struct RecorderFigures {
    int64_t grabbed = 0, written = 0, dropped = 0, bytesWritten = 0;
    int64_t unwritten = 0;  // in the ring when a write failed
    bool writeFailed = false;
    double seconds = 0.0;  // since the recording began
};

// What a recording came to once its writers are done.
struct RecorderResult {
    std::vector<RecordedFrame> written;  // in grab order
    std::string writeError;              // the first failed write's words, else ""
    std::string indexError;              // the index's, else ""
    int64_t droppedAfter = 0;            // dropped after the last frame written
    double grabSeconds = 0.0;            // from the start until Finish was called
    double seconds = 0.0;                // from the start until the last file was written
    size_t slots = 0;                    // of the ring; 0 when no frame came
    RecorderFigures figures;
};

class Recorder {
public:
    using Clock = std::chrono::steady_clock;
    explicit Recorder(RecorderSetup setup);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    enum class Offered { kQueued, kDropped, kNoFrame };
    // One grab's images, from the grab's one thread; answers at once. The ring is sized by the
    // first frame; a later frame larger than its buffers (the camera's region grew) is dropped
    // and counted as one that found the ring full, so that the ring's bound holds.
    Offered Offer(const Himage* images, int32_t count, Clock::time_point grabbedAt);
    RecorderFigures Figures() const;
    bool WriteFailed() const;
    const std::filesystem::path& Directory() const { return setup_.directory; }
    Clock::time_point Start() const { return start_; }

    // No frame follows: waits for the writers to drain the ring, then writes the index of the
    // frames on disk. Once; no Offer may run beside it.
    RecorderResult Finish();

private:
    struct Ring;
    class Writers;
    struct Tally;

    RecorderSetup setup_;
    Clock::time_point start_;
    std::unique_ptr<Tally> tally_;
    std::unique_ptr<Ring> ring_;
    std::unique_ptr<Writers> writers_;
    size_t slotBytes_ = 0;  // the most a frame may take in the ring
    int64_t dropsBefore_ = 0;
    bool finished_ = false;
};

// Writes a small text file whole (the index, the settings); false with `reason` set.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text, std::string* reason);
// The space free for `directory`'s files, in gigabytes; negative when unknown.
double FreeGigabytes(const std::filesystem::path& directory);

}  // namespace kbacq
