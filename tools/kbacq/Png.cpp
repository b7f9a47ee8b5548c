// PNG files of HALCON images: one gray channel, or three planes interleaved as RGB.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Kbacq.h"

namespace kbacq {
namespace {

constexpr int32_t kGrayChannels = 1;
constexpr int32_t kColorChannels = 3;
// Frames are written as they come: speed matters more than the last bytes of size.
constexpr int kCompressionLevel = 1;

// LayoutOf fills this only once every check has passed, so later code relies on positive sizes, 1
// or 3 channels and 1 or 2 bytes per sample.
struct PngLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
};

// The first image is the reference the others must match. On failure only `error` is set and
// `layout` keeps its zeros.
bool LayoutOf(const Himage* images, int32_t count, PngLayout* layout, std::string* error) {
    if (images == nullptr || (count != kGrayChannels && count != kColorChannels)) {
        *error = "cannot write " + std::to_string(count) + " channels";
        return false;
    }
    const Himage& first = images[0];
    // Starts at 0 although the first image matches itself, because its pixel pointer needs the
    // null check too.
    for (int32_t i = 0; i < count; ++i) {
        const Himage& image = images[i];
        if (image.kind != first.kind || image.width != first.width ||
            image.height != first.height || image.pixel.p == nullptr) {
            *error = "the channels differ in type or size";
            return false;
        }
    }
    if (first.kind != BYTE_IMAGE && first.kind != UINT2_IMAGE) {
        *error = "cannot write pixel type " + std::to_string(first.kind);
        return false;
    }
    // These are libpng's own size limits; testing them here reports the size before any file is
    // created.
    if (first.width <= 0 || first.height <= 0 || first.width > PNG_USER_WIDTH_MAX ||
        first.height > PNG_USER_HEIGHT_MAX) {
        *error = "cannot write an image of " + std::to_string(first.width) + "x" +
                 std::to_string(first.height);
        return false;
    }
    layout->width = first.width;
    layout->height = first.height;
    layout->channels = count;
    layout->bytesPerSample = first.kind == BYTE_IMAGE ? 1 : 2;
    return true;
}

// One PNG row from row `y` of the channels, samples interleaved in native byte order.
void FillRow(const Himage* images, const PngLayout& layout, int32_t y, uint8_t* row) {
    // As size_t these keep the offsets below out of 32-bit arithmetic: row 50000 of a 60000-wide
    // plane starts at sample 3,000,000,000. Rows are taken as tightly packed, with no padding.
    const size_t rowSamples = static_cast<size_t>(layout.width);
    const size_t sampleBytes = static_cast<size_t>(layout.bytesPerSample);
    if (layout.channels == kGrayChannels) {
        std::memcpy(row, static_cast<const uint8_t*>(images[0].pixel.p) + y * rowSamples * sampleBytes,
                    rowSamples * sampleBytes);
        return;
    }
    for (int32_t c = 0; c < layout.channels; ++c) {
        const uint8_t* plane =
            static_cast<const uint8_t*>(images[c].pixel.p) + y * rowSamples * sampleBytes;
        // Each pass fills every third sample. With 16-bit RGB, x = 2 and c = 1, bytes 4-5 of the
        // plane go to (2 * 3 + 1) * 2 = 14 in the row.
        for (size_t x = 0; x < rowSamples; ++x)
            std::memcpy(row + (x * layout.channels + c) * sampleBytes, plane + x * sampleBytes,
                        sampleBytes);
    }
}

// A plain array rather than a std::string, so the jump out of libpng skips no destructor.
struct PngFailure {
    char message[256];
};

// libpng requires that an error handler not return. The text is copied first, cut to 255
// characters, and the jump then lands at the setjmp in EncodePng.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// Given in place of libpng's default handler, which prints warnings to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

bool IsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Only plain records live across the jump: the row buffer is the caller's.
bool EncodePng(FILE* file, const Himage* images, const PngLayout& layout, uint8_t* row,
               PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(failure->message, sizeof failure->message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure->message, sizeof failure->message, "libpng could not start");
        return false;
    }
    // Returns 0 when first called and nonzero when OnPngError jumps back. `png` and `info` are not
    // changed between the two, so their values are still defined for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bytesPerSample * 8,
                 layout.channels == kGrayChannels ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG keeps 16-bit samples most significant byte first.
    if (layout.bytesPerSample == 2 && IsLittleEndian()) png_set_swap(png);
    for (int32_t y = 0; y < layout.height; ++y) {
        FillRow(images, layout, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The image is checked before fopen, since "wb" empties an existing file: a refused image leaves
// it untouched.
bool WritePng(const std::string& path, const Himage* images, int32_t count, std::string* error) {
    PngLayout layout;
    if (!LayoutOf(images, count, &layout, error)) return false;
    std::vector<uint8_t> row(static_cast<size_t>(layout.width) * layout.channels *
                             layout.bytesPerSample);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    PngFailure failure{};
    bool written = EncodePng(file, images, layout, row.data(), &failure);
    if (!written) *error = path + ": " + failure.message;
    // A full disk shows at the last flush.
    if (std::fclose(file) != 0 && written) {
        written = false;
        *error = path + ": " + std::strerror(errno);
    }
    // Leaves no truncated PNG behind; the stream is already closed, as Windows needs for the
    // removal.
    if (!written) std::remove(path.c_str());
    return written;
}

}  // namespace kbacq
