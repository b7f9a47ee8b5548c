// The live view's frames: one grab's images laid out as the binary message that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Values.h"

namespace kbacq::view {

// One grabbed frame, laid out as the binary message that carries it.
struct Frame {
    uint32_t number = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t sampleBytes = 0;
    int32_t bits = 0;
    double grabbedAtMs = 0.0;
    std::vector<uint8_t> message;  // header, then the planes
    const uint8_t* Plane(int32_t channel) const;
};

// The frame message of the images a grab delivered; null when they cannot form one.
std::shared_ptr<const Frame> MakeFrame(uint32_t number, const Himage* images, int32_t count,
                                       double grabbedAtMs);

// Frames whose buffers serve again once nobody holds them: a fresh buffer of a large frame is a
// new mapping of the system's, each of its pages faulted in and zeroed, which cost more than the
// copy into it. Up to `keep` buffers wait for the next frames; from any thread, and frames may
// outlive the pool.
class FramePool {
public:
    explicit FramePool(size_t keep);
    // As MakeFrame, into a buffer of the pool when one waits.
    std::shared_ptr<const Frame> Make(uint32_t number, const Himage* images, int32_t count,
                                      double grabbedAtMs);
    size_t Waiting() const;    // buffers the pool keeps now
    uint64_t Created() const;  // buffers it has had to make

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
// The frame as HALCON image records pointing into it, for kbacq's PNG writer.
std::vector<Himage> ImagesOf(const Frame& frame);
double WallClockMs();

}  // namespace kbacq::view
