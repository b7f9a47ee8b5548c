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

// A message of the frame's header and parts [from, to) (strip by strip, each with its planes in
// order), `first` and `count` the strips they are.
FramePart PartOf(const Frame& frame, int32_t stripRows, uint32_t first, uint32_t count,
                 const std::vector<std::vector<uint8_t>>& parts, size_t from, size_t to) {
    const size_t channels = static_cast<size_t>(frame.channels);
    FramePart part;
    std::vector<uint8_t>& head = part.head;
    head.resize(kFrameHeaderBytes + 4 * (to - from));
    std::memcpy(head.data(), frame.message.data(), kFrameHeaderBytes);
    PutU32(head, kFrameFormAt, kFrameFormStrips);
    PutU32(head, kFrameStripRowsAt, static_cast<uint32_t>(stripRows));
    PutU32(head, kFrameFirstStripAt, first);
    PutU32(head, kFrameStripCountAt, count);
    uint32_t planeBytes[kMaxChannels] = {};
    for (size_t i = from; i < to; ++i) {
        const uint32_t size = static_cast<uint32_t>(parts[i].size());
        planeBytes[i % channels] += size;
        PutU32(head, kFrameHeaderBytes + 4 * (i - from), size);
        if (size > 0) part.pieces.emplace_back(parts[i].data(), parts[i].size());
    }
    for (int32_t c = 0; c < kMaxChannels; ++c)
        PutU32(head, kFramePlaneBytesAt + 4 * static_cast<size_t>(c), planeBytes[c]);
    return part;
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

WireFrame::WireFrame(std::shared_ptr<const Frame> f, int32_t rows)
    : frame(std::move(f)),
      stripRows(rows),
      strips(static_cast<uint32_t>(StripsOf(frame->height, rows))),
      parts_(static_cast<size_t>(strips) * static_cast<size_t>(frame->channels)),
      waiting_(strips, frame->channels),
      remaining_(parts_.size()) {}

FramePart WireFrame::Head() const {
    // No part is read: the strips' bytes need no lock.
    return PartOf(*frame, stripRows, 0, 0, parts_, 0, 0);
}

size_t FramePart::Size() const {
    size_t size = head.size();
    for (const auto& piece : pieces) size += piece.second;
    return size;
}

std::vector<uint8_t> FramePart::Bytes() const {
    std::vector<uint8_t> bytes(head);
    bytes.reserve(Size());
    for (const auto& [data, size] : pieces) bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

WireFrame::Part WireFrame::Strips(uint32_t first, uint32_t count, FramePart* out) const {
    *out = FramePart();
    if (first > strips || count > strips - first) return Part::kNone;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return Part::kNone;
    for (uint32_t s = first; s < first + count; ++s)
        if (waiting_[s] > 0) return Part::kPending;
    // Parts that are done are never written again: their bytes stay where they are.
    const size_t channels = static_cast<size_t>(frame->channels);
    *out = PartOf(*frame, stripRows, first, count, parts_, first * channels,
                  (static_cast<size_t>(first) + count) * channels);
    return Part::kReady;
}

FramePart WireFrame::Whole() const {
    FramePart whole;
    Strips(0, strips, &whole);
    return whole;
}

bool WireFrame::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

bool WireFrame::Done(size_t index, std::vector<uint8_t>* bytes, bool deflated) {
    std::lock_guard<std::mutex> lock(mutex_);
    parts_[index].swap(*bytes);
    if (!deflated) failed_ = true;
    --waiting_[index / static_cast<size_t>(frame->channels)];
    return --remaining_ == 0;
}

FrameEncoder::FrameEncoder(Sink onEncoded, Sink onTaken, Sink onProgress)
    : onEncoded_(std::move(onEncoded)),
      onTaken_(std::move(onTaken)),
      onProgress_(std::move(onProgress)) {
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

// Each thread takes the next part of the frame being deflated; when none is left, whichever
// thread is free takes the next frame, and the last to finish a frame hands it on.
void FrameEncoder::Work() {
    PlaneDeflater deflater;
    std::vector<uint8_t> piece;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || Due() || (current_ && next_ < count_); });
        if (quit_) return;
        if (Due()) {
            std::shared_ptr<const Frame> frame = std::move(held_);
            const size_t rowBytes =
                static_cast<size_t>(frame->width) * static_cast<size_t>(frame->sampleBytes);
            current_ = std::make_shared<WireFrame>(frame, StripRows(rowBytes, frame->height));
            next_ = 0;
            // No part is taken before the header is handed on: a page asks for parts only
            // once it has the header, and so finds none done before.
            count_ = 0;
            if (onTaken_) {
                const std::shared_ptr<const WireFrame> taken = current_;
                lock.unlock();
                onTaken_(taken);
                lock.lock();
            }
            count_ = static_cast<size_t>(current_->strips) *
                     static_cast<size_t>(current_->frame->channels);
            wake_.notify_all();
        }
        if (!current_ || next_ >= count_) continue;
        const size_t index = next_++;
        const std::shared_ptr<WireFrame> wire = current_;
        const Frame& frame = *wire->frame;
        const int32_t channel = static_cast<int32_t>(index % static_cast<size_t>(frame.channels));
        const int32_t first =
            static_cast<int32_t>(index / static_cast<size_t>(frame.channels)) * wire->stripRows;
        const int32_t height = std::min(wire->stripRows, frame.height - first);
        lock.unlock();
        const size_t rowBytes =
            static_cast<size_t>(frame.width) * static_cast<size_t>(frame.sampleBytes);
        const bool deflated =
            deflater.Deflate(frame.Plane(channel) + static_cast<size_t>(first) * rowBytes,
                             frame.width, height, frame.sampleBytes, &piece);
        // The part's old buffer comes back in `piece`, for the next.
        const bool last = wire->Done(index, &piece, deflated);
        // A frame whose part could not be deflated is not handed on: its waiters see it failed.
        if (onProgress_) onProgress_(wire);
        if (last && !wire->Failed()) onEncoded_(wire);
        lock.lock();
        if (last && current_ == wire) {
            current_.reset();
            wake_.notify_all();
        }
    }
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
