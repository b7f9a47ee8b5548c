// kbacq end to end: exit codes and messages, the parameter table, and PNG files whose pixels
// are the simulator's frames.
#include <cmath>
#include <cstdlib>

#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "fixtures/UnlistedDepth.h"
#include "kbacq/KbacqFixture.h"
#include "parameters/ParamCatalogue.h"

namespace kbacq_test {
namespace {

// ---- Exit codes and what the program says -----------------------------------------------

struct CommandCase {
    const char* label;
    const char* arguments;
    int exitCode;
    const char* shown;             // a text the output must hold
    const char* prefix = "";       // shell text before the program
    const char* absent = nullptr;  // a text the output must not hold
};

// No camera description can be read: the simulator offers no camera.
constexpr const char* kNoCameras = "KB_CAMSIM_CAMERAS=@WORK@/kbacq-no-such-cameras.txt";
// Cameras of other kinds: mono 8-bit only, colour 8 and 10 bits, a 16-bit mono camera.
constexpr const char* kVarietyCameras = "KB_CAMSIM_CAMERAS=" KB_FIXTURE_DIR "/cameras-variety.txt";
// A registry whose SDK directory is empty, run where no SDK lies either.
constexpr const char* kNoSdk = "cd @WORK@/kbacq-empty && KB_REGISTRY_FILE=@WORK@/kbacq-no-sdk.reg";

// A device name far longer than any message quotes.
const std::string kLongDevice = "get width --device " + std::string(5000, 'K');

// Setting refuses a depth that no pixel format has.
const std::string kSetUnlistedBits =
    "set bits_per_channel=" + std::to_string(kbtest::UnlistedDepth());

const CommandCase kCommandCases[] = {
    {"InfoDescription", "info", kExitOk, "HALCON image acquisition interface for Korbelanti."},
    {"InfoNetworkCamera", "info", kExitOk, kNetDevice},
    {"InfoRevisionJson", "info --json", kExitOk, "\"revision\": \"8.0.0.0\""},
    // What each camera is, as the interface tells it.
    {"InfoColourCamera", "info", kExitOk,
     "KB-U3-130C\n                sensor 1280x1024, colour, bits per channel 8, 12\n"
     "                presets 0: 1280x1024, 1: 1280x720, 2: 640x512 BINSUM2X\n"},
    {"InfoMonoCamera", "info", kExitOk,
     "sensor 2448x2048, mono, bits per channel 8, 10, 12\n"
     "                presets 0: 2448x2048, 1: 1224x1024 BINAVR2X, 2: 1920x1080\n"},
    // The refused depths leave no message of the interface on the screen.
    {"InfoProbesQuietly", "info", kExitOk, "bits per channel", "", "bit per channel is not"},
    {"InfoCameraJson", "info --json", kExitOk,
     "{\"name\": \"KB-GE-500M@ETH192.0.2.10\", \"sensor\": {\"width\": 2448, \"height\": 2048}, "
     "\"colour\": false, \"bits_per_channel\": [8, 10, 12], \"presets\": [{\"index\": 0, "
     "\"width\": 2448, \"height\": 2048, \"binning\": \"Normal\"}"},
    {"InfoMonoEightBitsOnly", "info", kExitOk,
     "sensor 640x480, mono, bits per channel 8\n"
     "                presets 0: 640x480\n",
     kVarietyCameras},
    {"InfoColourTenBits", "info", kExitOk,
     "KB-GE-NOADDR@ETH\n                sensor 1280x960, colour, "
     "bits per channel 8, 10\n",
     kVarietyCameras},
    // 16 bits are beyond what open_framegrabber takes for Gray: the deepest told is 12.
    {"InfoSixteenBitCamera", "info", kExitOk, "sensor 1024x768, mono, bits per channel 8, 12\n",
     kVarietyCameras},
    {"InfoWriteOnlyOrder", "info --json", kExitOk,
     "\"write_only\": [\"camera_play\", \"camera_pause\", \"show_camera_settings\", \"software_trig\", "
     "\"do_abort_grab\"]"},
    {"GetTimeout", "get grab_timeout", kExitOk, "grab_timeout=1000"},
    // Ranges are labelled as the JSON output labels them.
    {"GetRealRange", "get gain_range", kExitOk,
     "gain_range=min 1.0, max 15.0, step 0.1, default 1.0"},
    {"GetTimeoutRangeNamesNoLimit", "get grab_timeout_range", kExitOk,
     "grab_timeout_range=min 1, max 32767, step 1, default 1000; -1 waits without limit"},
    {"GetWordsJson", "get --json rotate_values", kExitOk,
     "\"rotate_values\": [\"disable\", \"90\", \"180\", \"270\"]"},
    {"GetUnknown", "get no_such_parameter", kExitStatus, "status 5321 (unknown parameter)"},
    // The interface's own lists say why a name is refused; the status stays.
    {"GetWriteOnly", "get camera_play", kExitStatus,
     "get camera_play: status 5321 (unknown parameter): camera_play is write-only"},
    {"GetWriteOnlyOtherCase", "get Software_Trig", kExitStatus, "software_trig is write-only"},
    {"GetUnknownHasNoAccessNote", "get no_such_parameter", kExitStatus, "status 5321", "", "-only"},
    {"GetOtherDevice", "get --device KB-GE-500M@ETH192.0.2.10 width", kExitOk, "width=2448"},
    {"SetReadsBack", "set grab_timeout=500", kExitOk, "grab_timeout=500"},
    // The rotation words look like numbers; their value list makes them strings.
    {"SetWordThatLooksNumeric", "set rotate=180", kExitOk, "rotate=180"},
    {"SetNoiseCount", "set noise_reduction_3d=5", kExitOk, "noise_reduction_3d=5"},
    // The range is real, so "2" goes as the real 2.0.
    {"SetRealFromIntegerText", "set gain=2", kExitOk, "gain=2.0"},
    {"SetWriteOnly", "set camera_play=1", kExitOk, "camera_play set"},
    {"SetWrongType", "set grab_timeout=1.5", kExitSomeRefused,
     "status 5325 (value of the wrong type)"},
    {"SetWordForInteger", "set shutter=long", kExitSomeRefused, "status 5325"},
    {"SetWrongWord", "set horizontal_mirror_enable=on", kExitSomeRefused,
     "status 5326 (value not accepted)"},
    {"SetBitsRefused", kSetUnlistedBits.c_str(), kExitSomeRefused, "status 5326"},
    {"SetReadOnly", "set GPI0=1", kExitSomeRefused, "GPI0 is read-only"},
    {"SetReadOnlyKeepsStatus", "set GPI1=0", kExitSomeRefused, "status 5321 (unknown parameter)"},
    {"GrabSetReadOnly", "grab --set GPI0=1 --out @WORK@/kbacq-none", kExitStatus,
     "GPI0 is read-only"},
    {"SetWritableHasNoAccessNote", "set rotate=45", kExitSomeRefused, "status 5326", "", "-only"},
    {"SetNotAssignment", "set shutter", kExitUsage, "NAME=VALUE"},
    {"SetLaterStillApplied", "set rotate=45 grab_timeout=700", kExitSomeRefused,
     "grab_timeout=700"},
    {"GrabUnknownDevice", "grab --device NoSuchCamera --out @WORK@/kbacq-none", kExitStatus,
     "status 5302"},
    // A device that is not there: the cameras that are, and the nearest when one is near.
    {"DeviceNearMiss", "get --device KB-U3-130 width", kExitStatus,
     "status 5302 (no camera found, or the camera was not found or could not be initialised)\n"
     "kbacq: the cameras there are (as `kbacq info` names them): KB-U3-130C, "
     "KB-GE-500M@ETH192.0.2.10\nkbacq: did you mean KB-U3-130C?\n"},
    {"DeviceStartOfName", "params --device kb-ge", kExitStatus,
     "did you mean KB-GE-500M@ETH192.0.2.10?"},
    {"DeviceFarMissListsCameras", "grab --device 1 --out @WORK@/kbacq-none", kExitStatus,
     "the cameras there are (as `kbacq info` names them): KB-U3-130C, KB-GE-500M@ETH192.0.2.10", "",
     "did you mean"},
    {"DeviceLongNameAbridged", kLongDevice.c_str(), kExitStatus,
     "device KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK\xE2\x80\xA6:", "",
     "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK"},
    // The camera list, asked when no camera is there at all, leaves the hint to check alone.
    {"DeviceWithoutCamerasListsNone", "get --device KB-U3-130 width", kExitStatus, "kbacq check",
     kNoCameras, "the cameras there are"},
    // A misspelt parameter: the nearest names, and where all are listed.
    {"GetNearMiss", "get shuter", kExitStatus,
     "get shuter: status 5321 (unknown parameter)\nkbacq: did you mean shutter? `kbacq params` "
     "lists every parameter\n"},
    {"GetNearMissMetadata", "get shutter_rnge", kExitStatus, "did you mean shutter_range?"},
    {"GetFarMiss", "get xyzzy", kExitStatus, "kbacq: `kbacq params` lists every parameter", "",
     "did you mean"},
    {"SetNearMiss", "set gian=2", kExitSomeRefused,
     "gian=2: refused with status 5321 (unknown parameter)\nkbacq: did you mean gain? "},
    // set takes no metadata names: none is offered.
    {"SetNearMissNoMetadata", "set shutter_rnge=1", kExitSomeRefused,
     "kbacq: `kbacq params` lists every parameter", "", "did you mean"},
    {"GrabSetNearMiss", "grab --set shuter=100 --out @WORK@/kbacq-none", kExitStatus,
     "did you mean shutter?"},
    // A misspelt word of a value list.
    {"SetWordNearMiss", "set strobe_mode=manul", kExitSomeRefused,
     "strobe_mode \"manul\" is none of AUTO, MANUAL: did you mean MANUAL?"},
    {"SetWordSwapped", "set horizontal_mirror_enable=enalbe", kExitSomeRefused,
     "is none of enable, disable: did you mean enable?"},
    {"SetWordFarMiss", "set rotate=45", kExitSomeRefused,
     "rotate \"45\" is none of disable, 90, 180, 270\n", "", "did you mean"},
    {"GrabColourTooDeep", "grab --color-space BGR24 --bits 16 --out @WORK@/kbacq-none", kExitUsage,
     "8 bits"},
    {"GrabBitsNotOffered", "grab --bits 9", kExitUsage, "--bits"},
    // bits_per_channel takes 14, but no camera delivers that depth.
    {"GrabBitsWithoutCameraDepth", "grab --bits 14", kExitUsage, "--bits"},
    {"GrabSettingRefused", "grab --set rotate=45 --out @WORK@/kbacq-none", kExitStatus,
     "status 5326"},
    {"GrabTimeouts", "grab --count 2 --timeout 20 --set trigger_mode=2 --out @WORK@/kbacq-timeouts",
     kExitTimeouts, "time-outs    2"},
    // The word for trigger_mode 2; no trigger comes, so every grab times out.
    {"GrabHardwareTrigger",
     "grab --count 2 --timeout 20 --trigger hardware --out @WORK@/kbacq-timeouts", kExitTimeouts,
     "frames       0 of 2 grabs\n"},
    // The waiting line is for a terminal; a script sees one line a grab.
    {"GrabHardwareTriggerNoTerminalLine",
     "grab --count 1 --timeout 20 --trigger hardware --out @WORK@/kbacq-timeouts", kExitTimeouts,
     "grab 1: status 5322", "", "waiting"},
    {"GrabTriggerWordUnknown", "grab --trigger external", kExitUsage, "--trigger"},
    // The summary says how the frames were triggered and what the rate is of: a synchronous grab
    // triggers each frame, so its rate is not the camera's own.
    {"GrabSyncSaysItTriggers", "grab --count 2 --out @WORK@/kbacq-rate", kExitOk,
     "trigger      software: each grab_image triggered one frame (trigger_mode 1, switched from "
     "free-running)\nrate         "},
    {"GrabSyncRateIsOfGrabs", "grab --count 2 --out @WORK@/kbacq-rate", kExitOk,
     " frames/s of grabs one after another, each a trigger, its frame and its file: not the "
     "camera's frame rate (--async runs it free)\n"},
    {"GrabSoftwareTriggerNotSwitched", "grab --count 1 --trigger software --out @WORK@/kbacq-rate",
     kExitOk, "each grab_image triggered one frame (trigger_mode 1)\n"},
    {"GrabNoFilesRateIsOfGrabs", "grab --count 2 --no-files", kExitOk,
     " frames/s of grabs one after another, each a trigger, its frame: not the camera's", "",
     "its file"},
    {"GrabAsyncRunsFree", "grab --async --count 2 --out @WORK@/kbacq-rate", kExitOk,
     "trigger      none: the camera ran free (trigger_mode 0), grab_image_async took its frames\n"},
    {"GrabAsyncRateIsTheCameras", "grab --async --count 2 --out @WORK@/kbacq-rate", kExitOk,
     " frames/s of the camera's own run, as its frames came and were written\n"},
    {"GrabHardwareTriggerSaysSo",
     "grab --count 1 --timeout 20 --trigger hardware --out @WORK@/kbacq-timeouts", kExitTimeouts,
     "trigger      hardware: each grab waited for a pulse on the trigger input (trigger_mode 2)\n"
     "rate         0.0 frames/s, as the pulses came\n"},
    // Deeper gray comes as the camera's own depth, which the run names.
    {"GrabBitsNotOfferedByCamera", "grab --bits 10 --out @WORK@/kbacq-bits", kExitOk,
     "bits         10 asked; the camera offers 8, 12; 16-bit files of the camera's 12-bit samples"},
    {"GrabBitsOffered", "grab --bits 10 --device KB-GE-500M@ETH192.0.2.10 --out @WORK@/kbacq-bits",
     kExitOk, "the camera offers 8, 10, 12;"},
    // The depth probe's refused opens leave no message of the interface behind.
    {"GrabBitsProbeIsQuiet", "grab --bits 10 --out @WORK@/kbacq-bits", kExitOk, "bits", "",
     "bit per channel"},
    {"GrabEightBitsSaysNoDepth", "grab --out @WORK@/kbacq-bits", kExitOk, "frames", "", "asked"},
    {"GrabIntoAFile", "grab --out @WORK@/kbacq-a-file/frames", kExitFile,
     "cannot make the directory"},
    // Wrappers such as the demo script put their defaults first.
    {"LastRepeatedOptionWins", "grab --count 5 --count 1 --out @WORK@/kbacq-repeat", kExitOk,
     "frames       1 of 1 grabs"},
    {"InfoWithoutCameras", "info", kExitOk, "cameras      0 (No device was found!)", kNoCameras},
    {"GrabWithoutCameras", "grab --out @WORK@/kbacq-none", kExitStatus,
     "status 5302 (no camera found", kNoCameras},
    {"InfoWithoutSdk", "info", kExitStatus, "status 5 (the camera SDK is not loaded", kNoSdk},
    {"GrabNoFiles", "grab --count 3 --no-files", kExitOk, "files        none written (--no-files)"},
    {"ViewColourTooDeep", "view --color-space BGR24 --bits 16 --port 0", kExitUsage, "8 bits"},
    {"ViewNoAddress", "view --listen localhost --port 0", kExitListen,
     "\"localhost\" is no IP address"},
    {"ViewUnknownDevice", "view --device NoSuchCamera --port 0", kExitStatus, "status 5302"},
    {"ViewHelp", "view --help", kExitOk, "--listen"},
    {"NoCommand", "", kExitUsage, "subcommand"},
    {"UnknownCommand", "bogus", kExitUsage, ""},
    {"Help", "--help", kExitOk, "4    a file or directory could not be written"},
    {"GrabHelp", "grab --help", kExitOk, "--async"},
    // Each command's help lists the exit codes it can answer.
    {"GrabHelpExitCodes", "grab --help", kExitOk, "3    grab: some grabs timed out"},
    {"InfoHelpExitCodes", "info --help", kExitOk, "2    the interface answered", "", "130"},
    {"GetHelpExitCodes", "get --help", kExitOk, "1    wrong arguments", "", "timed out"},
    {"SetHelpExitCodes", "set --help", kExitOk, "0    success", "", "file or directory"},
    {"CheckHelpExitCodes", "check --help", kExitOk, "1    wrong arguments", "", "130"},
    // view ends with a settings file it cannot read (--settings), a --record-dir it cannot make,
    // or an address it cannot listen on; values the camera refuses leave it running.
    {"ViewHelpSettingsExitCode", "view --help", kExitOk, "8    settings: the file cannot be read",
     "", "5    settings"},
    // Snapshots are made in memory: the view's one directory is the recordings'.
    {"ViewHelpNoFileExitCode", "view --help", kExitOk, "8    settings", "",
     "4    a file or directory could not be written"},
    {"ViewHelpRecordDirExitCode", "view --help", kExitOk,
     "4    view: the --record-dir directory cannot be made"},
    {"ViewRecordDirCannotBeMade", "view --port 0 --record-dir /dev/null/recordings", kExitFile,
     "/dev/null/recordings: cannot make the directory", "", "live at"},
    {"SetHelpSomeRefusedExitCode", "set --help", kExitOk, "5    settings (set, load)", "",
     "8    settings"},
    {"ViewHelpOwnExitCodes", "view --help", kExitOk, "6    view: the address and port", "",
     "3    grab"},
    {"SetHelpSaysItLastsTheRun", "set --help", kExitOk, "kbacq grab --set NAME=VALUE"},
    // check's codes in the columns of the others, so that the manual page lists each on its own.
    {"CheckHelpCodesInColumns", "check --help", kExitOk,
     "  9    the report could not be written to standard output\n"
     "  10   no registry file, or it cannot be read\n"},
    // --version: kbacq's, the interface's revision and the files loaded, with no camera.
    {"Version", "--version", kExitOk,
     "kbacq " KB_VERSION "\ninterface    Korbelanti, revision 8.0.0.0\nloaded       " KB_BIN_DIR
     "/" KB_INTERFACE_FILE " (HALCON_ACQ_PATH)\nSDK library  " KB_BIN_DIR "/" KB_SDK_FILE
     " (from \"SdkPath\")\n"},
    {"VersionWithoutCameras", "--version", kExitOk, "interface    Korbelanti, revision 8.0.0.0\n",
     kNoCameras},
    {"VersionWithoutInterface", "--interface NoSuchInterface --version", kExitOk,
     "kbacq " KB_VERSION "\ninterface    NoSuchInterface: not found (`kbacq check` says why)\n"},
    {"VersionWithoutSdk", "--version", kExitOk,
     "SDK library  not loaded (`kbacq check` says why)\n", kNoSdk},
    // Asked before a command, it ends the run there.
    {"VersionBeforeCommand", "--version grab --out @WORK@/kbacq-none", kExitOk,
     "kbacq " KB_VERSION "\n", "", "frames"},
    {"RecordHelpExitCodes", "record --help", kExitOk, "21   record: frames were dropped", "",
     "3    grab"},
    {"RecordHelpFileExitCode", "record --help", kExitOk,
     "4    record: a file could not be written"},
    {"RecordBufferTooSmall", "record --buffer 0", kExitUsage, "--buffer"},
    {"RecordUnknownDevice", "record --device NoSuchCamera --out @WORK@/kbacq-none", kExitStatus,
     "status 5302"},
    {"RecordIntoAFile", "record --count 1 --out @WORK@/kbacq-a-file/rec", kExitFile,
     "cannot make the directory"},
    {"SelftestHelpExitCodes", "selftest --help", kExitOk, "18   selftest: a case failed", "",
     "3    grab"},
    {"HelpListsSelftest", "--help", kExitOk, "18   selftest: a case failed"},
    {"SelftestHelpQuick", "selftest --help", kExitOk, "--quick"},
    {"SelftestWithoutCameras", "selftest --quick", kExitStatus, "status 5302 (no camera found",
     kNoCameras},
    {"SelftestUnknownDevice", "selftest --quick --device NoSuchCamera", kExitStatus, "status 5302"},
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class CommandTest : public testing::TestWithParam<CommandCase> {
protected:
    static void SetUpTestSuite() {
        // A plain file where a directory is asked for.
        if (FILE* file = std::fopen(kbtest::WorkPath("kbacq-a-file").c_str(), "wb"))
            std::fclose(file);
        const std::string empty = kbtest::WorkPath("kbacq-empty");
        std::filesystem::create_directories(empty);
        kbtest::WriteRegistryFile("kbacq-no-sdk.reg",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n"
                                  "\"Company\"=\"Korbelanti\"\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]\r\n"
                                  "\"SdkPath\"=\"" +
                                      empty + "\"\r\n");
    }
};

TEST_P(CommandTest, ExitCodeAndMessage) {
    const CommandCase& c = GetParam();
    const RunResult result = RunKbacq(c.arguments, c.prefix);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
    if (c.absent != nullptr) {
        EXPECT_EQ(result.output.find(c.absent), std::string::npos) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Kbacq, CommandTest, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             return info.param.label;
                         });

// ---- Standard output that cannot be written ---------------------------------------------

struct OutputCase {
    const char* label;
    const char* arguments;
    const char* redirection;  // standard error stays in the result
    int exitCode;
    const char* shown;  // on standard error
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kToFullDevice = "2>&1 >/dev/full";
constexpr const char* kOutputFailure = "kbacq: standard output: cannot be written";

const OutputCase kOutputCases[] = {
    // Output larger than the stream's buffer fails while the command runs, and the reason is
    // gone by the exit; a short one fails at the last flush, which names it.
    {"ParamsJson", "params --json", kToFullDevice, kExitOutput, kOutputFailure},
    {"InfoJson", "info --json", kToFullDevice, kExitOutput, kOutputFailure},
    {"Get", "get grab_timeout", kToFullDevice, kExitOutput,
     "kbacq: standard output: cannot be written: No space left on device"},
    {"Check", "check", kToFullDevice, kExitOutput, kOutputFailure},
    {"Help", "--help", kToFullDevice, kExitOutput, kOutputFailure},
    {"ClosedOutput", "info", "2>&1 >&-", kExitOutput,
     "kbacq: standard output: cannot be written: Bad file descriptor"},
    // Another failure keeps its own code; the lost output is still reported.
    {"FailureKeepsItsCode", "set rotate=45 grab_timeout=700", kToFullDevice, kExitSomeRefused,
     kOutputFailure},
    // Output that is written is no failure.
    {"WrittenOutput", "params --json", "2>&1 >/dev/null", kExitOk, ""},
};

class OutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputTest, LostOutputIsAFailure) {
    const OutputCase& c = GetParam();
    const RunResult result = RunKbacq(c.arguments, "", c.redirection);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
    if (c.exitCode == kExitOk) {
        EXPECT_EQ(result.output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Kbacq, OutputTest, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return info.param.label;
                         });

// The frames are written; the lines about them are not.
TEST(OutputFrames, GrabToAFullOutputStillWritesItsFrames) {
    const std::string directory = FreshDirectory("kbacq-output-frames");
    const RunResult result = RunKbacq("grab --count 2 --out " + directory, "", kToFullDevice);
    EXPECT_EQ(result.exitCode, kExitOutput) << result.output;
    const std::vector<std::string> files = PngFiles(directory);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
        EXPECT_TRUE(ReadPng(directory + "/" + file).valid) << file;
}

// ---- What set reports --------------------------------------------------------------------

struct SetReportCase {
    const char* label;
    const char* assignments;
    std::vector<std::string> lines;  // the whole output, line by line
    int exitCode = 5;                // some value refused or not taken, as load says
};

// The default camera does not take what it cannot do and keeps its value (contrast 100, shutter
// 10000 us, gains 1.0); integer parameters take reals cut toward zero. A value outside the
// advertised range is named (standard error comes first here), sent and read back.
const SetReportCase kSetReports[] = {
    {"Taken",
     "contrast=150 gain=2.5 rotate=180 color_space=gray",
     {"contrast=150", "gain=2.5", "rotate=180", "color_space=Gray"},
     kExitOk},
    {"RefusedAndKept",
     "contrast=500 shutter=0 gain=-3 red_gain=50",
     {"kbacq: warning: contrast 500 is outside the advertised 1..200; sent as it is",
      "kbacq: warning: shutter 0 is outside the advertised 1..5000000; sent as it is",
      "kbacq: warning: gain -3.0 is outside the advertised 1.0..15.0; sent as it is",
      "kbacq: warning: red_gain 50.0 is outside the advertised 0.1..4.0; sent as it is",
      "contrast=500: not taken: the camera holds 100",
      "shutter=0: not taken: the camera holds 10000", "gain=-3: not taken: the camera holds 1.0",
      "red_gain=50: not taken: the camera holds 1.0"}},
    {"CutToAnInteger",
     "contrast=50.7 shutter=1999.9 contrast=-0.5",
     {"kbacq: warning: contrast -0.5 is outside the advertised 1..200; sent as it is",
      "contrast=50.7: cut to the integer 50", "shutter=1999.9: cut to the integer 1999",
      "contrast=-0.5: cut to the integer 0, and not taken: the camera holds 50"}},
    {"CutAndRefused",
     "contrast=500.5",
     {"kbacq: warning: contrast 500.5 is outside the advertised 1..200; sent as it is",
      "contrast=500.5: cut to the integer 500, and not taken: the camera holds 100"}},
    {"AWholeRealIsNoCut", "contrast=120.0", {"contrast=120"}, kExitOk},
    // Held on the camera's own steps: another value than the one asked for, not the old one.
    {"HeldOnTheStep",
     "gain=2.55 red_gain=1.15",
     {"gain=2.55: not taken: the camera holds 2.5", "red_gain=1.15"}},
    // A preset gives the region, as load takes it; a binned size is the binned image's.
    {"SizeUnderAPreset",
     "resolution=1 width=640",
     {"resolution=1",
      "width=640: not taken: the preset resolution=1 gives the region, which reads 1280; to set "
      "the size, set resolution=255 first"}},
    {"BinnedRegion",
     "resolution=255 resolution_mod=BINSUM2X width=320 offsetX=16",
     {"resolution=255", "resolution_mod=BINSUM2X", "width=320", "offsetX=16"},
     kExitOk},
    {"RegionRefused",
     "resolution=255 width=99999",
     {"kbacq: warning: width 99999 is outside the advertised 1..16384; sent as it is",
      "resolution=255", "width=99999: not taken: the camera holds 1280"}},
};

void PrintTo(const SetReportCase& c, std::ostream* os) { *os << c.label; }

class SetReport : public testing::TestWithParam<SetReportCase> {};

TEST_P(SetReport, SaysWhatTheCameraHolds) {
    const SetReportCase& c = GetParam();
    const RunResult result = RunKbacq(std::string("set ") + c.assignments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(Lines(result.output), c.lines) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Kbacq, SetReport, testing::ValuesIn(kSetReports),
                         [](const testing::TestParamInfo<SetReportCase>& info) {
                             return info.param.label;
                         });

// ---- The parameter table ----------------------------------------------------------------

// The heading and one line for each parameter the interface lists.
constexpr size_t kTableLines = 1 + g_ParamsList.size();

// The JSON line of one parameter.
std::string ParamLine(const std::vector<std::string>& lines, const std::string& name) {
    const std::string start = "  {\"name\": \"" + name + "\"";
    for (const std::string& line : lines)
        if (line.compare(0, start.size(), start) == 0) return line;
    return "";
}

TEST(ParamsTest, JsonListsEveryParameterWithItsMetadata) {
    const RunResult result = RunKbacq("params --json");
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    const std::vector<std::string> lines = Lines(result.output);
    int rows = 0;
    for (const std::string& line : lines) rows += line.rfind("  {\"name\": ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(rows, static_cast<int>(g_ParamsList.size()));

    struct Row {
        const char* name;
        const char* holds;
    };
    const Row expected[] = {
        {"grab_timeout",
         "\"access\": \"rw\", \"type\": \"integer\", \"value\": 1000, "
         "\"range\": {\"min\": 1, \"max\": 32767, \"step\": 1, \"default\": 1000}, "
         "\"values\": null"},
        {"camera_play",
         "\"access\": \"w\", \"type\": \"integer\", \"value\": null, \"range\": null, "
         "\"values\": [1], \"description\": \"Resume or start the video\""},
        {"GPI1",
         "\"access\": \"r\", \"type\": \"integer\", \"value\": 0, \"range\": null, "
         "\"values\": null, \"description\": null"},
        {"red_gain", "\"type\": \"real\", \"value\": 1.0, \"range\": {\"min\": 0.1, \"max\": 4.0"},
        {"color_space", "\"value\": \"Gray\", \"range\": null, \"values\": [\"BGR24\", \"Gray\"]"},
        // The description's full-width comma arrives as UTF-8.
        {"resolution_mod", "pixels\xEF\xBC\x8C'BINSUM2X'"},
        {"In0Mod",
         "\"value\": \"TriggerInput\", \"range\": null, "
         "\"values\": [\"GPInput\", \"TriggerInput\"], \"description\": null"},
    };
    for (const Row& row : expected) {
        const std::string line = ParamLine(lines, row.name);
        EXPECT_NE(line.find(row.holds), std::string::npos) << row.name << ": " << line;
    }
}

TEST(ParamsTest, TableAlignsItsColumns) {
    const RunResult result = RunKbacq("params");
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), kTableLines);
    const size_t valueColumn = lines[0].find("VALUE");
    const size_t valuesColumn = lines[0].find("VALUES");
    ASSERT_NE(valueColumn, std::string::npos);
    for (const std::string& line : lines) {
        if (line.rfind("grab_timeout ", 0) == 0) {
            EXPECT_EQ(line.find("1000"), valueColumn) << line;
        }
        if (line.rfind("rotate ", 0) == 0) {
            EXPECT_EQ(line.find("disable|90"), valuesColumn) << line;
        }
    }
}

// A parameter's cells as the whole table gives them, by the header's columns.
struct WholeRow {
    std::string name;
    std::vector<std::string> cells;  // access, type, value, range, values
    std::string description;
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Runs of blanks as one blank: a wrapped text breaks at a run.
std::string OneBlank(const std::string& text) {
    std::string one;
    for (const char c : text)
        if (c != ' ' || one.empty() || one.back() != ' ') one += c;
    return one;
}

std::vector<WholeRow> WholeRows(const std::string& table) {
    const std::vector<std::string> lines = Lines(table);
    std::vector<size_t> starts;
    for (const char* heading :
         {"NAME", "ACCESS", "TYPE", "VALUE ", "RANGE", "VALUES", "DESCRIPTION"})
        starts.push_back(lines.at(0).find(heading));
    std::vector<WholeRow> rows;
    for (size_t l = 1; l < lines.size(); ++l) {
        // The columns before the description hold ASCII only, so bytes are columns there.
        const std::string& line = lines[l];
        WholeRow row;
        row.name = Trimmed(line.substr(0, starts[1]));
        for (size_t c = 1; c + 1 < starts.size(); ++c)
            row.cells.push_back(Trimmed(line.substr(starts[c], starts[c + 1] - starts[c])));
        row.description = Trimmed(line.substr(starts.back()));
        rows.push_back(row);
    }
    return rows;
}

// The lines of one parameter: its own and the indented ones below it.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::string> block;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].rfind(name + " ", 0) != 0) continue;
        block.push_back(lines[l]);
        for (++l; l < lines.size() && lines[l].rfind(" ", 0) == 0; ++l) block.push_back(lines[l]);
        break;
    }
    return block;
}

// At any width the values stay whole: the lines fit the width asked for, nothing is cut, and
// each parameter's name, access, type, value, range and value list appear whole in its lines,
// its description in its words. --wide and a pipe without COLUMNS give the table a line a
// parameter.
TEST(ParamsTest, EveryValueWholeAtTheWidthAskedFor) {
    const RunResult wide = RunKbacq("params --wide");
    ASSERT_EQ(wide.exitCode, kExitOk) << wide.output;
    const std::vector<WholeRow> rows = WholeRows(wide.output);
    ASSERT_EQ(rows.size() + 1, kTableLines);
    struct WidthCase {
        const char* prefix;
        const char* arguments;
        size_t widest;  // 0: no limit, a line a parameter
    };
    const WidthCase cases[] = {
        {"COLUMNS=80", "params", 80},
        {"COLUMNS=200", "params", 200},
        {"COLUMNS=100", "params --wide", 0},
        {"", "params", 0},
    };
    for (const WidthCase& c : cases) {
        const RunResult result = RunKbacq(c.arguments, c.prefix);
        ASSERT_EQ(result.exitCode, kExitOk) << result.output;
        const std::vector<std::string> lines = Lines(result.output);
        EXPECT_EQ(result.output.find("\xE2\x80\xA6"), std::string::npos) << c.prefix;
        size_t widest = 0;
        for (const std::string& line : lines) widest = std::max(widest, kbacq::DisplayWidth(line));
        if (c.widest > 0) {
            EXPECT_LE(widest, c.widest) << c.prefix;
            EXPECT_GT(lines.size(), kTableLines) << c.prefix;
        } else {
            EXPECT_GT(widest, 200u) << c.prefix << " " << c.arguments;
            EXPECT_EQ(lines.size(), kTableLines) << c.prefix << " " << c.arguments;
        }
        for (const WholeRow& row : rows) {
            const std::vector<std::string> block = Block(lines, row.name);
            ASSERT_FALSE(block.empty()) << c.prefix << ": " << row.name;
            std::string joined;
            for (const std::string& line : block) joined += " " + line + " ";
            for (const std::string& cell : row.cells) {
                if (cell == "-") continue;
                bool whole = false;
                for (const std::string& line : block)
                    whole = whole || line.find(cell) != std::string::npos;
                EXPECT_TRUE(whole) << c.prefix << ": " << row.name << " lacks \"" << cell << "\"";
            }
            if (row.description != "-") {
                EXPECT_NE(OneBlank(joined).find(OneBlank(row.description)), std::string::npos)
                    << c.prefix << ": " << row.name;
            }
        }
        // In the one-line forms the value stands under its heading.
        if (lines.size() == kTableLines) {
            const size_t valueColumn = lines[0].find("VALUE");
            for (const std::string& line : lines)
                if (line.rfind("grab_timeout ", 0) == 0) {
                    EXPECT_EQ(line.find("1000"), valueColumn) << line;
                }
        }
    }
}

// ---- Frames -----------------------------------------------------------------------------

struct GrabCase {
    const char* label;
    const char* arguments;
    int frames;
    int camera;
    const char* filePrefix;
    int channels;
    int bitDepth;
    uint32_t format;      // the SDK format the interface asked the simulator for
    int significantBits;  // the files' sBIT: the camera's deepest depth for 16-bit files
};

const GrabCase kGrabCases[] = {
    {"Gray8Sync", "--count 3", 3, kUsbCamera, "KB-U3-130C_", 1, 8, kMediaTypeMono8, 0},
    {"Gray12SoftwareTrigger", "--bits 12 --trigger software --count 2", 2, kUsbCamera,
     "KB-U3-130C_", 1, 16, kMediaTypeMono16, 12},
    {"Gray16AsyncNetwork", "--device KB-GE-500M@ETH192.0.2.10 --bits 16 --async --count 2", 2,
     kNetCamera, "KB-GE-500M@ETH192.0.2.10_", 1, 16, kMediaTypeMono16, 12},
    {"ColourAsync", "--color-space BGR24 --async --count 3", 3, kUsbCamera, "KB-U3-130C_", 3, 8,
     kMediaTypeBGR8, 0},
    // The device name in another case opens the camera; the files carry its own spelling.
    {"Gray8OtherCase", "--device kb-u3-130c --count 1", 1, kUsbCamera, "KB-U3-130C_", 1, 8,
     kMediaTypeMono8, 0},
    {"ColourSyncContinuous", "--color-space bgr24 --trigger continuous --timeout 2000 --count 2", 2,
     kUsbCamera, "KB-U3-130C_", 3, 8, kMediaTypeBGR8, 0},
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.label; }

class GrabTest : public testing::TestWithParam<GrabCase> {};

TEST_P(GrabTest, FilesHoldTheSimulatorsFrames) {
    const GrabCase& c = GetParam();
    const std::string directory = FreshDirectory(std::string("kbacq-") + c.label);
    const RunResult result = RunKbacq(std::string("grab ") + c.arguments + " --out " + directory);
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    EXPECT_NE(result.output.find("time-outs    0"), std::string::npos) << result.output;

    const std::vector<std::string> files = PngFiles(directory);
    ASSERT_EQ(files.size(), static_cast<size_t>(c.frames)) << result.output;
    SimulatedCamera camera(c.camera);
    ASSERT_TRUE(camera.IsOpen());
    uint32_t previous = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%06zu.png", c.filePrefix, i + 1);
        EXPECT_EQ(files[i], name);
        const PngImage image = ReadPng(directory + "/" + files[i]);
        ASSERT_TRUE(image.valid) << files[i];
        EXPECT_EQ(image.channels, c.channels);
        EXPECT_EQ(image.bitDepth, c.bitDepth);
        EXPECT_EQ(image.colorType, c.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(image.significantBits, c.significantBits) << files[i];

        const std::vector<uint8_t> written = AsSdkBuffer(image);
        uint32_t number = 0;
        ASSERT_TRUE(camera.FrameNumber(written, c.format, static_cast<int>(image.width),
                                       static_cast<int>(image.height), &number))
            << files[i] << " carries no frame number of a " << image.width << "x" << image.height
            << " frame";
        EXPECT_GT(number, previous) << files[i];
        previous = number;

        int width = 0, height = 0;
        const std::vector<uint8_t> expected =
            camera.ExpectedFrame(number, c.format, &width, &height);
        ASSERT_EQ(image.width, static_cast<uint32_t>(width));
        ASSERT_EQ(image.height, static_cast<uint32_t>(height));
        ASSERT_EQ(written.size(), expected.size());
        size_t first = 0;
        EXPECT_EQ(Mismatches(written, expected, c.format, &first), 0u)
            << files[i] << ", first at byte " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Kbacq, GrabTest, testing::ValuesIn(kGrabCases),
                         [](const testing::TestParamInfo<GrabCase>& info) {
                             return info.param.label;
                         });

// --scale: the camera's 12-bit samples stretched to 16 bits, its high bits repeated below.
TEST(GrabFormTest, ScaleStretchesTheCamerasSamples) {
    const std::string directory = FreshDirectory("kbacq-scaled");
    const RunResult result =
        RunKbacq("grab --bits 12 --scale --trigger software --out " + directory);
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    EXPECT_NE(result.output.find("stretched to 16 bits (--scale)"), std::string::npos)
        << result.output;
    const std::vector<std::string> files = PngFiles(directory);
    ASSERT_EQ(files.size(), 1u);
    const PngImage image = ReadPng(directory + "/" + files[0]);
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(image.bitDepth, 16);
    EXPECT_EQ(image.significantBits, 12);

    // The stamp's frame number is read from the samples as the camera gave them.
    std::vector<uint8_t> unscaled = AsSdkBuffer(image);
    for (size_t i = 0; i + 1 < unscaled.size(); i += 2) {
        const uint16_t v = static_cast<uint16_t>(unscaled[i] | (unscaled[i + 1] << 8)) >> 4;
        unscaled[i] = static_cast<uint8_t>(v & 0xFF);
        unscaled[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    SimulatedCamera camera(kUsbCamera);
    ASSERT_TRUE(camera.IsOpen());
    uint32_t number = 0;
    ASSERT_TRUE(camera.FrameNumber(unscaled, kMediaTypeMono16, static_cast<int>(image.width),
                                   static_cast<int>(image.height), &number));
    int width = 0, height = 0;
    const std::vector<uint8_t> expected =
        camera.ExpectedFrame(number, kMediaTypeMono16, &width, &height);
    const std::vector<uint8_t> written = AsSdkBuffer(image);
    ASSERT_EQ(written.size(), expected.size());
    size_t mismatches = 0, full = 0;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        const uint16_t sample = static_cast<uint16_t>(expected[i] | (expected[i + 1] << 8));
        const uint16_t stretched = static_cast<uint16_t>((sample << 4) | (sample >> 8));
        const uint16_t got = static_cast<uint16_t>(written[i] | (written[i + 1] << 8));
        mismatches += got != stretched ? 1 : 0;
        full += got == 0xFFFF ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0u);
    // The brightest samples reach the top of the 16-bit range: the picture is no longer dark.
    EXPECT_GT(full, 0u);
}

// kbacq on a terminal of its own, which script(1) gives it; its output as the terminal shows it.
RunResult RunOnTerminal(const std::string& arguments) {
    EnsureProgramEnvironment();
    return RunCommand("script -qec '" + std::string(KB_BIN_DIR) + "/kbacq " + arguments +
                      "' /dev/null 2>&1");
}

// On a terminal a grab that waits for a hardware trigger says so, and for how long.
TEST(GrabTerminalTest, HardwareTriggerWaitIsAnnounced) {
    struct WaitCase {
        const char* arguments;
        const char* shown;
    };
    const WaitCase cases[] = {
        {"--trigger hardware --timeout 30",
         "waiting      for a hardware trigger (trigger_mode 2) on the "
         "camera's trigger input, up to 30 ms a grab"},
        {"--set trigger_mode=2 --timeout 40", "up to 40 ms a grab"},
    };
    for (const WaitCase& c : cases) {
        const RunResult result = RunOnTerminal(std::string("grab --count 1 ") + c.arguments +
                                               " --out " + kbtest::WorkPath("kbacq-terminal"));
        EXPECT_EQ(result.exitCode, kExitTimeouts) << result.output;
        EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("Ctrl-C ends the wait"), std::string::npos) << result.output;
    }
    // Not waiting for a trigger: no such line.
    const RunResult result = RunOnTerminal("grab --count 1 --trigger software --out " +
                                           kbtest::WorkPath("kbacq-terminal"));
    EXPECT_EQ(result.exitCode, kExitOk) << result.output;
    EXPECT_NE(result.output.find("frames       1 of 1 grabs"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("waiting"), std::string::npos) << result.output;
}

// The gray and the colour picture of one camera look alike: luminance by the usual weights
// agrees at every pixel, and both carry the stamp at the start of their top row.
TEST(GrabPictures, GrayAndColourFilesOfOneCameraAgree) {
    constexpr size_t kStampPixels = 40;
    const std::string grayDirectory = FreshDirectory("kbacq-scene-gray");
    const std::string colourDirectory = FreshDirectory("kbacq-scene-colour");
    const RunResult gray = RunKbacq("grab --count 1 --out " + grayDirectory);
    ASSERT_EQ(gray.exitCode, kExitOk) << gray.output;
    const RunResult colour =
        RunKbacq("grab --color-space BGR24 --count 1 --out " + colourDirectory);
    ASSERT_EQ(colour.exitCode, kExitOk) << colour.output;
    const PngImage grayImage = ReadPng(grayDirectory + "/KB-U3-130C_000001.png");
    const PngImage colourImage = ReadPng(colourDirectory + "/KB-U3-130C_000001.png");
    ASSERT_TRUE(grayImage.valid && colourImage.valid);
    ASSERT_EQ(grayImage.channels, 1);
    ASSERT_EQ(colourImage.channels, 3);
    ASSERT_EQ(grayImage.width, colourImage.width);
    ASSERT_EQ(grayImage.height, colourImage.height);
    const size_t width = grayImage.width, pixels = size_t(grayImage.width) * grayImage.height;

    auto isStampPixel = [&](size_t i) {
        const uint8_t* p = colourImage.samples.data() + i * 3;
        return p[0] == p[1] && p[1] == p[2] && (p[0] == 0 || p[0] == 255);
    };
    size_t topStamp = 0, bottomStamp = 0;
    for (size_t x = 0; x < kStampPixels; ++x) {
        topStamp += isStampPixel(x);
        bottomStamp += isStampPixel(pixels - width + x);
    }
    EXPECT_EQ(topStamp, kStampPixels);
    EXPECT_LT(bottomStamp, kStampPixels);
    SimulatedCamera camera(kUsbCamera);
    uint32_t number = 0;
    EXPECT_TRUE(camera.FrameNumber(grayImage.samples, kMediaTypeMono8, int(grayImage.width),
                                   int(grayImage.height), &number));

    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = kStampPixels; i < pixels; ++i) {
        const uint8_t* p = colourImage.samples.data() + i * 3;
        const int luma = int(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
        const int difference = std::abs(luma - grayImage.samples[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    // One for the weights, one for gray 255 delivered as 254.
    EXPECT_LE(worst, 2) << "at column " << worstAt % width << ", row " << worstAt / width;
}

}  // namespace
}  // namespace kbacq_test
