// One run of the registry reader over arbitrary file bytes, with every check that must hold
// whatever the bytes: shared by the mutation test and the libFuzzer target.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/RegistryFile.h"

namespace registry_exercise {

// Decodes the given bytes once, then asks the decoded text about each pairing of the keys, names
// and buffer sizes listed below. No expected values are involved: answers from separate reader
// calls are compared with one another and with the guard bytes behind each buffer. The first
// contradiction comes back as a message, so a caller compares the result with an empty string.
// Nothing is kept between calls, so any input can be run in any order.
constexpr const char* kKeys[] = {"",
                                 "Software",
                                 "Software\\Zazizozu Dorazo",
                                 "Software\\Korbelanti\\Settings",
                                 "Software\\K",
                                 "Software\\Kb\\Settings"};
constexpr const char* kNames[] = {"Company", "SdkPath", "Language", "", "Owner", "V"};
// Zero leaves no room even for the closing zero, and one leaves room for nothing else, so the
// short-buffer paths run for each key and name too.
constexpr uint32_t kBufferSizes[] = {0, 1, 8, 64, 260};
constexpr size_t kGuardBytes = 16;
constexpr char kFill = 'Z';

// Answers the first check that fails, or an empty text. Every buffer handed to the reader is
// exactly as large as it says, so that a sanitizer sees a step beyond it.
inline std::string Exercise(const uint8_t* data, size_t size) {
    std::vector<char> bytes(data, data + size);
    // An empty vector may give a null data pointer, so an empty file is passed as a valid pointer
    // with length zero.
    const char* file = size > 0 ? bytes.data() : "";
    (void)platform::InspectRegistryFile(file, size);

    const size_t capacity = platform::DecodedRegistryTextCapacity(size);
    std::vector<char> decoded(capacity + kGuardBytes, kFill);
    const size_t length = platform::DecodeRegistryFile(file, size, decoded.data());
    // Has to come before the copy below, which would run past the end of the decoded buffer if the
    // length were too large.
    if (length > capacity) return "decoded past its capacity";
    for (size_t i = capacity; i < decoded.size(); ++i) {
        if (decoded[i] != kFill) return "decoding wrote past its capacity";
    }
    std::vector<char> text(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(length));
    const char* begin = length > 0 ? text.data() : "";

    const bool accepted = platform::IsRegistryText(begin, length);
    for (const char* key : kKeys) {
        const bool hasKey = platform::RegistryTextHasKey(begin, length, key);
        if (hasKey && !accepted)
            return std::string("key ") + key + " in a text that is not accepted";
        for (const char* name : kNames) {
            for (uint32_t bufferSize : kBufferSizes) {
                std::vector<char> buffer(bufferSize + kGuardBytes, kFill);
                platform::RegistryValueInfo info;
                const bool read = platform::ReadRegistryTextValue(begin, length, key, name,
                                                                  buffer.data(), bufferSize, &info);
                if (read != (info.state == platform::kValueRead)) {
                    return std::string("read of ") + name + " and its state disagree";
                }
                // The type text is filled exactly when the state is kValueOtherType, so either one
                // without the other is a failure.
                if ((info.type[0] != '\0') != (info.state == platform::kValueOtherType)) {
                    return std::string("type of ") + name + " named for a value of no other type";
                }
                if (std::memchr(info.type, '\0', sizeof info.type) == nullptr) {
                    return std::string("type of ") + name + " without its zero";
                }
                for (size_t i = bufferSize; i < buffer.size(); ++i) {
                    if (buffer[i] != kFill)
                        return std::string("wrote past the buffer reading ") + name;
                }
                if (read && !hasKey)
                    return std::string("read ") + name + " of a key that does not exist";
                // The search covers bufferSize bytes and not the guard, so a successful read into
                // a buffer of size 0 fails here as well.
                if (read && std::memchr(buffer.data(), '\0', bufferSize) == nullptr) {
                    return std::string("read ") + name + " without its zero";
                }
                // With size 0 the first byte already belongs to the guard and holds the fill, so
                // there is nothing to have been cleared.
                if (!read && bufferSize > 0 && buffer[0] != '\0') {
                    return std::string("failed read of ") + name + " left text in the buffer";
                }
            }
        }
    }
    return {};
}

}  // namespace registry_exercise
