// The browser on Windows: the shell's "open" of the URL, which hands it to the default browser;
// no command line is built, so nothing of the URL is read by a shell.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/Browser.h"

namespace kbacq {
namespace {

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    return wide;
}

}  // namespace

std::string OpenInBrowser(const std::string& url, std::function<void(const std::string& why)>) {
    const std::wstring wide = Wide(url);
    // Values above 32 mean started; the others are the shell's error numbers.
    const auto result = reinterpret_cast<intptr_t>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    return "the shell's open failed with error " + std::to_string(result);
}

}  // namespace kbacq
