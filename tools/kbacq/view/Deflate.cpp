// The frame planes' compression for the pages, over Beast's header-only port of zlib, so that
// the cross builds need no library of their own.
#include "Deflate.h"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/beast/zlib/inflate_stream.hpp>

#include <limits>

namespace kbacq::view {
namespace {

namespace zlib = boost::beast::zlib;

// Level 1 with run-length matches only: after the differences a ramp or a flat area is one
// repeated value, and noise gets Huffman codes at several times the speed of full matching.
constexpr int kLevel = 1;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
constexpr zlib::Strategy kStrategy = zlib::Strategy::rle;

bool PlaneBytes(int32_t width, int32_t height, int32_t sampleBytes, size_t* rowBytes,
                size_t* total) {
    if (width <= 0 || height <= 0 || (sampleBytes != 1 && sampleBytes != 2)) return false;
    *rowBytes = static_cast<size_t>(width) * static_cast<size_t>(sampleBytes);
    if (*rowBytes > std::numeric_limits<size_t>::max() / static_cast<size_t>(height)) return false;
    *total = *rowBytes * static_cast<size_t>(height);
    // Beast's streams count in unsigned int.
    return *total <= std::numeric_limits<unsigned>::max() / 2;
}

void Differences(const uint8_t* row, int32_t width, int32_t sampleBytes, uint8_t* out) {
    if (sampleBytes == 1) {
        out[0] = row[0];
        for (int32_t x = 1; x < width; ++x) out[x] = static_cast<uint8_t>(row[x] - row[x - 1]);
        return;
    }
    uint16_t left = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t value = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        const uint16_t d = static_cast<uint16_t>(value - left);
        out[2 * x] = static_cast<uint8_t>(d & 0xFF);
        out[2 * x + 1] = static_cast<uint8_t>(d >> 8);
        left = value;
    }
}

void Sums(uint8_t* row, int32_t width, int32_t sampleBytes) {
    if (sampleBytes == 1) {
        for (int32_t x = 1; x < width; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
        return;
    }
    uint16_t left = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t value = static_cast<uint16_t>((row[2 * x] | (row[2 * x + 1] << 8)) + left);
        row[2 * x] = static_cast<uint8_t>(value & 0xFF);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
        left = value;
    }
}

}  // namespace

struct PlaneDeflater::State {
    zlib::deflate_stream stream;
    std::vector<uint8_t> row;
    bool ready = false;
};

PlaneDeflater::PlaneDeflater() : state_(std::make_unique<State>()) {}
PlaneDeflater::~PlaneDeflater() = default;

bool PlaneDeflater::Deflate(const uint8_t* plane, int32_t width, int32_t height,
                            int32_t sampleBytes, std::vector<uint8_t>* out) {
    out->clear();
    size_t rowBytes = 0, total = 0;
    if (plane == nullptr || !PlaneBytes(width, height, sampleBytes, &rowBytes, &total))
        return false;
    State& s = *state_;
    // The first reset allocates the window; later ones keep it.
    if (s.ready) {
        s.stream.reset();
    } else {
        s.stream.reset(kLevel, kWindowBits, kMemLevel, kStrategy);
        s.ready = true;
    }
    s.row.resize(rowBytes);
    // Incompressible input grows by a few bytes a block at most: the bound holds it whole.
    out->resize(s.stream.upper_bound(total));
    zlib::z_params zs;
    zs.next_out = out->data();
    zs.avail_out = static_cast<unsigned>(out->size());
    boost::system::error_code error;
    for (int32_t y = 0; y < height; ++y) {
        Differences(plane + static_cast<size_t>(y) * rowBytes, width, sampleBytes, s.row.data());
        zs.next_in = s.row.data();
        zs.avail_in = static_cast<unsigned>(rowBytes);
        s.stream.write(zs, zlib::Flush::none, error);
        if ((error && error != zlib::error::need_buffers) || zs.avail_in != 0) {
            out->clear();
            return false;
        }
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    s.stream.write(zs, zlib::Flush::finish, error);
    if (error != zlib::error::end_of_stream) {
        out->clear();
        return false;
    }
    out->resize(zs.total_out);
    return true;
}

bool InflatePlane(const uint8_t* data, size_t size, int32_t width, int32_t height,
                  int32_t sampleBytes, std::vector<uint8_t>* plane) {
    plane->clear();
    size_t rowBytes = 0, total = 0;
    if (data == nullptr || !PlaneBytes(width, height, sampleBytes, &rowBytes, &total) ||
        size > std::numeric_limits<unsigned>::max())
        return false;
    // One byte more than the plane, so that a stream that would go on past it is seen.
    std::vector<uint8_t> out(total + 1);
    zlib::inflate_stream stream;
    stream.reset(kWindowBits);
    zlib::z_params zs;
    zs.next_in = data;
    zs.avail_in = static_cast<unsigned>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<unsigned>(out.size());
    boost::system::error_code error;
    stream.write(zs, zlib::Flush::finish, error);
    if (error != zlib::error::end_of_stream || zs.total_out != total || zs.avail_in != 0)
        return false;
    out.resize(total);
    for (int32_t y = 0; y < height; ++y)
        Sums(out.data() + static_cast<size_t>(y) * rowBytes, width, sampleBytes);
    *plane = std::move(out);
    return true;
}

}  // namespace kbacq::view
