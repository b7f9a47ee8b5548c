// What the live view's server accepts: the Host and Origin of its own page only (against DNS
// rebinding), and the token of the printed URL, compared in constant time.
#include <boost/asio/ip/address.hpp>

#include "Security.h"

#include <charconv>

namespace kbacq::view {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kTokenKey = "token=";

bool IsWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

constexpr uint16_t kHttpPort = 80;

// The host part of "host:port" or "[v6]:port", when the port is ours; on HTTP's own port
// browsers leave the port out.
bool SplitHost(std::string_view text, uint16_t port, std::string* host) {
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    std::string_view name;
    if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
        name = text.substr(0, text.size() - suffix.size());
    else if (port == kHttpPort) name = text;
    else return false;
    // A port left in the name (another port, on HTTP's own) is no name of ours; some address
    // parsers (Windows') read "127.0.0.1:8080" as its address and stop there.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    else if (name.find_first_of(":[]") != std::string_view::npos) return false;
    *host = std::string(name);
    return !host->empty();
}

bool NameAllowed(const std::string& host, const std::string& listen) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    // Names other than localhost are what a rebinding attack uses: only address literals pass.
    if (error) return host == "localhost" && (IsLoopback(listen) || IsWildcard(listen));
    if (address.is_loopback()) return IsLoopback(listen) || IsWildcard(listen);
    if (IsWildcard(listen)) return true;
    const auto listening = boost::asio::ip::make_address(listen, error);
    return !error && listening == address;
}

}  // namespace

bool IsLoopback(const std::string& address) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    return !error && parsed.is_loopback();
}

bool HostAllowed(std::string_view host, const std::string& listen, uint16_t port) {
    std::string name;
    return SplitHost(host, port, &name) && NameAllowed(name, listen);
}

bool OriginAllowed(std::string_view origin, const std::string& listen, uint16_t port) {
    if (origin.substr(0, kHttp.size()) != kHttp) return false;
    return HostAllowed(origin.substr(kHttp.size()), listen, port);
}

bool TokenMatches(std::string_view target, const std::string& token) {
    if (token.empty()) return false;
    const size_t query = target.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view rest = target.substr(query + 1);
    bool match = false;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.substr(0, kTokenKey.size()) == kTokenKey) {
            const std::string_view given = pair.substr(kTokenKey.size());
            // Every byte is looked at, so that the time taken tells nothing of the token.
            unsigned difference = given.size() == token.size() ? 0u : 1u;
            for (size_t i = 0; i < token.size(); ++i)
                difference |= static_cast<unsigned char>(token[i]) ^
                              static_cast<unsigned char>(i < given.size() ? given[i] : 0);
            match = difference == 0;
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return match;
}

std::optional<uint64_t> QueryNumber(std::string_view target, std::string_view key) {
    const size_t query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    std::optional<uint64_t> found;
    bool seen = false;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key &&
            pair[key.size()] == '=') {
            // Two values for one key: which one was meant is not known.
            if (seen) return std::nullopt;
            seen = true;
            const std::string_view digits = pair.substr(key.size() + 1);
            uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
                found = value;
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return found;
}

}  // namespace kbacq::view
