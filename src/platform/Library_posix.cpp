// Dynamic loading with dlopen, and the path of the file that holds this code.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "shared/Text.h"

namespace platform {

const char* const kSdkLibraryFileName = "/libKBCAMSDK.so";
const bool kAttachFailureFailsLoad = false;
const uint32_t kPathTooLongError = ENAMETOOLONG;
const bool kExportNamesMayHoldAt = false;
const bool kExplainsRefusedAttach = true;

namespace {

// Stands in when the loader gives no errno of its own (for instance a file that is no library).
constexpr uint32_t kLoaderErrorNumber = 126;
constexpr const char* kMappingsFile = "/proc/self/maps";

// Enough for the loader's longest usual text: a path and its reason.
constexpr size_t kLoadErrorTextSize = 1024;

thread_local uint32_t tLastError = 0;
thread_local char tLastErrorText[kLoadErrorTextSize] = {};

void RememberLoadFailure() {
    tLastError = errno != 0 ? static_cast<uint32_t>(errno) : kLoaderErrorNumber;
    const char* text = dlerror();
    std::snprintf(tLastErrorText, sizeof tLastErrorText, "%s", text != nullptr ? text : "");
}

// An empty path names no file.
bool CopyText(const char* text, char* buffer, uint32_t bufferSize) {
    return text[0] != '\0' && kbtext::CopyWhole(buffer, bufferSize, text);
}

// The file mapped at `address`, from the process's mapping list; the loader only knows the name
// the file was opened by, which is relative for the main program.
bool MappedFileAt(const void* address, char* buffer, uint32_t bufferSize) {
    std::FILE* maps = std::fopen(kMappingsFile, "r");
    if (maps == nullptr) return false;
    const uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
    char* line = nullptr;
    size_t capacity = 0;
    bool found = false;
    bool copied = false;
    while (!found && getline(&line, &capacity, maps) > 0) {
        char* cursor = line;
        uintptr_t start = std::strtoull(cursor, &cursor, 16);
        if (*cursor != '-') continue;
        uintptr_t end = std::strtoull(cursor + 1, &cursor, 16);
        if (wanted < start || wanted >= end) continue;
        found = true;
        char* path = std::strchr(cursor, '/');
        if (path == nullptr) break;
        path[std::strcspn(path, "\n")] = '\0';
        copied = CopyText(path, buffer, bufferSize);
    }
    std::free(line);
    std::fclose(maps);
    return copied;
}

}  // namespace

LibraryHandle LoadLibraryFile(const char* path) {
    if (path == nullptr) {
        tLastError = EINVAL;
        tLastErrorText[0] = '\0';
        return nullptr;
    }
    errno = 0;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) RememberLoadFailure();
    return library;
}

void* FindExport(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryFile(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

uint32_t LastErrorNumber() { return tLastError; }
void SetLastErrorNumber(uint32_t number) { tLastError = number; }

void LastLoadErrorText(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    std::snprintf(buffer, bufferSize, "%s", tLastErrorText);
}

bool GetOwnModulePath(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return false;
    buffer[0] = '\0';
    Dl_info info{};
    void* self = reinterpret_cast<void*>(&GetOwnModulePath);
    if (dladdr(self, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        if (CopyText(info.dli_fname, buffer, bufferSize)) return true;
        buffer[0] = '\0';
        return false;
    }
    if (MappedFileAt(self, buffer, bufferSize)) return true;
    buffer[0] = '\0';
    return false;
}

void PinLibrary(const char* path) {
    if (path == nullptr) return;
    // The handle is dropped on purpose: RTLD_NODELETE keeps the library until the process ends.
    errno = 0;
    if (dlopen(path, RTLD_NOW | RTLD_NODELETE) == nullptr) RememberLoadFailure();
}

}  // namespace platform
