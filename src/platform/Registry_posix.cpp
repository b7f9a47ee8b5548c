// The local-machine registry as a read-only .reg file named by KB_REGISTRY_FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

const char* RegistryFilePath() {
  const char* path = std::getenv(kRegistryFileVariable);
  return (path != nullptr && path[0] != '\0') ? path : kDefaultRegistryFile;
}

// Reads the whole registry file into a new buffer; false when it is missing or too large.
bool ReadRegistryFile(char** text, size_t* length) {
  std::FILE* file = std::fopen(RegistryFilePath(), "rb");
  if (file == nullptr) return false;
  // One byte beyond the limit tells a file that is too large from one that fills it exactly.
  char* data = static_cast<char*>(std::malloc(kMaxRegistryFileBytes + 1));
  size_t got = 0;
  bool ok = false;
  if (data != nullptr) {
    got = std::fread(data, 1, kMaxRegistryFileBytes + 1, file);
    ok = std::ferror(file) == 0 && got <= kMaxRegistryFileBytes;
  }
  std::fclose(file);
  if (!ok) {
    std::free(data);
    return false;
  }
  *text = data;
  *length = got;
  return true;
}

bool OpenKeyForReading(const char* path, RegistryKey* key) {
  if (key == nullptr) return false;
  *key = nullptr;
  if (path == nullptr) return false;
  size_t pathLength = std::strlen(path);
  if (pathLength >= kMaxPath) return false;
  char* text = nullptr;
  size_t length = 0;
  if (!ReadRegistryFile(&text, &length)) return false;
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

}  // namespace platform
