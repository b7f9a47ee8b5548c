// check's reading of set-up values that lost their separators or were made of empty variables.
#include "core/SetupAdvice.h"

#include <cctype>
#include <strings.h>
#include <vector>

namespace kbacq {
namespace {

// The kit's folder and its tools folder, which a path without separators runs together.
constexpr const char* kKitFolderStart = "hacqkorbelanti-win";
constexpr const char* kToolsFolder = "tools";
constexpr const char* kBinFolder = "bin";
constexpr const char* kRootVariable = "HALCONROOT";
constexpr const char* kArchVariable = "HALCONARCH";

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// "hAcqKorbelanti-win64tools": the kit's folder, its bits and "tools" with nothing between.
bool KitFoldersRunTogether(const std::string& path) {
    const std::string lower = Lower(path);
    for (size_t at = lower.find(kKitFolderStart); at != std::string::npos;
         at = lower.find(kKitFolderStart, at + 1)) {
        size_t digits = at + std::char_traits<char>::length(kKitFolderStart);
        const size_t start = digits;
        while (digits < lower.size() && std::isdigit(static_cast<unsigned char>(lower[digits])))
            ++digits;
        if (digits > start && lower.compare(digits, 5, kToolsFolder) == 0) return true;
    }
    return false;
}

const char* Separators(Shell shell) { return shell == Shell::kCommandPrompt ? "\\/" : "/"; }

bool IsSeparator(char c, Shell shell) {
    for (const char* s = Separators(shell); *s != '\0'; ++s)
        if (c == *s) return true;
    return false;
}

bool SameFolderName(const std::string& a, const char* b, Shell shell) {
    return shell == Shell::kCommandPrompt ? strcasecmp(a.c_str(), b) == 0 : a == b;
}

std::string Variable(const char* name, Shell shell) {
    return shell == Shell::kCommandPrompt ? std::string("%") + name + "%" : std::string("$") + name;
}

std::string KitLine(Shell shell) {
    const char separator = shell == Shell::kCommandPrompt ? '\\' : '/';
    return Variable(kRootVariable, shell) + separator + kBinFolder + separator +
           Variable(kArchVariable, shell);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// %NAME% left as typed: the command prompt keeps a variable that is not set as it is.
std::vector<std::string> UnexpandedNames(const std::string& value) {
    std::vector<std::string> names;
    for (size_t open = value.find('%'); open != std::string::npos;) {
        const size_t close = value.find('%', open + 1);
        if (close == std::string::npos) break;
        const std::string name = value.substr(open + 1, close - open - 1);
        bool word = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
        for (const char c : name)
            word = word && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (word) {
            names.push_back(name);
            open = value.find('%', close + 1);
        } else {
            open = close;
        }
    }
    return names;
}

}  // namespace

bool LostSeparators(const std::string& path) {
    if (KitFoldersRunTogether(path)) return true;
    const bool drive =
        path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return drive && path.find_first_of("\\/") == std::string::npos;
}

std::string LostSeparatorsFix(const std::string& settingsKey, const std::string& path) {
    return "\"SdkPath\" in " + settingsKey + " is \"" + path +
           "\", a path whose backslashes are gone: reg import drops a single backslash before a "
           "letter. Write every backslash twice in the .reg file (\"C:\\\\Program "
           "Files\\\\Korbelanti\\\\SDK\") and import it again";
}

std::string EmptyVariablesNote(const std::string& value, Shell shell) {
    const std::string shown = "HALCON_ACQ_PATH is \"" + value + "\"";
    if (shell == Shell::kCommandPrompt) {
        const std::vector<std::string> names = UnexpandedNames(value);
        if (!names.empty()) {
            std::vector<std::string> typed;
            for (const std::string& name : names) typed.push_back("%" + name + "%");
            // The command prompt leaves a variable that is not set as it was typed.
            return shown + ": " + Joined(typed) + (names.size() == 1 ? " stays" : " stay") +
                   " as typed, as the command prompt leaves a variable that is not set";
        }
    }
    // The folders between the separators, empty ones kept.
    std::vector<std::string> parts(1);
    for (const char c : value) {
        if (IsSeparator(c, shell)) parts.emplace_back();
        else parts.back() += c;
    }
    // "\bin..." with nothing before it; a network path ("\\server") is no such thing.
    const bool rootEmpty =
        parts.size() >= 2 && parts[0].empty() && SameFolderName(parts[1], kBinFolder, shell);
    // "...bin\" with nothing after it.
    const bool archEmpty = parts.size() >= 2 && parts.back().empty() &&
                           SameFolderName(parts[parts.size() - 2], kBinFolder, shell);
    std::vector<std::string> empty;
    if (rootEmpty) empty.push_back(kRootVariable);
    if (archEmpty) empty.push_back(kArchVariable);
    if (empty.empty()) return "";
    return shown + ", as " + KitLine(shell) + " makes it while " + Joined(empty) +
           (empty.size() == 1 ? " is" : " are") + " empty";
}

std::string CurrentFolderCommand(Shell shell) {
    return shell == Shell::kCommandPrompt ? "set HALCON_ACQ_PATH=%CD%"
                                          : "export HALCON_ACQ_PATH=\"$PWD\"";
}

std::string InterfacePathFix(const std::string& value, bool here, const std::string& file,
                             Shell shell) {
    const std::string note = EmptyVariablesNote(value, shell);
    const char* folder = shell == Shell::kCommandPrompt ? "folder" : "directory";
    if (here && !note.empty()) {
        return note + "; the interface " + file + " lies in the current " + folder + ": " +
               CurrentFolderCommand(shell);
    }
    if (here) {
        return "the interface " + file + " lies in the current " + folder +
               ", not in the one HALCON_ACQ_PATH names: copy it there, or try it from here with " +
               CurrentFolderCommand(shell);
    }
    if (!note.empty()) {
        return note + "; set " + Joined({kRootVariable, kArchVariable}) +
               (shell == Shell::kCommandPrompt
                    ? " (HALCON's set-up gives them to every new command prompt)"
                    : " (export them)") +
               ", or set HALCON_ACQ_PATH to the " + folder + " that holds " + file;
    }
    return "";
}

}  // namespace kbacq
