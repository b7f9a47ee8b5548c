// kbacq: the command line of the acquisition interface, driven through HALCON's operators.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "platform/Console.h"
#include "view/View.h"

namespace {

// Builds the command line from a table, runs the chosen command and turns its outcome into the
// exit code. Each entry of kCommands adds its options to a CLI11 subcommand, bound to fields of
// one shared Parsed, and holds the function that later hands those fields to a Run function.
// RunCommandLine registers the entries in order, parses once and runs the entry whose subcommand
// was given. FinishOutput then flushes standard output and can turn a success into kExitOutput.
// The options write through references into Parsed, so it has to live until the command has
// returned.
constexpr int32_t kMaxCount = 1000000;
constexpr int32_t kMaxTimeoutMs = 32767;
// Lies outside the range from 1 to kMaxTimeoutMs, so the --timeout options let it in through a
// second check joined with `|`; 0 and other negative numbers are refused.
constexpr int32_t kWaitWithoutLimit = -1;
// 65536 MiB is 64 GiB; record's --buffer and view's --record-buffer share this limit.
constexpr int32_t kMaxBufferMiB = 65536;

// What the options of every command fill; a command reads the part that is its own.
struct Parsed {
    // The initial values here are the defaults. An option that is not given leaves its field
    // alone, and capture_default_str copies the value into --help when the option is added, so a
    // default has to be in place before that.
    std::string iface = kbacq::kDefaultInterface;
    bool json = false;
    bool wide = false;
    std::string device = kbacq::kDefaultDevice;  // info, params, get and set
    // One field can serve both commands because only one subcommand runs in a process.
    std::vector<std::string> names;              // get's names, set's assignments
    std::string settingsFile;                    // save's and load's FILE
    kbacq::GrabOptions grab;
    kbacq::RecordOptions record;
    kbacq::SaveOptions save;
    kbacq::LoadOptions load;
    kbacq::ViewOptions view;
    kbacq::ViewLaunch viewLaunch;
    kbacq::SelftestOptions selftest;
};

// The option is bound to `*device` and writes there during the parse, so the string must outlive
// the parser's work. `load` adds a --device of its own, since its default depends on the settings
// file.
void AddDevice(CLI::App* command, std::string* device) {
    command
        ->add_option("-d,--device", *device,
                     "camera device name as `kbacq info` lists it; \"default\" is the first")
        ->capture_default_str();
}

void AddJson(CLI::App* command, Parsed* parsed) {
    command->add_flag("--json", parsed->json, "print JSON");
}

// --device, --color-space and --bits of the commands that open the camera for frames or
// settings: the colour spaces and depths kbacq offers, any letter case taken for a colour space.
// `lead` opens the colour space's help, `bitsHelp` is the depth's whole.
void AddOpening(CLI::App* command, kbacq::OpenOptions* options, const std::string& lead,
                const std::string& bitsHelp) {
    // `options` is the part that the options of grab, record, save and view have in common, so
    // these four commands offer the same names and choices.
    AddDevice(command, &options->device);
    const std::vector<std::string> offered = kbacq::OfferedColorSpaces();
    // transform and not check: with ignore_case, IsMember replaces the typed text by the list's
    // own spelling, so the code after the parse can compare colour spaces exactly.
    command->add_option("--color-space", options->colorSpace, lead + kbacq::ChoicesText(offered))
        ->transform(CLI::IsMember(offered, CLI::ignore_case))
        ->capture_default_str();
    // A plain check is enough here, because a number has no other spelling to bring into line.
    command->add_option("--bits", options->bits, bitsHelp)
        ->check(CLI::IsMember(kbacq::OfferedBits()))
        ->capture_default_str();
}

// "bits per channel: 8, 10 or 12 (Gray only)", as grab and view say it.
std::string GrayBitsHelp() {
    return "bits per channel: " + kbacq::DepthsText(kbacq::OfferedBits()) + " (Gray only)";
}

// What the command line gave of the opening, so that a settings file gives the rest.
template <typename Options>
Options& NoteGiven(const CLI::App& command, Options& options) {
    // The field alone cannot show whether a value was typed or is the default, so the occurrences
    // are counted; typing the default value counts as given. This works only after the parse, and
    // only for a command that has all three options, since count() throws for an option the
    // command does not know. It returns the same object, marked, so that the call fits into the
    // argument list.
    options.deviceGiven = command.count("--device") > 0;
    options.colorSpaceGiven = command.count("--color-space") > 0;
    options.bitsGiven = command.count("--bits") > 0;
    return options;
}

// The table stores a function and not a text, so the help is put together when the subcommands are
// registered.
std::string SharedExitCodes() { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kOtherCommand); }

// One row of the command table. addOptions and exitCodes run for every row at each start, before
// anything is parsed, while run is called for the chosen row alone. The members are plain function
// pointers, so the lambdas in the table cannot capture and must get what they need through their
// arguments.
struct Command {
    const char* name;
    const char* description;
    void (*addOptions)(CLI::App* command, Parsed* parsed);
    int (*run)(const CLI::App& command, Parsed& parsed);
    std::string (*exitCodes)();  // the footer of the command's --help
};

// In the order --help lists them.
const Command kCommands[] = {
    {"info", "the interface's description and revision, its cameras and its parameter lists",
     [](CLI::App* command, Parsed* parsed) { AddJson(command, parsed); },
     [](const CLI::App&, Parsed& parsed) { return kbacq::RunInfo(parsed.iface, parsed.json); },
     SharedExitCodes},
    {"params", "every parameter: access, current value, range, value list, description",
     [](CLI::App* command, Parsed* parsed) {
         AddDevice(command, &parsed->device);
         AddJson(command, parsed);
         command->add_flag("--wide", parsed->wide,
                           "a line a parameter, however wide (on a terminal the table fits its "
                           "width, COLUMNS sets another: descriptions wrap, and at a narrow "
                           "width the range, value list and description take lines of their "
                           "own; no value is cut)");
     },
     [](const CLI::App&, Parsed& parsed) {
         return kbacq::RunParams(parsed.iface, parsed.device, parsed.json, parsed.wide);
     },
     SharedExitCodes},
    {"get", "read parameters (metadata names such as shutter_range or rotate_values too)",
     [](CLI::App* command, Parsed* parsed) {
         AddDevice(command, &parsed->device);
         AddJson(command, parsed);
         // Required, so `kbacq get` without a name ends as a usage error before the interface is
         // touched.
         command->add_option("NAME", parsed->names, "parameter names")->required();
     },
     [](const CLI::App&, Parsed& parsed) {
         return kbacq::RunGet(parsed.iface, parsed.device, parsed.names, parsed.json);
     },
     SharedExitCodes},
    {"set",
     "set parameters and print what the camera then reports; a value is typed by the "
     "parameter's range or value list, else an integer literal is an integer, a decimal "
     "a real and anything else a word. The setting lasts only for this run: every "
     "kbacq command opens the camera and closes it again, so the next command (get, "
     "grab) starts from the camera's own values. To grab with a setting, give it to "
     "the grab: kbacq grab --set NAME=VALUE",
     [](CLI::App* command, Parsed* parsed) {
         AddDevice(command, &parsed->device);
         // The assignments are stored as typed; nothing here splits them or looks for the equals
         // sign, so RunSet receives the raw texts in the order given.
         command->add_option("NAME=VALUE", parsed->names, "assignments")->required();
     },
     [](const CLI::App&, Parsed& parsed) {
         return kbacq::RunSet(parsed.iface, parsed.device, parsed.names);
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSet); }},
    {"grab", "grab frames and write them as PNG files",
     [](CLI::App* command, Parsed* parsed) {
         // A reference into Parsed and not a copy: the --no-files callback below captures it and
         // runs during the parse, after this function has returned.
         kbacq::GrabOptions& grab = parsed->grab;
         AddOpening(command, &grab, "", GrayBitsHelp());
         command->add_option("-n,--count", grab.count, "number of grabs")
             ->check(CLI::Range(1, kMaxCount))
             ->capture_default_str();
         command->add_flag("--async", grab.async,
                           "grab asynchronously (grab_image_start, then grab_image_async)");
         // The three words have to match exactly, unlike the colour space, whose letter case is
         // ignored. The numbers in the help are the parameter's values and not input: `--trigger
         // 1` is refused.
         command
             ->add_option("--trigger", grab.trigger,
                          "set trigger_mode: continuous (0), software (1) or hardware (2: each "
                          "grab waits for a pulse on the trigger input); default: leave it")
             ->check(CLI::IsMember({"continuous", "software", "hardware"}));
         // `|` accepts a value when either check does: 500 passes the range, -1 passes the list,
         // and 0 passes neither.
         command
             ->add_option("--timeout", grab.timeoutMs,
                          "set grab_timeout, milliseconds; -1 waits without limit (Ctrl-C "
                          "ends the wait)")
             ->check(CLI::Range(1, kMaxTimeoutMs) | CLI::IsMember({kWaitWithoutLimit}));
         command->add_option("-o,--out", grab.outDir, "directory for the PNG files")
             ->capture_default_str();
         command->add_flag("--scale", grab.scale,
                           "stretch deeper-than-8-bit samples to the whole 16-bit range, for "
                           "viewing; by default the files hold the camera's values as they came");
         // A callback, not a "!" flag: CLI11 would show that as "--no-files{false}" in --help,
         // the manual page and the completion, which kbacq then refuses.
         command->add_flag_callback(
             "--no-files", [&grab] { grab.writeFiles = false; },
             "grab without writing files (the rate of the grab alone)");
         // RunGrab refuses it beside --no-files: CLI11's excludes() would show in --help as a
         // value form, which the manual page and the completion take up.
         command->add_flag("--clean", grab.clean,
                           "before the first grab, remove the frames of this device that an "
                           "earlier run left in --out (its DEVICE_NNNNNN.png files, nothing "
                           "else); without it they are counted and left");
         command->add_option("--set", grab.settings,
                             "NAME=VALUE set after the options above, before grabbing; repeatable");
         command->add_option("--settings", grab.settingsFile,
                             "settings file (kbacq save) applied right after open, before the "
                             "options above; the camera opens in its device, colour space and "
                             "bits unless --device, --color-space or --bits are given");
     },
     [](const CLI::App& command, Parsed& parsed) {
         return kbacq::RunGrab(parsed.iface, NoteGiven(command, parsed.grab));
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kGrab); }},
    {"record",
     "grab continuously at the camera's rate and write every frame (PNG, or --raw), with an "
     "index of the frames and the camera's settings; a frame that finds the buffers full is "
     "dropped and counted",
     [](CLI::App* command, Parsed* parsed) {
         kbacq::RecordOptions& record = parsed->record;
         AddOpening(command, &record, "", GrayBitsHelp());
         // No default is captured, unlike grab's --count: leaving the option out means no limit,
         // which the help says in words.
         command->add_option("-n,--count", record.count, "frames to grab; default: no limit")
             ->check(CLI::Range(1, kMaxCount));
         command->add_option("--duration", record.durationS, "seconds to record; default: no limit")
             ->check(CLI::Validator(
                 [](std::string& text) -> std::string {
                     // A week at most: beyond it a typo, not a recording.
                     char* end = nullptr;
                     // strtod reads as far as it can, so the test below also demands that
                     // something was read and nothing is left: "90" passes, while "5s" and an
                     // empty text do not. A NaN fails the comparison with 0, and infinity fails
                     // the upper limit.
                     const double seconds = std::strtod(text.c_str(), &end);
                     if (end != text.c_str() && *end == '\0' && seconds > 0.0 &&
                         seconds <= 604800.0)
                         return "";
                     // For CLI11 an empty text accepts the value, and any other text is the
                     // message of the error.
                     return "seconds above 0, at most 604800, not " + text;
                 },
                 "SECONDS"));
         command
             ->add_option("--trigger", record.trigger,
                          "set trigger_mode: continuous (0), software (1) or hardware (2); "
                          "default: leave it")
             ->check(CLI::IsMember({"continuous", "software", "hardware"}));
         // Takes the same values as grab's --timeout, so a script can pass one setting to both
         // commands.
         command
             ->add_option("--timeout", record.timeoutMs,
                          "set grab_timeout, milliseconds; -1 waits without limit")
             ->check(CLI::Range(1, kMaxTimeoutMs) | CLI::IsMember({kWaitWithoutLimit}));
         command
             ->add_option("--buffer", record.bufferMiB,
                          "MiB of frame buffers between the grab and the writers")
             ->check(CLI::Range(1, kMaxBufferMiB))
             ->capture_default_str();
         command->add_flag("--raw", record.raw,
                           "uncompressed sample files (.raw) instead of PNG, for the fastest "
                           "sensors");
         command->add_option("-o,--out", record.outDir, "directory of the recording")
             ->capture_default_str();
         command->add_option("--set", record.settings,
                             "NAME=VALUE set after the options above, before grabbing; repeatable");
         command->add_option("--settings", record.settingsFile,
                             "settings file (kbacq save) applied right after open, before the "
                             "options above; the camera opens in its device, colour space and "
                             "bits unless --device, --color-space or --bits are given");
     },
     [](const CLI::App& command, Parsed& parsed) {
         return kbacq::RunRecord(parsed.iface, NoteGiven(command, parsed.record));
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kRecord); }},
    {"save",
     "write every read-write parameter of the camera, as it reads now, to a settings "
     "file (JSON, one parameter a line, in the order load applies them)",
     [](CLI::App* command, Parsed* parsed) {
         // The file that is written. It is kept in Parsed itself, apart from the file that
         // --settings names below, which is read.
         command->add_option("FILE", parsed->settingsFile, "settings file to write")->required();
         AddOpening(command, &parsed->save, "open in ",
                    "open with " + kbacq::DepthsText(kbacq::OfferedBits()) + " bits per channel");
         // Fills the save options' own settingsFile, so one run can read one file and write
         // another.
         command->add_option("--settings", parsed->save.settingsFile,
                             "settings file applied first (its device, colour space and bits "
                             "unless given): a hand-written file saved whole");
     },
     [](const CLI::App& command, Parsed& parsed) {
         return kbacq::RunSave(parsed.iface, parsed.settingsFile, NoteGiven(command, parsed.save));
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSettings); }},
    {"load",
     "check a settings file whole, then apply it: the region before offsets and size, "
     "exposure mode before shutter and gain, trigger_mode last; each value is read "
     "back and every one the camera refuses or does not take is named",
     [](CLI::App* command, Parsed* parsed) {
         command->add_option("FILE", parsed->settingsFile, "settings file to apply")->required();
         // No default is captured and AddDevice is not used, because the device falls back to the
         // file's own and help could not show that as a fixed value.
         command->add_option("-d,--device", parsed->load.device,
                             "camera device name as `kbacq info` lists it (default: the file's "
                             "device, else the first camera)");
         command->add_flag("--dry-run", parsed->load.dryRun,
                           "check the file and print what would change (name: now -> then)");
     },
     [](const CLI::App& command, Parsed& parsed) {
         // Set here by hand: NoteGiven would also ask for --color-space and --bits, which this
         // command does not have.
         parsed.load.deviceGiven = command.count("--device") > 0;
         return kbacq::RunLoad(parsed.iface, parsed.settingsFile, parsed.load);
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSettings); }},
    {"view",
     "show the camera live in a browser, with its parameters, snapshots and the HALCON "
     "code of the settings; prints the page's URL and runs until Ctrl-C",
     [](CLI::App* command, Parsed* parsed) {
         kbacq::ViewOptions& view = parsed->view;
         AddOpening(command, &view, "", GrayBitsHelp());
         command->add_option("--set", view.settings, "NAME=VALUE set after open; repeatable");
         command->add_option("--settings", view.settingsFile,
                             "settings file (kbacq save) applied right after open, before --set; "
                             "the camera opens in its device, colour space and bits unless "
                             "--device, --color-space or --bits are given");
         // No check is made on the address or the port at this point; a failure to listen comes
         // out of RunView and has its own exit code, kExitListen.
         command
             ->add_option("--listen", view.listen,
                          "IP address to serve on; anything but the loopback address lets other "
                          "machines reach the page")
             ->capture_default_str();
         command->add_option("--port", view.port, "TCP port; 0 lets the system choose")
             ->capture_default_str();
         command->add_option("--record-dir", view.recordDir,
                             "directory the page's Record button records into, each recording "
                             "in a new folder named by the time (UTC), as kbacq record writes "
                             "one; without it the page cannot record");
         command
             ->add_option("--record-buffer", view.recordBufferMiB,
                          "MiB of frame buffers between the grab and the recording's writers")
             ->check(CLI::Range(1, kMaxBufferMiB))
             ->capture_default_str();
         // Goes into viewLaunch, which RunView takes as an argument of its own beside the view
         // options.
         command->add_flag("--open", parsed->viewLaunch.openBrowser,
                           "open the page in the browser (xdg-open; on Windows the shell's "
                           "open); when none opens, the URL is printed to open by hand");
     },
     [](const CLI::App& command, Parsed& parsed) {
         return kbacq::RunView(parsed.iface, NoteGiven(command, parsed.view), parsed.viewLaunch);
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kView); }},
    {"selftest",
     "run a sweep of the camera, its SDK and the interface in every mode the interface offers "
     "(opens at each colour space and depth, grabs, triggers, time-out and abort, every "
     "read-write parameter set and restored, regions, I/O lines, a stream, memory after close); "
     "one line a case with its result and figure, then the camera, the interface's revision and "
     "the time taken",
     [](CLI::App* command, Parsed* parsed) {
         AddDevice(command, &parsed->selftest.device);
         command->add_flag("--quick", parsed->selftest.quick,
                           "a subset of the cases, in a few seconds");
         // Added directly because selftest keeps its own json field, while AddJson fills the one
         // in Parsed that info, params and get read.
         command->add_flag("--json", parsed->selftest.json, "print JSON");
     },
     [](const CLI::App&, Parsed& parsed) {
         return kbacq::RunSelftest(parsed.iface, parsed.selftest);
     },
     [] { return kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kSelftest); }},
    {"check",
     "walk the set-up (registry, SDK library, interface, cameras, one frame) and say "
     "what is wrong and what to do",
     [](CLI::App*, Parsed*) {},
     [](const CLI::App&, Parsed& parsed) { return kbacq::RunCheck(parsed.iface); },
     [] { return std::string(kbacq::kCheckExitCodesHelp); }},
};

// Hands the exit code back instead of ending the process, so that main can still flush and check
// the output, also after --help, --version or a usage error.
int RunCommandLine(int argc, char** argv) {
    CLI::App app{
        "kbacq: cameras, parameters and frames through the HALCON acquisition interface "
        "(the simulated cameras unless the registry names another SDK)",
        "kbacq"};
    app.footer(kbacq::ExitCodesHelp(kbacq::ExitCodesOf::kEvery));
    // Exactly one subcommand: `kbacq` alone, without --help or --version, is a parse error and
    // ends with kExitUsage.
    app.require_subcommand(1);
    // CLI11 on Windows takes "/x" for an option; there as here it is a path (forward slashes
    // name files on Windows too), and every option is written --x or -x. The subcommands take
    // this from the app as they are added.
    app.allow_windows_style_options(false);
    // A repeated option takes its last value, so wrappers can put defaults first.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // A single instance for all commands. The options and the version callback hold references to
    // it, so it must stay in place until the command has returned.
    Parsed parsed;
    // Options and subcommands copy the app's defaults when they are created, so the settings above
    // have to stand before this first add_option and the loop below.
    app.add_option("--interface", parsed.iface, "acquisition interface name or library path")
        ->capture_default_str();
    // After --interface, whose value its callback reads: CLI11 runs them in this order.
    app.set_version_flag(
        "--version",
        [&parsed] {
            std::string text = kbacq::VersionText(parsed.iface);
            // CLI11 ends the version text with a line end of its own, so one left here would print
            // a blank line.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        },
        "kbacq's version, and the interface's revision and the files loaded for it (no camera "
        "is opened)");

    // Filled in the order of kCommands, so an index means the same command in both; the dispatch
    // below relies on this.
    std::vector<CLI::App*> added;
    for (const Command& command : kCommands) {
        CLI::App* subcommand = app.add_subcommand(command.name, command.description);
        command.addOptions(subcommand, &parsed);
        subcommand->footer(command.exitCodes());
        added.push_back(subcommand);
    }
    // The words bash completion offers that no --help lists, one a line; hidden from --help and
    // so from the manual page.
    std::string wordsKind;
    // Not a row of kCommands, so the loop over `added` never finds it and it is dispatched
    // separately. The empty group name is what hides it from --help.
    CLI::App* words = app.add_subcommand(kbacq::kCompletionCommand, "words for bash completion");
    words->group("");
    words->add_option("KIND", wordsKind)
        ->required()
        ->check(CLI::IsMember(kbacq::CompletionKinds()));

    // CLI11 also throws for --help and --version, so the handler sees successes as well as
    // mistakes.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Prints the help, the version or the error message, and returns 0 for the first two.
        const int code = app.exit(error);
        // CLI11 has a separate code for each kind of mistake; they are folded into kExitUsage, so
        // that scripts see only the codes kbacq lists.
        return code == 0 ? kbacq::kExitOk : kbacq::kExitUsage;
    }
    // The parser has made sure that one subcommand was given. Its own CLI::App is passed on,
    // because the options NoteGiven counts belong to the subcommand and not to `app`.
    for (size_t i = 0; i < added.size(); ++i)
        if (added[i]->parsed()) return kCommands[i].run(*added[i], parsed);
    if (words->parsed()) return kbacq::PrintCompletionWords(parsed.iface, wordsKind);
    // Gives the function a result on the path where no subcommand matched.
    return kbacq::kExitUsage;
}

// Output that never reached its file or pipe is a failure, not a success: the buffered rest is
// written and checked before the exit.
int FinishOutput(int exitCode) {
    // The text of std::cout (CLI11's help) goes through stdout: its flush may be the one that
    // fails.
    errno = 0;
    // Goes first, since it moves the stream's text into stdout's buffer, which fflush then writes;
    // in the other order that text would escape the check.
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0 && std::cout.good();
    // Saved at once, because later library calls may overwrite errno.
    const int flushError = errno;
    // The error flag of stdout stays set after a failed write, so this catches a failure from
    // earlier in the run even when the last flush succeeds.
    if (flushed && !std::ferror(stdout)) return exitCode;
    // A write that failed earlier in the run left no reason behind.
    kbacq::ReportError(std::string("standard output: cannot be written") +
                       (!flushed && flushError != 0 ? std::string(": ") + std::strerror(flushError)
                                                    : std::string()));
    // A failure of the command itself outranks the output's: 0 becomes kExitOutput, while
    // kExitTimeouts stays as it is.
    return exitCode == kbacq::kExitOk ? kbacq::kExitOutput : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the parse, because CLI11 may print help or an error while the command line is
    // being handled.
    kbacq::PrepareConsole();
    // The inner call is complete, its local objects destroyed, before FinishOutput starts, so
    // whatever they still printed is flushed and checked too.
    return FinishOutput(RunCommandLine(argc, argv));
}
