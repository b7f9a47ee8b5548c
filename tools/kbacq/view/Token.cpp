// The view's token: the platform's random bytes (Random_posix.cpp, Random_win32.cpp) written in
// hexadecimal.
#include <cstdio>

#include "Security.h"

namespace kbacq::view {
namespace {

constexpr size_t kTokenBytes = 16;

}  // namespace

std::string HexText(const unsigned char* bytes, size_t count) {
    std::string text;
    char hex[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

std::string RandomToken() {
    unsigned char bytes[kTokenBytes];
    if (!RandomBytes(bytes, sizeof bytes)) return "";
    return HexText(bytes, sizeof bytes);
}

}  // namespace kbacq::view
