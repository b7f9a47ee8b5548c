// SDK entries for the SDK itself and the devices: initialisation, enumeration, opening and
// closing, capability and resolution.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SimCore.h"
#include "sdk/SdkExportDeclarations.h"
#include "shared/Text.h"

using namespace camsim;

namespace {

// Lets a caller list the simulated cameras, open and close handles to them, and read or change
// what an open camera offers. Enumeration writes records whose index and name CameraInit uses to
// find the camera again. The registry maps each handle to a shared camera that counts its open
// handles: the first handle opens a session and the last one closes it. Locks are taken in the
// order registry, camera lifecycle, camera mutex; another order could deadlock. The capability and
// resolution entries work on the camera behind a handle through WithCamera.
constexpr int kFrameSpeedCount = 3;
constexpr int kPresetLutCount = 4;
constexpr int kParameterGroupCount = 4;
constexpr int kNetworkPackLenCount = 4;
constexpr int kExposureLineMax = 100000;

void CopyText(char* target, size_t size, const std::string& text) {
    kbtext::CopyBounded(target, size, text.c_str(), text.size());
}

void FillDeviceRecord(const SimCamera& cam, DeviceInfoRecord& record) {
    std::memset(&record, 0, sizeof record);
    const bool network = cam.description.port.find('@') != std::string::npos;
    CopyText(record.productSeries, sizeof record.productSeries, network ? "KB-GIGE" : "KB-USB3");
    CopyText(record.productName, sizeof record.productName, cam.description.name);
    CopyText(record.friendlyName, sizeof record.friendlyName, cam.description.name);
    std::snprintf(record.linkName, sizeof record.linkName, "camsim-%d", cam.index);
    CopyText(record.portType, sizeof record.portType, cam.description.port);
    record.deviceIndex = static_cast<uint32_t>(cam.index);
}

// The field comes from the caller and may lack a terminating zero, so its length is bounded by its
// size. Whole names are compared: "Cam" does not match "Cam 1".
bool SameName(const char* field, size_t size, const std::string& name) {
    const size_t length = strnlen(field, size);
    return length == name.size() && std::memcmp(field, name.data(), length) == 0;
}

}  // namespace

extern "C" {

// Stores the language and loads nothing; the cameras are loaded by the first entry that needs
// them. A later call replaces the language.
CameraSdkStatus KBAPI CameraSdkInit(int languageIndex) {
    KB_SIM_ENTER(languageIndex);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.language = languageIndex;
    return gate.finish(kCameraStatusSuccess);
}

// Fills at most *count records and writes back the number of records filled.
CameraSdkStatus KBAPI CameraEnumerateDevice(DeviceInfoRecord* list, int* count) {
    KB_SIM_ENTER(list, count);
    if (list == nullptr || count == nullptr || *count < 0) return kCameraStatusParameterInvalid;
    // Saved because *count is overwritten below. With room for 1 record and three plugged cameras,
    // one record is filled and *count becomes 3, so the caller must read no more records than it
    // has room for.
    const int capacity = *count;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
    int filled = 0;
    int found = 0;
    for (const auto& cam : registry.cameras) {
        std::lock_guard<std::mutex> camLock(cam->mutex);
        // Unplugged cameras leave gaps in the indices: if the second of three is unplugged, the
        // records carry 0 and 2.
        if (cam->unplugged) continue;
        ++found;
        if (filled < capacity) FillDeviceRecord(*cam, list[filled++]);
    }
    // A caller with too small a list learns how many cameras there are.
    *count = found;
    return gate.finish(found == 0 ? kCameraStatusNoDeviceFound : kCameraStatusSuccess);
}

CameraSdkStatus KBAPI CameraInit(DeviceInfoRecord* device, int paramLoadMode, int team,
                                 CameraHandle* handle) {
    KB_SIM_ENTER(device, paramLoadMode, team, handle);
    if (device == nullptr || handle == nullptr) return kCameraStatusParameterInvalid;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
    // The record comes from the caller, so the index is checked against the list, and the name
    // below must belong to the same camera.
    const uint32_t index = device->deviceIndex;
    if (index >= registry.cameras.size()) return kCameraStatusNoDeviceFound;
    const std::shared_ptr<SimCamera> cam = registry.cameras[index];
    if (!SameName(device->friendlyName, sizeof device->friendlyName, cam->description.name))
        return kCameraStatusNoDeviceFound;
    {
        std::lock_guard<std::mutex> camLock(cam->mutex);
        if (cam->unplugged) return kCameraStatusNoDeviceFound;
    }
    // An injected success stands for an SDK that hands out one more handle to a held camera.
    if (cam->openHandles > 0 && !gate.injected) return kCameraStatusDeviceIsOpened;
    // The limit is on the handles of all cameras together.
    if (static_cast<int>(registry.handles.size()) >= kMaxOpenHandles)
        return kCameraStatusInternalError;
    // The counter moves on with each open and closing does not give a number back, so a handle
    // that was closed is not soon mistaken for a new one.
    const CameraHandle newHandle = registry.nextHandle++;
    registry.handles[newHandle] = cam;
    // Only the first handle opens a session; a further one shares it. CameraGetImageBuffer
    // compares session numbers to notice that the session it waits in has ended, so each opening
    // needs a new number.
    if (cam->openHandles++ == 0) {
        std::lock_guard<std::mutex> camLock(cam->mutex);
        OpenSession(*cam, ++registry.sessions);
    }
    *handle = newHandle;
    return kCameraStatusSuccess;
}

CameraSdkStatus KBAPI CameraUnInit(CameraHandle hCamera) {
    KB_SIM_ENTER(hCamera);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.handles.find(hCamera);
    if (found == registry.handles.end()) return gate.finish(kCameraStatusInvalidHandle);
    // Copied before the erase, which invalidates the iterator and drops the reference held by the
    // map.
    const std::shared_ptr<SimCamera> cam = found->second;
    registry.handles.erase(found);
    if (--cam->openHandles == 0) {
        // Starting and stopping the stream hold this lock as well, so the session cannot close in
        // the middle of either. The camera's mutex is not held when CloseSession is called.
        std::lock_guard<std::mutex> lifecycle(cam->lifecycle);
        CloseSession(*cam);
    }
    return gate.finish(kCameraStatusSuccess);
}

CameraSdkStatus KBAPI CameraGetCapability(CameraHandle hCamera, CapabilityRecord* capability) {
    KB_SIM_ENTER(hCamera, capability);
    if (capability == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        const CameraDescription& d = cam.description;
        // Built in a zeroed local and copied out whole, so fields not set below reach the caller
        // as zero.
        CapabilityRecord c{};
        // The record points into the camera's own arrays. The caller must not free them, and they
        // have to stay in place while it uses the record.
        c.triggerModes = cam.triggerModes.data();
        c.triggerModeCount = static_cast<int32_t>(cam.triggerModes.size());
        c.presets = cam.presets.data();
        c.presetCount = static_cast<int32_t>(cam.presets.size());
        c.mediaTypes = cam.mediaTypes.data();
        c.mediaTypeCount = static_cast<int32_t>(cam.mediaTypes.size());
        c.frameSpeedCount = kFrameSpeedCount;
        c.packLenCount = d.port.find('@') != std::string::npos ? kNetworkPackLenCount : 1;
        c.presetLutCount = kPresetLutCount;
        c.paramGroupCount = kParameterGroupCount;
        c.exposureMinUs = kExposureRangeUs.low;
        c.exposureMaxUs = kExposureRangeUs.high;
        c.contrastMin = kContrastRange.low;
        c.contrastMax = kContrastRange.high;
        c.gammaMin = kGammaRange.low;
        c.gammaMax = kGammaRange.high;
        c.saturationMin = kSaturationRange.low;
        c.saturationMax = kSaturationRange.high;
        c.sharpnessMin = kSharpnessRange.low;
        c.sharpnessMax = kSharpnessRange.high;
        c.channelGainMin = kChannelGainRange.low;
        c.channelGainMax = kChannelGainRange.high;
        c.aeTargetMin = kAeTargetRange.low;
        c.aeTargetMax = kAeTargetRange.high;
        c.triggerTimeMinUs = kTriggerTimeRangeUs.low;
        c.triggerTimeMaxUs = kTriggerTimeRangeUs.high;
        const FeatureRange gainCodes = AnalogGainCodes(d);
        c.analogGainMin = gainCodes.low;
        c.analogGainMax = gainCodes.high;
        c.analogGainStep = d.gainStep;
        c.exposureLineMin = 1;
        c.exposureLineMax = kExposureLineMax;
        // As soon as one reported side is non-zero, both maximums come from the report. This
        // changes only what the caller is told: CameraSetImageResolution checks regions against
        // the description.
        const bool reported = cam.reportedWidth != 0 || cam.reportedHeight != 0;
        c.maxHeight = reported ? cam.reportedHeight : d.height;
        c.minHeight = kMinSensorSide;
        c.maxWidth = reported ? cam.reportedWidth : d.width;
        c.minWidth = kMinSensorSide;
        c.isMonochrome = d.mono ? 1 : 0;
        *capability = c;
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetImageResolution(CameraHandle hCamera, ResolutionRecord* resolution) {
    KB_SIM_ENTER(hCamera, resolution);
    if (resolution == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *resolution = cam.settings.resolution;
        return kCameraStatusSuccess;
    }));
}

// A preset index applies that preset; 255 the custom region of the record: offsets, window,
// the first non-empty reduction mask, and a final size when both of its fields are above 0.
CameraSdkStatus KBAPI CameraSetImageResolution(CameraHandle hCamera, ResolutionRecord* resolution) {
    KB_SIM_ENTER(hCamera, resolution);
    if (resolution == nullptr) return kCameraStatusParameterInvalid;
    // Works on a copy, and the caller's record is not written to. The size that results is read
    // back with CameraGetImageResolution.
    const ResolutionRecord asked = *resolution;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        ResolutionRecord record{};
        // Presets are tested first, so the custom index must stay above that of the last preset.
        // For a preset, the other fields of the caller's record are ignored.
        if (asked.presetIndex >= 0 && asked.presetIndex < static_cast<int>(cam.presets.size())) {
            record = cam.presets[asked.presetIndex];
        } else if (asked.presetIndex == kResolutionCustom) {
            record = asked;
            // Clears what the caller left in the reserved bytes, so that it is not kept with the
            // settings.
            std::memset(record.reserved, 0, sizeof record.reserved);
            std::snprintf(record.description, sizeof record.description, "Custom");
            // One side alone does not count: 640 by 0 is stored as 0 by 0, meaning no final size.
            if (record.finalWidth <= 0 || record.finalHeight <= 0) {
                record.finalWidth = 0;
                record.finalHeight = 0;
            } else if (record.finalWidth > kMaxSensorSide || record.finalHeight > kMaxSensorSide) {
                return kCameraStatusParameterOutOfBound;
            }
        } else {
            return kCameraStatusParameterOutOfBound;
        }
        RegionGeometry region;
        // The camera is first changed by ApplyRegion below, so a refused region leaves the current
        // resolution in force.
        if (!RegionOf(cam.description, record, region)) return kCameraStatusParameterOutOfBound;
        if (cam.description.Faulty(kFaultRegionSize) && asked.presetIndex == kResolutionCustom &&
            (record.hOffset != 0 || record.vOffset != 0) &&
            region.width > kRegionSizeShortBy + kMinSensorSide) {
            // The region-size fault shortens the width of custom regions with an offset. The
            // condition keeps the result above kMinSensorSide, and the window shrinks by factor
            // times as much so that it still matches the output: with a factor of 2 it loses twice
            // the pixels.
            region.width -= kRegionSizeShortBy;
            region.windowWidth -= kRegionSizeShortBy * region.factor;
        }
        // Set after the fault has acted, so the record states the size that is applied and not the
        // one asked for.
        record.outputWidth = region.width;
        record.outputHeight = region.height;
        ApplyRegion(cam, record, region);
        return kCameraStatusSuccess;
    }));
}

}  // extern "C"
