// A grabbed frame as the binary message that carries it to the pages.
#include <chrono>
#include <cstring>

#include "Protocol.h"
#include "View.h"

namespace kbacq::view {
namespace {

// Packs one or three camera images into a single buffer, header first and then the planes back to
// back, and lends the pixels out again as images. MakeFrame checks the input and writes the
// samples undeflated; FrameEncoder later copies the header and fills in the form and the plane
// sizes, which stay zero here. Plane holds the offset arithmetic that the encoder and ImagesOf
// depend on, so it must change together with the layout MakeFrame writes.
constexpr int32_t kMaxChannels = 3;

// The bytes go lowest first on every machine: 0x01020304 is stored as 04 03 02 01. The caller has
// sized the buffer; nothing is checked here.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutF64(std::vector<uint8_t>& bytes, size_t at, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

// Planes follow the header without padding: for 640 x 480 two-byte samples, plane 1 starts at 64 +
// 614400 = 614464. The channel is not checked against the frame's.
const uint8_t* Frame::Plane(int32_t channel) const {
    return message.data() + kFrameHeaderBytes +
           static_cast<size_t>(channel) * static_cast<size_t>(width) * height * sampleBytes;
}

double WallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<const Frame> MakeFrame(uint32_t number, const Himage* images, int32_t count,
                                       double grabbedAtMs) {
    if (images == nullptr || (count != 1 && count != kMaxChannels)) return nullptr;
    const Himage& first = images[0];
    if (first.kind != BYTE_IMAGE && first.kind != UINT2_IMAGE) return nullptr;
    if (first.width <= 0 || first.height <= 0) return nullptr;
    for (int32_t c = 0; c < count; ++c) {
        // One plane size, taken from the first image, serves each copy below, so a smaller image
        // would be read past its end.
        if (images[c].kind != first.kind || images[c].width != first.width ||
            images[c].height != first.height || images[c].pixel.p == nullptr)
            return nullptr;
    }
    auto frame = std::make_shared<Frame>();
    frame->number = number;
    frame->width = first.width;
    frame->height = first.height;
    frame->channels = count;
    frame->sampleBytes = first.kind == BYTE_IMAGE ? 1 : 2;
    frame->bits = first.kind == BYTE_IMAGE ? 8 : first.pixel.u.num_bits;
    // A depth of 9 to 16 in a two-byte image is kept, 12 for instance; 0 or 8 becomes 16, and byte
    // images stay at 8.
    if (frame->bits <= 8 || frame->bits > 16) frame->bits = frame->sampleBytes * 8;
    frame->grabbedAtMs = grabbedAtMs;
    const size_t planeBytes = static_cast<size_t>(first.width) * first.height * frame->sampleBytes;
    frame->message.resize(kFrameHeaderBytes + planeBytes * count);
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
            for (size_t i = 0; i < n; ++i) {
                target[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
                target[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
            }
        }
        target += planeBytes;
    }
    return frame;
}

// The images borrow the frame's own buffer and own nothing, so the frame must outlive them.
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
            image.pixel.u.num_bits = static_cast<int8_t>(frame.bits);
        }
    }
    return images;
}

}  // namespace kbacq::view
