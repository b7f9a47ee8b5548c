// Files written whole or not at all: under a temporary name beside the file's own, renamed into
// place when whole. The platform's part (CreateNewFile, MoveFileOver) is in Files_*.cpp.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "core/Files.h"

namespace kbacq {
namespace {

// Names tried before giving up, when other files take the ones drawn.
constexpr int kTemporaryNameTries = 32;
constexpr int kTemporaryNameLetters = 8;
constexpr int kFrameNumberDigits = 6;

// A letter of a temporary name, drawn so that names already taken are unlikely to be hit again.
char RandomLetter() {
    static std::mt19937_64 random = [] {
        std::seed_seq seed{
            static_cast<uint64_t>(std::random_device{}()),
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    static std::mutex mutex;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard<std::mutex> lock(mutex);
    return kLetters[random() % (sizeof kLetters - 1)];
}

// A new file beside `path`, in the same directory so that the rename stays on one file system:
// ".NAME.xxxxxxxx.tmp", hidden from listings of frames.
FILE* CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* reason) {
    const size_t slash = path.find_last_of(kPathSeparators);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string letters(kTemporaryNameLetters, '\0');
        for (char& letter : letters) letter = RandomLetter();
        *temporary =
            path.substr(0, nameStart) + "." + path.substr(nameStart) + "." + letters + ".tmp";
        bool exists = false;
        FILE* file = CreateNewFile(*temporary, &exists, reason);
        if (file != nullptr || !exists) return file;
    }
    return nullptr;
}

}  // namespace

bool WriteFileWhole(const std::string& path, const FileWriter& write, std::string* reason) {
    std::string temporary;
    FILE* file = CreateTemporaryBeside(path, &temporary, reason);
    if (file == nullptr) return false;
    bool written = write(file, reason);
    // A full disk shows at the last flush.
    if (std::fclose(file) != 0 && written) {
        written = false;
        *reason = std::strerror(errno);
    }
    if (written && !MoveFileOver(temporary, path, reason)) written = false;
    if (!written) std::remove(temporary.c_str());
    return written;
}

std::string FrameFileName(const std::string& prefix, uint32_t number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "_%0*u.png", kFrameNumberDigits, number);
    return prefix + digits;
}

}  // namespace kbacq
