// kbacq record: every frame grabbed is written or dropped and counted, the index lists exactly
// the whole files on disk, in rising frame order, and says where frames were dropped; a signal
// or a failed write ends the recording with all of that still true.
#include <fstream>
#include <map>
#include <sstream>

#include "kbacq/KbacqFixture.h"

namespace kbacq_test {
namespace {

constexpr int kExitDropped = 21;
constexpr int kExitInterrupted = 130;

// A small fast camera, and one whose frames are a MiB each so that --buffer 1 is a ring of one.
constexpr const char* kRecordCameras =
    "camera KB-REC-SMALL\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type mono\n"
    "frame-rate 100\n"
    "camera KB-REC-MIB\n"
    "port USB3\n"
    "sensor 1024 1024\n"
    "type mono\n"
    "picture still\n"
    "frame-rate 50\n";

std::string CamerasFile() {
    static const std::string path = [] {
        const std::string file = kbtest::WorkPath("kbacq-record-cameras.txt");
        std::ofstream(file) << kRecordCameras;
        return file;
    }();
    return "KB_CAMSIM_CAMERAS=" + path;
}

struct IndexLine {
    long long number = 0, monotonicUs = 0, dropped = 0;
    std::string utc, color, file;
    int width = 0, height = 0, bits = 0;
};

// The index's frame lines; false when its header or a line is not as record writes it.
bool ReadIndex(const std::string& directory, std::vector<IndexLine>* lines,
               long long* droppedAfter = nullptr) {
    std::ifstream in(directory + "/index.txt");
    std::string text;
    if (!std::getline(in, text) || text != "kbacq-recording 1") return false;
    while (std::getline(in, text)) {
        const std::string after = "# dropped after the last frame: ";
        if (text.rfind(after, 0) == 0 && droppedAfter != nullptr)
            *droppedAfter = std::stoll(text.substr(after.size()));
        if (text.empty() || text[0] == '#') continue;
        std::istringstream words(text);
        IndexLine line;
        if (!(words >> line.number >> line.monotonicUs >> line.utc >> line.width >> line.height >>
              line.color >> line.bits >> line.file >> line.dropped))
            return false;
        lines->push_back(line);
    }
    return true;
}

// Every file of the directory but the index and the settings: whole PNG files only, no
// temporary file left.
std::vector<std::string> FrameFiles(const std::string& directory) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name != "index.txt" && name != "settings.json") files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The index names exactly the frame files on disk, in strictly rising frame order, each file a
// whole PNG of the size the index gives; answers the drops it names.
long long ExpectIndexTrue(const std::string& directory, const std::vector<IndexLine>& index) {
    std::vector<std::string> named;
    long long drops = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(index[i].number, index[i - 1].number) << index[i].file;
            // A gap in the numbers is the drops the line names.
            EXPECT_EQ(index[i].number - index[i - 1].number - 1, index[i].dropped) << index[i].file;
            EXPECT_GE(index[i].monotonicUs, index[i - 1].monotonicUs);
        }
        drops += index[i].dropped;
        named.push_back(index[i].file);
        const PngImage image = ReadPng(directory + "/" + index[i].file);
        EXPECT_TRUE(image.valid) << index[i].file;
        EXPECT_EQ(image.width, static_cast<uint32_t>(index[i].width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(index[i].height));
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(FrameFiles(directory), named);
    return drops;
}

TEST(RecordTest, WritesEveryFrameOfAFreeRunningCameraWithItsIndexAndSettings) {
    const std::string directory = FreshDirectory("kbacq-record-plain");
    const RunResult run = RunKbacq("record --count 20 --out " + directory, CamerasFile());
    ASSERT_EQ(run.exitCode, kExitOk) << run.output;
    EXPECT_NE(run.output.find("frames       20 written of 20 grabbed, 0 dropped"),
              std::string::npos)
        << run.output;
    std::vector<IndexLine> index;
    ASSERT_TRUE(ReadIndex(directory, &index));
    ASSERT_EQ(index.size(), 20u);
    EXPECT_EQ(index.front().number, 1);
    EXPECT_EQ(index.back().number, 20);
    EXPECT_EQ(ExpectIndexTrue(directory, index), 0);
    EXPECT_EQ(index[0].color, "gray");
    EXPECT_EQ(index[0].bits, 8);
    EXPECT_EQ(index[0].utc.size(), std::string("2025-01-31T12:00:00.123456Z").size());
    // The settings as kbacq save writes them: load takes the file back.
    std::ifstream settings(directory + "/settings.json");
    std::stringstream text;
    text << settings.rdbuf();
    EXPECT_NE(text.str().find("\"kbacq_settings\": 1"), std::string::npos);
    EXPECT_NE(text.str().find("\"device\": \"KB-REC-SMALL\""), std::string::npos);
    const RunResult load =
        RunKbacq("load --dry-run " + directory + "/settings.json", CamerasFile());
    EXPECT_EQ(load.exitCode, kExitOk) << load.output;
}

TEST(RecordTest, WritesTheBytesGrabWrites) {
    const std::string recorded = FreshDirectory("kbacq-record-same");
    const std::string grabbed = FreshDirectory("kbacq-record-same-grab");
    for (const char* options : {"", "--color-space BGR24", "--bits 12"}) {
        SCOPED_TRACE(options);
        std::filesystem::remove_all(recorded);
        std::filesystem::remove_all(grabbed);
        // The default cameras: a chart frame's pixels are the same for the same frame number.
        const RunResult record =
            RunKbacq(std::string("record --count 1 ") + options + " --out " + recorded);
        ASSERT_EQ(record.exitCode, kExitOk) << record.output;
        const RunResult grab =
            RunKbacq(std::string("grab --count 1 ") + options + " --out " + grabbed);
        ASSERT_EQ(grab.exitCode, kExitOk) << grab.output;
        std::ifstream a(recorded + "/KB-U3-130C_000001.png", std::ios::binary);
        std::ifstream b(grabbed + "/KB-U3-130C_000001.png", std::ios::binary);
        const std::string bytesA((std::istreambuf_iterator<char>(a)), {});
        const std::string bytesB((std::istreambuf_iterator<char>(b)), {});
        ASSERT_FALSE(bytesA.empty());
        EXPECT_TRUE(bytesA == bytesB);
    }
}

TEST(RecordTest, ARingOfOneWithASlowWriterDropsCountsAndIndexesWhere) {
    const std::string directory = FreshDirectory("kbacq-record-drops");
    const RunResult run =
        RunKbacq("record --device KB-REC-MIB --buffer 1 --count 20 --out " + directory,
                 CamerasFile() + " KBACQ_RECORD_TEST_WRITE=delay=150");
    ASSERT_EQ(run.exitCode, kExitDropped) << run.output;
    EXPECT_NE(run.output.find("ring         1 of 1 MiB"), std::string::npos) << run.output;
    std::vector<IndexLine> index;
    long long droppedAfter = 0;
    ASSERT_TRUE(ReadIndex(directory, &index, &droppedAfter));
    ASSERT_FALSE(index.empty());
    const long long drops = ExpectIndexTrue(directory, index);
    EXPECT_GT(drops, 0);
    // Every grab is a file or a drop the index names.
    EXPECT_EQ(static_cast<long long>(index.size()) + drops + droppedAfter, 20);
    const std::string summary =
        "frames       " + std::to_string(index.size()) + " written of 20 grabbed, " +
        std::to_string(20 - static_cast<long long>(index.size())) + " dropped";
    EXPECT_NE(run.output.find(summary), std::string::npos) << run.output;
}

TEST(RecordTest, ASignalMidRecordingLeavesWholeFilesAndATrueIndex) {
    const std::string directory = FreshDirectory("kbacq-record-signal");
    // Writes held back, so that the signal finds files being written and frames in the ring.
    const RunResult run =
        RunKbacq("record --out " + directory, CamerasFile() +
                                                  " KBACQ_RECORD_TEST_WRITE=delay=20 timeout "
                                                  "--preserve-status -s INT 1.5");
    ASSERT_EQ(run.exitCode, kExitInterrupted) << run.output;
    EXPECT_NE(run.output.find("interrupted  by Ctrl-C"), std::string::npos) << run.output;
    std::vector<IndexLine> index;
    ASSERT_TRUE(ReadIndex(directory, &index));
    EXPECT_GT(index.size(), 5u);
    ExpectIndexTrue(directory, index);
}

TEST(RecordTest, AFailedWriteEndsWithTheFileCodeAndEverythingWrittenWhole) {
    for (const char* form : {"", "--raw"}) {
        SCOPED_TRACE(form);
        const std::string directory = FreshDirectory("kbacq-record-full");
        const RunResult run =
            RunKbacq(std::string("record ") + form + " --count 100 --out " + directory,
                     CamerasFile() + " KBACQ_RECORD_TEST_WRITE=fail-after=5");
        ASSERT_EQ(run.exitCode, kExitFile) << run.output;
        EXPECT_NE(run.output.find("cannot be written: No space left on device"), std::string::npos)
            << run.output;
        std::vector<IndexLine> index;
        ASSERT_TRUE(ReadIndex(directory, &index));
        EXPECT_EQ(index.size(), 5u);
        std::vector<std::string> named;
        for (const IndexLine& line : index) {
            named.push_back(line.file);
            EXPECT_EQ(std::filesystem::file_size(directory + "/" + line.file) > 0, true);
            if (*form != '\0')
                EXPECT_EQ(std::filesystem::file_size(directory + "/" + line.file),
                          static_cast<uintmax_t>(64 * 48));
            else EXPECT_TRUE(ReadPng(directory + "/" + line.file).valid);
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(FrameFiles(directory), named);
    }
}

// Small chart cameras, their noise making every frame differ.
constexpr const char* kRoundTripCameras =
    "camera KB-RT-GRAY\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type mono\n"
    "bits 8 12\n"
    "frame-rate 100\n"
    "camera KB-RT-COLOUR\n"
    "port USB3\n"
    "sensor 64 48\n"
    "type color\n"
    "frame-rate 100\n";

struct RoundTripCase {
    const char* label;
    const char* options;  // of the recording and of the grab that replays it
    const char* device;
    bool raw;
};

const RoundTripCase kRoundTrips[] = {
    {"Gray8", "", "KB-RT-GRAY", false},
    {"Gray12In16Bits", "--bits 12", "KB-RT-GRAY", false},
    {"Colour", "--color-space BGR24", "KB-RT-COLOUR", false},
    {"Gray8Raw", "", "KB-RT-GRAY", true},
    {"Gray12Raw", "--bits 12", "KB-RT-GRAY", true},
    {"ColourRaw", "--color-space BGR24", "KB-RT-COLOUR", true},
};

// A raw file's samples as ReadPng gives a PNG's: 16-bit samples in native byte order.
std::vector<uint8_t> RawSamples(const std::string& path, bool sixteen) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (sixteen)
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const uint16_t v = static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
            std::memcpy(&bytes[i], &v, 2);
        }
    return bytes;
}

std::string FrameFileName(int number) {
    char name[64];
    std::snprintf(name, sizeof name, "KB-REPLAY_%06d.png", number);
    return name;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Recorded, then served by a replay camera and grabbed through the interface: the same frames,
// pixel for pixel, in order.
TEST_P(RoundTrip, ReplayDeliversTheRecordedFramesPixelForPixel) {
    const RoundTripCase& c = GetParam();
    constexpr int kCount = 4;
    const std::string cameras = kbtest::WorkPath("kbacq-roundtrip-cameras.txt");
    std::ofstream(cameras) << kRoundTripCameras;
    const std::string recording = FreshDirectory(std::string("kbacq-roundtrip-") + c.label);
    const RunResult record =
        RunKbacq(std::string("record --count 4 --device ") + c.device + " " + c.options +
                     (c.raw ? " --raw" : "") + " --out " + recording,
                 "KB_CAMSIM_CAMERAS=" + cameras);
    ASSERT_EQ(record.exitCode, kExitOk) << record.output;
    std::vector<IndexLine> index;
    ASSERT_TRUE(ReadIndex(recording, &index));
    ASSERT_EQ(index.size(), static_cast<size_t>(kCount));

    const std::string replay = kbtest::WorkPath(std::string("kbacq-replay-") + c.label + ".txt");
    std::ofstream(replay) << "camera KB-REPLAY\nport USB3\nreplay " << recording
                          << "\nreplay-end stop\n";
    const std::string grabbed = FreshDirectory(std::string("kbacq-replayed-") + c.label);
    const RunResult grab =
        RunKbacq(std::string("grab --count 4 --trigger software --device KB-REPLAY ") + c.options +
                     " --out " + grabbed,
                 "KB_CAMSIM_CAMERAS=" + replay);
    ASSERT_EQ(grab.exitCode, kExitOk) << grab.output;
    for (int k = 0; k < kCount; ++k) {
        const PngImage replayed = ReadPng(grabbed + "/" + FrameFileName(k + 1));
        ASSERT_TRUE(replayed.valid) << k;
        const std::string file = recording + "/" + index[k].file;
        const std::vector<uint8_t> samples =
            c.raw ? RawSamples(file, index[k].bits > 8) : ReadPng(file).samples;
        EXPECT_EQ(replayed.width, static_cast<uint32_t>(index[k].width));
        EXPECT_EQ(replayed.channels, index[k].color == "rgb" ? 3 : 1);
        EXPECT_EQ(replayed.bitDepth, index[k].bits > 8 ? 16 : 8);
        EXPECT_TRUE(replayed.samples == samples) << "frame " << k + 1;
        if (k > 0) {
            const std::string before = recording + "/" + index[k - 1].file;
            EXPECT_FALSE(samples ==
                         (c.raw ? RawSamples(before, index[k].bits > 8) : ReadPng(before).samples))
                << "the recording's frames differ, so that order shows";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Record, RoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kbacq_test
