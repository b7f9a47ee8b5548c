// Runs the module's attach and detach steps from the DLL entry point.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Platform.h"

namespace {

BOOL Attach() {
    try {
        return platform::ModuleAttach() ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

void Detach() {
    try {
        platform::ModuleDetach();
    } catch (...) {
    }
}

}  // namespace

// C linkage, or the runtime's default entry point would be linked in its place and the module
// would never attach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            DisableThreadLibraryCalls(instance);
            // A FALSE here makes LoadLibrary fail; the system then sends DLL_PROCESS_DETACH.
            return Attach();
        case DLL_PROCESS_DETACH: Detach(); break;
        default: break;
    }
    return TRUE;
}
