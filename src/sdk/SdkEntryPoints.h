// The table of bound SDK entry points and the guarded call through it.
#pragma once

#include "sdk/SdkEntryList.h"

#define KB_SDK_POINTER_CALLED(Name, Params) CameraSdkStatus(KBAPI* Name) Params;
#define KB_SDK_POINTER_BOUND(Name, Export) SdkUnusedEntry Name;

// Entries that are bound and never called keep one plain pointer type.
typedef CameraSdkStatus(KBAPI* SdkUnusedEntry)(void);

struct SdkEntryPointTable {
    KB_SDK_ENTRY_LIST(KB_SDK_POINTER_CALLED, KB_SDK_POINTER_BOUND)
};

#undef KB_SDK_POINTER_CALLED
#undef KB_SDK_POINTER_BOUND

// Filled once at load; an entry the SDK library does not export stays null.
extern SdkEntryPointTable SdkEntryPoints;

// Export names in binding order, index-aligned with the table's pointers.
extern const char* const kSdkExportNames[kSdkEntryCount];

// A call through an entry that the SDK does not export answers a failure status instead of
// jumping to null; outputs keep the values the caller preset.
template <typename... Params, typename... Args>
inline CameraSdkStatus CallSdk(CameraSdkStatus(KBAPI* entry)(Params...), Args... args) {
    if (entry == nullptr) return kCameraStatusEntryMissing;
    return entry(args...);
}

#define SDK_CALL(Name, ...) CallSdk(SdkEntryPoints.Name, __VA_ARGS__)
