// POSIX: unloading runs the library's destructors outside any loader lock, so they may wait for
// the camera threads, and the library need not pin itself.
#include "SimCore.h"

namespace camsim {

void KeepLibraryLoaded() {}
bool JoinThreadsAtUnload() { return true; }

}  // namespace camsim
