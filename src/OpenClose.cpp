// Opening and closing cameras: device selection, validation of the open parameters, the board
// record and its frame buffer.
#include <cstdint>
#include <cstring>

#include "AcqInterface.h"
#include "messages/MessageTable.h"
#include "platform/Platform.h"
#include "sdk/SdkEntryPoints.h"
#include "shared/Text.h"

DeviceInfoRecord gCameraInfoList[kMaxCameras];
int32_t giCameraCounts;

namespace {

constexpr const char* kDefaultDevice = "default";

// CameraInit's parameter-load mode and team: the SDK's defaults.
constexpr int kCameraInitDefault = -1;

constexpr int32_t kOpenGrabTimeoutMs = 1000;
constexpr int32_t kOpenBufferCount = 1;
constexpr int32_t kPortMin = 0;
constexpr int32_t kPortMax = 3;
constexpr int32_t kLineIn = 0;
constexpr int32_t kLeastExternalTriggerModes = 3;

// The frame buffer holds the largest frame at the most bytes a pixel any format takes (three),
// plus room for the grab to start its output on a 16-byte boundary.
constexpr size_t kFrameBytesPerPixel = MaxBytesPerPixel();
constexpr size_t kFrameSlackBytes = 1024;

constexpr const char* kIn0ModeDefault = "TriggerInput";
constexpr const char* kOut0ModeDefault = "StrobeOutput";
constexpr const char* kOut1ModeDefault = "GPOutput";
constexpr int32_t kPwmCycleDefault = 1000;
constexpr int32_t kPwmDutyDefault = 50;

// A contract, like the mode words above: kept byte for byte.
constexpr const char* kGenericNotString = "Generic parameter accepts only string values!";

using kbtext::CopyBounded;

// Texts of at most `aSize` and `bSize` bytes, equal without regard to ASCII case.
bool EqualNoCase(const char* a, size_t aSize, const char* b, size_t bSize) {
    return kbtext::EqualsIgnoreCase(kbtext::FieldText(a, aSize), kbtext::FieldText(b, bSize));
}

void ShowOpenMessage(int row) { platform::ShowMessageBox(MessageText(row), "", MessageCodePage()); }

// Another slot already uses this very handle: the SDK handed out the other instance's camera.
bool HandleHeldElsewhere(const InstanceSlot* slot, CameraHandle handle) {
    for (const InstanceSlot& other : gInstanceSlots)
        if (other.slotIndex != slot->slotIndex && other.cameraHandle == handle) return true;
    return false;
}

bool DeviceHeldElsewhere(const InstanceSlot* slot, const FGInstance* fginst) {
    for (const InstanceSlot& other : gInstanceSlots) {
        if (other.slotIndex == slot->slotIndex || other.board == nullptr) continue;
        if (EqualNoCase(other.board->deviceName, sizeof(other.board->deviceName), fginst->device,
                        sizeof(fginst->device)))
            return true;
    }
    return false;
}

// Index of the selected camera in gCameraInfoList, or -1; "default" takes the first and
// names it in the instance.
int32_t SelectCamera(FGInstance* fginst) {
    if (EqualNoCase(fginst->device, sizeof(fginst->device), kDefaultDevice, sizeof("default"))) {
        BuildDeviceName(gCameraInfoList[0], fginst->device, sizeof(fginst->device));
        return 0;
    }
    char name[kDeviceNameSize];
    for (int32_t i = 0; i < giCameraCounts; ++i) {
        BuildDeviceName(gCameraInfoList[i], name, sizeof(name));
        if (EqualNoCase(name, sizeof(name), fginst->device, sizeof(fginst->device))) return i;
    }
    return -1;
}

bool CameraOffersBits(const CapabilityRecord& capability, int32_t bits) {
    if (capability.mediaTypes == nullptr) return false;
    for (int32_t i = 0; i < capability.mediaTypeCount; ++i)
        if (capability.mediaTypes[i].bitsPerPixel == bits) return true;
    return false;
}

bool ColorSpaceIs(const FGInstance* fginst, const char* word) {
    return EqualNoCase(fginst->color_space, sizeof(fginst->color_space), word,
                       std::strlen(word) + 1);
}

// The format table's colour space that the instance's word names (a table word or an alias of
// one), or null.
const char* FindColorSpace(const FGInstance* fginst) {
    for (const PixelFormat& format : kPixelFormats)
        if (ColorSpaceIs(fginst, format.colorSpace)) return format.colorSpace;
    for (const auto& alias : kColorSpaceAliases)
        if (ColorSpaceIs(fginst, alias.word)) return alias.colorSpace;
    return nullptr;
}

// The format of a colour space and depth that open accepts, or null.
const PixelFormat* OpenedFormat(const char* colorSpace, int32_t bits) {
    const PixelFormat* format = FindPixelFormat(colorSpace, bits);
    return format != nullptr && format->opens ? format : nullptr;
}

// A lone generic value of -1 stands for "no generic parameters".
bool IsNoGenericMarker(const Hcpar& value) {
    return (value.type == LONG_PAR && value.par.l == -1) ||
           (value.type == DOUBLE_PAR && value.par.f == -1.0);
}

bool GenericValuesAccepted(const FGInstance* fginst) {
    if (fginst->num_generic <= 0) return true;
    if (fginst->generic == nullptr) return false;
    if (fginst->num_generic == 1 && IsNoGenericMarker(fginst->generic[0])) return true;
    for (int32_t i = 0; i < fginst->num_generic; ++i)
        if (fginst->generic[i].type != STRING_PAR) return false;
    return true;
}

// Completes a zero width or height and checks that the part lies on the sensor; a part that
// starts off the sensor or has no pixels is outside it too.
bool CompleteImagePart(FGInstance* fginst, int32_t maxWidth, int32_t maxHeight) {
    if (fginst->image_width == 0)
        fginst->image_width =
            static_cast<int32_t>(int64_t{maxWidth} - 2 * int64_t{fginst->start_col});
    if (fginst->image_height == 0)
        fginst->image_height =
            static_cast<int32_t>(int64_t{maxHeight} - 2 * int64_t{fginst->start_row});
    if (fginst->start_col < 0 || fginst->start_row < 0) return false;
    if (fginst->image_width < 1 || fginst->image_height < 1) return false;
    return int64_t{fginst->start_col} + fginst->image_width <= maxWidth &&
           int64_t{fginst->start_row} + fginst->image_height <= maxHeight;
}

// The frame buffer's size for a sensor, computed without wrapping. A size that this platform
// cannot address in one block (a 65536 x 65536 sensor on a 32-bit build, or a negative side) is
// refused rather than allocated short.
bool FrameBufferBytes(int32_t maxWidth, int32_t maxHeight, size_t* bytes) {
    if (maxWidth < 0 || maxHeight < 0) return false;
    uint64_t wanted =
        uint64_t(maxWidth) * uint64_t(maxHeight) * kFrameBytesPerPixel + kFrameSlackBytes;
    if (wanted > uint64_t(PTRDIFF_MAX)) return false;
    *bytes = static_cast<size_t>(wanted);
    return true;
}

Herror AllocateBoard(Hproc_handle procId, InstanceSlot* currInst) {
    HALCON_ALLOC_TRACED("HAlloc (proc_id,(size_t)sizeof(*currInst->board),&currInst->board)",
                        procId, sizeof(*currInst->board), &currInst->board);
    return kStatusOk;
}

Herror FreeFrameBuffer(Hproc_handle procId, BoardRecord* board, int32_t i) {
    HALCON_FREE_TRACED("HFree(proc_id,board->BoardFrameBuffer[i])", procId,
                       board->BoardFrameBuffer[i]);
    return kStatusOk;
}

Herror FreeBoard(Hproc_handle procId, InstanceSlot* currInst) {
    HALCON_FREE_TRACED("HFree(proc_id,currInst->board)", procId, currInst->board);
    return kStatusOk;
}

int32_t UsedBufferCount(const InstanceSlot* slot) {
    if (slot->bufferCount < 0) return 0;
    return slot->bufferCount < kMaxFrameBuffers ? slot->bufferCount : kMaxFrameBuffers;
}

void ReleaseCamera(InstanceSlot* slot) {
    if (slot->cameraHandle == 0) return;
    SDK_CALL(CameraUnInit, slot->cameraHandle);
    slot->cameraHandle = 0;
}

}  // namespace

Herror FreeOpenResources(Hproc_handle procId, InstanceSlot* slot, Herror status) {
    if (slot->board != nullptr) {
        for (int32_t i = 0; i < UsedBufferCount(slot); ++i) {
            if (slot->board->BoardFrameBuffer[i] == nullptr) continue;
            FreeHalconMemory(procId, slot->board->BoardFrameBuffer[i], __LINE__);
            slot->board->BoardFrameBuffer[i] = nullptr;
        }
        FreeHalconMemory(procId, slot->board, __LINE__);
        slot->board = nullptr;
    }
    ReleaseCamera(slot);
    return status;
}

Herror FGOpen(Hproc_handle procId, FGInstance* fginst) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCamera;
    InstanceSlot* slot = SlotOf(fginst);

    fginst->async_grab = 0;
    slot->acquisitionStarted = 0;
    slot->grabTimeout = kOpenGrabTimeoutMs;
    slot->bufferCount = kOpenBufferCount;
    std::memset(&slot->resolution, 0, sizeof(slot->resolution));

    giCameraCounts = kMaxCameras;
    if (SDK_CALL(CameraEnumerateDevice, gCameraInfoList, &giCameraCounts) != kCameraStatusSuccess ||
        giCameraCounts <= 0)
        return kStatusNoCamera;
    if (giCameraCounts > kMaxCameras) giCameraCounts = kMaxCameras;

    int32_t selected = SelectCamera(fginst);
    if (selected < 0) return kStatusNoCamera;

    CameraHandle handle = 0;
    if (SDK_CALL(CameraInit, &gCameraInfoList[selected], kCameraInitDefault, kCameraInitDefault,
                 &handle) != kCameraStatusSuccess)
        return kStatusNoCamera;
    // A device that another instance holds is refused before this open touches the camera: its
    // settings would reach that instance's frames. The other instance's own handle is left
    // alone; a separate handle is this open's and goes back.
    if (handle != 0 && HandleHeldElsewhere(slot, handle)) return kStatusDeviceOpen;
    slot->cameraHandle = handle;
    if (DeviceHeldElsewhere(slot, fginst))
        return FreeOpenResources(procId, slot, kStatusDeviceOpen);

    std::memset(&slot->capability, 0, sizeof(slot->capability));
    SDK_CALL(CameraGetCapability, handle, &slot->capability);
    SDK_CALL(CameraGetImageResolution, handle, &slot->resolution);

    if (fginst->port < kPortMin || fginst->port > kPortMax || fginst->line_in != kLineIn)
        return FreeOpenResources(procId, slot, kStatusValueRefused);

    if (!CameraOffersBits(slot->capability, fginst->bits_per_channel)) {
        ShowOpenMessage(kMsgBitsPerChannel);
        return FreeOpenResources(procId, slot, kStatusValueRefused);
    }
    const char* colorSpace = FindColorSpace(fginst);
    if (colorSpace == nullptr) return FreeOpenResources(procId, slot, kStatusValueRefused);
    const PixelFormat* format = OpenedFormat(colorSpace, fginst->bits_per_channel);
    if (format == nullptr) {
        ShowOpenMessage(kMsgBitsPerChannel);
        return FreeOpenResources(procId, slot, kStatusValueRefused);
    }
    fginst->num_channels = format->channels;
    SDK_CALL(CameraSetIspOutFormat, handle, format->mediaType);

    if (fginst->external_trigger != 0 &&
        slot->capability.triggerModeCount < kLeastExternalTriggerModes) {
        ShowOpenMessage(kMsgNoExternalTrigger);
        return FreeOpenResources(procId, slot, kStatusValueRefused);
    }

    slot->board = nullptr;
    Herror status = AllocateBoard(procId, slot);
    if (status != kStatusOk) {
        slot->board = nullptr;
        return FreeOpenResources(procId, slot, status);
    }
    std::memset(slot->board, 0, sizeof(*slot->board));
    CopyBounded(slot->board->deviceName, sizeof(slot->board->deviceName), fginst->device,
                sizeof(fginst->device));

    if (!GenericValuesAccepted(fginst)) {
        if (HDoLowError != 0) IOPrintErrorMessage(kGenericNotString);
        return FreeOpenResources(procId, slot, kStatusWrongType);
    }

    int32_t maxWidth = slot->capability.maxWidth;
    int32_t maxHeight = slot->capability.maxHeight;
    fginst->horizontal_resolution = maxWidth;
    fginst->vertical_resolution = maxHeight;
    fginst->generic_reserved = 0;
    fginst->width_max = maxWidth;
    fginst->height_max = maxHeight;

    if (!CompleteImagePart(fginst, maxWidth, maxHeight))
        return FreeOpenResources(procId, slot, kStatusPartOutside);

    size_t frameBytes = 0;
    if (!FrameBufferBytes(maxWidth, maxHeight, &frameBytes))
        return FreeOpenResources(procId, slot, kStatusValueRefused);
    for (int32_t i = 0; i < UsedBufferCount(slot); ++i) {
        status = AllocHalconMemory(procId, frameBytes, &slot->board->BoardFrameBuffer[i], __LINE__);
        if (status != kStatusOk) {
            slot->board->BoardFrameBuffer[i] = nullptr;
            return FreeOpenResources(procId, slot, status);
        }
    }

    ++giInstanceCount;
    SDK_CALL(CameraPlay, handle);
    CopyBounded(slot->in0Mode, sizeof(slot->in0Mode), kIn0ModeDefault, kModeWordSize);
    CopyBounded(slot->out0Mode, sizeof(slot->out0Mode), kOut0ModeDefault, kModeWordSize);
    CopyBounded(slot->out1Mode, sizeof(slot->out1Mode), kOut1ModeDefault, kModeWordSize);
    for (int32_t i = 0; i < 2; ++i) {
        slot->pwmCycle[i] = kPwmCycleDefault;
        slot->pwmDuty[i] = kPwmDutyDefault;
    }
    return kStatusOk;
}

Herror FGClose(Hproc_handle procId, FGInstance* fginst) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCamera;
    InstanceSlot* currInst = SlotOf(fginst);

    currInst->acquisitionStarted = 0;
    ReleaseCamera(currInst);
    // Nothing was opened here: the instance count belongs to the slots that hold boards.
    if (currInst->board == nullptr) return kStatusOk;

    BoardRecord* board = currInst->board;
    for (int32_t i = 0; i < UsedBufferCount(currInst); ++i) {
        if (board->BoardFrameBuffer[i] == nullptr) continue;
        Herror status = FreeFrameBuffer(procId, board, i);
        if (status != kStatusOk) return status;
        board->BoardFrameBuffer[i] = nullptr;
    }
    Herror status = FreeBoard(procId, currInst);
    if (status != kStatusOk) return status;

    --giInstanceCount;
    currInst->board = nullptr;
    return kStatusOk;
}
