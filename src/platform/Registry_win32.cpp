// The local-machine registry through the Win32 registry calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Platform.h"
#include "platform/common/RegistryFile.h"

namespace platform {
namespace {

HKEY AsKey(RegistryKey key) { return static_cast<HKEY>(key); }

}  // namespace

bool OpenRegistryKey(const char* path, RegistryKey* key) {
    if (key == nullptr) return false;
    *key = nullptr;
    if (path == nullptr) return false;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    *key = opened;
    return true;
}

bool OpenOrCreateRegistryKey(const char* path, RegistryKey* key) {
    if (key == nullptr) return false;
    *key = nullptr;
    if (path == nullptr) return false;
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    *key = opened;
    return true;
}

bool ReadRegistryValue(RegistryKey key, const char* name, char* buffer, uint32_t bufferSize,
                       RegistryValueInfo* info) {
    RegistryValueInfo ignored;
    RegistryValueInfo& result = info != nullptr ? *info : ignored;
    result = RegistryValueInfo{};
    if (buffer == nullptr || bufferSize == 0) return false;
    buffer[0] = '\0';
    if (key == nullptr || name == nullptr) return false;
    DWORD type = REG_NONE;
    DWORD stored = bufferSize;
    LONG status = RegQueryValueExA(AsKey(key), name, nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer), &stored);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return false;
    // Only texts are taken: the bytes of a number or a list would name a directory nobody wrote.
    // REG_EXPAND_SZ comes as stored, its %VARIABLES% as they stand.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        buffer[0] = '\0';
        result.state = kValueOtherType;
        RegistryTypeName(type, result.type, sizeof result.type);
        return false;
    }
    bool ok = status == ERROR_SUCCESS && stored <= bufferSize;
    // The stored data need not end in a zero; one must still fit after it.
    if (ok && (stored == 0 || buffer[stored - 1] != '\0')) {
        ok = stored < bufferSize;
        if (ok) buffer[stored] = '\0';
    }
    if (!ok) buffer[0] = '\0';
    result.state = ok ? kValueRead : kValueTooLong;
    return ok;
}

void CloseRegistryKey(RegistryKey key) {
    if (key != nullptr) RegCloseKey(AsKey(key));
}

// The registry is read live: there is no file to read once.
void HoldRegistryReading() {}
void ReleaseRegistryReading() {}

void InspectRegistry(RegistryOrigin* origin) {
    if (origin == nullptr) return;
    *origin = RegistryOrigin{};
    lstrcpynA(origin->location, "HKEY_LOCAL_MACHINE", sizeof origin->location);
    lstrcpynA(origin->chosenBy, "the system registry", sizeof origin->chosenBy);
    lstrcpynA(origin->form, "the Windows registry", sizeof origin->form);
}

}  // namespace platform
