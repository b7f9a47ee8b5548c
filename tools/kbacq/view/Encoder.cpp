// The frames as the pages are sent them: each plane deflated on a thread of its own, once a
// frame whatever the number of pages.
#include <cstring>

#include "Deflate.h"
#include "Encoder.h"
#include "Protocol.h"

namespace kbacq::view {
namespace {

constexpr int32_t kPlaneThreads = 3;  // the most planes a frame has

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::shared_ptr<const WireFrame> Assemble(std::shared_ptr<const Frame> frame,
                                          const std::vector<std::vector<uint8_t>>& planes) {
    auto wire = std::make_shared<WireFrame>();
    size_t total = kFrameHeaderBytes;
    for (int32_t c = 0; c < frame->channels; ++c) total += planes[static_cast<size_t>(c)].size();
    wire->message.resize(total);
    std::memcpy(wire->message.data(), frame->message.data(), kFrameHeaderBytes);
    PutU32(wire->message, kFrameFormAt, kFrameFormDeflated);
    uint8_t* target = wire->message.data() + kFrameHeaderBytes;
    for (int32_t c = 0; c < frame->channels; ++c) {
        const std::vector<uint8_t>& plane = planes[static_cast<size_t>(c)];
        PutU32(wire->message, kFramePlaneBytesAt + 4 * static_cast<size_t>(c),
               static_cast<uint32_t>(plane.size()));
        if (!plane.empty()) std::memcpy(target, plane.data(), plane.size());
        target += plane.size();
    }
    wire->frame = std::move(frame);
    return wire;
}

}  // namespace

FrameEncoder::FrameEncoder(Sink onEncoded)
    : onEncoded_(std::move(onEncoded)), planes_(kPlaneThreads) {
    for (int32_t c = 0; c < kPlaneThreads; ++c) threads_.emplace_back([this, c] { Work(c); });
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
    if (!frame || frame->channels < 1 || frame->channels > kPlaneThreads) return;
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

// Each thread deflates its plane of the frame taken; whichever is free takes the next frame, and
// the last to finish a frame hands it on.
void FrameEncoder::Work(int32_t channel) {
    PlaneDeflater deflater;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return quit_ || Due() || (current_ && job_ != seen && channel < current_->channels);
        });
        if (quit_) return;
        if (Due()) {
            current_ = std::move(held_);
            ++job_;
            remaining_ = current_->channels;
            wake_.notify_all();
        }
        if (!current_ || job_ == seen || channel >= current_->channels) continue;
        seen = job_;
        const std::shared_ptr<const Frame> frame = current_;
        std::vector<uint8_t>& plane = planes_[static_cast<size_t>(channel)];
        lock.unlock();
        const bool deflated = deflater.Deflate(frame->Plane(channel), frame->width, frame->height,
                                               frame->sampleBytes, &plane);
        lock.lock();
        // A plane that cannot be deflated leaves the frame unsent.
        if (!deflated) failed_ = true;
        if (--remaining_ > 0) continue;
        if (!failed_) {
            // No other thread touches the planes until current_ is cleared.
            lock.unlock();
            std::shared_ptr<const WireFrame> wire = Assemble(frame, planes_);
            onEncoded_(std::move(wire));
            lock.lock();
        }
        failed_ = false;
        current_.reset();
        wake_.notify_all();
    }
}

}  // namespace kbacq::view
