// Dynamic loading with LoadLibraryA, and the path of the DLL that holds this code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Platform.h"

namespace platform {

const char* const kSdkLibraryFileName = "\\KBCAMSDK.dll";
const bool kAttachFailureFailsLoad = true;
const uint32_t kPathTooLongError = ERROR_FILENAME_EXCED_RANGE;
const bool kExportNamesMayHoldAt = true;
const bool kExplainsRefusedAttach = false;

LibraryHandle LoadLibraryFile(const char* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(path);
}

void* FindExport(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryFile(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

uint32_t LastErrorNumber() { return GetLastError(); }
void SetLastErrorNumber(uint32_t number) { SetLastError(number); }

void LastLoadErrorText(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    buffer[0] = '\0';
    DWORD error = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, bufferSize, nullptr);
    // The system's texts end in a line break.
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                          buffer[length - 1] == ' ')) {
        buffer[--length] = '\0';
    }
    if (length == 0) buffer[0] = '\0';
    SetLastError(error);
}

bool GetOwnModulePath(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return false;
    buffer[0] = '\0';
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&GetOwnModulePath), &self)) {
        return false;
    }
    // A path that fills the whole buffer was cut short (and may lack its zero).
    DWORD length = GetModuleFileNameA(self, buffer, bufferSize);
    if (length == 0 || length >= bufferSize) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

void PinLibrary(const char* path) {
    if (path == nullptr) return;
    // The handle is dropped on purpose: the extra reference keeps the DLL until the process ends.
    (void)LoadLibraryA(path);
}

}  // namespace platform
