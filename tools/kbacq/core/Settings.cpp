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
#include "model/Apply.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"

namespace kbacq {
namespace {

// Carries a settings file to an open camera, and a camera's settings back out. Loading takes two
// steps: ReadSettingsFile reads and checks the text without a camera, then ApplySettingsFile
// describes the camera, checks the same text against its parameters, sends the values and reads
// each one back. PendingSettings carries path, text and origin from the first step to the second.
// Saving goes through CameraSettings, which rests on the same DescribeCamera, so a parameter left
// out there can be neither loaded nor saved.
constexpr const char* kNetworkMark = "@ETH";  // a network camera's name, "@ETH", its address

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
    // Stays empty when gmtime cannot convert the time; WriteSettings then leaves the member out of
    // the file.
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

// Compares names exactly, where FindSetting ignores case: ReadSettings has already put the
// camera's own spelling into the setting. The reference points into `params` or to the static
// empty schema, so `params` must outlive its use.
const ParamSchema& SchemaFor(const std::vector<CameraParam>& params, const Setting& setting) {
    static const ParamSchema kNone;
    for (const CameraParam& param : params)
        if (param.schema.name == setting.name) return param.schema;
    return kNone;
}

model::RegionContext FileRegion(const Settings& settings, int32_t handle) {
    model::RegionContext region;
    // Only the binning is taken from the camera. A file that names no preset leaves the context's
    // default in place, whatever preset the camera holds.
    region.binning = model::ReadRegionContext(handle).binning;
    if (const Setting* preset = FindSetting(settings, model::kPresetParam))
        region.preset = preset->value.integer;
    if (const Setting* binning = FindSetting(settings, model::kBinningParam))
        region.binning = model::BinningFactor(binning->value.text);
    return region;
}

Herror DescribeCamera(const std::string& iface, int32_t handle, std::vector<CameraParam>* params) {
    ParamLists lists;
    int32_t failedQuery = 0;
    if (Herror status = QueryParamLists(iface, &lists, &failedQuery); status != H_MSG_OK) {
        ReportStatus("info_framegrabber " + std::to_string(failedQuery), status);
        return status;
    }
    const auto& [all, readOnly, writeOnly] = lists;
    // Cleared only once the queries have succeeded; after a failed one the caller's list is as it
    // was.
    params->clear();
    for (const std::string& name : all) {
        // A value has to make the round trip: a read-only parameter could not be sent, a
        // write-only one could not be read back.
        if (std::find(readOnly.begin(), readOnly.end(), name) != readOnly.end() ||
            std::find(writeOnly.begin(), writeOnly.end(), name) != writeOnly.end())
            continue;
        CameraParam param;
        std::vector<Value> values;
        param.readStatus = GetParam(handle, name, &values);
        // Exactly one value counts as an answer; none or several turn into an error status. `now`
        // therefore means something only while readStatus is H_MSG_OK.
        if (param.readStatus == H_MSG_OK && values.size() == 1) param.now = values[0];
        else if (param.readStatus == H_MSG_OK) param.readStatus = H_STANDIN_ERR_BAD_ANSWER;
        param.schema =
            model::SchemaOf(name, model::ReadMetadata(handle, name),
                            param.readStatus == H_MSG_OK ? values : std::vector<Value>{});
        // A parameter that failed to read is kept too: a file may still set it, and CameraSettings
        // lists it as left out.
        params->push_back(std::move(param));
    }
    return H_MSG_OK;
}

std::string ModelOf(const std::string& device) {
    // Without the mark, find answers npos and substr keeps the whole name; "cam@ETH..." gives
    // "cam".
    return device.substr(0, device.find(kNetworkMark));
}

// The pointer leads into settings.values, so adding or erasing settings may invalidate it; null
// when the name is absent.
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

// Checks `pending` against the open camera; false, reported with the file's places, when it
// does not pass.
bool CheckSettings(const PendingSettings& pending, const std::vector<CameraParam>& params,
                   Settings* settings, SettingsOutcome* outcome) {
    std::vector<SettingsProblem> problems;
    const std::vector<ParamSchema> schema = SchemaOf(params);
    // This second reading has the schema that ReadSettingsFile lacked, so names, types and word
    // lists are checked now. `settings` is filled only when the whole text passes.
    if (ReadSettings(pending.text, &schema, settings, &problems)) return true;
    // A caller that gives an outcome gets the problems in it and words them itself; nothing is
    // printed here.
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
    // status follows symbolic links, so a link to a regular file is accepted.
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
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        ReportError(path + ": cannot be read: " + std::strerror(readError));
        return false;
    }
    if (got > kMaxSettingsBytes) {
        // The shift turns bytes into MiB: 1048576 >> 20 is 1.
        ReportError(path + ": larger than " + std::to_string(kMaxSettingsBytes >> 20) +
                    " MiB, no settings file");
        return false;
    }
    text.resize(got);
    pending->text = std::move(text);
    Settings origin;
    std::vector<SettingsProblem> problems;
    // With no schema, this checks the JSON, the version and the origin, and that the parameters
    // are an object, but not the parameters themselves. The origin is thus known without a camera.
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
    // Skipping comes after the check, so a skipped setting must still be valid for this camera. It
    // counts neither as applied nor in the total.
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

    // Taken after the skipping, so a skipped preset or binning does not shape the region.
    const model::RegionContext region = FileRegion(settings, handle);
    SettingsOutcome own;
    // Without a caller's outcome the figures go to a local one and are printed at the end; the
    // work between is the same.
    SettingsOutcome& result = outcome != nullptr ? *outcome : own;
    result = SettingsOutcome{};
    result.warnings = settings.warnings;
    if (outcome == nullptr) ReportWarnings(pending.path, settings);
    // All are sent first, then all read back: what the camera holds at the end is what counts.
    std::vector<model::Applied> applied;
    // ReadSettings left the values sorted for applying, and erase_if keeps that order. applied[i]
    // belongs to settings.values[i], which the loop below relies on.
    for (const Setting& setting : settings.values)
        applied.push_back(
            model::SendValue(handle, SchemaFor(params, setting), setting.value, region));
    for (size_t i = 0; i < settings.values.size(); ++i) {
        model::ReadBack(handle, &applied[i]);
        const Setting& setting = settings.values[i];
        if (applied[i].outcome == model::Outcome::kTaken) {
            ++result.applied;
            continue;
        }
        // Only a refusal hands on its status. Another value that was not taken gets H_MSG_OK, so
        // its detail, not the status, tells what happened.
        const Herror status =
            applied[i].outcome == model::Outcome::kRefused ? applied[i].status : H_MSG_OK;
        result.refused.push_back({setting.name, setting.line, Assignment(setting), status,
                                  model::OutcomeWords(applied[i])});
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
    // Equality is tested first, so that a file with nothing left to apply, 0 of 0, ends as
    // kExitOk. Of five settings, three taken give kExitSomeRefused and none taken
    // kExitNoneApplied.
    if (result.applied == result.total) return kExitOk;
    return result.applied == 0 ? kExitNoneApplied : kExitSomeRefused;
}

Herror CameraSettings(const std::string& iface, int32_t handle, const std::string& device,
                      const std::string& colorSpace, int32_t bits, Settings* saved,
                      std::vector<std::pair<std::string, Herror>>* leftOut) {
    std::vector<CameraParam> params;
    // On failure `saved` and `leftOut` are returned untouched; both are reset only after this.
    const Herror described = DescribeCamera(iface, handle, &params);
    if (described != H_MSG_OK) return described;
    Settings& settings = *saved;
    settings = Settings{};
    settings.origin.device = device;
    settings.origin.model = ModelOf(device);
    std::vector<Value> space;
    // The camera's own answer comes first; the caller's `colorSpace` stands in when the read fails
    // or gives other than one value.
    settings.origin.colorSpace =
        GetParam(handle, "color_space", &space) == H_MSG_OK && space.size() == 1 ? space[0].text
                                                                                 : colorSpace;
    settings.origin.bitsPerChannel = bits;
    settings.origin.iface = iface;
    InfoAnswer revision;
    // The revision is optional: without an answer it stays empty and the save goes on.
    if (QueryInfo(iface, H_INFO_REVISION, &revision) == H_MSG_OK && !revision.values.empty())
        settings.origin.revision = FormatValue(revision.values[0]);
    settings.origin.saved = UtcNow();
    leftOut->clear();
    for (const CameraParam& param : params) {
        // One unreadable parameter does not fail the save; it goes to `leftOut` with its status,
        // for the caller to tell.
        if (param.readStatus != H_MSG_OK) {
            leftOut->emplace_back(param.schema.name, param.readStatus);
            continue;
        }
        Setting setting;
        setting.name = param.schema.name;
        setting.value = param.now;
        // Kept in the camera's order; WriteSettings sorts its own copy for applying.
        settings.values.push_back(std::move(setting));
    }
    return H_MSG_OK;
}

}  // namespace kbacq
