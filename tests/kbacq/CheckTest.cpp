// Set-ups as people make them, each run through `kbacq check` and through the interface itself
// (`kbacq info`): check's first problem and exit code, and the interface's one line on
// standard error, which must name the same fault in the same words.
#include <unistd.h>

#include <filesystem>

#include "host/TestHost.h"
#include "kbacq/KbacqFixture.h"
#include "sdk/SdkEntryList.h"

namespace kbacq_test {
namespace {

using kbtest::ExpandStringData;

constexpr int kCheckOk = 0;
constexpr int kCheckNoRegistry = 10;
constexpr int kCheckNotAnExport = 11;
constexpr int kCheckNoCompany = 12;
constexpr int kCheckSdkNotLoaded = 13;
constexpr int kCheckSdkIncomplete = 14;
constexpr int kCheckNoInterface = 15;
constexpr int kCheckNoCamera = 16;

constexpr const char* kInterfacePrefix = "hAcqKorbelanti: the camera SDK is not loaded: ";
constexpr const char* kHint = "kbacq: `kbacq check` walks the set-up";
constexpr const char* kBase = "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n";
constexpr const char* kCompany = "\"Company\"=\"Korbelanti\"\r\n\r\n";
constexpr const char* kSettings = "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]\r\n";

struct SetupCase {
    const char* label;
    // The registry file: a template of tests/fixtures (its @SDK_DIR@ the directory below), or
    // the body of a UTF-8 export, or no file at all.
    const char* fixture;
    std::string body;
    const char* sdkDirectory;  // @BIN@ for the build's, @PARTIAL@ for the partial SDK's
    bool noFile;
    const char* environment;  // shell settings before kbacq
    int exitCode;
    const char* step;           // a step line check must print
    const char* problem;        // check's "problem" line holds it; empty for a working set-up
    const char* interfaceLine;  // the interface's line holds it; empty: the interface says nothing
    const char* options = "";   // kbacq's options before the command
    const char* absent = "";    // a text check's output must not hold; empty for none
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.label; }

// Run where no SDK lies, so that the current directory gives none.
constexpr const char* kEmptyDirectory = "cd @WORK@/check-empty &&";
// Run where the SDK lies, so that a fall-back to the current directory would load it.
constexpr const char* kSdkDirectory = "cd " KB_BIN_DIR " &&";

// HALCON_ACQ_PATH as a shell makes it of $HALCONROOT/bin/$HALCONARCH with both empty.
constexpr const char* kAcqPathEmptyVariablesHere = "cd " KB_BIN_DIR " && HALCON_ACQ_PATH=/bin/";
constexpr const char* kAcqPathEmptyVariablesElsewhere =
    "cd @WORK@/check-empty && HALCON_ACQ_PATH=/bin/";
constexpr const char* kAcqPathElsewhereInterfaceHere =
    "cd " KB_BIN_DIR " && HALCON_ACQ_PATH=@WORK@/check-empty";

constexpr const char* kNoCameras = "KB_CAMSIM_CAMERAS=" KB_FIXTURE_DIR "/cameras-none.txt";

// The partial SDK exports two entries, CameraSdkInit and CameraGetAeState, both called by the
// interface; what check counts as missing follows from the entry list.
constexpr int kPartialSdkExports = 2;
const std::string kPartialSdkEntries =
    "SDK entries   " + std::to_string(kPartialSdkExports) + " of " +
    std::to_string(kSdkEntryCount) + " exported; " +
    std::to_string(kSdkEntryCount - kPartialSdkExports) + " missing, " +
    std::to_string(kSdkCalledEntryCount - kPartialSdkExports) + " of them called by the interface";
const std::string kPartialSdkProblem =
    "lacks " + std::to_string(kSdkCalledEntryCount - kPartialSdkExports) +
    " of the entries the interface calls (CameraInit, CameraUnInit, ";

// The build's interface under a name no host installs, beside the HALCON stand-in: the loader's
// search path finds no such file, whatever the host has put on it, so the stand-in goes on to
// its own directory.
constexpr const char* kBesideName = "KorbelantiBeside";
constexpr const char* kBesideFile = "libhAcqKorbelantiBeside.so";
const std::string kBesideStep = std::string("interface     ") + KB_BIN_DIR + "/" + kBesideFile +
                                " (beside the HALCON stand-in): FGInit registers\n";
const std::string kBesideOption = std::string("--interface ") + kBesideName;

const SetupCase kSetupCases[] = {
    {"NoFile", nullptr, "", "", true, "", kCheckNoRegistry,
     "registry file @WORK@/check-NoFile.reg (KB_REGISTRY_FILE): No such file or directory",
     "registry file @WORK@/check-NoFile.reg (KB_REGISTRY_FILE): No such file or directory",
     "registry file @WORK@/check-NoFile.reg (KB_REGISTRY_FILE): No such file or directory"},
    // No text, so no line ends to speak of.
    {"EmptyFile", nullptr, "", "", false, "", kCheckNotAnExport,
     "file form     UTF-8 without byte order mark, no text at all\n", ": empty", ": empty"},
    {"OtherFirstLine", nullptr, std::string(kBase) + kCompany, "", false, "", kCheckNotAnExport,
     "no header", "its first line is neither", "its first line is neither"},
    {"RegeditUtf16Export", "setup-utf16le.reg.in", "", "@BIN@", false, "", kCheckOk,
     "file form     UTF-16LE with byte order mark, CRLF line ends, \"Windows Registry Editor "
     "Version 5.00\"",
     "", ""},
    {"RegeditUtf16Language", "setup-utf16le.reg.in", "", "@BIN@", false, "", kCheckOk,
     "Language      \"Chinese\": Simplified Chinese", "", ""},
    {"Regedit4", "setup-regedit4.reg.in", "", "@BIN@", false, "", kCheckOk,
     "file form     ANSI text, CRLF line ends, \"REGEDIT4\"", "", ""},
    {"Utf8WithMark", "setup-utf8-bom.reg.in", "", "@BIN@", false, "", kCheckOk,
     "file form     UTF-8 with byte order mark, CRLF line ends", "", ""},
    {"MissingBaseKey", nullptr, std::string(kSettings) + "\"SdkPath\"=\"@BIN@\"\r\n", "", false, "",
     kCheckNoCompany, "base key      [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]: missing",
     "has no key [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]",
     "has no key [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]"},
    {"KeysUnderWow6432Node", nullptr,
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Zazizozu Dorazo]\r\n\"Company\"=\"Korbelanti\"\r\n",
     "", false, "", kCheckNoCompany, "fix           the file holds the keys under WOW6432Node",
     "has no key [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]",
     "has no key [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]"},
    {"MissingCompany", nullptr, std::string(kBase) + "\"Firma\"=\"Korbelanti\"\r\n", "", false, "",
     kCheckNoCompany, "Company       missing",
     "key [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo] has no readable \"Company\" (it is missing)",
     "has no readable \"Company\""},
    // A file here holds no backslash to write twice.
    {"MissingCompanyFix", nullptr, std::string(kBase) + "\"Firma\"=\"Korbelanti\"\r\n", "", false,
     "", kCheckNoCompany, "a quoted text of at most 63 bytes, with \\\" for a quote\n",
     "has no readable \"Company\"", "has no readable \"Company\"", "", "backslash"},
    {"SdkPathUnsetFix", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"Language\"=\"English\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded,
     "to the directory that holds libKBCAMSDK.so (a quoted text)\n", "does not load",
     "does not load", "", "backslash"},
    // One letter off: the name it has is shown beside the one it needs.
    {"MisspeltCompany", nullptr, std::string(kBase) + "\"Compnay\"=\"Korbelanti\"\r\n", "", false,
     "", kCheckNoCompany,
     "fix           [HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo] has \"Compnay\": did you mean "
     "\"Company\"? Rename it to \"Company\"",
     "has no readable \"Company\"", "has no readable \"Company\""},
    {"CompanyLetterMissing", nullptr, std::string(kBase) + "\"Compay\"=\"Korbelanti\"\r\n", "",
     false, "", kCheckNoCompany, "has \"Compay\": did you mean \"Company\"?",
     "has no readable \"Company\"", "has no readable \"Company\""},
    {"CompanyWithSingleBackslash", nullptr, std::string(kBase) + "\"Company\"=\"Korbe\\lanti\"\r\n",
     "", false, "", kCheckNoCompany, "Company       not a well-formed quoted text",
     "has no readable \"Company\" (it is not a well-formed quoted text)",
     "has no readable \"Company\""},
    {"CompanyTooLong", nullptr,
     std::string(kBase) + "\"Company\"=\"" + std::string(64, 'K') + "\"\r\n", "", false, "",
     kCheckNoCompany, "Company       longer than 63 bytes", "(it is longer than 63 bytes)",
     "(it is longer than 63 bytes)"},
    {"CompanyLongerThanAnyProbe", nullptr,
     std::string(kBase) + "\"Company\"=\"" + std::string(5000, 'K') + "\"\r\n", "", false, "",
     kCheckNoCompany, "Company       longer than 63 bytes", "(it is longer than 63 bytes)",
     "(it is longer than 63 bytes)"},
    {"CompanyDword", nullptr, std::string(kBase) + "\"Company\"=dword:0000004b\r\n", "", false, "",
     kCheckNoCompany, "Company       a REG_DWORD (dword:) value, not a text",
     "(it is a REG_DWORD (dword:) value, not a text)",
     "(it is a REG_DWORD (dword:) value, not a text)"},
    {"MissingSettingsKey", nullptr, std::string(kBase) + kCompany, "", false, kEmptyDirectory,
     kCheckSdkNotLoaded,
     "settings key  [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]: missing",
     "the SDK library @WORK@/check-empty/libKBCAMSDK.so (from the current directory, as "
     "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is missing) does not load",
     "the SDK library @WORK@/check-empty/libKBCAMSDK.so (from the current directory, as "
     "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is missing) does not load"},
    {"SdkPathWithoutSdk", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"@WORK@/check-empty\"\r\n", "",
     false, "", kCheckSdkNotLoaded, "SDK file      missing",
     "the SDK library @WORK@/check-empty/libKBCAMSDK.so (from \"SdkPath\" of "
     "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]) does not load: "
     "@WORK@/check-empty/libKBCAMSDK.so: cannot open shared object file",
     "(from \"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]) does not load"},
    // An export from Windows kept as it is: its SdkPath names a Windows directory.
    {"SdkPathFromWindowsExport", "regedit-utf16le.reg", "", "", false, kEmptyDirectory,
     kCheckSdkNotLoaded,
     "fix           \"SdkPath\" in [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] "
     "is the Windows directory of the export",
     "the SDK library C:\\Program Files (x86)\\Korbelanti\\SDK/libKBCAMSDK.so (from \"SdkPath\"",
     "the SDK library C:\\Program Files (x86)\\Korbelanti\\SDK/libKBCAMSDK.so (from \"SdkPath\""},
    // A value that is there but is no text never sends the load to the current directory, which
    // holds an SDK here.
    {"SdkPathNotAQuotedText", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"@WORK@\\check-empty\"\r\n", "",
     false, kSdkDirectory, kCheckSdkNotLoaded,
     "SdkPath       not a well-formed quoted text: it names no directory, nothing is loaded",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is not a well-formed quoted "
     "text: it names no directory, so no SDK library is loaded",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is not a well-formed quoted text"},
    {"SdkPathDword", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=dword:00000001\r\n", "", false,
     kSdkDirectory, kCheckSdkNotLoaded,
     "SdkPath       a REG_DWORD (dword:) value, not a text: it names no directory, nothing is loaded",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is a REG_DWORD (dword:) value, "
     "not a text: it names no directory",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is a REG_DWORD (dword:) value"},
    // An empty directory would name the library at the filesystem's root.
    {"SdkPathEmpty", nullptr, std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"\"\r\n",
     "", false, kSdkDirectory, kCheckSdkNotLoaded,
     "SdkPath       \"\": empty, it names no directory: nothing is loaded",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is empty: it names no directory",
     "\"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] is empty"},
    // As a Windows export writes a REG_EXPAND_SZ path.
    {"SdkPathExpandString", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=" + ExpandStringData(KB_BIN_DIR) +
         "\r\n",
     "", false, kEmptyDirectory, kCheckOk, "SdkPath       \"" KB_BIN_DIR "\"", "", ""},
    // Lines in file order, as the registry editor imports them.
    {"SdkPathDeletedThenSet", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=-\r\n\"SdkPath\"=\"@BIN@\"\r\n", "",
     false, kEmptyDirectory, kCheckOk,
     "SDK library   " KB_BIN_DIR "/libKBCAMSDK.so (from \"SdkPath\")", "", ""},
    {"SdkPathAfterKeyDeletion", nullptr,
     std::string(kBase) + kCompany + kSettings +
         "\"SdkPath\"=\"@BIN@\"\r\n"
         "[-HKEY_LOCAL_MACHINE\\Software\\Korbelanti]\r\n" +
         kSettings + "\"Language\"=\"English\"\r\n",
     "", false, kEmptyDirectory, kCheckSdkNotLoaded,
     "SdkPath       missing: the SDK is looked for in the current directory",
     "(from the current directory, as [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] has no "
     "readable \"SdkPath\") does not load",
     "has no readable \"SdkPath\") does not load"},
    // The package's template as it came: here the file is the registry, edited in place, and
    // nothing is imported.
    {"SdkPathPlaceholder", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"<SDK_DIRECTORY>\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded,
     "fix           \"SdkPath\" in [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] still holds "
     "the template's placeholder <SDK_DIRECTORY>: put the directory that holds libKBCAMSDK.so in "
     "its place in @WORK@/check-SdkPathPlaceholder.reg\n",
     "the SDK library <SDK_DIRECTORY>/libKBCAMSDK.so (from \"SdkPath\"",
     "the SDK library <SDK_DIRECTORY>/libKBCAMSDK.so (from \"SdkPath\"", "", "import"},
    {"SdkPathPlaceholderSpeaksNoBackslash", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"<SDK_DIRECTORY>\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded, "the template's placeholder", "does not load",
     "does not load", "", "backslash"},
    {"SdkPathPlaceholderNoKit", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"<SDK_DIRECTORY>\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded, "the template's placeholder", "does not load",
     "does not load", "", "kit"},
    // Single backslashes that Windows' reg import turned into a tab and a line break.
    {"SdkPathWithTab", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"C:\tools\x01sdk\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded, "SdkPath       \"C:\\tools\\x01sdk\"",
     "(from \"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]) does not load",
     "(from \"SdkPath\" of [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]) does not load"},
    // Here no directory has them, and no file is imported.
    {"SdkPathWithTabFix", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"C:\tools\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded,
     "holds tabs or line breaks (\\t, \\n), which no directory here has: set it in "
     "@WORK@/check-SdkPathWithTabFix.reg to the directory that holds libKBCAMSDK.so",
     "does not load", "does not load", "", "import"},
    {"SdkPathWithTabNoBackslashes", nullptr,
     std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"C:\tools\"\r\n", "", false,
     kEmptyDirectory, kCheckSdkNotLoaded, "holds tabs or line breaks", "does not load",
     "does not load", "", "twice"},
    // A Windows path whose backslashes reg import dropped: here it is a Windows path as any,
    // not a directory to put the library into.
    {"SdkPathLostBackslashes", nullptr,
     std::string(kBase) + kCompany + kSettings +
         "\"SdkPath\"=\"C:kitshAcqKorbelanti-win64tools\"\r\n",
     "", false, kEmptyDirectory, kCheckSdkNotLoaded,
     "fix           \"SdkPath\" in [HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings] "
     "is the Windows directory of the export: set it in @WORK@/check-SdkPathLostBackslashes.reg "
     "to the directory here that holds libKBCAMSDK.so\n",
     "does not load", "does not load", "", "put libKBCAMSDK.so into"},
    // HALCON_ACQ_PATH made of variables that were empty ($HALCONROOT/bin/$HALCONARCH), with the
    // interface in the current directory, elsewhere, and a sound path beside it.
    {"InterfacePathOfEmptyVariables", "setup-utf8-bom.reg.in", "", "@BIN@", false,
     kAcqPathEmptyVariablesHere, kCheckNoInterface,
     "fix           HALCON_ACQ_PATH is \"/bin/\", as $HALCONROOT/bin/$HALCONARCH makes it while "
     "HALCONROOT and HALCONARCH are empty; the interface " KB_INTERFACE_FILE
     " lies in the current directory: export HALCON_ACQ_PATH=\"$PWD\"\n",
     "the interface library /bin/" KB_INTERFACE_FILE " is not found", ""},
    {"InterfacePathOfEmptyVariablesElsewhere", "setup-utf8-bom.reg.in", "", "@BIN@", false,
     kAcqPathEmptyVariablesElsewhere, kCheckNoInterface,
     "fix           HALCON_ACQ_PATH is \"/bin/\", as $HALCONROOT/bin/$HALCONARCH makes it while "
     "HALCONROOT and HALCONARCH are empty; set HALCONROOT and HALCONARCH (export them), or set "
     "HALCON_ACQ_PATH to the directory that holds " KB_INTERFACE_FILE "\n",
     "the interface library /bin/" KB_INTERFACE_FILE " is not found", "", "", "current directory"},
    {"InterfaceInTheCurrentDirectory", "setup-utf8-bom.reg.in", "", "@BIN@", false,
     kAcqPathElsewhereInterfaceHere, kCheckNoInterface,
     "fix           the interface " KB_INTERFACE_FILE
     " lies in the current directory, not in the one HALCON_ACQ_PATH names: copy it there, or try "
     "it from here with export HALCON_ACQ_PATH=\"$PWD\"\n",
     "the interface library @WORK@/check-empty/" KB_INTERFACE_FILE " is not found", "", "",
     "HALCONROOT"},
    // A FIFO without a writer would hold the open for ever; the kill is only for a reader that
    // waits for one.
    {"RegistryIsAFifo", nullptr, "", "", true,
     "rm -f @WORK@/check-RegistryIsAFifo.reg; mkfifo @WORK@/check-RegistryIsAFifo.reg && "
     "timeout -s KILL 60 env",
     kCheckNoRegistry,
     "registry file @WORK@/check-RegistryIsAFifo.reg (KB_REGISTRY_FILE): cannot be read: it is a "
     "FIFO, not a regular file",
     "registry file @WORK@/check-RegistryIsAFifo.reg (KB_REGISTRY_FILE): cannot be read: it is a FIFO",
     "registry file @WORK@/check-RegistryIsAFifo.reg (KB_REGISTRY_FILE): cannot be read: it is a FIFO"},
    {"SdkMissingExports", "setup-utf8-bom.reg.in", "", "@PARTIAL@", false, "", kCheckSdkIncomplete,
     kPartialSdkEntries.c_str(), kPartialSdkProblem.c_str(), ""},
    {"NoCameras", "setup-utf16le.reg.in", "", "@BIN@", false, kNoCameras, kCheckNoCamera,
     // The interface's own text, in the file's language: "没有可用的设备".
     "cameras       0 (\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\xAF\xE7\x94\xA8\xE7\x9A\x84\xE8\xAE\xBE\xE5\xA4\x87)",
     "the SDK finds no camera", ""},
    {"GoodSetUp", "setup-utf8-bom.reg.in", "", "@BIN@", false, "", kCheckOk,
     "grab          KB-U3-130C: opened, one frame of 1280x1024, 1 channel of 8 bits", "", ""},
    // Found by the search rather than through HALCON_ACQ_PATH: check names the whole path of
    // the file it loaded.
    {"InterfaceFoundBySearch", "setup-utf8-bom.reg.in", "", "@BIN@", false,
     "unset HALCON_ACQ_PATH;", kCheckOk, kBesideStep.c_str(), "", "", kBesideOption.c_str()},
};

struct SplitRun {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        std::fclose(file);
    }
    return text;
}

SplitRun RunSplit(const std::string& label, const std::string& arguments,
                  const std::string& prefix) {
    EnsureProgramEnvironment();
    const std::string out = kbtest::WorkPath("check-" + label + ".out");
    const std::string err = kbtest::WorkPath("check-" + label + ".err");
    const std::string command = WithWorkDirectory(prefix) + " " + KB_BIN_DIR + "/kbacq " +
                                arguments + " > '" + out + "' 2> '" + err + "'";
    SplitRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

// The text after `label` and the column's blanks on the line that starts with it.
std::string LineAfter(const std::string& text, const std::string& label) {
    for (const std::string& line : Lines(text)) {
        if (line.rfind(label + " ", 0) != 0) continue;
        const size_t start = line.find_first_not_of(' ', label.size());
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

std::string Substitute(std::string text, const std::string& mark, const std::string& value) {
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

class SetupTest : public testing::TestWithParam<SetupCase> {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        fs::create_directories(kbtest::WorkPath("check-empty"));
        // Renamed into place, so that a test program running beside this one loads a whole file.
        const fs::path beside = fs::path(KB_BIN_DIR) / kBesideFile;
        const fs::path copy = beside.string() + "." + std::to_string(getpid()) + ".tmp";
        fs::copy_file(fs::path(KB_BIN_DIR) / KB_INTERFACE_FILE, copy,
                      fs::copy_options::overwrite_existing);
        fs::rename(copy, beside);
    }

    // Writes the case's registry file and answers the shell settings that name it.
    static std::string Prepare(const SetupCase& c) {
        const std::string name = std::string("check-") + c.label + ".reg";
        const std::string path = kbtest::WorkPath(name);
        std::remove(path.c_str());
        const std::string sdk = Substitute(Substitute(c.sdkDirectory, "@BIN@", KB_BIN_DIR),
                                           "@PARTIAL@", std::string(KB_BIN_DIR) + "/partial");
        if (c.fixture != nullptr) {
            EXPECT_EQ(kbtest::RegistryFromTemplate(c.fixture, sdk, name), path);
        } else if (!c.noFile) {
            const std::string body = WithWorkDirectory(Substitute(c.body, "@BIN@", KB_BIN_DIR));
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                // A file that is no export is written as it is; any other is a UTF-8 export.
                const std::string text =
                    c.exitCode == kCheckNotAnExport
                        ? body
                        : "Windows Registry Editor Version 5.00\r\n\r\n" + body;
                std::fwrite(text.data(), 1, text.size(), file);
                std::fclose(file);
            }
        }
        return std::string(c.environment) + " KB_REGISTRY_FILE='" + path + "'";
    }
};

TEST_P(SetupTest, CheckAndInterfaceNameTheSameFault) {
    const SetupCase& c = GetParam();
    const std::string prefix = Prepare(c);
    const SplitRun check =
        RunSplit(std::string(c.label) + "-check", std::string(c.options) + " check", prefix);
    EXPECT_EQ(check.exitCode, c.exitCode) << check.out << check.err;
    EXPECT_NE(check.out.find(WithWorkDirectory(c.step)), std::string::npos) << check.out;
    if (c.absent[0] != '\0') {
        EXPECT_EQ(check.out.find(c.absent), std::string::npos) << check.out;
    }
    const std::string problem = LineAfter(check.out, "problem");
    if (c.problem[0] == '\0') {
        EXPECT_EQ(LineAfter(check.out, "result"), "the set-up works") << check.out;
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(WithWorkDirectory(c.problem)), std::string::npos) << check.out;
        EXPECT_NE(LineAfter(check.out, "fix"), "") << check.out;
    }

    const SplitRun info =
        RunSplit(std::string(c.label) + "-info", std::string(c.options) + " info", prefix);
    std::vector<std::string> interfaceLines;
    for (const std::string& line : Lines(info.err))
        if (line.rfind("hAcqKorbelanti:", 0) == 0) interfaceLines.push_back(line);
    if (c.interfaceLine[0] == '\0') {
        EXPECT_TRUE(interfaceLines.empty()) << info.err;
        return;
    }
    // Once, in one line, and in check's own words.
    ASSERT_EQ(interfaceLines.size(), 1u) << info.err;
    const std::string& line = interfaceLines.front();
    EXPECT_NE(line.find(WithWorkDirectory(c.interfaceLine)), std::string::npos) << line;
    ASSERT_EQ(line.rfind(kInterfacePrefix, 0), 0u) << line;
    EXPECT_EQ(line.substr(std::string(kInterfacePrefix).size()), problem);
    EXPECT_EQ(info.exitCode, kExitStatus);
    EXPECT_NE(info.err.find(kHint), std::string::npos) << info.err;
}

INSTANTIATE_TEST_SUITE_P(Kbacq, SetupTest, testing::ValuesIn(kSetupCases),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                             return info.param.label;
                         });

// ---- The interface check reports on ---------------------------------------------------------

// `--interface` as a relative path: the stand-in takes it against the current directory, and
// check must report on that very file. A decoy stands where HALCON_ACQ_PATH would lead; the
// loader's own log (LD_DEBUG) shows that it is never loaded.
struct InterfaceCase {
    const char* label;
    const char* directory;  // where kbacq runs
    int exitCode;
    const char* step;  // check's interface line holds it
};

void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kRelativeInterface = "bin/" KB_INTERFACE_FILE;

const InterfaceCase kInterfaceCases[] = {
    {"RelativePathFound", KB_BIN_DIR "/..", kCheckOk,
     "interface     bin/" KB_INTERFACE_FILE " (the path as given): FGInit registers"},
    {"RelativePathMissing", "@WORK@/check-empty", kCheckNoInterface,
     "interface     bin/" KB_INTERFACE_FILE
     " (the path as given): does not load: bin/" KB_INTERFACE_FILE},
};

class InterfaceTest : public testing::TestWithParam<InterfaceCase> {
protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(kbtest::WorkPath("check-empty"));
        std::filesystem::create_directories(kbtest::WorkPath("check-decoy/bin"));
        std::filesystem::copy_file(
            std::string(KB_BIN_DIR) + "/" + KB_INTERFACE_FILE,
            kbtest::WorkPath(std::string("check-decoy/") + kRelativeInterface),
            std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_P(InterfaceTest, ReportsOnTheFileTheStandInLoads) {
    const InterfaceCase& c = GetParam();
    const std::string registry = kbtest::RegistryFromTemplate(
        "setup-utf8-bom.reg.in", KB_BIN_DIR, std::string("check-") + c.label + ".reg");
    const std::string prefix = std::string("cd ") + c.directory + " && KB_REGISTRY_FILE='" +
                               registry + "' HALCON_ACQ_PATH=@WORK@/check-decoy LD_DEBUG=files";
    const SplitRun check =
        RunSplit(std::string(c.label) + "-interface",
                 std::string("--interface ") + kRelativeInterface + " check", prefix);
    EXPECT_EQ(check.exitCode, c.exitCode) << check.out;
    EXPECT_NE(check.out.find(WithWorkDirectory(c.step)), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("check-decoy"), std::string::npos) << check.out;
    EXPECT_EQ(check.err.find("check-decoy"), std::string::npos) << "the decoy was loaded";
    // The loader's log is there, so its silence about the decoy means something.
    EXPECT_NE(check.err.find(KB_INTERFACE_FILE), std::string::npos) << check.err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Kbacq, InterfaceTest, testing::ValuesIn(kInterfaceCases),
                         [](const testing::TestParamInfo<InterfaceCase>& info) {
                             return info.param.label;
                         });

// ---- Hints where a user lands --------------------------------------------------------------

struct HintCase {
    const char* label;
    const char* arguments;
    const char* prefix;
    bool hint;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kNoSdk = "cd @WORK@/kbacq-empty && KB_REGISTRY_FILE=@WORK@/kbacq-no-sdk.reg";
constexpr const char* kNoInterface = "HALCON_ACQ_PATH=@WORK@/kbacq-empty";

const HintCase kHintCases[] = {
    {"GrabWithoutSdk", "grab --out @WORK@/hint-none", kNoSdk, true},
    {"ParamsWithoutSdk", "params", kNoSdk, true},
    {"GetWithoutSdk", "get shutter", kNoSdk, true},
    {"GrabWithoutCameras", "grab --out @WORK@/hint-none", kNoCameras, true},
    {"InfoWithoutCameras", "info", kNoCameras, true},
    // HALCON_ACQ_PATH names a directory without the interface library.
    {"InfoWithoutInterface", "info", kNoInterface, true},
    {"GrabWithoutInterface", "grab --out @WORK@/hint-none", kNoInterface, true},
    // A camera name that is not there is no set-up fault, nor is a refused value.
    {"GrabUnknownDevice", "grab --device NoSuchCamera --out @WORK@/hint-none", "", false},
    {"SetRefused", "set rotate=45", "", false},
    {"InfoWithCameras", "info", "", false},
};

class HintTest : public testing::TestWithParam<HintCase> {
protected:
    static void SetUpTestSuite() {
        const std::string empty = kbtest::WorkPath("kbacq-empty");
        std::filesystem::create_directories(empty);
        kbtest::WriteRegistryFile("kbacq-no-sdk.reg", std::string(kBase) + kCompany + kSettings +
                                                          "\"SdkPath\"=\"" + empty + "\"\r\n");
    }
};

TEST_P(HintTest, PointsToCheckOnlyForSetUpFaults) {
    const HintCase& c = GetParam();
    const RunResult result = RunKbacq(c.arguments, c.prefix);
    size_t count = 0;
    for (size_t at = result.output.find(kHint); at != std::string::npos;
         at = result.output.find(kHint, at + 1))
        ++count;
    EXPECT_EQ(count, c.hint ? 1u : 0u) << result.output;
}

// ---- The packages installed -----------------------------------------------------------------

// kbacq where the tools package puts it, with the simulator package's registry file where that
// package puts it: the template's fault and a missing registry name that file as the way to try
// without a camera.
class InstalledTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        const fs::path root = kbtest::WorkPath("check-installed");
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::copy_file(std::string(KB_BIN_DIR) + "/kbacq", root / "bin/kbacq");
        const fs::path simulator =
            (root / "bin" / KB_SIMULATOR_REGISTRY_FROM_PROGRAM).lexically_normal();
        fs::create_directories(simulator.parent_path());
        const std::string registry = kbtest::WriteRegistryFile(
            "check-installed-simulator.reg",
            std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"" KB_BIN_DIR "\"\r\n");
        fs::copy_file(registry, simulator);
        kbtest::WriteRegistryFile(
            "check-installed-template.reg",
            std::string(kBase) + kCompany + kSettings + "\"SdkPath\"=\"<SDK_DIRECTORY>\"\r\n");
    }

    static RunResult Check(const std::string& registry) {
        EnsureProgramEnvironment();
        return RunCommand("cd " + kbtest::WorkPath("check-empty") + " && KB_REGISTRY_FILE='" +
                          registry + "' " + kbtest::WorkPath("check-installed/bin/kbacq") +
                          " check 2>&1");
    }

    static std::string Simulator() {
        return (std::filesystem::path(kbtest::WorkPath("check-installed/bin")) /
                KB_SIMULATOR_REGISTRY_FROM_PROGRAM)
            .lexically_normal()
            .string();
    }
};

TEST_F(InstalledTest, TemplateNamesTheSimulatorsFile) {
    std::filesystem::create_directories(kbtest::WorkPath("check-empty"));
    const RunResult result = Check(kbtest::WorkPath("check-installed-template.reg"));
    EXPECT_EQ(result.exitCode, kCheckSdkNotLoaded) << result.output;
    EXPECT_NE(
        result.output.find("in its place in " + kbtest::WorkPath("check-installed-template.reg") +
                           "; to try the set-up without a camera: KB_REGISTRY_FILE=" + Simulator() +
                           " kbacq check\n"),
        std::string::npos)
        << result.output;
}

TEST_F(InstalledTest, MissingRegistryNamesTheSimulatorsFile) {
    std::filesystem::create_directories(kbtest::WorkPath("check-empty"));
    const RunResult result = Check(kbtest::WorkPath("check-installed-none.reg"));
    EXPECT_EQ(result.exitCode, kCheckNoRegistry) << result.output;
    EXPECT_NE(result.output.find("to try the set-up without a camera: KB_REGISTRY_FILE=" +
                                 Simulator() + " kbacq check"),
              std::string::npos)
        << result.output;
}

// The simulator's own file, when it is the one read, works: nothing to advise.
TEST_F(InstalledTest, SimulatorsFileWorks) {
    const RunResult result = Check(Simulator());
    EXPECT_EQ(result.exitCode, kCheckOk) << result.output;
    EXPECT_EQ(result.output.find("without a camera"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Kbacq, HintTest, testing::ValuesIn(kHintCases),
                         [](const testing::TestParamInfo<HintCase>& info) {
                             return info.param.label;
                         });

}  // namespace
}  // namespace kbacq_test
