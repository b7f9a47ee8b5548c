// Windows: the static destructors run inside DllMain under the loader lock, where waiting for a
// thread can deadlock. So the library pins itself in the process before it starts its first
// camera thread: FreeLibrary then never unmaps code a camera thread runs, and the destructors
// run only at process exit, after the system has ended every other thread.
#include <windows.h>

#include "SimCore.h"

namespace camsim {

void KeepLibraryLoaded() {
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return GetModuleHandleExA(
                   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   reinterpret_cast<LPCSTR>(&KeepLibraryLoaded), &self) != 0;
    }();
    (void)pinned;
}

bool JoinThreadsAtUnload() { return false; }

}  // namespace camsim
