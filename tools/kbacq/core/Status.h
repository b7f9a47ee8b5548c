// Exit codes, the interface's defaults, and HALCON statuses in plain words.
#pragma once

#include <cstdint>
#include <string>

#include "halcon/standin.h"

namespace kbacq {

// What scripts can test; listed in --help and docs/kbacq.md.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,        // wrong arguments
    kExitStatus = 2,       // the interface or HALCON answered a failure
    kExitTimeouts = 3,     // a grab ran, but some grabs timed out
    kExitFile = 4,         // a file or directory could not be written
    kExitSomeRefused = 5,  // settings: some values refused or not taken; the rest are applied
    kExitListen = 6,       // view: the address and port cannot be listened on
    kExitNoneApplied = 7,  // settings: not one value was applied
    kExitBadSettings = 8,  // settings: the file cannot be read or is malformed; nothing applied
    kExitOutput = 9,       // standard output could not be written, and nothing else failed
    // check's own codes are 10 to 17 (kCheckExitCodesHelp).
    kExitSelftestFailed = 18,  // selftest: a case failed
    kExitDropped = 21,  // record: frames were dropped (the ring was full); each written is indexed
    // grab: ended by a signal; the frames written are whole (128 + the signal's number, as
    // shells report a program the signal ended)
    kExitHangUp = 129,       // SIGHUP; on Windows the console was closed
    kExitInterrupted = 130,  // SIGINT, Ctrl-C
    kExitTerminated = 143,   // SIGTERM; on Windows log-off or shut-down
};

// The exit codes a command's --help lists: those every command shares, plus grab's, view's, set's
// selftest's, or those of settings files (save and load; grab and view take a settings file too, so they list
// those they can end with as well); the main --help lists them all. `check` has codes of its own
// (kCheckExitCodesHelp).
enum class ExitCodesOf { kEvery, kGrab, kView, kSettings, kSet, kRecord, kSelftest, kOtherCommand };
std::string ExitCodesHelp(ExitCodesOf command);

constexpr const char* kDefaultInterface = "Korbelanti";
constexpr const char* kDefaultDevice = "default";
// open_framegrabber's word and number for "the interface's default".
constexpr const char* kDefaultWord = "default";
constexpr int32_t kDefaultNumber = -1;
// grab, save and view open in this colour space unless told, and always with these bits per
// channel, which open takes in every colour space; a deeper gray is set after open
// (SetBitsAfterOpen). Grab.cpp checks both against the pixel formats.
constexpr const char* kOpenColorSpace = "Gray";
constexpr int32_t kOpenBits = 8;

// The summary lines of grab, view, save, load and info: a label padded to this width, then what
// it tells ("frames       10 of 10 grabs").
constexpr int kLabelWidth = 12;

// "status 5322 (time-out: no frame within the grab time-out)".
std::string DescribeStatus(Herror status);
// One line on standard error: "kbacq: <what>: status N (words)".
void ReportStatus(const std::string& what, Herror status);
void ReportError(const std::string& message);

}  // namespace kbacq
