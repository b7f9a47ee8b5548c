// The console and the code page of the interface's texts on Windows.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/Values.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

// GBK, which reads every GB2312 text; Wine has no GB18030 (54936) conversion.
constexpr UINT kInterfaceCodePage = 936;

UINT gSavedOutputCodePage = 0;
DWORD gSavedOutputMode = 0;
bool gConsoleChanged = false;

constexpr const char* kDialogClass = "#32770";

// Closes every dialog box of the hooked thread as it opens: the interface's message boxes are
// modal and would wait for a click.
LRESULT CALLBACK DismissBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[64] = {};
        GetClassNameA(window, className, sizeof className);
        if (std::strcmp(className, kDialogClass) == 0) PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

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
    SetConsoleMode(output,
                   gSavedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// A console, not a pipe, a file or the NUL device (which the C runtime's isatty also counts).
bool OutputIsTerminal() {
    DWORD mode = 0;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0;
}

std::string ProgramPath() {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    return std::string(path, length);
}

size_t TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (OutputIsTerminal() && GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return static_cast<size_t>(width);
    }
    return 0;
}

// The box opens on the thread that makes the call: the hook watches this one.
QuietMessages::QuietMessages() {
    HHOOK hook = SetWindowsHookExA(WH_CBT, DismissBox, nullptr, GetCurrentThreadId());
    if (hook != nullptr) saved_ = reinterpret_cast<intptr_t>(hook);
}

QuietMessages::~QuietMessages() {
    if (saved_ != -1) UnhookWindowsHookEx(reinterpret_cast<HHOOK>(saved_));
}

bool ConvertCodePage(const std::string& text, std::string* converted) {
    if (text.empty()) {
        converted->clear();
        return true;
    }
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(kInterfaceCodePage, MB_ERR_INVALID_CHARS,
                                               text.data(), length, nullptr, 0);
    if (wideLength <= 0) return false;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(kInterfaceCodePage, MB_ERR_INVALID_CHARS, text.data(), length,
                            wide.data(), wideLength) != wideLength)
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
