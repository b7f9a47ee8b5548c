// The ring of frame buffers, its writers and the index of a recording.
#include "core/Recorder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/Files.h"

namespace kbacq {
namespace {

// The ceiling on writer threads; the ring's slot count and the machine's core count can bring the
// number lower.
constexpr int kMaxWriters = 8;

// One grabbed frame in the ring: its planes one after the other, and what the index says of it.
struct Slot {
    std::vector<uint8_t> pixels;
    RecordedFrame frame;
};

// The bytes a grab's images take as one frame; 0 when they form none.
size_t FrameBytes(const Himage* images, int32_t count) {
    if (count != 1 && count != 3) return 0;
    const Himage& first = images[0];
    // Zero is the answer for anything that cannot be stored as equal planes, and Offer turns it
    // into kNoFrame before a number is spent or the ring is built.
    if (first.width <= 0 || first.height <= 0) return 0;
    for (int32_t i = 1; i < count; ++i)
        if (images[i].kind != first.kind || images[i].width != first.width ||
            images[i].height != first.height)
            return 0;
    const size_t sampleBytes = first.kind == UINT2_IMAGE ? 2 : 1;
    // Widening the first factor makes the whole product size_t arithmetic. A 640x480 image of one
    // 16-bit channel takes 640 * 480 * 2 * 1 = 614400 bytes.
    return static_cast<size_t>(first.width) * first.height * sampleBytes * count;
}

// Copies the images of one grab into a slot: the planes one after the other.
void CopyFrame(const Himage* images, int32_t count, size_t bytes, Slot* slot) {
    const Himage& first = images[0];
    // The division is exact, since `bytes` comes from FrameBytes and has `count` as a factor.
    const size_t plane = bytes / count;
    // Slots are reused, so the vector keeps its capacity and allocates again only when a frame is
    // larger than those it held before.
    slot->pixels.resize(bytes);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(slot->pixels.data() + plane * i, images[i].pixel.p, plane);
    slot->frame.width = first.width;
    slot->frame.height = first.height;
    slot->frame.channels = count;
    slot->frame.sampleBytes = first.kind == UINT2_IMAGE ? 2 : 1;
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
            // The sample is read in the machine's own byte order, then split by value, so the file
            // is the same on any host: 0x0ABC becomes BC 0A.
            std::memcpy(&v, in + 2 * i, 2);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else if (frame.channels == 3) {
        const uint8_t* planes = slot.pixels.data();
        for (size_t i = 0; i < pixels; ++i) {
            // Pixel `i` sits at the same offset in each of the three planes, which start at 0,
            // `pixels` and 2 * `pixels`.
            bytes[3 * i] = planes[i];
            bytes[3 * i + 1] = planes[pixels + i];
            bytes[3 * i + 2] = planes[2 * pixels + i];
        }
    } else {
        std::memcpy(bytes.data(), slot.pixels.data(), pixels);
    }
    return bytes;
}

// The ring of `bufferBytes`, sized by the first frame: at least one slot, at most kMaxRingSlots.
size_t SlotsFor(size_t bufferBytes, size_t frameBytes) {
    // A buffer of 10,000,000 bytes and frames of 3,000,000 give 3 slots, if the upper bound allows
    // them. A buffer smaller than one frame divides to 0 and is raised to 1, so recording still
    // works.
    return std::clamp<size_t>(frameBytes == 0 ? 1 : bufferBytes / frameBytes, 1, kMaxRingSlots);
}

}  // namespace

// Reads a test setting from the environment: "delay=N" slows each write by N milliseconds,
// "fail-after=N" makes writes fail after N attempts. An unset variable or any other text leaves
// the defaults.
InjectedWrite ReadInjectedWrite() {
    InjectedWrite injected;
    const char* text = std::getenv(kRecordTestWriteVariable);
    if (text == nullptr) return injected;
    const std::string value(text);
    // rfind with position 0 matches only at the start of the text; the offsets 6 and 11 below skip
    // the prefixes. atoll yields 0 for text that is no number, so "fail-after=x" fails the very
    // first write.
    if (value.rfind("delay=", 0) == 0)
        injected.delay = std::chrono::milliseconds(std::atoll(value.c_str() + 6));
    else if (value.rfind("fail-after=", 0) == 0)
        injected.failAfter = std::atoll(value.c_str() + 11);
    return injected;
}

// Counters shared by the grabbing thread, the writers and whoever asks for figures. They are
// atomic so that they can be read at any time without the writers' lock.
struct Recorder::Tally {
    std::atomic<int64_t> grabbed{0}, written{0}, dropped{0}, bytesWritten{0};
    std::atomic<int64_t> unwritten{0};  // in the ring when a write failed
    std::atomic<bool> writeFailed{false};
};

// Free slots for the grab, filled ones for the writers, in grab order. The grab never waits
// here: TakeFree answers at once.
struct Recorder::Ring {
    explicit Ring(size_t slots) : slots_(slots) {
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
            // Taking the lock also makes the slot's contents, filled by the grab without it,
            // visible to the writer that takes the index.
            std::lock_guard<std::mutex> lock(mutex_);
            filled_.push_back(index);
        }
        changed_.notify_one();
    }
    // The next filled slot, waiting for one; false once the ring is closed and empty, or
    // abandoned.
    bool TakeFilled(size_t* index) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested under the lock before sleeping and after each wake-up, so
        // neither an early notification nor a spurious one is misread.
        changed_.wait(lock, [this] { return abandoned_ || closed_ || !filled_.empty(); });
        // Being abandoned wins over frames still filled, while being closed does not: those are
        // handed out first, and an empty queue here means closed.
        if (abandoned_ || filled_.empty()) return false;
        *index = filled_.front();
        filled_.pop_front();
        return true;
    }
    // Nobody is notified, because TakeFree never waits for a slot.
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
        // Every sleeping writer has to see the end, so one notification would not do.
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

// Drains the ring until it is closed and empty; the first failed write abandons the rest.
class Recorder::Writers {
public:
    // The threads use the ring, setup and tally by reference, so all three must outlive them.
    Writers(Ring& ring, const RecorderSetup& setup, Tally& tally, size_t count)
        : ring_(ring), setup_(setup), tally_(tally) {
        for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Drain(); });
    }
    ~Writers() { Join(); }
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;

    void Join() {
        // The joinable test lets Join run twice, as it does when Finish has joined and the
        // destructor follows.
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    // The frames written, in grab order, once joined.
    std::vector<RecordedFrame> Written() {
        // Several writers finish out of grab order, so the frames are sorted by number. No lock is
        // taken here, which is why the threads must have ended.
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
            // Copied before the release: once the slot is free the grab may overwrite it with
            // another frame.
            const RecordedFrame frame = slot.frame;
            const int64_t bytes = static_cast<int64_t>(slot.pixels.size());
            ring_.Release(index);
            if (!ok) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Several writers can fail close together; only the first reason is kept.
                if (error_.empty())
                    error_ =
                        (setup_.directory / frame.file).string() + ": cannot be written: " + reason;
                tally_.writeFailed = true;
                // The 1 is the frame that just failed. With five more waiting in the ring, six are
                // counted as unwritten.
                tally_.unwritten += 1 + static_cast<int64_t>(ring_.Abandon());
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            written_.push_back(frame);
            tally_.written += 1;
            // This adds the size of the pixels in memory, not that of the compressed file.
            tally_.bytesWritten += bytes;
        }
    }

    bool WriteOne(Slot& slot, std::string* reason) {
        if (setup_.injected.delay.count() > 0) std::this_thread::sleep_for(setup_.injected.delay);
        // The attempts are counted across all writers. With failAfter at 3, attempts 0, 1 and 2 go
        // through and the fourth write fails; a negative value turns this off.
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

    Ring& ring_;
    const RecorderSetup& setup_;
    Tally& tally_;
    std::mutex mutex_;
    std::vector<RecordedFrame> written_;
    std::string error_;
    std::atomic<int64_t> attempts_{0};
    std::vector<std::thread> threads_;
};

Recorder::Recorder(RecorderSetup setup)
    : setup_(std::move(setup)), start_(Clock::now()), tally_(std::make_unique<Tally>()) {}

Recorder::~Recorder() {
    if (!finished_) Finish();
}

Recorder::Offered Recorder::Offer(const Himage* images, int32_t count,
                                  Clock::time_point grabbedAt) {
    const size_t bytes = images == nullptr ? 0 : FrameBytes(images, count);
    if (bytes == 0) return Offered::kNoFrame;
    // The number is taken before a slot is sought, so a dropped frame uses one up and leaves a gap
    // in the numbers of the files.
    const int64_t number = ++tally_->grabbed;
    // The ring and its writers wait for the first frame, whose size decides the number of slots.
    // This is done without a lock, so offers must come from one thread at a time.
    if (!ring_) {
        ring_ = std::make_unique<Ring>(SlotsFor(setup_.bufferBytes, bytes));
        // The largest frame accepted later. With three slots in a buffer of 10,000,000 bytes it is
        // 3,333,333; a first frame larger than the whole buffer sets the limit itself.
        slotBytes_ = std::max(bytes, setup_.bufferBytes / ring_->Size());
        const size_t writerCount =
            std::min<size_t>({ring_->Size(), static_cast<size_t>(kMaxWriters),
                              // One core for the grab; an unknown count (0) gives one writer.
                              std::max(2u, std::thread::hardware_concurrency()) - 1});
        writers_ = std::make_unique<Writers>(*ring_, setup_, *tally_, writerCount);
    }
    size_t index = 0;
    // The size is tested first, so that an oversized frame is dropped without taking a slot it
    // would never give back.
    if (bytes > slotBytes_ || !ring_->TakeFree(&index)) {
        ++tally_->dropped;
        ++dropsBefore_;
        return Offered::kDropped;
    }
    Slot& slot = ring_->At(index);
    CopyFrame(images, count, bytes, &slot);
    RecordedFrame& frame = slot.frame;
    frame.number = number;
    frame.monotonicUs =
        std::chrono::duration_cast<std::chrono::microseconds>(grabbedAt - start_).count();
    // The wall clock is moved back by the time passed since the grab, so the text gives the moment
    // of grabbing, not of copying.
    frame.utc = UtcText(std::chrono::system_clock::now() - (Clock::now() - grabbedAt));
    frame.significantBits = frame.sampleBytes == 1            ? 8
                            : setup_.form.significantBits > 0 ? setup_.form.significantBits
                                                              : 16;
    // The drops since the last queued frame are charged to this one, and the count starts again.
    frame.droppedBefore = dropsBefore_;
    dropsBefore_ = 0;
    frame.file = RecordedFileName(setup_.prefix, static_cast<uint32_t>(number), setup_.raw);
    // This must come last: from here on a writer may read the slot, and `slot` and `frame` may not
    // be touched.
    ring_->Publish(index);
    return Offered::kQueued;
}

// Each counter is read on its own, so while writers run the figures may belong to slightly
// different moments.
RecorderFigures Recorder::Figures() const {
    RecorderFigures figures;
    figures.grabbed = tally_->grabbed;
    figures.written = tally_->written;
    figures.dropped = tally_->dropped;
    figures.bytesWritten = tally_->bytesWritten;
    figures.unwritten = tally_->unwritten;
    figures.writeFailed = tally_->writeFailed;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return figures;
}

bool Recorder::WriteFailed() const { return tally_->writeFailed; }

RecorderResult Recorder::Finish() {
    // Set first, so that the destructor does not finish a second time.
    finished_ = true;
    RecorderResult result;
    result.grabSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (ring_) {
        // The order matters: without Close the writers would wait for more frames and Join would
        // not return, and their list and error may be read only after Join.
        ring_->Close();
        writers_->Join();
        result.written = writers_->Written();
        result.writeError = writers_->Error();
        result.slots = ring_->Size();
    }
    // Unlike grabSeconds, this includes the time the writers took to drain the ring.
    result.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Drops after the last queued frame, which no frame's droppedBefore can carry.
    result.droppedAfter = dropsBefore_;
    // The index lists what is on disk: the frames written, each whole.
    WriteTextFile(setup_.directory / kRecordingIndexName,
                  RecordingIndexText(result.written, dropsBefore_), &result.indexError);
    result.figures = Figures();
    writers_.reset();
    return result;
}

bool WriteTextFile(const std::filesystem::path& path, const std::string& text,
                   std::string* reason) {
    std::string why;
    const bool written = WriteFileWhole(
        NativePath(path),
        [&](FILE* file, std::string* fault) {
            if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
            *fault = std::strerror(errno);
            return false;
        },
        &why);
    // `reason` is touched only on failure, so on success it keeps what the caller had in it.
    if (!written) *reason = path.string() + ": cannot be written: " + why;
    return written;
}

double FreeGigabytes(const std::filesystem::path& directory) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(directory, error);
    // Decimal gigabytes, so 5,000,000,000 bytes give 5.0; -1 tells a failed query apart from a
    // full disk.
    return error ? -1.0 : static_cast<double>(space.available) / 1e9;
}

}  // namespace kbacq
