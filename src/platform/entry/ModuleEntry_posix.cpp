// Runs the module's attach and detach steps when the shared object is loaded and unloaded.
#include "platform/Platform.h"

namespace {

// A refused attach cannot fail dlopen here; the module simply stays not ready.
__attribute__((constructor)) void OnLibraryLoad() {
    try {
        (void)platform::ModuleAttach();
    } catch (...) {
    }
}

__attribute__((destructor)) void OnLibraryUnload() {
    try {
        platform::ModuleDetach();
    } catch (...) {
    }
}

}  // namespace
