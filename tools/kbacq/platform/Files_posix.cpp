// Frame files on POSIX systems: created exclusively without following a link, renamed into place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Files.h"
#include "core/SetupAdvice.h"

namespace kbacq {

const char* const kPathSeparators = "/";
const bool kRegistryImported = false;
const Shell kShell = Shell::kPosix;

std::string NativePath(const std::filesystem::path& path) { return path.string(); }

FILE* CreateNewFile(const std::string& path, bool* exists, std::string* reason) {
    // The mode is the one fopen gives, before the umask.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    *exists = descriptor < 0 && errno == EEXIST;
    if (descriptor < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        close(descriptor);
        unlink(path.c_str());
    }
    return file;
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string* reason) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *reason = std::strerror(errno);
    return false;
}

}  // namespace kbacq
