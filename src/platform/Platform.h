// The few operating-system services the interface needs, with one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Longest path, key name or composed message, terminating zero included.
constexpr size_t kMaxPath = 260;

// POSIX: the environment variable naming the .reg file that stands for HKEY_LOCAL_MACHINE,
// and the file read when it is unset or empty. The file is read anew by every open outside a
// HoldRegistryReading; its format and how broken lines are taken are described in
// platform/common/RegistryFile.h. Only a regular file is read: it is opened without blocking, so
// a FIFO or a device is refused at once instead of waiting for a writer.
constexpr const char* kRegistryFileVariable = "KB_REGISTRY_FILE";
constexpr const char* kDefaultRegistryFile = "/etc/korbelanti/registry.reg";

// The SDK library's file name with its leading separator, appended to the SDK directory.
extern const char* const kSdkLibraryFileName;

// Whether a false ModuleAttach makes the load of the library fail (Windows), or only leaves the
// library loaded with its module not ready (POSIX).
extern const bool kAttachFailureFailsLoad;

// ---- Registry (local-machine root) -------------------------------------------------------

typedef void* RegistryKey;

// Opens `path` (for instance "Software\\Zazizozu Dorazo") for reading.
bool OpenRegistryKey(const char* path, RegistryKey* key);
// Opens `path` for reading, creating it where the registry is writable (POSIX: never creates,
// the file is read-only; a missing key fails as a failed creation would).
bool OpenOrCreateRegistryKey(const char* path, RegistryKey* key);

// Why a value read failed. Only texts are read (REG_SZ and REG_EXPAND_SZ, the latter as stored,
// its %VARIABLES% not expanded): a value of any other type is named, never taken as text.
enum RegistryValueState : int {
    kValueRead = 0,
    kValueMissing,    // no such value, or (POSIX) deleted by a later "Name"=- or [-KEY] line
    kValueTooLong,    // a text that does not fit the buffer with its zero
    kValueOtherType,  // there, but of a type that is no text; `type` names it
    kValueMalformed,  // POSIX: its last line breaks the rules of a value line
};

struct RegistryValueInfo {
    RegistryValueState state = kValueMissing;
    // The type of a value that is no text: "REG_DWORD" (POSIX with its .reg form: "REG_DWORD
    // (dword:)"); empty otherwise.
    char type[64] = {};
};

// Reads a text value into `buffer`; fails, leaving an empty text in `buffer` (when it has a
// byte), when the value is missing, does not fit `bufferSize` bytes with its zero, is of
// another type or (POSIX) is not well formed. `info`, when given, says which.
bool ReadRegistryValue(RegistryKey key, const char* name, char* buffer, uint32_t bufferSize,
                       RegistryValueInfo* info = nullptr);
void CloseRegistryKey(RegistryKey key);

// Between a hold and its release every open, read and InspectRegistry sees one reading of the
// registry, so that a load decides on one file, read once. POSIX: the file is read at the first
// use within the hold and kept until the last release (holds nest); Windows reads the live
// registry, so both do nothing there.
void HoldRegistryReading();
void ReleaseRegistryReading();

// Where the registry is and whether it can be read at all, for people told why a setting is
// not found. POSIX: the file, how its path was chosen, how it is written, and why it cannot be
// read. Windows: the system's registry, always readable.
enum RegistryState : int {
    kRegistryReadable = 0,
    kRegistryNotFound,     // no such file
    kRegistryUnreadable,   // it exists but cannot be read (rights, a directory, a FIFO)
    kRegistryNotAnExport,  // read, but no registry export: empty, another header, too large
};

struct RegistryOrigin {
    RegistryState state = kRegistryReadable;
    const char* kind = "registry";  // "registry file" on POSIX
    char location[1024] = {};       // the file's path (its start and "..." when longer)
    char chosenBy[64] = {};         // "KB_REGISTRY_FILE", or the default path and why
    char form[128] = {};            // encoding, line ends and header, once the file could be read
    char problem[160] = {};         // why it cannot be used, unless readable
};

void InspectRegistry(RegistryOrigin* origin);

// ---- Libraries ---------------------------------------------------------------------------

typedef void* LibraryHandle;

LibraryHandle LoadLibraryFile(const char* path);
void* FindExport(LibraryHandle library, const char* name);
void FreeLibraryFile(LibraryHandle library);
// The last system error number: GetLastError on Windows; on POSIX the errno of this thread's
// last failed load, pin or current-directory read, or 126 when the loader left no errno.
uint32_t LastErrorNumber();
// Makes LastErrorNumber answer `number` on this thread (SetLastError on Windows).
void SetLastErrorNumber(uint32_t number);
// The error number of a path that does not fit its buffer: ERROR_FILENAME_EXCED_RANGE on
// Windows, ENAMETOOLONG on POSIX.
extern const uint32_t kPathTooLongError;
// What the loader said about this thread's last failed load, in words (POSIX: dlerror's text;
// Windows: the system's message for the last error); empty when it said nothing.
void LastLoadErrorText(char* buffer, uint32_t bufferSize);

// Whether an export name may hold '@': an ELF library cannot export such a name (the linker
// reads it as a symbol version), so on POSIX such an entry is always missing.
extern const bool kExportNamesMayHoldAt;
// Whether the module explains a refused attach on standard error: POSIX, where the library
// still loads and nothing else would say why; Windows keeps to its message boxes.
extern const bool kExplainsRefusedAttach;

// The full path of the library file that holds this code (the program, when linked into one);
// false, with an empty text, when it does not fit with its zero.
bool GetOwnModulePath(char* buffer, uint32_t bufferSize);
// Loads the library at `path` once more and drops the handle, so it stays in the process.
void PinLibrary(const char* path);

// False, with an empty text, when the directory does not fit with its zero (LastErrorNumber
// then answers kPathTooLongError) or cannot be read (the system's error number).
bool GetCurrentDirectoryText(char* buffer, uint32_t bufferSize);
// The error number shown when "SdkPath" names no directory (empty, or no text):
// ERROR_BAD_PATHNAME on Windows, EINVAL on POSIX.
extern const uint32_t kBadSdkPathError;
// The system's words for an error number, as the platform describes it.
void ErrorNumberText(uint32_t number, char* buffer, uint32_t bufferSize);

// ---- User interface and time ----------------------------------------------------------------

// Code pages of the message texts. kCodePageDisplay marks a text already in the form the
// platform shows (converted by TextForDisplay, or bytes that must pass as they are).
enum CodePage : int {
    kCodePageDisplay = -1,
    kCodePageAscii = 0,
    kCodePageGb2312 = 936,
    kCodePageBig5 = 950
};

// Copies `text` into `buffer` in the form ShowMessageBox shows: on Windows the bytes as they
// are (message boxes take the ANSI code page), on POSIX converted from the code page to UTF-8
// as ShowMessageBox converts. Always terminated; a text that does not fit is cut.
void TextForDisplay(const char* text, CodePage codePage, char* buffer, size_t bufferSize);

// A modal box with an OK button and no owner; returns when the user has closed it. Windows:
// MessageBoxA with the bytes as given. POSIX: one line "caption: text" ("text" alone for an
// empty caption) on standard error, converted from the code page to UTF-8, a byte that is no
// character of the code page shown as '?'; any other code page is written as is.
void ShowMessageBox(const char* text, const char* caption, CodePage codePage);

void SleepMilliseconds(uint32_t milliseconds);
// Microseconds of a clock that only moves forward, unaffected by changes of the wall clock;
// its start is arbitrary, so only differences mean anything.
uint64_t MonotonicMicroseconds();
// The calling thread's active window, or null.
void* ActiveWindow();

// ---- Module lifecycle ----------------------------------------------------------------------

// Implemented by the module object; the platform's entry code calls them on load and unload.
// A false attach makes the load fail where the platform allows it.
bool ModuleAttach();
void ModuleDetach();

}  // namespace platform
