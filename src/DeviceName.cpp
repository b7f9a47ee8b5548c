// The device name under which a camera is known: its name, or for a network camera its name,
// "@ETH" and the address from its port text.
#include <cstring>

#include "AcqInterface.h"

namespace {

constexpr const char* kNetworkMarker = "@ETH";
constexpr char kAddressMark = '@';

// Appends `length` bytes at `used`, cut so that the text stays terminated within `size`.
void AppendBounded(char* out, size_t size, size_t* used, const char* text, size_t length) {
    size_t room = size - 1 - *used;
    size_t n = length < room ? length : room;
    std::memcpy(out + *used, text, n);
    *used += n;
    out[*used] = '\0';
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void BuildDeviceName(const DeviceInfoRecord& device, char* name, size_t size) {
    if (name == nullptr || size == 0) return;
    name[0] = '\0';
    size_t used = 0;
    // The SDK terminates its texts only when they fit their fields.
    AppendBounded(name, size, &used, device.friendlyName,
                  strnlen(device.friendlyName, sizeof(device.friendlyName)));

    const char* port = device.portType;
    const char* portEnd = port + strnlen(port, sizeof(device.portType));
    const char* at = nullptr;
    for (const char* c = port; c < portEnd; ++c)
        if (*c == kAddressMark) at = c;
    if (at == nullptr) return;

    const char* address = at + 1;
    while (address < portEnd && !IsDecimalDigit(*address)) ++address;
    AppendBounded(name, size, &used, kNetworkMarker, std::strlen(kNetworkMarker));
    AppendBounded(name, size, &used, address, static_cast<size_t>(portEnd - address));
}
