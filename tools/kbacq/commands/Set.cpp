// kbacq set: values sent to an open camera and read back, with what the camera made of them.
#include <cmath>
#include <cstdio>

#include "commands/Commands.h"
#include "commands/ParamAccess.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/CameraModel.h"

namespace kbacq {
namespace {

// The line `set` prints: NAME=VALUE as the camera reports it when it holds what was asked,
// else the assignment as typed with what happened to it, for instance
// "contrast=500: the camera keeps 100" or "shutter=1999.9: cut to the integer 1999".
std::string SetReport(const std::string& assignment, const Value& sent, const Answer& before,
                      const std::vector<Value>& after, bool* taken) {
    const std::string name = assignment.substr(0, assignment.find('='));
    const std::string held = FormatValues(after, ",");
    *taken = true;
    if (after.size() != 1) return name + "=" + held;
    // An integer parameter takes a real cut toward zero.
    Value wanted = sent;
    const bool cut =
        sent.type == DOUBLE_PAR && after[0].type == LONG_PAR && std::trunc(sent.real) != sent.real;
    if (cut) {
        wanted.type = LONG_PAR;
        wanted.integer = static_cast<int32_t>(std::trunc(sent.real));
    }
    *taken = SameValue(wanted, after[0]);
    if (*taken && !cut) return name + "=" + held;
    std::string report = assignment + ": ";
    if (cut) report += "cut to the integer " + FormatValue(wanted);
    if (*taken) return report;
    if (cut) report += ", and ";
    const bool unchanged =
        before.Present() && before.values.size() == 1 && SameValue(before.values[0], after[0]);
    return report + (unchanged ? "the camera keeps " : "the camera holds ") + held;
}

}  // namespace

int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    for (const std::string& assignment : assignments) {
        const std::string asked = assignment.substr(0, assignment.find('='));
        // Read first, so that a value the camera refused can be told from one it changed.
        const Answer before = Ask(handle, asked);
        // A preset gives the region: a region value set under one would turn it into a custom
        // region, which load does not do either.
        const Answer preset = Ask(handle, model::kPresetParam);
        if (model::IsRegionField(asked) && preset.Present() && preset.values.size() == 1 &&
            preset.values[0].type == LONG_PAR && preset.values[0].integer != model::kCustomRegion) {
            std::printf(
                "%s: not taken: the preset resolution=%d gives the region, which reads %s; "
                "to set %s, set resolution=%d first\n",
                assignment.c_str(), preset.values[0].integer,
                FormatValues(before.values, ",").c_str(), model::RegionPart(asked).c_str(),
                model::kCustomRegion);
            exitCode = kExitSomeRefused;
            continue;
        }
        std::string name;
        Value sent;
        const int result = ApplySetting(handle, assignment, &name, &sent);
        if (result != kExitOk) {
            // A value refused, as load counts it; a malformed assignment stays a usage fault.
            if (exitCode == kExitOk || result == kExitUsage)
                exitCode = result == kExitStatus ? kExitSomeRefused : result;
            const std::string note = result == kExitStatus ? AccessNote(iface, name, false) : "";
            if (!note.empty()) ReportError(note);
            continue;
        }
        // What the camera now reports; write-only and generic names cannot be read back.
        const Answer after = Ask(handle, name);
        bool taken = true;
        if (after.Present())
            std::printf("%s\n", SetReport(assignment, sent, before, after.values, &taken).c_str());
        else std::printf("%s set\n", name.c_str());
        if (!taken && exitCode == kExitOk) exitCode = kExitSomeRefused;
    }
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
