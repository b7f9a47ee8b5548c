// The .reg export reader: a single forward pass over the lines per question, no allocation; and
// the decoding of the forms the registry editor writes into the text it reads.
#include "platform/common/RegistryFile.h"

#include <cstring>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kHeaderLine = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOlderHeaderLine = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16ByteOrderMark = "\xFF\xFE";
constexpr std::string_view kLocalMachineRoot = "HKEY_LOCAL_MACHINE";
constexpr char kLineEnd = '\n';
constexpr char kPathSeparator = '\\';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';
constexpr char kCommentStart = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';
constexpr char kUnnamedValue = '@';

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view line) {
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

bool IsSkippedLine(std::string_view line) { return line.empty() || line.front() == kCommentStart; }

// Hands out the lines of the text without surrounding blanks and "\r".
struct LineReader {
  std::string_view rest;

  bool Next(std::string_view* line) {
    if (rest.empty()) return false;
    size_t end = rest.find(kLineEnd);
    if (end == std::string_view::npos) {
      *line = Trim(rest);
      rest = {};
    } else {
      *line = Trim(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return true;
  }
};

RegistryHeader HeaderOf(std::string_view line) {
  if (line == kHeaderLine) return RegistryHeader::kVersion5;
  if (line == kOlderHeaderLine) return RegistryHeader::kRegedit4;
  return RegistryHeader::kNone;
}

// Positions the reader after the header line; false when the text is no export we accept.
bool OpenText(const char* text, size_t length, LineReader* reader) {
  if (text == nullptr || length > kMaxRegistryTextBytes) return false;
  std::string_view all(text, length);
  if (all.starts_with(kByteOrderMark)) all.remove_prefix(kByteOrderMark.size());
  reader->rest = all;
  std::string_view header;
  return reader->Next(&header) && HeaderOf(header) != RegistryHeader::kNone;
}

// Enough of a file's start to hold its header line with blanks around it.
constexpr size_t kHeaderProbeBytes = 256;

constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateEnd = 0xE000;
constexpr uint32_t kSupplementaryFirst = 0x10000;

bool IsHighSurrogate(uint32_t unit) { return unit >= kSurrogateFirst && unit < kLowSurrogateFirst; }
bool IsLowSurrogate(uint32_t unit) { return unit >= kLowSurrogateFirst && unit < kSurrogateEnd; }

uint32_t UnitAt(const unsigned char* bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

// Writes the UTF-8 form of `code` and answers the bytes written (1 to 4).
size_t PutUtf8(uint32_t code, char* out) {
  auto byte = [](uint32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
  if (code < 0x80) {
    out[0] = byte(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = byte(0xC0 | code >> 6);
    out[1] = byte(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < kSupplementaryFirst) {
    out[0] = byte(0xE0 | code >> 12);
    out[1] = byte(0x80 | (code >> 6 & 0x3F));
    out[2] = byte(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | code >> 18);
  out[1] = byte(0x80 | (code >> 12 & 0x3F));
  out[2] = byte(0x80 | (code >> 6 & 0x3F));
  out[3] = byte(0x80 | (code & 0x3F));
  return 4;
}

// UTF-16LE after its byte order mark into UTF-8: each unit gives at most three bytes and a pair
// four, so the output never outgrows DecodedRegistryTextCapacity.
size_t DecodeUtf16(const unsigned char* bytes, size_t length, char* text) {
  size_t written = 0;
  size_t at = kUtf16ByteOrderMark.size();
  while (at + 1 < length) {
    uint32_t unit = UnitAt(bytes, at);
    at += 2;
    uint32_t code = unit;
    if (IsHighSurrogate(unit) && at + 1 < length && IsLowSurrogate(UnitAt(bytes, at))) {
      code = kSupplementaryFirst + ((unit - kSurrogateFirst) << 10) +
             (UnitAt(bytes, at) - kLowSurrogateFirst);
      at += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      code = 0;
    }
    written += PutUtf8(code, text + written);
  }
  if (at < length) text[written++] = '\0';
  return written;
}

// The key path of a local-machine section line; false for any other line starting with '['.
bool ParseSection(std::string_view line, std::string_view* path) {
  if (line.size() < 2 || line.back() != kSectionClose) return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  if (inner.size() < kLocalMachineRoot.size() ||
      !EqualsIgnoringCase(inner.substr(0, kLocalMachineRoot.size()), kLocalMachineRoot)) {
    return false;
  }
  inner.remove_prefix(kLocalMachineRoot.size());
  if (inner.empty()) {
    *path = inner;
    return true;
  }
  if (inner.front() != kPathSeparator) return false;
  *path = inner.substr(1);
  return true;
}

// Scans the quoted string at the start of `s`, handing each decoded byte to `sink`. Returns the
// length of the quoted form, or 0 when it is malformed (no opening or closing quote, an unknown
// escape, a zero byte).
template <typename Sink>
size_t ScanQuoted(std::string_view s, Sink&& sink) {
  if (s.empty() || s.front() != kQuote) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == kQuote) return i + 1;
    if (c == '\0') return 0;
    if (c == kEscape) {
      if (i + 1 >= s.size()) return 0;
      char escaped = s[++i];
      if (escaped != kEscape && escaped != kQuote) return 0;
      c = escaped;
    }
    sink(c);
  }
  return 0;
}

// Whether the quoted name at the start of `line` is `wanted`; *nameLength is 0 when unreadable.
bool QuotedNameIs(std::string_view line, std::string_view wanted, size_t* nameLength) {
  size_t matched = 0;
  bool differs = false;
  *nameLength = ScanQuoted(line, [&](char c) {
    if (!differs && matched < wanted.size() && AsciiLower(c) == AsciiLower(wanted[matched])) {
      ++matched;
    } else {
      differs = true;
    }
  });
  return *nameLength != 0 && !differs && matched == wanted.size();
}

enum class ValueLine { kOtherName, kGood, kBad };

// Classifies a value line against the wanted name; for a good line, *data is its quoted text.
ValueLine ParseValueLine(std::string_view line, std::string_view wanted, std::string_view* data) {
  size_t nameLength = 0;
  if (line.front() == kUnnamedValue) {
    if (!wanted.empty()) return ValueLine::kOtherName;
    nameLength = 1;
  } else if (!QuotedNameIs(line, wanted, &nameLength)) {
    return ValueLine::kOtherName;
  }
  std::string_view rest = line.substr(nameLength);
  if (rest.empty() || rest.front() != kAssign) return ValueLine::kBad;
  rest.remove_prefix(1);
  size_t quotedLength = ScanQuoted(rest, [](char) {});
  if (quotedLength == 0 || quotedLength != rest.size()) return ValueLine::kBad;
  *data = rest;
  return ValueLine::kGood;
}

bool IsKeyOrParent(std::string_view sectionPath, std::string_view key) {
  if (key.empty()) return true;
  if (sectionPath.size() < key.size()) return false;
  if (!EqualsIgnoringCase(sectionPath.substr(0, key.size()), key)) return false;
  return sectionPath.size() == key.size() || sectionPath[key.size()] == kPathSeparator;
}

}  // namespace

size_t DecodeRegistryFile(const char* bytes, size_t length, char* text) {
  if (bytes == nullptr || text == nullptr) return 0;
  if (std::string_view(bytes, length).starts_with(kUtf16ByteOrderMark)) {
    return DecodeUtf16(reinterpret_cast<const unsigned char*>(bytes), length, text);
  }
  if (length > 0) std::memcpy(text, bytes, length);
  return length;
}

RegistryFileForm InspectRegistryFile(const char* bytes, size_t length) {
  RegistryFileForm form;
  if (bytes == nullptr) return form;
  std::string_view all(bytes, length);
  // The header line decoded: it is short, so only its first units are looked at.
  char header[kHeaderProbeBytes];
  size_t headerLength = 0;
  if (all.starts_with(kUtf16ByteOrderMark)) {
    form.encoding = RegistryEncoding::kUtf16Le;
    for (size_t at = kUtf16ByteOrderMark.size(); at + 1 < length && headerLength < sizeof header;
         at += 2) {
      uint32_t unit = UnitAt(reinterpret_cast<const unsigned char*>(bytes), at);
      header[headerLength++] = unit < 0x80 ? static_cast<char>(unit) : '\0';
      if (unit == static_cast<unsigned char>(kLineEnd)) break;
    }
  } else {
    if (all.starts_with(kByteOrderMark)) {
      form.encoding = RegistryEncoding::kUtf8WithMark;
      all.remove_prefix(kByteOrderMark.size());
    }
    headerLength = all.substr(0, sizeof header).size();
    std::memcpy(header, all.data(), headerLength);
  }
  std::string_view first(header, headerLength);
  size_t end = first.find(kLineEnd);
  if (end != std::string_view::npos) {
    form.crlf = end > 0 && first[end - 1] == '\r';
    first = first.substr(0, end);
  }
  form.header = HeaderOf(Trim(first));
  return form;
}

bool IsRegistryText(const char* text, size_t length) {
  LineReader reader;
  return OpenText(text, length, &reader);
}

bool RegistryTextHasKey(const char* text, size_t length, const char* keyPath) {
  LineReader reader;
  if (keyPath == nullptr || !OpenText(text, length, &reader)) return false;
  std::string_view key(keyPath);
  if (key.empty()) return true;
  std::string_view line;
  std::string_view path;
  while (reader.Next(&line)) {
    if (!line.empty() && line.front() == kSectionOpen && ParseSection(line, &path) &&
        IsKeyOrParent(path, key)) {
      return true;
    }
  }
  return false;
}

bool ReadRegistryTextValue(const char* text, size_t length, const char* keyPath, const char* name,
                           char* buffer, uint32_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  buffer[0] = '\0';
  LineReader reader;
  if (keyPath == nullptr || name == nullptr || !OpenText(text, length, &reader)) return false;
  std::string_view key(keyPath);
  std::string_view wanted(name);

  bool inKey = false;
  bool bad = false;
  std::string_view lastData;
  bool found = false;
  std::string_view line;
  while (reader.Next(&line)) {
    if (IsSkippedLine(line)) continue;
    if (line.front() == kSectionOpen) {
      std::string_view path;
      inKey = ParseSection(line, &path) && EqualsIgnoringCase(path, key);
      continue;
    }
    if (!inKey) continue;
    std::string_view data;
    switch (ParseValueLine(line, wanted, &data)) {
      case ValueLine::kOtherName:
        break;
      case ValueLine::kGood:
        lastData = data;
        found = true;
        break;
      case ValueLine::kBad:
        bad = true;
        break;
    }
  }
  if (bad || !found) return false;

  uint32_t written = 0;
  bool fits = true;
  ScanQuoted(lastData, [&](char c) {
    if (written + 1 < bufferSize) {
      buffer[written++] = c;
    } else {
      fits = false;
    }
  });
  if (!fits) {
    buffer[0] = '\0';
    return false;
  }
  buffer[written] = '\0';
  return true;
}

}  // namespace platform
