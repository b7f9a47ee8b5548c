// The pixel formats: what a (colour space, bits per channel) pair gives, from the output format
// asked of the SDK to the copy into HALCON's images. Open, the parameters color_space and
// bits_per_channel, the grab, kbacq and the benchmarks all read this one table, so a new format
// is one row here (and, when no copy below fits it, a kernel and its case in the grab).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "halcon/halcon.h"
#include "kbcamsdk/kbcamsdk.h"

// How a frame goes from the board's frame buffer into HALCON's images.
enum class FrameCopy : uint8_t {
    Gray8Clamped,  // one byte image; 255 is delivered as 254
    Gray16,        // one 16-bit image, the SDK's two bytes a pixel as they stand
    SplitBgr24,    // three-byte pixels into three byte images, third byte first, rows flipped
};

struct PixelFormat {
    const char* colorSpace;  // the word of open and of color_space
    int32_t bitsPerChannel;
    int32_t channels;        // the images a grab delivers; the grab knows the colour space by it
    bool opens;              // open accepts the pair; the others only bits_per_channel reaches
    bool sdkDepth;           // the SDK has a media type of this very depth
    uint32_t mediaType;      // the output format asked for with CameraSetIspOutFormat
    int32_t pixelType;       // HALCON's pixel type of each image
    int8_t significantBits;  // set on a 16-bit image; 0: a byte image
    FrameCopy copy;
    int32_t bytesPerPixel;  // of the SDK's output in the frame buffer
};

inline constexpr const char kColorSpaceGray[] = "Gray";
inline constexpr const char kColorSpaceBgr24[] = "BGR24";

namespace pixel_format_detail {

constexpr bool kOpens = true;
constexpr bool kSetOnly = false;
constexpr bool kSdkDepth = true;
constexpr bool kNoSdkDepth = false;

using C = FrameCopy;

// The colour space's order is that of color_space's value list. Gray deeper than 8 bits comes
// as Mono16 so that the 16-bit copy reads two real bytes a pixel, whatever the depth; colour
// is always BGR8 and delivered as bytes, whatever bits_per_channel says.
// clang-format off
inline constexpr PixelFormat kPixelFormats[] = {
    {kColorSpaceBgr24, 8,  3, kOpens,   kSdkDepth,   kMediaTypeBGR8,   BYTE_IMAGE,  0,  C::SplitBgr24,   3},
    {kColorSpaceBgr24, 10, 3, kSetOnly, kNoSdkDepth, kMediaTypeBGR8,   BYTE_IMAGE,  0,  C::SplitBgr24,   3},
    {kColorSpaceBgr24, 12, 3, kSetOnly, kNoSdkDepth, kMediaTypeBGR8,   BYTE_IMAGE,  0,  C::SplitBgr24,   3},
    {kColorSpaceBgr24, 14, 3, kSetOnly, kNoSdkDepth, kMediaTypeBGR8,   BYTE_IMAGE,  0,  C::SplitBgr24,   3},
    {kColorSpaceBgr24, 16, 3, kSetOnly, kNoSdkDepth, kMediaTypeBGR8,   BYTE_IMAGE,  0,  C::SplitBgr24,   3},
    {kColorSpaceGray,  8,  1, kOpens,   kSdkDepth,   kMediaTypeMono8,  BYTE_IMAGE,  0,  C::Gray8Clamped, 1},
    {kColorSpaceGray,  10, 1, kOpens,   kSdkDepth,   kMediaTypeMono16, UINT2_IMAGE, 16, C::Gray16,       2},
    {kColorSpaceGray,  12, 1, kOpens,   kSdkDepth,   kMediaTypeMono16, UINT2_IMAGE, 16, C::Gray16,       2},
    {kColorSpaceGray,  14, 1, kSetOnly, kNoSdkDepth, kMediaTypeMono16, UINT2_IMAGE, 16, C::Gray16,       2},
    {kColorSpaceGray,  16, 1, kSetOnly, kSdkDepth,   kMediaTypeMono16, UINT2_IMAGE, 16, C::Gray16,       2},
};
// clang-format on

// Open also takes these words, each for a colour space of the table.
struct ColorSpaceAlias {
    const char* word;
    const char* colorSpace;
};
inline constexpr ColorSpaceAlias kColorSpaceAliases[] = {{"RAW", kColorSpaceGray}};

}  // namespace pixel_format_detail

using pixel_format_detail::kColorSpaceAliases;
using pixel_format_detail::kPixelFormats;

// The row of this very pair, or null.
constexpr const PixelFormat* FindPixelFormat(std::string_view colorSpace, int32_t bits) {
    for (const PixelFormat& format : kPixelFormats)
        if (colorSpace == format.colorSpace && format.bitsPerChannel == bits) return &format;
    return nullptr;
}

// The row that holds a depth for a channel count: the shallowest at least as deep, so that
// every depth up to the deepest row has a container; null beyond it.
constexpr const PixelFormat* PixelFormatHolding(int32_t channels, int32_t bits) {
    const PixelFormat* found = nullptr;
    for (const PixelFormat& format : kPixelFormats) {
        if (format.channels != channels || format.bitsPerChannel < bits) continue;
        if (found == nullptr || format.bitsPerChannel < found->bitsPerChannel) found = &format;
    }
    return found;
}

// The deepest row of a channel count, or null.
constexpr const PixelFormat* DeepestPixelFormat(int32_t channels) {
    const PixelFormat* found = nullptr;
    for (const PixelFormat& format : kPixelFormats)
        if (format.channels == channels &&
            (found == nullptr || format.bitsPerChannel > found->bitsPerChannel))
            found = &format;
    return found;
}

// The most bytes a pixel any format puts into the frame buffer, which is sized for it.
constexpr int32_t MaxBytesPerPixel() {
    int32_t most = 0;
    for (const PixelFormat& format : kPixelFormats)
        if (format.bytesPerPixel > most) most = format.bytesPerPixel;
    return most;
}

// ---- Lists drawn from the table --------------------------------------------------------------

// Whether row `index` is the first row of its colour space. Rows are known by index, not by
// address: GCC's sanitizers make a comparison of a row's address no constant expression.
constexpr bool FirstOfColorSpace(size_t index) {
    for (size_t i = 0; i < index; ++i)
        if (std::string_view(kPixelFormats[i].colorSpace) == kPixelFormats[index].colorSpace)
            return false;
    return index < std::size(kPixelFormats);
}

constexpr size_t ColorSpaceCount() {
    size_t count = 0;
    for (size_t i = 0; i < std::size(kPixelFormats); ++i)
        if (FirstOfColorSpace(i)) ++count;
    return count;
}

// The distinct depths of the rows that `keep` selects, in rising order, written into `depths`
// when given; the count.
template <typename Keep>
constexpr size_t CollectDepths(Keep keep, int32_t* depths) {
    // Depths are compared, not row addresses (see FirstOfColorSpace).
    size_t count = 0;
    int32_t last = INT32_MIN;
    while (true) {
        bool found = false;
        int32_t next = INT32_MAX;
        for (const PixelFormat& format : kPixelFormats)
            if (keep(format) && format.bitsPerChannel > last && format.bitsPerChannel <= next) {
                next = format.bitsPerChannel;
                found = true;
            }
        if (!found) return count;
        last = next;
        if (depths != nullptr) depths[count] = last;
        ++count;
    }
}

inline constexpr auto kOpenedFormats = [](const PixelFormat& format) { return format.opens; };
inline constexpr auto kAnyFormat = [](const PixelFormat&) { return true; };

namespace pixel_format_detail {

consteval bool RowsAgree() {
    for (size_t i = 0; i < std::size(kPixelFormats); ++i)
        for (size_t j = i + 1; j < std::size(kPixelFormats); ++j) {
            const PixelFormat& a = kPixelFormats[i];
            const PixelFormat& b = kPixelFormats[j];
            if (std::string_view(a.colorSpace) != b.colorSpace) continue;
            if (a.channels != b.channels || a.bitsPerChannel == b.bitsPerChannel) return false;
        }
    return true;
}
static_assert(RowsAgree(), "each pair has one row, and a colour space one channel count");

}  // namespace pixel_format_detail
