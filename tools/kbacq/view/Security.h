// The live view's server admits only its own page: the token, and the Host and Origin checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kbacq::view {

// A random token of 32 hexadecimal digits from the system's random source; empty when it gives
// none.
std::string RandomToken();
// `count` bytes from the system's random source; false when it gives none. One implementation
// per platform.
bool RandomBytes(unsigned char* bytes, size_t count);
// The bytes as lower-case hexadecimal digits, two a byte.
std::string HexText(const unsigned char* bytes, size_t count);
// Whether the request's Host names this server (DNS rebinding), and its Origin, when it has one,
// this server's page.
bool HostAllowed(std::string_view host, const std::string& listen, uint16_t port);
bool OriginAllowed(std::string_view origin, const std::string& listen, uint16_t port);
// The token of a request target "/path?token=..." compared in constant time.
bool TokenMatches(std::string_view target, const std::string& token);
bool IsLoopback(const std::string& address);

}  // namespace kbacq::view
