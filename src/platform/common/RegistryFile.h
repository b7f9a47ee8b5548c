// Reading values out of the text of a .reg export, the form the POSIX registry takes.
//
// A registry file comes as the registry editor and "reg export" write it: UTF-16LE with its byte
// order mark (their default), UTF-8 with or without a byte order mark, or the older ANSI form.
// DecodeRegistryFile turns any of them into the 8-bit text that the readers below take: UTF-16LE
// becomes UTF-8, so ASCII text gives the very bytes a Windows ANSI read gives, and any other
// character its UTF-8 form, the form Linux paths take (a UTF-16 export and its UTF-8 copy read
// alike); a lone surrogate becomes a zero byte, which no line may hold, so it breaks only its own
// line. UTF-8 and ANSI text are taken byte for byte.
//
// The text must start with the line "Windows Registry Editor Version 5.00" or "REGEDIT4" (an
// UTF-8 byte order mark before it is allowed) and be at most kMaxRegistryTextBytes long;
// otherwise no key exists. Lines end in "\n" or "\r\n"; blanks around a line are ignored. After
// the header:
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

// The largest registry file read, and the largest text it can decode to (UTF-16 takes at most
// three bytes of UTF-8 for each two of its own).
constexpr size_t kMaxRegistryFileBytes = size_t{1} << 20;

enum class RegistryEncoding { kUtf16Le, kUtf8WithMark, kEightBit };
enum class RegistryHeader { kNone, kVersion5, kRegedit4 };

// What a registry file looks like, for people told why it is not read.
struct RegistryFileForm {
  RegistryEncoding encoding = RegistryEncoding::kEightBit;
  RegistryHeader header = RegistryHeader::kNone;
  bool crlf = false;  // the header line ends in "\r\n"
};

// The most bytes DecodeRegistryFile writes for a file of `length` bytes.
constexpr size_t DecodedRegistryTextCapacity(size_t length) { return length / 2 * 3 + length % 2; }
constexpr size_t kMaxRegistryTextBytes = DecodedRegistryTextCapacity(kMaxRegistryFileBytes);

// Writes the 8-bit text of the file `bytes` to `text`, which holds at least
// DecodedRegistryTextCapacity(length) bytes, and answers its length. A file that starts with
// the UTF-16LE byte order mark is converted (an odd last byte becomes a zero byte); any other
// is copied as it is.
size_t DecodeRegistryFile(const char* bytes, size_t length, char* text);

// The form of the file `bytes` (before decoding).
RegistryFileForm InspectRegistryFile(const char* bytes, size_t length);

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
