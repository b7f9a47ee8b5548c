// Small text helpers that the interface, the HALCON stand-in, the simulator, the platform layer
// and kbacq each compile in. Header-only and inline, so that sharing them ties no shipped library
// to another and adds nothing to what any of them exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kbtext {

// ASCII letters only: names and words are compared so, and a byte of another code page never
// matches a letter.
constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Terminated texts; null equals nothing.
inline bool EqualsIgnoreCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr &&
           EqualsIgnoreCase(std::string_view(a), std::string_view(b));
}

// The text of a fixed field: at most `size` bytes, up to its first zero.
inline std::string_view FieldText(const char* field, size_t size) {
    return std::string_view(field, strnlen(field, size));
}

// Writes `text` (at most `textSize` bytes of it, up to its first zero) into the field `out` of
// `outSize` bytes: cut to fit, always terminated, the rest of the field zero so that no earlier
// text shows behind it; a null text writes an empty one. True when nothing was cut.
inline bool CopyBounded(char* out, size_t outSize, const char* text, size_t textSize = SIZE_MAX) {
    if (out == nullptr || outSize == 0) return false;
    const size_t length = text != nullptr ? strnlen(text, textSize) : 0;
    const size_t kept = length < outSize ? length : outSize - 1;
    if (kept > 0) std::memcpy(out, text, kept);
    std::memset(out + kept, 0, outSize - kept);
    return kept == length;
}

template <size_t N>
bool CopyBounded(char (&out)[N], const char* text, size_t textSize = SIZE_MAX) {
    return CopyBounded(out, N, text, textSize);
}

// As CopyBounded, but only a text that fits whole is written; otherwise `out` stays as it was.
inline bool CopyWhole(char* out, size_t outSize, const char* text, size_t textSize = SIZE_MAX) {
    if (text == nullptr || strnlen(text, textSize) >= outSize) return false;
    return CopyBounded(out, outSize, text, textSize);
}

template <size_t N>
bool CopyWhole(char (&out)[N], const char* text, size_t textSize = SIZE_MAX) {
    return CopyWhole(out, N, text, textSize);
}

}  // namespace kbtext
