// Declarations of the 270 SDK exports, for the SDK itself and for programs that link it
// directly; generated from the entry list, so a definition that differs from it does not compile.
#pragma once

#include "sdk/SdkEntryList.h"

#define KB_SIM_DECLARE_CALLED(Name, Params) CameraSdkStatus KBAPI Name Params;
#define KB_SIM_DECLARE_BOUND(Name, Export) CameraSdkStatus KBAPI Name(void);

extern "C" {
KB_SDK_ENTRY_LIST(KB_SIM_DECLARE_CALLED, KB_SIM_DECLARE_BOUND)
}

#undef KB_SIM_DECLARE_CALLED
#undef KB_SIM_DECLARE_BOUND
