// A grabbed frame as the binary message that carries it to the pages.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "Frame.h"
#include "Protocol.h"

namespace kbacq::view {
namespace {

// FormFrame takes this as the exact number of planes of a colour frame, not just an upper limit:
// two images are refused.
constexpr int32_t kMaxChannels = 3;

// Lowest byte first on any machine: 640 (0x280) is stored as 80 02 00 00. The caller has already
// sized `bytes` to hold at + 4; nothing here grows it.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutF64(std::vector<uint8_t>& bytes, size_t at, double value) {
    uint64_t bits = 0;
    // Copying the bits keeps the double exact and avoids reading it through a pointer of another
    // type, which the language does not define.
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

const uint8_t* Frame::Plane(int32_t channel) const {
    // Planes lie one after another behind the header without padding: in a 640x480 frame of
    // one-byte samples, plane 1 starts 307200 bytes after plane 0. The casts come first so that
    // the product is computed in size_t. `channel` is not checked.
    return message.data() + kFrameHeaderBytes +
           static_cast<size_t>(channel) * static_cast<size_t>(width) * height * sampleBytes;
}

double WallClockMs() {
    using namespace std::chrono;
    // Milliseconds since the clock's epoch, with their fraction. The system clock can be set back,
    // so differences between two calls need not be elapsed time.
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Whether the images form a frame: one plane or three of one kind and size.
bool FormFrame(const Himage* images, int32_t count) {
    if (images == nullptr || (count != 1 && count != kMaxChannels)) return false;
    const Himage& first = images[0];
    if (first.kind != BYTE_IMAGE && first.kind != UINT2_IMAGE) return false;
    if (first.width <= 0 || first.height <= 0) return false;
    for (int32_t c = 0; c < count; ++c) {
        // The loop starts at 0, though image 0 matches itself, so that its pixel pointer is
        // checked too.
        if (images[c].kind != first.kind || images[c].width != first.width ||
            images[c].height != first.height || images[c].pixel.p == nullptr)
            return false;
    }
    return true;
}

// Writes the images into `frame`, whose buffer may hold an earlier frame: every byte of the
// message is written again, and a buffer of the right size is not cleared first.
void FillFrame(uint32_t number, const Himage* images, int32_t count, double grabbedAtMs,
               Frame* frame) {
    const Himage& first = images[0];
    frame->number = number;
    frame->width = first.width;
    frame->height = first.height;
    frame->channels = count;
    frame->sampleBytes = first.kind == BYTE_IMAGE ? 1 : 2;
    frame->bits = first.kind == BYTE_IMAGE ? 8 : first.pixel.u.num_bits;
    // A two-byte image keeps a stated depth of 9 to 16, so 12 stays 12; 0, 8 or less, or more than
    // 16 becomes 16. A byte image comes out as 8 again.
    if (frame->bits <= 8 || frame->bits > 16) frame->bits = frame->sampleBytes * 8;
    frame->grabbedAtMs = grabbedAtMs;
    const size_t planeBytes = static_cast<size_t>(first.width) * first.height * frame->sampleBytes;
    const size_t total = kFrameHeaderBytes + planeBytes * count;
    // Only the byte count matters: a 640x480 buffer also serves 480x640, since the header is
    // rewritten below.
    if (frame->message.size() != total) {
        // Nothing of the earlier frame is worth moving into a larger buffer.
        frame->message.clear();
        frame->message.resize(total);
    }
    // Header bytes that get no field below stay zero. The encoder's PartOf copies this header and
    // sets the strip fields in its own copy.
    std::memset(frame->message.data(), 0, kFrameHeaderBytes);
    std::memcpy(frame->message.data(), kFrameMark, sizeof kFrameMark);
    PutU32(frame->message, kFrameNumberAt, number);
    PutU32(frame->message, kFrameWidthAt, static_cast<uint32_t>(frame->width));
    PutU32(frame->message, kFrameHeightAt, static_cast<uint32_t>(frame->height));
    PutU32(frame->message, kFrameChannelsAt, static_cast<uint32_t>(count));
    PutU32(frame->message, kFrameSampleBytesAt, static_cast<uint32_t>(frame->sampleBytes));
    PutU32(frame->message, kFrameBitsAt, static_cast<uint32_t>(frame->bits));
    PutF64(frame->message, kFrameGrabbedAt, grabbedAtMs);
    uint8_t* target = frame->message.data() + kFrameHeaderBytes;
    for (int32_t c = 0; c < count; ++c) {
        if (frame->sampleBytes == 1) {
            std::memcpy(target, images[c].pixel.b, planeBytes);
        } else {
            // Little-endian on the wire, whatever the machine.
            const uint16_t* samples = images[c].pixel.u.p;
            const size_t n = planeBytes / 2;
            // The low byte goes first: the sample 0x0ABC is stored as BC 0A.
            for (size_t i = 0; i < n; ++i) {
                target[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
                target[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
            }
        }
        target += planeBytes;
    }
}

}  // namespace

// Allocates a new buffer on each call, unlike FramePool::Make. Null when the images form no frame,
// which FrameEncoder::Offer ignores.
std::shared_ptr<const Frame> MakeFrame(uint32_t number, const Himage* images, int32_t count,
                                       double grabbedAtMs) {
    if (!FormFrame(images, count)) return nullptr;
    auto frame = std::make_shared<Frame>();
    FillFrame(number, images, count, grabbedAtMs, frame.get());
    return frame;
}

// Owned jointly by the pool and the deleter of each frame it made, so a frame may outlive the pool
// and still be given back.
struct FramePool::Shared {
    explicit Shared(size_t k) : keep(k) {}
    // Limits the idle buffers only; frames in use are not counted against it.
    const size_t keep;
    std::mutex mutex;
    std::vector<std::unique_ptr<Frame>> waiting;
    uint64_t created = 0;

    void GiveBack(Frame* frame) {
        // Owned before the lock is taken: a frame that is not kept is deleted as `owned` goes,
        // after the lock, declared later, has been released.
        std::unique_ptr<Frame> owned(frame);
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting.size() < keep) waiting.push_back(std::move(owned));
    }
};

FramePool::FramePool(size_t keep) : shared_(std::make_shared<Shared>(keep)) {}

std::shared_ptr<const Frame> FramePool::Make(uint32_t number, const Himage* images, int32_t count,
                                             double grabbedAtMs) {
    // Checked first, because the size below is read from images[0].
    if (!FormFrame(images, count)) return nullptr;
    // Must agree with the total FillFrame computes, or the search below would miss the buffers
    // that fit.
    const size_t total = kFrameHeaderBytes + static_cast<size_t>(images[0].width) *
                                                 images[0].height * count *
                                                 (images[0].kind == BYTE_IMAGE ? 1 : 2);
    std::unique_ptr<Frame> frame;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        std::vector<std::unique_ptr<Frame>>& waiting = shared_->waiting;
        // One of the same size is filled without a new allocation; after a change of size the
        // buffers of the old one go one by one.
        auto found = std::find_if(waiting.begin(), waiting.end(),
                                  [total](const auto& f) { return f->message.size() == total; });
        // With no match the oldest waiting frame is taken, and FillFrame replaces its buffer.
        if (found == waiting.end() && !waiting.empty()) found = waiting.begin();
        if (found != waiting.end()) {
            frame = std::move(*found);
            waiting.erase(found);
        } else {
            // Counts frame objects, made when none waits; a reused frame whose buffer is resized
            // does not count.
            ++shared_->created;
        }
    }
    // Allocating and filling happen outside the lock, so threads giving frames back do not wait
    // for the pixel copy.
    if (!frame) frame = std::make_unique<Frame>();
    FillFrame(number, images, count, grabbedAtMs, frame.get());
    // The last holder gives the buffer back, on whichever thread lets go of it.
    return std::shared_ptr<const Frame>(
        frame.release(), [shared = shared_](Frame* done) { shared->GiveBack(done); });
}

size_t FramePool::Waiting() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->waiting.size();
}

uint64_t FramePool::Created() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->created;
}

// The images point into the frame's own message and copy no pixels, so the frame must outlive
// them.
std::vector<Himage> ImagesOf(const Frame& frame) {
    std::vector<Himage> images(static_cast<size_t>(frame.channels));
    for (int32_t c = 0; c < frame.channels; ++c) {
        Himage& image = images[static_cast<size_t>(c)];
        image.width = frame.width;
        image.height = frame.height;
        image.owner = nullptr;
        // The writer only reads the pixels.
        uint8_t* pixels = const_cast<uint8_t*>(frame.Plane(c));
        if (frame.sampleBytes == 1) {
            image.kind = BYTE_IMAGE;
            image.pixel.b = pixels;
        } else {
            image.kind = UINT2_IMAGE;
            image.pixel.u.p = reinterpret_cast<uint16_t*>(pixels);
            // FillFrame leaves 9 to 16 here for two-byte samples, which fits the narrow type.
            image.pixel.u.num_bits = static_cast<int8_t>(frame.bits);
        }
    }
    return images;
}

}  // namespace kbacq::view
