// kbacq's frame files on each platform: written under a temporary name beside the frame's and
// renamed into place, so that whatever lies at the name (an older frame, a link, a directory)
// is replaced or refused but never written through, and no temporary file outlives the write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/Files.h"
#include "core/Png.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFrameName = "KB-FILE_000001.png";
constexpr const char* kOlderBytes = "an older frame";
constexpr const char* kTargetBytes = "a file the link points to";

std::string WorkDirectory(const std::string& name) {
    const fs::path path = fs::path(KB_TEST_WORK_DIR) / "frame-files" / name;
    std::error_code error;
    fs::remove_all(path, error);
    fs::create_directories(path);
    return path.string();
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every name in `directory`, hidden ones included.
std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small gray frame, and the bytes the writer makes of it at a name where nothing lies.
struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48);
    Himage image{};
    std::string bytes;

    Frame() {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 37 + i / 64);
        image.kind = BYTE_IMAGE;
        image.width = 64;
        image.height = 48;
        image.pixel.p = pixels.data();
        const fs::path path = fs::path(WorkDirectory("reference")) / kFrameName;
        std::string error;
        if (kbacq::WritePng(path.string(), &image, 1, &error)) bytes = ReadBytes(path);
    }
};

enum class AtTheName { kNothing, kOlderFrame, kLinkToFile, kDanglingLink, kDirectory };

struct NameCase {
    const char* label;
    AtTheName there;
    bool written;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

const NameCase kNameCases[] = {
    {"Nothing", AtTheName::kNothing, true},
    {"OlderFrameIsReplaced", AtTheName::kOlderFrame, true},
    // The link is replaced; the file it points to, outside the directory, keeps its bytes.
    {"LinkToAFileIsReplacedNotFollowed", AtTheName::kLinkToFile, true},
    // Following it would create the file it names.
    {"DanglingLinkIsReplacedNotFollowed", AtTheName::kDanglingLink, true},
    {"DirectoryIsRefused", AtTheName::kDirectory, false},
};

class FrameFileTest : public testing::TestWithParam<NameCase> {};

TEST_P(FrameFileTest, WholeFrameAtTheNameAndNothingElseLeft) {
    const NameCase& c = GetParam();
    static const Frame frame;
    ASSERT_FALSE(frame.bytes.empty());
    const fs::path directory = WorkDirectory(c.label);
    const fs::path outside = WorkDirectory(std::string(c.label) + "-outside");
    const fs::path name = directory / kFrameName;
    const fs::path target = outside / "target";
    std::error_code error;
    switch (c.there) {
        case AtTheName::kNothing: break;
        case AtTheName::kOlderFrame: WriteBytes(name, kOlderBytes); break;
        case AtTheName::kLinkToFile: WriteBytes(target, kTargetBytes); [[fallthrough]];
        case AtTheName::kDanglingLink:
            fs::create_symlink(target, name, error);
            if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
            break;
        case AtTheName::kDirectory: fs::create_directory(name); break;
    }

    std::string message;
    const bool written = kbacq::WritePng(name.string(), &frame.image, 1, &message);
    EXPECT_EQ(written, c.written) << message;
    // Only the name itself: no temporary file is left, whether the write succeeded or not.
    EXPECT_EQ(Names(directory), std::vector<std::string>{kFrameName});
    if (c.written) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_TRUE(ReadBytes(name) == frame.bytes);
    } else {
        EXPECT_NE(message.find(name.string() + ": "), std::string::npos) << message;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(name)));
        EXPECT_TRUE(Names(name).empty());
    }
    if (c.there == AtTheName::kLinkToFile) {
        EXPECT_EQ(ReadBytes(target), kTargetBytes);
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
}

INSTANTIATE_TEST_SUITE_P(FrameFile, FrameFileTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return info.param.label;
                         });

// What every whole-file write shares (settings files too): a writer that fails half-way leaves
// the file that was at the name, its reason, and no temporary file.
TEST(WriteFileWhole, FailedWriterKeepsTheOlderFileAndLeavesNoTemporaryFile) {
    const fs::path directory = WorkDirectory("failed-writer");
    const fs::path name = directory / "tuned.json";
    WriteBytes(name, kOlderBytes);
    std::string reason;
    const bool written = kbacq::WriteFileWhole(
        name.string(),
        [](FILE* file, std::string* why) {
            std::fputs("half of a file", file);
            *why = "the writer stopped";
            return false;
        },
        &reason);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "the writer stopped");
    EXPECT_EQ(ReadBytes(name), kOlderBytes);
    EXPECT_EQ(Names(directory), std::vector<std::string>{"tuned.json"});
}

// A file written at the system's form of a path outside ASCII (a user's profile folder often
// is) lies where std::filesystem names it: on Windows its string() is UTF-8, which the system's
// narrow calls would read in the ANSI code page and not find.
TEST(NativePath, WritesWhereTheFilesystemPathPoints) {
    const fs::path directory = fs::path(WorkDirectory("native-path")) / fs::path(u8"J\u00fcrgen");
    fs::create_directories(directory);
    const fs::path name = directory / "tuned.json";
    std::string reason;
    const bool written = kbacq::WriteFileWhole(
        kbacq::NativePath(name),
        [](FILE* file, std::string*) { return std::fputs("whole", file) >= 0; }, &reason);
    ASSERT_TRUE(written) << reason;
    EXPECT_EQ(ReadBytes(name), "whole");
    EXPECT_EQ(Names(directory), std::vector<std::string>{"tuned.json"});
}

// One name for a frame, grab's file and the view's snapshot alike: six digits at least, a
// number that outgrows them whole.
TEST(FrameFileName, NumbersPaddedToSixDigitsAndNeverCut) {
    struct Case {
        const char* prefix;
        uint32_t number;
        const char* name;
    };
    const Case cases[] = {
        {"KB-U3-130C", 1, "KB-U3-130C_000001.png"},
        {"cam", 999999, "cam_999999.png"},
        {"cam", 1000000, "cam_1000000.png"},
        {"cam", UINT32_MAX, "cam_4294967295.png"},
        {"", 0, "_000000.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kbacq::FrameFileName(c.prefix, c.number), c.name) << c.prefix << " " << c.number;
}

}  // namespace
