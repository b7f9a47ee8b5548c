// kbacq info: what the interface says about itself, its cameras and its parameter lists.
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/CameraModel.h"

namespace kbacq {
namespace {

constexpr size_t kLineWidth = 100;

struct NameList {
    const char* label;
    const char* jsonKey;
    int32_t query;
    std::vector<std::string> names;
};

// Preset indices are asked for from 0 up to the first the camera does not take; the custom
// region is not a preset.
constexpr int32_t kMostPresets = 32;
static_assert(kMostPresets <= model::kCustomRegion);
// A red gain the camera is set to for a moment, to see whether it keeps it.
constexpr double kProbeGain = 2.0;
constexpr double kOtherProbeGain = 1.5;
constexpr double kGainTolerance = 0.005;
constexpr int kDetailIndent = kLabelWidth + 3;

struct Preset {
    int32_t index = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string binning;
};

// What the interface tells of one camera; `status` the failure that left the rest untold.
struct CameraFacts {
    std::string name;
    Herror status = H_MSG_OK;
    int32_t sensorWidth = 0;
    int32_t sensorHeight = 0;
    bool colour = false;
    std::vector<int32_t> depths;
    std::vector<Preset> presets;
};

bool ReadValue(int32_t handle, const char* name, Value* value) {
    std::vector<Value> values;
    if (GetParam(handle, name, &values) != H_MSG_OK || values.empty()) return false;
    *value = values.front();
    return true;
}

Herror SetValue(int32_t handle, const char* name, const Value& value) {
    const Hcpar record = RecordOf(value);
    return set_framegrabber_param(handle, name, &record, 1);
}

// A mono camera ignores the setting of its channel gains, so a red gain that the camera keeps
// shows a colour sensor. The old gain is given back.
bool KeepsRedGain(int32_t handle) {
    Value before;
    if (!ReadValue(handle, model::kRedGainParam, &before) || before.type != DOUBLE_PAR)
        return false;
    Value probe;
    probe.type = DOUBLE_PAR;
    probe.real =
        std::fabs(before.real - kProbeGain) < kGainTolerance ? kOtherProbeGain : kProbeGain;
    if (SetValue(handle, model::kRedGainParam, probe) != H_MSG_OK) return false;
    Value after;
    const bool kept = ReadValue(handle, model::kRedGainParam, &after) && after.type == DOUBLE_PAR &&
                      std::fabs(after.real - probe.real) < kGainTolerance;
    if (kept) SetValue(handle, model::kRedGainParam, before);
    return kept;
}

// Each preset the camera takes, as `resolution`, `width`, `height` and `resolution_mod` read
// it back; the preset it had is set again.
std::vector<Preset> ReadPresets(int32_t handle) {
    std::vector<Preset> presets;
    Value before;
    if (!ReadValue(handle, model::kPresetParam, &before) || before.type != LONG_PAR) return presets;
    for (int32_t index = 0; index < kMostPresets; ++index) {
        Value asked;
        asked.type = LONG_PAR;
        asked.integer = index;
        Value now, width, height, binning;
        if (SetValue(handle, model::kPresetParam, asked) != H_MSG_OK ||
            !ReadValue(handle, model::kPresetParam, &now) || now.type != LONG_PAR ||
            now.integer != index)
            break;
        if (!ReadValue(handle, model::kWidthParam, &width) ||
            !ReadValue(handle, model::kHeightParam, &height))
            break;
        Preset preset;
        preset.index = index;
        preset.width = width.integer;
        preset.height = height.integer;
        if (ReadValue(handle, model::kBinningParam, &binning)) preset.binning = binning.text;
        presets.push_back(preset);
    }
    SetValue(handle, model::kPresetParam, before);
    return presets;
}

CameraFacts LearnCamera(const std::string& iface, const std::string& name) {
    CameraFacts facts;
    facts.name = name;
    facts.status = OfferedBitDepths(iface, name, &facts.depths);
    if (facts.status != H_MSG_OK) return facts;
    OpenRequest request;
    request.iface = iface;
    request.device = name;
    int32_t handle = 0;
    facts.status = OpenCamera(request, &handle);
    if (facts.status != H_MSG_OK) return facts;
    // Open writes the sensor's size into the instance record as its full resolution.
    if (const FGInstance* instance = HStandinInstance(handle)) {
        facts.sensorWidth = instance->horizontal_resolution;
        facts.sensorHeight = instance->vertical_resolution;
    }
    facts.colour = KeepsRedGain(handle);
    facts.presets = ReadPresets(handle);
    facts.status = close_framegrabber(handle);
    return facts;
}

std::string Size(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string DescribePreset(const Preset& preset) {
    std::string text = std::to_string(preset.index) + ": " + Size(preset.width, preset.height);
    if (!preset.binning.empty() && preset.binning != model::kNoBinning)
        text += " " + preset.binning;
    return text;
}

void PrintCamera(const CameraFacts& facts) {
    std::printf("%*s %s\n", kLabelWidth, "", facts.name.c_str());
    if (facts.status != H_MSG_OK) {
        std::printf("%*s not told: %s\n", kDetailIndent, "", DescribeStatus(facts.status).c_str());
        return;
    }
    std::printf("%*s sensor %s, %s, bits per channel %s\n", kDetailIndent, "",
                Size(facts.sensorWidth, facts.sensorHeight).c_str(),
                facts.colour ? "colour" : "mono", JoinDepths(facts.depths).c_str());
    std::string presets;
    for (const Preset& preset : facts.presets)
        presets += (presets.empty() ? "" : ", ") + DescribePreset(preset);
    std::printf("%*s presets %s\n", kDetailIndent, "", presets.empty() ? "none" : presets.c_str());
}

Json JsonCamera(const CameraFacts& facts) {
    Json json;
    json["name"] = ToUtf8(facts.name);
    if (facts.status != H_MSG_OK) {
        json["status"] = facts.status;
        return json;
    }
    json["sensor"] = {{"width", facts.sensorWidth}, {"height", facts.sensorHeight}};
    json["colour"] = facts.colour;
    json["bits_per_channel"] = facts.depths;
    json["presets"] = Json::array();
    for (const Preset& preset : facts.presets) {
        json["presets"].push_back({{"index", preset.index},
                                   {"width", preset.width},
                                   {"height", preset.height},
                                   {"binning", ToUtf8(preset.binning)}});
    }
    return json;
}

void PrintLabelled(const char* label, const std::string& text) {
    std::printf("%-*s %s\n", kLabelWidth, label, text.c_str());
}

// The names wrapped into lines under the label's column.
void PrintWrapped(const std::vector<std::string>& names) {
    std::string line;
    for (const std::string& name : names) {
        if (!line.empty() && kLabelWidth + 1 + line.size() + 1 + name.size() > kLineWidth) {
            std::printf("%*s %s\n", kLabelWidth, "", line.c_str());
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += name;
    }
    if (!line.empty()) std::printf("%*s %s\n", kLabelWidth, "", line.c_str());
}

}  // namespace

int RunInfo(const std::string& iface, bool json) {
    InfoAnswer description, revision, cameras;
    for (auto [query, answer] :
         {std::pair{H_INFO_DESCRIPTION, &description}, std::pair{H_INFO_REVISION, &revision},
          std::pair{H_INFO_CAMERAS, &cameras}}) {
        Herror status = QueryInfo(iface, query, answer);
        if (status != H_MSG_OK) {
            ReportStatus("info_framegrabber " + std::to_string(query), status);
            HintCheck(iface, status);
            return kExitStatus;
        }
    }
    NameList lists[] = {
        {"parameters", "parameters", H_INFO_PARAMETERS, {}},
        {"read-only", "read_only", H_INFO_READ_ONLY, {}},
        {"write-only", "write_only", H_INFO_WRITE_ONLY, {}},
    };
    for (NameList& list : lists) {
        Herror status = QueryNames(iface, list.query, &list.names);
        if (status != H_MSG_OK) {
            ReportStatus("info_framegrabber " + std::to_string(list.query), status);
            return kExitStatus;
        }
    }
    const std::string revisionText = revision.values.empty() ? "" : FormatValue(revision.values[0]);
    std::vector<std::string> cameraNames;
    for (const Value& value : cameras.values) cameraNames.push_back(FormatValue(value));
    std::vector<CameraFacts> facts;
    for (const std::string& name : cameraNames) facts.push_back(LearnCamera(iface, name));

    if (json) {
        Json answer;
        answer["interface"] = ToUtf8(iface);
        answer["description"] = ToUtf8(description.text);
        answer["revision"] = ToUtf8(revisionText);
        answer["cameras"] = cameraNames;
        answer["camera_details"] = Json::array();
        for (const CameraFacts& camera : facts)
            answer["camera_details"].push_back(JsonCamera(camera));
        for (const NameList& list : lists) answer[list.jsonKey] = list.names;
        std::printf("%s\n", JsonLines(answer, {"camera_details"}).c_str());
        return kExitOk;
    }
    PrintLabelled("interface", iface);
    PrintLabelled("description", ToUtf8(description.text));
    PrintLabelled("revision", revisionText);
    // Without cameras the interface's own text says why.
    PrintLabelled("cameras", cameraNames.empty() ? "0 (" + ToUtf8(cameras.text) + ")"
                                                 : std::to_string(cameraNames.size()));
    for (const CameraFacts& camera : facts) PrintCamera(camera);
    for (const NameList& list : lists) {
        PrintLabelled(list.label, std::to_string(list.names.size()));
        PrintWrapped(list.names);
    }
    if (cameraNames.empty()) {
        std::fflush(stdout);
        HintCheck(iface, kStatusNoCamera);
    }
    return kExitOk;
}

}  // namespace kbacq
