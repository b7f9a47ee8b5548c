// Registration of the interface with HALCON, the instance slots and the look-up-table pair.
#include <cstring>

#include "AcqInterface.h"
#include "sdk/ModuleApp.h"
#include "shared/Text.h"

// Registers the interface by filling the caller's FGClass with properties, operations and
// defaults, then hands out instance slots. FGInit has to succeed first, because FGInst returns
// null until fgClass is set. A slot counts as free while its board is null, and slot i always
// pairs with entry i of the class's instance array. The look-up-table calls succeed without doing
// anything to a camera.
InstanceSlot gInstanceSlots[kMaxInstances];
FGClass* fgClass = nullptr;
int32_t giInstanceCount = 0;

namespace {

constexpr int32_t kInterfaceVersion = 3;
constexpr int32_t kDefaultField = 4;
constexpr int32_t kDefaultBitsPerChannel = 8;
constexpr const char* kDefaultColorSpace = "Gray";
constexpr const char* kDefaultCameraType = "auto";
constexpr const char* kDefaultDevice = "0";

void WriteDefaults(FGClass* fgclass) {
    fgclass->horizontal_resolution = 1;
    fgclass->vertical_resolution = 1;
    fgclass->image_width = 0;
    fgclass->image_height = 0;
    fgclass->start_row = 0;
    fgclass->start_col = 0;
    fgclass->field = kDefaultField;
    fgclass->bits_per_channel = kDefaultBitsPerChannel;
    kbtext::CopyBounded(fgclass->color_space, kDefaultColorSpace);
    fgclass->gain = 1.0f;
    fgclass->external_trigger = 0;
    kbtext::CopyBounded(fgclass->camera_type, kDefaultCameraType);
    kbtext::CopyBounded(fgclass->device, kDefaultDevice);
    fgclass->port = 0;
    fgclass->line_in = 0;
}

void WriteOperations(FGClass* fgclass) {
    /*  1 */ fgclass->OpenRequest = FGInst;
    /*  2 */ fgclass->Open = FGOpen;
    /*  3 */ fgclass->Close = FGClose;
    /*  4 */ fgclass->Grab = FGGrab;
    /*  5 */ fgclass->GrabStartAsync = FGGrabStart;
    /*  6 */ fgclass->GrabAsync = FGGrabAsync;
    /*  7 */ fgclass->GrabData = FGGrabData;
    /*  8 */ fgclass->GrabDataAsync = FGGrabDataAsync;
    /*  9 */ fgclass->Info = FGInfo;
    /* 10 */ fgclass->SetParam = FGSetParam;
    /* 11 */ fgclass->GetParam = FGGetParam;
    /* 12 */ fgclass->SetLut = FGSetLut;
    /* 13 */ fgclass->GetLut = FGGetLut;
}

}  // namespace

// Both refusals come before the first write, so a failed call leaves the slots and any earlier
// registration as they were.
extern "C" FG_EXPORT Herror FGInit(Hproc_handle, FGClass* fgclass) {
    if (!gbSdkReady) return kStatusSdkNotReady;
    if (fgclass == nullptr) return kStatusValueRefused;

    // A repeated registration while cameras are open keeps their slots: wiping them would leave
    // the cameras held with no instance able to reach or close them. Every free slot starts
    // clean, as at the first registration.
    for (int32_t i = 0; i < kMaxInstances; ++i) {
        if (gInstanceSlots[i].board != nullptr) continue;
        std::memset(&gInstanceSlots[i], 0, sizeof gInstanceSlots[i]);
        // The memset has just zeroed the index too, so it is set again afterwards.
        gInstanceSlots[i].slotIndex = i;
    }

    fgclass->interface_version = kInterfaceVersion;
    fgclass->available = 1;
    // The running count is reported rather than zero, as cameras may still be open when
    // registration is repeated.
    fgclass->num_instances = giInstanceCount;
    fgclass->max_instances = kMaxInstances;
    WriteOperations(fgclass);
    WriteDefaults(fgclass);

    // The pointer is kept, not a copy: the FGClass must stay alive as long as FGInst can be
    // called, since it returns addresses inside it.
    fgClass = fgclass;
    return kStatusOk;
}

// Finds the first free slot, or returns null when none is left. Nothing is claimed here: neither
// the count nor the board changes, so a second call before the board is set yields the same slot.
FGInstance** FGInst(Hproc_handle, FGInstance* fginst) {
    if (fginst == nullptr || fgClass == nullptr) return nullptr;
    if (giInstanceCount >= kMaxInstances) return nullptr;
    for (int32_t i = 0; i < kMaxInstances; ++i) {
        if (gInstanceSlots[i].board == nullptr) {
            // The slot is attached to the instance passed in, while the returned address points at
            // the class's own entry of the same index.
            fginst->gen_pointer = &gInstanceSlots[i];
            return &fgClass->instance[i];
        }
    }
    return nullptr;
}

Herror FGSetLut(Hproc_handle, FGInstance*, int32_t*, int32_t*, int32_t*, int32_t) {
    return kStatusOk;
}

// Reports a table of zero entries and leaves the three arrays untouched, so a caller must go by
// num and not by their contents.
Herror FGGetLut(Hproc_handle, FGInstance*, int32_t*, int32_t*, int32_t*, int32_t* num) {
    if (num != nullptr) *num = 0;
    return kStatusOk;
}
