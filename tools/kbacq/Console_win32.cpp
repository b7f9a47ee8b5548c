// The console and the code page of the interface's texts on Windows.
#include <windows.h>

#include <cstdlib>

#include "Kbacq.h"

namespace kbacq {
namespace {

// GBK, which reads every GB2312 text; Wine has no GB18030 (54936) conversion.
constexpr UINT kInterfaceCodePage = 936;

UINT gSavedOutputCodePage = 0;
DWORD gSavedOutputMode = 0;
bool gConsoleChanged = false;

// The console outlives the program: it gets its own settings back.
void RestoreConsole() {
    if (!gConsoleChanged) return;
    SetConsoleOutputCP(gSavedOutputCodePage);
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), gSavedOutputMode);
}

}  // namespace

// kbacq writes UTF-8 and, for the progress bar, a control sequence that clears the line's end;
// a console shows both only when asked to.
void PrepareConsole() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &gSavedOutputMode)) return;
    gSavedOutputCodePage = GetConsoleOutputCP();
    gConsoleChanged = true;
    std::atexit(RestoreConsole);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(output, gSavedOutputMode | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// A console, not a pipe, a file or the NUL device (which the C runtime's isatty also counts).
bool OutputIsTerminal() {
    DWORD mode = 0;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0;
}

bool ConvertCodePage(const std::string& text, std::string* converted) {
    if (text.empty()) {
        converted->clear();
        return true;
    }
    const int length = static_cast<int>(text.size());
    const int wideLength =
        MultiByteToWideChar(kInterfaceCodePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return false;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(kInterfaceCodePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            wideLength) != wideLength)
        return false;
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) return false;
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                            nullptr) != utf8Length)
        return false;
    *converted = std::move(utf8);
    return true;
}

}  // namespace kbacq
