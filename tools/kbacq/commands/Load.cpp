// kbacq load: a settings file applied to a camera and read back, or with --dry-run checked
// against it and what would change listed.
#include <cstdio>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"

namespace kbacq {

int RunLoad(const std::string& iface, const std::string& file, const LoadOptions& options) {
    PendingSettings pending;
    if (!ReadSettingsFile(file, &pending)) return kExitBadSettings;
    // The colour space is a parameter of the file like any other; the camera opens as it would.
    OpenRequest request;
    request.iface = iface;
    request.device = !options.deviceGiven && !pending.origin.device.empty() ? pending.origin.device
                                                                            : options.device;
    request.colorSpace = kDefaultWord;
    request.bitsPerChannel = kOpenBits;
    int32_t handle = 0;
    if (!OpenAndReport(request, &handle)) {
        if (!options.deviceGiven && !pending.origin.device.empty())
            ReportError(file + " names the device " + pending.origin.device +
                        "; --device loads it on another camera");
        return kExitStatus;
    }
    const std::string device = ResolveDeviceName(iface, request.device);
    const std::string model = ModelOf(device);
    if (!pending.origin.model.empty() && !SameWord(pending.origin.model, model))
        ReportError(file + " comes from a " + Abridged(pending.origin.model) +
                    ", this camera is a " + model + ": what it does not take is named below");

    if (!options.dryRun) return CloseCamera(handle, ApplySettingsFile(iface, handle, pending));

    std::vector<CameraParam> params;
    if (DescribeCamera(iface, handle, &params) != H_MSG_OK) return CloseCamera(handle, kExitStatus);
    Settings settings;
    if (!CheckSettings(pending, params, &settings)) return CloseCamera(handle, kExitBadSettings);
    ReportWarnings(file, settings);
    // The checks that applying makes, without sending: a value the camera would not take is
    // named in the words applying would give.
    const model::RegionContext region = FileRegion(settings, handle);
    size_t changes = 0;
    for (const Setting& setting : settings.values) {
        for (const CameraParam& param : params) {
            if (param.schema.name != setting.name) continue;
            const bool read = param.readStatus == H_MSG_OK;
            const model::Applied applied =
                model::CheckValue(param.schema, setting.value, region, read ? &param.now : nullptr);
            if (applied.outcome != model::Outcome::kTaken) {
                ReportError(file + ":" + std::to_string(setting.line) + ": " + setting.name + "=" +
                            FormatValue(setting.value) + ": " + model::OutcomeWords(applied));
                break;
            }
            if (read && SameValue(applied.wanted, param.now)) break;
            const std::string now = read ? FormatValue(param.now) : "?";
            std::printf("%s: %s -> %s\n", setting.name.c_str(), now.c_str(),
                        FormatValue(setting.value).c_str());
            ++changes;
            break;
        }
    }
    std::printf("%-*s %zu of %zu would change on %s; nothing applied (--dry-run)\n", kLabelWidth,
                "settings", changes, settings.values.size(), device.c_str());
    return CloseCamera(handle, kExitOk);
}

}  // namespace kbacq
