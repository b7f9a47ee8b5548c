// The set-up the end-to-end benchmarks share: a registry file that names the simulator beside
// the benchmark program, the stand-in's search path, and the simulator's cameras.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kbcamsdk/kbcamsim.h"
#include "platform/Platform.h"

namespace bench {

inline std::string BinaryDirectory() {
    char own[platform::kMaxPath * 4];
    if (!platform::GetOwnModulePath(own, sizeof own)) return ".";
    std::string path(own);
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

// Writes `<name>.reg` beside the program, points the interface and the stand-in at it and loads
// `cameras` into the simulator; once a process.
inline bool PrepareEnvironment(const char* name, const char* cameras) {
    static bool ready = false;
    if (ready) return true;
    std::string bin = BinaryDirectory();
    std::string reg = bin + "/" + name + ".reg";
    std::FILE* file = std::fopen(reg.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file,
                 "Windows Registry Editor Version 5.00\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n"
                 "\"Company\"=\"Korbelanti\"\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]\r\n"
                 "\"Language\"=\"English\"\r\n"
                 "\"SdkPath\"=\"%s\"\r\n",
                 bin.c_str());
    std::fclose(file);
    static std::string registryVariable = std::string(platform::kRegistryFileVariable) + "=" + reg;
    static std::string searchVariable = "HALCON_ACQ_PATH=" + bin;
    putenv(registryVariable.data());
    putenv(searchVariable.data());
    ready = KbSimLoadCameraText(cameras, name) == kCameraStatusSuccess;
    return ready;
}

}  // namespace bench
