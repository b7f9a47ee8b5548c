// The recording engine's bounds, without a camera: its ring holds no more than its bytes and its
// slot limit, whatever the frames' sizes, and what it drops it counts and the index says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/Recorder.h"

namespace {

namespace fs = std::filesystem;

// Leftovers of an earlier run would add to what the tests count, so the directory is emptied
// first. A failed removal is ignored, while a failed creation throws and ends the test. Two tests
// must not share a name, since the second would delete the first's files.
fs::path WorkDirectory(const std::string& name) {
    const fs::path path = fs::path(KB_TEST_WORK_DIR) / "recorder" / name;
    std::error_code error;
    fs::remove_all(path, error);
    fs::create_directories(path);
    return path;
}

// A gray 8-bit image over `pixels`.
Himage Gray(std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    // The image only points into the caller's vector, which must outlive it. Filling the same
    // vector again changes what an earlier image shows.
    pixels.assign(static_cast<size_t>(width) * height, 0x5A);
    Himage image{};
    image.kind = BYTE_IMAGE;
    image.width = width;
    image.height = height;
    image.pixel.p = pixels.data();
    return image;
}

// Counts the index's frame lines: empty lines, "#" notes and the header are passed over. An index
// that cannot be opened counts as 0.
size_t IndexLines(const fs::path& directory) {
    std::ifstream index(directory / kbacq::kRecordingIndexName);
    size_t frames = 0;
    for (std::string line; std::getline(index, line);)
        if (!line.empty() && line[0] != '#' && line != kbacq::kRecordingIndexHeader) ++frames;
    return frames;
}

TEST(Recorder, TinyFramesMakeNoMoreThanTheSlotLimit) {
    kbacq::RecorderSetup setup;
    setup.directory = WorkDirectory("tiny");
    setup.prefix = "tiny";
    setup.bufferBytes = size_t{256} << 20;  // a million one-pixel frames' worth
    std::vector<uint8_t> pixels;
    const Himage image = Gray(pixels, 1, 1);
    kbacq::Recorder recorder(setup);
    ASSERT_EQ(recorder.Offer(&image, 1, kbacq::Recorder::Clock::now()),
              kbacq::Recorder::Offered::kQueued);
    const kbacq::RecorderResult result = recorder.Finish();
    // One byte per frame would let the byte bound allow far more slots, so here the slot limit
    // decides.
    EXPECT_EQ(result.slots, kbacq::kMaxRingSlots);
    EXPECT_EQ(result.written.size(), 1u);
    EXPECT_EQ(IndexLines(setup.directory), 1u);
}

TEST(Recorder, AFrameLargerThanTheRingsBuffersIsDroppedAndCounted) {
    kbacq::RecorderSetup setup;
    setup.directory = WorkDirectory("grown");
    setup.prefix = "grown";
    // That is 8192 bytes, while the grown frame needs 256 * 256 = 65536, so it cannot fit even
    // when the ring is empty.
    setup.bufferBytes = 64 * 64 * 2;  // two frames of the first size
    std::vector<uint8_t> small, large;
    const Himage first = Gray(small, 64, 64);
    const Himage grown = Gray(large, 256, 256);
    kbacq::Recorder recorder(setup);
    const auto now = kbacq::Recorder::Clock::now();
    EXPECT_EQ(recorder.Offer(&first, 1, now), kbacq::Recorder::Offered::kQueued);
    EXPECT_EQ(recorder.Offer(&grown, 1, now), kbacq::Recorder::Offered::kDropped);
    const kbacq::RecorderResult result = recorder.Finish();
    // A dropped frame still counts as grabbed: 2 grabbed are 1 written and 1 dropped.
    EXPECT_EQ(result.figures.grabbed, 2);
    EXPECT_EQ(result.figures.dropped, 1);
    ASSERT_EQ(result.written.size(), 1u);
    // No written frame follows the drop, so it is reported apart and closes the index as a note.
    EXPECT_EQ(result.droppedAfter, 1);
    std::ifstream index(setup.directory / kbacq::kRecordingIndexName);
    const std::string text((std::istreambuf_iterator<char>(index)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("# dropped after the last frame: 1"), std::string::npos) << text;
}

TEST(Recorder, ImagesThatFormNoFrameAreNotCounted) {
    kbacq::RecorderSetup setup;
    setup.directory = WorkDirectory("none");
    // A mebibyte holds these small images easily, so a refusal here comes from their number or
    // sizes, not from a lack of room.
    setup.bufferBytes = 1 << 20;
    std::vector<uint8_t> a, b;
    const Himage planes[2] = {Gray(a, 8, 8), Gray(b, 8, 8)};
    // Three images would make a colour frame, but the first is 8 pixels wide and the others 4.
    const Himage mismatched[3] = {Gray(a, 8, 8), Gray(b, 4, 8), Gray(b, 4, 8)};
    kbacq::Recorder recorder(setup);
    const auto now = kbacq::Recorder::Clock::now();
    EXPECT_EQ(recorder.Offer(planes, 2, now), kbacq::Recorder::Offered::kNoFrame);
    EXPECT_EQ(recorder.Offer(mismatched, 3, now), kbacq::Recorder::Offered::kNoFrame);
    EXPECT_EQ(recorder.Finish().figures.grabbed, 0);
    // This holds whether the index is absent or has only its header and notes.
    EXPECT_EQ(IndexLines(setup.directory), 0u);
}

}  // namespace
