// State shared by the interface's operations: instance slots, board records, the device list,
// and the HALCON memory and traced-call forms.
#pragma once

#include <atomic>
#include <cstdint>

#include "PixelFormats.h"
#include "halcon/halcon.h"
#include "kbcamsdk/kbcamsdk.h"

constexpr int kMaxInstances = 64;
constexpr int kMaxCameras = 256;
constexpr int kMaxFrameBuffers = 6;
constexpr int kDeviceNameSize = 1028;
constexpr int kModeWordSize = 64;

// The source unit named in every report to HALCON.
constexpr const char* kSourceUnit = "hAcqKorbelanti";

struct BoardRecord {
    char deviceName[kDeviceNameSize];
    uint8_t* BoardFrameBuffer[kMaxFrameBuffers];
};

struct InstanceSlot {
    BoardRecord* board;
    uint8_t acquisitionStarted;
    int32_t slotIndex;
    int32_t grabTimeout;
    int32_t bufferCount;
    CapabilityRecord capability;
    ResolutionRecord resolution;
    int32_t cameraHandle;
    int32_t gpoState[4];
    char in0Mode[kModeWordSize];
    char out0Mode[kModeWordSize];
    char out1Mode[kModeWordSize];
    int32_t pwmCycle[2];
    int32_t pwmDuty[2];
    // Counts do_abort_grab requests; the only member another thread touches while a grab runs,
    // and only through std::atomic_ref, so that the slot stays a plain record.
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t abortRequests;
    // The count when the running grab began: requests up to it do not end that grab.
    uint32_t grabAbortMark;
};

extern InstanceSlot gInstanceSlots[kMaxInstances];
extern FGClass* fgClass;
extern int32_t giInstanceCount;
extern DeviceInfoRecord gCameraInfoList[kMaxCameras];
extern int32_t giCameraCounts;

inline InstanceSlot* SlotOf(FGInstance* fginst) {
    return static_cast<InstanceSlot*>(fginst->gen_pointer);
}

// ---- HALCON calls ----------------------------------------------------------------------

inline bool HalconSpyOn() { return HROInfo.spy != 0 && HROInfo.spy_proc != 0; }

// A failed traced call: HProcessErr decides what the operation answers.
inline Herror ProcessFailure(const char* callText, Herror status, int32_t line) {
    Herror answer = HProcessErr(callText, status, line, kSourceUnit);
    return answer == H_MSG_OK ? status : answer;
}

// Memory form: the checking variants while HALCON traces memory.
inline Herror AllocHalconMemory(Hproc_handle procId, size_t size, void* pointer, int32_t line) {
    if (HTraceMemory) return HXAllocMemCheck(procId, size, kSourceUnit, line, -112, pointer);
    return HXAlloc(procId, size, pointer);
}

inline Herror FreeHalconMemory(Hproc_handle procId, void* memory, int32_t line) {
    if (HTraceMemory) return HXFreeMemCheck(procId, memory, kSourceUnit, line);
    return HXFree(procId, memory);
}

// Traced form: announce to the spy, make the call, hand a failure to HProcessErr and return
// from the calling operation with its answer. Every call text handed to it is a contract: the
// spy and HProcessErr show it, and the tests compare it byte for byte, so each keeps its exact
// bytes, spacing and C spelling included ("HAlloc (proc_id,...", "ExtractChannelsFromRGB24 (").
// Do not correct or reformat them.
#define HALCON_TRACED(callText, call)                                                              \
    do {                                                                                           \
        if (HalconSpyOn()) IOSpyProcCall((callText), __LINE__, kSourceUnit);                       \
        Herror tracedStatus_ = (call);                                                             \
        if (tracedStatus_ != H_MSG_OK) return ProcessFailure((callText), tracedStatus_, __LINE__); \
    } while (0)

// The traced memory form of an allocation or release at this line.
#define HALCON_ALLOC_TRACED(callText, procId, size, pointer) \
    HALCON_TRACED(callText, AllocHalconMemory((procId), (size), (pointer), __LINE__))
#define HALCON_FREE_TRACED(callText, procId, memory) \
    HALCON_TRACED(callText, FreeHalconMemory((procId), (memory), __LINE__))

// ---- Operations ----------------------------------------------------------------------------

FGInstance** FGInst(Hproc_handle procId, FGInstance* fginst);
Herror FGOpen(Hproc_handle procId, FGInstance* fginst);
Herror FGClose(Hproc_handle procId, FGInstance* fginst);
Herror FGGrab(Hproc_handle procId, FGInstance* fginst, Himage* image, int32_t* num_image);
Herror FGGrabStart(Hproc_handle procId, FGInstance* fginst, double maxDelay);
Herror FGGrabAsync(Hproc_handle procId, FGInstance* fginst, double maxDelay, Himage* image,
                   int32_t* num_image);
Herror FGGrabData(Hproc_handle procId, FGInstance* fginst, Himage** image, void** region,
                  void** contours, Hcpar** data, int32_t* num);
Herror FGGrabDataAsync(Hproc_handle procId, FGInstance* fginst, double maxDelay, Himage** image,
                       void** region, void** contours, Hcpar** data, int32_t* num);
Herror FGInfo(Hproc_handle procId, int32_t query, const char** info, Hcpar** values,
              int32_t* numValues);
Herror FGSetParam(Hproc_handle procId, FGInstance* fginst, const char* param, Hcpar* value,
                  int32_t num);
Herror FGGetParam(Hproc_handle procId, FGInstance* fginst, const char* param, Hcpar* value,
                  int32_t* num);
Herror FGSetLut(Hproc_handle procId, FGInstance* fginst, int32_t* red, int32_t* green,
                int32_t* blue, int32_t num);
Herror FGGetLut(Hproc_handle procId, FGInstance* fginst, int32_t* red, int32_t* green,
                int32_t* blue, int32_t* num);

// The SDK output format for a channel count and bit depth, from the format table: any count
// but one is colour, as the grab delivers it, and a depth beyond the table's is asked for as the
// deepest (the grab then refuses it).
inline uint32_t OutputFormatFor(int32_t channelCount, int32_t bitsPerChannel) {
    const int32_t channels = channelCount == 1 ? 1 : 3;
    const PixelFormat* format = PixelFormatHolding(channels, bitsPerChannel);
    if (format == nullptr) format = DeepestPixelFormat(channels);
    return format->mediaType;
}

// ---- Ending a waiting grab --------------------------------------------------------------

// The longest single SDK wait of a grab. An abort ends the grab within about this long; a frame
// that arrives during a slice ends it at once, so the slice costs no frame rate. The tests and
// the benchmark take it from here.
inline constexpr uint32_t kWaitSliceMs = 10;

// do_abort_grab: ends the grab pending on the slot, if any; an abort while none is pending
// changes nothing for later grabs. Lock-free, callable from any thread.
void RequestGrabAbort(InstanceSlot* slot);
// Marks the start of a grab: only requests after this end it.
void BeginAbortableGrab(InstanceSlot* slot);
// Whether the running grab has been asked to end.
bool GrabAborted(const InstanceSlot* slot);
// Sleeps `milliseconds` unless the grab is aborted first; true when it was.
bool SleepUnlessAborted(const InstanceSlot* slot, uint32_t milliseconds);
// One frame from the SDK within the slot's grab time-out (negative: without limit), the wait
// taken in short slices so that an abort ends it: kStatusOk with the SDK's buffer held in `raw`,
// kStatusAborted or kStatusTimeout (also for any other SDK failure) with nothing held.
Herror WaitForFrame(const InstanceSlot* slot, FrameHeader* header, uint8_t** raw);

// The clean-up of a failed open: gives back the board, its buffers and the camera; answers
// `status`.
Herror FreeOpenResources(Hproc_handle procId, InstanceSlot* slot, Herror status);

// Splits interleaved three-byte pixels into three planes, third byte first, rows flipped.
Herror ExtractChannelsFromRGB24(FGInstance* fginst, const uint8_t* pRGBuffer, uint8_t* plane0,
                                uint8_t* plane1, uint8_t* plane2);

// The device name of a camera: its name, or name, "@ETH" and address for a network camera.
// Writes at most `size` bytes, always terminated; reads the record's texts bounded.
void BuildDeviceName(const DeviceInfoRecord& device, char* name, size_t size);
