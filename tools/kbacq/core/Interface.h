// The acquisition operators as kbacq uses them: queries, open and close, get and set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Values.h"

namespace kbacq {

struct InfoAnswer {
    std::string text;
    std::vector<Value> values;
};

Herror QueryInfo(const std::string& iface, int32_t query, InfoAnswer* answer);
// The values of an information query as texts.
Herror QueryNames(const std::string& iface, int32_t query, std::vector<std::string>* names);
// The interface's parameter lists: every name, the read-only and the write-only ones.
struct ParamLists {
    std::vector<std::string> all, readOnly, writeOnly;
};
// Asks for the three lists in that order; the first failure's status, with the query that
// failed in `failedQuery` when given. Nothing is reported.
Herror QueryParamLists(const std::string& iface, ParamLists* lists, int32_t* failedQuery = nullptr);

struct OpenRequest {
    std::string iface = kDefaultInterface;
    std::string device = kDefaultDevice;
    std::string colorSpace = kDefaultWord;
    int32_t bitsPerChannel = kDefaultNumber;
};

Herror OpenCamera(const OpenRequest& request, int32_t* handle);
// OpenCamera for a command: false, having reported the failure as ReportOpenFailure does.
bool OpenAndReport(const OpenRequest& request, int32_t* handle);
// "kbacq: open_framegrabber IFACE device DEVICE: status N (words)", then HintCheck's line; for
// a device that is not there, the cameras that are and the nearest of them.
void ReportOpenFailure(const std::string& iface, const std::string& device, Herror status);
// After a 5321 for `name`: the names the interface lists that are near it (when `reading`, its
// metadata names as well) and the pointer to `kbacq params` ("did you mean shutter? `kbacq
// params` lists every parameter").
std::string ParamNameHint(const std::string& iface, const std::string& name, bool reading);
// After `status` from an open or a query: one line pointing to `kbacq check` when the status
// says the set-up is at fault (no SDK, no interface, or no camera at all).
void HintCheck(const std::string& iface, Herror status);
// Closes and reports a failure; answers the exit code to keep.
int CloseCamera(int32_t handle, int exitCode);

Herror GetParam(int32_t handle, const std::string& name, std::vector<Value>* values);
// Splits NAME=VALUE; false, having reported it, for text that is none.
bool SplitAssignment(const std::string& assignment, std::string* name, std::string* text);
// NAME=VALUE through the camera model's one rule (model/Apply.h), for grab's and view's --set:
// kExitOk when taken, kExitSomeRefused when not taken, kExitStatus when refused, kExitUsage for
// text that is no NAME=VALUE. All but a plain taken is reported in the model's words; a name
// the interface does not know, with ParamNameHint.
int ApplySetting(const std::string& iface, int32_t handle, const std::string& assignment,
                 std::string* name);
// Sets an integer; kExitOk, or kExitStatus having reported the refusal ("set NAME=VALUE").
int SetInteger(int32_t handle, const char* name, int32_t value);
// Sets bits_per_channel after an open at kOpenBits, unless `bits` is that depth. kExitOk, or
// kExitStatus having reported the refusal.
int SetBitsAfterOpen(int32_t handle, int32_t bits);

// A device name as a file name: letters, digits and a few marks kept, anything else '_', never
// a leading dot. `grab`'s frames and the view's snapshots are named with it.
std::string SafeFileName(const std::string& text);

// The device name a request opens: "default" stands for the first camera the interface lists.
std::string ResolveDeviceName(const std::string& iface, const std::string& device);

// The bits per channel the camera offers among those the interface opens with
// (H_INFO_BITS_PER_CHANNEL): open_framegrabber is asked at each depth, its refusal message kept
// off the screen. Any failure other than the refusal of a depth answers that status.
Herror OfferedBitDepths(const std::string& iface, const std::string& device,
                        std::vector<int32_t>* depths);
// Gray of more than 8 bits comes as 16-bit images holding the camera's own samples, whatever
// depth was asked.
bool SixteenBitImages(const std::string& colorSpace, int32_t bits);
// The depth of those samples (the deepest the camera offers) in `sampleBits`, the offered depths
// in `depths`; `sampleBits` is 0 for 8-bit images and when the camera offers no depth.
Herror SampleBits(const std::string& iface, const std::string& device,
                  const std::string& colorSpace, int32_t bits, int32_t* sampleBits,
                  std::vector<int32_t>* depths);
// "8, 12".
std::string JoinDepths(const std::vector<int32_t>& depths);

// The files the stand-in tries for the interface, as it tried them for the query just made
// (the one that loaded has the outcome "loads"): kbacq loads none of them itself, so it reports
// on the very file a HALCON program would get.
std::vector<HStandinInterfaceTry> InterfaceTries(const std::string& iface);

// Names the interface lists as read-only (H_INFO_READ_ONLY) or write-only (H_INFO_WRITE_ONLY);
// after a 5321 from get or set, says which of the two the name is, or "" when it is neither.
std::string AccessNote(const std::string& iface, const std::string& name, bool reading);

}  // namespace kbacq
