// Frame files on Windows: created with CREATE_NEW, which never opens what is at the name, a link
// included, and moved into place with MoveFileEx.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/Files.h"
#include "core/SetupAdvice.h"

namespace kbacq {

const char* const kPathSeparators = "/\\";
const bool kRegistryImported = true;
const Shell kShell = Shell::kCommandPrompt;
namespace {

// The system's words for an error, without the line end it closes them with.
std::string ErrorText(DWORD error) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}

}  // namespace

std::string NativePath(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // A name the code page cannot spell cannot have come in by the arguments either: the
    // system then finds nothing at the string() it is given, and says so.
    if (length <= 0) return path.string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        narrow.data(), length, nullptr, nullptr);
    return narrow;
}

FILE* CreateNewFile(const std::string& path, bool* exists, std::string* reason) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        *reason = ErrorText(error);
        return nullptr;
    }
    *exists = false;
    // The descriptor takes the handle, and the stream the descriptor.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        *reason = ErrorText(GetLastError());
        CloseHandle(handle);
        DeleteFileA(path.c_str());
        return nullptr;
    }
    FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        *reason = "cannot open a stream on the file";
        _close(descriptor);
        DeleteFileA(path.c_str());
    }
    return file;
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string* reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    *reason = ErrorText(GetLastError());
    return false;
}

}  // namespace kbacq
