// The .reg export reader: a single forward pass over the lines per question, no allocation; and
// the decoding of the forms the registry editor writes into the text it reads.
#include "platform/common/RegistryFile.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "shared/Text.h"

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
constexpr char kDeletion = '-';
constexpr char kContinuation = '\\';
constexpr char kByteSeparator = ',';
constexpr std::string_view kDwordData = "dword:";
constexpr std::string_view kBinaryData = "hex:";
constexpr std::string_view kTypedDataOpen = "hex(";
constexpr std::string_view kTypedDataClose = "):";

// The registry's type numbers, in the order of their names below.
constexpr uint32_t kTypeText = 1;
constexpr uint32_t kTypeExpandText = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr const char* kTypeNames[] = {"REG_NONE",
                                      "REG_SZ",
                                      "REG_EXPAND_SZ",
                                      "REG_BINARY",
                                      "REG_DWORD",
                                      "REG_DWORD_BIG_ENDIAN",
                                      "REG_LINK",
                                      "REG_MULTI_SZ",
                                      "REG_RESOURCE_LIST",
                                      "REG_FULL_RESOURCE_DESCRIPTOR",
                                      "REG_RESOURCE_REQUIREMENTS_LIST",
                                      "REG_QWORD"};
// "hex(N):" names its type in at most this many hex digits.
constexpr size_t kMaxTypeDigits = 8;

using kbtext::EqualsIgnoreCase;
using kbtext::LowerAscii;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The value of a hex digit, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    char lower = LowerAscii(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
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

// Positions the reader after the header line and answers the header; kNone when the text is no
// export we accept.
RegistryHeader OpenText(const char* text, size_t length, LineReader* reader) {
    if (text == nullptr || length > kMaxRegistryTextBytes) return RegistryHeader::kNone;
    std::string_view all(text, length);
    if (all.starts_with(kByteOrderMark)) all.remove_prefix(kByteOrderMark.size());
    reader->rest = all;
    std::string_view header;
    return reader->Next(&header) ? HeaderOf(header) : RegistryHeader::kNone;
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

enum class SectionLine { kKey, kDeletion, kBroken };

// What a line starting with '[' is: a local-machine key, its deletion ("[-...]"), or neither;
// *path is the key path of the first two.
SectionLine ParseSection(std::string_view line, std::string_view* path) {
    if (line.size() < 2 || line.back() != kSectionClose) return SectionLine::kBroken;
    std::string_view inner = line.substr(1, line.size() - 2);
    SectionLine kind = SectionLine::kKey;
    if (!inner.empty() && inner.front() == kDeletion) {
        kind = SectionLine::kDeletion;
        inner.remove_prefix(1);
    }
    if (!StartsWithIgnoringCase(inner, kLocalMachineRoot)) return SectionLine::kBroken;
    inner.remove_prefix(kLocalMachineRoot.size());
    if (inner.empty()) {
        *path = inner;
        return kind;
    }
    if (inner.front() != kPathSeparator) return SectionLine::kBroken;
    *path = inner.substr(1);
    return kind;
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
        if (!differs && matched < wanted.size() && LowerAscii(c) == LowerAscii(wanted[matched])) {
            ++matched;
        } else {
            differs = true;
        }
    });
    return *nameLength != 0 && !differs && matched == wanted.size();
}

enum class DataKind { kText, kEncodedText, kDeleted, kOtherType, kMalformed };

// One assignment of a value, as its line states it.
struct Assignment {
    DataKind kind = DataKind::kDeleted;  // none yet reads as missing, as a deletion does
    std::string_view data;               // a quoted text, or the bytes after an encoded text's type
    LineReader rest;        // the lines after the assignment's, for bytes continued there
    uint32_t type = 0;      // of kOtherType
    std::string_view form;  // of kOtherType: "dword:", "hex:" or "hex(N):"
};

// The type of data "hex(N):..." and the length of that prefix; false when it is none.
bool ParseTypedData(std::string_view data, uint32_t* type, size_t* prefixLength) {
    if (!StartsWithIgnoringCase(data, kTypedDataOpen)) return false;
    size_t at = kTypedDataOpen.size();
    uint32_t value = 0;
    size_t digits = 0;
    for (; at < data.size() && HexDigit(data[at]) >= 0; ++at, ++digits) {
        if (digits == kMaxTypeDigits) return false;
        value = value << 4 | static_cast<uint32_t>(HexDigit(data[at]));
    }
    if (digits == 0 || !data.substr(at).starts_with(kTypedDataClose)) return false;
    *type = value;
    *prefixLength = at + kTypedDataClose.size();
    return true;
}

Assignment ParseData(std::string_view data, const LineReader& rest) {
    Assignment assignment;
    assignment.rest = rest;
    uint32_t type = 0;
    size_t prefixLength = 0;
    if (data.size() == 1 && data.front() == kDeletion) {
        assignment.kind = DataKind::kDeleted;
    } else if (!data.empty() && data.front() == kQuote) {
        size_t quotedLength = ScanQuoted(data, [](char) {});
        assignment.kind = quotedLength != 0 && quotedLength == data.size() ? DataKind::kText
                                                                           : DataKind::kMalformed;
        assignment.data = data;
    } else if (StartsWithIgnoringCase(data, kDwordData)) {
        assignment.kind = DataKind::kOtherType;
        assignment.type = kTypeDword;
        assignment.form = data.substr(0, kDwordData.size());
    } else if (StartsWithIgnoringCase(data, kBinaryData)) {
        assignment.kind = DataKind::kOtherType;
        assignment.type = kTypeBinary;
        assignment.form = data.substr(0, kBinaryData.size());
    } else if (ParseTypedData(data, &type, &prefixLength)) {
        bool text = type == kTypeText || type == kTypeExpandText;
        assignment.kind = text ? DataKind::kEncodedText : DataKind::kOtherType;
        assignment.type = type;
        assignment.form = data.substr(0, prefixLength);
        assignment.data = data.substr(prefixLength);
    } else {
        assignment.kind = DataKind::kMalformed;
    }
    return assignment;
}

// Whether `line` assigns the wanted name; *assignment is what it assigns.
bool ParseValueLine(std::string_view line, std::string_view wanted, const LineReader& rest,
                    Assignment* assignment) {
    size_t nameLength = 0;
    if (line.front() == kUnnamedValue) {
        if (!wanted.empty()) return false;
        nameLength = 1;
    } else if (!QuotedNameIs(line, wanted, &nameLength)) {
        return false;
    }
    std::string_view data = line.substr(nameLength);
    if (data.empty() || data.front() != kAssign) {
        assignment->kind = DataKind::kMalformed;
        return true;
    }
    data.remove_prefix(1);
    *assignment = ParseData(data, rest);
    return true;
}

// Hands each byte of hex data ("4b,00,3a,00", a line ending in '\' continued on the next) to
// `sink`; false when the data are no comma-separated hex bytes.
template <typename Sink>
bool ScanHexBytes(std::string_view chunk, LineReader rest, Sink&& sink) {
    for (;;) {
        bool continued = !chunk.empty() && chunk.back() == kContinuation;
        if (continued) chunk.remove_suffix(1);
        size_t at = 0;
        while (at < chunk.size()) {
            int value = 0;
            size_t digits = 0;
            for (; at < chunk.size() && digits < 2 && HexDigit(chunk[at]) >= 0; ++at, ++digits) {
                value = value << 4 | HexDigit(chunk[at]);
            }
            if (digits == 0) return false;
            sink(static_cast<unsigned char>(value));
            if (at == chunk.size()) break;
            if (chunk[at] != kByteSeparator) return false;
            ++at;
            // A separator may end a line only where the bytes go on on the next.
            if (at == chunk.size() && !continued) return false;
        }
        if (!continued) return true;
        if (!rest.Next(&chunk)) return false;
    }
}

// Turns the bytes of an encoded text into the reader's 8-bit text, up to the first zero:
// UTF-16LE into UTF-8, as the file's own decoding does, or (REGEDIT4) ANSI bytes as they are.
class EncodedTextDecoder {
public:
    explicit EncodedTextDecoder(bool utf16) : utf16_(utf16) {}

    template <typename Sink>
    void Take(unsigned char byte, Sink&& sink) {
        if (done_ || bad_) return;
        if (!utf16_) {
            if (byte == 0) {
                done_ = true;
            } else {
                sink(static_cast<char>(byte));
            }
            return;
        }
        if (!haveLowByte_) {
            lowByte_ = byte;
            haveLowByte_ = true;
            return;
        }
        haveLowByte_ = false;
        uint32_t unit = lowByte_ | static_cast<uint32_t>(byte) << 8;
        uint32_t code = unit;
        if (high_ != 0) {
            if (!IsLowSurrogate(unit)) {
                bad_ = true;
                return;
            }
            code = kSupplementaryFirst + ((high_ - kSurrogateFirst) << 10) +
                   (unit - kLowSurrogateFirst);
            high_ = 0;
        } else if (IsHighSurrogate(unit)) {
            high_ = unit;
            return;
        } else if (IsLowSurrogate(unit)) {
            bad_ = true;
            return;
        } else if (unit == 0) {
            done_ = true;
            return;
        }
        char utf8[4];
        size_t count = PutUtf8(code, utf8);
        for (size_t i = 0; i < count; ++i) sink(utf8[i]);
    }

    // Whether the bytes made a text: no lone surrogate. An odd last byte is no unit and is left.
    bool Good() const { return !bad_ && (done_ || high_ == 0); }

private:
    bool utf16_;
    bool done_ = false;
    bool bad_ = false;
    bool haveLowByte_ = false;
    uint32_t lowByte_ = 0;
    uint32_t high_ = 0;
};

// Hands each byte of an assignment's text to `sink`; false when its data make no text.
template <typename Sink>
bool ScanAssignedText(const Assignment& assignment, bool utf16, Sink&& sink) {
    if (assignment.kind == DataKind::kText) return ScanQuoted(assignment.data, sink) != 0;
    EncodedTextDecoder decoder(utf16);
    bool scanned = ScanHexBytes(assignment.data, assignment.rest,
                                [&](unsigned char byte) { decoder.Take(byte, sink); });
    return scanned && decoder.Good();
}

bool IsKeyOrParent(std::string_view sectionPath, std::string_view key) {
    if (key.empty()) return true;
    if (sectionPath.size() < key.size()) return false;
    if (!EqualsIgnoreCase(sectionPath.substr(0, key.size()), key)) return false;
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
        for (size_t at = kUtf16ByteOrderMark.size();
             at + 1 < length && headerLength < sizeof header; at += 2) {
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
    return OpenText(text, length, &reader) != RegistryHeader::kNone;
}

bool RegistryTextHasKey(const char* text, size_t length, const char* keyPath) {
    LineReader reader;
    if (keyPath == nullptr || OpenText(text, length, &reader) == RegistryHeader::kNone)
        return false;
    std::string_view key(keyPath);
    if (key.empty()) return true;
    bool exists = false;
    std::string_view line;
    std::string_view path;
    while (reader.Next(&line)) {
        if (line.empty() || line.front() != kSectionOpen) continue;
        switch (ParseSection(line, &path)) {
            case SectionLine::kKey:
                if (IsKeyOrParent(path, key)) exists = true;
                break;
            case SectionLine::kDeletion:
                // The root itself cannot be deleted; any key below it takes its subkeys along.
                if (!path.empty() && IsKeyOrParent(key, path)) exists = false;
                break;
            case SectionLine::kBroken: break;
        }
    }
    return exists;
}

bool ReadRegistryTextValue(const char* text, size_t length, const char* keyPath, const char* name,
                           char* buffer, uint32_t bufferSize, RegistryValueInfo* info) {
    RegistryValueInfo ignored;
    RegistryValueInfo& result = info != nullptr ? *info : ignored;
    result = RegistryValueInfo{};
    if (buffer == nullptr) return false;
    if (bufferSize > 0) buffer[0] = '\0';
    LineReader reader;
    if (keyPath == nullptr || name == nullptr) return false;
    RegistryHeader header = OpenText(text, length, &reader);
    if (header == RegistryHeader::kNone) return false;
    std::string_view key(keyPath);
    std::string_view wanted(name);

    bool inKey = false;
    Assignment last;
    std::string_view line;
    while (reader.Next(&line)) {
        if (IsSkippedLine(line)) continue;
        if (line.front() == kSectionOpen) {
            std::string_view path;
            SectionLine kind = ParseSection(line, &path);
            if (kind == SectionLine::kDeletion && !path.empty() && IsKeyOrParent(key, path)) {
                last = Assignment{};
            }
            inKey = kind == SectionLine::kKey && EqualsIgnoreCase(path, key);
            continue;
        }
        if (!inKey) continue;
        Assignment assignment;
        if (ParseValueLine(line, wanted, reader, &assignment)) last = assignment;
    }

    switch (last.kind) {
        case DataKind::kDeleted: result.state = kValueMissing; return false;
        case DataKind::kMalformed: result.state = kValueMalformed; return false;
        case DataKind::kOtherType: {
            result.state = kValueOtherType;
            char typeName[32];
            RegistryTypeName(last.type, typeName, sizeof typeName);
            std::snprintf(result.type, sizeof result.type, "%s (%.*s)", typeName,
                          static_cast<int>(last.form.size()), last.form.data());
            return false;
        }
        case DataKind::kText:
        case DataKind::kEncodedText: break;
    }

    uint32_t written = 0;
    bool fits = true;
    bool good = ScanAssignedText(last, header == RegistryHeader::kVersion5, [&](char c) {
        if (written + 1 < bufferSize) {
            buffer[written++] = c;
        } else {
            fits = false;
        }
    });
    if (!good || !fits || bufferSize == 0) {
        if (bufferSize > 0) buffer[0] = '\0';
        result.state = !good ? kValueMalformed : kValueTooLong;
        return false;
    }
    buffer[written] = '\0';
    result.state = kValueRead;
    return true;
}

void RegistryTypeName(uint32_t type, char* buffer, size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    if (type < std::size(kTypeNames)) {
        std::snprintf(buffer, bufferSize, "%s", kTypeNames[type]);
    } else {
        std::snprintf(buffer, bufferSize, "type 0x%x", static_cast<unsigned>(type));
    }
}

}  // namespace platform
