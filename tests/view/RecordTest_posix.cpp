// Recording from the live page: a real `kbacq view --record-dir` over loopback. Start and stop
// through the page's messages, one recording at a time for every page, each in a new folder,
// its figures told to every page; the folder holds as many whole files as its index has lines,
// a ring that overflows drops and counts, and Ctrl-C mid-recording leaves a true index.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "view/ViewProcess_posix.h"

namespace kbacq_view_test {
namespace {

namespace fs = std::filesystem;

struct IndexLine {
    int64_t frame = 0;
    std::string file;
    int64_t droppedBefore = 0;
};

struct Index {
    std::string header;
    std::vector<IndexLine> lines;
    int64_t droppedAfter = 0;
};

Index ReadIndex(const fs::path& folder) {
    Index index;
    std::istringstream text(ReadText((folder / "index.txt").string()));
    std::getline(text, index.header);
    const std::string after = "# dropped after the last frame: ";
    for (std::string line; std::getline(text, line);) {
        if (line.rfind(after, 0) == 0) index.droppedAfter = std::stoll(line.substr(after.size()));
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        IndexLine entry;
        std::string skip;
        fields >> entry.frame >> skip >> skip >> skip >> skip >> skip >> skip >> entry.file >>
            entry.droppedBefore;
        index.lines.push_back(entry);
    }
    return index;
}

// Each file of the index whole (a PNG that ends with its IEND chunk), frame numbers rising, and
// nothing else in the folder but the settings file.
void ExpectWholeAndTrue(const fs::path& folder, const Index& index) {
    EXPECT_EQ(index.header, "kbacq-recording 1");
    std::set<std::string> listed;
    int64_t previous = 0;
    for (const IndexLine& line : index.lines) {
        EXPECT_GT(line.frame, previous) << line.file;
        previous = line.frame;
        listed.insert(line.file);
        const std::string bytes = ReadText((folder / line.file).string());
        ASSERT_GE(bytes.size(), 20u) << line.file;
        EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << line.file;
        EXPECT_EQ(bytes.compare(bytes.size() - 8, 4, "IEND"), 0) << line.file;
    }
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "index.txt" && name != "settings.json") present.insert(name);
    }
    EXPECT_EQ(present, listed);
    EXPECT_TRUE(fs::exists(folder / "settings.json"));
}

// Opens a page and reads up to its first "recording" message, which every page is told first.
Json OpenAndReadRecording(const ViewProcess& view, Page* page) {
    EXPECT_FALSE(page->Open(view));
    return page->ReadKind("recording");
}

// The next "recording" message for which `done` holds.
template <class Done>
Json ReadRecordingUntil(Page& page, Done done) {
    for (;;) {
        Json message = page.ReadKind("recording");
        if (message.is_null() || done(message)) return message;
    }
}

// The number of the frame the page is sent after it asks for one; 0 when none comes.
uint32_t NextFrameNumber(Page& page) {
    if (page.Send({{"kind", "next"}})) return 0;
    const std::string frame = page.ReadBinary("KBVF");
    uint32_t value = 0;
    if (frame.size() >= 8)
        for (int i = 7; i >= 4; --i) value = value << 8 | static_cast<uint8_t>(frame[i]);
    return value;
}

const auto kWrittenSome = [](const Json& m) {
    return m["state"] == "recording" && m["figures"].is_object() && m["figures"]["written"] >= 10;
};
const auto kEnded = [](const Json& m) { return m["state"] == "idle" && !m["last"].is_null(); };

TEST(ViewRecord, PagesStartAndStopOneRecordingAtATimeEachInANewFolder) {
    ViewProcess view;
    const fs::path records = kbtest::WorkPath("view-record-dir");
    std::error_code ignored;
    fs::remove_all(records, ignored);
    ASSERT_NO_FATAL_FAILURE(view.Start("record", 0, {"--record-dir", records.string()}));
    Page first, second;
    const Json greeting = OpenAndReadRecording(view, &first);
    EXPECT_EQ(greeting["available"], true);
    EXPECT_EQ(greeting["state"], "idle");
    OpenAndReadRecording(view, &second);

    // Where the frames go is kbacq view's choice: a message that names a place is refused.
    ASSERT_FALSE(first.Send({{"kind", "record"}, {"id", 1}, {"action", "start"}, {"folder", "/"}}));
    EXPECT_EQ(first.ReadAnswer()["text"], "a record message has no \"folder\"");
    ASSERT_FALSE(first.Send({{"kind", "record"}, {"id", 2}, {"action", "stop"}}));
    EXPECT_EQ(first.ReadAnswer()["text"], "no recording is running");

    std::set<std::string> folders;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_FALSE(first.Send({{"kind", "record"}, {"id", 3}, {"action", "start"}}));
        const Json started =
            ReadRecordingUntil(first, [](const Json& m) { return m.contains("id"); });
        ASSERT_EQ(started["state"], "recording") << started.dump();
        const std::string folder = started["folder"];
        EXPECT_TRUE(folders.insert(folder).second) << folder << " was used before";
        // The other page is told, and its own start is refused in words.
        const Json told = ReadRecordingUntil(second, [&folder](const Json& m) {
            return m["state"] == "recording" && m["folder"] == folder;
        });
        EXPECT_FALSE(told.is_null());
        ASSERT_FALSE(second.Send({{"kind", "record"}, {"id", 4}, {"action", "start"}}));
        const Json refused = second.ReadAnswer();
        EXPECT_EQ(refused["kind"], "refused");
        EXPECT_EQ(refused["id"], 4);
        EXPECT_EQ(refused["text"], "a recording is already running, into " + folder +
                                       "; one records at a time: Stop ends it");

        const Json some = ReadRecordingUntil(first, kWrittenSome);
        ASSERT_FALSE(some.is_null());
        EXPECT_TRUE(some["figures"]["freeGigabytes"].is_number()) << some.dump();
        EXPECT_GT(some["figures"]["megabytesPerSecond"].get<double>(), 0.0);
        // Either page may stop it.
        ASSERT_FALSE(second.Send({{"kind", "record"}, {"id", 5}, {"action", "stop"}}));
        const Json ended = ReadRecordingUntil(first, kEnded);
        ASSERT_FALSE(ended.is_null());
        const Json& last = ended["last"];
        EXPECT_EQ(last["folder"], folder);
        EXPECT_EQ(last["ok"], true) << last.dump();
        EXPECT_EQ(last["dropped"], 0) << "a free-running simulated camera drops nothing";
        EXPECT_EQ(last["written"], last["grabbed"]);

        const Index index = ReadIndex(records / folder);
        EXPECT_EQ(static_cast<int64_t>(index.lines.size()), last["written"].get<int64_t>());
        EXPECT_GE(index.lines.size(), 10u);
        ExpectWholeAndTrue(records / folder, index);
    }
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
    EXPECT_NE(
        view.Output().find("kbacq view: recorded into " + (records / *folders.begin()).string()),
        std::string::npos)
        << view.Output();
}

TEST(ViewRecord, WithoutARecordDirThePageIsToldWhyItCannotRecord) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("record-none"));
    Page page;
    const Json greeting = OpenAndReadRecording(view, &page);
    EXPECT_EQ(greeting["available"], false);
    EXPECT_EQ(greeting["reason"], "kbacq view was started without --record-dir");
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 9}, {"action", "start"}}));
    const Json refused = page.ReadAnswer();
    EXPECT_EQ(refused["kind"], "refused");
    EXPECT_EQ(refused["text"],
              "kbacq view was started without --record-dir, so it has nowhere to record");
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// A ring of one colour frame and writers held back: the grab goes on, and what found the ring
// full is counted in the figures, in the result and, frame by frame, in the index.
TEST(ViewRecord, AFullRingDropsAndCountsWhileTheGrabGoesOn) {
    ViewProcess view;
    const fs::path records = kbtest::WorkPath("view-record-drops");
    std::error_code ignored;
    fs::remove_all(records, ignored);
    setenv("KBACQ_RECORD_TEST_WRITE", "delay=60", 1);
    view.Start(
        "record-drops", 0,
        {"--record-dir", records.string(), "--record-buffer", "1", "--color-space", "BGR24"});
    unsetenv("KBACQ_RECORD_TEST_WRITE");
    ASSERT_FALSE(HasFatalFailure());
    Page page;
    OpenAndReadRecording(view, &page);
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 1}, {"action", "start"}}));
    const Json dropping = ReadRecordingUntil(page, [](const Json& m) {
        return m["figures"].is_object() && m["figures"]["dropped"] >= 5 &&
               m["figures"]["written"] >= 2;
    });
    ASSERT_FALSE(dropping.is_null());
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 2}, {"action", "stop"}}));
    const Json last = ReadRecordingUntil(page, kEnded)["last"];
    const std::string folder = last["folder"];
    const Index index = ReadIndex(records / folder);
    ExpectWholeAndTrue(records / folder, index);
    EXPECT_EQ(static_cast<int64_t>(index.lines.size()), last["written"].get<int64_t>());
    int64_t dropped = index.droppedAfter;
    for (const IndexLine& line : index.lines) dropped += line.droppedBefore;
    EXPECT_EQ(dropped, last["dropped"].get<int64_t>());
    EXPECT_EQ(last["grabbed"].get<int64_t>(), last["written"].get<int64_t>() + dropped);
    // The live picture goes on.
    EXPECT_GT(NextFrameNumber(page), 0u);
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// A write that fails (a full disk) ends the recording by itself, with the frames written before
// it whole and listed; the view goes on and the next recording may begin.
TEST(ViewRecord, AFailedWriteEndsTheRecordingWithTheFilesWrittenWholeAndListed) {
    ViewProcess view;
    const fs::path records = kbtest::WorkPath("view-record-full");
    std::error_code ignored;
    fs::remove_all(records, ignored);
    setenv("KBACQ_RECORD_TEST_WRITE", "fail-after=4", 1);
    view.Start("record-full", 0, {"--record-dir", records.string()});
    unsetenv("KBACQ_RECORD_TEST_WRITE");
    ASSERT_FALSE(HasFatalFailure());
    Page page;
    OpenAndReadRecording(view, &page);
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 1}, {"action", "start"}}));
    const Json last = ReadRecordingUntil(page, kEnded)["last"];
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last["ok"], false);
    EXPECT_EQ(last["written"], 4);
    const std::string words = last["words"];
    EXPECT_EQ(words.rfind("a frame could not be written: 4 frames written of ", 0), 0u) << words;
    EXPECT_NE(words.find(": cannot be written: No space left on device (injected)"),
              std::string::npos)
        << words;
    const std::string folder = last["folder"];
    const Index index = ReadIndex(records / folder);
    EXPECT_EQ(index.lines.size(), 4u);
    ExpectWholeAndTrue(records / folder, index);
    EXPECT_GT(NextFrameNumber(page), 0u) << "the live picture ends with the recording";
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 2}, {"action", "start"}}));
    EXPECT_EQ(ReadRecordingUntil(page, [](const Json& m) { return m.contains("id"); })["state"],
              "recording");
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// Ctrl-C while the writers are behind: the ring is drained, every file is whole and the index
// lists exactly them.
TEST(ViewRecord, CtrlCWhileRecordingLeavesWholeFilesAndATrueIndex) {
    ViewProcess view;
    const fs::path records = kbtest::WorkPath("view-record-sigint");
    std::error_code ignored;
    fs::remove_all(records, ignored);
    setenv("KBACQ_RECORD_TEST_WRITE", "delay=20", 1);
    view.Start("record-sigint", 0, {"--record-dir", records.string()});
    unsetenv("KBACQ_RECORD_TEST_WRITE");
    ASSERT_FALSE(HasFatalFailure());
    Page page;
    OpenAndReadRecording(view, &page);
    ASSERT_FALSE(page.Send({{"kind", "record"}, {"id", 1}, {"action", "start"}}));
    const Json some = ReadRecordingUntil(page, [](const Json& m) {
        return m["figures"].is_object() && m["figures"]["written"] >= 3;
    });
    ASSERT_FALSE(some.is_null());
    const std::string folder = some["folder"];
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
    const Index index = ReadIndex(records / folder);
    EXPECT_GE(index.lines.size(), 3u);
    ExpectWholeAndTrue(records / folder, index);
    EXPECT_NE(view.Output().find("kbacq view ended: " + std::to_string(index.lines.size()) +
                                 " frames written"),
              std::string::npos)
        << view.Output();
}

}  // namespace
}  // namespace kbacq_view_test
