// Current directory, message box, sleep, monotonic clock and active window on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/Platform.h"
#include "shared/Text.h"

namespace platform {
namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1000000;

}  // namespace

bool GetCurrentDirectoryText(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return false;
    // The answer is the length without the zero when it fits, the size needed otherwise.
    DWORD length = GetCurrentDirectoryA(bufferSize, buffer);
    if (length == 0 || length >= bufferSize) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        buffer[0] = '\0';
        return false;
    }
    return true;
}

const uint32_t kBadSdkPathError = ERROR_BAD_PATHNAME;

void ErrorNumberText(uint32_t number, char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, number, 0, buffer, bufferSize, nullptr);
    // The system's text ends in CR LF; a number it has no text for is shown as such.
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                          buffer[length - 1] == ' ' || buffer[length - 1] == '.')) {
        buffer[--length] = '\0';
    }
    if (length == 0)
        std::snprintf(buffer, bufferSize, "error %lu", static_cast<unsigned long>(number));
}

void TextForDisplay(const char* text, CodePage, char* buffer, size_t bufferSize) {
    kbtext::CopyBounded(buffer, bufferSize, text);
}

// The texts are handed over in the process's ANSI code page, as the messages are written for it.
void ShowMessageBox(const char* text, const char* caption, CodePage) {
    MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_OK);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

// The performance counter, not the tick count: the tick count moves in steps of 10 to 16 ms.
uint64_t MonotonicMicroseconds() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    // Whole seconds and the remainder apart, so that the product cannot overflow.
    return ticks / frequency * kMicrosecondsPerSecond +
           ticks % frequency * kMicrosecondsPerSecond / frequency;
}

void* ActiveWindow() { return GetActiveWindow(); }

}  // namespace platform
