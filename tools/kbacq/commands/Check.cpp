// kbacq check: walks the set-up the interface needs, in the order the interface meets it, one
// line a step, and ends with the first problem and what to do about it. The registry reads and
// the SDK path are the interface's own code (sdk/SdkSetup), so check and interface agree; the
// rest goes through the platform layer and the acquisition operators, as on any platform.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "core/Files.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/SetupAdvice.h"
#include "core/Status.h"
#include "core/Values.h"
#include "platform/Console.h"
#include "sdk/SdkEntryList.h"
#include "sdk/SdkSetup.h"

namespace kbacq {
namespace {

// What `check` answers; listed in --help and docs/kbacq.md.
enum CheckExit : int {
    kCheckOk = 0,
    kCheckNoRegistry = 10,     // no registry file, or it cannot be read
    kCheckNotAnExport = 11,    // the file is no registry export
    kCheckNoCompany = 12,      // no base key, or no readable "Company"
    kCheckSdkNotLoaded = 13,   // the SDK library is not at the composed path, or does not load
    kCheckSdkIncomplete = 14,  // it lacks entries the interface calls
    kCheckNoInterface = 15,    // the interface is not found, or FGInit does not register
    kCheckNoCamera = 16,       // the SDK finds no camera
    kCheckCameraFailed = 17,   // the first camera does not open or deliver a frame
};

// check's step lines are wider than the summaries of the other commands.
constexpr int kStepLabelWidth = 13;
// Up to this many missing SDK entries are named.
constexpr size_t kMostNamedMissing = 8;
constexpr size_t kLoadErrorSize = 1024;
constexpr size_t kLineSize = 4096;
constexpr size_t kKeyTextSize = platform::kMaxPath + 32;
constexpr size_t kValueWordsSize = 128;
constexpr size_t kErrorTextSize = 256;
constexpr const char* kInterfacePathVariable = "HALCON_ACQ_PATH";

struct SdkEntryName {
    const char* name;
    bool called;  // the interface calls it; the others are bound and never called
};

#define KB_CHECK_CALLED(Name, Params) {#Name, true},
#define KB_CHECK_BOUND(Name, Export) {Export, false},
constexpr SdkEntryName kSdkEntries[] = {KB_SDK_ENTRY_LIST(KB_CHECK_CALLED, KB_CHECK_BOUND)};
#undef KB_CHECK_CALLED
#undef KB_CHECK_BOUND

const char* const kLanguageNames[] = {"English", "Simplified Chinese", "Traditional Chinese"};

void Step(const char* label, const std::string& text) {
    std::printf("%-*s %s\n", kStepLabelWidth, label, text.c_str());
}

// The first problem of the walk, which ends it: what is wrong, what to do, the exit code.
struct Finding {
    int exitCode = kCheckOk;
    std::string problem, fix;
};

Finding gFirstProblem;

// Keeps the problem unless an earlier one was found; answers its exit code.
int Problem(int exitCode, const std::string& problem, const std::string& fix) {
    if (gFirstProblem.exitCode == kCheckOk) gFirstProblem = {exitCode, problem, fix};
    return exitCode;
}

// Where a registry exported from 64-bit Windows holds a 32-bit program's keys.
constexpr const char* kRedirectedCompanyKey = "Software\\WOW6432Node\\Zazizozu Dorazo";

bool HasKey(const char* path) {
    platform::RegistryKey key = nullptr;
    if (!platform::OpenRegistryKey(path, &key)) return false;
    platform::CloseRegistryKey(key);
    return true;
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// A registry text with its control characters shown as escapes: a path written with single
// backslashes reaches the registry with tabs and line breaks in it.
std::string QuotedVisibly(const char* text) {
    std::string shown = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
            case '\t': shown += "\\t"; break;
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            default:
                if (static_cast<unsigned char>(*c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*c));
                    shown += escape;
                } else {
                    shown += *c;
                }
        }
    }
    return shown + "\"";
}

bool HasControlCharacter(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) return true;
    return false;
}

// The .reg templates (the Windows kit's, the interface package's) name the SDK folder by this
// placeholder until a user fills it in.
constexpr const char* kSdkPlaceholder = "<SDK_DIRECTORY>";

// The simulator package's registry file, from kbacq's own directory; "" where there is none.
constexpr const char* kSimulatorRegistryFromProgram = KB_SIMULATOR_REGISTRY_FROM_PROGRAM;

// Where an edit of the registry goes where the registry is a file: the file read, and, when it
// was read by default, the variable that names another.
std::string RegistryFileToEdit(const SdkSetup& setup) {
    const platform::RegistryOrigin& registry = setup.registry;
    if (std::strcmp(registry.chosenBy, platform::kRegistryFileVariable) == 0)
        return registry.location;
    return std::string(registry.location) + " (or the file " + platform::kRegistryFileVariable +
           " names)";
}

// "; to try the set-up without a camera: KB_REGISTRY_FILE=FILE kbacq check", when the simulator
// package is installed beside kbacq and its file is not the one read; else "".
std::string TryWithoutCamera(const SdkSetup& setup) {
    const std::string program = ProgramPath();
    if (kSimulatorRegistryFromProgram[0] == '\0' || program.empty()) return "";
    const std::filesystem::path file =
        (std::filesystem::path(program).parent_path() / kSimulatorRegistryFromProgram)
            .lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::equivalent(file, setup.registry.location, error))
        return "";
    return std::string("; to try the set-up without a camera: ") + platform::kRegistryFileVariable +
           "=" + file.string() + " kbacq check";
}

// Value names one edit away from `name` (a letter left out, added, changed, or two swapped)
// that the key holds: a misspelt name. The registry has no listing call in the platform layer,
// so the candidates are asked for one by one.
std::string NearName(const char* keyPath, const std::string& name) {
    platform::RegistryKey key = nullptr;
    if (!platform::OpenRegistryKey(keyPath, &key)) return "";
    static const std::string kLetters = "abcdefghijklmnopqrstuvwxyz _-";
    std::vector<std::string> candidates;
    for (size_t i = 0; i < name.size(); ++i) {
        candidates.push_back(name.substr(0, i) + name.substr(i + 1));
        if (i + 1 < name.size()) {
            std::string swapped = name;
            std::swap(swapped[i], swapped[i + 1]);
            candidates.push_back(swapped);
        }
    }
    for (size_t i = 0; i <= name.size(); ++i)
        for (const char letter : kLetters) {
            candidates.push_back(name.substr(0, i) + letter + name.substr(i));
            if (i < name.size())
                candidates.push_back(name.substr(0, i) + letter + name.substr(i + 1));
        }
    std::string found;
    char value[kKeyTextSize];
    for (const std::string& candidate : candidates) {
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0) continue;
        if (platform::ReadRegistryValue(key, candidate.c_str(), value, sizeof value)) {
            found = candidate;
            break;
        }
    }
    platform::CloseRegistryKey(key);
    return found;
}

std::string KeyText(const char* path) {
    char text[kKeyTextSize];
    DescribeKey(path, text, sizeof text);
    return text;
}

// The interface's own words for a refused load, without its prefix.
std::string SetupProblem(const SdkSetup& setup, const char* loadError) {
    static char line[kLineSize];
    DescribeSetupProblem(setup, loadError, line, sizeof line);
    return line;
}

std::string ValueProblem(const platform::RegistryValueInfo& info, uint32_t limit) {
    char words[kValueWordsSize];
    DescribeValueProblem(info, limit, words, sizeof words);
    return words;
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// Registry file, base key, "Company"; the walk stops at the first that fails.
int CheckRegistry(const SdkSetup& setup) {
    const platform::RegistryOrigin& registry = setup.registry;
    std::string where = std::string(registry.location) + " (" + registry.chosenBy + ")";
    switch (registry.state) {
        case platform::kRegistryReadable: break;
        case platform::kRegistryNotFound:
            Step(registry.kind, where + ": " + registry.problem);
            return Problem(
                kCheckNoRegistry, SetupProblem(setup, ""),
                std::string("write a registry file there (see \"Setting up\" in the README), "
                            "or name one with ") +
                    platform::kRegistryFileVariable + TryWithoutCamera(setup));
        case platform::kRegistryUnreadable:
            Step(registry.kind, where + ": " + registry.problem);
            return Problem(
                kCheckNoRegistry, SetupProblem(setup, ""),
                std::string("make the file readable to this user, or name a readable one "
                            "with ") +
                    platform::kRegistryFileVariable);
        case platform::kRegistryNotAnExport:
            Step(registry.kind, where + ": " + registry.problem);
            if (registry.form[0] != '\0') Step("file form", registry.form);
            return Problem(
                kCheckNotAnExport, SetupProblem(setup, ""),
                "write it as the registry editor exports it: first line \"Windows Registry "
                "Editor Version 5.00\" (or \"REGEDIT4\"), in UTF-16LE with its byte order "
                "mark, UTF-8 or ANSI, at most 1 MiB");
    }
    Step(registry.kind, where);
    Step("file form", registry.form);

    const std::string baseKey = KeyText(kCompanyKey);
    if (!setup.baseKey) {
        Step("base key", baseKey + ": missing");
        if (HasKey(kRedirectedCompanyKey)) {
            if (platform::kSdkLibraryFileName[0] == '/') {
                return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                               "the file holds the keys under WOW6432Node, where 64-bit Windows "
                               "keeps them for 32-bit programs: drop \"WOW6432Node\\\" from its "
                               "section lines");
            }
            // Here the registry itself holds them there: a 32-bit reg.exe imported them.
            return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                           "the keys lie under WOW6432Node, the registry's view for 32-bit "
                           "programs, where a 32-bit command prompt's reg.exe imports them: import "
                           "them into the 64-bit view with \"reg import Korbelanti.reg /reg:64\"");
        }
        return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                       "add the key " + baseKey +
                           " with \"Company\"=\"Korbelanti\" (the name "
                           "of the key that holds the settings)");
    }
    Step("base key", baseKey);
    if (!setup.company) {
        Step(kCompanyValue, ValueProblem(setup.companyInfo, kCompanyBufferSize - 1));
        const std::string near = setup.companyTooLong ? "" : NearName(kCompanyKey, kCompanyValue);
        if (!near.empty()) {
            return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                           baseKey + " has \"" + near + "\": did you mean \"" + kCompanyValue +
                               "\"? Rename it to \"" + kCompanyValue + "\"");
        }
        // Backslashes are the Windows registry's; a file here needs none.
        return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                       "give " + baseKey +
                           " the line \"Company\"=\"Korbelanti\": a quoted text of "
                           "at most 63 bytes, with " +
                           (kRegistryImported ? "\\\\ for a backslash and " : "") +
                           "\\\" for a quote");
    }
    Step(kCompanyValue, Quoted(setup.companyText));
    if (!setup.settingsKeyNameFits) {
        return Problem(kCheckNoCompany, SetupProblem(setup, ""),
                       "shorten \"Company\": the settings key's name must fit 259 bytes");
    }
    return kCheckOk;
}

// Settings key, "Language", "SdkPath" and the library path they make: notes only, since the
// interface does without each of them; whether the path holds the SDK is the next step's.
void ShowSettings(const SdkSetup& setup) {
    const std::string settingsKey = KeyText(setup.settingsKeyName);
    if (!setup.settingsKey) {
        Step("settings key", settingsKey + ": missing (English, SDK from the current directory)");
        return;
    }
    Step("settings key", settingsKey);
    const char* languageName = kLanguageNames[setup.languageIndex];
    Step(kLanguageValue, setup.language ? Quoted(setup.languageText) + ": " + languageName
                                        : ValueProblem(setup.languageInfo, kSettingBufferSize - 1) +
                                              ": " + languageName);
    if (setup.directoryProblem == SdkDirectoryProblem::kSdkPathEmpty) {
        Step(kSdkPathValue, "\"\": empty, it names no directory: nothing is loaded");
    } else if (setup.sdkPath) {
        Step(kSdkPathValue, QuotedVisibly(setup.sdkPathText));
    } else if (setup.directoryProblem == SdkDirectoryProblem::kSdkPathNotText) {
        Step(kSdkPathValue, ValueProblem(setup.sdkPathInfo, kSettingBufferSize - 1) +
                                ": it names no directory, nothing is loaded");
    } else {
        Step(kSdkPathValue, ValueProblem(setup.sdkPathInfo, kSettingBufferSize - 1) +
                                ": the SDK is looked for in the current directory");
    }
}

std::string SdkPathFix(const SdkSetup& setup) {
    const std::string settingsKey = KeyText(setup.settingsKeyName);
    const std::string file = std::string(platform::kSdkLibraryFileName).substr(1);
    // On Windows the .reg file is imported into the registry, and its backslashes are doubled;
    // elsewhere the file is the registry, edited in place, and its paths have no backslash.
    const std::string where = kRegistryImported ? "" : " in " + RegistryFileToEdit(setup);
    if (setup.sdkPath && std::strstr(setup.sdkPathText, kSdkPlaceholder) != nullptr) {
        if (!kRegistryImported) {
            return "\"SdkPath\" in " + settingsKey + " still holds the template's placeholder " +
                   kSdkPlaceholder + ": put the directory that holds " + file + " in its place" +
                   where + TryWithoutCamera(setup);
        }
        return "\"SdkPath\" in " + settingsKey + " still holds the kit's placeholder " +
               kSdkPlaceholder + ": put the folder that holds " + file +
               " in its place in the .reg "
               "file (every backslash written twice) and import it again";
    }
    if (setup.sdkPath && HasControlCharacter(setup.sdkPathText)) {
        if (!kRegistryImported) {
            return "\"SdkPath\" in " + settingsKey +
                   " holds tabs or line breaks (\\t, \\n), which no directory here has: set it" +
                   where + " to the directory that holds " + file;
        }
        return "\"SdkPath\" in " + settingsKey +
               " holds tabs or line breaks where the .reg file "
               "had single backslashes (\\t, \\n): write every backslash twice (\"C:\\\\Program "
               "Files\\\\Korbelanti\\\\SDK\") and import the file again";
    }
    if (setup.sdkPath && kRegistryImported && LostSeparators(setup.sdkPathText))
        return LostSeparatorsFix(settingsKey, setup.sdkPathText);
    if (setup.sdkPath) {
        // A drive letter where the platform's paths start with '/': a Windows path kept as is,
        // with its backslashes or without them.
        const std::string text = setup.sdkPathText;
        const bool windowsPath = platform::kSdkLibraryFileName[0] == '/' && text.size() > 2 &&
                                 std::isalpha(static_cast<unsigned char>(text[0])) &&
                                 text[1] == ':';
        if (windowsPath) {
            return "\"SdkPath\" in " + settingsKey +
                   " is the Windows directory of the export: set "
                   "it" +
                   where + " to the directory here that holds " + file;
        }
        return "put " + file + " into " + Quoted(setup.sdkPathText) + ", or set \"SdkPath\" in " +
               settingsKey + where + " to the directory that holds it";
    }
    if (!setup.settingsKey) {
        return "add the key " + settingsKey + where +
               " with \"SdkPath\" set to the directory that holds " + file;
    }
    return "set \"SdkPath\" in " + settingsKey + where + " to the directory that holds " + file +
           (kRegistryImported ? " (a quoted text, with \\\\ for a backslash)" : " (a quoted text)");
}

// The SDK library: composed path, file, load and entries. Entries the interface calls that are
// missing are a problem, but the walk goes on, since the interface still loads.
int CheckSdk(const SdkSetup& setup) {
    if (setup.directorySource == SdkDirectorySource::kNone || !setup.libraryPathFits) {
        std::string why;
        if (setup.directoryProblem == SdkDirectoryProblem::kSdkPathEmpty ||
            setup.directoryProblem == SdkDirectoryProblem::kSdkPathNotText) {
            why = "none: \"SdkPath\" names no directory";
        } else if (setup.directorySource != SdkDirectorySource::kNone) {
            why = std::string("longer than 259 bytes: ") + setup.libraryPath + "...";
        } else if (setup.directoryError == platform::kPathTooLongError) {
            why = "no directory: the current directory is longer than 259 bytes";
        } else {
            char error[kErrorTextSize];
            platform::ErrorNumberText(setup.directoryError, error, sizeof error);
            why = std::string("no directory: the current directory cannot be read: ") + error;
        }
        Step("SDK library", why);
        return Problem(kCheckSdkNotLoaded, SetupProblem(setup, ""), SdkPathFix(setup));
    }
    Step("SDK library",
         std::string(setup.libraryPath) + (setup.directorySource == SdkDirectorySource::kSdkPath
                                               ? " (from \"SdkPath\")"
                                               : " (from the current directory)"));
    std::error_code error;
    const bool exists = std::filesystem::is_regular_file(setup.libraryPath, error);
    Step("SDK file", exists ? "exists" : "missing");

    platform::LibraryHandle library = platform::LoadLibraryFile(setup.libraryPath);
    if (library == nullptr) {
        char loadError[kLoadErrorSize];
        platform::LastLoadErrorText(loadError, sizeof loadError);
        Step("SDK load", std::string("fails: ") + loadError);
        return Problem(kCheckSdkNotLoaded, SetupProblem(setup, loadError),
                       exists
                           ? std::string("the file does not load: install the SDK built for this "
                                         "machine (its architecture and the libraries it needs)")
                           : SdkPathFix(setup));
    }
    Step("SDK load", "loads");

    std::vector<std::string> missingCalled, missingBound;
    size_t exported = 0, unexportable = 0;
    for (const SdkEntryName& entry : kSdkEntries) {
        if (platform::FindExport(library, entry.name) != nullptr) {
            ++exported;
        } else if (!platform::kExportNamesMayHoldAt &&
                   std::string(entry.name).find('@') != std::string::npos) {
            ++unexportable;
            missingBound.push_back(entry.name);
        } else {
            (entry.called ? missingCalled : missingBound).push_back(entry.name);
        }
    }
    platform::FreeLibraryFile(library);

    const size_t total = std::size(kSdkEntries);
    const size_t missing = missingCalled.size() + missingBound.size();
    std::string entries = std::to_string(exported) + " of " + std::to_string(total) + " exported";
    if (missing == unexportable && unexportable > 0) {
        entries += "; " + Joined(missingBound, ", ") + " cannot be exported by an ELF library";
    } else if (missing > 0 && missing <= kMostNamedMissing) {
        std::vector<std::string> all = missingCalled;
        all.insert(all.end(), missingBound.begin(), missingBound.end());
        entries += "; missing " + Joined(all, ", ");
    } else if (missing > 0) {
        entries += "; " + std::to_string(missing) + " missing, " +
                   std::to_string(missingCalled.size()) + " of them called by the interface";
    }
    Step("SDK entries", entries);
    if (!missingCalled.empty()) {
        const size_t shown = std::min(missingCalled.size(), kMostNamedMissing);
        std::vector<std::string> named(missingCalled.begin(), missingCalled.begin() + shown);
        Problem(kCheckSdkIncomplete,
                "the SDK library " + std::string(setup.libraryPath) + " lacks " +
                    std::to_string(missingCalled.size()) + " of the entries the interface calls (" +
                    Joined(named, ", ") + (missingCalled.size() > shown ? ", ..." : "") + ")",
                "install the SDK version this interface is built for: its library exports every "
                "entry");
    }
    return kCheckOk;
}

// The interface's file in the parent of kbacq's own folder, when it lies there and
// HALCON_ACQ_PATH names no other folder; else "".
std::string InterfaceOneFolderUp(const std::string& iface) {
    const char* directory = std::getenv(kInterfacePathVariable);
    char file[platform::kMaxPath] = {};
    const std::string program = ProgramPath();
    if ((directory != nullptr && directory[0] != '\0') || program.empty() ||
        HStandinInterfaceFile(iface.c_str(), file, sizeof file) != H_MSG_OK ||
        std::filesystem::path(file).has_parent_path())
        return "";
    const std::filesystem::path candidate =
        std::filesystem::path(program).parent_path().parent_path() / file;
    std::error_code error;
    return std::filesystem::is_regular_file(candidate, error) ? candidate.string() : "";
}

// What HALCON_ACQ_PATH's value shows, and whether the interface lies in the current folder,
// when the one file tried is the one in HALCON_ACQ_PATH; else "".
std::string InterfacePathFix(const std::string& iface,
                             const std::vector<HStandinInterfaceTry>& tries) {
    const char* value = std::getenv(kInterfacePathVariable);
    if (value == nullptr || value[0] == '\0' || tries.size() != 1 ||
        std::strcmp(tries.front().origin, kInterfacePathVariable) != 0)
        return "";
    char file[platform::kMaxPath] = {};
    if (HStandinInterfaceFile(iface.c_str(), file, sizeof file) != H_MSG_OK) return "";
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const bool inHere = !error && std::filesystem::is_regular_file(here / file, error);
    return kbacq::InterfacePathFix(value, inHere, file, kShell);
}

std::string TryText(const HStandinInterfaceTry& entry) {
    return std::string(entry.path) + " (" + entry.origin + ")";
}

int CheckInterface(const std::string& iface) {
    InfoAnswer description;
    const Herror status = QueryInfo(iface, H_INFO_DESCRIPTION, &description);
    const std::vector<HStandinInterfaceTry> tries = InterfaceTries(iface);
    std::string location = iface;
    for (const HStandinInterfaceTry& entry : tries)
        if (std::string(entry.outcome) == "loads") location = TryText(entry);
    if (status == H_STANDIN_ERR_NO_INTERFACE) {
        std::vector<std::string> tried, paths;
        for (const HStandinInterfaceTry& entry : tries) {
            if (entry.outcome[0] == '\0') continue;
            tried.push_back(TryText(entry) + ": " + entry.outcome);
            paths.push_back(entry.path);
        }
        Step("interface", tried.empty() ? iface + ": not found" : Joined(tried, "; "));
        // The kit keeps kbacq in tools\, one folder below the interface it comes with.
        const std::string above = InterfaceOneFolderUp(iface);
        if (!above.empty()) {
            const std::string folder = std::filesystem::path(above).parent_path().string();
            return Problem(kCheckNoInterface, "the interface library " + iface + " is not found",
                           "the interface lies one folder up, in " + folder +
                               ": run kbacq from "
                               "that folder, or set " +
                               kInterfacePathVariable + " to it");
        }
        const std::string notFound = "the interface library " +
                                     (paths.empty() ? iface : Joined(paths, ", ")) +
                                     " is not found or not usable";
        const std::string pathFix = InterfacePathFix(iface, tries);
        if (!pathFix.empty()) return Problem(kCheckNoInterface, notFound, pathFix);
        return Problem(
            kCheckNoInterface, notFound,
            std::string("put the interface library where HALCON looks for interfaces; ") +
                kInterfacePathVariable + " names that directory");
    }
    if (status != H_MSG_OK) {
        Step("interface", location + ": FGInit answers " + DescribeStatus(status));
        return Problem(kCheckNoInterface, "FGInit does not register the interface",
                       "the interface did not get its SDK: its own line above says why");
    }
    Step("interface", location + ": FGInit registers");
    return kCheckOk;
}

int CheckCameras(const std::string& iface) {
    InfoAnswer cameras;
    const Herror status = QueryInfo(iface, H_INFO_CAMERAS, &cameras);
    if (status != H_MSG_OK) {
        Step("cameras", "the query answers " + DescribeStatus(status));
        return Problem(kCheckNoCamera, "the camera query fails", "see the status above");
    }
    std::vector<std::string> names;
    for (const Value& value : cameras.values) names.push_back(FormatValue(value));
    if (names.empty()) {
        Step("cameras", "0 (" + ToUtf8(cameras.text) + ")");
        return Problem(kCheckNoCamera, "the SDK finds no camera",
                       "connect a camera, power it, and check its cable or network; the SDK "
                       "answers only the cameras it can reach");
    }
    Step("cameras", std::to_string(names.size()) + ": " + Joined(names, ", "));

    OpenRequest request;
    request.iface = iface;
    int32_t handle = 0;
    Herror opened = OpenCamera(request, &handle);
    if (opened != H_MSG_OK) {
        Step("grab", names.front() + ": open_framegrabber answers " + DescribeStatus(opened));
        return Problem(kCheckCameraFailed, "the first camera " + names.front() + " does not open",
                       "make sure no other program holds the camera, then reconnect it");
    }
    const Himage* images = nullptr;
    int32_t count = 0;
    const Herror grabbed = grab_image(handle, &images, &count);
    const std::string frame =
        grabbed == H_MSG_OK ? DescribeFrame(images, count, FrameWords::Counted) : "";
    const int closed = CloseCamera(handle, kExitOk);
    if (grabbed != H_MSG_OK) {
        Step("grab", names.front() + ": opened; grab_image answers " + DescribeStatus(grabbed));
        return Problem(kCheckCameraFailed,
                       "the first camera " + names.front() + " delivers no frame",
                       "check the camera's trigger set-up and its connection");
    }
    Step("grab", names.front() + ": opened, one frame of " + frame);
    if (closed != kExitOk) {
        return Problem(kCheckCameraFailed, "the first camera " + names.front() + " does not close",
                       "reconnect the camera");
    }
    return kCheckOk;
}

}  // namespace

const char* const kCheckExitCodesHelp =
    "Exit codes of check:\n"
    "  0    the set-up works: a frame came from the first camera\n"
    "  1    wrong arguments\n"
    "  9    the report could not be written to standard output\n"
    "  10   no registry file, or it cannot be read\n"
    "  11   the registry file is no registry export\n"
    "  12   no base key \"Software\\Zazizozu Dorazo\", or no readable \"Company\"\n"
    "  13   the SDK library is not at the path the settings give, or does not load\n"
    "  14   the SDK library lacks entries the interface calls\n"
    "  15   the interface library is not found, or FGInit does not register it\n"
    "  16   the SDK finds no camera\n"
    "  17   the first camera does not open or deliver a frame\n";

int RunCheck(const std::string& iface) {
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    if (CheckRegistry(setup) == kCheckOk) {
        ShowSettings(setup);
        // The interface's own lines on standard error come after what is printed so far.
        if (CheckSdk(setup) == kCheckOk) {
            std::fflush(stdout);
            if (CheckInterface(iface) == kCheckOk) CheckCameras(iface);
        }
    }
    if (gFirstProblem.exitCode == kCheckOk) {
        Step("result", "the set-up works");
        return kCheckOk;
    }
    Step("problem", gFirstProblem.problem);
    Step("fix", gFirstProblem.fix);
    return gFirstProblem.exitCode;
}

}  // namespace kbacq
