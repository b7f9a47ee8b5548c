// A frame's plane as it travels to the pages: each row's samples as differences from the sample
// to their left (modulo the sample's range), deflated (raw RFC 1951, no header) with run-length
// matches only. Smooth and patterned pictures shrink to a fraction; noise costs little time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbacq::view {

// One deflate state, kept for the next plane; not shared between threads.
class PlaneDeflater {
public:
    PlaneDeflater();
    ~PlaneDeflater();
    PlaneDeflater(const PlaneDeflater&) = delete;
    PlaneDeflater& operator=(const PlaneDeflater&) = delete;

    // `plane`: `height` rows of `width` samples of `sampleBytes` (1, or 2 little-endian) bytes.
    // False, with `out` empty, when the sizes are none a plane can have.
    bool Deflate(const uint8_t* plane, int32_t width, int32_t height, int32_t sampleBytes,
                 std::vector<uint8_t>* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The plane back from what Deflate wrote; false when `data` is not exactly one such plane of
// these sizes (too short, too long, or not deflate).
bool InflatePlane(const uint8_t* data, size_t size, int32_t width, int32_t height,
                  int32_t sampleBytes, std::vector<uint8_t>* plane);

}  // namespace kbacq::view
