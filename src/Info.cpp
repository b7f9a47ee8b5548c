// Information queries about the interface and the connected cameras.
#include <cstdio>

#include "AcqInterface.h"
#include "messages/MessageTable.h"
#include "parameters/ParamCatalogue.h"
#include "sdk/SdkEntryPoints.h"

namespace {

constexpr size_t kInfoMessageSize = 64;
constexpr size_t kCameraNameSize = 128;

// The camera query's answer texts; valid until the next camera query. There is a name buffer
// for every entry of the device list, so no count the SDK reports can outrun them.
char gInfoMessage[kInfoMessageSize];
char gCameraNames[kMaxCameras][kCameraNameSize];

constexpr const char kUnused[] = "Unused.";
constexpr const char kUnsupported[] = "Unsupported query!";

constexpr ParamWord kInstalledCameras[] = {{"", 0}};
constexpr ParamWord kRevision[] = {{"8.0.0.0", 0}};
constexpr ParamWord kExternalTrigger[] = {{"false", 0}, {"true", 1}};

// Where the values of a query come from.
enum class InfoValues {
    None,
    Defaults,
    ParamNames,
    ReadOnlyNames,
    WriteOnlyNames,
    Words,
    Cameras,
};

constexpr int kNoMessage = -1;

struct InfoQuery {
    const char* text;  // null: the text of `messageRow` in the current language
    int messageRow;
    InfoValues values;
    ValueList words;  // for InfoValues::Words
    const char* callText;
};

template <size_t N>
constexpr ValueList WordsOf(const ParamWord (&list)[N]) {
    return {list, static_cast<int32_t>(N), false};
}
constexpr ValueList kNoWords{nullptr, 0, false};

constexpr InfoQuery kUnusedQuery{kUnused, kNoMessage, InfoValues::None, kNoWords, nullptr};
constexpr InfoQuery kUnsupportedQuery{kUnsupported, kNoMessage, InfoValues::None, kNoWords,
                                      nullptr};

// Indexed by query code. The answer texts and the traced-call texts are contracts: HALCON
// programs and the tests compare them byte for byte, so they keep their exact bytes, spacing
// and C spelling included ("HAlloc (proc_id,..."). Do not correct or reformat them.
// clang-format off
constexpr InfoQuery kInfoQueries[] = {
    /*  0 */ kUnusedQuery,
    /*  1 */ {nullptr, kMsgNoDevice, InfoValues::None, kNoWords, nullptr},
    /*  2 */ {"HALCON image acquisition interface for Korbelanti.", kNoMessage, InfoValues::None,
              kNoWords, nullptr},
    /*  3 */ {"Default values (as used for open_framegrabber).", kNoMessage, InfoValues::Defaults,
              kNoWords, "HFgGetDefaults(proc_id,fgClass,values,numValues)"},
    /*  4 */ {"Additional parameters for this image acquisition interface.", kNoMessage,
              InfoValues::ParamNames, kNoWords,
              "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_ParamsList)*sizeof(*val)),&val)"},
    /*  5 */ {"Info about installed cameras.", kNoMessage, InfoValues::Words,
              WordsOf(kInstalledCameras), "HAlloc (proc_id,(size_t)(sizeof(Hcpar)),&val)"},
    /*  6 */ {"Current interface revision.", kNoMessage, InfoValues::Words, WordsOf(kRevision),
              "HAlloc (proc_id,(size_t)(sizeof(*val)),&val)"},
    /*  7 */ kUnsupportedQuery,
    /*  8 */ kUnusedQuery,
    /*  9 */ {"Value list for BitsPerChannel parameter.", kNoMessage, InfoValues::Words,
              RowOf(ParamId::BitsPerChannel).values, "HAlloc (proc_id,(size_t)(3*sizeof(*val)),&val)"},
    /* 10 */ {"Value list for ColorSpace parameter.", kNoMessage, InfoValues::Words,
              RowOf(ParamId::ColorSpace).values, "HAlloc (proc_id,(size_t)(2*sizeof(*val)),&val)"},
    /* 11 */ {"Value list for ExternalTrigger parameter.", kNoMessage, InfoValues::Words,
              WordsOf(kExternalTrigger), "HAlloc (proc_id,(size_t)(2*sizeof(*val)),&val)"},
    /* 12 */ {nullptr, kMsgCamerasAvailable, InfoValues::Cameras, kNoWords,
              "HAlloc (proc_id,(size_t)(giCameraCounts*sizeof(Hcpar)),&val)"},
    /* 13 */ {"Additional read-only parameters for this interface.", kNoMessage,
              InfoValues::ReadOnlyNames, kNoWords,
              "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_ReadOnlyParamsList)*sizeof(*val)),&val)"},
    /* 14 */ {"Additional write-only parameters for this interface.", kNoMessage,
              InfoValues::WriteOnlyNames, kNoWords,
              "HAlloc (proc_id,(size_t)(ARRAYSIZE(g_WriteOnlyParamsList)*sizeof(*val)),&val)"},
    /* 15 */ kUnsupportedQuery,
    /* 16 */ kUnsupportedQuery,
    /* 17 */ kUnsupportedQuery,
    /* 18 */ kUnsupportedQuery,
    /* 19 */ kUnusedQuery,
    /* 20 */ kUnusedQuery,
};
// clang-format on

// Takes `count` records from HALCON (traced), lets `fill` write them and hands them over; a
// refused allocation leaves the caller's list and count as they were.
template <typename Fill>
Herror AnswerAllocated(Hproc_handle procId, const char* callText, int32_t count, Hcpar** values,
                       int32_t* numValues, Fill fill) {
    Hcpar* val = nullptr;
    HALCON_ALLOC_TRACED(callText, procId, static_cast<size_t>(count) * sizeof(Hcpar), &val);
    fill(val);
    *values = val;
    *numValues = count;
    return kStatusOk;
}

template <size_t N>
Herror AnswerNames(Hproc_handle procId, const char* callText,
                   const std::array<const char*, N>& names, Hcpar** values, int32_t* numValues) {
    return AnswerAllocated(procId, callText, static_cast<int32_t>(N), values, numValues,
                           [&](Hcpar* val) {
                               for (size_t i = 0; i < N; ++i) SetText(val[i], names[i]);
                           });
}

Herror AnswerCameras(Hproc_handle procId, const InfoQuery& query, const char** info, Hcpar** values,
                     int32_t* numValues) {
    giCameraCounts = kMaxCameras;
    CameraSdkStatus status = SDK_CALL(CameraEnumerateDevice, gCameraInfoList, &giCameraCounts);
    if (status != kCameraStatusSuccess || giCameraCounts <= 0) {
        *info = MessageText(kMsgNoDevice);
        *values = nullptr;
        *numValues = 0;
        return kStatusOk;
    }
    // The list cannot hold more than its capacity, whatever the SDK says.
    if (giCameraCounts > kMaxCameras) giCameraCounts = kMaxCameras;
    std::snprintf(gInfoMessage, sizeof(gInfoMessage), MessageText(query.messageRow),
                  giCameraCounts);
    *info = gInfoMessage;
    return AnswerAllocated(
        procId, query.callText, giCameraCounts, values, numValues, [](Hcpar* val) {
            for (int32_t i = 0; i < giCameraCounts; ++i) {
                BuildDeviceName(gCameraInfoList[i], gCameraNames[i], kCameraNameSize);
                SetText(val[i], gCameraNames[i]);
            }
        });
}

}  // namespace

Herror FGInfo(Hproc_handle procId, int32_t query, const char** info, Hcpar** values,
              int32_t* numValues) {
    if (info == nullptr || values == nullptr || numValues == nullptr) return kStatusValueRefused;
    uint32_t code = static_cast<uint32_t>(query);
    const InfoQuery& q = code < std::size(kInfoQueries) ? kInfoQueries[code] : kUnsupportedQuery;
    *info = q.text != nullptr ? q.text : MessageText(q.messageRow);

    switch (q.values) {
        case InfoValues::None:
            *values = nullptr;
            *numValues = 0;
            return kStatusOk;
        case InfoValues::Defaults:
            HALCON_TRACED(q.callText, HFgGetDefaults(procId, fgClass, values, numValues));
            return kStatusOk;
        case InfoValues::ParamNames:
            return AnswerNames(procId, q.callText, g_ParamsList, values, numValues);
        case InfoValues::ReadOnlyNames:
            return AnswerNames(procId, q.callText, g_ReadOnlyParamsList, values, numValues);
        case InfoValues::WriteOnlyNames:
            return AnswerNames(procId, q.callText, g_WriteOnlyParamsList, values, numValues);
        case InfoValues::Words:
            return AnswerAllocated(procId, q.callText, q.words.count, values, numValues,
                                   [&](Hcpar* val) { WriteValueList(q.words, val); });
        case InfoValues::Cameras: return AnswerCameras(procId, q, info, values, numValues);
    }
    return kStatusOk;
}
