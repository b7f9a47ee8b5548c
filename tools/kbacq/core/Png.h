// PNG files (or their bytes) of HALCON images: one gray channel, or three planes as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halcon/standin.h"

namespace kbacq {

// The zlib level of every file: frames are written as they come, so speed matters more than the
// last bytes of size.
inline constexpr int kPngCompressionLevel = 1;

// Writes one gray image or three planes (red, green, blue) as a PNG file of 8 or 16 bits a
// sample. The file is written under a temporary name beside `path` and renamed to `path` only
// when whole, so that no reader and no interruption ever sees part of a frame at its name;
// nothing at `path` is followed or written through. False with `error` set when the images
// cannot form one or the file cannot be written; then nothing is left of the attempt.
bool WritePng(const std::string& path, const Himage* images, int32_t count, std::string* error);

// How 16-bit samples are written: `significantBits` (1 to 16; 0 when not known) goes into the
// file's sBIT chunk; with `scale` the samples are stretched from that depth to 16 bits, for
// people to look at. 8-bit images are written as they are.
struct PngForm {
    int significantBits = 0;
    bool scale = false;
};
bool WritePng(const std::string& path, const Himage* images, int32_t count, const PngForm& form,
              std::string* error);
// The same file's bytes into `bytes` instead, for a file that only travels.
bool EncodePng(const Himage* images, int32_t count, const PngForm& form,
               std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kbacq
