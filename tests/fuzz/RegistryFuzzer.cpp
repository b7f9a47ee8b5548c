// libFuzzer target for the registry reader; the checks are those of the mutation test.
#include <cstdio>
#include <cstdlib>

#include "platform/RegistryExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = registry_exercise::Exercise(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "registry reader: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
