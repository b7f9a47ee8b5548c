// The frames as the pages are sent them: the planes deflated in strips shared by several
// threads, once a frame whatever the number of pages.
#include <algorithm>
#include <cstring>
#include <limits>

#include "Deflate.h"
#include "Encoder.h"
#include "Protocol.h"

namespace kbacq::view {
namespace {

constexpr int32_t kMaxChannels = 3;
constexpr size_t kStripBytes = size_t{256} << 10;
// A noisy 2448x2048 colour plane takes one thread 26 ms: eight share it in a few. The grab,
// the simulator's own bands and the server keep the rest of the machine.
constexpr unsigned kMaxThreads = 8;

unsigned ThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxThreads);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t U32At(const uint8_t* data, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    return value;
}

size_t StripsOf(int32_t height, int32_t rows) {
    return static_cast<size_t>((height + rows - 1) / rows);
}

// The strips' entries are strip by strip, each with its planes in order.
std::shared_ptr<const WireFrame> Assemble(std::shared_ptr<const Frame> frame, int32_t stripRows,
                                          const std::vector<std::vector<uint8_t>>& strips) {
    auto wire = std::make_shared<WireFrame>();
    const size_t channels = static_cast<size_t>(frame->channels);
    const size_t count = strips.size();
    size_t total = kFrameHeaderBytes + 4 * count;
    for (size_t i = 0; i < count; ++i) total += strips[i].size();
    wire->message.resize(total);
    std::memcpy(wire->message.data(), frame->message.data(), kFrameHeaderBytes);
    PutU32(wire->message, kFrameFormAt, kFrameFormStrips);
    PutU32(wire->message, kFrameStripRowsAt, static_cast<uint32_t>(stripRows));
    PutU32(wire->message, kFrameFirstStripAt, 0);
    PutU32(wire->message, kFrameStripCountAt, static_cast<uint32_t>(count / channels));
    uint32_t planeBytes[kMaxChannels] = {};
    uint8_t* target = wire->message.data() + kFrameHeaderBytes + 4 * count;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& strip = strips[i];
        planeBytes[i % channels] += static_cast<uint32_t>(strip.size());
        PutU32(wire->message, kFrameHeaderBytes + 4 * i, static_cast<uint32_t>(strip.size()));
        if (!strip.empty()) std::memcpy(target, strip.data(), strip.size());
        target += strip.size();
    }
    for (int32_t c = 0; c < kMaxChannels; ++c)
        PutU32(wire->message, kFramePlaneBytesAt + 4 * static_cast<size_t>(c), planeBytes[c]);
    wire->frame = std::move(frame);
    return wire;
}

// The header fields a frame message's strips are read by, checked; false when they describe
// no frame of strips.
struct Layout {
    uint32_t width = 0, height = 0, channels = 0, sampleBytes = 0, rows = 0;
    uint32_t strips = 0;            // the whole frame's
    uint32_t first = 0, count = 0;  // this message's
};

bool ReadLayout(const uint8_t* data, size_t size, Layout* layout) {
    if (data == nullptr || size < kFrameHeaderBytes ||
        std::memcmp(data, kFrameMark, sizeof kFrameMark) != 0 ||
        U32At(data, kFrameFormAt) != kFrameFormStrips)
        return false;
    Layout l;
    l.width = U32At(data, kFrameWidthAt);
    l.height = U32At(data, kFrameHeightAt);
    l.channels = U32At(data, kFrameChannelsAt);
    l.sampleBytes = U32At(data, kFrameSampleBytesAt);
    l.rows = U32At(data, kFrameStripRowsAt);
    l.first = U32At(data, kFrameFirstStripAt);
    l.count = U32At(data, kFrameStripCountAt);
    constexpr uint32_t kMaxSide = std::numeric_limits<int32_t>::max();
    if (l.width < 1 || l.width > kMaxSide || l.height < 1 || l.height > kMaxSide ||
        l.channels < 1 || l.channels > kMaxChannels || (l.sampleBytes != 1 && l.sampleBytes != 2) ||
        l.rows < 1 || l.rows > l.height)
        return false;
    l.strips = static_cast<uint32_t>(
        StripsOf(static_cast<int32_t>(l.height), static_cast<int32_t>(l.rows)));
    if (l.first > l.strips || l.count > l.strips - l.first) return false;
    *layout = l;
    return true;
}

}  // namespace

int32_t StripRows(size_t rowBytes, int32_t height) {
    if (height < 1) return 1;
    const size_t rows = rowBytes == 0 ? 1 : (kStripBytes + rowBytes - 1) / rowBytes;
    return static_cast<int32_t>(std::clamp<size_t>(rows, 1, static_cast<size_t>(height)));
}

FrameEncoder::FrameEncoder(Sink onEncoded) : onEncoded_(std::move(onEncoded)) {
    const unsigned count = ThreadCount();
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

FrameEncoder::~FrameEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void FrameEncoder::Offer(std::shared_ptr<const Frame> frame) {
    if (!frame || frame->channels < 1 || frame->channels > kMaxChannels || frame->width < 1 ||
        frame->height < 1)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = std::move(frame);
    }
    wake_.notify_all();
}

void FrameEncoder::SetWanted(bool wanted) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = wanted;
    }
    wake_.notify_all();
}

bool FrameEncoder::Due() const { return wanted_ && held_ && !current_; }

// Each thread takes the next strip of the frame being deflated; when none is left, whichever
// thread is free takes the next frame, and the last to finish a frame hands it on.
void FrameEncoder::Work() {
    PlaneDeflater deflater;
    std::vector<uint8_t> piece;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || Due() || (current_ && next_ < strips_.size()); });
        if (quit_) return;
        if (Due()) {
            current_ = std::move(held_);
            const size_t rowBytes =
                static_cast<size_t>(current_->width) * static_cast<size_t>(current_->sampleBytes);
            stripRows_ = StripRows(rowBytes, current_->height);
            strips_.resize(StripsOf(current_->height, stripRows_) *
                           static_cast<size_t>(current_->channels));
            next_ = 0;
            remaining_ = strips_.size();
            wake_.notify_all();
        }
        if (!current_ || next_ >= strips_.size()) continue;
        const size_t index = next_++;
        const std::shared_ptr<const Frame> frame = current_;
        const int32_t rows = stripRows_;
        const int32_t channel = static_cast<int32_t>(index % static_cast<size_t>(frame->channels));
        const int32_t first =
            static_cast<int32_t>(index / static_cast<size_t>(frame->channels)) * rows;
        const int32_t height = std::min(rows, frame->height - first);
        // The strip's vector is this thread's alone until the frame is handed on; the deflate
        // writes into a buffer of the thread's own, so that no vector is resized under the lock.
        lock.unlock();
        const size_t rowBytes =
            static_cast<size_t>(frame->width) * static_cast<size_t>(frame->sampleBytes);
        const bool deflated =
            deflater.Deflate(frame->Plane(channel) + static_cast<size_t>(first) * rowBytes,
                             frame->width, height, frame->sampleBytes, &piece);
        lock.lock();
        strips_[index].swap(piece);
        // A strip that cannot be deflated leaves the frame unsent.
        if (!deflated) failed_ = true;
        if (--remaining_ > 0) continue;
        if (!failed_) {
            // No other thread touches the strips until current_ is cleared.
            lock.unlock();
            std::shared_ptr<const WireFrame> wire = Assemble(frame, rows, strips_);
            onEncoded_(std::move(wire));
            lock.lock();
        }
        failed_ = false;
        current_.reset();
        wake_.notify_all();
    }
}

bool FrameStrips(const std::vector<uint8_t>& message, uint32_t first, uint32_t count,
                 std::vector<uint8_t>* out) {
    out->clear();
    Layout l;
    if (!ReadLayout(message.data(), message.size(), &l) || l.first != 0 || l.count != l.strips ||
        first > l.strips || count > l.strips - first)
        return false;
    const size_t entries = static_cast<size_t>(l.strips) * l.channels;
    if (entries > (message.size() - kFrameHeaderBytes) / 4) return false;
    // Where the strips asked for begin, and their bytes.
    size_t skip = 0, bytes = 0;
    const size_t from = static_cast<size_t>(first) * l.channels;
    const size_t to = from + static_cast<size_t>(count) * l.channels;
    for (size_t i = 0; i < to; ++i) {
        const size_t size = U32At(message.data(), kFrameHeaderBytes + 4 * i);
        (i < from ? skip : bytes) += size;
    }
    const size_t data = kFrameHeaderBytes + 4 * entries;
    if (skip + bytes > message.size() - data) return false;
    out->resize(kFrameHeaderBytes + 4 * (to - from) + bytes);
    std::memcpy(out->data(), message.data(), kFrameHeaderBytes);
    PutU32(*out, kFrameFirstStripAt, first);
    PutU32(*out, kFrameStripCountAt, count);
    std::memcpy(out->data() + kFrameHeaderBytes, message.data() + kFrameHeaderBytes + 4 * from,
                4 * (to - from));
    if (bytes > 0)
        std::memcpy(out->data() + kFrameHeaderBytes + 4 * (to - from), message.data() + data + skip,
                    bytes);
    return true;
}

bool DecodeWireFrame(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* planes) {
    planes->clear();
    Layout l;
    if (!ReadLayout(data, size, &l)) return false;
    const size_t entries = static_cast<size_t>(l.count) * l.channels;
    if (entries > (size - kFrameHeaderBytes) / 4) return false;
    size_t at = kFrameHeaderBytes + 4 * entries;
    std::vector<std::vector<uint8_t>> out(l.channels);
    std::vector<uint8_t> strip;
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t bytes = U32At(data, kFrameHeaderBytes + 4 * i);
        if (bytes > size - at) return false;
        const uint32_t row = (l.first + static_cast<uint32_t>(i / l.channels)) * l.rows;
        const uint32_t height = std::min(l.rows, l.height - row);
        if (!InflatePlane(data + at, bytes, static_cast<int32_t>(l.width),
                          static_cast<int32_t>(height), static_cast<int32_t>(l.sampleBytes),
                          &strip))
            return false;
        std::vector<uint8_t>& plane = out[i % l.channels];
        plane.insert(plane.end(), strip.begin(), strip.end());
        at += bytes;
    }
    if (at != size) return false;
    *planes = std::move(out);
    return true;
}

}  // namespace kbacq::view
