// Reading values out of the text of a .reg export, the form the POSIX registry takes.
//
// The text must start with the line "Windows Registry Editor Version 5.00" (an UTF-8 byte order
// mark before it is allowed) and be at most kMaxRegistryFileBytes long; otherwise no key exists.
// Lines end in "\n" or "\r\n"; blanks around a line are ignored. After the header:
//   - blank lines and lines starting with ';' are skipped;
//   - "[ROOT\path]" starts a section; only the root HKEY_LOCAL_MACHINE is reachable. A line that
//     starts with '[' but is not such a section (no closing ']', a "[-...]" deletion, another
//     root) makes the values after it unreachable until the next good section line;
//   - "\"Name\"=\"text\"" (or "@=\"text\"" for the unnamed value) sets a value of the current
//     section. Inside quotes only \\ and \" are escapes.
// Key paths, roots and value names compare without regard to ASCII letter case, as the Windows
// registry does. A key that appears in several sections is one key; a value set several times
// takes its last text. A value line whose name can be read but whose data cannot (an unknown
// escape, a missing closing quote, text after it, a zero byte, dword:/hex: or any other type)
// makes every read of that name in that key fail, wherever the good lines stand: the file does
// not say one text plainly. A line whose name cannot be read names nothing and is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t kMaxRegistryFileBytes = size_t{1} << 20;

// Whether `text` is a registry export this reader accepts at all.
bool IsRegistryText(const char* text, size_t length);

// Whether the local-machine key `keyPath` exists: named by a section, or the parent of one.
bool RegistryTextHasKey(const char* text, size_t length, const char* keyPath);

// Copies the text of value `name` of key `keyPath` with its terminating zero into `buffer`.
// Fails when the value is missing, unreadable or longer than bufferSize - 1 bytes; `buffer` then
// holds an empty text (when it has room for one).
bool ReadRegistryTextValue(const char* text, size_t length, const char* keyPath, const char* name,
                           char* buffer, uint32_t bufferSize);

}  // namespace platform
