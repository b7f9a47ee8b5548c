// kbacq's PNG writer (zlib alone) beside libpng with the settings kbacq used with it
// (compression level 1, libpng's default filter choice), on the simulator's own frames: gray
// 8-bit, gray 16-bit and colour, 1280 x 1024, of its colour camera, and gray 8-bit, 2448 x 2048,
// of its mono camera. Each benchmark reports the image bytes it wrote
// per second, the file's size (file_bytes) and, for kbacq's writer, its size and time as a
// ratio of libpng's (size_vs_libpng, time_vs_libpng; libpng's benchmark of a frame runs first)
// and whether its file is libpng's byte for byte (same_bytes, 1 or 0). Beside them, in memory:
// plain zlib deflate of the frame's rows at the writer's level (zlib/...) and the writer's
// EncodePng of the same frame (encode/...), whose time as a ratio of that deflate is
// time_vs_zlib and whose size is size_vs_zlib.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PixelFormats.h"
#include "core/Png.h"
#include "kbcamsdk/kbcamsdk.h"
#include "kbcamsdk/kbcamsim.h"
#include "sdk/SdkExportDeclarations.h"

namespace {

// Given to CameraEnumerateDevice as the room in the list; MakeFrame then reads the same variable
// as the number of cameras found.
constexpr int kDeviceListCapacity = 16;
constexpr int kColourCamera = 0;  // the simulator's default KB-U3-130C, 1280 x 1024
constexpr int kMonoCamera = 1;    // its KB-GE-500M, 2448 x 2048
// One fixed number, so the benchmarks of a kind, whichever writer they time, work on the same
// picture.
constexpr uint32_t kFrameNumber = 7;
constexpr int kLibpngCompressionLevel = 1;

// Also the key of the frame cache and of both result maps. kGray8Large takes the same pixel format
// as kGray8 and differs in the camera it comes from.
enum class FrameKind { kGray8, kGray16, kColour, kGray8Large };

// One frame of the simulator as HALCON images: one plane, or red, green and blue planes.
struct Frame {
    // Stays false on the early returns of MakeFrame. The benchmarks test it before anything else,
    // because the encoders read images[0] and an invalid frame has no images.
    bool valid = false;
    std::vector<std::vector<uint8_t>> planes;
    // These hold raw pointers into planes. Moving a Frame keeps them good, since the planes' heap
    // buffers move along; a copy would still point into the planes of the Frame it was copied
    // from.
    std::vector<Himage> images;
    // Bytes of the whole picture over its planes, the base of the bytes-per-second figures: 1280 x
    // 1024 x 3 = 3,932,160 for colour, 1280 x 1024 x 2 = 2,621,440 for 16-bit gray.
    size_t imageBytes = 0;
};

Frame MakeFrame(FrameKind kind) {
    Frame frame;
    std::vector<DeviceInfoRecord> list(kDeviceListCapacity);
    int count = kDeviceListCapacity;
    CameraHandle handle = 0;
    const int camera = kind == FrameKind::kGray8Large ? kMonoCamera : kColourCamera;
    // The order of the tests matters: the count is checked before list[camera] is used, so the
    // mono camera, index 1, needs at least two cameras found.
    if (CameraEnumerateDevice(list.data(), &count) != kCameraStatusSuccess || count <= camera ||
        CameraInit(&list[camera], -1, -1, &handle) != kCameraStatusSuccess)
        return frame;
    const PixelFormat* pixelFormat =
        kind == FrameKind::kGray16   ? FindPixelFormat(kColorSpaceGray, 16)
        : kind == FrameKind::kColour ? FindPixelFormat(kColorSpaceBgr24, 8)
                                     : FindPixelFormat(kColorSpaceGray, 8);
    if (pixelFormat == nullptr) return frame;
    const uint32_t format = pixelFormat->mediaType;
    const size_t pixelBytes = static_cast<size_t>(pixelFormat->bytesPerPixel);
    int width = 0, height = 0;
    std::vector<uint8_t> buffer;
    // Asked twice: the call with a null buffer yields the width and height, from which the buffer
    // is sized, and the second call fills it. The simulator is addressed by camera index here, not
    // by the handle.
    if (KbSimExpectedFrame(camera, kFrameNumber, format, nullptr, 0, &width, &height) ==
        kCameraStatusSuccess) {
        buffer.resize(static_cast<size_t>(width) * height * pixelBytes);
        frame.valid = KbSimExpectedFrame(camera, kFrameNumber, format, buffer.data(), buffer.size(),
                                         &width, &height) == kCameraStatusSuccess;
    }
    // Closed before the validity test, so the camera is released whether or not the picture came;
    // the pixels are already in the buffer.
    CameraUnInit(handle);
    if (!frame.valid) return frame;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (kind == FrameKind::kColour) {
        // The SDK's colour buffer is bottom-up; the planes are upright, as the interface splits.
        frame.planes.assign(3, std::vector<uint8_t>(pixels));
        const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        // Flips the rows and turns blue, green, red into separate planes. With h = 1024, output
        // row 0 reads buffer row 1023; plane 0 (red) takes byte 2 of each pixel and plane 2 (blue)
        // takes byte 0.
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c)
                    frame.planes[c][y * w + x] = buffer[((h - 1 - y) * w + x) * 3 + 2 - c];
    } else {
        // Gray rows keep the order they were delivered in. This is a copy, so buffer still has its
        // size when imageBytes is taken from it below.
        frame.planes.push_back(buffer);
    }
    // By reference, so that data() is the address of the stored plane and not of a loop copy. No
    // plane may be added or resized after this, or the pointers would dangle.
    for (std::vector<uint8_t>& plane : frame.planes) {
        Himage image{};
        image.kind = kind == FrameKind::kGray16 ? UINT2_IMAGE : BYTE_IMAGE;
        image.width = width;
        image.height = height;
        image.pixel.p = plane.data();
        frame.images.push_back(image);
    }
    frame.imageBytes = buffer.size();
    return frame;
}

// Makes each kind's frame on first use and keeps it for the rest of the run, a failed one
// included, so a failure is not retried. The reference stays good as further kinds are added,
// because map nodes do not move. The benchmarks call this before they start their clocks.
const Frame& FrameOf(FrameKind kind) {
    static std::map<FrameKind, Frame> frames;
    auto found = frames.find(kind);
    if (found == frames.end()) found = frames.emplace(kind, MakeFrame(kind)).first;
    return found->second;
}

// ---- libpng, as kbacq wrote with it ----------------------------------------------------------

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Replaces libpng's default handler, which would print the warning among the benchmark's output.
void OnPngWarning(png_structp, png_const_charp) {}

// Only plain records live across the jump.
bool EncodeWithLibpng(FILE* file, const Frame& frame, uint8_t* row) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers both failures: without a write struct no info struct is made, and
    // png_destroy_write_struct accepts a pointer to a null struct.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Zero on the direct call, nonzero after an error in any libpng call below. png and info are
    // not changed after this point, so their values are still defined when the jump returns here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Himage& first = frame.images[0];
    const size_t channels = frame.images.size();
    const size_t sampleBytes = first.kind == UINT2_IMAGE ? 2 : 1;
    const size_t width = static_cast<size_t>(first.width);
    png_init_io(png, file);
    png_set_compression_level(png, kLibpngCompressionLevel);
    png_set_IHDR(png, info, first.width, first.height, static_cast<int>(sampleBytes * 8),
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG wants the most significant byte first, while the planes hold host order, taken here as
    // little-endian: 0x1234 lies in memory as 34 12 and is written as 12 34. libpng expects this
    // transformation to be set after png_write_info.
    if (sampleBytes == 2) png_set_swap(png);
    for (int32_t y = 0; y < first.height; ++y) {
        // Interleaves one row from the planes. For three 8-bit channels, the green sample (c = 1)
        // of pixel 2 goes to row[2 * 3 + 1] = row[7]; 16-bit samples are moved as byte pairs in
        // unchanged order.
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t* plane =
                static_cast<const uint8_t*>(frame.images[c].pixel.p) + y * width * sampleBytes;
            for (size_t x = 0; x < width; ++x)
                for (size_t b = 0; b < sampleBytes; ++b)
                    row[(x * channels + c) * sampleBytes + b] = plane[x * sampleBytes + b];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteWithLibpng(const std::string& path, const Frame& frame) {
    // One interleaved row, 1280 x 3 = 3840 bytes for colour. It is owned here and not in
    // EncodeWithLibpng, because a longjmp past a vector's destructor is undefined behaviour.
    std::vector<uint8_t> row(static_cast<size_t>(frame.images[0].width) * frame.images.size() *
                             (frame.images[0].kind == UINT2_IMAGE ? 2 : 1));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = EncodeWithLibpng(file, frame, row.data());
    // fclose stands first so that the file is closed even when encoding failed. Its result counts
    // too, as buffered bytes may fail to reach the file at that point.
    return std::fclose(file) == 0 && written;
}

// Means over one benchmark run, kept for a later benchmark's ratios. For plain zlib, fileBytes
// holds the length of the deflate stream.
struct Result {
    double secondsPerFile = 0.0;
    double fileBytes = 0.0;
};

// ---- Plain deflate of the rows, as the floor of any PNG writer ---------------------------

// The frame's rows as a PNG holds their samples (interleaved, 16-bit most significant byte
// first), without filter bytes.
std::vector<uint8_t> RowsOf(const Frame& frame) {
    const Himage& first = frame.images[0];
    const size_t channels = frame.images.size();
    const size_t sampleBytes = first.kind == UINT2_IMAGE ? 2 : 1;
    const size_t pixels = static_cast<size_t>(first.width) * first.height;
    std::vector<uint8_t> rows(pixels * channels * sampleBytes);
    for (size_t c = 0; c < channels; ++c) {
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* out = &rows[(i * channels + c) * sampleBytes];
            if (sampleBytes == 1) {
                out[0] = static_cast<const uint8_t*>(frame.images[c].pixel.p)[i];
            } else {
                // Split by shifts, so the output does not depend on the host's byte order: 0x1234
                // gives 0x12, then 0x34.
                const uint16_t sample = static_cast<const uint16_t*>(frame.images[c].pixel.p)[i];
                out[0] = static_cast<uint8_t>(sample >> 8);
                out[1] = static_cast<uint8_t>(sample & 0xFF);
            }
        }
    }
    return rows;
}

// One zlib stream of `rows` at the writer's level and zlib's default window and memory.
size_t DeflateRows(const std::vector<uint8_t>& rows, std::vector<uint8_t>* out) {
    z_stream stream{};
    if (deflateInit2(&stream, kbacq::kPngCompressionLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return 0;
    // deflateBound needs the initialised stream, as the bound depends on its settings. With that
    // much room a single deflate call can finish. The caller passes the same vector each time, so
    // later iterations do not allocate it again.
    out->resize(deflateBound(&stream, static_cast<uLong>(rows.size())));
    stream.next_in = const_cast<Bytef*>(rows.data());
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    const int result = deflate(&stream, Z_FINISH);
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    // Anything but Z_STREAM_END means an incomplete stream. Zero can stand for failure because a
    // finished zlib stream is never empty.
    return result == Z_STREAM_END ? produced : 0;
}

// Filled by BM_DeflateRows and read by BM_EncodePng, which leaves out its ratios when a filter has
// skipped the zlib benchmark of that kind.
std::map<FrameKind, Result> gZlibResults;

void BM_DeflateRows(benchmark::State& state, FrameKind kind) {
    const Frame& frame = FrameOf(kind);
    if (!frame.valid) {
        state.SkipWithError("the simulator gave no frame");
        return;
    }
    // Interleaved ahead of the clock, so the time measured is deflate's alone, whereas EncodePng
    // has to start from the separate planes.
    const std::vector<uint8_t> rows = RowsOf(frame);
    std::vector<uint8_t> out;
    size_t produced = 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t streams = 0;
    for (auto _ : state) {
        produced = DeflateRows(rows, &out);
        if (produced == 0) {
            state.SkipWithError("zlib failed");
            // Leaving here also keeps a failed run out of gZlibResults.
            return;
        }
        ++streams;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(streams * static_cast<int64_t>(frame.imageBytes));
    state.counters["stream_bytes"] = static_cast<double>(produced);
    // The library may call this function several times while it settles on an iteration count;
    // each completed call overwrites the last, so the final run's figures remain.
    gZlibResults[kind] = {seconds / static_cast<double>(streams), static_cast<double>(produced)};
}

void BM_EncodePng(benchmark::State& state, FrameKind kind) {
    const Frame& frame = FrameOf(kind);
    if (!frame.valid) {
        state.SkipWithError("the simulator gave no frame");
        return;
    }
    std::vector<uint8_t> bytes;
    const auto start = std::chrono::steady_clock::now();
    int64_t files = 0;
    for (auto _ : state) {
        std::string error;
        if (!kbacq::EncodePng(frame.images.data(), static_cast<int32_t>(frame.images.size()),
                              kbacq::PngForm{}, &bytes, &error)) {
            state.SkipWithError("the frame could not be encoded");
            return;
        }
        ++files;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(files * static_cast<int64_t>(frame.imageBytes));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    if (auto zlib = gZlibResults.find(kind); zlib != gZlibResults.end()) {
        // Time per file over time per stream: 30 ms against 20 ms gives 1.5, the half above 1
        // being what the writer costs beyond the deflate.
        state.counters["time_vs_zlib"] =
            seconds / static_cast<double>(files) / zlib->second.secondsPerFile;
        state.counters["size_vs_zlib"] = static_cast<double>(bytes.size()) / zlib->second.fileBytes;
    }
}

// ---- The benchmarks ---------------------------------------------------------------------

std::map<FrameKind, Result> gLibpngResults;

// The name "gray8" gives kb_png_bench_gray8.png in the system's temporary directory. Both writers
// use the same path for a frame, which works because they run one after the other and remove the
// file at the end.
std::string OutputPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kb_png_bench_") + name + ".png"))
        .string();
}

// Binary mode keeps Windows from translating line ends, which would spoil the byte comparison.
std::vector<char> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
}

// One body for both writers, so that they share the same timing and counting. Each iteration
// overwrites the same file, and the time includes creating and closing it.
template <bool kLibpng>
void BM_WritePng(benchmark::State& state, FrameKind kind, const char* name) {
    const Frame& frame = FrameOf(kind);
    if (!frame.valid) {
        state.SkipWithError("the simulator gave no frame");
        return;
    }
    const std::string path = OutputPath(name);
    const auto start = std::chrono::steady_clock::now();
    int64_t files = 0;
    for (auto _ : state) {
        std::string error;
        const bool written =
            kLibpng ? WriteWithLibpng(path, frame)
                    : kbacq::WritePng(path, frame.images.data(),
                                      static_cast<int32_t>(frame.images.size()), &error);
        if (!written) {
            state.SkipWithError("the file could not be written");
            return;
        }
        ++files;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after the clock has stopped and before the file is removed below.
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    if (!kLibpng) {
        // The suffix gives the reference a path of its own, so writing it does not replace the
        // file it is compared with. It is written outside the timed part.
        const std::string reference = OutputPath((std::string(name) + "_libpng").c_str());
        const bool same =
            WriteWithLibpng(reference, frame) && FileBytes(reference) == FileBytes(path);
        state.counters["same_bytes"] = same ? 1.0 : 0.0;
        std::filesystem::remove(reference);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(files * static_cast<int64_t>(frame.imageBytes));
    state.counters["file_bytes"] = fileBytes;
    const Result result{seconds / static_cast<double>(files), fileBytes};
    if (kLibpng) {
        gLibpngResults[kind] = result;
    } else if (auto libpng = gLibpngResults.find(kind); libpng != gLibpngResults.end()) {
        // Below 1 means that kbacq's file is smaller or, in the next line, quicker to write than
        // libpng's.
        state.counters["size_vs_libpng"] = result.fileBytes / libpng->second.fileBytes;
        state.counters["time_vs_libpng"] = result.secondsPerFile / libpng->second.secondsPerFile;
    }
}

// The order within the loop matters: libpng/ comes before kbacq/ and zlib/ before encode/, since
// the second of each pair reads the result the first one stored.
void RegisterAll() {
    struct Kind {
        FrameKind kind;
        // Must outlive the registration, as BM_WritePng receives this pointer when it runs; the
        // string literals below do.
        const char* name;
    };
    for (const Kind& k :
         {Kind{FrameKind::kGray8, "gray8"}, Kind{FrameKind::kGray16, "gray16"},
          Kind{FrameKind::kColour, "rgb8"}, Kind{FrameKind::kGray8Large, "gray8_2448"}}) {
        benchmark::RegisterBenchmark((std::string("libpng/") + k.name).c_str(), BM_WritePng<true>,
                                     k.kind, k.name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("kbacq/") + k.name).c_str(), BM_WritePng<false>,
                                     k.kind, k.name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("zlib/") + k.name).c_str(), BM_DeflateRows,
                                     k.kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("encode/") + k.name).c_str(), BM_EncodePng,
                                     k.kind)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before RunSpecifiedBenchmarks, which runs what is registered by then and matches
    // the filter flag against those names.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
