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
// the header the lines are taken in file order, as the registry editor's import applies them:
//   - blank lines and lines starting with ';' are skipped;
//   - "[ROOT\path]" starts a section and makes the key (and its parents) exist; only the root
//     HKEY_LOCAL_MACHINE is reachable. "[-ROOT\path]" deletes that key with its subkeys and
//     every value set in them so far; a later section makes the key again. Any other line
//     starting with '[' (no closing ']', another root), and a deletion, make the values after it
//     unreachable until the next good section line;
//   - "\"Name\"=data" (or "@=data" for the unnamed value) assigns a value of the current
//     section; the last assignment of a name is what the name holds. The data is
//       a quoted text ("C:\\SDK"): inside the quotes only \\ and \" are escapes;
//       "hex(1):" or "hex(2):" and bytes ("43,00,3a,00", continued over lines ending in '\'),
//       a text as the registry stores it (REG_SZ, REG_EXPAND_SZ): UTF-16LE in a version 5.00
//       export, ANSI bytes in a REGEDIT4 one, up to its first zero; it reads as the same text
//       would in quotes, %VARIABLES% as they stand;
//       "-", which deletes the value;
//       "dword:", "hex:" or "hex(N):" of any other N: a value of another type, which no read
//       takes as text;
//     and anything else (an unknown escape, a missing closing quote, text after it, a zero
//     byte, bytes that are no hex pairs, a lone surrogate) assigns a malformed value, which no
//     read takes either: the file does not say one text plainly.
// Key paths, roots and value names compare without regard to ASCII letter case, as the Windows
// registry does. A key that appears in several sections is one key. A line whose name cannot
// be read names nothing and is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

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
// Fails when the value is missing, of another type, malformed or longer than bufferSize - 1
// bytes; `buffer` then holds an empty text (when it has room for one), and `info`, when given,
// says which.
bool ReadRegistryTextValue(const char* text, size_t length, const char* keyPath, const char* name,
                           char* buffer, uint32_t bufferSize, RegistryValueInfo* info = nullptr);

// The name of registry type `type` ("REG_DWORD"; "type 0x2a" for a number without one), with
// its zero, cut to `bufferSize`.
void RegistryTypeName(uint32_t type, char* buffer, size_t bufferSize);

}  // namespace platform
