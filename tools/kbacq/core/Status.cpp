// HALCON statuses in plain words, and the exit codes kbacq answers.
#include <cstdio>
#include <initializer_list>

#include "core/Status.h"

namespace kbacq {
namespace {

struct StatusWords {
    Herror status;
    const char* words;
};

constexpr StatusWords kStatusWords[] = {
    {H_MSG_OK, "success"},
    {kStatusNoCameraForGrab, "no camera is open for the grab"},
    {kStatusSdkNotReady,
     "the camera SDK is not loaded, or the grab asks for more than 16 bits per channel"},
    {kStatusNoCamera, "no camera found, or the camera was not found or could not be initialised"},
    {kStatusNotStarted, "asynchronous grab not started"},
    {kStatusPartOutside, "image part outside the sensor"},
    {kStatusDeviceOpen, "device already open"},
    {kStatusUnknownParam, "unknown parameter"},
    {kStatusTimeout, "time-out: no frame within the grab time-out"},
    {kStatusAborted, "grab aborted"},
    {kStatusWrongType, "value of the wrong type"},
    {kStatusValueRefused, "value not accepted"},
    {kStatusNotOffered, "operation not offered"},
    {H_STANDIN_ERR_NO_INTERFACE, "interface library not found, or it exports no FGInit"},
    {H_STANDIN_ERR_NO_INSTANCE, "the interface has no free instance"},
    {H_STANDIN_ERR_BAD_HANDLE, "not an open acquisition handle"},
    {H_STANDIN_ERR_NOT_OFFERED, "the interface does not offer this operation"},
    {H_STANDIN_ERR_BAD_ANSWER, "the interface answered a count that cannot be right"},
    {H_STANDIN_ERR_BAD_ARGUMENT, "wrong argument"},
    {H_STANDIN_ERR_NO_MEMORY, "out of memory"},
    {H_STANDIN_ERR_UNKNOWN_BLOCK, "release of memory that was never handed out"},
};

// The commands whose --help lists a row, one bit a command; the main --help lists every row.
using CommandSet = unsigned;

constexpr CommandSet CommandsOf(std::initializer_list<ExitCodesOf> commands) {
    CommandSet set = 0;
    for (ExitCodesOf command : commands) set |= 1u << static_cast<unsigned>(command);
    return set;
}

constexpr CommandSet kEveryCommand =
    CommandsOf({ExitCodesOf::kGrab, ExitCodesOf::kView, ExitCodesOf::kSettings, ExitCodesOf::kSet,
                ExitCodesOf::kRecord, ExitCodesOf::kSelftest, ExitCodesOf::kOtherCommand});
// grab and view take a settings file too (--settings).
constexpr CommandSet kSettingsFile = CommandsOf(
    {ExitCodesOf::kSettings, ExitCodesOf::kGrab, ExitCodesOf::kView, ExitCodesOf::kRecord});
// A file whose values are applied in part: view runs on and names what was not taken.
constexpr CommandSet kSettingsApplied =
    CommandsOf({ExitCodesOf::kSettings, ExitCodesOf::kGrab, ExitCodesOf::kRecord});

struct ExitCodeRow {
    int code;
    const char* meaning;
    CommandSet of;
};

constexpr ExitCodeRow kExitCodeRows[] = {
    {kExitOk, "success", kEveryCommand},
    {kExitUsage, "wrong arguments", kEveryCommand},
    {kExitStatus, "the interface answered a failure (its status number is printed)", kEveryCommand},
    {kExitTimeouts, "grab: some grabs timed out (status 5322); the frames that came are written",
     CommandsOf({ExitCodesOf::kGrab})},
    {kExitTimeouts, "record: the camera sent no frame within the grab time-out; the recording ends",
     CommandsOf({ExitCodesOf::kRecord})},
    // grab's frames, save's file (the view's snapshots are made in memory)
    {kExitFile, "a file or directory could not be written",
     CommandsOf({ExitCodesOf::kSettings, ExitCodesOf::kGrab})},
    {kExitFile,
     "record: a file could not be written (a full disk); the recording ends, the files written "
     "are whole and the index lists them",
     CommandsOf({ExitCodesOf::kRecord})},
    {kExitFile, "view: the --record-dir directory cannot be made",
     CommandsOf({ExitCodesOf::kView})},
    {kExitSomeRefused,
     "settings (set, load): some values were refused or not taken, each named; the rest are "
     "applied",
     kSettingsApplied | CommandsOf({ExitCodesOf::kSet})},
    {kExitListen, "view: the address and port cannot be listened on",
     CommandsOf({ExitCodesOf::kView})},
    {kExitNoneApplied, "settings: not one value of the file was applied", kSettingsApplied},
    {kExitBadSettings,
     "settings: the file cannot be read or is malformed (each fault with its line and column); "
     "nothing applied",
     kSettingsFile},
    {kExitOutput,
     "standard output could not be written, and nothing else failed (the reason is "
     "on standard error)",
     kEveryCommand},
    {kExitDropped,
     "record: frames were dropped, the ring of buffers being full; the index says where",
     CommandsOf({ExitCodesOf::kRecord})},
    {kExitHangUp, "record: ended by SIGHUP; the files written are whole, the index lists them",
     CommandsOf({ExitCodesOf::kRecord})},
    {kExitInterrupted, "record: ended by Ctrl-C; the files written are whole, the index lists them",
     CommandsOf({ExitCodesOf::kRecord})},
    {kExitTerminated, "record: ended by SIGTERM; the files written are whole, the index lists them",
     CommandsOf({ExitCodesOf::kRecord})},
    {kExitSelftestFailed,
     "selftest: a case failed (each failed case says what was expected and what came)",
     CommandsOf({ExitCodesOf::kSelftest})},
    {kExitHangUp,
     "grab: ended by SIGHUP (the terminal closed); the frames written until then are whole",
     CommandsOf({ExitCodesOf::kGrab})},
    {kExitHangUp, "view: ended by SIGHUP, the camera closed", CommandsOf({ExitCodesOf::kView})},
    {kExitInterrupted, "grab: interrupted by Ctrl-C; the frames written until then are whole",
     CommandsOf({ExitCodesOf::kGrab})},
    {kExitInterrupted, "view: ended by Ctrl-C, the camera closed",
     CommandsOf({ExitCodesOf::kView})},
    {kExitTerminated,
     "grab: ended by SIGTERM (kill, timeout, a service manager); the frames written until then "
     "are whole",
     CommandsOf({ExitCodesOf::kGrab})},
    {kExitTerminated, "view: ended by SIGTERM, the camera closed",
     CommandsOf({ExitCodesOf::kView})},
};

}  // namespace

std::string ExitCodesHelp(ExitCodesOf command) {
    std::string help = "Exit codes:\n";
    for (const ExitCodeRow& row : kExitCodeRows) {
        const bool listed = command == ExitCodesOf::kEvery || (row.of & CommandsOf({command})) != 0;
        if (!listed) continue;
        char line[160];
        std::snprintf(line, sizeof line, "  %-3d  %s\n", row.code, row.meaning);
        help += line;
    }
    return help;
}

std::string DescribeStatus(Herror status) {
    const char* words = "unknown status";
    for (const StatusWords& row : kStatusWords)
        if (row.status == status) words = row.words;
    return "status " + std::to_string(status) + " (" + words + ")";
}

void ReportStatus(const std::string& what, Herror status) {
    ReportError(what + ": " + DescribeStatus(status));
}

void ReportError(const std::string& message) {
    std::fprintf(stderr, "kbacq: %s\n", message.c_str());
}

}  // namespace kbacq
