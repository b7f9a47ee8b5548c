// The camera SDK's public records, status codes, media types and calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KBAPI __stdcall
#else
#define KBAPI
#endif

extern "C" {

typedef int32_t CameraHandle;
typedef int32_t CameraSdkStatus;

// Status codes; 0 is success, every failure is negative.
enum : CameraSdkStatus {
    kCameraStatusSuccess = 0,
    kCameraStatusFailed = -1,
    kCameraStatusInternalError = -2,
    kCameraStatusUnknown = -3,
    kCameraStatusNotSupported = -4,
    kCameraStatusNotInitialized = -5,
    kCameraStatusParameterInvalid = -6,
    kCameraStatusParameterOutOfBound = -7,
    kCameraStatusUnenabled = -8,
    kCameraStatusUserCancel = -9,
    kCameraStatusPathNotFound = -10,
    kCameraStatusSizeDismatch = -11,
    kCameraStatusTimeout = -12,
    kCameraStatusIoError = -13,
    kCameraStatusCommError = -14,
    kCameraStatusBusError = -15,
    kCameraStatusNoDeviceFound = -16,
    kCameraStatusNoLogicalDeviceFound = -17,
    kCameraStatusDeviceIsOpened = -18,
    kCameraStatusDeviceIsClosed = -19,
    kCameraStatusDeviceLost = -20,
    kCameraStatusInvalidHandle = -21,
    // Answered by the interface's own binding for an entry the library does not export.
    kCameraStatusEntryMissing = -100,
};

// Media types (GigE Vision pixel-format codes).
enum : uint32_t {
    kMediaTypeMono8 = 0x01080001u,
    kMediaTypeMono10 = 0x01100003u,
    kMediaTypeMono12 = 0x01100005u,
    kMediaTypeMono16 = 0x01100007u,
    kMediaTypeBayerGR8 = 0x01080008u,
    kMediaTypeBayerGR10 = 0x0110000Cu,
    kMediaTypeBayerGR12 = 0x01100010u,
    kMediaTypeBayerGR16 = 0x0110002Eu,
    kMediaTypeBGR8 = 0x02180015u,
    kMediaTypeRGB8 = 0x02180014u,
};

// Trigger modes.
enum : int32_t { kTriggerContinuous = 0, kTriggerSoftware = 1, kTriggerHardware = 2 };

// A preset index that names the custom region of a ResolutionRecord.
enum : int32_t { kResolutionCustom = 255 };

// Device record as enumerated, 260 bytes. Texts are zero-terminated when they fit.
struct DeviceInfoRecord {
    char productSeries[32];  // 0
    char productName[32];    // 32
    char friendlyName[64];   // 64: the camera's name
    char linkName[64];       // 128
    char portType[64];       // 192: the port text; a network camera's carries "@" and its address
    uint32_t deviceIndex;    // 256: the SDK's own index of the device
};

// One media type a camera can deliver, 40 bytes.
struct MediaTypeEntry {
    char description[32];  // 0
    uint32_t mediaType;    // 32
    uint8_t reserved[2];   // 36
    uint8_t bitsPerPixel;  // 38
    uint8_t reserved2;     // 39
};

// Image resolution: a preset, or the custom region (preset index 255), 92 bytes.
struct ResolutionRecord {
    int32_t presetIndex;      // 0
    char description[32];     // 4
    uint32_t binSumMask;      // 36
    uint32_t binAverageMask;  // 40
    uint32_t skipMask;        // 44: third reduction mask
    uint32_t resampleMask;    // 48: fourth reduction mask
    int32_t hOffset;          // 52
    int32_t vOffset;          // 56
    int32_t windowWidth;      // 60
    int32_t windowHeight;     // 64
    int32_t outputWidth;      // 68
    int32_t outputHeight;     // 72
    int32_t reserved[2];      // 76
    int32_t finalWidth;       // 84
    int32_t finalHeight;      // 88
};

// One trigger mode a camera offers.
struct TriggerModeEntry {
    int32_t mode;
    char description[32];
};

// Camera capabilities, 256 bytes on 32-bit builds. Pointers point into the SDK's own memory,
// valid while the camera is initialised.
struct CapabilityRecord {
    const TriggerModeEntry* triggerModes;  // 0
    int32_t triggerModeCount;              // 4
    const ResolutionRecord* presets;       // 8
    int32_t presetCount;                   // 12
    const void* reserved16;                // 16
    int32_t reserved20;                    // 20
    const MediaTypeEntry* mediaTypes;      // 24
    int32_t mediaTypeCount;                // 28
    int32_t frameSpeedCount;               // 32
    int32_t packLenCount;                  // 36
    int32_t presetLutCount;                // 40
    int32_t paramGroupCount;               // 44
    // Ranges of the feature setters, lowest then highest; a setter refuses a value outside its
    // range with kCameraStatusParameterOutOfBound and keeps the value it had.
    int32_t exposureMinUs;     // 48: exposure time, microseconds
    int32_t exposureMaxUs;     // 52
    int32_t contrastMin;       // 56
    int32_t contrastMax;       // 60
    int32_t gammaMin;          // 64
    int32_t gammaMax;          // 68
    int32_t saturationMin;     // 72
    int32_t saturationMax;     // 76
    int32_t sharpnessMin;      // 80
    int32_t sharpnessMax;      // 84
    int32_t channelGainMin;    // 88: red, green and blue gains; 100 is the factor 1.0
    int32_t channelGainMax;    // 92
    int32_t aeTargetMin;       // 96: auto-exposure target brightness
    int32_t aeTargetMax;       // 100
    int32_t triggerTimeMinUs;  // 104: trigger delay and jitter, strobe delay and
    int32_t triggerTimeMaxUs;  // 108: pulse width, microseconds
    int32_t analogGainMin;     // 112: analog gain codes; the gain is code x step
    int32_t analogGainMax;     // 116
    float analogGainStep;      // 120
    int32_t exposureLineMin;   // 124
    int32_t exposureLineMax;   // 128
    int32_t maxHeight;         // 132
    int32_t minHeight;         // 136
    int32_t maxWidth;          // 140
    int32_t minWidth;          // 144
    int32_t reserved148[18];   // 148
    int32_t isMonochrome;      // 220
    int32_t reserved224[8];    // 224
};

// Frame header filled by CameraGetImageBuffer, 64 bytes.
struct FrameHeader {
    uint32_t mediaType;      // 0: media type of the raw buffer
    uint32_t bytes;          // 4: size of the raw buffer
    int32_t width;           // 8: frame width in pixels
    int32_t height;          // 12: frame height in pixels
    int32_t zoomWidth;       // 16
    int32_t zoomHeight;      // 20
    uint32_t frameNumber;    // 24: counts from 1 per camera
    uint32_t timestampLow;   // 28
    uint32_t timestampHigh;  // 32
    int32_t exposureUs;      // 36
    float analogGain;        // 40
    int32_t gamma;           // 44
    int32_t contrast;        // 48
    int32_t saturation;      // 52
    float redGain;           // 56
    float blueGain;          // 60
};

static_assert(sizeof(DeviceInfoRecord) == 260, "device record is 260 bytes");
static_assert(offsetof(DeviceInfoRecord, friendlyName) == 64, "name at byte 64");
static_assert(offsetof(DeviceInfoRecord, portType) == 192, "port text at byte 192");
static_assert(sizeof(MediaTypeEntry) == 40, "media-type entry is 40 bytes");
static_assert(offsetof(MediaTypeEntry, bitsPerPixel) == 38, "bits per pixel at byte 38");
static_assert(sizeof(ResolutionRecord) == 92, "resolution record is 92 bytes");
static_assert(offsetof(ResolutionRecord, binSumMask) == 36, "bin-sum mask at byte 36");
static_assert(offsetof(ResolutionRecord, hOffset) == 52, "offset at byte 52");
static_assert(offsetof(ResolutionRecord, outputWidth) == 68, "output size at byte 68");
static_assert(offsetof(ResolutionRecord, finalWidth) == 84, "final size at byte 84");
static_assert(sizeof(FrameHeader) == 64, "frame header is 64 bytes");
static_assert(offsetof(FrameHeader, width) == 8, "frame width at byte 8");
static_assert(offsetof(FrameHeader, height) == 12, "frame height at byte 12");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CapabilityRecord) == 256, "capability record is 256 bytes");
static_assert(offsetof(CapabilityRecord, triggerModeCount) == 4, "trigger modes at byte 4");
static_assert(offsetof(CapabilityRecord, mediaTypes) == 24, "media types at byte 24");
static_assert(offsetof(CapabilityRecord, mediaTypeCount) == 28, "media count at byte 28");
static_assert(offsetof(CapabilityRecord, exposureMinUs) == 48, "setter ranges from byte 48");
static_assert(offsetof(CapabilityRecord, analogGainMin) == 112, "gain codes at byte 112");
static_assert(offsetof(CapabilityRecord, analogGainStep) == 120, "gain step at byte 120");
static_assert(offsetof(CapabilityRecord, maxHeight) == 132, "max height at byte 132");
static_assert(offsetof(CapabilityRecord, maxWidth) == 140, "max width at byte 140");
static_assert(offsetof(CapabilityRecord, isMonochrome) == 220, "mono flag at byte 220");
#endif

}  // extern "C"
