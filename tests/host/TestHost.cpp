// What tests write into a registry the same way on either platform.
#include <cstdio>

#include "host/TestHost.h"

namespace kbtest {

std::string ExpandStringData(const std::string& text) {
    std::string data = "hex(2):";
    char byte[8];
    for (char c : text + '\0') {
        std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
        data += byte;
    }
    data.pop_back();
    return data;
}

}  // namespace kbtest
