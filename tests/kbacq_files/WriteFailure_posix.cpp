// A frame file whose write fails half-way (the file-size limit, as a full disk would): the
// failure is reported, the frame that was at the name before keeps its bytes, and no temporary
// file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Kbacq.h"

namespace {

namespace fs = std::filesystem;

// The limit applies to the whole process while it is set, and goes back to what it was.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Writes past the limit fail with EFBIG instead of ending the process.
        previousAction_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousAction_);
    }
    bool Set() const { return set_; }

private:
    rlimit previous_{};
    sighandler_t previousAction_ = SIG_DFL;
    bool set_ = false;
};

TEST(FrameFileWriteFailure, KeepsTheOlderFrameAndLeavesNoTemporaryFile) {
    const fs::path directory = fs::path(KB_TEST_WORK_DIR) / "frame-files" / "write-failure";
    std::error_code error;
    fs::remove_all(directory, error);
    fs::create_directories(directory);
    const fs::path name = directory / "KB-FILE_000001.png";
    const std::string older = "an older frame";
    std::ofstream(name, std::ios::binary) << older;

    // Noise does not compress: the file outgrows the limit long before its end.
    std::vector<uint16_t> pixels(512 * 512);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    Himage image{};
    image.kind = UINT2_IMAGE;
    image.width = 512;
    image.height = 512;
    image.pixel.p = pixels.data();
    std::string message;
    bool written = true;
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.Set());
        written = kbacq::WritePng(name.string(), &image, 1, &message);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(message.find(name.string() + ": File too large"), std::string::npos) << message;
    std::ifstream file(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
              older);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"KB-FILE_000001.png"});
}

}  // namespace
