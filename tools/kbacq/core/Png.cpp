// PNG files of HALCON images: one gray channel, or three planes interleaved as RGB. The file is
// a few chunks around one zlib stream, written here over zlib alone so that every platform,
// mingw included, writes the same bytes; the filtering of its rows is chosen per image.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Files.h"
#include "core/Png.h"

namespace kbacq {
namespace {

constexpr int32_t kGrayChannels = 1;
constexpr int32_t kColorChannels = 3;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Compressed data goes out in IDAT chunks of this size.
constexpr size_t kChunkBytes = 8192;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColorTypeGray = 0;
constexpr uint8_t kColorTypeRgb = 2;

enum Filter : uint8_t {
    kFilterNone,
    kFilterSub,
    kFilterUp,
    kFilterAverage,
    kFilterPaeth,
    kFilterCount
};

struct PngLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    size_t rowBytes = 0;
    // Of 16-bit samples: how many bits the camera fills (0 when not known), and whether they are
    // stretched to 16.
    int significantBits = 0;
    bool scale = false;
};

constexpr int kWordBits = 16;

// A sample of `bits` bits stretched to 16 by repeating its high bits below it, so that its
// full scale becomes 65535; values above the depth are taken as its full scale.
inline uint16_t Stretched(uint16_t sample, int bits) {
    const uint32_t top = (1u << bits) - 1;
    const uint32_t value = sample > top ? top : sample;
    uint32_t stretched = value << (kWordBits - bits);
    for (int filled = bits; filled < kWordBits; filled += bits)
        stretched |= (value << (kWordBits - bits)) >> filled;
    return static_cast<uint16_t>(stretched);
}

bool LayoutOf(const Himage* images, int32_t count, PngLayout* layout, std::string* error) {
    if (images == nullptr || (count != kGrayChannels && count != kColorChannels)) {
        *error = "cannot write " + std::to_string(count) + " channels";
        return false;
    }
    const Himage& first = images[0];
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
    const int32_t bytesPerSample = first.kind == BYTE_IMAGE ? 1 : 2;
    const size_t pixelBytes = static_cast<size_t>(count) * bytesPerSample;
    // PNG takes up to 2^31 - 1 pixels each way, as many as a positive int32_t holds. A row of the
    // file also holds its filter byte, and a plane's size must fit the address space.
    const bool fits = first.width > 0 && first.height > 0 &&
                      static_cast<uint64_t>(first.width) < (SIZE_MAX - 1) / pixelBytes &&
                      static_cast<uint64_t>(first.width) * bytesPerSample <=
                          SIZE_MAX / static_cast<uint64_t>(first.height);
    if (!fits) {
        *error = "cannot write an image of " + std::to_string(first.width) + "x" +
                 std::to_string(first.height);
        return false;
    }
    layout->width = first.width;
    layout->height = first.height;
    layout->channels = count;
    layout->bytesPerSample = bytesPerSample;
    layout->rowBytes = static_cast<size_t>(first.width) * pixelBytes;
    return true;
}

// Row `y` of the channels as PNG samples: interleaved, 16-bit ones most significant byte first.
void FillRow(const Himage* images, const PngLayout& layout, int32_t y, uint8_t* row) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t channels = static_cast<size_t>(layout.channels);
    for (size_t c = 0; c < channels; ++c) {
        if (layout.bytesPerSample == 1) {
            const uint8_t* plane = static_cast<const uint8_t*>(images[c].pixel.p) + y * width;
            if (channels == 1) {
                std::memcpy(row, plane, width);
                return;
            }
            for (size_t x = 0; x < width; ++x) row[x * channels + c] = plane[x];
        } else {
            const uint16_t* plane = static_cast<const uint16_t*>(images[c].pixel.p) + y * width;
            const bool stretch =
                layout.scale && layout.significantBits > 0 && layout.significantBits < kWordBits;
            for (size_t x = 0; x < width; ++x) {
                const uint16_t sample =
                    stretch ? Stretched(plane[x], layout.significantBits) : plane[x];
                row[(x * channels + c) * 2] = static_cast<uint8_t>(sample >> 8);
                row[(x * channels + c) * 2 + 1] = static_cast<uint8_t>(sample & 0xFF);
            }
        }
    }
}

// The Paeth predictor in its difference form: |estimate - left| is |up - upLeft|, and so on.
inline uint8_t Paeth(uint8_t left, uint8_t up, uint8_t upLeft) {
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    return toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
}

// The filtered byte at `i` of a row whose first `pixelBytes` bytes have nothing to their left.
template <int kFilter>
inline uint8_t Filtered(const uint8_t* row, const uint8_t* previous, size_t i, size_t pixelBytes) {
    const uint8_t value = row[i];
    if constexpr (kFilter == kFilterNone) return value;
    const uint8_t up = previous[i];
    if constexpr (kFilter == kFilterUp) return static_cast<uint8_t>(value - up);
    const uint8_t left = i >= pixelBytes ? row[i - pixelBytes] : 0;
    if constexpr (kFilter == kFilterSub) return static_cast<uint8_t>(value - left);
    if constexpr (kFilter == kFilterAverage)
        return static_cast<uint8_t>(value - ((left + up) >> 1));
    const uint8_t upLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
    return static_cast<uint8_t>(value - Paeth(left, up, upLeft));
}

template <int kFilter>
void ApplyFilter(const uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t pixelBytes,
                 uint8_t* out) {
    const size_t firstPixel = std::min(pixelBytes, rowBytes);
    for (size_t i = 0; i < firstPixel; ++i)
        out[i] = Filtered<kFilter>(row, previous, i, pixelBytes);
    // Past the first pixel every byte has a left neighbour: no test in the loop, which the
    // compiler vectorises.
    for (size_t i = firstPixel; i < rowBytes; ++i) {
        const uint8_t value = row[i], up = previous[i];
        const uint8_t left = row[i - pixelBytes], upLeft = previous[i - pixelBytes];
        if constexpr (kFilter == kFilterSub) out[i] = static_cast<uint8_t>(value - left);
        if constexpr (kFilter == kFilterUp) out[i] = static_cast<uint8_t>(value - up);
        if constexpr (kFilter == kFilterAverage)
            out[i] = static_cast<uint8_t>(value - ((left + up) >> 1));
        if constexpr (kFilter == kFilterPaeth)
            out[i] = static_cast<uint8_t>(value - Paeth(left, up, upLeft));
    }
}

// Writes `row` to `out` after its filter byte, filtered with `filter`.
void ApplyFilter(int filter, const uint8_t* row, const uint8_t* previous, size_t rowBytes,
                 size_t pixelBytes, uint8_t* out) {
    out[0] = static_cast<uint8_t>(filter);
    switch (filter) {
        case kFilterNone: std::memcpy(out + 1, row, rowBytes); break;
        case kFilterSub:
            ApplyFilter<kFilterSub>(row, previous, rowBytes, pixelBytes, out + 1);
            break;
        case kFilterUp: ApplyFilter<kFilterUp>(row, previous, rowBytes, pixelBytes, out + 1); break;
        case kFilterAverage:
            ApplyFilter<kFilterAverage>(row, previous, rowBytes, pixelBytes, out + 1);
            break;
        default: ApplyFilter<kFilterPaeth>(row, previous, rowBytes, pixelBytes, out + 1); break;
    }
}

// Writes row `y` filtered with `filter`. The first row has nothing above it: there Up is None
// and Paeth is Sub, the same bytes, and the row says the filter that needs no row above.
void WriteRow(int filter, int32_t y, const uint8_t* row, const uint8_t* previous, size_t rowBytes,
              size_t pixelBytes, uint8_t* out) {
    if (y == 0 && filter == kFilterUp) filter = kFilterNone;
    if (y == 0 && filter == kFilterPaeth) filter = kFilterSub;
    ApplyFilter(filter, row, previous, rowBytes, pixelBytes, out);
}

void PutBigEndian32(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Where the file's bytes go: a file, or a buffer in memory.
class PngFile {
public:
    explicit PngFile(FILE* file) : file_(file) {}
    explicit PngFile(std::vector<uint8_t>* bytes) : bytes_(bytes) {}

    bool Failed() const { return failed_; }

    void Write(const void* data, size_t size) {
        if (failed_ || size == 0) return;
        if (bytes_ != nullptr) {
            const uint8_t* from = static_cast<const uint8_t*>(data);
            bytes_->insert(bytes_->end(), from, from + size);
        } else if (std::fwrite(data, 1, size, file_) != size) {
            failed_ = true;
        }
    }

    void Chunk(const char* type, const uint8_t* data, size_t size) {
        uint8_t length[4];
        PutBigEndian32(static_cast<uint32_t>(size), length);
        Write(length, sizeof length);
        Write(type, 4);
        Write(data, size);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        uint8_t check[4];
        PutBigEndian32(static_cast<uint32_t>(crc), check);
        Write(check, sizeof check);
    }

private:
    FILE* file_ = nullptr;
    std::vector<uint8_t>* bytes_ = nullptr;
    bool failed_ = false;
};

class Deflater {
public:
    bool Start() {
        started_ = deflateInit2(&stream_, kPngCompressionLevel, Z_DEFLATED, kWindowBits,
                                kMemoryLevel, Z_FILTERED) == Z_OK;
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        return started_;
    }
    ~Deflater() {
        if (started_) deflateEnd(&stream_);
    }

    // Compresses `size` bytes (or finishes the stream), each full buffer becoming an IDAT chunk.
    bool Feed(const uint8_t* data, size_t size, bool finish, PngFile* file) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int result = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) return false;
            const size_t produced = buffer_.size() - stream_.avail_out;
            if (stream_.avail_out == 0 || (finish && result == Z_STREAM_END && produced > 0)) {
                file->Chunk("IDAT", buffer_.data(), produced);
                stream_.next_out = buffer_.data();
                stream_.avail_out = static_cast<uInt>(buffer_.size());
            }
            if (finish ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0)
                return !file->Failed();
            if (file->Failed()) return false;
        }
    }

private:
    z_stream stream_{};
    bool started_ = false;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kChunkBytes);
};

// Feeds deflate at most this much at a time, so that avail_in never overflows.
constexpr size_t kMaxFeed = size_t{1} << 30;

// The rows an image's filtering is chosen on: a few bands spread over its height, each a few
// rows with the row above it. On the simulator's camera frames, whose sensor noise makes any
// prediction from neighbours a poor one, no filter at all compresses best, and choosing per row
// by the smallest sum of filtered bytes (libpng's way) gives larger files than either that or
// the best single filter, at twice the time; on smooth pictures Up or Sub compresses best. The
// whole image takes the filter that compresses these rows smallest, which costs a small part of
// one deflate. Bands of fewer rows miss the repeats between rows that deflate finds.
constexpr int32_t kSampleBands = 4;
constexpr int32_t kSampleBandRows = 8;

// The compressed size of `size` bytes in a fresh stream of `stream`, whose output is dropped.
bool AddCompressedSize(z_stream* stream, const uint8_t* data, size_t size, bool finish,
                       std::vector<uint8_t>* scratch) {
    for (size_t done = 0;;) {
        const size_t part = std::min(size - done, kMaxFeed);
        stream->next_in = const_cast<Bytef*>(data + done);
        stream->avail_in = static_cast<uInt>(part);
        const bool last = done + part == size;
        int result = Z_OK;
        do {
            stream->next_out = scratch->data();
            stream->avail_out = static_cast<uInt>(scratch->size());
            result = deflate(stream, finish && last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) return false;
        } while (stream->avail_out == 0 || (finish && last && result != Z_STREAM_END));
        done += part;
        if (last) return true;
    }
}

// The filter whose output compresses the image's sample rows smallest; the earliest on a tie.
// None when zlib cannot start.
int ChooseFilter(const Himage* images, const PngLayout& layout) {
    const size_t rowBytes = layout.rowBytes;
    const size_t pixelBytes = static_cast<size_t>(layout.channels) * layout.bytesPerSample;
    const int32_t wanted = kSampleBands * kSampleBandRows;
    const int32_t bands = layout.height <= wanted ? 1 : kSampleBands;
    const int32_t bandRows = layout.height <= wanted ? layout.height : kSampleBandRows;
    // Each band's rows, after the row above its first (zeros above the image).
    std::vector<int32_t> firstRows;
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t first =
            bands == 1 ? 0
                       : static_cast<int32_t>(static_cast<int64_t>(layout.height - bandRows) * b /
                                              (bands - 1));
        firstRows.push_back(first);
        rows.emplace_back(rowBytes, 0);
        if (first > 0) FillRow(images, layout, first - 1, rows.back().data());
        for (int32_t y = first; y < first + bandRows; ++y) {
            rows.emplace_back(rowBytes);
            FillRow(images, layout, y, rows.back().data());
        }
    }
    z_stream stream{};
    if (deflateInit2(&stream, kPngCompressionLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_FILTERED) != Z_OK)
        return kFilterNone;
    std::vector<uint8_t> filtered(rowBytes + 1), scratch(kChunkBytes);
    int best = kFilterNone;
    uLong bestSize = 0;
    for (int filter = kFilterNone; filter < kFilterCount; ++filter) {
        bool fed = deflateReset(&stream) == Z_OK;
        for (int32_t b = 0; b < bands && fed; ++b) {
            const size_t base = static_cast<size_t>(b) * (bandRows + 1);
            for (int32_t r = 0; r < bandRows && fed; ++r) {
                WriteRow(filter, firstRows[b] + r, rows[base + r + 1].data(), rows[base + r].data(),
                         rowBytes, pixelBytes, filtered.data());
                const bool finish = b == bands - 1 && r == bandRows - 1;
                fed =
                    AddCompressedSize(&stream, filtered.data(), filtered.size(), finish, &scratch);
            }
        }
        if (!fed) break;
        if (filter == kFilterNone || stream.total_out < bestSize) {
            best = filter;
            bestSize = stream.total_out;
        }
    }
    deflateEnd(&stream);
    return best;
}

bool EncodePng(PngFile& out, const Himage* images, const PngLayout& layout, std::string* message) {
    out.Write(kSignature, sizeof kSignature);
    uint8_t header[13];
    PutBigEndian32(static_cast<uint32_t>(layout.width), header);
    PutBigEndian32(static_cast<uint32_t>(layout.height), header + 4);
    header[8] = static_cast<uint8_t>(layout.bytesPerSample * 8);
    header[9] = layout.channels == kGrayChannels ? kColorTypeGray : kColorTypeRgb;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    out.Chunk("IHDR", header, sizeof header);
    // The bits the camera fills, so that a viewer that reads sBIT can show a 12-bit camera's
    // picture in a 16-bit file; the same count for each colour channel.
    if (layout.bytesPerSample == 2 && layout.significantBits > 0 &&
        layout.significantBits <= kWordBits) {
        uint8_t significant[kColorChannels];
        std::memset(significant, layout.significantBits, sizeof significant);
        out.Chunk("sBIT", significant, static_cast<size_t>(layout.channels));
    }

    Deflater deflater;
    if (!deflater.Start()) {
        *message = "zlib could not start";
        return false;
    }
    const size_t pixelBytes = static_cast<size_t>(layout.channels) * layout.bytesPerSample;
    std::vector<uint8_t> row(layout.rowBytes), previous(layout.rowBytes, 0);
    std::vector<uint8_t> filtered(layout.rowBytes + 1);
    const int filter = ChooseFilter(images, layout);
    for (int32_t y = 0; y < layout.height; ++y) {
        FillRow(images, layout, y, row.data());
        WriteRow(filter, y, row.data(), previous.data(), layout.rowBytes, pixelBytes,
                 filtered.data());
        for (size_t done = 0, total = filtered.size(); done < total;) {
            const size_t part = std::min(total - done, kMaxFeed);
            if (!deflater.Feed(filtered.data() + done, part, false, &out)) {
                *message = out.Failed() ? std::strerror(errno) : "zlib failed";
                return false;
            }
            done += part;
        }
        row.swap(previous);
    }
    if (!deflater.Feed(nullptr, 0, true, &out)) {
        *message = out.Failed() ? std::strerror(errno) : "zlib failed";
        return false;
    }
    out.Chunk("IEND", nullptr, 0);
    if (out.Failed()) {
        *message = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const Himage* images, int32_t count, std::string* error) {
    return WritePng(path, images, count, PngForm{}, error);
}

bool WritePng(const std::string& path, const Himage* images, int32_t count, const PngForm& form,
              std::string* error) {
    PngLayout layout;
    if (!LayoutOf(images, count, &layout, error)) return false;
    layout.significantBits = form.significantBits;
    layout.scale = form.scale;
    std::string reason;
    const bool written = WriteFileWhole(
        path,
        [&](FILE* file, std::string* why) {
            PngFile out(file);
            return EncodePng(out, images, layout, why);
        },
        &reason);
    if (!written) *error = path + ": " + reason;
    return written;
}

bool EncodePng(const Himage* images, int32_t count, const PngForm& form,
               std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    PngLayout layout;
    if (!LayoutOf(images, count, &layout, error)) return false;
    layout.significantBits = form.significantBits;
    layout.scale = form.scale;
    PngFile out(bytes);
    if (EncodePng(out, images, layout, error)) return true;
    bytes->clear();
    return false;
}

}  // namespace kbacq
