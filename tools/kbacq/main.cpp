// kbacq: the command line of the acquisition interface, driven through HALCON's operators.
#include <CLI/CLI.hpp>

#include "Kbacq.h"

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
};

void AddDevice(CLI::App* command, std::string* device) {
    command->add_option("-d,--device", *device,
                        "camera device name as `kbacq info` lists it; \"default\" is the first")
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    kbacq::PrepareConsole();
    CLI::App app{"kbacq: cameras, parameters and frames through the HALCON acquisition interface "
                 "(the simulated cameras unless the registry names another SDK)",
                 "kbacq"};
    app.footer(kbacq::kExitCodesHelp);
    app.require_subcommand(1);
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

    commands.params = app.add_subcommand(
        "params", "every parameter: access, current value, range, value list, description");
    AddDevice(commands.params, &device);
    commands.params->add_flag("--json", json, "print JSON");

    commands.get = app.add_subcommand("get", "read parameters (metadata names such as "
                                             "shutter_range or rotate_values too)");
    AddDevice(commands.get, &device);
    commands.get->add_flag("--json", json, "print JSON");
    commands.get->add_option("NAME", names, "parameter names")->required();

    commands.set = app.add_subcommand(
        "set", "set parameters and print what the camera then reports; a value is typed by the "
               "parameter's range or value list, else an integer literal is an integer, a decimal "
               "a real and anything else a word");
    AddDevice(commands.set, &device);
    commands.set->add_option("NAME=VALUE", names, "assignments")->required();

    kbacq::GrabOptions grab;
    commands.grab = app.add_subcommand("grab", "grab frames and write them as PNG files");
    AddDevice(commands.grab, &grab.device);
    commands.grab->add_option("--color-space", grab.colorSpace, "Gray or BGR24")
        ->transform(CLI::IsMember({"Gray", "BGR24"}, CLI::ignore_case))
        ->capture_default_str();
    const std::vector<int32_t> offeredBits = kbacq::OfferedBits();
    commands.grab->add_option("--bits", grab.bits,
                              "bits per channel: " + kbacq::DepthsText(offeredBits) + " (Gray only)")
        ->check(CLI::IsMember(offeredBits))
        ->capture_default_str();
    commands.grab->add_option("-n,--count", grab.count, "number of grabs")
        ->check(CLI::Range(1, kMaxCount))
        ->capture_default_str();
    commands.grab->add_flag("--async", grab.async,
                            "grab asynchronously (grab_image_start, then grab_image_async)");
    commands.grab->add_option("--trigger", grab.trigger,
                              "set trigger_mode: continuous or software (default: leave it)")
        ->check(CLI::IsMember({"continuous", "software"}));
    commands.grab->add_option("--timeout", grab.timeoutMs,
                              "set grab_timeout, milliseconds; -1 waits without limit (Ctrl-C "
                              "ends the wait)")
        ->check(CLI::Range(1, kMaxTimeoutMs) | CLI::IsMember({kWaitWithoutLimit}));
    commands.grab->add_option("-o,--out", grab.outDir, "directory for the PNG files")
        ->capture_default_str();
    commands.grab->add_option("--set", grab.settings,
                              "NAME=VALUE set after the options above, before grabbing; repeatable");
    commands.grab->footer(kbacq::kExitCodesHelp);

    commands.check = app.add_subcommand(
        "check", "walk the set-up (registry, SDK library, interface, cameras, one frame) and say "
                 "what is wrong and what to do");
    commands.check->footer(kbacq::kCheckExitCodesHelp);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kbacq::kExitOk : kbacq::kExitUsage;
    }

    if (commands.info->parsed()) return kbacq::RunInfo(iface, json);
    if (commands.params->parsed()) return kbacq::RunParams(iface, device, json);
    if (commands.get->parsed()) return kbacq::RunGet(iface, device, names, json);
    if (commands.set->parsed()) return kbacq::RunSet(iface, device, names);
    if (commands.grab->parsed()) return kbacq::RunGrab(iface, grab);
    if (commands.check->parsed()) return kbacq::RunCheck(iface);
    return kbacq::kExitUsage;
}
