// The HALCON stand-in's own exports: the acquisition operators that drive an interface as HALCON
// does, and the accounting, switches and fault injection that tests read and set.
#pragma once

#include "halcon/halcon.h"

extern "C" {

// Statuses of the stand-in's own refusals; none of them is a number an interface answers.
enum : Herror {
    H_STANDIN_ERR_NO_INTERFACE = 5300,   // library not found, or it exports no FGInit
    H_STANDIN_ERR_NO_INSTANCE = 5301,    // OpenRequest answered null or an entry it cannot use
    H_STANDIN_ERR_BAD_HANDLE = 5350,     // not an open acquisition handle
    H_STANDIN_ERR_NOT_OFFERED = 5351,    // the interface left the operation's class entry null
    H_STANDIN_ERR_BAD_ANSWER = 5352,     // the interface answered a count that cannot be right
    H_STANDIN_ERR_BAD_ARGUMENT = 1301,   // null pointer, unknown word or nonsensical number
    H_STANDIN_ERR_NO_MEMORY = 6001,      // the system refused the memory
    H_STANDIN_ERR_UNKNOWN_BLOCK = 6002,  // release of memory the allocator never handed out
};

// The value HAccessGlVar holds in variable 64 before anyone writes it (and after HStandinReset).
enum : int32_t { H_STANDIN_GLOBAL_VAR_64_INITIAL = 1, H_STANDIN_NUM_GLOBAL_VARS = 256 };

// ---- Acquisition operators -------------------------------------------------------------
//
// `name` is the interface's name ("Korbelanti" loads hAcqKorbelanti from the directory in
// HALCON_ACQ_PATH, or from the loader's search path and then the stand-in's own directory) or
// a path to the library file. An interface is loaded once; FGInit runs once, with a zeroed
// class record, and a failing FGInit's status answers every later open and info call.
// Text arguments "default" and integer arguments -1 take the interface's defaults from its
// class record, except `device`, which reaches the interface as written.
// `external_trigger` is "false", "true" or "default"; `field` "default", "first", "second",
// "next", "progressive" (code 4) or "interlaced". No generic values pass one integer -1.
// The instance record and the copy of the generic values are the stand-in's own memory, not
// counted by the allocator. OpenRequest answering null, or a place other than a free entry of
// the class record's instance array, fails with H_STANDIN_ERR_NO_INSTANCE; a failing Open
// clears the entry again and its status is returned. Handles count from 1.
HALCON_API Herror open_framegrabber(const char* name, int32_t horizontal_resolution,
                                    int32_t vertical_resolution, int32_t image_width,
                                    int32_t image_height, int32_t start_row, int32_t start_column,
                                    const char* field, int32_t bits_per_channel,
                                    const char* color_space, const Hcpar* generic,
                                    int32_t num_generic, const char* external_trigger,
                                    const char* camera_type, const char* device, int32_t port,
                                    int32_t line_in, int32_t* acq_handle);
// A failing Close leaves the handle open (and its status is returned), so it can be retried.
HALCON_API Herror close_framegrabber(int32_t acq_handle);

// The images stay owned by the stand-in and valid until the next grab on the same handle or
// its close; `images` receives the address of the first of `num_images` channels. The
// interface gets 3 zeroed records; images it created in a failed grab are released as well.
HALCON_API Herror grab_image(int32_t acq_handle, const Himage** images, int32_t* num_images);
HALCON_API Herror grab_image_start(int32_t acq_handle, double max_delay);
HALCON_API Herror grab_image_async(int32_t acq_handle, double max_delay, const Himage** images,
                                   int32_t* num_images);

// One call at a time on a handle, as every operator, with HALCON's one exception: "do_abort_grab"
// (in any letter case) reaches the interface at once while grab_image or grab_image_async runs
// on the same handle, from any thread, so that the grab can end; it is passed again until that
// grab has returned, and then answers the status of the first pass. With no grab running it
// waits for the handle like any other call and ends no grab: when a grab takes the handle
// before it, it answers 1 at once without reaching the interface.
HALCON_API Herror set_framegrabber_param(int32_t acq_handle, const char* param, const Hcpar* values,
                                         int32_t num_values);
// `values` must hold at least 8 records.
HALCON_API Herror get_framegrabber_param(int32_t acq_handle, const char* param, Hcpar* values,
                                         int32_t* num_values);

// `query` is the interface's numeric query code. The values stay owned by the stand-in and
// valid until the next info_framegrabber call, which releases them as HALCON memory (a list
// the allocator never handed out counts as an unknown free). The three answers are written
// whatever the status.
HALCON_API Herror info_framegrabber(const char* name, int32_t query, const char** info,
                                    const Hcpar** values, int32_t* num_values);

// The instance record behind an open handle, or null; for tests that inspect it.
HALCON_API FGInstance* HStandinInstance(int32_t acq_handle);
// The class record of a loaded interface, or null when `name` has not been loaded.
HALCON_API FGClass* HStandinClass(const char* name);

// ---- Accounting ------------------------------------------------------------------------

struct HStandinCounts {
    int64_t live_allocations;  // blocks handed out and not yet released
    int64_t live_bytes;
    int64_t total_allocations;     // including images
    int64_t traced_allocations;    // HXAllocMemCheck calls
    int64_t untraced_allocations;  // HXAlloc calls
    int64_t traced_frees;          // HXFreeMemCheck calls
    int64_t untraced_frees;        // HXFree calls
    int64_t unknown_frees;         // releases of a pointer the allocator never handed out
    int64_t images_created;        // successful HNewImage calls
    int64_t spy_calls;
    int64_t process_err_calls;
    int64_t printed_messages;
    int64_t mismatched_frees;    // a block released by the other variant than it was taken by
    int64_t reused_allocations;  // blocks served from the cache of freed blocks
};

// Who took a live block.
enum : int32_t {
    H_STANDIN_BLOCK_UNTRACED = 0,  // HXAlloc
    H_STANDIN_BLOCK_TRACED = 1,    // HXAllocMemCheck
    H_STANDIN_BLOCK_IMAGE = 2,     // HNewImage's pixel memory
    H_STANDIN_BLOCK_LIST = 3,      // HFgGetDefaults' value list
};

struct HStandinBlock {
    int64_t size;      // bytes asked for
    int32_t kind;      // H_STANDIN_BLOCK_*
    int32_t line;      // source line of a traced allocation, else 0
    const char* unit;  // source unit of a traced allocation, else ""
};

// 1 and `info` filled when `block` is the start of a live block, 0 otherwise.
HALCON_API int32_t HStandinBlockInfo(const void* block, HStandinBlock* info);

// Releases the pixel memory of an image that HNewImage filled outside the operators (the
// operators dispose of their own images) and clears the record.
HALCON_API Herror HStandinFreeImage(Himage* image);

// The library file that the operators load for `name` when no search is involved: the bare
// file name ("libhAcqKorbelanti.so", "hAcqKorbelanti.dll"), or `name` itself for a path.
// Returns 1, or H_STANDIN_ERR_BAD_ARGUMENT when it does not fit `size` bytes.
HALCON_API Herror HStandinInterfaceFile(const char* name, char* buffer, int32_t size);

// One file the operators try for an interface name, where it comes from, and what became of it
// at the last load of that name: "" (not tried), "loads", "loads, but exports no FGInit", or
// "does not load: " and the loader's words.
struct HStandinInterfaceTry {
    char path[4096];
    char origin[64];
    char outcome[1024];
};

// The files the operators try for `name`, in their order (a path as given, relative ones
// against the current directory; else the file in HALCON_ACQ_PATH when that is set; else
// through the loader's search path, then beside the stand-in), the first `capacity` of them into
// `tries`. Answers how many there are, or -1 for a bad argument. Loads nothing.
HALCON_API int32_t HStandinInterfaceTries(const char* name, struct HStandinInterfaceTry* tries,
                                          int32_t capacity);

HALCON_API void HStandinGetCounts(HStandinCounts* counts);

// Recorded calls, oldest first; `index` beyond the count answers null.
// The texts stay valid until HStandinReset.
HALCON_API int32_t HStandinSpyCallCount(void);
HALCON_API const char* HStandinSpyCall(int32_t index);
HALCON_API int32_t HStandinProcessErrCount(void);
HALCON_API const char* HStandinProcessErrCall(int32_t index, Herror* err);
HALCON_API int32_t HStandinPrintedCount(void);
HALCON_API const char* HStandinPrinted(int32_t index);
// Source unit and line of the last traced allocation, release, spy or HProcessErr call.
HALCON_API const char* HStandinLastSourceUnit(void);
HALCON_API int32_t HStandinLastSourceLine(void);

// The current value of a global variable as HAccessGlVar keeps it.
HALCON_API double HStandinGlobalVar(int32_t var);
HALCON_API void HStandinSetGlobalVar(int32_t var, double value);

// ---- Switches and fault injection -------------------------------------------------------

HALCON_API void HStandinSetTraceMemory(int on);
HALCON_API void HStandinSetSpy(int on);
HALCON_API void HStandinSetLowError(int on);
HALCON_API void HStandinSetCacheLineHint(int32_t value);

// The n-th allocation from now (1 = the next one) fails with `status`; 0 clears it. Every block
// counts: HXAlloc, HXAllocMemCheck, HNewImage and HFgGetDefaults. A status of 1 sets nothing.
HALCON_API void HStandinFailAllocation(int32_t nth, Herror status);
// Every HNewImage fails with `status` while it is neither 1 nor 0.
HALCON_API void HStandinFailNewImage(Herror status);
// HProcessErr answers `answer` (1 by default: pass the failed status on).
HALCON_API void HStandinSetProcessErrAnswer(Herror answer);
// HAccessGlVar fails with `status` while it is neither 1 nor 0; `access` -1 fails reads and writes,
// GV_READ_INFO or GV_WRITE_INFO only that access.
HALCON_API void HStandinFailAccessGlVar(Herror status, int32_t access);

// While `on`, grab_image, grab_image_async and set_framegrabber_param (but "do_abort_grab") wait
// once they hold their handle (a grab then counts as running, before it disposes of the previous
// images), so that a test can place another thread's call beside them; 0 lets them go on.
HALCON_API void HStandinHoldCalls(int on);
// Calls waiting at that hold.
HALCON_API int32_t HStandinHeldCallCount(void);
// "do_abort_grab" calls waiting for a handle that a call other than a grab holds.
HALCON_API int32_t HStandinWaitingAbortCount(void);

// Clears every record, switch and injected fault (not the live blocks, which stay counted):
// the recorded calls and the last source, every counter but live_allocations and live_bytes,
// the switches back to off (cache-line hint back to 64, held calls let go), the HProcessErr
// answer back to 1, and the global variables back to their initial values. Open handles, loaded
// interfaces and the images and info list the operators hold are kept.
HALCON_API void HStandinReset(void);

}  // extern "C"
