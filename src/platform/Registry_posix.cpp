// The local-machine registry as a read-only .reg file named by KB_REGISTRY_FILE.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/Platform.h"
#include "platform/common/RegistryFile.h"

namespace platform {
namespace {

// An open key: the whole file as read at open time, so that a read sees the same file as the
// open that found the key.
struct OpenKey {
  char* text;
  size_t length;
  char path[kMaxPath];
};

const char* RegistryFilePath(bool* fromVariable) {
  const char* path = std::getenv(kRegistryFileVariable);
  *fromVariable = path != nullptr && path[0] != '\0';
  return *fromVariable ? path : kDefaultRegistryFile;
}

enum class FileRead { kRead, kNotFound, kUnreadable, kTooLarge, kNoMemory };

// Reads the whole registry file into a new buffer: the raw bytes, up to the size limit.
FileRead ReadFileBytes(const char* path, char** bytes, size_t* length, int* error) {
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = errno;
    return errno == ENOENT ? FileRead::kNotFound : FileRead::kUnreadable;
  }
  // One byte beyond the limit tells a file that is too large from one that fills it exactly.
  char* data = static_cast<char*>(std::malloc(kMaxRegistryFileBytes + 1));
  FileRead result = FileRead::kNoMemory;
  size_t got = 0;
  if (data != nullptr) {
    errno = 0;
    got = std::fread(data, 1, kMaxRegistryFileBytes + 1, file);
    *error = errno;
    result = std::ferror(file) != 0          ? FileRead::kUnreadable
             : got > kMaxRegistryFileBytes ? FileRead::kTooLarge
                                             : FileRead::kRead;
  }
  std::fclose(file);
  if (result != FileRead::kRead) {
    std::free(data);
    return result;
  }
  *bytes = data;
  *length = got;
  return result;
}

// The registry file as the readers take it: decoded into a new buffer of its own.
FileRead ReadRegistryFile(char** text, size_t* length, RegistryFileForm* form = nullptr,
                          int* error = nullptr) {
  bool fromVariable = false;
  char* bytes = nullptr;
  size_t byteCount = 0;
  int ignored = 0;
  FileRead result = ReadFileBytes(RegistryFilePath(&fromVariable), &bytes, &byteCount,
                                  error != nullptr ? error : &ignored);
  if (result != FileRead::kRead) return result;
  if (form != nullptr) *form = InspectRegistryFile(bytes, byteCount);
  char* decoded = static_cast<char*>(std::malloc(DecodedRegistryTextCapacity(byteCount) + 1));
  if (decoded == nullptr) {
    std::free(bytes);
    return FileRead::kNoMemory;
  }
  *length = DecodeRegistryFile(bytes, byteCount, decoded);
  std::free(bytes);
  *text = decoded;
  return FileRead::kRead;
}

// A text of at most `size` bytes with its zero; a longer one keeps its start and ends in "...".
void CopyCut(const char* text, char* buffer, size_t size) {
  constexpr std::string_view kCut = "...";
  size_t length = std::strlen(text);
  if (length < size) {
    std::memcpy(buffer, text, length + 1);
    return;
  }
  size_t kept = size - 1 - kCut.size();
  std::memcpy(buffer, text, kept);
  std::memcpy(buffer + kept, kCut.data(), kCut.size());
  buffer[size - 1] = '\0';
}

const char* EncodingName(const RegistryFileForm& form) {
  switch (form.encoding) {
    case RegistryEncoding::kUtf16Le:
      return "UTF-16LE with byte order mark";
    case RegistryEncoding::kUtf8WithMark:
      return "UTF-8 with byte order mark";
    case RegistryEncoding::kEightBit:
      break;
  }
  // The older editor writes the ANSI code page; the newer one, without a mark, UTF-8.
  return form.header == RegistryHeader::kRegedit4 ? "ANSI text" : "UTF-8 without byte order mark";
}

const char* HeaderName(RegistryHeader header) {
  switch (header) {
    case RegistryHeader::kVersion5:
      return "\"Windows Registry Editor Version 5.00\"";
    case RegistryHeader::kRegedit4:
      return "\"REGEDIT4\"";
    case RegistryHeader::kNone:
      break;
  }
  return "no header";
}

bool OpenKeyForReading(const char* path, RegistryKey* key) {
  if (key == nullptr) return false;
  *key = nullptr;
  if (path == nullptr) return false;
  size_t pathLength = std::strlen(path);
  if (pathLength >= kMaxPath) return false;
  char* text = nullptr;
  size_t length = 0;
  if (ReadRegistryFile(&text, &length) != FileRead::kRead) return false;
  OpenKey* open = nullptr;
  if (RegistryTextHasKey(text, length, path)) open = new (std::nothrow) OpenKey;
  if (open == nullptr) {
    std::free(text);
    return false;
  }
  open->text = text;
  open->length = length;
  std::memcpy(open->path, path, pathLength + 1);
  *key = open;
  return true;
}

}  // namespace

bool OpenRegistryKey(const char* path, RegistryKey* key) { return OpenKeyForReading(path, key); }

bool OpenOrCreateRegistryKey(const char* path, RegistryKey* key) {
  return OpenKeyForReading(path, key);
}

bool ReadRegistryValue(RegistryKey key, const char* name, char* buffer, uint32_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  buffer[0] = '\0';
  if (key == nullptr || name == nullptr) return false;
  const OpenKey* open = static_cast<const OpenKey*>(key);
  return ReadRegistryTextValue(open->text, open->length, open->path, name, buffer, bufferSize);
}

void CloseRegistryKey(RegistryKey key) {
  if (key == nullptr) return;
  OpenKey* open = static_cast<OpenKey*>(key);
  std::free(open->text);
  delete open;
}

void InspectRegistry(RegistryOrigin* origin) {
  if (origin == nullptr) return;
  *origin = RegistryOrigin{};
  origin->kind = "registry file";
  bool fromVariable = false;
  CopyCut(RegistryFilePath(&fromVariable), origin->location, sizeof origin->location);
  std::snprintf(origin->chosenBy, sizeof origin->chosenBy, "%s",
                fromVariable ? kRegistryFileVariable : "default path; KB_REGISTRY_FILE is unset");
  char* text = nullptr;
  size_t length = 0;
  RegistryFileForm form;
  int error = 0;
  switch (ReadRegistryFile(&text, &length, &form, &error)) {
    case FileRead::kRead:
      break;
    case FileRead::kNotFound:
      origin->state = kRegistryNotFound;
      std::snprintf(origin->problem, sizeof origin->problem, "%s", std::strerror(error));
      return;
    case FileRead::kUnreadable:
      origin->state = kRegistryUnreadable;
      std::snprintf(origin->problem, sizeof origin->problem, "cannot be read: %s",
                    std::strerror(error));
      return;
    case FileRead::kTooLarge:
      origin->state = kRegistryNotAnExport;
      std::snprintf(origin->problem, sizeof origin->problem, "larger than %zu bytes",
                    kMaxRegistryFileBytes);
      return;
    case FileRead::kNoMemory:
      origin->state = kRegistryUnreadable;
      std::snprintf(origin->problem, sizeof origin->problem, "cannot be read: out of memory");
      return;
  }
  // A file without text has no line ends to tell of.
  if (length == 0) {
    std::snprintf(origin->form, sizeof origin->form, "%s, no text at all", EncodingName(form));
  } else {
    std::snprintf(origin->form, sizeof origin->form, "%s, %s line ends, %s",
                  EncodingName(form), form.crlf ? "CRLF" : "LF", HeaderName(form.header));
  }
  if (!IsRegistryText(text, length)) {
    origin->state = kRegistryNotAnExport;
    if (length == 0) {
      std::snprintf(origin->problem, sizeof origin->problem, "empty");
    } else {
      std::snprintf(origin->problem, sizeof origin->problem,
                    "its first line is neither \"Windows Registry Editor Version 5.00\" nor "
                    "\"REGEDIT4\"");
    }
  }
  std::free(text);
}

}  // namespace platform
