// kbacq's PNG writer read back by libpng: every layout it writes, rows that favour each filter,
// streams longer than one IDAT chunk, and the images and paths it must refuse.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/Png.h"
#include "interface/InterfaceFixture.h"
#include "kbacq/FrameCheck.h"

namespace kbacq_test {
namespace {

// Each parameterised suite turns a table row into planar Himage buffers, hands them to
// kbacq::WritePng and judges the result. The layout and form suites read the file back with
// ReadPng and compare its interleaved samples with the planes they started from, while the refusal
// suite checks the error text and that no file is left behind. A row's label serves as test name,
// failure text and file name, so labels must stay unique across the three tables, which share one
// output directory.
enum class Pattern { kNoise, kRamp, kFlat, kStripes };

struct LayoutCase {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so a label with
    // a space or hyphen would break the suite.
    const char* label;
    int32_t channels;
    int32_t kind;
    int32_t width;
    int32_t height;
    Pattern pattern;
};

// The one-column and one-row images reach the filters' edges: PNG takes a missing left or upper
// neighbour as zero.
const LayoutCase kLayoutCases[] = {
    {"Gray8OnePixel", 1, BYTE_IMAGE, 1, 1, Pattern::kNoise},
    {"Gray8Noise", 1, BYTE_IMAGE, 37, 23, Pattern::kNoise},
    {"Gray8Ramp", 1, BYTE_IMAGE, 64, 48, Pattern::kRamp},
    {"Gray8Flat", 1, BYTE_IMAGE, 16, 16, Pattern::kFlat},
    {"Gray8OneColumn", 1, BYTE_IMAGE, 1, 300, Pattern::kStripes},
    // Noise does not compress: the stream spans many IDAT chunks.
    {"Gray8ManyChunks", 1, BYTE_IMAGE, 640, 480, Pattern::kNoise},
    {"Gray16Noise", 1, UINT2_IMAGE, 33, 17, Pattern::kNoise},
    {"Gray16Ramp", 1, UINT2_IMAGE, 300, 40, Pattern::kRamp},
    {"Gray16OneRow", 1, UINT2_IMAGE, 1000, 1, Pattern::kStripes},
    {"Rgb8Noise", 3, BYTE_IMAGE, 31, 29, Pattern::kNoise},
    {"Rgb8Stripes", 3, BYTE_IMAGE, 128, 96, Pattern::kStripes},
    {"Rgb8ManyChunks", 3, BYTE_IMAGE, 400, 300, Pattern::kNoise},
    {"Rgb16Ramp", 3, UINT2_IMAGE, 50, 50, Pattern::kRamp},
    {"Rgb16OnePixel", 3, UINT2_IMAGE, 1, 1, Pattern::kNoise},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

// The planes of one image; each channel differs from the others.
struct Planes {
    std::vector<std::vector<uint16_t>> samples;  // per channel, row by row
    std::vector<std::vector<uint8_t>> bytes;     // the 8-bit form, for byte images
    std::vector<Himage> images;
};

// Fills the sample planes first and only then takes pointers to them, because resizing or
// assigning a plane can move its buffer. The images point into the vectors of the same Planes:
// returning or moving it keeps those buffers, but a copy's images would still point at the
// original's.
Planes MakePlanes(const LayoutCase& c) {
    Planes planes;
    // Seeding from the size gives the same noise on every run. One generator runs on through all
    // channels, so their noise differs.
    std::mt19937 random(static_cast<uint32_t>(c.width * 7919 + c.height));
    const uint32_t maximum = c.kind == BYTE_IMAGE ? 0xFF : 0xFFFF;
    // The cast comes first so that the product is formed in size_t and not in 32 bits.
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    planes.samples.resize(c.channels);
    planes.bytes.resize(c.channels);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        std::vector<uint16_t>& plane = planes.samples[ch];
        plane.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t x = static_cast<uint32_t>(i % c.width),
                           y = static_cast<uint32_t>(i / c.width);
            uint32_t v = 0;
            switch (c.pattern) {
                case Pattern::kNoise: v = random(); break;
                // The factor is 1 for bytes and 257 for 16-bit samples, so a 16-bit ramp changes
                // both bytes of a sample. Large values wrap at the mask below: in the 64 x 48 byte
                // image the last pixel is 63 * 3 + 47 * 5 = 424, stored as 168.
                case Pattern::kRamp: v = (x * 3 + y * 5 + ch * 11) * (maximum / 255); break;
                case Pattern::kFlat: v = 200 + ch; break;
                // Blocks three pixels wide and two rows high alternate between 1 and the maximum.
                // Adding the channel puts neighbouring channels in opposite phase, so swapped
                // channels show up.
                case Pattern::kStripes: v = ((x / 3 + y / 2 + ch) % 2) != 0 ? maximum : 1; break;
            }
            plane[i] = static_cast<uint16_t>(v & maximum);
        }
        // Narrowing loses nothing for byte images, whose samples were masked to 0xFF. For 16-bit
        // images the copy is cut short, but the images then point at the samples instead.
        planes.bytes[ch].assign(plane.begin(), plane.end());
    }
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        Himage image{};
        image.kind = c.kind;
        image.width = c.width;
        image.height = c.height;
        image.pixel.p = c.kind == BYTE_IMAGE ? static_cast<void*>(planes.bytes[ch].data())
                                             : static_cast<void*>(planes.samples[ch].data());
        planes.images.push_back(image);
    }
    return planes;
}

// Creating the directory on each call lets any test run alone or first; an existing directory is
// no error.
std::string PngPath(const std::string& label) {
    std::filesystem::create_directories(kbtest::WorkPath("png-writer"));
    return kbtest::WorkPath("png-writer/" + label + ".png");
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

class PngLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PngLayoutTest, LibpngReadsBackEverySample) {
    const LayoutCase& c = GetParam();
    const Planes planes = MakePlanes(c);
    const std::string path = PngPath(c.label);
    std::string error;
    ASSERT_TRUE(kbacq::WritePng(path, planes.images.data(), c.channels, &error)) << error;

    const PngImage image = ReadPng(path);
    ASSERT_TRUE(image.valid) << "libpng refused the file";
    EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(image.channels, c.channels);
    EXPECT_EQ(image.bitDepth, c.kind == BYTE_IMAGE ? 8 : 16);
    EXPECT_EQ(image.colorType, c.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
    const size_t sampleBytes = c.kind == BYTE_IMAGE ? 1 : 2;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    // This has to stop the test on failure, since the loop below indexes the samples without a
    // bounds check.
    ASSERT_EQ(image.samples.size(), pixels * c.channels * sampleBytes);
    // Mismatches are counted and checked once, so a broken large image gives one failure and not
    // hundreds of thousands.
    size_t mismatches = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            // File samples are interleaved while the planes are separate. In an RGB image pixel 2,
            // channel 1 is sample 2 * 3 + 1 = 7, which at 16 bits lies in bytes 14 and 15.
            const size_t at = i * c.channels + ch;
            uint16_t read = image.samples[at];
            // The copy avoids a misaligned read and takes the bytes in host order, so the
            // comparison relies on ReadPng delivering 16-bit samples that way, although PNG stores
            // the high byte first.
            if (sampleBytes == 2) std::memcpy(&read, image.samples.data() + at * 2, 2);
            if (read != planes.samples[ch][i]) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(PngWriter, PngLayoutTest, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return info.param.label;
                         });

// A file that only travels (the live view's snapshots) is made in memory: the same bytes.
TEST_P(PngLayoutTest, InMemoryBytesAreThoseOfTheFile) {
    const LayoutCase& c = GetParam();
    const Planes planes = MakePlanes(c);
    const std::string path = PngPath(std::string(c.label) + "-memory");
    const kbacq::PngForm forms[] = {{}, {12, false}, {10, true}};
    for (const kbacq::PngForm& form : forms) {
        std::string error;
        ASSERT_TRUE(kbacq::WritePng(path, planes.images.data(), c.channels, form, &error)) << error;
        std::vector<uint8_t> bytes = {1, 2, 3};  // whatever it held goes
        ASSERT_TRUE(kbacq::EncodePng(planes.images.data(), c.channels, form, &bytes, &error))
            << error;
        EXPECT_EQ(bytes, FileBytes(path)) << "sBIT " << form.significantBits;
    }
}

// ---- Significant bits and the stretched display form -----------------------------------

struct FormCase {
    const char* label;
    int32_t channels;
    int32_t kind;
    // The first value is the depth in bits, with 0 for unknown, and the second asks for
    // stretching. A 12-bit sample v becomes (v << 4) | (v >> 8), so 2048, or 0x800, reads back as
    // 0x8008.
    kbacq::PngForm form;
    int significantBits;  // what the file's sBIT says, 0 for none
    uint16_t samples[4];  // each channel's four pixels, written
    uint16_t read[4];     // and read back
};

const FormCase kFormCases[] = {
    // The camera's values stay as they came: the sBIT chunk says how many bits they fill.
    {"Gray12AsTheyCame", 1, UINT2_IMAGE, {12, false}, 12, {0, 1, 2048, 4095}, {0, 1, 2048, 4095}},
    // Stretched: the high bits repeat below, so 0 stays 0 and the full scale becomes 65535.
    {"Gray12Stretched", 1, UINT2_IMAGE, {12, true}, 12, {0, 1, 2048, 4095}, {0, 16, 0x8008, 65535}},
    {"Gray10Stretched", 1, UINT2_IMAGE, {10, true}, 10, {0, 1, 512, 1023}, {0, 64, 0x8020, 65535}},
    // A sample above the depth is the depth's full scale, not a wrapped dark one.
    {"Gray12StretchedOverflow",
     1,
     UINT2_IMAGE,
     {12, true},
     12,
     {4096, 65535, 4095, 3},
     {65535, 65535, 65535, 48}},
    {"Gray16Full", 1, UINT2_IMAGE, {16, true}, 16, {0, 1, 40000, 65535}, {0, 1, 40000, 65535}},
    {"Rgb12Stretched", 3, UINT2_IMAGE, {12, true}, 12, {0, 1, 2048, 4095}, {0, 16, 0x8008, 65535}},
    // Without a known depth nothing is said or changed.
    {"Gray16Unknown", 1, UINT2_IMAGE, {0, true}, 0, {0, 1, 4095, 65535}, {0, 1, 4095, 65535}},
    // 8-bit images are written as they are.
    {"Gray8", 1, BYTE_IMAGE, {12, true}, 0, {0, 1, 128, 255}, {0, 1, 128, 255}},
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class PngFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(PngFormTest, SignificantBitsAndSamples) {
    const FormCase& c = GetParam();
    std::vector<std::vector<uint16_t>> words(c.channels,
                                             std::vector<uint16_t>(c.samples, c.samples + 4));
    // Samples above 255 are cut here, which does no harm because only byte images use this copy.
    std::vector<std::vector<uint8_t>> bytes(c.channels,
                                            std::vector<uint8_t>(c.samples, c.samples + 4));
    std::vector<Himage> images(c.channels);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        images[ch].kind = c.kind;
        // The four samples form a 2 x 2 image row by row, so the index i below serves both the
        // table and the file.
        images[ch].width = 2;
        images[ch].height = 2;
        images[ch].pixel.p = c.kind == BYTE_IMAGE ? static_cast<void*>(bytes[ch].data())
                                                  : static_cast<void*>(words[ch].data());
    }
    const std::string path = PngPath(c.label);
    std::string error;
    ASSERT_TRUE(kbacq::WritePng(path, images.data(), c.channels, c.form, &error)) << error;
    const PngImage image = ReadPng(path);
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(image.significantBits, c.significantBits);
    const size_t sampleBytes = c.kind == BYTE_IMAGE ? 1 : 2;
    ASSERT_EQ(image.samples.size(), 4u * c.channels * sampleBytes);
    for (size_t i = 0; i < 4; ++i)
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            const size_t at = i * c.channels + ch;
            uint16_t read = image.samples[at];
            if (sampleBytes == 2) std::memcpy(&read, image.samples.data() + at * 2, 2);
            EXPECT_EQ(read, c.read[i]) << "pixel " << i << ", channel " << ch;
        }
}

INSTANTIATE_TEST_SUITE_P(PngWriter, PngFormTest, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<FormCase>& info) {
                             return info.param.label;
                         });

// ---- What the writer refuses -------------------------------------------------------------

struct RefusalCase {
    const char* label;
    int32_t count;
    // Matters only when count is above 1. The other rows repeat the first width, so that just one
    // property of the image is wrong.
    int32_t secondWidth;  // the second channel's width, to make the channels differ
    int32_t kind;
    int32_t width;
    const char* said;
};

const RefusalCase kRefusalCases[] = {
    {"TwoChannels", 2, 4, BYTE_IMAGE, 4, "cannot write 2 channels"},
    {"NoChannel", 0, 4, BYTE_IMAGE, 4, "cannot write 0 channels"},
    {"ChannelsOfOtherSizes", 3, 5, BYTE_IMAGE, 4, "differ in type or size"},
    {"RealPixels", 1, 4, 2, 4, "cannot write pixel type 2"},
    {"NoWidth", 1, 0, BYTE_IMAGE, 0, "cannot write an image of 0x4"},
    {"NegativeWidth", 1, -3, BYTE_IMAGE, -3, "cannot write an image of -3x4"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class PngRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PngRefusalTest, LeavesNoFile) {
    const RefusalCase& c = GetParam();
    std::vector<uint8_t> pixels(64, 7);
    Himage images[3]{};
    for (int i = 0; i < 3; ++i) {
        images[i].kind = c.kind;
        images[i].width = i == 1 ? c.secondWidth : c.width;
        images[i].height = 4;
        images[i].pixel.p = pixels.data();
    }
    const std::string path = PngPath(c.label);
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(kbacq::WritePng(path, images, c.count, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<uint8_t> bytes;
    error.clear();
    EXPECT_FALSE(kbacq::EncodePng(images, c.count, kbacq::PngForm{}, &bytes, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(PngWriter, PngRefusalTest, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.label;
                         });

TEST(PngWriterTest, UnwritablePathNamesTheFileAndTheReason) {
    std::vector<uint8_t> pixels(16, 1);
    Himage image{};
    image.kind = BYTE_IMAGE;
    image.width = 4;
    image.height = 4;
    image.pixel.p = pixels.data();
    // Built with WorkPath and not PngPath, which would create its directory. This directory must
    // never exist, as the missing parent is the only thing wrong with an otherwise valid 4 x 4
    // image.
    const std::string path = kbtest::WorkPath("png-writer-no-such-directory/frame.png");
    std::string error;
    EXPECT_FALSE(kbacq::WritePng(path, &image, 1, &error));
    EXPECT_NE(error.find(path + ": "), std::string::npos) << error;
    // Matches the start of the system's text for a missing path, so the reason must come from the
    // failed open and not be a general message.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// ---- The filter each row is written with ----------------------------------------------------

// The IDAT chunks of a PNG file, inflated: each row's filter byte and its filtered bytes.
std::vector<uint8_t> InflatedRows(const std::string& path, size_t size) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::string stream;
    constexpr size_t kSignatureBytes = 8;
    for (size_t at = kSignatureBytes; at + 12 <= bytes.size();) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        const size_t length =
            size_t{byte(0)} << 24 | size_t{byte(1)} << 16 | size_t{byte(2)} << 8 | size_t{byte(3)};
        if (bytes.compare(at + 4, 4, "IDAT") == 0) stream += bytes.substr(at + 8, length);
        at += 12 + length;
    }
    std::vector<uint8_t> rows(size + 1);
    uLongf got = static_cast<uLongf>(rows.size());
    const int result = uncompress(rows.data(), &got, reinterpret_cast<const Bytef*>(stream.data()),
                                  static_cast<uLong>(stream.size()));
    EXPECT_EQ(result, Z_OK);
    rows.resize(got);
    return rows;
}

// An image's rows all take the filter that compresses it smallest, the earliest on a tie. The
// first row has nothing above it, so Up there is None (the same bytes): a row must never name a
// filter that needs a row above when there is none.
enum class Surface { kRowAboveAndOne, kSlopePerRow, kNoiseAroundALevel, kMeanOfLeftAndUp, kTiles };

struct FilterCase {
    const char* label;
    Surface surface;
    int32_t height;            // more rows than the writer samples, or fewer
    uint8_t first, following;  // the filter bytes of the first row and of the next ones
};

std::vector<uint8_t> SurfacePixels(Surface surface, int32_t width, int32_t height) {
    std::mt19937 random(static_cast<uint32_t>(surface) * 31 + static_cast<uint32_t>(height));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    const auto at = [&](int32_t x, int32_t y) -> uint8_t& {
        return pixels[static_cast<size_t>(y) * width + x];
    };
    std::vector<uint8_t> firstRow(width);
    for (uint8_t& v : firstRow) v = static_cast<uint8_t>(random());
    // Tiles of 6 x 4 pixels, each of a level of its own.
    constexpr int32_t kTileWidth = 6, kTileHeight = 4;
    std::vector<uint8_t> tiles(static_cast<size_t>(width / kTileWidth + 1) *
                               (height / kTileHeight + 1));
    for (uint8_t& v : tiles) v = static_cast<uint8_t>(random());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t offset = static_cast<uint8_t>(random()),
                      slope = static_cast<uint8_t>(random());
        for (int32_t x = 0; x < width; ++x) {
            switch (surface) {
                // Each row the one above plus one: Up leaves ones.
                case Surface::kRowAboveAndOne:
                    at(x, y) = static_cast<uint8_t>(firstRow[x] + y);
                    break;
                // A ramp of its own in each row: Sub leaves the slope.
                case Surface::kSlopePerRow:
                    at(x, y) = static_cast<uint8_t>(offset + slope * x);
                    break;
                // A camera's flat patch: every prediction adds the neighbours' noise.
                case Surface::kNoiseAroundALevel:
                    at(x, y) = static_cast<uint8_t>(100 + random() % 8);
                    break;
                // Each pixel the mean of its left and upper neighbours: Average leaves zeros.
                case Surface::kMeanOfLeftAndUp:
                    at(x, y) = y == 0 || x == 0
                                   ? static_cast<uint8_t>(random())
                                   : static_cast<uint8_t>((at(x - 1, y) + at(x, y - 1)) >> 1);
                    break;
                // Small tiles with a little noise: edges both ways, which Sub and Up each cross
                // and Paeth steps around.
                case Surface::kTiles:
                    at(x, y) = static_cast<uint8_t>(
                        tiles[static_cast<size_t>(y / kTileHeight) * (width / kTileWidth + 1) +
                              x / kTileWidth] +
                        random() % 2);
                    break;
            }
        }
    }
    return pixels;
}

TEST(PngWriterTest, TheImageTakesTheFilterThatCompressesItBest) {
    const FilterCase cases[] = {
        {"RowAboveAndOne", Surface::kRowAboveAndOne, 80, 0, 2},
        {"RowAboveAndOneFewRows", Surface::kRowAboveAndOne, 6, 0, 2},
        {"SlopePerRow", Surface::kSlopePerRow, 80, 1, 1},
        {"NoiseAroundALevel", Surface::kNoiseAroundALevel, 80, 0, 0},
        {"MeanOfLeftAndUp", Surface::kMeanOfLeftAndUp, 80, 3, 3},
        {"Tiles", Surface::kTiles, 80, 1, 4},
    };
    constexpr int32_t kWidth = 96;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> pixels = SurfacePixels(c.surface, kWidth, c.height);
        Himage image{};
        image.kind = BYTE_IMAGE;
        image.width = kWidth;
        image.height = c.height;
        image.pixel.p = pixels.data();
        const std::string path = PngPath(std::string("filter-") + c.label);
        std::string error;
        ASSERT_TRUE(kbacq::WritePng(path, &image, 1, &error)) << error;
        const size_t stride = kWidth + 1;
        const std::vector<uint8_t> rows = InflatedRows(path, stride * c.height);
        ASSERT_EQ(rows.size(), stride * c.height);
        EXPECT_EQ(rows[0], c.first);
        for (int32_t y = 1; y < c.height; ++y)
            EXPECT_EQ(rows[stride * y], c.following) << "row " << y;
        // The pixels come back whatever the filter.
        const PngImage decoded = ReadPng(path);
        ASSERT_TRUE(decoded.valid) << "libpng refused the file";
        EXPECT_EQ(decoded.samples, pixels);
    }
}

}  // namespace
}  // namespace kbacq_test
