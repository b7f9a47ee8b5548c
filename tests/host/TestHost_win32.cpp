// Windows: a process-private HKEY_LOCAL_MACHINE written through the registry calls, and a CBT
// hook that reads and closes every dialog box of the calling thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/TestHost.h"

namespace kbtest {

namespace {

// Gives the test process a registry of its own and keeps dialog boxes from waiting for a click.
// UseRegistry redirects HKEY_LOCAL_MACHINE to a key under HKEY_CURRENT_USER, empties it, then
// parses the .reg text line by line and writes it through ordinary registry calls;
// UseMachineRegistry or process exit undoes this. Separately, a thread hook closes each dialog as
// it activates and, between the construction of a ShownMessages and its Take, also records the
// texts. Root, hooks and recorded boxes are process-wide state.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kMachineRoot = "HKEY_LOCAL_MACHINE\\";
constexpr const char* kPrivateRootFormat = "Software\\KorbelantiTests\\%lu";
constexpr const char* kCaptionSeparator = ": ";
// The system's window class for dialogs in general, so the hook closes other dialogs than message
// boxes too.
constexpr const char* kDialogClass = "#32770";
// The control identifier of a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kTextCapacity = 2048;

// Outside EnsurePrivateRoot, non-null means that the redirection is in force.
HKEY gPrivateRoot = nullptr;
char gPrivateRootPath[64] = {};

void DropPrivateRoot() {
    if (gPrivateRoot == nullptr) return;
    // The redirection is lifted first, so that HKEY_LOCAL_MACHINE no longer leads to a key about
    // to be closed and deleted. The tree is then removed by its path under HKEY_CURRENT_USER,
    // which is why the path is kept.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(gPrivateRoot);
    gPrivateRoot = nullptr;
    RegDeleteTreeA(HKEY_CURRENT_USER, gPrivateRootPath);
}

bool EnsurePrivateRoot() {
    static bool cleanupRegistered = false;
    if (gPrivateRoot != nullptr) return true;
    std::snprintf(gPrivateRootPath, sizeof gPrivateRootPath, kPrivateRootFormat,
                  static_cast<unsigned long>(GetCurrentProcessId()));
    // Windows reuses process ids, so a process that ended without its cleanup may have left a key
    // of the same name.
    RegDeleteTreeA(HKEY_CURRENT_USER, gPrivateRootPath);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, gPrivateRootPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &gPrivateRoot, nullptr) != ERROR_SUCCESS) {
        gPrivateRoot = nullptr;
        return false;
    }
    // From here on, every use of HKEY_LOCAL_MACHINE in this process lands under the private key.
    // If that fails, the key is removed and the handle reset, so a later call starts afresh.
    if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, gPrivateRoot) != ERROR_SUCCESS) {
        RegCloseKey(gPrivateRoot);
        gPrivateRoot = nullptr;
        RegDeleteTreeA(HKEY_CURRENT_USER, gPrivateRootPath);
        return false;
    }
    // The root may be dropped and created again many times, but the exit handler is registered
    // once; it returns at once when there is no root.
    if (!cleanupRegistered) std::atexit(DropPrivateRoot);
    cleanupRegistered = true;
    return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t length = std::strlen(prefix);
    return text.size() >= length && _strnicmp(text.c_str(), prefix, length) == 0;
}

// A quoted text with \\ and \" escapes from `at`; `at` ends after the closing quote.
bool ReadQuoted(const std::string& line, size_t* at, std::string* out) {
    // `at` moves only on success; after a failure `out` may hold part of the text.
    if (*at >= line.size() || line[*at] != '"') return false;
    out->clear();
    for (size_t i = *at + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c == '\\') {
            // Any other escape, or a backslash at the end of the line, rejects the whole text.
            if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) return false;
            c = line[++i];
        }
        out->push_back(c);
    }
    return false;
}

void WriteValue(const std::string& keyPath, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    // Reaches the private key only through the redirection, so EnsurePrivateRoot must have
    // succeeded before.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // A null name addresses the key's default value, and the size includes the terminating zero.
    RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// A value of another type, as its bytes: dword:N, or hex:/hex(N): with the bytes on the line
// (stored as they are, so hex(2) of a version 5 export is UTF-16LE, as Windows keeps it).
void WriteTypedValue(const std::string& keyPath, const std::string& name, DWORD type,
                     const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::wstring wideName(name.begin(), name.end());
    // The wide call stores the bytes as given. The ANSI form would treat the data of string types
    // as ANSI text and convert it, spoiling bytes that are already UTF-16LE.
    RegSetValueExW(key, name.empty() ? nullptr : wideName.c_str(), 0, type, bytes.data(),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// False means that the data is in neither typed form; the caller then tries it as quoted text.
bool ParseTypedData(const std::string& data, DWORD* type, std::vector<BYTE>* bytes) {
    bytes->clear();
    if (data.rfind("dword:", 0) == 0) {
        DWORD value = std::strtoul(data.c_str() + 6, nullptr, 16);
        *type = REG_DWORD;
        // Lowest byte first, as REG_DWORD is stored: dword:00000102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
        return true;
    }
    size_t at = 0;
    if (data.rfind("hex:", 0) == 0) {
        *type = REG_BINARY;
        at = 4;
    } else if (data.rfind("hex(", 0) == 0) {
        char* end = nullptr;
        *type = std::strtoul(data.c_str() + 4, &end, 16);
        if (end == nullptr || end[0] != ')' || end[1] != ':') return false;
        // For hex(2):2f,00 `end` stands on the parenthesis at index 5, so the bytes begin at 7.
        at = static_cast<size_t>(end + 2 - data.c_str());
    } else {
        return false;
    }
    while (at < data.size()) {
        bytes->push_back(static_cast<BYTE>(std::strtoul(data.substr(at, 2).c_str(), nullptr, 16)));
        // Two digits and a comma make three characters per byte.
        at += 3;
    }
    return true;
}

// Lets a section without values still exist as a key.
void CreateKey(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

std::string Trimmed(const std::string& line) {
    // Stripping the carriage return makes CRLF text work, since lines are split at the line feed
    // alone.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

struct Box {
    std::string caption;
    std::string text;
};

// Every dialog box of a hooked thread is closed as it opens; while a ShownMessages lives, its
// texts are kept as well.
struct BoxGuard {
    DWORD thread = 0;
    HHOOK hook = nullptr;
};
BoxGuard gMainGuard;
BoxGuard gOtherGuard;
bool gRecording = false;
std::vector<Box> gBoxes;

LRESULT CALLBACK ReadAndClose(int code, WPARAM wParam, LPARAM lParam) {
    // At activation the dialog's controls already exist, so the text can be read; when the window
    // is being created they do not.
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[64] = {};
        GetClassNameA(window, className, sizeof className);
        if (std::strcmp(className, kDialogClass) == 0) {
            if (gRecording) {
                // The ANSI forms give back the bytes an ANSI caller handed over.
                char text[kTextCapacity] = {};
                char caption[kTextCapacity] = {};
                GetDlgItemTextA(window, kMessageBoxTextId, text, kTextCapacity);
                GetWindowTextA(window, caption, kTextCapacity);
                gBoxes.push_back({caption, text});
            }
            // Posted, not sent, so that the box finishes activating and handles the click in its
            // own message loop.
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BoxGuard Guard() {
    BoxGuard guard;
    guard.thread = GetCurrentThreadId();
    guard.hook = SetWindowsHookExA(WH_CBT, ReadAndClose, nullptr, guard.thread);
    return guard;
}

// Installed while the program starts, on the thread that runs the tests: no box of a test
// program waits for a click, whether or not a case expects it.
const bool kMainThreadGuarded = [] {
    // The guard and the box list are defined above this initializer, so they are ready when it
    // runs.
    gMainGuard = Guard();
    return gMainGuard.hook != nullptr;
}();

std::string ToUtf8(const std::string& text, int codePage) {
    if (text.empty()) return text;
    UINT source = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
    // The length -1 counts the terminating zero in both conversions, so the results end in one.
    // When a conversion cannot be sized, the bytes are returned unconverted.
    int wideLength = MultiByteToWideChar(source, 0, text.c_str(), -1, nullptr, 0);
    if (wideLength <= 0) return text;
    std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
    MultiByteToWideChar(source, 0, text.c_str(), -1, wide.data(), wideLength);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return text;
    std::vector<char> utf8(static_cast<size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), length, nullptr, nullptr);
    return utf8.data();
}

}  // namespace

void UseRegistry(const std::string&, const std::string& body) {
    // Without the private root the writes below would go to the machine's real registry, so
    // nothing may be written.
    if (!EnsurePrivateRoot()) {
        std::fprintf(stderr, "UseRegistry: no private registry root\n");
        return;
    }
    // A null subkey empties the key but keeps the key itself, so the handle and the redirection
    // stay valid.
    RegDeleteTreeA(gPrivateRoot, nullptr);
    std::string section;
    // False until a section under HKEY_LOCAL_MACHINE opens, and again after any other section,
    // whose values are skipped.
    bool reachable = false;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string line = Trimmed(body.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';' || line == kHeader) continue;
        if (line[0] == '[') {
            reachable = line.back() == ']' && StartsWithNoCase(line.substr(1), kMachineRoot);
            if (reachable) {
                // For [HKEY_LOCAL_MACHINE\Software\X], 31 characters with a root of 19, this takes
                // 10 characters from index 20: Software\X.
                section = line.substr(1 + std::strlen(kMachineRoot),
                                      line.size() - 2 - std::strlen(kMachineRoot));
                CreateKey(section);
            }
            continue;
        }
        if (!reachable) continue;
        std::string name;
        std::string text;
        size_t at = 0;
        // The name stays empty, which both writers turn into the key's default value.
        if (line[0] == '@') {
            at = 1;
        } else if (!ReadQuoted(line, &at, &name)) {
            continue;
        }
        if (at >= line.size() || line[at] != '=') continue;
        ++at;
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
        if (ParseTypedData(line.substr(at), &type, &bytes)) {
            WriteTypedValue(section, name, type, bytes);
            continue;
        }
        // Text after the closing quote makes the line invalid, and it is skipped.
        if (!ReadQuoted(line, &at, &text) || at != line.size()) continue;
        WriteValue(section, name, text);
    }
}

void UseRegistryFile(const std::string& path) {
    std::string body;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) body.append(chunk, got);
        std::fclose(file);
    }
    // A file that cannot be opened gives an empty body, which leaves an empty registry and not the
    // earlier case.
    UseRegistry(path, body);
}

std::string SystemCommand(const std::string& command) { return "\"" + command + "\""; }

void UseMachineRegistry() { DropPrivateRoot(); }

ShownMessages::ShownMessages() {
    gBoxes.clear();
    gRecording = true;
    // The main thread is hooked since startup; a second hook there would record each box twice.
    if (GetCurrentThreadId() != gMainGuard.thread && gOtherGuard.hook == nullptr)
        gOtherGuard = Guard();
}

ShownMessages::~ShownMessages() {
    // Ends recording and removes the extra hook even when a test leaves early without calling
    // Take.
    if (taking_) Take();
}

std::string ShownMessages::Take(int codePage) {
    if (!taking_) return std::string();
    taking_ = false;
    gRecording = false;
    // Only the hook of another thread is removed; the main thread's stays, so later boxes are
    // still closed.
    if (gOtherGuard.hook != nullptr) UnhookWindowsHookEx(gOtherGuard.hook);
    gOtherGuard = BoxGuard{};
    std::string shown;
    for (const Box& box : gBoxes) {
        if (!box.caption.empty()) shown += ToUtf8(box.caption, codePage) + kCaptionSeparator;
        shown += ToUtf8(box.text, codePage) + "\n";
    }
    gBoxes.clear();
    return shown;
}

}  // namespace kbtest
