// kbacq: the command line of the acquisition interface, driven through HALCON's operators.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "platform/Console.h"

namespace {

constexpr int32_t kMaxCount = 1000000;
constexpr int32_t kMaxTimeoutMs = 32767;
constexpr int32_t kWaitWithoutLimit = -1;

struct Commands {
    CLI::App* info = nullptr;
    CLI::App* params = nullptr;
    CLI::App* get = nullptr;
    CLI::App* set = nullptr;
    CLI::App* grab = nullptr;
    CLI::App* check = nullptr;
    CLI::App* save = nullptr;
    CLI::App* load = nullptr;
    CLI::App* view = nullptr;
};

void AddDevice(CLI::App* command, std::string* device) {
    command
        ->add_option("-d,--device", *device,
                     "camera device name as `kbacq info` lists it; \"default\" is the first")
        ->capture_default_str();
}

// --color-space and --bits of the commands that open the camera for frames or settings: the
// colour spaces and depths kbacq offers, any letter case taken for a colour space.
void AddColorSpace(CLI::App* command, std::string* colorSpace, const std::string& lead) {
    const std::vector<std::string> offered = kbacq::OfferedColorSpaces();
    command->add_option("--color-space", *colorSpace, lead + kbacq::ChoicesText(offered))
        ->transform(CLI::IsMember(offered, CLI::ignore_case))
        ->capture_default_str();
}

void AddBits(CLI::App* command, int32_t* bits, const std::string& help) {
    command->add_option("--bits", *bits, help)
        ->check(CLI::IsMember(kbacq::OfferedBits()))
        ->capture_default_str();
}

int RunCommandLine(int argc, char** argv) {
    CLI::App app{
        "kbacq: cameras, parameters and frames through the HALCON acquisition interface "
        "(the simulated cameras unless the registry names another SDK)",
        "kbacq"};
    app.footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kEvery));
    const std::string sharedExitCodes = kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kOtherCommand);
    app.require_subcommand(1);
    // CLI11 on Windows takes "/x" for an option; there as here it is a path (forward slashes
    // name files on Windows too), and every option is written --x or -x. The subcommands take
    // this from the app as they are added.
    app.allow_windows_style_options(false);
    // A repeated option takes its last value, so wrappers can put defaults first.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string iface = kbacq::kDefaultInterface;
    app.add_option("--interface", iface, "acquisition interface name or library path")
        ->capture_default_str();

    Commands commands;
    bool json = false;
    std::string device = kbacq::kDefaultDevice;
    std::vector<std::string> names;

    commands.info = app.add_subcommand(
        "info", "the interface's description and revision, its cameras and its parameter lists");
    commands.info->add_flag("--json", json, "print JSON");
    commands.info->footer(sharedExitCodes);

    commands.params = app.add_subcommand(
        "params", "every parameter: access, current value, range, value list, description");
    AddDevice(commands.params, &device);
    commands.params->add_flag("--json", json, "print JSON");
    bool wide = false;
    commands.params->add_flag("--wide", wide,
                              "every column whole, however wide (on a terminal the table is cut to "
                              "its width; COLUMNS sets another)");
    commands.params->footer(sharedExitCodes);

    commands.get = app.add_subcommand("get",
                                      "read parameters (metadata names such as "
                                      "shutter_range or rotate_values too)");
    AddDevice(commands.get, &device);
    commands.get->add_flag("--json", json, "print JSON");
    commands.get->add_option("NAME", names, "parameter names")->required();
    commands.get->footer(sharedExitCodes);

    commands.set = app.add_subcommand(
        "set",
        "set parameters and print what the camera then reports; a value is typed by the "
        "parameter's range or value list, else an integer literal is an integer, a decimal "
        "a real and anything else a word. The setting lasts only for this run: every "
        "kbacq command opens the camera and closes it again, so the next command (get, "
        "grab) starts from the camera's own values. To grab with a setting, give it to "
        "the grab: kbacq grab --set NAME=VALUE");
    AddDevice(commands.set, &device);
    commands.set->add_option("NAME=VALUE", names, "assignments")->required();
    commands.set->footer(sharedExitCodes);

    kbacq::GrabOptions grab;
    commands.grab = app.add_subcommand("grab", "grab frames and write them as PNG files");
    AddDevice(commands.grab, &grab.device);
    AddColorSpace(commands.grab, &grab.colorSpace, "");
    const std::string offeredBits = kbacq::DepthsText(kbacq::OfferedBits());
    AddBits(commands.grab, &grab.bits, "bits per channel: " + offeredBits + " (Gray only)");
    commands.grab->add_option("-n,--count", grab.count, "number of grabs")
        ->check(CLI::Range(1, kMaxCount))
        ->capture_default_str();
    commands.grab->add_flag("--async", grab.async,
                            "grab asynchronously (grab_image_start, then grab_image_async)");
    commands.grab
        ->add_option("--trigger", grab.trigger,
                     "set trigger_mode: continuous (0), software (1) or hardware (2: each "
                     "grab waits for a pulse on the trigger input); default: leave it")
        ->check(CLI::IsMember({"continuous", "software", "hardware"}));
    commands.grab
        ->add_option("--timeout", grab.timeoutMs,
                     "set grab_timeout, milliseconds; -1 waits without limit (Ctrl-C "
                     "ends the wait)")
        ->check(CLI::Range(1, kMaxTimeoutMs) | CLI::IsMember({kWaitWithoutLimit}));
    commands.grab->add_option("-o,--out", grab.outDir, "directory for the PNG files")
        ->capture_default_str();
    commands.grab->add_flag("--scale", grab.scale,
                            "stretch deeper-than-8-bit samples to the whole 16-bit range, for "
                            "viewing; by default the files hold the camera's values as they came");
    commands.grab->add_flag("!--no-files", grab.writeFiles,
                            "grab without writing files (the rate of the grab alone)");
    commands.grab->add_option(
        "--set", grab.settings,
        "NAME=VALUE set after the options above, before grabbing; repeatable");
    commands.grab->add_option("--settings", grab.settingsFile,
                              "settings file (kbacq save) applied right after open, before the "
                              "options above; the camera opens in its device, colour space and "
                              "bits unless --device, --color-space or --bits are given");
    commands.grab->footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kGrab));

    std::string settingsFile;
    kbacq::SaveOptions save;
    commands.save = app.add_subcommand(
        "save",
        "write every read-write parameter of the camera, as it reads now, to a settings "
        "file (JSON, one parameter a line, in the order load applies them)");
    commands.save->add_option("FILE", settingsFile, "settings file to write")->required();
    AddDevice(commands.save, &save.device);
    AddColorSpace(commands.save, &save.colorSpace, "open in ");
    AddBits(commands.save, &save.bits, "open with " + offeredBits + " bits per channel");
    commands.save->add_option("--settings", save.settingsFile,
                              "settings file applied first (its device, colour space and bits "
                              "unless given): a hand-written file saved whole");
    commands.save->footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSettings));

    kbacq::LoadOptions load;
    commands.load = app.add_subcommand(
        "load",
        "check a settings file whole, then apply it: the region before offsets and size, "
        "exposure mode before shutter and gain, trigger_mode last; each value is read "
        "back and every one the camera refuses or does not take is named");
    commands.load->add_option("FILE", settingsFile, "settings file to apply")->required();
    commands.load->add_option("-d,--device", load.device,
                              "camera device name as `kbacq info` lists it (default: the file's "
                              "device, else the first camera)");
    commands.load->add_flag("--dry-run", load.dryRun,
                            "check the file and print what would change (name: now -> then)");
    commands.load->footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSettings));

    kbacq::ViewOptions view;
    commands.view = app.add_subcommand(
        "view",
        "show the camera live in a browser, with its parameters, snapshots and the HALCON "
        "code of the settings; prints the page's URL and runs until Ctrl-C");
    AddDevice(commands.view, &view.device);
    AddColorSpace(commands.view, &view.colorSpace, "");
    AddBits(commands.view, &view.bits, "bits per channel: " + offeredBits + " (Gray only)");
    commands.view->add_option("--set", view.settings, "NAME=VALUE set after open; repeatable");
    commands.view->add_option("--settings", view.settingsFile,
                              "settings file (kbacq save) applied right after open, before --set; "
                              "the camera opens in its device, colour space and bits unless "
                              "--device, --color-space or --bits are given");
    commands.view
        ->add_option("--listen", view.listen,
                     "IP address to serve on; anything but the loopback address lets other "
                     "machines reach the page")
        ->capture_default_str();
    commands.view->add_option("--port", view.port, "TCP port; 0 lets the system choose")
        ->capture_default_str();
    commands.view->footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kView));

    commands.check = app.add_subcommand(
        "check",
        "walk the set-up (registry, SDK library, interface, cameras, one frame) and say "
        "what is wrong and what to do");
    commands.check->footer(kbacq::kCheckExitCodesHelp);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kbacq::kExitOk : kbacq::kExitUsage;
    }

    if (commands.info->parsed()) return kbacq::RunInfo(iface, json);
    if (commands.params->parsed()) return kbacq::RunParams(iface, device, json, wide);
    if (commands.get->parsed()) return kbacq::RunGet(iface, device, names, json);
    if (commands.set->parsed()) return kbacq::RunSet(iface, device, names);
    if (commands.grab->parsed()) {
        grab.deviceGiven = commands.grab->count("--device") > 0;
        grab.colorSpaceGiven = commands.grab->count("--color-space") > 0;
        grab.bitsGiven = commands.grab->count("--bits") > 0;
        return kbacq::RunGrab(iface, grab);
    }
    if (commands.save->parsed()) {
        save.deviceGiven = commands.save->count("--device") > 0;
        save.colorSpaceGiven = commands.save->count("--color-space") > 0;
        save.bitsGiven = commands.save->count("--bits") > 0;
        return kbacq::RunSave(iface, settingsFile, save);
    }
    if (commands.load->parsed()) {
        load.deviceGiven = commands.load->count("--device") > 0;
        return kbacq::RunLoad(iface, settingsFile, load);
    }
    if (commands.check->parsed()) return kbacq::RunCheck(iface);
    if (commands.view->parsed()) {
        view.deviceGiven = commands.view->count("--device") > 0;
        view.colorSpaceGiven = commands.view->count("--color-space") > 0;
        view.bitsGiven = commands.view->count("--bits") > 0;
        return kbacq::RunView(iface, view);
    }
    return kbacq::kExitUsage;
}

// Output that never reached its file or pipe is a failure, not a success: the buffered rest is
// written and checked before the exit.
int FinishOutput(int exitCode) {
    // The text of std::cout (CLI11's help) goes through stdout: its flush may be the one that
    // fails.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0 && std::cout.good();
    const int flushError = errno;
    if (flushed && !std::ferror(stdout)) return exitCode;
    // A write that failed earlier in the run left no reason behind.
    kbacq::ReportError(std::string("standard output: cannot be written") +
                       (!flushed && flushError != 0 ? std::string(": ") + std::strerror(flushError)
                                                    : std::string()));
    return exitCode == kbacq::kExitOk ? kbacq::kExitOutput : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    kbacq::PrepareConsole();
    return FinishOutput(RunCommandLine(argc, argv));
}
