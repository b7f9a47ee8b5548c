// Environment of the system tests: a registry naming the build's simulated SDK, and the
// stand-in pointed at the build's interface library.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

namespace kbtest {

constexpr const char* kInterfaceName = "Korbelanti";

inline std::string WorkPath(const std::string& name) {
    return std::string(KB_TEST_WORK_DIR) + "/" + name;
}

// Writes a .reg file and returns its path.
inline std::string WriteRegistryFile(const std::string& name, const std::string& body) {
    std::string path = WorkPath(name);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + body;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

// .reg text of the settings that load the build's SDK in `language`.
inline std::string StandardRegistry(const std::string& language = "English") {
    return "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n"
           "\"Company\"=\"Korbelanti\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]\r\n"
           "\"Language\"=\"" +
           language +
           "\"\r\n"
           "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n";
}

// putenv keeps the string it is given, so every setting stays stored for the process.
inline void SetEnvironment(const char* name, const std::string& value) {
    static std::list<std::string> settings;
    settings.push_back(std::string(name) + "=" + value);
    putenv(settings.back().data());
}

// Idempotent; call before the first load of the interface in the process (the interface
// reads the registry once, when it is loaded, and stays loaded).
inline void EnsureInterfaceEnvironment() {
    static bool done = false;
    if (done) return;
    done = true;
    SetEnvironment("KB_REGISTRY_FILE", WriteRegistryFile("interface.reg", StandardRegistry()));
    SetEnvironment("HALCON_ACQ_PATH", KB_BIN_DIR);
}

}  // namespace kbtest

namespace kbtest {

// A registry file made from a fixture template (tests/fixtures/*.reg.in, in the encoding the
// registry editor or REGEDIT4 writes) with "@SDK_DIR@" replaced by `sdkDirectory` in .reg
// escapes, kept in the template's encoding (UTF-16LE after its byte order mark, else 8-bit).
// Answers its path, or an empty text when the template cannot be read.
inline std::string RegistryFromTemplate(const std::string& fixture, const std::string& sdkDirectory,
                                        const std::string& name) {
    std::string bytes;
    if (FILE* file = std::fopen((std::string(KB_FIXTURE_DIR) + "/" + fixture).c_str(), "rb")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    if (bytes.empty()) return {};
    const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0;
    auto encode = [utf16](const std::string& ascii) {
        if (!utf16) return ascii;
        std::string units;
        for (char c : ascii) {
            units += c;
            units += '\0';
        }
        return units;
    };
    std::string escaped;
    for (char c : sdkDirectory) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string mark = encode("@SDK_DIR@");
    const std::string replacement = encode(escaped);
    for (size_t at = bytes.find(mark); at != std::string::npos;
         at = bytes.find(mark, at + replacement.size()))
        bytes.replace(at, mark.size(), replacement);
    const std::string path = WorkPath(name);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

}  // namespace kbtest
