// The local-machine registry as a read-only .reg file named by KB_REGISTRY_FILE, read once per
// open, or once per hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "platform/Platform.h"
#include "platform/common/RegistryFile.h"

namespace platform {
namespace {

enum class FileRead { kRead, kNotFound, kUnreadable, kNotRegular, kTooLarge, kNoMemory };

// One reading of the registry file: what the read found and, when read, the decoded text.
// Shared by the keys opened on it and by a hold; the last of them frees it.
struct Reading {
    FileRead result = FileRead::kNoMemory;
    int error = 0;              // errno of a failed open or read
    const char* fileKind = "";  // what a file that is no regular file is
    RegistryFileForm form;
    char* text = nullptr;
    size_t length = 0;
    int users = 0;
};

// An open key: the reading it was opened on, so that a read sees the same file as the open
// that found the key.
struct OpenKey {
    Reading* reading;
    char path[kMaxPath];
};

std::mutex gHoldMutex;
Reading* gHeldReading = nullptr;
int gHolds = 0;

const char* RegistryFilePath(bool* fromVariable) {
    const char* path = std::getenv(kRegistryFileVariable);
    *fromVariable = path != nullptr && path[0] != '\0';
    return *fromVariable ? path : kDefaultRegistryFile;
}

const char* FileKindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Reads the whole registry file into a new buffer: the raw bytes, up to the size limit. The
// open does not block (a FIFO without a writer would wait for ever), and anything but a
// regular file is refused before a byte is read.
FileRead ReadFileBytes(const char* path, char** bytes, size_t* length, Reading* reading) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reading->error = errno;
        return errno == ENOENT ? FileRead::kNotFound : FileRead::kUnreadable;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        reading->error = errno;
        close(fd);
        return FileRead::kUnreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        reading->fileKind = FileKindOf(status.st_mode);
        close(fd);
        return FileRead::kNotRegular;
    }
    // One byte beyond the limit tells a file that is too large from one that fills it exactly.
    char* data = static_cast<char*>(std::malloc(kMaxRegistryFileBytes + 1));
    FileRead result = FileRead::kNoMemory;
    size_t got = 0;
    if (data != nullptr) {
        result = FileRead::kRead;
        while (got < kMaxRegistryFileBytes + 1) {
            ssize_t count = read(fd, data + got, kMaxRegistryFileBytes + 1 - got);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                reading->error = errno;
                result = FileRead::kUnreadable;
                break;
            }
            if (count == 0) break;
            got += static_cast<size_t>(count);
        }
        if (result == FileRead::kRead && got > kMaxRegistryFileBytes) result = FileRead::kTooLarge;
    }
    close(fd);
    if (result != FileRead::kRead) {
        std::free(data);
        return result;
    }
    *bytes = data;
    *length = got;
    return result;
}

// Reads the registry file as the readers take it: decoded into a new buffer of its own.
Reading* ReadRegistryFile() {
    Reading* reading = new (std::nothrow) Reading;
    if (reading == nullptr) return nullptr;
    bool fromVariable = false;
    char* bytes = nullptr;
    size_t byteCount = 0;
    reading->result = ReadFileBytes(RegistryFilePath(&fromVariable), &bytes, &byteCount, reading);
    if (reading->result != FileRead::kRead) return reading;
    reading->form = InspectRegistryFile(bytes, byteCount);
    char* decoded = static_cast<char*>(std::malloc(DecodedRegistryTextCapacity(byteCount) + 1));
    if (decoded == nullptr) {
        std::free(bytes);
        reading->result = FileRead::kNoMemory;
        return reading;
    }
    reading->length = DecodeRegistryFile(bytes, byteCount, decoded);
    std::free(bytes);
    reading->text = decoded;
    return reading;
}

// The reading a use sees: the held one, read at its first use, or a new one of its own. Null
// only when there is no memory for it. Every reading taken is given back with GiveBack.
Reading* TakeReading() {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    if (gHolds == 0) {
        Reading* own = ReadRegistryFile();
        if (own != nullptr) own->users = 1;
        return own;
    }
    if (gHeldReading == nullptr) {
        gHeldReading = ReadRegistryFile();
        if (gHeldReading == nullptr) return nullptr;
        gHeldReading->users = 1;  // the hold's own
    }
    ++gHeldReading->users;
    return gHeldReading;
}

void GiveBack(Reading* reading) {
    if (reading == nullptr) return;
    std::lock_guard<std::mutex> lock(gHoldMutex);
    if (--reading->users > 0) return;
    std::free(reading->text);
    delete reading;
}

// A text of at most `size` bytes with its zero; a longer one keeps its start and ends in "...".
void CopyCut(const char* text, char* buffer, size_t size) {
    constexpr std::string_view kCut = "...";
    size_t length = std::strlen(text);
    if (length < size) {
        std::memcpy(buffer, text, length + 1);
        return;
    }
    size_t kept = size - 1 - kCut.size();
    std::memcpy(buffer, text, kept);
    std::memcpy(buffer + kept, kCut.data(), kCut.size());
    buffer[size - 1] = '\0';
}

const char* EncodingName(const RegistryFileForm& form) {
    switch (form.encoding) {
        case RegistryEncoding::kUtf16Le: return "UTF-16LE with byte order mark";
        case RegistryEncoding::kUtf8WithMark: return "UTF-8 with byte order mark";
        case RegistryEncoding::kEightBit: break;
    }
    // The older editor writes the ANSI code page; the newer one, without a mark, UTF-8.
    return form.header == RegistryHeader::kRegedit4 ? "ANSI text" : "UTF-8 without byte order mark";
}

const char* HeaderName(RegistryHeader header) {
    switch (header) {
        case RegistryHeader::kVersion5: return "\"Windows Registry Editor Version 5.00\"";
        case RegistryHeader::kRegedit4: return "\"REGEDIT4\"";
        case RegistryHeader::kNone: break;
    }
    return "no header";
}

bool OpenKeyForReading(const char* path, RegistryKey* key) {
    if (key == nullptr) return false;
    *key = nullptr;
    if (path == nullptr) return false;
    size_t pathLength = std::strlen(path);
    if (pathLength >= kMaxPath) return false;
    Reading* reading = TakeReading();
    if (reading == nullptr) return false;
    OpenKey* open = nullptr;
    if (reading->result == FileRead::kRead &&
        RegistryTextHasKey(reading->text, reading->length, path)) {
        open = new (std::nothrow) OpenKey;
    }
    if (open == nullptr) {
        GiveBack(reading);
        return false;
    }
    open->reading = reading;
    std::memcpy(open->path, path, pathLength + 1);
    *key = open;
    return true;
}

}  // namespace

bool OpenRegistryKey(const char* path, RegistryKey* key) { return OpenKeyForReading(path, key); }

bool OpenOrCreateRegistryKey(const char* path, RegistryKey* key) {
    return OpenKeyForReading(path, key);
}

bool ReadRegistryValue(RegistryKey key, const char* name, char* buffer, uint32_t bufferSize,
                       RegistryValueInfo* info) {
    if (info != nullptr) *info = RegistryValueInfo{};
    if (buffer == nullptr || bufferSize == 0) return false;
    buffer[0] = '\0';
    if (key == nullptr || name == nullptr) return false;
    const OpenKey* open = static_cast<const OpenKey*>(key);
    return ReadRegistryTextValue(open->reading->text, open->reading->length, open->path, name,
                                 buffer, bufferSize, info);
}

void CloseRegistryKey(RegistryKey key) {
    if (key == nullptr) return;
    OpenKey* open = static_cast<OpenKey*>(key);
    GiveBack(open->reading);
    delete open;
}

void HoldRegistryReading() {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    ++gHolds;
}

void ReleaseRegistryReading() {
    Reading* released = nullptr;
    {
        std::lock_guard<std::mutex> lock(gHoldMutex);
        if (gHolds == 0) return;
        if (--gHolds > 0) return;
        released = gHeldReading;
        gHeldReading = nullptr;
    }
    // Keys still open keep the reading until they close.
    GiveBack(released);
}

void InspectRegistry(RegistryOrigin* origin) {
    if (origin == nullptr) return;
    *origin = RegistryOrigin{};
    origin->kind = "registry file";
    bool fromVariable = false;
    CopyCut(RegistryFilePath(&fromVariable), origin->location, sizeof origin->location);
    std::snprintf(origin->chosenBy, sizeof origin->chosenBy, "%s",
                  fromVariable ? kRegistryFileVariable : "default path; KB_REGISTRY_FILE is unset");
    Reading* reading = TakeReading();
    if (reading == nullptr) {
        origin->state = kRegistryUnreadable;
        std::snprintf(origin->problem, sizeof origin->problem, "cannot be read: out of memory");
        return;
    }
    switch (reading->result) {
        case FileRead::kRead: break;
        case FileRead::kNotFound:
            origin->state = kRegistryNotFound;
            std::snprintf(origin->problem, sizeof origin->problem, "%s",
                          std::strerror(reading->error));
            break;
        case FileRead::kUnreadable:
            origin->state = kRegistryUnreadable;
            std::snprintf(origin->problem, sizeof origin->problem, "cannot be read: %s",
                          std::strerror(reading->error));
            break;
        case FileRead::kNotRegular:
            origin->state = kRegistryUnreadable;
            std::snprintf(origin->problem, sizeof origin->problem,
                          "cannot be read: it is %s, not a regular file", reading->fileKind);
            break;
        case FileRead::kTooLarge:
            origin->state = kRegistryNotAnExport;
            std::snprintf(origin->problem, sizeof origin->problem, "larger than %zu bytes",
                          kMaxRegistryFileBytes);
            break;
        case FileRead::kNoMemory:
            origin->state = kRegistryUnreadable;
            std::snprintf(origin->problem, sizeof origin->problem, "cannot be read: out of memory");
            break;
    }
    if (reading->result == FileRead::kRead) {
        const RegistryFileForm& form = reading->form;
        // A file without text has no line ends to tell of.
        if (reading->length == 0) {
            std::snprintf(origin->form, sizeof origin->form, "%s, no text at all",
                          EncodingName(form));
        } else {
            std::snprintf(origin->form, sizeof origin->form, "%s, %s line ends, %s",
                          EncodingName(form), form.crlf ? "CRLF" : "LF", HeaderName(form.header));
        }
        if (!IsRegistryText(reading->text, reading->length)) {
            origin->state = kRegistryNotAnExport;
            if (reading->length == 0) {
                std::snprintf(origin->problem, sizeof origin->problem, "empty");
            } else {
                std::snprintf(
                    origin->problem, sizeof origin->problem,
                    "its first line is neither \"Windows Registry Editor Version 5.00\" nor "
                    "\"REGEDIT4\"");
            }
        }
    }
    GiveBack(reading);
}

}  // namespace platform
