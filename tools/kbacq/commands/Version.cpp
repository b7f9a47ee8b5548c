// What kbacq tells of itself with no camera: `kbacq --version` (kbacq's own version and, where
// the interface is found, its revision and the files loaded for it, the interface library and
// the camera SDK, as `check` names them) and the words bash completion offers.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "core/Values.h"
#include "sdk/SdkSetup.h"

namespace kbacq {
namespace {

std::string Line(const char* label, const std::string& text) {
    char start[32];
    std::snprintf(start, sizeof start, "%-*s ", kLabelWidth, label);
    return start + text + "\n";
}

}  // namespace

std::string VersionText(const std::string& iface) {
    std::string text = std::string("kbacq ") + KB_VERSION + "\n";
    InfoAnswer revision;
    const Herror status = QueryInfo(iface, H_INFO_REVISION, &revision);
    std::string loaded;
    for (const HStandinInterfaceTry& entry : InterfaceTries(iface))
        if (std::string(entry.outcome) == "loads")
            loaded = std::string(entry.path) + " (" + entry.origin + ")";
    if (status == H_STANDIN_ERR_NO_INTERFACE)
        return text + Line("interface", Abridged(iface) + ": not found (`kbacq check` says why)");
    if (status != H_MSG_OK) {
        text += Line("interface", Abridged(iface) + ": " + DescribeStatus(status));
        if (!loaded.empty()) text += Line("loaded", loaded);
        return text + Line("SDK library", "not loaded (`kbacq check` says why)");
    }
    const std::string number =
        revision.values.empty() ? ToUtf8(revision.text) : FormatValue(revision.values.front());
    text += Line("interface", Abridged(iface) + ", revision " + number);
    if (!loaded.empty()) text += Line("loaded", loaded);
    // The interface registered, so it holds the SDK at the path its registry gives, which
    // kbacq composes as the interface does.
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    if (setup.directorySource != SdkDirectorySource::kNone && setup.libraryPathFits)
        text += Line("SDK library", std::string(setup.libraryPath) +
                                        (setup.directorySource == SdkDirectorySource::kSdkPath
                                             ? " (from \"SdkPath\")"
                                             : " (from the current directory)"));
    return text;
}

std::vector<std::string> CompletionKinds() { return {"parameters", "settable", "devices"}; }

int PrintCompletionWords(const std::string& iface, const std::string& kind) {
    std::vector<std::string> names, readOnly;
    Herror status =
        QueryNames(iface, kind == "devices" ? H_INFO_CAMERAS : H_INFO_PARAMETERS, &names);
    if (status == H_MSG_OK && kind == "settable")
        status = QueryNames(iface, H_INFO_READ_ONLY, &readOnly);
    if (status != H_MSG_OK) {
        ReportStatus("info_framegrabber", status);
        return kExitStatus;
    }
    for (const std::string& name : names)
        if (std::find(readOnly.begin(), readOnly.end(), name) == readOnly.end())
            std::printf("%s\n", name.c_str());
    return kExitOk;
}

}  // namespace kbacq
