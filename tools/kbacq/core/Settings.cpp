// Settings files against an open camera: read, checked, applied in an order that works and read
// back, and the camera's own settings as `kbacq save` keeps them.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/Settings.h"

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"

namespace kbacq {
namespace {

constexpr const char* kNetworkMark = "@ETH";  // a network camera's name, "@ETH", its address

using model::IsRegionField;
using model::kCustomRegion;
using model::RegionPart;

std::vector<ParamSchema> SchemaOf(const std::vector<CameraParam>& params) {
    std::vector<ParamSchema> schema;
    for (const CameraParam& param : params) schema.push_back(param.schema);
    return schema;
}

std::string Assignment(const Setting& setting) {
    return setting.name + "=" + FormatValue(setting.value);
}

// "2024-05-01T12:00:00Z".
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

std::string PlaceText(const std::string& path, const SettingsProblem& problem) {
    return path + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
           problem.text;
}

// "a FIFO", "a directory": what a path that is no regular file names.
std::string KindOf(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::directory: return "a directory";
        case file_type::fifo: return "a FIFO";
        case file_type::socket: return "a socket";
        case file_type::character: return "a character device";
        case file_type::block: return "a block device";
        default: return "a special file";
    }
}

}  // namespace

Herror DescribeCamera(const std::string& iface, int32_t handle, std::vector<CameraParam>* params) {
    ParamLists lists;
    int32_t failedQuery = 0;
    if (Herror status = QueryParamLists(iface, &lists, &failedQuery); status != H_MSG_OK) {
        ReportStatus("info_framegrabber " + std::to_string(failedQuery), status);
        return status;
    }
    const auto& [all, readOnly, writeOnly] = lists;
    params->clear();
    for (const std::string& name : all) {
        if (std::find(readOnly.begin(), readOnly.end(), name) != readOnly.end() ||
            std::find(writeOnly.begin(), writeOnly.end(), name) != writeOnly.end())
            continue;
        CameraParam param;
        std::vector<Value> values;
        param.readStatus = GetParam(handle, name, &values);
        if (param.readStatus == H_MSG_OK && values.size() == 1) param.now = values[0];
        else if (param.readStatus == H_MSG_OK) param.readStatus = H_STANDIN_ERR_BAD_ANSWER;
        param.schema =
            model::SchemaOf(name, model::ReadMetadata(handle, name),
                            param.readStatus == H_MSG_OK ? values : std::vector<Value>{});
        params->push_back(std::move(param));
    }
    return H_MSG_OK;
}

std::string ModelOf(const std::string& device) {
    return device.substr(0, device.find(kNetworkMark));
}

const Setting* FindSetting(const Settings& settings, const char* name) {
    for (const Setting& setting : settings.values)
        if (SameWord(setting.name, name)) return &setting;
    return nullptr;
}

void ReportWarnings(const std::string& path, const Settings& settings) {
    for (const SettingsProblem& warning : settings.warnings) {
        SettingsProblem shown = warning;
        shown.text = "warning: " + warning.text;
        ReportError(PlaceText(path, shown));
    }
}

// What sets a region value that a preset would give instead.
std::string PresetFix(const Setting& setting) {
    return "to set " + RegionPart(setting.name) +
           ", write \"resolution\": " + std::to_string(kCustomRegion);
}

std::string PresetText(int32_t preset) {
    return "the preset \"resolution\": " + std::to_string(preset);
}

// Checks `pending` against the open camera; false, reported with the file's places, when it
// does not pass.
bool CheckSettings(const PendingSettings& pending, const std::vector<CameraParam>& params,
                   Settings* settings, SettingsOutcome* outcome) {
    std::vector<SettingsProblem> problems;
    const std::vector<ParamSchema> schema = SchemaOf(params);
    if (ReadSettings(pending.text, &schema, settings, &problems)) return true;
    if (outcome != nullptr) {
        outcome->problems = std::move(problems);
        return false;
    }
    for (const SettingsProblem& problem : problems) ReportError(PlaceText(pending.path, problem));
    ReportError(pending.path + ": nothing applied");
    return false;
}

bool ReadSettingsFile(const std::string& path, PendingSettings* pending) {
    pending->path = path;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        ReportError(path + ": cannot be read: " + error.message());
        return false;
    }
    // Never opened: a FIFO would wait for a writer, a device give bytes without end.
    if (status.type() != std::filesystem::file_type::regular) {
        ReportError(path + ": not a regular file but " + KindOf(status.type()) +
                    "; give the path of a settings file (kbacq save writes one)");
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ReportError(path + ": cannot be read: " + std::strerror(errno) +
                    "; give a settings file this user may read");
        return false;
    }
    // One byte more than the bound tells a file too large, even one that grows while it is read.
    std::string text(kMaxSettingsBytes + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        ReportError(path + ": cannot be read: " + std::strerror(readError));
        return false;
    }
    if (got > kMaxSettingsBytes) {
        ReportError(path + ": larger than " + std::to_string(kMaxSettingsBytes >> 20) +
                    " MiB, no settings file");
        return false;
    }
    text.resize(got);
    pending->text = std::move(text);
    Settings origin;
    std::vector<SettingsProblem> problems;
    if (!ReadSettings(pending->text, nullptr, &origin, &problems)) {
        for (const SettingsProblem& problem : problems) ReportError(PlaceText(path, problem));
        ReportError(path + ": nothing applied");
        return false;
    }
    pending->origin = origin.origin;
    return true;
}

int ApplySettingsFile(const std::string& iface, int32_t handle, const PendingSettings& pending,
                      const std::vector<std::string>& skip, SettingsOutcome* outcome) {
    std::vector<CameraParam> params;
    if (DescribeCamera(iface, handle, &params) != H_MSG_OK) return kExitBadSettings;
    Settings settings;
    if (!CheckSettings(pending, params, &settings, outcome)) return kExitBadSettings;
    std::erase_if(settings.values, [&](const Setting& setting) {
        for (const std::string& name : skip)
            if (SameWord(name, setting.name)) return true;
        return false;
    });
    std::erase_if(settings.warnings, [&](const SettingsProblem& warning) {
        return std::none_of(
            settings.values.begin(), settings.values.end(), [&](const Setting& setting) {
                return setting.line == warning.line && setting.column == warning.column;
            });
    });

    // A preset gives the region; a custom one is built from the file's binning, size and offsets.
    const Setting* resolution = FindSetting(settings, "resolution");
    const bool preset = resolution != nullptr && resolution->value.integer != kCustomRegion;
    const Setting* binning = FindSetting(settings, "resolution_mod");
    const int32_t factor = binning != nullptr ? model::BinningFactor(binning->value.text) : 1;

    SettingsOutcome own;
    SettingsOutcome& result = outcome != nullptr ? *outcome : own;
    result = SettingsOutcome{};
    result.warnings = settings.warnings;
    if (outcome == nullptr) ReportWarnings(pending.path, settings);
    const auto refuse = [&](const Setting& setting, Herror status, std::string detail) {
        result.refused.push_back(
            {setting.name, setting.line, Assignment(setting), status, std::move(detail)});
    };
    std::vector<bool> refused(settings.values.size(), false);
    for (size_t i = 0; i < settings.values.size(); ++i) {
        const Setting& setting = settings.values[i];
        if (preset && IsRegionField(setting.name)) continue;
        const Value value = model::SendForm(setting.name, setting.value, factor);
        const Hcpar record = RecordOf(value);
        Herror status = set_framegrabber_param(handle, setting.name.c_str(), &record, 1);
        if (status != H_MSG_OK) {
            refused[i] = true;
            refuse(setting, status, DescribeStatus(status));
        }
        // The interface keeps a region the camera refused in its own record, which the next
        // region value would send again; reading the region puts the camera's back in its place.
        if (IsRegionField(setting.name)) {
            std::vector<Value> region;
            GetParam(handle, setting.name, &region);
        }
    }
    // What the camera holds now: a value it adjusted, or one it lacks (the colour settings of a
    // mono camera, a preset it does not have), reads back otherwise.
    for (size_t i = 0; i < settings.values.size(); ++i) {
        if (refused[i]) continue;
        const Setting& setting = settings.values[i];
        std::vector<Value> read;
        Herror status = GetParam(handle, setting.name, &read);
        if (status != H_MSG_OK || read.size() != 1) {
            refuse(setting, status, "set, but reading it back: " + DescribeStatus(status));
            continue;
        }
        if (!SameValue(setting.value, read[0])) {
            if (preset && IsRegionField(setting.name))
                refuse(setting, H_MSG_OK,
                       "not taken: " + PresetText(resolution->value.integer) +
                           " gives the region, which reads " + FormatValue(read[0]) + "; " +
                           PresetFix(setting));
            else
                refuse(setting, H_MSG_OK,
                       "not taken by this camera, which reads " + FormatValue(read[0]));
            continue;
        }
        ++result.applied;
    }
    result.total = settings.values.size();
    if (outcome == nullptr) {
        for (const SettingsOutcome::Refusal& refusal : result.refused)
            ReportError(pending.path + ":" + std::to_string(refusal.line) + ": " +
                        refusal.assignment + ": " + refusal.detail);
        std::printf("%-*s %zu of %zu applied from %s\n", kLabelWidth, "settings", result.applied,
                    result.total, pending.path.c_str());
        std::fflush(stdout);
    }
    if (result.applied == result.total) return kExitOk;
    return result.applied == 0 ? kExitNoneApplied : kExitSomeRefused;
}

Herror CameraSettings(const std::string& iface, int32_t handle, const std::string& device,
                      const std::string& colorSpace, int32_t bits, Settings* saved,
                      std::vector<std::pair<std::string, Herror>>* leftOut) {
    std::vector<CameraParam> params;
    const Herror described = DescribeCamera(iface, handle, &params);
    if (described != H_MSG_OK) return described;
    Settings& settings = *saved;
    settings = Settings{};
    settings.origin.device = device;
    settings.origin.model = ModelOf(device);
    std::vector<Value> space;
    settings.origin.colorSpace =
        GetParam(handle, "color_space", &space) == H_MSG_OK && space.size() == 1 ? space[0].text
                                                                                 : colorSpace;
    settings.origin.bitsPerChannel = bits;
    settings.origin.iface = iface;
    InfoAnswer revision;
    if (QueryInfo(iface, H_INFO_REVISION, &revision) == H_MSG_OK && !revision.values.empty())
        settings.origin.revision = FormatValue(revision.values[0]);
    settings.origin.saved = UtcNow();
    leftOut->clear();
    for (const CameraParam& param : params) {
        if (param.readStatus != H_MSG_OK) {
            leftOut->emplace_back(param.schema.name, param.readStatus);
            continue;
        }
        Setting setting;
        setting.name = param.schema.name;
        setting.value = param.now;
        settings.values.push_back(std::move(setting));
    }
    return H_MSG_OK;
}

}  // namespace kbacq
