// The live view's server admits only its own page: the token, and the Host and Origin checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
// The value of `key` in a request target "/path?a=1&key=N": decimal digits that fit 64 bits;
// nothing when it is missing, given twice, empty or anything else.
std::optional<uint64_t> QueryNumber(std::string_view target, std::string_view key);
bool IsLoopback(const std::string& address);

}  // namespace kbacq::view
