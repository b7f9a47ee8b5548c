// The view's random bytes from the kernel's random source.
#include <sys/random.h>

#include <cerrno>

#include "Security.h"

namespace kbacq::view {

bool RandomBytes(unsigned char* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kbacq::view
