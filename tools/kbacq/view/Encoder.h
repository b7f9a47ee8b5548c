// Frames as the pages are sent them: deflated once, on threads of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Frame.h"

namespace kbacq::view {

// A frame as the pages are sent it: its header, then its planes deflated.
struct WireFrame {
    std::shared_ptr<const Frame> frame;  // as grabbed: snapshots are written from it
    std::vector<uint8_t> message;
};

// Deflates the newest frame while a page waits for one, on threads of its own (one a plane), so
// that neither the grab loop nor the server waits for it and each frame costs one compression
// however many pages watch. A frame offered while another is deflated waits; a newer one
// replaces it.
class FrameEncoder {
public:
    using Sink = std::function<void(std::shared_ptr<const WireFrame>)>;

    explicit FrameEncoder(Sink onEncoded);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // From any thread; never waits for a compression.
    void Offer(std::shared_ptr<const Frame> frame);
    // Whether a page waits for a frame: none is deflated for nobody.
    void SetWanted(bool wanted);

private:
    bool Due() const;
    void Work(int32_t channel);

    Sink onEncoded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const Frame> held_;     // the newest frame not yet taken
    std::shared_ptr<const Frame> current_;  // the frame being deflated
    std::vector<std::vector<uint8_t>> planes_;
    uint64_t job_ = 0;       // counts the frames taken
    int32_t remaining_ = 0;  // planes of the current frame not yet deflated
    bool failed_ = false;    // a plane of the current frame could not be
    bool wanted_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kbacq::view
