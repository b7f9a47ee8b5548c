// kbacq set: values sent to an open camera by the camera model's one rule and read back, with
// what the camera made of them.
#include <algorithm>
#include <cstdio>

#include "commands/Commands.h"
#include "commands/ParamAccess.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"

namespace kbacq {

// Each line: NAME=VALUE as the camera reports it when it holds what was asked, else the
// assignment as typed with the model's words for what happened ("contrast=500: not taken: the
// camera holds 100"); a refusal goes to standard error.
int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    std::vector<std::string> writeOnly;
    if (QueryNames(iface, H_INFO_WRITE_ONLY, &writeOnly) != H_MSG_OK) writeOnly.clear();
    int exitCode = kExitOk;
    for (const std::string& assignment : assignments) {
        std::string name, text;
        if (!SplitAssignment(assignment, &name, &text)) {
            // A malformed assignment stays a usage fault, whatever else was refused.
            exitCode = kExitUsage;
            continue;
        }
        const bool readable = std::none_of(writeOnly.begin(), writeOnly.end(),
                                           [&](const std::string& w) { return SameWord(w, name); });
        const model::Applied applied = model::ApplyText(handle, name, text, readable);
        if (!applied.warning.empty()) ReportError("warning: " + applied.warning);
        if (applied.outcome != model::Outcome::kTaken && exitCode == kExitOk)
            exitCode = kExitSomeRefused;
        if (applied.outcome == model::Outcome::kRefused) {
            ReportError(assignment + ": " + model::OutcomeWords(applied));
            const std::string note = AccessNote(iface, name, false);
            if (!note.empty()) ReportError(note);
            else if (applied.status == kStatusUnknownParam)
                ReportError(ParamNameHint(iface, name, false));
        } else if (model::SaysMore(applied)) {
            std::printf("%s: %s\n", assignment.c_str(), model::OutcomeWords(applied).c_str());
        } else if (applied.readBack) {
            std::printf("%s=%s\n", name.c_str(), FormatValue(applied.held).c_str());
        } else {
            std::printf("%s set\n", name.c_str());
        }
    }
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
