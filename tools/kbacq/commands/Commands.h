// The commands: their options and their entry points, dispatched from main.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/Interface.h"
#include "core/Png.h"
#include "core/SettingsFile.h"
#include "core/Status.h"

namespace kbacq {

// What grab, save and view open the camera with. A settings file is applied right after open;
// the camera opens in the file's device, colour space and bits unless the command line gives
// them (the *Given flags).
struct OpenOptions {
    std::string device = kDefaultDevice;
    std::string colorSpace = kOpenColorSpace;
    int32_t bits = kOpenBits;
    std::string settingsFile;
    bool deviceGiven = false, colorSpaceGiven = false, bitsGiven = false;
};

struct GrabOptions : OpenOptions {
    int32_t count = 1;
    bool async = false;
    std::string trigger;    // "continuous", "software" or empty to leave the camera's mode
    int32_t timeoutMs = 0;  // 0 leaves the interface's time-out; -1 waits without limit
    std::string outDir = "frames";
    bool writeFiles = true;  // --no-files grabs without writing, to measure the grab alone
    bool clean = false;      // --clean removes the device's frames of an earlier run first
    std::vector<std::string> settings;  // NAME=VALUE, applied after open
    bool scale = false;                 // deeper gray stretched to 16 bits in the files
};

// record grabs free-running until the count, the duration or a signal, into a ring of buffers
// that writer threads drain (commands/Record.cpp).
struct RecordOptions : GrabOptions {
    RecordOptions() {
        count = 0;  // no limit
        outDir = "recording";
    }
    double durationS = 0.0;  // 0: no limit
    int32_t bufferMiB = 256;
    bool raw = false;  // uncompressed sample files instead of PNG
};

// The settings file is applied before the camera's values are read.
struct SaveOptions : OpenOptions {};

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
inline void TakeFileOrigin(const SettingsOrigin& origin, OpenOptions* options) {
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
// The file that grab, record and view read before open, applied to the camera they opened: a
// colour space given on the command line has the last word, the camera being open in it.
inline int ApplyOpeningFile(const std::string& iface, int32_t handle, const OpenOptions& options,
                            const PendingSettings& pending) {
    const std::vector<std::string> skip = options.colorSpaceGiven
                                              ? std::vector<std::string>{"color_space"}
                                              : std::vector<std::string>{};
    return ApplySettingsFile(iface, handle, pending, skip);
}
// The settings of the open camera as `kbacq save` keeps them (WriteSettings gives the file):
// `device` as the interface lists it, `colorSpace` where the camera does not say its own, the
// `bits` it was opened with. Each parameter that cannot be read is left out and named in
// `leftOut` with its status.
Herror CameraSettings(const std::string& iface, int32_t handle, const std::string& device,
                      const std::string& colorSpace, int32_t bits, Settings* settings,
                      std::vector<std::pair<std::string, Herror>>* leftOut);

struct ViewOptions : OpenOptions {
    std::vector<std::string> settings;  // NAME=VALUE, applied after open
    std::string listen = "127.0.0.1";
    uint16_t port = 8765;
    // Where the page's Record button records to, each recording in a new folder named by the
    // time; empty: the page cannot record.
    std::string recordDir;
    int32_t recordBufferMiB = 256;
};

int RunInfo(const std::string& iface, bool json);
// `wide`: the table's columns whole; otherwise it is cut to the terminal's width (or COLUMNS).
int RunParams(const std::string& iface, const std::string& device, bool json, bool wide);
int RunGet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& names, bool json);
int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments);
int RunGrab(const std::string& iface, const GrabOptions& options);
int RunRecord(const std::string& iface, const RecordOptions& options);
// Grab's steps that record shares. The bits, trigger mode, time-out and --set assignments of
// `options` applied to the open camera; an exit code.
int ConfigureGrab(const std::string& iface, int32_t handle, const GrabOptions& options);
// Creates the directory (and its parents); false, reported, when it cannot be made.
bool MakeDirectory(const std::string& path, std::filesystem::path* absolute);
Herror ReadInteger(int32_t handle, const char* name, int32_t* value);
// The depth the 16-bit images of a deeper gray hold, printed and put into the PNG form.
Herror ChooseDepth(const std::string& iface, const GrabOptions& options, PngForm* form);
// Grab's and record's open: the PNG form's depth chosen, then the camera opened in the options'
// colour space; false, reported, when either fails.
bool OpenForGrab(const std::string& iface, const GrabOptions& options, PngForm* form,
                 int32_t* handle);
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
struct SelftestOptions {
    std::string device = kDefaultDevice;
    bool quick = false;  // a subset in a few seconds
    bool json = false;
};
// The conformance sweep of the camera, its SDK and the interface: kExitOk when every case
// passes, kExitSelftestFailed when one fails.
int RunSelftest(const std::string& iface, const SelftestOptions& options);
// Walks the set-up and ends with its first problem; its own exit codes (kCheckExitCodesHelp).
int RunCheck(const std::string& iface);
// What `kbacq --version` prints: kbacq's version, then the interface's revision and the files
// loaded for it, or that it is not found; each line ends with a line end.
std::string VersionText(const std::string& iface);

// The hidden command that bash completion asks for words: "parameters" (every name the
// interface lists, for get), "settable" (those not read-only, for set and --set) and "devices"
// (the cameras, as info names them); none needs a camera. kExitStatus when the query fails.
constexpr const char* kCompletionCommand = "complete-words";
std::vector<std::string> CompletionKinds();
int PrintCompletionWords(const std::string& iface, const std::string& kind);
extern const char* const kCheckExitCodesHelp;

}  // namespace kbacq
