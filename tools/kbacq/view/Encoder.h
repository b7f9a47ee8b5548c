// Frames as the pages are sent them: deflated once, on threads of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Frame.h"

namespace kbacq::view {

// Strips of a frame as a message of their own: its header and their sizes, then their bytes
// where the frame keeps them, which the frame's owner keeps while they are written.
struct FramePart {
    std::vector<uint8_t> head;
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    size_t Size() const;
    std::vector<uint8_t> Bytes() const;  // the message in one piece
};

// A frame as the pages are sent it, deflated in strips by the encoder's threads: a page's header
// request is answered as the frame is taken, each band of strips a worker asks for as soon as
// its strips are done, and the whole message once all are. From any thread.
class WireFrame {
public:
    WireFrame(std::shared_ptr<const Frame> frame, int32_t stripRows);

    const std::shared_ptr<const Frame> frame;  // as grabbed: snapshots are written from it
    const int32_t stripRows;
    const uint32_t strips;  // rows of strips, each with every plane's

    // The header alone (no strips in it), as a frame's header request is answered.
    FramePart Head() const;
    enum class Part { kReady, kPending, kNone };
    // Strips [first, first + count) as a message of their own: kPending while one is not yet
    // done, kNone when they are not the frame's or it could not be deflated.
    Part Strips(uint32_t first, uint32_t count, FramePart* out) const;
    // The whole frame message, once the encoder has handed the frame on (empty before).
    FramePart Whole() const;
    bool Failed() const;

private:
    friend class FrameEncoder;
    // Part `index` (strip index / channels, plane index % channels) is done, or could not be.
    // True when it was the frame's last.
    bool Done(size_t index, std::vector<uint8_t>* bytes, bool deflated);

    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> parts_;  // each strip of each plane, strip by strip
    std::vector<int32_t> waiting_;             // a strip's planes not yet done
    size_t remaining_ = 0;
    bool failed_ = false;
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

    // `onEncoded` with each frame whose strips are all done; `onTaken` as a frame's deflate
    // begins, `onProgress` as a strip of it is done (on the encoder's threads).
    explicit FrameEncoder(Sink onEncoded, Sink onTaken = {}, Sink onProgress = {});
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

    Sink onEncoded_, onTaken_, onProgress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const Frame> held_;   // the newest frame not yet taken
    std::shared_ptr<WireFrame> current_;  // the frame being deflated
    size_t next_ = 0;                     // its first part not yet taken by a thread
    size_t count_ = 0;                    // its parts: every plane's strips
    bool wanted_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// The rows of a frame message's strips (all of them in a whole frame's), each plane's as the
// frame holds them; false when the message is not exactly one such message.
bool DecodeWireFrame(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* planes);

}  // namespace kbacq::view
