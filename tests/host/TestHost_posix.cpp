// POSIX: the registry is a .reg file named by KB_REGISTRY_FILE; boxes write to standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "host/TestHost.h"
#include "platform/Platform.h"

namespace kbtest {

void UseRegistry(const std::string& fileName, const std::string& body) {
    static const std::string kHeader = "Windows Registry Editor Version 5.00";
    std::string path = std::string(KB_TEST_WORK_DIR) + "/" + fileName;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::string text =
            body.compare(0, kHeader.size(), kHeader) == 0 ? body : kHeader + "\r\n\r\n" + body;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    setenv(platform::kRegistryFileVariable, path.c_str(), 1);
}

void UseRegistryFile(const std::string& path) {
    setenv(platform::kRegistryFileVariable, path.c_str(), 1);
}

std::string SystemCommand(const std::string& command) { return command; }

void UseMachineRegistry() { unsetenv(platform::kRegistryFileVariable); }

ShownMessages::ShownMessages() { testing::internal::CaptureStderr(); }

ShownMessages::~ShownMessages() {
    if (taking_) testing::internal::GetCapturedStderr();
}

// The platform has already converted each row from its code page to UTF-8.
std::string ShownMessages::Take(int) {
    if (!taking_) return std::string();
    taking_ = false;
    return testing::internal::GetCapturedStderr();
}

}  // namespace kbtest
