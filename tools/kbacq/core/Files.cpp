// Files written whole or not at all: under a temporary name beside the file's own, renamed into
// place when whole. The platform's part (CreateNewFile, MoveFileOver) is in Files_*.cpp.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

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

std::vector<FrameFile> FindFrameFiles(const std::filesystem::path& directory,
                                      const std::string& prefix, std::string* reason) {
    namespace fs = std::filesystem;
    std::vector<FrameFile> files;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const std::string head = prefix + "_";
        if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) continue;
        const std::string digits =
            name.substr(head.size(), name.find('.', head.size()) - head.size());
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long long number = std::stoull(digits);
        // Exactly the name a frame of that number gets: no other spelling of the number.
        if (number > UINT32_MAX || FrameFileName(prefix, static_cast<uint32_t>(number)) != name)
            continue;
        std::error_code statusError;
        const fs::file_status status = entries->symlink_status(statusError);
        if (statusError || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
        files.push_back({entries->path(), static_cast<uint32_t>(number)});
    }
    if (error) *reason = directory.string() + ": cannot be read: " + error.message();
    std::sort(files.begin(), files.end(),
              [](const FrameFile& a, const FrameFile& b) { return a.number < b.number; });
    return files;
}

bool RemoveFrameFiles(const std::vector<FrameFile>& files, size_t* removed, std::string* reason) {
    *removed = 0;
    for (const FrameFile& file : files) {
        std::error_code error;
        // remove() takes a link itself away, never what it points to.
        if (!std::filesystem::remove(file.path, error) && error) {
            *reason = file.path.string() + ": cannot be removed: " + error.message();
            return false;
        }
        ++*removed;
    }
    return true;
}

}  // namespace kbacq
