// Loads the interface through the HALCON stand-in, registers it and prints the registration.
#include <cstdio>

#include "halcon/standin.h"
#include "sdk/ModuleApp.h"
#include "sdk/SdkEntryPoints.h"

namespace {

constexpr const char* kInterfaceName = "Korbelanti";
constexpr int32_t kDescriptionQuery = 2;

// The entry is only compared with null, never called, so operations with different signatures can
// share one untyped pointer.
struct OperationName {
    const char* name;
    const void* entry;
};

}  // namespace

// The exit code reflects registration alone: 1 when the interface query fails or yields no record,
// otherwise 0, even if operations are missing or the camera SDK does not load.
int main() {
    const char* description = nullptr;
    const Hcpar* values = nullptr;
    int32_t count = 0;
    Herror status = info_framegrabber(kInterfaceName, kDescriptionQuery, &description, &values, &count);
    FGClass* record = HStandinClass(kInterfaceName);
    // Both checks are needed because everything below dereferences the record without testing it
    // again. A null record can end up here with a status of H_MSG_OK, so the printed status alone
    // does not tell which check failed.
    if (status != H_MSG_OK || record == nullptr) {
        std::fprintf(stderr, "kbinfo: the interface %s did not register (status %d)\n", kInterfaceName,
                     static_cast<int>(status));
        return 1;
    }

    // A null pointer for %s is undefined behaviour, so an absent description prints as an empty
    // string.
    std::printf("interface:          %s\n", description != nullptr ? description : "");
    std::printf("version:            %d\n", record->interface_version);
    std::printf("available:          %d\n", record->available);
    std::printf("instances:          %d of at most %d\n", record->num_instances, record->max_instances);
    std::printf("defaults:           resolution %dx%d, image %dx%d at (%d,%d), field %d, %d bits, "
                "color space \"%s\", gain %g, external trigger %d, camera type \"%s\", device \"%s\", "
                "port %d, line-in %d\n",
                record->horizontal_resolution, record->vertical_resolution, record->image_width,
                record->image_height, record->start_row, record->start_col, record->field,
                record->bits_per_channel, record->color_space, static_cast<double>(record->gain),
                record->external_trigger, record->camera_type, record->device, record->port,
                record->line_in);

    // Row order sets the printed slot number, so a row inserted in the middle renumbers those
    // after it. Labels can differ from the field names, as with FGInst for OpenRequest.
    const OperationName operations[] = {
        {"FGInst", reinterpret_cast<const void*>(record->OpenRequest)},
        {"FGOpen", reinterpret_cast<const void*>(record->Open)},
        {"FGClose", reinterpret_cast<const void*>(record->Close)},
        {"FGGrab", reinterpret_cast<const void*>(record->Grab)},
        {"FGGrabStart", reinterpret_cast<const void*>(record->GrabStartAsync)},
        {"FGGrabAsync", reinterpret_cast<const void*>(record->GrabAsync)},
        {"FGGrabData", reinterpret_cast<const void*>(record->GrabData)},
        {"FGGrabDataAsync", reinterpret_cast<const void*>(record->GrabDataAsync)},
        {"FGInfo", reinterpret_cast<const void*>(record->Info)},
        {"FGSetParam", reinterpret_cast<const void*>(record->SetParam)},
        {"FGGetParam", reinterpret_cast<const void*>(record->GetParam)},
        {"FGSetLut", reinterpret_cast<const void*>(record->SetLut)},
        {"FGGetLut", reinterpret_cast<const void*>(record->GetLut)},
    };
    // Numbering starts at 1, so FGInst prints as slot 1 and FGGetLut, the thirteenth row, as slot
    // 13.
    int slot = 1;
    for (const OperationName& operation : operations) {
        std::printf("slot %2d:            %-16s %s\n", slot++, operation.name,
                    operation.entry != nullptr ? "registered" : "missing");
    }

    // The same registry look-up and binding as the interface's own load.
    int bound = 0;
    // Binding needs the module handle, so it sits between load and unload. If loading fails, both
    // later calls are skipped and the count stays 0.
    if (LoadCameraSdk() == kSdkLoaded) {
        bound = BindSdkEntryPoints(ghSdkModule);
        UnloadCameraSdk();
    }
    std::printf("SDK entry points:   %d of %d bound\n", bound, kSdkEntryCount);
    return 0;
}
