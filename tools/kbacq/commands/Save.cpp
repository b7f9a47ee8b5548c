// kbacq save: the read-write parameters of an open camera kept in a settings file, after the
// settings file it is given, if any, has been applied.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/Commands.h"
#include "core/Files.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"

namespace kbacq {
namespace {

// Written whole or not at all, as frame files are: a failed write leaves no cut file behind.
bool WriteWhole(const std::string& path, const std::string& text) {
    std::string reason;
    const bool written = WriteFileWhole(
        path,
        [&](FILE* file, std::string* why) {
            if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
            *why = std::strerror(errno);
            return false;
        },
        &reason);
    if (!written) ReportError(path + ": cannot be written");
    return written;
}

}  // namespace

int RunSave(const std::string& iface, const std::string& file, const SaveOptions& given) {
    SaveOptions options = given;
    PendingSettings pending;
    const bool withSettings = !options.settingsFile.empty();
    if (withSettings) {
        if (!ReadSettingsFile(options.settingsFile, &pending)) return kExitBadSettings;
        TakeFileOrigin(pending.origin, &options);
    }
    OpenRequest request;
    request.iface = iface;
    request.device = options.device;
    request.colorSpace = options.colorSpace;
    request.bitsPerChannel = kOpenBits;
    const int32_t bits = options.bits;

    int32_t handle = 0;
    if (!OpenAndReport(request, &handle)) return kExitStatus;
    if (SetBitsAfterOpen(handle, bits) != kExitOk) return CloseCamera(handle, kExitStatus);
    int exitCode = kExitOk;
    if (withSettings) {
        exitCode = ApplySettingsFile(iface, handle, pending);
        if (exitCode == kExitBadSettings) return CloseCamera(handle, exitCode);
    }

    const std::string device = ResolveDeviceName(iface, request.device);
    Settings settings;
    std::vector<std::pair<std::string, Herror>> leftOut;
    if (CameraSettings(iface, handle, device, request.colorSpace, bits, &settings, &leftOut) !=
        H_MSG_OK)
        return CloseCamera(handle, kExitStatus);
    for (const auto& [name, status] : leftOut) {
        // The rest is still kept.
        ReportStatus("get " + name + " (left out of " + file + ")", status);
        if (exitCode == kExitOk) exitCode = kExitStatus;
    }
    if (!WriteWhole(file, WriteSettings(settings))) return CloseCamera(handle, kExitFile);
    std::printf("%-*s %zu parameters of %s in %s\n", kLabelWidth, "saved", settings.values.size(),
                device.c_str(), file.c_str());
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
