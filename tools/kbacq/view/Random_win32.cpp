// The view's random bytes from the system's preferred random source.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>

#include "Security.h"

namespace kbacq::view {

bool RandomBytes(unsigned char* bytes, size_t count) {
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace kbacq::view
