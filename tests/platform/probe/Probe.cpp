// A library with the platform entry code and a module that records its attach and detach.
#include <cstdint>
#include <cstdio>

#include "platform/Platform.h"

namespace {

int gAttachCount = 0;
constexpr const char* kDetachLine = "detach\n";

}  // namespace

bool platform::ModuleAttach() {
    ++gAttachCount;
    return KB_PROBE_REFUSE_ATTACH == 0;
}

// The library is gone once detached, so the fact is left in a file.
void platform::ModuleDetach() {
    std::FILE* file = std::fopen(KB_PROBE_DETACH_FILE, "ab");
    if (file == nullptr) return;
    std::fputs(kDetachLine, file);
    std::fclose(file);
}

extern "C" int ProbeAttachCount() { return gAttachCount; }

extern "C" int ProbeOwnPath(char* buffer, uint32_t bufferSize) {
    return platform::GetOwnModulePath(buffer, bufferSize) ? 1 : 0;
}
