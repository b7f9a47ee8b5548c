// Replay cameras: a recording folder served as a camera, its frames in order with the
// recording's size, colour and depth; a malformed or hostile index is refused when the
// descriptions are read, with its reason, and connects no camera.
#include <filesystem>

#include "camsim/CamsimFixture.h"

namespace camsim_test {
namespace {

// The index texts in kHostileCases spell out 16 and 8 as literals, so a change of either size here
// has to be carried into them.
constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr int kFrames = 4;

// Clears whatever an earlier run left, so no stale frame or index can be picked up. A second call
// with the same name wipes the first folder, so each test passes a name of its own.
std::string Folder(const std::string& name) {
    const std::string path = std::string(KB_TEST_WORK_DIR) + "/camsim-replay-" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Binary mode keeps a byte of value 10 from growing into two on Windows, which would spoil the
// frame's size. The temporary stream closes at the end of the statement, so the file is complete
// before a camera is loaded from it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Frame k of a gray recording: each pixel a value of its own, k in the first.
std::string GrayFrame(int k) {
    std::string bytes(static_cast<size_t>(kWidth) * kHeight, '\0');
    // Since 7 is odd and there are only 128 pixels, no value repeats within a frame. The first
    // pixel is 0, 31, 62 and 93 for k = 0 to 3, and any two of these frames differ at every pixel.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + k * 31) & 0xFF);
    return bytes;
}

// Builds the nine words of an index line: number, time, UTC stamp, width, height, two words from
// form, file name and a closing 0.
std::string IndexLine(int number, int timeUs, const std::string& file, const char* form = "gray 8",
                      int width = kWidth, int height = kHeight) {
    return std::to_string(number) + " " + std::to_string(timeUs) + " 2027-01-01T00:00:00.000000Z " +
           std::to_string(width) + " " + std::to_string(height) + " " + form + " " + file + " 0\n";
}

// The four-iterator std::equal also compares lengths, so an image of another size fails. The cast
// matters where char is signed: a stored 200 would otherwise read as -56 and never equal the
// image's byte.
bool Holds(const std::vector<uint8_t>& image, const std::string& frame) {
    return std::equal(image.begin(), image.end(), frame.begin(), frame.end(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

// A raw gray recording of kFrames frames, one every 10 ms.
std::string GrayRecording(const std::string& name) {
    const std::string folder = Folder(name);
    std::string index = "kbacq-recording 1\n# frame monotonic_us utc ...\n";
    for (int k = 0; k < kFrames; ++k) {
        const std::string file = "F_" + std::to_string(k + 1) + ".raw";
        WriteFile(folder + "/" + file, GrayFrame(k));
        index += IndexLine(k + 1, k * 10000, file);
    }
    WriteFile(folder + "/index.txt", index);
    return folder;
}

// A null end leaves out the replay-end line. The replay line must stay third, because HostileIndex
// looks for "replay:3:" in the load error.
std::string ReplayCamera(const std::string& folder, const char* end) {
    return "camera KB-REPLAY\nport USB3\nreplay " + folder + "\n" +
           (end != nullptr ? std::string("replay-end ") + end + "\n" : std::string());
}

class ReplayTest : public CamsimTest {
protected:
    static std::string LoadError() {
        char text[512] = {};
        KbSimLastLoadError(text, sizeof text);
        return text;
    }
};

TEST_F(ReplayTest, DeliversTheRecordedFramesInOrderOnePerTriggerThenEnds) {
    const std::string folder = GrayRecording("order");
    ASSERT_EQ(KbSimLoadCameraText(ReplayCamera(folder, "stop").c_str(), "replay"),
              kCameraStatusSuccess)
        << LoadError();
    const CameraHandle handle = Open(0);
    ASSERT_NE(handle, 0);
    // Set before CameraPlay, so that each grab below answers exactly one trigger and k can name
    // the frame expected.
    ASSERT_EQ(CameraSetTriggerMode(handle, kTriggerSoftware), kCameraStatusSuccess);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
        const Grabbed g = Grab(handle);
        ASSERT_EQ(g.status, kCameraStatusSuccess) << k;
        EXPECT_EQ(g.processed.width, kWidth);
        EXPECT_EQ(g.processed.height, kHeight);
        EXPECT_TRUE(Holds(g.image, GrayFrame(k))) << "frame " << k;
    }
    // "stop": no frame after the last.
    ASSERT_EQ(CameraSoftTrigger(handle), kCameraStatusSuccess);
    // This is the fifth trigger on a recording of four frames, so the wait has to run out instead
    // of bringing frame 0 again.
    EXPECT_EQ(Grab(handle, kShortTimeoutMs * 3).status, kCameraStatusTimeout);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
}

TEST_F(ReplayTest, LoopsBackToTheFirstFrameFreeRunning) {
    const std::string folder = GrayRecording("loop");
    ASSERT_EQ(KbSimLoadCameraText(ReplayCamera(folder, "loop").c_str(), "replay"),
              kCameraStatusSuccess)
        << LoadError();
    const CameraHandle handle = Open(0);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    // Free-running every 10 ms: each frame is one of the recording's, and the first comes back.
    int firstSeen = 0;
    // Twelve grabs over a cycle of four would show frame 0 three times if none were skipped.
    // Asking for two leaves room for a frame lost between grabs, which is also why the order is
    // not checked here.
    for (int grab = 0; grab < 3 * kFrames; ++grab) {
        const Grabbed g = Grab(handle);
        ASSERT_EQ(g.status, kCameraStatusSuccess);
        int matched = -1;
        for (int k = 0; k < kFrames; ++k) {
            if (Holds(g.image, GrayFrame(k))) matched = k;
        }
        ASSERT_GE(matched, 0) << "grab " << grab << " is no recorded frame";
        if (matched == 0) ++firstSeen;
    }
    EXPECT_GE(firstSeen, 2);
    EXPECT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
}

struct HostileCase {
    const char* label;
    const char* index;     // the index's text; "@FRAME@" names a good raw frame file
    const char* reason;    // what the load error must say
    bool linkOut = false;  // frame.raw is a link to a file outside the folder
};

// Each row aims at one fault. F.raw holds 128 bytes, so 16 by 9 needs 144 and is too large, while
// the 8 by 16 of FormChanges fits the file and differs in form alone. The reasons are fragments
// searched for in the message, so rewording an error can break a row.
const HostileCase kHostileCases[] = {
    {"NoHeader", "1 0 t 16 8 gray 8 F.raw 0\n", "not a kbacq recording index"},
    {"DotDot", "kbacq-recording 1\n1 0 t 16 8 gray 8 ../F.raw 0\n", "plain .png or .raw name"},
    {"AbsolutePath", "kbacq-recording 1\n1 0 t 16 8 gray 8 /etc/passwd 0\n", "plain"},
    {"Hidden", "kbacq-recording 1\n1 0 t 16 8 gray 8 .F.raw 0\n", "plain"},
    {"OtherExtension", "kbacq-recording 1\n1 0 t 16 8 gray 8 index.txt 0\n", "plain"},
    {"SizeBeyondTheFile", "kbacq-recording 1\n1 0 t 16 9 gray 8 F.raw 0\n",
     "does not hold a frame"},
    {"HugeSize", "kbacq-recording 1\n1 0 t 4000000000 4000000000 gray 8 F.raw 0\n",
     "frame size must be"},
    {"MissingFile", "kbacq-recording 1\n1 0 t 16 8 gray 8 G.raw 0\n", "is no file in the folder"},
    {"FallingNumbers", "kbacq-recording 1\n2 0 t 16 8 gray 8 F.raw 0\n1 5 t 16 8 gray 8 F.raw 0\n",
     "must rise"},
    {"FormChanges", "kbacq-recording 1\n1 0 t 16 8 gray 8 F.raw 0\n2 5 t 8 16 gray 8 F.raw 0\n",
     "first one's form"},
    {"ColourTooDeep", "kbacq-recording 1\n1 0 t 16 8 rgb 16 F.raw 0\n", "bits must be"},
    {"WordsMissing", "kbacq-recording 1\n1 0 t 16 8 gray 8 F.raw\n", "9 words"},
    {"NoFrame", "kbacq-recording 1\n# nothing\n", "no frame"},
    {"Binary", "kbacq-recording 1\n1 0 t 16 8 gray \x01 F.raw 0\n", "printable ASCII"},
    {"LinkOutOfTheFolder", "kbacq-recording 1\n1 0 t 16 8 gray 8 L.raw 0\n", "is no file", true},
};

class HostileIndex : public ReplayTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileIndex, IsRefusedWithItsReasonAndNoCamera) {
    const HostileCase& c = GetParam();
    const std::string folder = Folder(std::string("hostile-") + c.label);
    // A good frame is present in every case, so the refusal comes from the index or the link and
    // not from an empty folder.
    WriteFile(folder + "/F.raw", GrayFrame(0));
    if (c.linkOut) {
        const std::string outside = std::string(KB_TEST_WORK_DIR) + "/camsim-replay-outside.raw";
        // The link's target is itself a full-sized frame, leaving its place outside the folder as
        // the only thing wrong with it.
        WriteFile(outside, GrayFrame(1));
        std::error_code error;
        // The error_code overload reports failure without throwing, which lets the test skip
        // itself.
        std::filesystem::create_symlink(outside, folder + "/L.raw", error);
        // Windows makes links only with a privilege the test may not hold.
        if (error) GTEST_SKIP() << "no link can be made here: " << error.message();
    }
    WriteFile(folder + "/index.txt", c.index);
    EXPECT_EQ(KbSimLoadCameraText(ReplayCamera(folder, nullptr).c_str(), "replay"),
              kCameraStatusParameterInvalid);
    const std::string error = LoadError();
    // The error names the description's source and its replay line, followed by what was wrong in
    // the index.
    EXPECT_NE(error.find("replay:3: replay"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(KbSimCameraCount(), 0);
}

// GoogleTest needs the generated names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Replay, HostileIndex, testing::ValuesIn(kHostileCases),
                         LabelName<HostileCase>);

TEST_F(ReplayTest, ADescriptionOfAReplayCameraIsCheckedAsAnyOther) {
    const std::string folder = GrayRecording("grammar");
    // The recording itself is good, so each refusal is owed to the description's text.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {ReplayCamera(folder, nullptr) + "sensor 64 48\n", "takes sensor, type, bits"},
        {ReplayCamera(folder, "again"), "replay-end must be loop or stop"},
        {"camera X\nport USB3\nreplay-end loop\nsensor 64 48\ntype mono\n", "replay-end without"},
        {"camera X\nport USB3\nreplay " + folder + "/nothing-here\n", "is no directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KbSimLoadCameraText(c.text.c_str(), "replay"), kCameraStatusParameterInvalid)
            << c.text;
        EXPECT_NE(LoadError().find(c.reason), std::string::npos) << LoadError();
    }
}

}  // namespace
}  // namespace camsim_test
