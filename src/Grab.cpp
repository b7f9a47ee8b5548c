// Grabbing frames into HALCON images: triggering, fetching within the time-out, the SDK's
// conversion into the board's frame buffer, and the copy into HALCON's images.
#include <cstring>

#include "AcqInterface.h"
#include "frames/FrameKernels.h"
#include "platform/Platform.h"
#include "sdk/SdkEntryPoints.h"

namespace {

// HALCON's global variable held at 0 while the images are created.
constexpr int32_t kImageCreationVar = 64;

// After switching to software trigger the camera needs this long before it takes a trigger.
constexpr uint32_t kTriggerSwitchSettleMs = 50;

constexpr uintptr_t kFrameAlignment = 16;
constexpr int32_t kGrayChannels = 1;
constexpr int32_t kColorChannels = 3;

// Above this HALCON run-time value the colour split runs in one pass, else in three.
constexpr int32_t kSinglePassHint = 8;

uint8_t* AlignedFrame(uint8_t* buffer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
    return reinterpret_cast<uint8_t*>((address + kFrameAlignment - 1) & ~(kFrameAlignment - 1));
}

// The SDK writes and the copies read at most three bytes a pixel of a frame with no more pixels
// than the sensor, which is what the board's buffer was sized for; a turned frame still fits.
bool FrameFitsBoard(const InstanceSlot* slot, int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    return int64_t{width} * height <=
           int64_t{slot->capability.maxWidth} * slot->capability.maxHeight;
}

// A final size applies only when both of its sides are set.
bool FinalSizeFitsBoard(const InstanceSlot* slot, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return true;
    return FrameFitsBoard(slot, width, height);
}

// The SDK's processing writes the frame at the camera's final (resize) size when one is set,
// which may exceed the sensor, so that size must fit too before the SDK is let write. When the
// camera cannot say its size now, the frame is judged by every size already known for it: the
// frame's own, the final size its header carries and the slot's last resolution record. A
// frame that fits all of them came and is delivered; one that may not fit is not processed.
bool ProcessedFrameFitsBoard(const InstanceSlot* slot, const FrameHeader& header) {
    if (!FrameFitsBoard(slot, header.width, header.height)) return false;
    ResolutionRecord current{};
    if (SDK_CALL(CameraGetImageResolution, slot->cameraHandle, &current) == kCameraStatusSuccess)
        return FinalSizeFitsBoard(slot, current.finalWidth, current.finalHeight);
    return FinalSizeFitsBoard(slot, header.zoomWidth, header.zoomHeight) &&
           FinalSizeFitsBoard(slot, slot->resolution.finalWidth, slot->resolution.finalHeight);
}

// kStatusOk, or kStatusAborted when an abort ends the settling wait (no trigger is fired then).
Herror PrepareTrigger(const InstanceSlot* slot, bool asyncGrab) {
    CameraHandle handle = slot->cameraHandle;
    int mode = kTriggerContinuous;
    SDK_CALL(CameraGetTriggerMode, handle, &mode);
    if (asyncGrab) {
        if (mode == kTriggerSoftware) SDK_CALL(CameraSetTriggerMode, handle, kTriggerContinuous);
        return kStatusOk;
    }
    if (mode == kTriggerContinuous &&
        SDK_CALL(CameraSetTriggerMode, handle, kTriggerSoftware) == kCameraStatusSuccess) {
        mode = kTriggerSoftware;
        if (SleepUnlessAborted(slot, kTriggerSwitchSettleMs)) return kStatusAborted;
    }
    if (mode == kTriggerSoftware) {
        SDK_CALL(CameraClearBuffer, handle);
        SDK_CALL(CameraSoftTrigger, handle);
    }
    return kStatusOk;
}

// Fetches one frame, lets the SDK convert it into `target` and gives the SDK's buffer back
// before anything else can fail.
Herror FetchFrame(const InstanceSlot* slot, uint8_t* target, FrameHeader* header) {
    CameraHandle handle = slot->cameraHandle;
    uint8_t* raw = nullptr;
    if (Herror waited = WaitForFrame(slot, header, &raw); waited != kStatusOk) return waited;
    if (raw == nullptr) return kStatusTimeout;
    if (!ProcessedFrameFitsBoard(slot, *header)) {
        SDK_CALL(CameraReleaseImageBuffer, handle, raw);
        return kStatusTimeout;
    }
    SDK_CALL(CameraImageProcess, handle, raw, target, header);
    SDK_CALL(CameraReleaseImageBuffer, handle, raw);
    SDK_CALL(CameraImageOverlay, handle, target, header);
    return FrameFitsBoard(slot, header->width, header->height) ? kStatusOk : kStatusTimeout;
}

Herror SaveImageVar(Hproc_handle procId, int32_t* save) {
    HALCON_TRACED(
        "HAccessGlVar(proc_id,64,GV_READ_INFO,&save,(double)0,(char *)NULL,(Hkey)NULL,0)",
        HAccessGlVar(procId, kImageCreationVar, GV_READ_INFO, save, 0.0, nullptr, nullptr, 0));
    return kStatusOk;
}

Herror ClearImageVar(Hproc_handle procId) {
    HALCON_TRACED(
        "HAccessGlVar(proc_id,64,GV_WRITE_INFO,NULL,(double)0,(char *)NULL,(Hkey)NULL,0)",
        HAccessGlVar(procId, kImageCreationVar, GV_WRITE_INFO, nullptr, 0.0, nullptr, nullptr, 0));
    return kStatusOk;
}

Herror RestoreImageVar(Hproc_handle procId, int32_t save) {
    HALCON_TRACED(
        "HAccessGlVar(proc_id,64,GV_WRITE_INFO,NULL,(double)save,(char *)NULL,(Hkey)NULL,0)",
        HAccessGlVar(procId, kImageCreationVar, GV_WRITE_INFO, nullptr, static_cast<double>(save),
                     nullptr, nullptr, 0));
    return kStatusOk;
}

Herror CreateImages(Hproc_handle procId, Himage* image, int32_t count, int32_t pixelType,
                    int32_t width, int32_t height, int32_t save) {
    for (int32_t i = 0; i < count; ++i) {
        Herror status = HNewImage(procId, &image[i], pixelType, width, height);
        if (status != H_MSG_OK) {
            RestoreImageVar(procId, save);
            return status;
        }
    }
    return RestoreImageVar(procId, save);
}

Herror SplitColor(FGInstance* fginst, const uint8_t* pRGBuffer, Himage* image) {
    HALCON_TRACED(
        "ExtractChannelsFromRGB24 (fginst, pRGBuffer, image[0].pixel.b, image[1].pixel.b, "
        "image[2].pixel.b)",
        ExtractChannelsFromRGB24(fginst, pRGBuffer, image[0].pixel.b, image[1].pixel.b,
                                 image[2].pixel.b));
    return kStatusOk;
}

// Fills the images just created from the frame buffer, as the frame's format says.
Herror CopyFrame(const PixelFormat& format, FGInstance* fginst, const uint8_t* pRGBuffer,
                 Himage* image, int32_t width, int32_t height) {
    switch (format.copy) {
        case FrameCopy::Gray8Clamped:
            frames::CopyGray8Clamped(pRGBuffer, image[0].pixel.b, width, height);
            return kStatusOk;
        case FrameCopy::Gray16:
            frames::CopyGray16(pRGBuffer, image[0].pixel.u.p, width, height);
            image[0].pixel.u.num_bits = format.significantBits;
            return kStatusOk;
        case FrameCopy::SplitBgr24: return SplitColor(fginst, pRGBuffer, image);
    }
    return kStatusOk;
}

Herror GrabTraced(Hproc_handle procId, FGInstance* fginst, Himage* image, int32_t* num_image) {
    HALCON_TRACED("FGGrab(proc_id, fginst, image, num_image)",
                  FGGrab(procId, fginst, image, num_image));
    return kStatusOk;
}

}  // namespace

Herror ExtractChannelsFromRGB24(FGInstance* fginst, const uint8_t* pRGBuffer, uint8_t* plane0,
                                uint8_t* plane1, uint8_t* plane2) {
    if (fginst == nullptr || pRGBuffer == nullptr || plane0 == nullptr || plane1 == nullptr ||
        plane2 == nullptr)
        return kStatusOk;
    int32_t width = fginst->image_width;
    int32_t height = fginst->image_height;
    if (HROInfo.cache_line_hint > kSinglePassHint)
        frames::SplitBgr24Flipped(pRGBuffer, plane0, plane1, plane2, width, height);
    else frames::SplitBgr24FlippedThreePass(pRGBuffer, plane0, plane1, plane2, width, height);
    return kStatusOk;
}

Herror FGGrab(Hproc_handle procId, FGInstance* fginst, Himage* image, int32_t* num_image) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCameraForGrab;
    InstanceSlot* slot = SlotOf(fginst);
    if (slot->cameraHandle < 1) return kStatusNoCameraForGrab;
    if (slot->board == nullptr || slot->board->BoardFrameBuffer[0] == nullptr)
        return kStatusNoCameraForGrab;
    if (image == nullptr || num_image == nullptr) return kStatusValueRefused;

    BeginAbortableGrab(slot);
    Herror status = PrepareTrigger(slot, fginst->async_grab != 0);
    if (status != kStatusOk) return status;

    uint8_t* pRGBuffer = AlignedFrame(slot->board->BoardFrameBuffer[0]);
    FrameHeader header{};
    status = FetchFrame(slot, pRGBuffer, &header);
    if (status != kStatusOk) return status;
    fginst->image_width = header.width;
    fginst->image_height = header.height;

    int32_t save = 0;
    status = SaveImageVar(procId, &save);
    if (status != kStatusOk) return status;
    status = ClearImageVar(procId);
    if (status != kStatusOk) return status;

    // Colour is three planes whatever other count the record carries, so that no plane is
    // written that was not created.
    if (fginst->num_channels != kGrayChannels) fginst->num_channels = kColorChannels;
    *num_image = fginst->num_channels;

    // A depth deeper than every format has no images.
    const PixelFormat* format = PixelFormatHolding(fginst->num_channels, fginst->bits_per_channel);
    if (format == nullptr) {
        status = RestoreImageVar(procId, save);
        return status != kStatusOk ? status : kStatusBitsUnsupported;
    }
    status = CreateImages(procId, image, fginst->num_channels, format->pixelType, header.width,
                          header.height, save);
    if (status != kStatusOk) return status;
    status = CopyFrame(*format, fginst, pRGBuffer, image, header.width, header.height);
    if (status != kStatusOk) return status;

    fginst->async_grab = 0;
    return kStatusOk;
}

Herror FGGrabStart(Hproc_handle, FGInstance* fginst, double) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCameraForGrab;
    SlotOf(fginst)->acquisitionStarted = 1;
    return kStatusOk;
}

Herror FGGrabAsync(Hproc_handle procId, FGInstance* fginst, double, Himage* image,
                   int32_t* num_image) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCameraForGrab;
    fginst->async_grab = 1;
    if (SlotOf(fginst)->acquisitionStarted == 0) return kStatusNotStarted;
    return GrabTraced(procId, fginst, image, num_image);
}

Herror FGGrabData(Hproc_handle, FGInstance* fginst, Himage**, void**, void**, Hcpar**, int32_t*) {
    if (fginst != nullptr) fginst->async_grab = 0;
    return kStatusNotOffered;
}

Herror FGGrabDataAsync(Hproc_handle, FGInstance* fginst, double, Himage**, void**, void**, Hcpar**,
                       int32_t*) {
    if (fginst != nullptr) fginst->async_grab = 1;
    return kStatusNotOffered;
}
