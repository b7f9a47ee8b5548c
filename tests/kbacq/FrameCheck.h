// PNG files read back with libpng and compared with the frames the simulator says they hold.
// Free of GoogleTest, so that a plain program can check files written elsewhere (Windows).
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kbcamsdk/kbcamsdk.h"
#include "kbcamsdk/kbcamsim.h"
#include "sdk/SdkExportDeclarations.h"

namespace kbacq_test {

constexpr int kDeviceListCapacity = 256;

inline size_t BytesPerPixel(uint32_t format) {
    return format == kMediaTypeBGR8 ? 3 : format == kMediaTypeMono16 ? 2 : 1;
}

// The PNG files of a directory, by name.
inline std::vector<std::string> PngFiles(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (entry.path().extension() == ".png") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct PngImage {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = -1;
    int channels = 0;
    int significantBits = 0;       // the sBIT chunk's first count, 0 without one
    std::vector<uint8_t> samples;  // rows top to bottom; 16-bit samples in native byte order
};

// libpng reports a damaged file by a long jump: the two steps below construct nothing that the
// jump could skip.
inline bool ReadPngHeader(png_structp png, png_infop info, FILE* file, PngImage* image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->bitDepth = png_get_bit_depth(png, info);
    image->colorType = png_get_color_type(png, info);
    image->channels = png_get_channels(png, info);
    png_color_8p significant = nullptr;
    if (png_get_sBIT(png, info, &significant) != 0 && significant != nullptr)
        image->significantBits =
            image->colorType == PNG_COLOR_TYPE_GRAY ? significant->gray : significant->red;
    const uint16_t probe = 1;
    if (image->bitDepth == 16 && *reinterpret_cast<const uint8_t*>(&probe) == 1) png_set_swap(png);
    png_read_update_info(png, info);
    return true;
}

inline bool ReadPngRows(png_structp png, uint8_t* samples, size_t rowBytes, uint32_t height) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, samples + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    return true;
}

inline PngImage ReadPng(const std::string& path) {
    PngImage image;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr && ReadPngHeader(png, info, file, &image)) {
        const size_t rowBytes = png_get_rowbytes(png, info);
        image.samples.resize(rowBytes * image.height);
        image.valid = ReadPngRows(png, image.samples.data(), rowBytes, image.height);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

// The PNG's pixels laid out as the SDK's processed buffer: gray as it is (16-bit little-endian),
// colour re-interleaved as blue, green, red and bottom-up, as the SDK's colour buffer runs (the
// interface's flip makes it upright in the planes and so in the file).
inline std::vector<uint8_t> AsSdkBuffer(const PngImage& image) {
    const size_t width = image.width, height = image.height;
    std::vector<uint8_t> buffer;
    if (image.channels == 1 && image.bitDepth == 8) return image.samples;
    if (image.channels == 1 && image.bitDepth == 16) {
        buffer.resize(width * height * 2);
        for (size_t i = 0; i < width * height; ++i) {
            uint16_t v = 0;
            std::memcpy(&v, image.samples.data() + i * 2, 2);
            buffer[i * 2] = static_cast<uint8_t>(v & 0xFF);
            buffer[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        return buffer;
    }
    buffer.resize(width * height * 3);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = image.samples.data() + y * width * 3;
        uint8_t* target = buffer.data() + (height - 1 - y) * width * 3;
        for (size_t x = 0; x < width; ++x) {
            target[x * 3 + 0] = row[x * 3 + 2];
            target[x * 3 + 1] = row[x * 3 + 1];
            target[x * 3 + 2] = row[x * 3 + 0];
        }
    }
    return buffer;
}

// A camera of the test's own simulator, open so that it answers frame questions under the
// settings kbacq's camera had: the defaults.
class SimulatedCamera {
public:
    explicit SimulatedCamera(int index) {
        std::vector<DeviceInfoRecord> list(kDeviceListCapacity);
        int count = kDeviceListCapacity;
        if (CameraEnumerateDevice(list.data(), &count) != kCameraStatusSuccess) return;
        for (int i = 0; i < count; ++i)
            if (static_cast<int>(list[i].deviceIndex) == index &&
                CameraInit(&list[i], -1, -1, &handle_) == kCameraStatusSuccess) {
                index_ = index;
                return;
            }
    }
    ~SimulatedCamera() {
        if (handle_ != 0) CameraUnInit(handle_);
    }
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    bool IsOpen() const { return handle_ != 0; }

    bool FrameNumber(const std::vector<uint8_t>& buffer, uint32_t format, int width, int height,
                     uint32_t* number) const {
        return KbSimReadFrameNumber(index_, buffer.data(), format, width, height, number) ==
               kCameraStatusSuccess;
    }

    std::vector<uint8_t> ExpectedFrame(uint32_t number, uint32_t format, int* width,
                                       int* height) const {
        if (KbSimExpectedFrame(index_, number, format, nullptr, 0, width, height) !=
            kCameraStatusSuccess)
            return {};
        std::vector<uint8_t> frame(static_cast<size_t>(*width) * *height * BytesPerPixel(format));
        if (KbSimExpectedFrame(index_, number, format, frame.data(), frame.size(), width, height) !=
            kCameraStatusSuccess)
            return {};
        return frame;
    }

private:
    int index_ = -1;
    CameraHandle handle_ = 0;
};

// Positions where the written frame differs from the simulator's; gray 8-bit frames are
// delivered with 255 as 254.
inline size_t Mismatches(const std::vector<uint8_t>& written, const std::vector<uint8_t>& expected,
                         uint32_t format, size_t* first) {
    size_t count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t want = format == kMediaTypeMono8 && expected[i] == 255 ? 254 : expected[i];
        if (written[i] != want && count++ == 0) *first = i;
    }
    return count;
}

}  // namespace kbacq_test
