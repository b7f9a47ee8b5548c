// The frame files of one device that an earlier run left in a folder, on each platform: the
// names a grab gives its frames, nothing else, and removed only when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/Files.h"

namespace {

namespace fs = std::filesystem;

TEST(EarlierFrames, OnlyTheDevicesFrameNamesAreFoundAndRemoved) {
    // The folder is emptied first, because frames left by a previous run of this test would break
    // the exact counts below.
    const fs::path folder = fs::path(KB_TEST_WORK_DIR) / "frame-files" / "earlier";
    std::error_code error;
    fs::remove_all(folder, error);
    // This call makes the parent folder too. The directory bears a valid frame name, so a match on
    // the name alone would wrongly list it.
    fs::create_directories(folder / "KB-U3-130C_000009.png");
    // Written out of number order, so the sorted result checked below cannot come from creation
    // order. Seven digits are fine once the number needs them.
    const std::vector<std::string> theirs = {"KB-U3-130C_000012.png", "KB-U3-130C_000002.png",
                                             "KB-U3-130C_1234567.png"};
    // Near misses: 2 lacks the padding to six digits, 0000002 has seven digits but a leading zero,
    // and 99999999999 exceeds 32 bits.
    const std::vector<std::string> others = {"KB-GE-500M@ETH192.0.2.10_000001.png",
                                             "KB-U3-130C_2.png",
                                             "KB-U3-130C_0000002.png",
                                             "KB-U3-130C_000002.png.bak",
                                             "KB-U3-130C_00000x.png",
                                             "KB-U3-130C_000001_000002.png",
                                             ".KB-U3-130C_000003.png.abcdefgh.tmp",
                                             "KB-U3-130C_99999999999.png",
                                             "notes.txt"};
    for (const auto* names : {&theirs, &others})
        for (const std::string& name : *names) std::ofstream(folder / name) << "old";

    std::string reason;
    const std::vector<kbacq::FrameFile> found =
        kbacq::FindFrameFiles(folder, "KB-U3-130C", &reason);
    EXPECT_EQ(reason, "");
    // A wrong size must end the test here, since the lines below index three elements.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].number, 2u);
    EXPECT_EQ(found[1].number, 12u);
    EXPECT_EQ(found[2].number, 1234567u);
    EXPECT_EQ(found[2].path.filename().string(), "KB-U3-130C_1234567.png");

    size_t removed = 0;
    EXPECT_TRUE(kbacq::RemoveFrameFiles(found, &removed, &reason)) << reason;
    EXPECT_EQ(removed, 3u);
    for (const std::string& name : theirs) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / "KB-U3-130C_000009.png"));
    // The directory still exists at this point, so an empty result also shows that it is not
    // counted as a frame.
    EXPECT_TRUE(kbacq::FindFrameFiles(folder, "KB-U3-130C", &reason).empty());
}

TEST(EarlierFrames, AFolderThatCannotBeReadIsSaid) {
    std::string reason;
    const fs::path missing = fs::path(KB_TEST_WORK_DIR) / "frame-files" / "no-such-folder";
    // An empty list is also the answer for a folder without frames, so only the reason tells the
    // two cases apart.
    EXPECT_TRUE(kbacq::FindFrameFiles(missing, "KB-U3-130C", &reason).empty());
    EXPECT_NE(reason.find("cannot be read"), std::string::npos) << reason;
}

}  // namespace
