// Current directory, message box, sleep and active window on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "platform/Platform.h"

namespace platform {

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

void TextForDisplay(const char* text, CodePage, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return;
  size_t length = text != nullptr ? strnlen(text, bufferSize - 1) : 0;
  if (length > 0) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// The texts are handed over in the process's ANSI code page, as the messages are written for it.
void ShowMessageBox(const char* text, const char* caption, CodePage) {
  MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_OK);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

void* ActiveWindow() { return GetActiveWindow(); }

}  // namespace platform
