// A frame file whose write fails half-way or at its close (the file-size limit, as a full disk
// would): the failure is reported, the frame that was at the name before keeps its bytes, and
// no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/Png.h"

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

struct WriteFailureCase {
    const char* label;
    int32_t side;  // of the square frame
    rlim_t limit;  // the file-size limit, in bytes
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.label; }

const WriteFailureCase kWriteFailureCases[] = {
    // Noise does not compress: the file outgrows the limit long before its end.
    {"InAWrite", 512, 64 * 1024},
    // A frame smaller than stdio's buffer: every write is held, and only the close meets the
    // limit, as the last flush on a full disk does.
    {"AtTheClose", 8, 0},
};

class FrameFileWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(FrameFileWriteFailure, KeepsTheOlderFrameAndLeavesNoTemporaryFile) {
    const WriteFailureCase& c = GetParam();
    const fs::path directory =
        fs::path(KB_TEST_WORK_DIR) / "frame-files" / (std::string("write-failure-") + c.label);
    std::error_code error;
    fs::remove_all(directory, error);
    fs::create_directories(directory);
    const fs::path name = directory / "KB-FILE_000001.png";
    const std::string older = "an older frame";
    std::ofstream(name, std::ios::binary) << older;

    // Drawn noise: no filter makes it smaller (a hash of the pixel's index is a ramp to Sub).
    std::mt19937 random(7);
    std::vector<uint16_t> pixels(static_cast<size_t>(c.side) * c.side);
    for (uint16_t& pixel : pixels) pixel = static_cast<uint16_t>(random());
    Himage image{};
    image.kind = UINT2_IMAGE;
    image.width = c.side;
    image.height = c.side;
    image.pixel.p = pixels.data();
    std::string message;
    bool written = true;
    {
        FileSizeLimit limit(c.limit);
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

INSTANTIATE_TEST_SUITE_P(FrameFiles, FrameFileWriteFailure, testing::ValuesIn(kWriteFailureCases),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) {
                             return info.param.label;
                         });

}  // namespace
