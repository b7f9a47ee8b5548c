// kbacq's shared pieces: exit codes, HALCON statuses in plain words, the values that travel
// through the acquisition operators, and the commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "halcon/standin.h"

namespace kbacq {

using Json = nlohmann::ordered_json;

// What scripts can test; listed in --help and the README.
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
    // grab: ended by a signal; the frames written are whole (128 + the signal's number, as
    // shells report a program the signal ended)
    kExitHangUp = 129,       // SIGHUP; on Windows the console was closed
    kExitInterrupted = 130,  // SIGINT, Ctrl-C
    kExitTerminated = 143,   // SIGTERM; on Windows log-off or shut-down
};

// The exit codes a command's --help lists: those every command shares, plus grab's, view's or
// those of settings files (save and load; grab and view take a settings file too, so they list
// those they can end with as well); the main --help lists them all. `check` has codes of its own (kCheckExitCodesHelp).
enum class ExitCodesOf { kEvery, kGrab, kView, kSettings, kOtherCommand };
std::string ExitCodesHelp(ExitCodesOf command);

// The interface's information query codes.
enum InfoQuery : int32_t {
    kQueryDescription = 2,
    kQueryParameters = 4,
    kQueryRevision = 6,
    kQueryCameras = 12,
    kQueryReadOnly = 13,
    kQueryWriteOnly = 14,
};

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

// ---- Values ------------------------------------------------------------------------------

// One control value, copied out of HALCON's record so that it outlives the answer.
struct Value {
    int32_t type = 0;  // LONG_PAR, DOUBLE_PAR or STRING_PAR
    int32_t integer = 0;
    double real = 0.0;
    std::string text;
};

Value ValueOf(const Hcpar& record);
std::vector<Value> ValuesOf(const Hcpar* records, int32_t count);
// "integer", "real", "string".
const char* TypeName(int32_t type);
// Integers in decimal, reals in their shortest exact form with a decimal point, texts as UTF-8.
std::string FormatValue(const Value& value);
std::string FormatValues(const std::vector<Value>& values, const char* separator);
// JSON through nlohmann-json, members in the order they are added. An integer, a real (null
// when it is not finite), a text as UTF-8; null for a value of another type.
Json JsonOf(const Value& value);
Json JsonOf(const std::vector<Value>& values);
// One line: {"name": "shutter", "values": [1, 2]}.
std::string JsonInline(const Json& json);
// kbacq's printed form: each member (or element) on a line of its own, indented by two blanks,
// written inline, except that the members named in `expanded` list their elements on lines of
// their own, indented by four; no line end after the closing bracket.
std::string JsonLines(const Json& json, const std::vector<std::string>& expanded = {});

// Parses `text` as a value of `type` (LONG_PAR, DOUBLE_PAR, STRING_PAR), or, with type 0, by its
// form: an integer literal, a decimal literal, else a word. False when the text does not fit
// the type asked for.
bool ParseValue(const std::string& text, int32_t type, Value* value);
// The record to hand to set_framegrabber_param; points into `value`.
Hcpar RecordOf(const Value& value);

// The interface's texts are 8-bit; non-UTF-8 bytes are read in its Chinese code page.
std::string ToUtf8(const std::string& text);
// The text read in the interface's Chinese code page, as UTF-8; false when it is no text of
// that code page. One implementation per platform.
bool ConvertCodePage(const std::string& text, std::string* converted);
// Display width of UTF-8 text, one column a code point.
size_t DisplayWidth(const std::string& text);
// A name or word from outside (a settings file, a page) as a message quotes it: whole when it
// is short, else its first kMaxQuotedBytes bytes, cut between characters, then "…", so that a
// file of one long name cannot fill the terminal or a page's answer.
constexpr size_t kMaxQuotedBytes = 64;
std::string Abridged(const std::string& text);

// What a grab delivered, its size and its channels' depth: in check's words ("1280x1024, 1
// channel of 8 bits") or in grab's ("1280x1024 gray 8-bit"); "no image" without one.
enum class FrameWords { Counted, Named };
std::string DescribeFrame(const Himage* images, int32_t count, FrameWords words);

// ---- Settings files ----------------------------------------------------------------------

// The version a settings file names as "kbacq_settings"; other versions are refused.
constexpr int32_t kSettingsVersion = 1;
// Larger files are refused unread.
constexpr size_t kMaxSettingsBytes = 1 << 20;

// What the open camera says about one of its read-write parameters; a file is checked by it.
struct ParamSchema {
    std::string name;
    int32_t type = 0;  // by the range, else by the value list, else by what reading answers
    bool hasRange = false;
    Value minimum, maximum;
    std::vector<std::string> words;  // the value list of a parameter that takes words
};

// What a file says of where it comes from; empty or 0 where it says nothing.
struct SettingsOrigin {
    std::string device;      // the device name as the camera query gives it
    std::string model;       // the camera's name, without the network address
    std::string colorSpace;  // as it was opened
    int32_t bitsPerChannel = 0;
    std::string iface, revision, saved;
};

struct Setting {
    std::string name;  // as the camera spells it
    Value value;
    int line = 0;  // where the file names it; 0 for a value not read from a file
    int column = 0;
};

// "LINE:COLUMN: text" of a fault in a file.
struct SettingsProblem {
    int line = 0;
    int column = 0;
    std::string text;
};

struct Settings {
    SettingsOrigin origin;
    std::vector<Setting> values;  // in the order they are applied
    // What the file asks that the camera may not take (a value outside an advertised range);
    // each is sent, and reading it back tells.
    std::vector<SettingsProblem> warnings;
};

// The order in which settings are applied (and saved): colour space, the region (preset, binning,
// size, then offsets), the image, exposure mode before shutter and gain, lines and strobe, and
// the trigger's own settings with trigger_mode last. Names the order does not know go before
// the trigger's.
void SortForApplying(std::vector<Setting>* settings);
// The text of a settings file: what it comes from, then one parameter a line.
std::string WriteSettings(const Settings& settings);
// Reads the whole text and checks it against the camera's parameters: JSON syntax (UTF-8, one
// value and white space), known names, each value's type and value list. True with `settings`
// filled in applying order, a value outside its range among its warnings; otherwise false with
// every problem found and `settings` untouched, so that nothing can be applied.
// Without a schema only the JSON and what the file says of its origin are checked.
bool ReadSettings(const std::string& text, const std::vector<ParamSchema>* schema,
                  Settings* settings, std::vector<SettingsProblem>* problems);
// Names and words as the interface matches them: whole, without regard to the case of ASCII
// letters.
bool SameWord(const std::string& a, const std::string& b);
// Whether the camera reading `read` holds what was asked as `wanted`: words without regard to
// case (as the interface takes them), reals within the last bits, an integer for a real as that
// real.
bool SameValue(const Value& wanted, const Value& read);

// ---- The interface -----------------------------------------------------------------------

struct InfoAnswer {
    std::string text;
    std::vector<Value> values;
};

Herror QueryInfo(const std::string& iface, int32_t query, InfoAnswer* answer);
// The values of an information query as texts.
Herror QueryNames(const std::string& iface, int32_t query, std::vector<std::string>* names);
// The interface's parameter lists: every name, the read-only and the write-only ones.
struct ParamLists {
    std::vector<std::string> all, readOnly, writeOnly;
};
// Asks for the three lists in that order; the first failure's status, with the query that
// failed in `failedQuery` when given. Nothing is reported.
Herror QueryParamLists(const std::string& iface, ParamLists* lists, int32_t* failedQuery = nullptr);

struct OpenRequest {
    std::string iface = kDefaultInterface;
    std::string device = kDefaultDevice;
    std::string colorSpace = kDefaultWord;
    int32_t bitsPerChannel = kDefaultNumber;
};

Herror OpenCamera(const OpenRequest& request, int32_t* handle);
// Closes and reports a failure; answers the exit code to keep.
int CloseCamera(int32_t handle, int exitCode);

Herror GetParam(int32_t handle, const std::string& name, std::vector<Value>* values);
// Sets NAME=VALUE, the value typed by the parameter's own metadata, else by its form, and
// gives back the value sent when `sent` is not null. Returns kExitOk, kExitUsage (text that is
// no NAME=VALUE) or kExitStatus, having reported the failure.
int ApplySetting(int32_t handle, const std::string& assignment, std::string* name,
                 Value* sent = nullptr);
// Sets an integer; kExitOk, or kExitStatus having reported the refusal ("set NAME=VALUE").
int SetInteger(int32_t handle, const char* name, int32_t value);
// Sets bits_per_channel after an open at kOpenBits, unless `bits` is that depth. kExitOk, or
// kExitStatus having reported the refusal.
int SetBitsAfterOpen(int32_t handle, int32_t bits);

// A device name as a file name: letters, digits and a few marks kept, anything else '_', never
// a leading dot. `grab`'s frames and the view's snapshots are named with it.
std::string SafeFileName(const std::string& text);

// The device name a request opens: "default" stands for the first camera the interface lists.
std::string ResolveDeviceName(const std::string& iface, const std::string& device);

// The bits per channel the camera offers among those the interface opens with (its information
// query 9): open_framegrabber is asked at each depth, its refusal message kept off the screen.
// Any failure other than the refusal of a depth answers that status.
Herror OfferedBitDepths(const std::string& iface, const std::string& device,
                        std::vector<int32_t>* depths);
// "8, 12".
std::string JoinDepths(const std::vector<int32_t>& depths);

// Names the interface lists as read-only (information query 13) or write-only (14); after a
// 5321 from get or set, says which of the two the name is, or "" when it is neither.
std::string AccessNote(const std::string& iface, const std::string& name, bool reading);

// ---- Commands ----------------------------------------------------------------------------

struct GrabOptions {
    std::string device = kDefaultDevice;
    std::string colorSpace = kOpenColorSpace;
    int32_t bits = kOpenBits;
    int32_t count = 1;
    bool async = false;
    std::string trigger;    // "continuous", "software" or empty to leave the camera's mode
    int32_t timeoutMs = 0;  // 0 leaves the interface's time-out; -1 waits without limit
    std::string outDir = "frames";
    bool writeFiles = true;  // --no-files grabs without writing, to measure the grab alone
    std::vector<std::string> settings;  // NAME=VALUE, applied after open
    bool scale = false;                 // deeper gray stretched to 16 bits in the files
    // A settings file applied right after open. The camera opens in its colour space and bits,
    // and the file's device, unless the command line gives them.
    std::string settingsFile;
    bool deviceGiven = false, colorSpaceGiven = false, bitsGiven = false;
};

struct SaveOptions {
    std::string device = kDefaultDevice;
    std::string colorSpace = kOpenColorSpace;
    int32_t bits = kOpenBits;
    std::string settingsFile;  // applied before the camera's values are read
    bool deviceGiven = false, colorSpaceGiven = false, bitsGiven = false;
};

struct LoadOptions {
    std::string device = kDefaultDevice;
    bool deviceGiven = false;  // else the file's device, if it names one
    bool dryRun = false;
};

// A settings file read whole before the camera opens; its parameters are checked against the
// camera once it is open.
struct PendingSettings {
    std::string path;
    std::string text;
    SettingsOrigin origin;
};
// False, having reported why, when the file cannot be read or is no sound settings file.
bool ReadSettingsFile(const std::string& path, PendingSettings* pending);
// The device, colour space and bits that grab, view and save open with: the file's, where the
// command line does not give them.
template <typename Options>
void TakeFileOrigin(const SettingsOrigin& origin, Options* options) {
    if (!options->deviceGiven && !origin.device.empty()) options->device = origin.device;
    if (!options->colorSpaceGiven && !origin.colorSpace.empty())
        options->colorSpace = origin.colorSpace;
    if (!options->bitsGiven && origin.bitsPerChannel > 0) options->bits = origin.bitsPerChannel;
}
// What applying a settings file came to, for a caller that shows it itself (the live view).
struct SettingsOutcome {
    std::vector<SettingsProblem> problems;  // the file's faults; when any, nothing was applied
    std::vector<SettingsProblem> warnings;  // values sent that the camera may not take
    struct Refusal {
        std::string name;
        int line = 0;
        std::string assignment;    // NAME=VALUE as the file gives it
        Herror status = H_MSG_OK;  // the interface's; H_MSG_OK for a value read back otherwise
        std::string detail;        // what happened, in words
    };
    std::vector<Refusal> refused;  // in the order of applying
    size_t applied = 0, total = 0;
};
// Checks the file against the open camera, then applies it and reads every value back.
// kExitOk, kExitSomeRefused, kExitNoneApplied or kExitBadSettings; a parameter named in `skip`
// is left to the command line. Each fault and refusal goes into `outcome` when given, else it
// is reported with the summary line.
int ApplySettingsFile(const std::string& iface, int32_t handle, const PendingSettings& pending,
                      const std::vector<std::string>& skip = {},
                      SettingsOutcome* outcome = nullptr);
// The settings of the open camera as `kbacq save` keeps them (WriteSettings gives the file):
// `device` as the interface lists it, `colorSpace` where the camera does not say its own, the
// `bits` it was opened with. Each parameter that cannot be read is left out and named in
// `leftOut` with its status.
Herror CameraSettings(const std::string& iface, int32_t handle, const std::string& device,
                      const std::string& colorSpace, int32_t bits, Settings* settings,
                      std::vector<std::pair<std::string, Herror>>* leftOut);

struct ViewOptions {
    std::string device = kDefaultDevice;
    std::string colorSpace = kOpenColorSpace;
    int32_t bits = kOpenBits;
    std::vector<std::string> settings;  // NAME=VALUE, applied after open
    // A settings file applied right after open, as grab applies it.
    std::string settingsFile;
    bool deviceGiven = false, colorSpaceGiven = false, bitsGiven = false;
    std::string listen = "127.0.0.1";
    uint16_t port = 8765;
};

int RunInfo(const std::string& iface, bool json);
// `wide`: the table's columns whole; otherwise it is cut to the terminal's width (or COLUMNS).
int RunParams(const std::string& iface, const std::string& device, bool json, bool wide);
int RunGet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& names, bool json);
int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments);
int RunGrab(const std::string& iface, const GrabOptions& options);
// The bits per channel grab and view offer, rising: the depths the SDK has.
std::vector<int32_t> OfferedBits();
// The colour spaces grab, save and view offer: kOpenColorSpace, then the others that open takes.
std::vector<std::string> OfferedColorSpaces();
// "Gray or BGR24", "8, 10 or 12".
std::string ChoicesText(const std::vector<std::string>& choices);
std::string DepthsText(const std::vector<int32_t>& depths);
// Whether grab and view take `bits` with the colour space; says why not when they do not.
bool BitsOffered(const std::string& colorSpace, int32_t bits);
int RunSave(const std::string& iface, const std::string& file, const SaveOptions& options);
int RunLoad(const std::string& iface, const std::string& file, const LoadOptions& options);
// Serves the camera live to a browser until Ctrl-C (tools/kbacq/view/).
int RunView(const std::string& iface, const ViewOptions& options);
// Walks the set-up and ends with its first problem; its own exit codes (kCheckExitCodesHelp).
int RunCheck(const std::string& iface);
extern const char* const kCheckExitCodesHelp;
// After `status` from an open or a query: one line pointing to `kbacq check` when the status
// says the set-up is at fault (no SDK, no interface, or no camera at all).
void HintCheck(const std::string& iface, Herror status);

// ---- The console (one implementation per platform) ----------------------------------------

// Readies the terminal for kbacq's UTF-8 text and progress bar; runs once, first.
void PrepareConsole();
// Whether standard output is a terminal, where the progress bar replaces a line a grab.
bool OutputIsTerminal();
// The full path of the running program, or "" when the system does not say.
std::string ProgramPath();

// The terminal's width, or 0 when standard output is no terminal.
size_t TerminalColumns();
// The width the text should fit: COLUMNS when it holds a number, else the terminal's width,
// else 0 (no limit: a pipe or a file).
size_t OutputColumns();

// While one lives, the interface's messages (message boxes on Windows, standard error lines on
// POSIX) are dismissed unseen: for opens that kbacq makes to ask the camera something, whose
// refusal is the answer and not news for the user. One implementation per platform.
class QuietMessages {
public:
    QuietMessages();
    ~QuietMessages();
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

private:
    intptr_t saved_ = -1;
};

// ---- Interrupts --------------------------------------------------------------------------

// What asks a long-running command to end.
enum class InterruptCause {
    kNone,
    kCtrlC,      // SIGINT; on Windows the console's Ctrl-C and Ctrl-Break
    kTerminate,  // SIGTERM, as kill, timeout and service managers send it; on Windows log-off
                 // or shut-down
    kHangUp,     // SIGHUP, the terminal gone; on Windows the console window closed
};

// "Ctrl-C", "SIGTERM", "SIGHUP" (on Windows "closing the console", "log-off or shut-down").
const char* InterruptName(InterruptCause cause);
// kExitInterrupted, kExitTerminated or kExitHangUp.
constexpr int InterruptExitCode(InterruptCause cause) {
    switch (cause) {
        case InterruptCause::kTerminate: return kExitTerminated;
        case InterruptCause::kHangUp: return kExitHangUp;
        default: return kExitInterrupted;
    }
}

// While a watch is alive, each of the causes above calls `onInterrupt` on the watch's own
// thread, once a signal and never inside a signal handler, so that it may call the operators;
// none of them ends the process. A cause the program was started with ignored (nohup, the
// background of a script) stays ignored. One watch at a time; when it ends, every signal acts
// as before. Keep the watch until the camera is closed: a second press then cannot end the
// process half-way. Each platform has its own file (Interrupt_posix.cpp, Interrupt_win32.cpp).
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The first cause the watch saw, kNone before any; set before `onInterrupt` runs for it.
    InterruptCause First() const;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

// ---- Files (one implementation per platform) ----------------------------------------------

// What ends a directory's name in a path: "/", on Windows "\\" as well.
extern const char* const kPathSeparators;

// Creates `path` for writing, only when nothing is at that name (not even a link, which is
// never followed): O_CREAT|O_EXCL|O_NOFOLLOW, on Windows CREATE_NEW. Null with `reason` set
// otherwise; `exists` tells that the name was taken.
FILE* CreateNewFile(const std::string& path, bool* exists, std::string* reason);
// Renames `from` to `to`, replacing what is at `to`: a file, or a link itself, never the
// link's target (rename; on Windows MoveFileEx). False with `reason` set.
bool MoveFileOver(const std::string& from, const std::string& to, std::string* reason);

// Fills an open file; false with `reason` set when it cannot.
using FileWriter = std::function<bool(FILE* file, std::string* reason)>;
// Writes `path` whole or not at all: `write` fills a new file beside it (".NAME.xxxxxxxx.tmp",
// made as CreateNewFile makes it), which replaces what is at `path` (MoveFileOver) only once it
// is written and closed without fault. False with `reason` set otherwise; the temporary file is
// then removed and `path` keeps what it held.
bool WriteFileWhole(const std::string& path, const FileWriter& write, std::string* reason);

// ---- Images ------------------------------------------------------------------------------

// Writes one gray image or three planes (red, green, blue) as a PNG file of 8 or 16 bits a
// sample. The file is written under a temporary name beside `path` and renamed to `path` only
// when whole, so that no reader and no interruption ever sees part of a frame at its name;
// nothing at `path` is followed or written through. False with `error` set when the images
// cannot form one or the file cannot be written; then nothing is left of the attempt.
bool WritePng(const std::string& path, const Himage* images, int32_t count, std::string* error);

// How 16-bit samples are written: `significantBits` (1 to 16; 0 when not known) goes into the
// file's sBIT chunk; with `scale` the samples are stretched from that depth to 16 bits, for
// people to look at. 8-bit images are written as they are.
struct PngForm {
    int significantBits = 0;
    bool scale = false;
};
bool WritePng(const std::string& path, const Himage* images, int32_t count, const PngForm& form,
              std::string* error);
// The same file's bytes into `bytes` instead, for a file that only travels.
bool EncodePng(const Himage* images, int32_t count, const PngForm& form,
               std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kbacq
