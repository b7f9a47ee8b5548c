// The acquisition operators as kbacq uses them: information queries, open and close, and
// parameters typed by the interface's own metadata.
#include <algorithm>
#include <strings.h>

#include "PixelFormats.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"
#include "parameters/MetadataSuffixes.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

// get_framegrabber_param writes at most this many records.
constexpr int32_t kGetCapacity = 8;

}  // namespace

// `answer` is written only on success; after a failure it keeps what the caller put there, so
// callers look at the status first. A null text becomes an empty string.
Herror QueryInfo(const std::string& iface, int32_t query, InfoAnswer* answer) {
    const char* text = nullptr;
    const Hcpar* values = nullptr;
    int32_t count = 0;
    Herror status = info_framegrabber(iface.c_str(), query, &text, &values, &count);
    if (status != H_MSG_OK) return status;
    answer->text = text != nullptr ? text : "";
    // The list is the stand-in's only until the next query.
    answer->values = ValuesOf(values, count);
    return H_MSG_OK;
}

// `names` is replaced only once the query has succeeded: a failure leaves the caller's old list in
// place, which is why ParamNameHint clears its own. FormatValue turns each value into text, so a
// query that answers numbers works here too.
Herror QueryNames(const std::string& iface, int32_t query, std::vector<std::string>* names) {
    InfoAnswer answer;
    Herror status = QueryInfo(iface, query, &answer);
    if (status != H_MSG_OK) return status;
    names->clear();
    for (const Value& value : answer.values) names->push_back(FormatValue(value));
    return H_MSG_OK;
}

Herror OpenCamera(const OpenRequest& request, int32_t* handle) {
    // Only the interface, bit depth, colour space and device come from the request. The other
    // arguments go in as defaults, and the null list with count 0 means that no generic parameters
    // are passed.
    return open_framegrabber(request.iface.c_str(), kDefaultNumber, kDefaultNumber, kDefaultNumber,
                             kDefaultNumber, kDefaultNumber, kDefaultNumber, kDefaultWord,
                             request.bitsPerChannel, request.colorSpace.c_str(), nullptr, 0,
                             kDefaultWord, kDefaultWord, request.device.c_str(), kDefaultNumber,
                             kDefaultNumber, handle);
}

bool OpenAndReport(const OpenRequest& request, int32_t* handle) {
    const Herror status = OpenCamera(request, handle);
    if (status == H_MSG_OK) return true;
    ReportOpenFailure(request.iface, request.device, status);
    return false;
}

void ReportOpenFailure(const std::string& iface, const std::string& device, Herror status) {
    ReportStatus("open_framegrabber " + Abridged(iface) + " device " + Abridged(device), status);
    // Stands before the return below because the set-up failures carry other statuses than
    // kStatusNoCamera and would otherwise get no hint.
    HintCheck(iface, status);
    if (status != kStatusNoCamera) return;
    // A device that is not among those there are: a slip of typing, or another camera's name.
    std::vector<std::string> cameras;
    // Complements HintCheck, which for this status speaks only when the camera list is empty: the
    // user gets either the pointer to `kbacq check` or the list of cameras, not both. When the
    // list cannot be queried, neither is printed.
    if (QueryNames(iface, H_INFO_CAMERAS, &cameras) != H_MSG_OK || cameras.empty()) return;
    std::string listed;
    for (const std::string& camera : cameras) listed += (listed.empty() ? "" : ", ") + camera;
    ReportError("the cameras there are (as `kbacq info` names them): " + listed);
    const std::string near = DidYouMean(device, cameras);
    if (!near.empty()) ReportError(near);
}

std::string ParamNameHint(const std::string& iface, const std::string& name, bool reading) {
    std::vector<std::string> names;
    // A failed query costs only the suggestion: the answer still ends with the pointer to `kbacq
    // params`.
    if (QueryNames(iface, H_INFO_PARAMETERS, &names) != H_MSG_OK) names.clear();
    // get answers the metadata names too ("shutter_range").
    if (reading) {
        // The count is taken before the loops append to the same vector. Reading names.size() in
        // the condition instead would chase its own growth and put suffixes on suffixed names.
        // With 2 listed names the three suffixes add 6, giving 8.
        const size_t listed = names.size();
        for (const char* suffix : {kRangeSuffix, kValuesSuffix, kDescriptionSuffix})
            for (size_t i = 0; i < listed; ++i) names.push_back(names[i] + suffix);
    }
    const std::string near = DidYouMean(name, names);
    return (near.empty() ? "" : near + " ") + "`kbacq params` lists every parameter";
}

void HintCheck(const std::string& iface, Herror status) {
    bool setup = status == kStatusSdkNotReady || status == H_STANDIN_ERR_NO_INTERFACE;
    if (status == kStatusNoCamera) {
        std::vector<std::string> cameras;
        // A query that fails here leaves `setup` false, so an unknown camera list gives no hint;
        // only a list that was read and is empty counts as a set-up fault.
        setup = QueryNames(iface, H_INFO_CAMERAS, &cameras) == H_MSG_OK && cameras.empty();
    }
    if (setup)
        ReportError(
            "`kbacq check` walks the set-up (registry, SDK, interface, cameras) and says what is wrong");
}

int CloseCamera(int32_t handle, int exitCode) {
    Herror status = close_framegrabber(handle);
    if (status == H_MSG_OK) return exitCode;
    ReportStatus("close_framegrabber", status);
    // An earlier failure outranks the close: kExitOk turns into kExitStatus, while a code such as
    // kExitSomeRefused is passed on unchanged.
    return exitCode == kExitOk ? kExitStatus : exitCode;
}

Herror GetParam(int32_t handle, const std::string& name, std::vector<Value>* values) {
    Hcpar records[kGetCapacity]{};
    int32_t count = 0;
    // The call is given no buffer size, so `records` must have room for the most it can write;
    // kGetCapacity must not be made smaller than that. `values` is touched only on success.
    Herror status = get_framegrabber_param(handle, name.c_str(), records, &count);
    if (status != H_MSG_OK) return status;
    *values = ValuesOf(records, count);
    return H_MSG_OK;
}

bool SplitAssignment(const std::string& assignment, std::string* name, std::string* text) {
    // Cuts at the first '=', so the value may hold more of them: "a=b=c" gives "a" and "b=c". "a="
    // passes with an empty value, "=5" is turned down for want of a name, and then neither output
    // is written.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        ReportError("\"" + assignment + "\" is not NAME=VALUE");
        return false;
    }
    *name = assignment.substr(0, equals);
    *text = assignment.substr(equals + 1);
    return true;
}

int ApplySetting(const std::string& iface, int32_t handle, const std::string& assignment,
                 std::string* name) {
    std::string text;
    // Nothing has reached the camera at this point. From here on `name` is filled, even when the
    // setting is then refused.
    if (!SplitAssignment(assignment, name, &text)) return kExitUsage;
    const model::Applied applied = model::ApplyText(handle, *name, text);
    if (!applied.warning.empty()) ReportError("warning: " + applied.warning);
    if (model::SaysMore(applied)) ReportError(assignment + ": " + model::OutcomeWords(applied));
    // Only an unknown name gets suggestions. `reading` is false because the metadata names are
    // suggested for get alone.
    if (applied.outcome == model::Outcome::kRefused && applied.status == kStatusUnknownParam)
        ReportError(ParamNameHint(iface, *name, false));
    switch (applied.outcome) {
        case model::Outcome::kTaken: return kExitOk;
        case model::Outcome::kNotTaken: return kExitSomeRefused;
        case model::Outcome::kRefused: break;
    }
    return kExitStatus;
}

int SetInteger(int32_t handle, const char* name, int32_t value) {
    Hcpar record{};
    // The type tells the receiver which member of the `par` union to read, so it must go with the
    // `par.l` set below.
    record.type = LONG_PAR;
    record.par.l = value;
    const Herror status = set_framegrabber_param(handle, name, &record, 1);
    if (status == H_MSG_OK) return kExitOk;
    ReportStatus(std::string("set ") + name + "=" + std::to_string(value), status);
    return kExitStatus;
}

int SetBitsAfterOpen(int32_t handle, int32_t bits) {
    // An equal depth makes no call at all, so this holds only for a handle still at kOpenBits; one
    // at another depth would stay there and kExitOk would come back all the same.
    return bits == kOpenBits ? kExitOk : SetInteger(handle, "bits_per_channel", bits);
}

Herror QueryParamLists(const std::string& iface, ParamLists* lists, int32_t* failedQuery) {
    // The pairs hold pointers into `lists`, so each query fills its list directly. If the
    // read-only query fails, `all` is already replaced while `writeOnly` keeps what it held.
    for (auto [query, names] :
         {std::pair{H_INFO_PARAMETERS, &lists->all}, std::pair{H_INFO_READ_ONLY, &lists->readOnly},
          std::pair{H_INFO_WRITE_ONLY, &lists->writeOnly}}) {
        const Herror status = QueryNames(iface, query, names);
        if (status == H_MSG_OK) continue;
        if (failedQuery != nullptr) *failedQuery = query;
        return status;
    }
    return H_MSG_OK;
}

std::string ResolveDeviceName(const std::string& iface, const std::string& device) {
    std::vector<std::string> cameras;
    // Without a list the name goes back as it was given, even "default". This check also makes
    // sure that front() below has an element.
    if (QueryNames(iface, H_INFO_CAMERAS, &cameras) != H_MSG_OK || cameras.empty()) return device;
    if (strcasecmp(device.c_str(), kDefaultDevice) == 0) return cameras.front();
    // Open matches device names without regard to case; files carry the camera's own spelling.
    for (const std::string& camera : cameras)
        if (strcasecmp(camera.c_str(), device.c_str()) == 0) return camera;
    return device;
}

Herror OfferedBitDepths(const std::string& iface, const std::string& device,
                        std::vector<int32_t>* depths) {
    InfoAnswer offered;
    Herror status = QueryInfo(iface, H_INFO_BITS_PER_CHANNEL, &offered);
    if (status != H_MSG_OK) return status;
    depths->clear();
    OpenRequest request;
    request.iface = iface;
    request.device = device;
    request.colorSpace = kColorSpaceGray;
    for (const Value& depth : offered.values) {
        // A depth that is not an integer cannot be asked for, so it is passed over.
        if (depth.type != LONG_PAR) continue;
        request.bitsPerChannel = depth.integer;
        int32_t handle = 0;
        {
            // Lives only for the open, so that messages of the close further down are not held
            // back.
            QuietMessages quiet;
            status = OpenCamera(request, &handle);
        }
        // Open refuses a depth that the camera has no media type for with 5326.
        if (status == kStatusValueRefused) continue;
        if (status != H_MSG_OK) return status;
        // Recorded before the close, so when the close fails `depths` still names this depth
        // beside the failing status.
        depths->push_back(depth.integer);
        status = close_framegrabber(handle);
        if (status != H_MSG_OK) return status;
    }
    // Not `status`, which still holds kStatusValueRefused when the last depth was refused. With 8,
    // 10 and 12 offered and 10 and 12 refused, the answer is success with 8 alone.
    return H_MSG_OK;
}

bool SixteenBitImages(const std::string& colorSpace, int32_t bits) {
    // Gray at 12 bits is true; gray at kOpenBits, or 12 bits in another colour space, is false.
    return bits > kOpenBits && strcasecmp(colorSpace.c_str(), kColorSpaceGray) == 0;
}

Herror SampleBits(const std::string& iface, const std::string& device,
                  const std::string& colorSpace, int32_t bits, int32_t* sampleBits,
                  std::vector<int32_t>* depths) {
    *sampleBits = 0;
    // Both outputs are reset first, so the return below leaves 0 and an empty list, and for 8-bit
    // images no camera is opened.
    depths->clear();
    if (!SixteenBitImages(colorSpace, bits)) return H_MSG_OK;
    const Herror status = OfferedBitDepths(iface, device, depths);
    // max_element on an empty list gives end(), which must not be read. The depth asked for plays
    // no part: with 8, 10 and 12 offered, a request for 10 gives 12.
    if (status == H_MSG_OK && !depths->empty())
        *sampleBits = *std::max_element(depths->begin(), depths->end());
    return status;
}

std::string JoinDepths(const std::vector<int32_t>& depths) {
    std::string text;
    for (const int32_t depth : depths) text += (text.empty() ? "" : ", ") + std::to_string(depth);
    return text;
}

std::vector<HStandinInterfaceTry> InterfaceTries(const std::string& iface) {
    // The null buffer asks for the count alone; the second call fills a vector of that size.
    const int32_t count = HStandinInterfaceTries(iface.c_str(), nullptr, 0);
    if (count <= 0) return {};
    std::vector<HStandinInterfaceTry> tries(static_cast<size_t>(count));
    const int32_t filled = HStandinInterfaceTries(iface.c_str(), tries.data(), count);
    // The second answer need not match the first: with 3 entries of room, 5 is cut to 3 and a
    // negative answer gives none, so resize adds no blank entries.
    tries.resize(static_cast<size_t>(std::clamp(filled, 0, count)));
    return tries;
}

std::string AccessNote(const std::string& iface, const std::string& name, bool reading) {
    std::vector<std::string> names;
    // The opposite list is asked: a get fails on a write-only name, a set on a read-only one. A
    // failed query gives "", the same as a name in neither list.
    if (QueryNames(iface, reading ? H_INFO_WRITE_ONLY : H_INFO_READ_ONLY, &names) != H_MSG_OK)
        return "";
    for (const std::string& listed : names) {
        // Compared without regard to case, and the note then uses the interface's own spelling.
        if (strcasecmp(listed.c_str(), name.c_str()) != 0) continue;
        return reading ? listed + " is write-only: the interface takes it, but does not read it"
                       : listed + " is read-only: the interface reads it, but does not set it";
    }
    return "";
}

}  // namespace kbacq
