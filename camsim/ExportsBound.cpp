// The SDK entries that the interface binds and never calls: journalled stubs that answer
// kCameraStatusNotSupported.
#include "SimCore.h"
#include "sdk/SdkExportDeclarations.h"

#define KB_SIM_STUB(Name, Export)                                              \
    CameraSdkStatus KBAPI Name(void) {                                         \
        const camsim::CallGate gate = camsim::EnterCall(#Name, std::string()); \
        if (gate.replaces()) return gate.status;                               \
        return gate.finish(kCameraStatusNotSupported);                         \
    }
#define KB_SIM_NO_STUB(Name, Params)

extern "C" {
KB_SDK_ENTRY_LIST(KB_SIM_NO_STUB, KB_SIM_STUB)
}
