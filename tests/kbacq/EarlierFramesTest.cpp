// grab into a folder that holds frames of an earlier run: they are counted before the first
// grab and left, or with --clean removed first: the device's frame files only, a link itself
// and never what it points to.
#include <fstream>
#include <iterator>
#include <set>

#include "kbacq/KbacqFixture.h"

namespace kbacq_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldBytes = "a frame of an earlier run";

enum class Kind { kFile, kDirectory, kLinkToFile, kLinkToDirectory };

struct Entry {
    const char* name;
    Kind kind = Kind::kFile;
};

struct EarlierCase {
    const char* label;
    std::vector<Entry> entries;     // what the folder holds before the run
    const char* options;            // grab's options besides --count 2 and --out
    const char* says;               // a line the run prints (@DIR@ the folder); "" for none
    std::set<std::string> removed;  // the entries gone after the run
};

void PrintTo(const EarlierCase& c, std::ostream* os) { *os << c.label; }

const std::string kOwn = "KB-U3-130C_";
const std::string kOther = std::string(kNetDevice) + "_";

const EarlierCase kCases[] = {
    {"NoEarlierFrames", {}, "", "", {}},
    {"NoEarlierFramesClean",
     {{"notes.txt"}},
     "--clean",
     "cleaned      no earlier frames of KB-U3-130C in @DIR@\n",
     {}},
    // Two are written over, the third stays among the new ones: said, nothing removed.
    {"EarlierFramesCounted",
     {{"KB-U3-130C_000001.png"}, {"KB-U3-130C_000002.png"}, {"KB-U3-130C_000003.png"}},
     "",
     "earlier      3 frames of KB-U3-130C from an earlier run lie in @DIR@: this run writes over "
     "2 and leaves 1 beside its own; --clean removes them first\n",
     {}},
    {"OneEarlierFrame",
     {{"KB-U3-130C_000002.png"}},
     "",
     "earlier      1 frame of KB-U3-130C from an earlier run lies in @DIR@: this run writes over "
     "it; --clean removes it first\n",
     {}},
    {"EarlierFramesAboveTheRun",
     {{"KB-U3-130C_000005.png"}, {"KB-U3-130C_1000000.png"}},
     "",
     "this run leaves them beside its own; --clean removes them first\n",
     {}},
    {"EarlierFramesCleaned",
     {{"KB-U3-130C_000001.png"}, {"KB-U3-130C_000002.png"}, {"KB-U3-130C_000003.png"}},
     "--clean",
     "cleaned      removed 3 earlier frames of KB-U3-130C from @DIR@\n",
     {"KB-U3-130C_000003.png"}},
    // Only the names a frame of this device gets: another camera's frames, other spellings of a
    // number, other letter case, a temporary file, other files and a directory stay.
    {"OthersUntouched",
     {{"KB-U3-130C_000004.png"},
      {"KB-GE-500M@ETH192.0.2.10_000004.png"},
      {"KB-U3-130C_4.png"},
      {"KB-U3-130C_0000004.png"},
      {"KB-U3-130C_000004.PNG"},
      {"kb-u3-130c_000006.png"},
      {"KB-U3-130C_000004.png.bak"},
      {"KB-U3-130C_00000x.png"},
      {"KB-U3-130C_000004_000005.png"},
      {".KB-U3-130C_000004.png.abcdefgh.tmp"},
      {"notes.txt"},
      {"KB-U3-130C_000009.png", Kind::kDirectory}},
     "--clean",
     "cleaned      removed 1 earlier frame of KB-U3-130C from @DIR@\n",
     {"KB-U3-130C_000004.png"}},
    {"OthersNotCounted",
     {{"KB-GE-500M@ETH192.0.2.10_000001.png"}, {"KB-U3-130C_000001.png.bak"}, {"notes.txt"}},
     "",
     "",
     {}},
    // Links at frame names are removed themselves; what they point to, outside the folder, stays.
    {"LinksRemovedNotFollowed",
     {{"KB-U3-130C_000007.png", Kind::kLinkToFile},
      {"KB-U3-130C_000008.png", Kind::kLinkToDirectory}},
     "--clean",
     "cleaned      removed 2 earlier frames of KB-U3-130C from @DIR@\n",
     {"KB-U3-130C_000007.png", "KB-U3-130C_000008.png"}},
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class EarlierFramesTest : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierFramesTest, CountedOrCleanedAndNothingElse) {
    const EarlierCase& c = GetParam();
    const fs::path folder = FreshDirectory(std::string("earlier-") + c.label);
    // Outside the folder, where the links point.
    const fs::path outside = FreshDirectory(std::string("earlier-outside-") + c.label);
    fs::create_directories(folder);
    fs::create_directories(outside / "directory");
    WriteBytes(outside / "target", kOldBytes);
    WriteBytes(outside / "directory" / "inside", kOldBytes);
    for (const Entry& entry : c.entries) {
        const fs::path path = folder / entry.name;
        switch (entry.kind) {
            case Kind::kFile: WriteBytes(path, kOldBytes); break;
            case Kind::kDirectory: fs::create_directory(path); break;
            case Kind::kLinkToFile: fs::create_symlink(outside / "target", path); break;
            case Kind::kLinkToDirectory: fs::create_symlink(outside / "directory", path); break;
        }
    }

    const RunResult result = RunKbacq("grab --count 2 --out " + folder.string() + " " + c.options);
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    std::string says = c.says;
    for (size_t at = says.find("@DIR@"); at != std::string::npos; at = says.find("@DIR@"))
        says.replace(at, 5, folder.string());
    if (says.empty()) {
        EXPECT_EQ(result.output.find("\nearlier "), std::string::npos) << result.output;
        EXPECT_EQ(result.output.rfind("earlier ", 0), std::string::npos) << result.output;
    } else {
        EXPECT_NE(result.output.find(says), std::string::npos) << result.output;
        // Before the first grab.
        EXPECT_LT(result.output.find(says), result.output.find("frame 1:")) << result.output;
    }

    // The run's own frames, whole and new.
    for (const char* own : {"KB-U3-130C_000001.png", "KB-U3-130C_000002.png"}) {
        EXPECT_NE(ReadBytes(folder / own), kOldBytes) << own;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / own))) << own;
    }
    for (const Entry& entry : c.entries) {
        const fs::path path = folder / entry.name;
        const std::string name = entry.name;
        if (c.removed.count(name) > 0) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << name << " stays";
            continue;
        }
        // Written over by the run, or left as it was.
        if (name == "KB-U3-130C_000001.png" || name == "KB-U3-130C_000002.png") continue;
        switch (entry.kind) {
            case Kind::kFile: EXPECT_EQ(ReadBytes(path), kOldBytes) << name; break;
            case Kind::kDirectory: EXPECT_TRUE(fs::is_directory(path)) << name; break;
            default: EXPECT_TRUE(fs::is_symlink(path)) << name;
        }
    }
    EXPECT_EQ(ReadBytes(outside / "target"), kOldBytes);
    EXPECT_EQ(ReadBytes(outside / "directory" / "inside"), kOldBytes);
}

INSTANTIATE_TEST_SUITE_P(Kbacq, EarlierFramesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EarlierCase>& info) {
                             return info.param.label;
                         });

// Nothing is removed where no files are written.
TEST(EarlierFramesOptions, CleanTakesNoNoFiles) {
    const RunResult result = RunKbacq("grab --no-files --clean");
    EXPECT_EQ(result.exitCode, kExitUsage) << result.output;
    EXPECT_NE(result.output.find(
                  "--clean removes earlier frames where a run writes its own: not with --no-files"),
              std::string::npos)
        << result.output;
}

}  // namespace
}  // namespace kbacq_test
