// Frames as the pages are sent them: deflated once, on threads of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Frame.h"

namespace kbacq::view {

// A frame as the pages are sent it: its header, then its planes deflated in strips.
struct WireFrame {
    std::shared_ptr<const Frame> frame;  // as grabbed: snapshots are written from it
    std::vector<uint8_t> message;
};

// Rows of a strip of a plane with rows of `rowBytes` bytes: strips of about a quarter megabyte,
// enough of them that the threads share even a small frame, each large enough that its deflate
// state and its worker's message cost little beside it.
int32_t StripRows(size_t rowBytes, int32_t height);

// Deflates the newest frame while a page waits for one, on threads of its own that share its
// strips, so that neither the grab loop nor the server waits for it and each frame costs one
// compression however many pages watch. A frame offered while another is deflated waits; a
// newer one replaces it.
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
    void Work();

    Sink onEncoded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const Frame> held_;         // the newest frame not yet taken
    std::shared_ptr<const Frame> current_;      // the frame being deflated
    int32_t stripRows_ = 0;                     // of the current frame
    std::vector<std::vector<uint8_t>> strips_;  // its strips, plane by plane
    size_t next_ = 0;                           // the first strip not yet taken by a thread
    size_t remaining_ = 0;                      // strips not yet deflated
    bool failed_ = false;                       // a strip of the current frame could not be
    bool wanted_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// A part of a whole frame message for a page's worker: the strips [first, first + count) as a
// message of their own (count 0: the header alone). False when the message is not a whole frame
// or the strips are not its.
bool FrameStrips(const std::vector<uint8_t>& message, uint32_t first, uint32_t count,
                 std::vector<uint8_t>* out);

// The rows of a frame message's strips (all of them in a whole frame's), each plane's as the
// frame holds them; false when the message is not exactly one such message.
bool DecodeWireFrame(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* planes);

}  // namespace kbacq::view
