// HALCON's records and services as an acquisition interface sees them; the one header a real deployment swaps.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(HALCON_BUILDING_LIBRARY)
#define HALCON_API __declspec(dllexport)
#else
#define HALCON_API __declspec(dllimport)
#endif
#else
#define HALCON_API __attribute__((visibility("default")))
#endif

extern "C" {

typedef int32_t Herror;
typedef void* Hproc_handle;
typedef void* Hkey;

enum : Herror { H_MSG_OK = 1 };

// Statuses an acquisition interface answers, as HALCON programs see them.
enum : Herror {
    kStatusOk = H_MSG_OK,
    kStatusNoCameraForGrab = 4,
    kStatusSdkNotReady = 5,
    kStatusBitsUnsupported = 5,
    kStatusNoCamera = 5302,
    kStatusNotStarted = 5304,
    kStatusPartOutside = 5308,
    kStatusDeviceOpen = 5319,
    kStatusUnknownParam = 5321,
    kStatusTimeout = 5322,
    kStatusAborted = 5323,  // the pending grab was ended by do_abort_grab
    kStatusWrongType = 5325,
    kStatusValueRefused = 5326,
    kStatusNotOffered = 5327,
};

// Type tags of a control value.
enum : int32_t { LONG_PAR = 1, DOUBLE_PAR = 2, STRING_PAR = 4 };

// Access modes of HAccessGlVar.
enum : int32_t { GV_WRITE_INFO = 0, GV_READ_INFO = 1 };

// Pixel types of HNewImage.
enum : int32_t { BYTE_IMAGE = 1, UINT2_IMAGE = 1024 };

// Control value: an 8-byte value slot and a type tag, 16 bytes in all.
struct Hcpar {
    union {
        int32_t l;
        double f;
        const char* s;
    } par;
    int32_t type;
    int32_t reserved;
};
static_assert(sizeof(Hcpar) == 16, "a control value is 16 bytes");

// The 16-bit pixel view keeps its significant-bits count beside the pointer.
struct HImageU16 {
    uint16_t* p;
    int8_t num_bits;
};

union HPixelImage {
    uint8_t* b;
    HImageU16 u;
    void* p;
};

// One channel of an image. The pixel memory belongs to HALCON.
struct Himage {
    int32_t kind;
    HPixelImage pixel;
    int32_t width;
    int32_t height;
    void* owner;  // HALCON's bookkeeping of the pixel memory
};

// HALCON's record of one acquisition instance.
struct FGInstance {
    void* gen_pointer;  // the interface's private pointer to its own per-instance state
    int32_t horizontal_resolution;
    int32_t vertical_resolution;
    int32_t image_width;
    int32_t image_height;
    int32_t start_row;
    int32_t start_col;
    int32_t field;
    int32_t bits_per_channel;
    char color_space[64];
    double gain;
    uint8_t external_trigger;
    char camera_type[256];
    char device[1024];
    int32_t port;
    int32_t line_in;
    Hcpar* generic;
    int32_t num_generic;
    int32_t generic_reserved;  // the three integers that follow the generic count
    int32_t width_max;
    int32_t height_max;
    int32_t num_channels;
    uint8_t async_grab;
};

struct FGClass;

typedef FGInstance** (*FGInstProc)(Hproc_handle, FGInstance*);
typedef Herror (*FGOpenProc)(Hproc_handle, FGInstance*);
typedef Herror (*FGCloseProc)(Hproc_handle, FGInstance*);
typedef Herror (*FGGrabProc)(Hproc_handle, FGInstance*, Himage* image, int32_t* num_image);
typedef Herror (*FGGrabStartProc)(Hproc_handle, FGInstance*, double max_delay);
typedef Herror (*FGGrabAsyncProc)(Hproc_handle, FGInstance*, double max_delay, Himage* image,
                                  int32_t* num_image);
// The grab-data entries carry regions, contours and data values that this host never fills.
typedef Herror (*FGGrabDataProc)(Hproc_handle, FGInstance*, Himage** image, void** region,
                                 void** contours, Hcpar** data, int32_t* num);
typedef Herror (*FGGrabDataAsyncProc)(Hproc_handle, FGInstance*, double max_delay, Himage** image,
                                      void** region, void** contours, Hcpar** data, int32_t* num);
// The information queries an interface answers (FGInfoProc's and info_framegrabber's `query`).
enum : int32_t {
    H_INFO_DESCRIPTION = 2,       // the interface in a sentence
    H_INFO_DEFAULTS = 3,          // open_framegrabber's defaults
    H_INFO_PARAMETERS = 4,        // the names of its own parameters
    H_INFO_REVISION = 6,          // its revision
    H_INFO_BITS_PER_CHANNEL = 9,  // the bits per channel open_framegrabber takes
    H_INFO_COLOR_SPACE = 10,      // the colour spaces open_framegrabber takes
    H_INFO_CAMERAS = 12,          // the cameras connected, as open_framegrabber's device names
    H_INFO_READ_ONLY = 13,        // the parameters that can only be read
    H_INFO_WRITE_ONLY = 14,       // the parameters that can only be written
};
typedef Herror (*FGInfoProc)(Hproc_handle, int32_t query, const char** info, Hcpar** values,
                             int32_t* num_values);
typedef Herror (*FGSetParamProc)(Hproc_handle, FGInstance*, const char* param, Hcpar* value,
                                 int32_t num);
typedef Herror (*FGGetParamProc)(Hproc_handle, FGInstance*, const char* param, Hcpar* value,
                                 int32_t* num);
typedef Herror (*FGSetLutProc)(Hproc_handle, FGInstance*, int32_t* red, int32_t* green,
                               int32_t* blue, int32_t num);
typedef Herror (*FGGetLutProc)(Hproc_handle, FGInstance*, int32_t* red, int32_t* green,
                               int32_t* blue, int32_t* num);

enum { FG_MAX_INST = 64 };

// HALCON's record of one acquisition interface, filled by the interface's FGInit.
struct FGClass {
    int32_t interface_version;
    uint8_t available;
    int32_t num_instances;
    int32_t max_instances;
    FGInstance* instance[FG_MAX_INST];

    FGInstProc OpenRequest;
    FGOpenProc Open;
    FGCloseProc Close;
    FGGrabProc Grab;
    FGGrabStartProc GrabStartAsync;
    FGGrabAsyncProc GrabAsync;
    FGGrabDataProc GrabData;
    FGGrabDataAsyncProc GrabDataAsync;
    FGInfoProc Info;
    FGSetParamProc SetParam;
    FGGetParamProc GetParam;
    FGSetLutProc SetLut;
    FGGetLutProc GetLut;

    int32_t horizontal_resolution;
    int32_t vertical_resolution;
    int32_t image_width;
    int32_t image_height;
    int32_t start_row;
    int32_t start_col;
    int32_t field;
    int32_t bits_per_channel;
    char color_space[64];
    float gain;
    uint8_t external_trigger;
    char camera_type[256];
    char device[256];
    int32_t port;
    int32_t line_in;
};

// HALCON's run-time record.
struct HROInfoRecord {
    int32_t spy;              // spy switched on
    int32_t spy_proc;         // spy announces procedure calls
    int32_t cache_line_hint;  // consulted to choose the traversal of a colour split
};

typedef Herror (*FGInitProc)(Hproc_handle, FGClass*);

HALCON_API extern uint8_t HTraceMemory;
HALCON_API extern int32_t HDoLowError;
HALCON_API extern HROInfoRecord HROInfo;

// Memory: `ptr` is the address of the caller's pointer.
HALCON_API Herror HXAlloc(Hproc_handle proc_id, size_t size, void* ptr);
HALCON_API Herror HXAllocMemCheck(Hproc_handle proc_id, size_t size, const char* file, int32_t line,
                                  int32_t id, void* ptr);
HALCON_API Herror HXFree(Hproc_handle proc_id, void* mem);
HALCON_API Herror HXFreeMemCheck(Hproc_handle proc_id, void* mem, const char* file, int32_t line);

HALCON_API void IOSpyProcCall(const char* call, int32_t line, const char* file);
HALCON_API Herror HProcessErr(const char* call, Herror err, int32_t line, const char* file);
HALCON_API void IOPrintErrorMessage(const char* message);

HALCON_API Herror HNewImage(Hproc_handle proc_id, Himage* image, int32_t kind, int32_t width,
                            int32_t height);
HALCON_API Herror HAccessGlVar(Hproc_handle proc_id, int32_t var, int32_t access, int32_t* value,
                               double dvalue, const char* svalue, Hkey key, int32_t index);
HALCON_API Herror HFgGetDefaults(Hproc_handle proc_id, FGClass* fg_class, Hcpar** values,
                                 int32_t* num_values);

}  // extern "C"
