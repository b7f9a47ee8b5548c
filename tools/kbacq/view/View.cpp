// kbacq view: the camera live in the browser. Opens the camera as `grab` does, serves the page
// on the loopback address and grabs until Ctrl-C.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "View.h"

#include "CameraSession.h"
#include "Catalogue.h"
#include "Security.h"
#include "Server.h"
#include "commands/Commands.h"
#include "platform/Browser.h"
#include "platform/Interrupt.h"

namespace kbacq {
namespace {

// `openValues` runs parallel to `params`: entry i holds what parameter i held at open, and is
// empty when that parameter is not readable.
struct OpenedCamera {
    int32_t handle = 0;
    std::vector<view::ParamInfo> params;
    std::vector<std::vector<Value>> openValues;
};

// Opens, notes what every parameter holds at open, then applies the depth and the settings.
int OpenAndConfigure(const std::string& iface, const ViewOptions& options,
                     const PendingSettings* pending, OpenedCamera* camera) {
    OpenRequest request;
    request.iface = iface;
    request.device = options.device;
    request.colorSpace = options.colorSpace;
    request.bitsPerChannel = kOpenBits;
    if (!OpenAndReport(request, &camera->handle)) return kExitStatus;
    const Herror status = view::ReadCatalogue(iface, camera->handle, &camera->params);
    if (status != H_MSG_OK) {
        ReportStatus("info_framegrabber", status);
        return CloseCamera(camera->handle, kExitStatus);
    }
    for (const view::ParamInfo& param : camera->params) {
        std::vector<Value> values;
        if (param.readable) GetParam(camera->handle, param.name, &values);
        camera->openValues.push_back(std::move(values));
    }
    int result = SetBitsAfterOpen(camera->handle, options.bits);
    // Values of the file the camera does not take are named; the view still runs.
    if (result == kExitOk && pending != nullptr) {
        if (ApplyOpeningFile(iface, camera->handle, options, *pending) == kExitBadSettings)
            result = kExitBadSettings;
    }
    for (const std::string& assignment : options.settings) {
        if (result != kExitOk) break;
        std::string name;
        result = ApplySetting(iface, camera->handle, assignment, &name);
        // A value not taken is named; the view still runs, as with a settings file.
        if (result == kExitSomeRefused) result = kExitOk;
    }
    if (result != kExitOk) return CloseCamera(camera->handle, result);
    return kExitOk;
}

// The page in the user's browser; when none opens, the view serves on and says where to go.
void OpenPage(const std::string& url) {
    const auto byHand = [url](const std::string& why) {
        std::fprintf(stderr, "kbacq view: no browser opened (%s); open %s by hand\n", why.c_str(),
                     url.c_str());
        std::fflush(stderr);
    };
    const std::string why = OpenInBrowser(url, byHand);
    if (!why.empty()) byHand(why);
}

}  // namespace

int RunView(const std::string& iface, const ViewOptions& given) {
    return RunView(iface, given, ViewLaunch{});
}

int RunView(const std::string& iface, const ViewOptions& given, const ViewLaunch& launch) {
    // A settings file is read whole first; it names the device, colour space and bits to open.
    ViewOptions options = given;
    PendingSettings pending;
    const bool withSettings = !options.settingsFile.empty();
    if (withSettings) {
        if (!ReadSettingsFile(options.settingsFile, &pending)) return kExitBadSettings;
        TakeFileOrigin(pending.origin, &options);
    }
    if (!BitsOffered(options.colorSpace, options.bits)) return kExitUsage;
    view::ServerOptions serverOptions;
    serverOptions.listen = options.listen;
    serverOptions.port = options.port;
    serverOptions.token = view::RandomToken();
    if (serverOptions.token.empty()) {
        ReportError("the system gives no random numbers for the page's token");
        return kExitListen;
    }
    const std::string device = ResolveDeviceName(iface, options.device);
    // Asked before the camera opens for the view, as grab asks; a camera that does not answer
    // is reported by that open.
    int32_t sampleBits = 0;
    std::vector<int32_t> depths;
    SampleBits(iface, options.device, options.colorSpace, options.bits, &sampleBits, &depths);
    serverOptions.sampleBits = sampleBits;
    // The page's recordings go into this directory, made now so that a fault shows at once.
    std::filesystem::path recordDir;
    if (!options.recordDir.empty() && !MakeDirectory(options.recordDir, &recordDir))
        return kExitFile;
    int exitCode = kExitOk;
    {
        view::ViewServer server(serverOptions, device);
        std::string error;
        if (!server.Listen(&error)) {
            ReportError(error);
            exitCode = kExitListen;
        }
        OpenedCamera opened;
        if (exitCode == kExitOk)
            exitCode = OpenAndConfigure(iface, options, withSettings ? &pending : nullptr, &opened);
        if (exitCode == kExitOk) {
            view::CameraSetup setup;
            setup.iface = iface;
            setup.device = device;
            setup.colorSpace = options.colorSpace;
            setup.bits = options.bits;
            setup.sampleBits = sampleBits;
            setup.recordDir = recordDir;
            setup.recordPrefix = SafeFileName(device);
            setup.recordBufferBytes = static_cast<size_t>(options.recordBufferMiB) << 20;
            std::atomic<bool> interrupted{false};
            // Alive until the camera is closed, so that a second signal while it closes is only
            // absorbed; a stop posted before the server runs ends its run at once.
            InterruptWatch watch([&server, &interrupted] {
                interrupted = true;
                server.Stop();
            });
            uint32_t frames = 0, timeouts = 0;
            {
                view::CameraSession camera(
                    opened.handle, setup, opened.params, opened.openValues,
                    [&server](std::shared_ptr<const view::Frame> frame) {
                        server.PublishFrame(std::move(frame));
                    },
                    [&server](view::Json message) { server.Broadcast(std::move(message)); });
                server.SetCamera(&camera);
                camera.Start();
                std::printf("kbacq view: %s live at %s\n", device.c_str(), server.Url().c_str());
                if (!view::IsLoopback(options.listen))
                    std::printf(
                        "kbacq view: listening on %s, not the loopback address: other machines reach "
                        "the page, and whoever has the URL's token controls the camera\n",
                        options.listen.c_str());
                if (!recordDir.empty())
                    std::printf("kbacq view: the page's Record button records into %s\n",
                                recordDir.string().c_str());
                std::printf("kbacq view: Ctrl-C ends the view\n");
                std::fflush(stdout);
                if (launch.openBrowser) OpenPage(server.Url());
                server.Run();
                camera.Stop();
                frames = camera.Frames();
                timeouts = camera.Timeouts();
            }
            std::printf("%-*s %u\n", kLabelWidth, "frames", frames);
            std::printf("%-*s %u\n", kLabelWidth, "time-outs", timeouts);
            const int ending = interrupted ? InterruptExitCode(watch.First()) : kExitOk;
            if (interrupted)
                std::printf("%-*s by %s\n", kLabelWidth, "interrupted",
                            InterruptName(watch.First()));
            exitCode = CloseCamera(opened.handle, ending);
            if (exitCode == ending) std::printf("%-*s closed\n", kLabelWidth, "camera");
            std::fflush(stdout);
        }
    }
    return exitCode;
}

}  // namespace kbacq
