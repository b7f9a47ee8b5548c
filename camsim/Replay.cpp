// Replay cameras: a recording folder that `kbacq record` wrote, served again frame by frame.
// The folder and its index are outside input: the index is read bounded, every file it names
// is a plain name in the folder whose length is checked, and nothing is allocated on a size the
// index merely claims beyond the sensor's bounds. Frame files are read when their frame is made.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "SimCore.h"

namespace camsim {
namespace {

constexpr const char* kIndexName = "index.txt";
// The index's first line must equal this exactly, after a trailing carriage return is dropped.
constexpr std::string_view kIndexHeader = "kbacq-recording 1";
constexpr size_t kMaxIndexBytes = 64u << 20;
constexpr size_t kMaxIndexLine = 1024;
constexpr size_t kMaxFrames = 1000000;
constexpr size_t kMaxFileName = 255;
// In order: frame number, time, a word taken unread, width, height, colour, bits, file name and
// the count dropped before the frame.
constexpr int kIndexWords = 9;
// A PNG file a recorder writes is never much larger than its samples.
constexpr uint64_t kPngSlack = 1u << 20;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The answer is always false, so a check can set its reason and leave in one return statement.
bool Fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// Takes decimal digits only, so signs and spaces are refused, while leading zeros pass. Nineteen
// digits are at most 9999999999999999999, which is below 2^64, so the sum cannot wrap before it is
// compared with `high`. On failure `value` keeps what it had.
bool ParseCount(std::string_view token, uint64_t high, uint64_t& value) {
    if (token.empty() || token.size() > 19) return false;
    uint64_t result = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > high) return false;
    value = result;
    return true;
}

// A name the folder holds itself: no directory part, no "..", nothing hidden, nothing odd.
bool IsPlainFileName(std::string_view name) {
    // Refusing a leading dot rules out ".", ".." and hidden files in one test.
    if (name.empty() || name.size() > kMaxFileName || name[0] == '.') return false;
    for (char c : name) {
        // Slash, backslash and colon are outside this set, so a name that passes cannot lead to
        // another directory or drive.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '@';
        if (!plain) return false;
    }
    return true;
}

// The size test comes first because the subtraction would wrap for a text shorter than `end`. The
// comparison is case-sensitive, so "a.PNG" does not end with ".png".
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Runs of blanks and tabs count as one separator. The words are views into `line`, so they last
// only as long as its text does.
int Split(std::string_view line, std::string_view* words, int capacity) {
    int count = 0;
    while (!line.empty()) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty()) break;
        // One more than `capacity` tells the caller that there were too many words, without
        // writing past the array.
        if (count == capacity) return capacity + 1;
        size_t end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        words[count++] = line.substr(0, end);
        line.remove_prefix(end);
    }
    return count;
}

// True does not mean the file fitted: reading stops once `text` has passed `limit`, so the caller
// must compare the size itself. At most one chunk beyond the limit is kept, which bounds the
// memory even for a file that grows while it is read.
bool ReadWholeFile(const std::filesystem::path& path, size_t limit, std::string& text) {
    // The path as the system spells it: on Windows the wide form, since string() gives UTF-8
    // there, which fopen would read in the ANSI code page.
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return false;
    text.clear();
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= limit)
        text.append(chunk, got);
    // The error flag belongs to the stream, so it has to be fetched before the close.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The caller guarantees four readable bytes.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// PNG's predictor: whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c.
// With a=10, b=20, c=15 the estimate is 15, so c is chosen. Ties go to a, then b; another order
// would decode different pixels.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The samples of a PNG file of the recording's form (8-bit gray or RGB, 16-bit gray; not
// interlaced), rows top to bottom, 16-bit samples big-endian as the file holds them.
bool DecodePng(const std::string& bytes, const Recording& recording, std::vector<uint8_t>& rows) {
    const size_t channels = recording.colour ? 3 : 1;
    const size_t sampleBytes = recording.bits > 8 ? 2 : 1;
    // Filters refer back by a whole pixel, not by a sample: 3 bytes for RGB, 2 for 16-bit gray.
    const size_t pixelBytes = channels * sampleBytes;
    const size_t rowBytes = static_cast<size_t>(recording.width) * pixelBytes;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 8;
    bool header = false;
    // Each row is preceded by its filter byte, so 640x480 in 8-bit gray takes 641 * 480 = 307680
    // bytes. At the largest sensor side, RGB needs 805322752, which still fits zlib's 32-bit
    // counter below.
    std::vector<uint8_t> filtered((rowBytes + 1) * recording.height);
    z_stream stream{};
    // From here to inflateEnd the loop is left by break and not by return, so that zlib's state is
    // released on every path.
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_out = filtered.data();
    stream.avail_out = static_cast<uInt>(filtered.size());
    bool ended = false, ok = true;
    // A chunk has 12 bytes around its body: length, type and checksum.
    while (ok && at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(data + at);
        const std::string_view type(bytes.data() + at + 4, 4);
        // The loop condition keeps this subtraction from wrapping. In a 100-byte file with the
        // chunk at 33, a body may have at most 55 bytes.
        if (length > bytes.size() - at - 12) {
            ok = false;
            break;
        }
        const uint8_t* body = data + at + 8;
        if (type == "IHDR") {
            // The fields are read only when the body has its 13 bytes; a shorter one might end
            // before them.
            const int depth = length == 13 ? body[8] : 0;
            const int colourType = length == 13 ? body[9] : -1;
            // The depth compared is that of the container, so recordings of 10 and 12 bits must
            // come as 16-bit PNG. Colour type 2 is RGB and 0 is gray; the last byte is the
            // interlace method.
            header = length == 13 && BigEndian32(body) == static_cast<uint32_t>(recording.width) &&
                     BigEndian32(body + 4) == static_cast<uint32_t>(recording.height) &&
                     depth == static_cast<int>(8 * sampleBytes) &&
                     colourType == (recording.colour ? 2 : 0) && body[12] == 0;
            ok = header;
        } else if (type == "IDAT") {
            // Image data counts only after a header that matched, and not once the compressed
            // stream has ended.
            if (!header || ended) {
                ok = false;
                break;
            }
            // The compressed stream may be split over several IDAT chunks at any byte, so `stream`
            // carries its state from one to the next. The cast only serves zlib's non-const
            // pointer; inflate does not write to its input.
            stream.next_in = const_cast<uint8_t*>(body);
            stream.avail_in = length;
            while (ok && stream.avail_in > 0 && !ended) {
                // Output cannot pass `filtered`: with no room left and more data to come, inflate
                // makes no progress and answers Z_BUF_ERROR, which ends the loop as a failure.
                const int result = inflate(&stream, Z_NO_FLUSH);
                if (result == Z_STREAM_END) ended = true;
                else if (result != Z_OK) ok = false;
            }
        } else if (type == "IEND") {
            break;
        }
        at += 12 + static_cast<size_t>(length);
    }
    inflateEnd(&stream);
    // The stream must have ended, its checksum included, and have filled every row; a shorter
    // image leaves avail_out above 0. IEND itself is not required.
    if (!ok || !ended || stream.avail_out != 0) return false;
    rows.resize(rowBytes * recording.height);
    // Rows go top to bottom because a filter refers to the decoded bytes of the row above, not to
    // the filtered ones.
    for (int y = 0; y < recording.height; ++y) {
        const uint8_t filter = filtered[(rowBytes + 1) * y];
        const uint8_t* in = filtered.data() + (rowBytes + 1) * y + 1;
        uint8_t* out = rows.data() + rowBytes * y;
        const uint8_t* up = y > 0 ? out - rowBytes : nullptr;
        for (size_t x = 0; x < rowBytes; ++x) {
            // Neighbours left of the image or above it count as 0, as PNG defines.
            const int a = x >= pixelBytes ? out[x - pixelBytes] : 0;
            const int b = up != nullptr ? up[x] : 0;
            const int c = up != nullptr && x >= pixelBytes ? up[x - pixelBytes] : 0;
            int v = in[x];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                // The sum is taken in int, so it keeps its ninth bit: 200 and 101 average to 150.
                case 3: v += (a + b) / 2; break;
                case 4: v += Paeth(a, b, c); break;
                default: return false;
            }
            // The cast takes the sum modulo 256, as the filters require: 200 + 100 is stored as
            // 44.
            out[x] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

}  // namespace

// Samples above 8 bits take two bytes each, so 640x480 in 12-bit gray is 614400 bytes. An
// uncompressed frame file must have exactly this length.
size_t RecordingFrameBytes(const Recording& recording) {
    return static_cast<size_t>(recording.width) * recording.height * (recording.colour ? 3 : 1) *
           (recording.bits > 8 ? 2 : 1);
}

// Everything is gathered in `parsed` and moved out at the end, so `recording` is unchanged on
// failure. Only the files' kind and length are checked here; a PNG's content is first decoded in
// ReadRecordedFrame.
bool LoadRecording(const std::filesystem::path& folder, bool loop, Recording& recording,
                   std::string& error) {
    const std::string where = folder.string() + "/" + kIndexName;
    std::error_code fault;
    if (!std::filesystem::is_directory(folder, fault))
        return Fail(error, "replay folder " + folder.string() + " is no directory");
    const std::filesystem::path indexPath = folder / kIndexName;
    // symlink_status does not follow links, so an index that is a symbolic link is refused.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(indexPath, fault)))
        return Fail(error, where + ": no index file");
    std::string text;
    if (!ReadWholeFile(indexPath, kMaxIndexBytes, text))
        return Fail(error, where + ": cannot be read");
    if (text.size() > kMaxIndexBytes) return Fail(error, where + ": larger than 64 MiB");
    Recording parsed;
    parsed.folder = folder;
    parsed.loop = loop;
    size_t position = 0;
    int line = 0;
    bool headerSeen = false;
    uint64_t lastNumber = 0, lastTime = 0;
    while (position < text.size()) {
        ++line;
        size_t end = text.find('\n', position);
        // The last line may lack its newline; `position` then lands one past the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string_view row(text.data() + position, end - position);
        position = end + 1;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        const std::string at = where + ":" + std::to_string(line) + ": ";
        if (row.size() > kMaxIndexLine) return Fail(error, at + "line too long");
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative,
        // hence below 0x20, or above 0x7E.
        for (char c : row)
            if ((c < 0x20 && c != '\t') || c > 0x7E)
                return Fail(error, at + "character outside printable ASCII");
        // The header has to be the very first line; blank lines and # comments are skipped only
        // after it.
        if (!headerSeen) {
            if (row != kIndexHeader) return Fail(error, at + "not a kbacq recording index");
            headerSeen = true;
            continue;
        }
        if (row.empty() || row.front() == '#') continue;
        std::string_view words[kIndexWords];
        if (Split(row, words, kIndexWords) != kIndexWords)
            return Fail(error, at + "a frame line has 9 words");
        uint64_t number = 0, time = 0, width = 0, height = 0, bits = 0, dropped = 0;
        // Starting from 0 makes 1 the lowest frame number. Gaps are accepted.
        if (!ParseCount(words[0], UINT32_MAX, number) || number <= lastNumber)
            return Fail(error, at + "frame numbers must rise");
        // Equal times are accepted, unlike equal numbers. The bound keeps a time within a signed
        // 64-bit integer.
        if (!ParseCount(words[1], UINT64_MAX / 2, time) || time < lastTime)
            return Fail(error, at + "frame times must not fall");
        if (!ParseCount(words[3], kMaxSensorSide, width) || width < kMinSensorSide ||
            !ParseCount(words[4], kMaxSensorSide, height) || height < kMinSensorSide)
            return Fail(error, at + "frame size must be 8 to 16384 each way");
        const bool colour = words[5] == "rgb";
        if (!colour && words[5] != "gray") return Fail(error, at + "colour must be gray or rgb");
        if (!ParseCount(words[6], 16, bits) ||
            (colour ? bits != 8 : bits != 8 && bits != 10 && bits != 12 && bits != 16))
            return Fail(error, at + "bits must be 8, 10, 12 or 16 (8 for rgb)");
        // The count is checked but not kept in the recording.
        if (!ParseCount(words[8], UINT64_MAX / 2, dropped))
            return Fail(error, at + "dropped_before must be a count");
        // The first frame sets the form before RecordingFrameBytes(parsed) is asked for it further
        // down.
        if (parsed.frames.empty()) {
            parsed.width = static_cast<int>(width);
            parsed.height = static_cast<int>(height);
            parsed.colour = colour;
            parsed.bits = static_cast<int>(bits);
        } else if (parsed.width != static_cast<int>(width) ||
                   parsed.height != static_cast<int>(height) || parsed.colour != colour ||
                   parsed.bits != static_cast<int>(bits)) {
            return Fail(error, at + "every frame of a recording has the first one's form");
        }
        const std::string_view name = words[7];
        const bool raw = EndsWith(name, ".raw");
        // This has to precede the joining of the name to the folder, since a path with directory
        // parts could lead elsewhere.
        if (!IsPlainFileName(name) || (!raw && !EndsWith(name, ".png")))
            return Fail(error, at + "file must be a plain .png or .raw name in the folder");
        const std::filesystem::path file = folder / std::string(name);
        // As with the index, a link is refused rather than followed, so the file cannot stand for
        // one outside the folder.
        const std::filesystem::file_status status = std::filesystem::symlink_status(file, fault);
        if (!std::filesystem::is_regular_file(status))
            return Fail(error, at + std::string(name) + " is no file in the folder");
        const uint64_t length = std::filesystem::file_size(file, fault);
        const uint64_t samples = RecordingFrameBytes(parsed);
        // Raw samples must match to the byte. A PNG's length varies, so it only has an upper
        // bound: for 640x480 in 8-bit gray, 2 * 307200 + 1048576 = 1662976 bytes.
        if (fault || (raw ? length != samples : length > samples * 2 + kPngSlack))
            return Fail(error, at + std::string(name) + " does not hold a frame of " +
                                   std::to_string(width) + "x" + std::to_string(height));
        if (parsed.frames.size() == kMaxFrames) return Fail(error, at + "more than 1000000 frames");
        parsed.frames.push_back({std::string(name), time, raw});
        lastNumber = number;
        lastTime = time;
    }
    if (!headerSeen) return Fail(error, where + ": empty");
    if (parsed.frames.empty()) return Fail(error, where + ": no frame");
    // `lastNumber` and the number column are not carried over: later code refers to a frame by its
    // place in `frames`.
    recording = std::move(parsed);
    return true;
}

// The caller keeps `index` below frames.size(), passes a `raw` that matches the recording and
// gives `pixels` room for a full frame. Nothing is written to `pixels` when the answer is false.
bool ReadRecordedFrame(const Recording& recording, size_t index, const RawFormat& raw,
                       uint8_t* pixels) {
    const Recording::Frame& frame = recording.frames[index];
    const size_t samples = RecordingFrameBytes(recording);
    std::string bytes;
    // Read bounded: a file that grew since the index was read is no frame.
    const size_t limit = frame.raw ? samples : samples * 2 + kPngSlack;
    if (!ReadWholeFile(recording.folder / frame.file, limit, bytes) || bytes.size() > limit)
        return false;
    std::vector<uint8_t> decoded;
    const uint8_t* in = nullptr;
    bool bigEndian = false;
    if (frame.raw) {
        // The bounded read catches a file that grew; this catches one that shrank, which the loops
        // below would read past.
        if (bytes.size() != samples) return false;
        in = reinterpret_cast<const uint8_t*>(bytes.data());
    } else {
        if (!DecodePng(bytes, recording, decoded)) return false;
        in = decoded.data();
        bigEndian = true;
    }
    const size_t count = static_cast<size_t>(recording.width) * recording.height;
    if (raw.colour) {
        // Files hold red, green, blue; raw frames blue, green, red.
        for (size_t i = 0; i < count; ++i) {
            pixels[3 * i] = in[3 * i + 2];
            pixels[3 * i + 1] = in[3 * i + 1];
            pixels[3 * i + 2] = in[3 * i];
        }
    } else if (raw.bytesPerPixel == 2) {
        for (size_t i = 0; i < count; ++i) {
            // The target is little-endian. A PNG sample 0x0ABC arrives as 0A BC and is stored as
            // BC 0A; a raw file's bytes keep their order.
            pixels[2 * i] = in[2 * i + (bigEndian ? 1 : 0)];
            pixels[2 * i + 1] = in[2 * i + (bigEndian ? 0 : 1)];
        }
    } else {
        // One byte per pixel remains here, so the pixel count is also the byte count.
        std::memcpy(pixels, in, count);
    }
    return true;
}

}  // namespace camsim
