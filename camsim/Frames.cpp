// Frame pixels: the sensor pattern, its readout through a region, the frame-number stamp, the
// image processor, and an independent per-pixel computation of the processed image.
//
// Chart cameras take their raw frames from the image model (Model.cpp); the still pattern at
// sensor pixel (x, y): v = (x + 2y) mod 256; colour pixels hold B = v, G = v + 85,
// R = v + 170 (mod 256), so the three bytes always differ and each reaches 255; mono pixels hold
// v widened to the camera's deepest bit depth by repeating its high bits, so 255 becomes the
// full scale. The first 40 raw pixels of a frame carry its number (32 bits, least significant
// first) and a check byte, one bit a pixel, as full scale or 0. Raw frames run top to bottom;
// the processed BGR8 buffer bottom-up (IsBottomUp), so its last row holds the stamp.
#include <algorithm>
#include <array>
#include <cstring>

#include "SimCore.h"

namespace camsim {
namespace {

// Thirds of 255, which keep the three channels of a pixel as far apart as the byte allows.
constexpr int kColourOffsetGreen = 85;
constexpr int kColourOffsetRed = 170;

struct Sample {
    int b = 0, g = 0, r = 0;  // colour; mono uses b alone
};

// The largest value of that many bits: 255 for 8, 4095 for 12.
int FullScale(int depth) { return (1 << depth) - 1; }

// Shifts the byte up and fills the freed low bits with its own high bits. At depth 12, 0x80 gives
// 2048 | 8 = 2056, and 255 gives 4080 | 15 = 4095. Shifting right by depth - 8 returns the
// original byte, which the conversions to 8 bits rely on. The second shift limits this to depths
// up to 16.
int Widen8(int v8, int depth) {
    if (depth <= 8) return v8;
    return ((v8 << (depth - 8)) | (v8 >> (16 - depth))) & FullScale(depth);
}

// Fixed-point weighted sum. Adding half of the divisor before the shift rounds to nearest instead
// of down. The arguments run blue, green, red, in the order of the bytes in memory.
int Luma(int b, int g, int r) {
    return (kLumaRed * r + kLumaGreen * g + kLumaBlue * b + (1 << (kLumaShift - 1))) >> kLumaShift;
}

Sample SensorSample(const RawFormat& raw, int x, int y) {
    // The mask is the modulo 256: x = 300, y = 10 gives 320, so v is 64. In colour the pixel is
    // then B 64, G 149, R 234.
    const int v = (x + 2 * y) & 0xFF;
    Sample s;
    if (raw.colour) {
        s.b = v;
        s.g = (v + kColourOffsetGreen) & 0xFF;
        s.r = (v + kColourOffsetRed) & 0xFF;
    } else {
        s.b = Widen8(v, raw.depth);
    }
    return s;
}

// Computes one raw pixel from its definition, without the stamp. Raw (x, y) stands for the block
// of f by f sensor pixels whose top left corner is the region offset plus (x * f, y * f).
Sample ReadoutSample(const RawFormat& raw, const RegionGeometry& region, int x, int y) {
    const int f = region.factor;
    const int x0 = region.hOffset + x * f;
    const int y0 = region.vOffset + y * f;
    // Skipping reads just the corner pixel of the block. With a factor of 1 the block is a single
    // pixel, so the kind of reduction makes no difference.
    if (region.reduction == Reduction::None || region.reduction == Reduction::Skip || f == 1)
        return SensorSample(raw, x0, y0);
    Sample sum;
    for (int j = 0; j < f; ++j) {
        for (int i = 0; i < f; ++i) {
            const Sample s = SensorSample(raw, x0 + i, y0 + j);
            sum.b += s.b;
            sum.g += s.g;
            sum.r += s.r;
        }
    }
    const int full = raw.colour ? 0xFF : FullScale(raw.depth);
    // Summing saturates at full scale, as a pixel cannot hold more. Colour channels are summed and
    // limited separately.
    if (region.reduction == Reduction::Sum) {
        sum.b = std::min(sum.b, full);
        sum.g = std::min(sum.g, full);
        sum.r = std::min(sum.r, full);
        return sum;
    }
    // Adding n / 2 rounds the average to nearest. At the sensor origin with f = 2 the block holds
    // 0, 1, 2 and 3, so a mono 8-bit sum is 6 and the average is (6 + 2) / 4 = 2.
    const int n = f * f;
    return Sample{(sum.b + n / 2) / n, (sum.g + n / 2) / n, (sum.r + n / 2) / n};
}

// Packs the frame number into bits 0 to 31 and the check byte into bits 32 to 39. The check is the
// seed combined by exclusive or with the four bytes of the number, so one wrong bit anywhere in
// the 40 makes the two disagree.
uint64_t StampPayload(uint32_t frameNumber) {
    uint8_t check = kStampCheckSeed;
    for (int i = 0; i < 4; ++i) check ^= static_cast<uint8_t>(frameNumber >> (8 * i));
    return frameNumber | (static_cast<uint64_t>(check) << 32);
}

// A frame with fewer pixels than stamp bits carries no stamp at all, not a shortened one. Writer
// and reader both ask here, so they agree on which frames have one. The product is formed in 64
// bits to avoid overflow.
bool HasStamp(int width, int height) { return static_cast<int64_t>(width) * height >= kStampBits; }

// Raw pixel with its stamp, as the sensor delivers it.
Sample RawSample(const RawFormat& raw, const RegionGeometry& region, uint32_t frameNumber, int x,
                 int y) {
    // The stamp follows memory order, not a single row: in a region 16 pixels wide, bit 20 sits at
    // x = 4 of row 1.
    const int64_t index = static_cast<int64_t>(y) * region.width + x;
    if (HasStamp(region.width, region.height) && index < kStampBits) {
        const bool bit = (StampPayload(frameNumber) >> index) & 1;
        const int full = raw.colour ? 0xFF : FullScale(raw.depth);
        const int v = bit ? full : 0;
        return Sample{v, v, v};
    }
    return ReadoutSample(raw, region, x, y);
}

// Writes one raw pixel in the frame's layout. Deep mono samples go low byte first, and the readers
// here put them together in that order. Values must already fit the depth, as the casts would cut
// off higher bits.
void StoreSample(const RawFormat& raw, const Sample& s, uint8_t* p) {
    if (raw.colour) {
        p[0] = static_cast<uint8_t>(s.b);
        p[1] = static_cast<uint8_t>(s.g);
        p[2] = static_cast<uint8_t>(s.r);
    } else if (raw.bytesPerPixel == 1) {
        p[0] = static_cast<uint8_t>(s.b);
    } else {
        p[0] = static_cast<uint8_t>(s.b & 0xFF);
        p[1] = static_cast<uint8_t>(s.b >> 8);
    }
}

// --- the image processor ---

struct Converter {
    // Both members are references, so a Converter must not outlive the format and settings it was
    // made from.
    const RawFormat& raw;
    const IspSettings& isp;

    // One raw pixel into one output pixel.
    void operator()(const uint8_t* in, uint8_t* out) const {
        int b, g, r;
        if (raw.colour) {
            b = in[0];
            g = in[1];
            r = in[2];
        } else {
            const int v = raw.bytesPerPixel == 1 ? in[0] : in[0] | (in[1] << 8);
            b = g = r = v;
        }
        switch (isp.outFormat) {
            case kMediaTypeBGR8: {
                if (!raw.colour) {
                    // A deep mono sample loses its low bits here: at depth 12, 2056 becomes 128.
                    // The monochrome setting has no part in this, since the three channels are
                    // equal anyway.
                    b = g = r = b >> (raw.depth - 8);
                } else if (isp.monochrome) {
                    b = g = r = Luma(b, g, r);
                }
                // Inversion comes after the reduction to gray, so it acts on the final output
                // level.
                if (isp.inverse) {
                    b = 0xFF - b;
                    g = 0xFF - g;
                    r = 0xFF - r;
                }
                out[0] = static_cast<uint8_t>(b);
                out[1] = static_cast<uint8_t>(g);
                out[2] = static_cast<uint8_t>(r);
                return;
            }
            case kMediaTypeMono16: {
                // Colour is only 8 bits deep at this point, so its luma is widened to the output
                // depth. A mono value passes through as it is.
                int v = raw.colour ? Widen8(Luma(b, g, r), raw.outputDepth) : b;
                if (isp.inverse) v = FullScale(raw.outputDepth) - v;
                out[0] = static_cast<uint8_t>(v & 0xFF);
                out[1] = static_cast<uint8_t>(v >> 8);
                return;
            }
            default: {
                int v = raw.colour ? Luma(b, g, r) : b >> (raw.depth - 8);
                if (isp.inverse) v = 0xFF - v;
                out[0] = static_cast<uint8_t>(v);
                return;
            }
        }
    }
};

// True when the output bytes equal the raw bytes. An 8-bit mono frame going to Mono16 does not
// qualify, as each pixel grows to two bytes. Every setting that alters a pixel's value in the
// conversion has to be excluded here, or ConvertRows would silently skip it.
bool IsPlainCopy(const RawFormat& raw, const IspSettings& isp) {
    if (isp.inverse) return false;
    if (raw.colour) return isp.outFormat == kMediaTypeBGR8 && !isp.monochrome;
    if (raw.bytesPerPixel == 1) return isp.outFormat == kMediaTypeMono8;
    return isp.outFormat == kMediaTypeMono16;
}

// A final size counts only when both sides are positive, the same rule as in OutputSize; with just
// one of them set the frame keeps its own size.
bool HasGeometry(const IspSettings& isp) {
    return isp.mirrorH || isp.mirrorV || isp.rotation != 0 ||
           (isp.finalWidth > 0 && isp.finalHeight > 0);
}

// Converts raw rows [firstRow, endRow); with `bottomUp` raw row k lands in target row
// height - 1 - k.
void ConvertRows(const uint8_t* pixels, const RawFormat& raw, int width, int height,
                 const IspSettings& isp, bool bottomUp, uint8_t* target, int firstRow, int endRow) {
    const int outBytes = OutputBytesPerPixel(isp.outFormat);
    const size_t inRow = static_cast<size_t>(width) * raw.bytesPerPixel;
    const size_t outRow = static_cast<size_t>(width) * outBytes;
    // Rows are numbered within the whole frame, so bands with separate row ranges write separate
    // target rows. Bottom-up with a height of 4, raw rows 0 and 1 go to target rows 3 and 2.
    auto targetRow = [&](int y) {
        return target + static_cast<size_t>(bottomUp ? height - 1 - y : y) * outRow;
    };
    if (IsPlainCopy(raw, isp)) {
        // When the row order is unchanged, a band is one contiguous block and a single copy does.
        // Bottom-up reverses the rows, so they have to be copied one by one.
        if (!bottomUp) {
            std::memcpy(targetRow(firstRow), pixels + firstRow * inRow,
                        static_cast<size_t>(endRow - firstRow) * outRow);
            return;
        }
        for (int y = firstRow; y < endRow; ++y)
            std::memcpy(targetRow(y), pixels + y * inRow, outRow);
        return;
    }
    // The common conversions in tight loops the compiler vectorises.
    const bool inverseOnly =
        (!raw.colour && raw.bytesPerPixel == 1 && isp.outFormat == kMediaTypeMono8) ||
        (raw.colour && isp.outFormat == kMediaTypeBGR8 && !isp.monochrome);
    const bool colourToGray = raw.colour && isp.outFormat == kMediaTypeMono8;
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* in = pixels + y * inRow;
        uint8_t* out = targetRow(y);
        if (inverseOnly) {
            // The inversion needs no test of isp.inverse: without it, both combinations in
            // inverseOnly count as plain copies and have already returned above. Adding a
            // combination there that IsPlainCopy does not cover would invert it wrongly.
            for (size_t i = 0; i < outRow; ++i) out[i] = static_cast<uint8_t>(0xFF - in[i]);
            continue;
        }
        if (colourToGray) {
            // For a byte, exclusive or with 0xFF equals 255 minus the value, so the loop handles
            // both cases without a branch: 64 becomes 191.
            const int flip = isp.inverse ? 0xFF : 0;
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>(Luma(in[x * 3], in[x * 3 + 1], in[x * 3 + 2]) ^ flip);
            continue;
        }
        const Converter convert{raw, isp};
        for (int x = 0; x < width; ++x) convert(in + x * raw.bytesPerPixel, out + x * outBytes);
    }
}

}  // namespace

// Colour cameras deliver 8-bit BGR raw frames whatever their bit depth; outputDepth still keeps
// the deepest one, which Mono16 output is widened to. Mono cameras deeper than 8 bits use two
// bytes per pixel, with depths other than 10 and 12 labelled Mono16.
RawFormat RawFormatOf(const CameraDescription& camera) {
    RawFormat raw;
    const int deepest = DeepestBitDepth(camera);
    raw.colour = !camera.mono;
    raw.outputDepth = deepest;
    if (raw.colour) {
        raw.mediaType = kMediaTypeBGR8;
        raw.bytesPerPixel = 3;
        raw.depth = 8;
    } else if (deepest <= 8) {
        raw.mediaType = kMediaTypeMono8;
        raw.bytesPerPixel = 1;
        raw.depth = 8;
    } else {
        raw.mediaType = deepest == 10   ? kMediaTypeMono10
                        : deepest == 12 ? kMediaTypeMono12
                                        : kMediaTypeMono16;
        raw.bytesPerPixel = 2;
        raw.depth = deepest;
    }
    return raw;
}

// The highest set bit decides. Bits 0 to 15 stand for factors 2 to 17, and bits 16 to 31 repeat
// the same series: bit 0 gives 2, and so does bit 16. An empty mask means no reduction, and
// returning early for it keeps the loop below from running past bit 0.
int ReductionFactor(uint32_t mask) {
    if (mask == 0) return 1;
    int bit = 31;
    while (((mask >> bit) & 1u) == 0) --bit;
    return bit < 16 ? bit + 2 : bit - 14;
}

bool RegionOf(const CameraDescription& camera, const ResolutionRecord& record,
              RegionGeometry& region) {
    // The first non-empty mask decides, in the order the interface reads them.
    struct MaskReduction {
        uint32_t mask;
        Reduction reduction;
    };
    const MaskReduction masks[] = {{record.resampleMask, Reduction::Average},
                                   {record.binSumMask, Reduction::Sum},
                                   {record.binAverageMask, Reduction::Average},
                                   {record.skipMask, Reduction::Skip}};
    // Built in a local copy, so the caller's region stays unchanged when the record is refused.
    RegionGeometry r;
    for (const MaskReduction& m : masks) {
        if (m.mask != 0) {
            r.reduction = m.reduction;
            r.factor = ReductionFactor(m.mask);
            break;
        }
    }
    r.hOffset = record.hOffset;
    r.vOffset = record.vOffset;
    r.windowWidth = record.windowWidth;
    r.windowHeight = record.windowHeight;
    // The offsets are tested first, and the window is compared with what is left beyond them
    // instead of adding offset and size, which could overflow. On a sensor 1280 wide, an offset of
    // 1000 leaves room for at most 280.
    if (r.hOffset < 0 || r.vOffset < 0 || r.windowWidth < kMinSensorSide ||
        r.windowHeight < kMinSensorSide || r.windowWidth > camera.width - r.hOffset ||
        r.windowHeight > camera.height - r.vOffset)
        return false;
    // Division drops an incomplete last block, so a window of 101 with factor 2 gives 50 raw
    // columns and no block reaches outside the window.
    r.width = r.windowWidth / r.factor;
    r.height = r.windowHeight / r.factor;
    if (r.width < 1 || r.height < 1) return false;
    region = r;
    return true;
}

// Covers only the formats the image processor writes. The result is 0 for others, among them
// Mono10 and Mono12, which serve here as raw formats.
int OutputBytesPerPixel(uint32_t format) {
    switch (format) {
        case kMediaTypeMono8: return 1;
        case kMediaTypeMono16: return 2;
        case kMediaTypeBGR8: return 3;
        default: return 0;
    }
}

void OutputSize(const IspSettings& isp, int rawWidth, int rawHeight, int& width, int& height) {
    // Odd rotation codes, 1 and 3, are quarter turns and swap the sides, so 640 x 480 becomes 480
    // x 640. A final size then replaces both sides and need not keep the proportions.
    const bool quarter = (isp.rotation & 1) != 0;
    width = quarter ? rawHeight : rawWidth;
    height = quarter ? rawWidth : rawHeight;
    if (isp.finalWidth > 0 && isp.finalHeight > 0) {
        width = isp.finalWidth;
        height = isp.finalHeight;
    }
}

// Fills a whole raw frame with the still pattern, without a stamp; StampFrameNumber adds that. The
// quick path must give the same pixels as ReadoutSample, which ComputeExpectedFrame uses.
void BuildBasePattern(const CameraDescription&, const RawFormat& raw, const RegionGeometry& region,
                      uint8_t* pixels) {
    // Readouts that take one sensor pixel per raw pixel: v straight from its coordinates.
    if (region.factor == 1 || region.reduction == Reduction::Skip) {
        // Widening depends only on v, so the 256 results are worked out once and not for each
        // pixel.
        std::array<uint16_t, 256> widened{};
        for (int v = 0; v < 256; ++v) widened[v] = static_cast<uint16_t>(Widen8(v, raw.depth));
        const int f = region.factor;
        for (int y = 0; y < region.height; ++y) {
            uint8_t* p = pixels + static_cast<size_t>(y) * region.width * raw.bytesPerPixel;
            // The pattern's value at the row's first column; along the row it grows by f per raw
            // pixel, as each one steps f sensor pixels. The byte casts below do the modulo 256 for
            // green and red.
            const int base = region.hOffset + 2 * (region.vOffset + y * f);
            for (int x = 0; x < region.width; ++x) {
                const int v = (base + x * f) & 0xFF;
                if (raw.colour) {
                    *p++ = static_cast<uint8_t>(v);
                    *p++ = static_cast<uint8_t>(v + kColourOffsetGreen);
                    *p++ = static_cast<uint8_t>(v + kColourOffsetRed);
                } else if (raw.bytesPerPixel == 1) {
                    *p++ = static_cast<uint8_t>(v);
                } else {
                    *p++ = static_cast<uint8_t>(widened[v] & 0xFF);
                    *p++ = static_cast<uint8_t>(widened[v] >> 8);
                }
            }
        }
        return;
    }
    for (int y = 0; y < region.height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * region.width * raw.bytesPerPixel;
        for (int x = 0; x < region.width; ++x)
            StoreSample(raw, ReadoutSample(raw, region, x, y), row + x * raw.bytesPerPixel);
    }
}

void StampFrameNumber(uint8_t* pixels, const RawFormat& raw, int width, int height,
                      uint32_t frameNumber) {
    // Leaves small frames untouched, matching RawSample. Otherwise the first 40 pixels in memory
    // are overwritten, so this has to run after the picture has been written.
    if (!HasStamp(width, height)) return;
    const uint64_t payload = StampPayload(frameNumber);
    const int full = raw.colour ? 0xFF : FullScale(raw.depth);
    for (int k = 0; k < kStampBits; ++k) {
        const int v = ((payload >> k) & 1) ? full : 0;
        StoreSample(raw, Sample{v, v, v}, pixels + k * raw.bytesPerPixel);
    }
}

void ProcessFrame(const uint8_t* pixels, const RawFormat& raw, int width, int height,
                  const IspSettings& isp, uint8_t* target, BandPool* pool) {
    // The caller's own buffers (its thread's); the bands only write into them.
    const int bands = pool != nullptr ? BandCount(static_cast<int64_t>(width) * height) : 1;
    if (isp.tone.active) {
        // Kept from frame to frame on the calling thread, so frames of the same size do not
        // allocate again. Tone works on raw pixels and therefore comes before any conversion or
        // turning; from here on the pixels pointer means the toned copy.
        thread_local std::vector<uint8_t> toned;
        toned.resize(static_cast<size_t>(width) * height * raw.bytesPerPixel);
        ApplyTone(raw, width, height, isp.tone, pixels, toned.data(), pool, bands);
        pixels = toned.data();
    }
    const bool bottomUp = IsBottomUp(isp.outFormat);
    // With no mirror, turn or resize, the conversion writes straight into the target and settles
    // the row order itself.
    if (!HasGeometry(isp)) {
        InBands(pool, bands, height, [&](int, int firstRow, int endRow) {
            ConvertRows(pixels, raw, width, height, isp, bottomUp, target, firstRow, endRow);
        });
        return;
    }
    // Convert first, then move pixels: mirror in raw orientation, turn clockwise, resize.
    const int outBytes = OutputBytesPerPixel(isp.outFormat);
    thread_local std::vector<uint8_t> converted;
    converted.resize(static_cast<size_t>(width) * height * outBytes);
    // By its address: in a band the name would be the band thread's own object.
    uint8_t* convertedPixels = converted.data();
    InBands(pool, bands, height, [&](int, int firstRow, int endRow) {
        // Row order is passed as top-down here even for a bottom-up format. The flip is made once,
        // in the last pass; doing it here too would cancel it.
        ConvertRows(pixels, raw, width, height, isp, false, convertedPixels, firstRow, endRow);
    });

    int outWidth = 0, outHeight = 0;
    OutputSize(isp, width, height, outWidth, outHeight);
    const bool quarter = (isp.rotation & 1) != 0;
    const int turnedWidth = quarter ? height : width;
    const int turnedHeight = quarter ? width : height;
    const bool resized = isp.finalWidth > 0 && isp.finalHeight > 0;

    // Each output column and row index picks one turned column and row.
    std::vector<int> column(outWidth), row(outHeight);
    for (int i = 0; i < outWidth; ++i)
        column[i] =
            resized ? static_cast<int>(static_cast<int64_t>(i) * turnedWidth / outWidth) : i;
    for (int i = 0; i < outHeight; ++i)
        row[i] = resized ? static_cast<int>(static_cast<int64_t>(i) * turnedHeight / outHeight) : i;

    // A clockwise quarter turn takes raw (x, y) to (H - 1 - y, x), so turned (tx, ty) comes
    // from raw (ty, H - 1 - tx): with a quarter turn an output column picks a raw row and an
    // output row a raw column.
    auto mirrorX = [&](int x) { return isp.mirrorH ? width - 1 - x : x; };
    auto mirrorY = [&](int y) { return isp.mirrorV ? height - 1 - y : y; };
    std::vector<int> fromColumn(outWidth), fromRow(outHeight);
    for (int ox = 0; ox < outWidth; ++ox) {
        const int tx = column[ox];
        switch (isp.rotation) {
            // With a raw height of 480 and no mirror, output column 0 reads raw row 479: the
            // bottom row of the raw picture becomes the left column.
            case 1: fromColumn[ox] = mirrorY(height - 1 - tx); break;  // a raw row
            case 2: fromColumn[ox] = mirrorX(width - 1 - tx); break;
            case 3: fromColumn[ox] = mirrorY(tx); break;  // a raw row
            default: fromColumn[ox] = mirrorX(tx); break;
        }
    }
    for (int oy = 0; oy < outHeight; ++oy) {
        const int ty = row[oy];
        switch (isp.rotation) {
            case 1: fromRow[oy] = mirrorX(ty); break;  // a raw column
            case 2: fromRow[oy] = mirrorY(height - 1 - ty); break;
            case 3: fromRow[oy] = mirrorX(width - 1 - ty); break;  // a raw column
            default: fromRow[oy] = mirrorY(ty); break;
        }
    }
    const uint8_t* src = convertedPixels;
    const size_t stride = static_cast<size_t>(width) * outBytes;
    // Bands split the output rows here, not the raw ones. Each writes only its own target rows but
    // may read from anywhere in the converted frame, so the conversion pass must be complete
    // first.
    InBands(pool, bands, outHeight, [&](int, int firstRow, int endRow) {
        for (int oy = firstRow; oy < endRow; ++oy) {
            const int targetRow = bottomUp ? outHeight - 1 - oy : oy;
            uint8_t* out = target + static_cast<size_t>(targetRow) * outWidth * outBytes;
            for (int ox = 0; ox < outWidth; ++ox) {
                // After a quarter turn the two tables change roles: fromColumn holds raw rows and
                // is multiplied by the stride, and fromRow holds raw columns.
                const size_t offset = quarter ? static_cast<size_t>(fromColumn[ox]) * stride +
                                                    static_cast<size_t>(fromRow[oy]) * outBytes
                                              : static_cast<size_t>(fromRow[oy]) * stride +
                                                    static_cast<size_t>(fromColumn[ox]) * outBytes;
                std::memcpy(out + static_cast<size_t>(ox) * outBytes, src + offset, outBytes);
            }
        }
    });
}

namespace {

// The raw pixel that output pixel (ox, oy) shows, undoing resize, turn and mirrors in turn.
void SourceOf(const RegionGeometry& region, const IspSettings& isp, int outWidth, int outHeight,
              int ox, int oy, int& x, int& y) {
    const int w = region.width, h = region.height;
    const bool quarter = (isp.rotation & 1) != 0;
    const int turnedWidth = quarter ? h : w;
    const int turnedHeight = quarter ? w : h;
    int tx = ox, ty = oy;
    if (isp.finalWidth > 0 && isp.finalHeight > 0) {
        tx = static_cast<int>(static_cast<int64_t>(ox) * turnedWidth / outWidth);
        ty = static_cast<int>(static_cast<int64_t>(oy) * turnedHeight / outHeight);
    }
    int mx = tx, my = ty;
    switch (isp.rotation) {
        case 1:
            mx = ty;
            my = h - 1 - tx;
            break;
        case 2:
            mx = w - 1 - tx;
            my = h - 1 - ty;
            break;
        case 3:
            mx = w - 1 - ty;
            my = tx;
            break;
        default: break;
    }
    x = isp.mirrorH ? w - 1 - mx : mx;
    y = isp.mirrorV ? h - 1 - my : my;
}

}  // namespace

// Works pixel by pixel from the definitions, without bands or the quick paths of ProcessFrame, so
// the two results can be compared. Luma, Widen8 and StoreSample are shared, so a change in them
// alters both sides alike. The target must hold the size OutputSize gives, with no padding between
// rows.
void ComputeExpectedFrame(const CameraDescription& camera, const RawFormat& raw,
                          const RegionGeometry& region, const IspSettings& isp,
                          uint32_t frameNumber, const FrameExposure* exposure, uint8_t* target) {
    // The raw frame from its definition: the chart's model, or the still pattern.
    std::vector<uint8_t> rawFrame(static_cast<size_t>(region.width) * region.height *
                                  raw.bytesPerPixel);
    for (int y = 0; y < region.height; ++y) {
        for (int x = 0; x < region.width; ++x) {
            uint8_t* p =
                rawFrame.data() + (static_cast<size_t>(y) * region.width + x) * raw.bytesPerPixel;
            const int64_t index = static_cast<int64_t>(y) * region.width + x;
            // A null exposure means the still pattern. On a chart the stamp pixels are still taken
            // from RawSample, since the stamp covers the chart as well.
            if (exposure == nullptr ||
                (HasStamp(region.width, region.height) && index < kStampBits)) {
                StoreSample(raw, RawSample(raw, region, frameNumber, x, y), p);
                continue;
            }
            int samples[3] = {};
            ChartRawSample(camera, raw, region, *exposure, frameNumber, x, y, samples);
            StoreSample(raw, Sample{samples[0], samples[1], samples[2]}, p);
        }
    }
    // Tone runs over the stamp pixels too, just as in ProcessFrame.
    if (isp.tone.active) {
        std::vector<uint8_t> toned(rawFrame.size());
        ApplyToneReference(raw, region.width, region.height, isp.tone, rawFrame.data(),
                           toned.data());
        rawFrame.swap(toned);
    }
    auto load = [&](int x, int y) {
        const uint8_t* p =
            rawFrame.data() + (static_cast<size_t>(y) * region.width + x) * raw.bytesPerPixel;
        if (raw.colour) return Sample{p[0], p[1], p[2]};
        const int v = raw.bytesPerPixel == 1 ? p[0] : p[0] | (p[1] << 8);
        return Sample{v, v, v};
    };
    int outWidth = 0, outHeight = 0;
    OutputSize(isp, region.width, region.height, outWidth, outHeight);
    const int outBytes = OutputBytesPerPixel(isp.outFormat);
    const bool bottomUp = IsBottomUp(isp.outFormat);
    for (int oy = 0; oy < outHeight; ++oy) {
        const int row = bottomUp ? outHeight - 1 - oy : oy;
        for (int ox = 0; ox < outWidth; ++ox) {
            int x = 0, y = 0;
            SourceOf(region, isp, outWidth, outHeight, ox, oy, x, y);
            const Sample s = load(x, y);
            uint8_t* out = target + (static_cast<size_t>(row) * outWidth + ox) * outBytes;
            // Worked out once for all formats: the luma of a colour pixel, or a mono sample
            // brought down to 8 bits.
            const int gray8 = raw.colour ? Luma(s.b, s.g, s.r) : s.b >> (raw.depth - 8);
            if (isp.outFormat == kMediaTypeBGR8) {
                const bool gray = !raw.colour || isp.monochrome;
                int b = gray ? gray8 : s.b, g = gray ? gray8 : s.g, r = gray ? gray8 : s.r;
                if (isp.inverse) {
                    b = 0xFF - b;
                    g = 0xFF - g;
                    r = 0xFF - r;
                }
                out[0] = static_cast<uint8_t>(b);
                out[1] = static_cast<uint8_t>(g);
                out[2] = static_cast<uint8_t>(r);
            } else if (isp.outFormat == kMediaTypeMono16) {
                int v = raw.colour ? Widen8(gray8, raw.outputDepth) : s.b;
                if (isp.inverse) v = FullScale(raw.outputDepth) - v;
                out[0] = static_cast<uint8_t>(v & 0xFF);
                out[1] = static_cast<uint8_t>(v >> 8);
            } else {
                out[0] = static_cast<uint8_t>(isp.inverse ? 0xFF - gray8 : gray8);
            }
        }
    }
}

// Recovers the frame number from a processed image by tracing each output pixel back to its raw
// position. It needs the settings the image was made with. The output number is written only on
// success.
bool ReadStampedFrameNumber(const RawFormat& raw, const RegionGeometry& region,
                            const IspSettings& isp, const uint8_t* image, uint32_t& frameNumber) {
    if (!HasStamp(region.width, region.height)) return false;
    int outWidth = 0, outHeight = 0;
    OutputSize(isp, region.width, region.height, outWidth, outHeight);
    const int outBytes = OutputBytesPerPixel(isp.outFormat);
    // A bit is read by comparing with half scale, not with full scale, so a stamp pixel that tone
    // has moved from 255 to 200 still reads as 1. At an output depth of 12 the limit is 2048.
    const int half = isp.outFormat == kMediaTypeMono16 ? 1 << (raw.outputDepth - 1) : 0x80;
    uint64_t payload = 0;
    uint64_t found = 0;
    // One bit for each stamp position. The search stops after the row in which the last one is
    // found, so an upright image is settled within its first rows.
    const uint64_t all = (uint64_t{1} << kStampBits) - 1;
    for (int oy = 0; oy < outHeight && found != all; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
            int x = 0, y = 0;
            SourceOf(region, isp, outWidth, outHeight, ox, oy, x, y);
            const int64_t k = static_cast<int64_t>(y) * region.width + x;
            // Pixels outside the stamp are passed over. When the image is enlarged, several output
            // pixels lead to the same position and set the same bit again, which does no harm.
            if (k >= kStampBits) continue;
            const int row = IsBottomUp(isp.outFormat) ? outHeight - 1 - oy : oy;
            const uint8_t* p = image + (static_cast<size_t>(row) * outWidth + ox) * outBytes;
            const int v = isp.outFormat == kMediaTypeMono16 ? p[0] | (p[1] << 8)
                          : isp.outFormat == kMediaTypeBGR8 ? p[1]
                                                            : p[0];
            // Inversion swaps the meaning: in an inverted image a dark pixel is a 1.
            const bool bit = (v >= half) != isp.inverse;
            if (bit) payload |= uint64_t{1} << k;
            found |= uint64_t{1} << k;
        }
    }
    // Shrinking can drop stamp pixels altogether. A single missing position makes the number
    // unreadable, so the call fails and does not guess.
    if (found != all) return false;
    const uint32_t number = static_cast<uint32_t>(payload);
    // Rebuilds all 40 bits from the lower 32 and compares them, which tests the check byte and
    // rejects an image whose bits were misread.
    if (StampPayload(number) != payload) return false;
    frameNumber = number;
    return true;
}

}  // namespace camsim
