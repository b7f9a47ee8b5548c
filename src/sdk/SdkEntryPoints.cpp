// The entry-point table and its binding, generated from the one list of export names.
#include "sdk/SdkEntryPoints.h"

#include "sdk/ModuleApp.h"

SdkEntryPointTable SdkEntryPoints = {};

#define KB_SDK_NAME_CALLED(Name, Params) #Name,
#define KB_SDK_NAME_BOUND(Name, Export) Export,
const char* const kSdkExportNames[kSdkEntryCount] = {
    KB_SDK_ENTRY_LIST(KB_SDK_NAME_CALLED, KB_SDK_NAME_BOUND)};
#undef KB_SDK_NAME_CALLED
#undef KB_SDK_NAME_BOUND

namespace {

// Export addresses become typed entries; the SDK's header fixes each signature.
template <typename Entry>
bool Bind(Entry& entry, platform::LibraryHandle library, const char* name) {
    entry = reinterpret_cast<Entry>(platform::FindExport(library, name));
    return entry != nullptr;
}

}  // namespace

int BindSdkEntryPoints(platform::LibraryHandle library) {
    int bound = 0;
#define KB_SDK_BIND_CALLED(Name, Params) bound += Bind(SdkEntryPoints.Name, library, #Name);
#define KB_SDK_BIND_BOUND(Name, Export) bound += Bind(SdkEntryPoints.Name, library, Export);
    KB_SDK_ENTRY_LIST(KB_SDK_BIND_CALLED, KB_SDK_BIND_BOUND)
#undef KB_SDK_BIND_CALLED
#undef KB_SDK_BIND_BOUND
    return bound;
}
