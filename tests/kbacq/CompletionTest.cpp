// The bash completion run in bash against the built kbacq: the words it offers, and every
// option it offers taken by kbacq (an option that only --help spells, such as CLI11's
// "--no-files{false}", is refused as a usage fault).
#include <filesystem>
#include <sstream>

#include "kbacq/KbacqFixture.h"

namespace kbacq_test {
namespace {

const std::string kCompletionScript =
    std::string(KB_FIXTURE_DIR) + "/../../packaging/kbacq.bash-completion";
const std::string kProgram = std::string(KB_BIN_DIR) + "/kbacq";

// Single quotes around a word for the shell.
std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What the completion offers for `words` after the program, the last being the word completed;
// run in `directory`.
std::vector<std::string> Complete(const std::vector<std::string>& words,
                                  const std::string& directory = KB_TEST_WORK_DIR) {
    EnsureProgramEnvironment();
    std::string list = ShellWord(kProgram);
    for (const std::string& word : words) list += " " + ShellWord(word);
    const std::string script = "source " + ShellWord(kCompletionScript) + "; COMP_WORDS=(" + list +
                               "); COMP_CWORD=" + std::to_string(words.size()) +
                               "; _kbacq; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const RunResult result =
        RunCommand("cd " + ShellWord(directory) + " && bash -c " + ShellWord(script) + " 2>&1");
    std::vector<std::string> offered;
    for (const std::string& line : Lines(result.output))
        if (!line.empty()) offered.push_back(line);
    return offered;
}

struct CompletionCase {
    const char* label;
    std::vector<std::string> words;
    std::vector<std::string> offered;
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.label; }

const CompletionCase kCompletionCases[] = {
    {"Command", {"gr"}, {"grab"}},
    {"Options", {"grab", "--co"}, {"--color-space", "--count"}},
    {"Choices", {"--interface", "Korbelanti", "grab", "--color-space", ""}, {"Gray", "BGR24"}},
    {"NoFilesAsTyped", {"grab", "--no"}, {"--no-files"}},
    {"GetParameter", {"get", "shu"}, {"shutter"}},
    {"GetSecondParameter", {"get", "width", "offset"}, {"offsetX", "offsetY"}},
    // A read-only parameter is no assignment.
    {"SetAssignment", {"set", "GP"}, {"GPO0=", "GPO1=", "GPO2=", "GPO3="}},
    {"GrabSetAssignment", {"grab", "--set", "trigger_m"}, {"trigger_mode="}},
    {"ViewSetAssignment", {"view", "--set", "red_"}, {"red_gain="}},
    {"Device", {"params", "--device", "KB-G"}, {"KB-GE-500M@ETH192.0.2.10"}},
    {"ShortDevice", {"grab", "-d", ""}, {"KB-U3-130C", "KB-GE-500M@ETH192.0.2.10"}},
    {"GetOptionsStill", {"get", "--j"}, {"--json"}},
};

class CompletionTest : public testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, OffersTheWords) {
    const CompletionCase& c = GetParam();
    EXPECT_EQ(Complete(c.words), c.offered);
}

INSTANTIATE_TEST_SUITE_P(Kbacq, CompletionTest, testing::ValuesIn(kCompletionCases),
                         [](const testing::TestParamInfo<CompletionCase>& info) {
                             return info.param.label;
                         });

// Settings files among the .json files, and the directories that may hold them.
TEST(CompletionFiles, SettingsFilesAreJson) {
    namespace fs = std::filesystem;
    const fs::path directory = FreshDirectory("completion-files");
    fs::create_directories(directory / "kept");
    for (const char* name : {"camera.json", "notes.txt", "frame.png"})
        std::fclose(std::fopen((directory / name).c_str(), "wb"));
    const std::vector<std::string> settings = {"kept", "camera.json"};
    EXPECT_EQ(Complete({"load", ""}, directory), settings);
    EXPECT_EQ(Complete({"save", ""}, directory), settings);
    EXPECT_EQ(Complete({"grab", "--settings", ""}, directory), settings);
    EXPECT_EQ(Complete({"view", "--settings", "c"}, directory),
              std::vector<std::string>{"camera.json"});
}

// The value form of `option` in `help` ("INT:INT in [1 - 1000000]=1"), "" for a flag.
std::string ValueForm(const std::string& help, const std::string& option) {
    for (const std::string& line : Lines(help)) {
        if (line.rfind("  -", 0) != 0) continue;
        std::string head = line.substr(2, line.find("  ", 2) - 2);
        const size_t space = head.find(' ');
        std::stringstream names(head.substr(0, space));
        for (std::string name; std::getline(names, name, ',');)
            if (name == option) return space == std::string::npos ? "" : head.substr(space + 1);
    }
    return "";
}

// What each command needs besides its options to get past the parse.
std::string Operands(const std::string& command) {
    if (command == "get") return "width";
    if (command == "set") return "width=640";
    if (command == "save" || command == "load") return "@WORK@/completion-none.json";
    return "";
}

// Every option completed for every command, with a value where it takes one (the first choice
// the completion offers, else one of its form): kbacq must take it. The interface is not found,
// so nothing runs past the parse; a usage fault is the only refusal that counts.
TEST(CompletionOptions, EveryOfferedOptionIsAccepted) {
    std::vector<std::string> commands;
    for (const std::string& word : Complete({""}))
        if (word[0] != '-') commands.push_back(word);
    ASSERT_GE(commands.size(), 8u);
    commands.push_back("");  // the program's own options
    size_t tried = 0;
    for (const std::string& command : commands) {
        const std::vector<std::string> before =
            command.empty() ? std::vector<std::string>{} : std::vector<std::string>{command};
        std::vector<std::string> words = before;
        words.push_back("-");
        const std::string help = RunKbacq((command.empty() ? "" : command + " ") + "--help").output;
        for (const std::string& option : Complete(words)) {
            std::string value;
            const std::string form = ValueForm(help, option);
            if (!form.empty()) {
                std::vector<std::string> next = before;
                next.push_back(option);
                next.push_back("");
                const std::vector<std::string> offered = Complete(next);
                if (form.find('{') != std::string::npos && !offered.empty())
                    value = offered.front();
                else
                    value = form.rfind("INT", 0) == 0 || form.rfind("UINT", 0) == 0 ||
                                    form.rfind("FLOAT", 0) == 0
                                ? "1"
                                : "NoSuchValue";
            }
            const std::string arguments =
                command.empty()
                    ? option + " " + ShellWord(value) + " --interface NoSuchInterface info"
                    : "--interface NoSuchInterface " + command + " " + option +
                          (form.empty() ? "" : " " + ShellWord(value)) + " " + Operands(command);
            const RunResult result = RunKbacq(command.empty() && form.empty()
                                                  ? option + " --interface NoSuchInterface info"
                                                  : arguments);
            EXPECT_NE(result.exitCode, kExitUsage) << "kbacq " << arguments << "\n"
                                                   << result.output;
            ++tried;
        }
    }
    EXPECT_GE(tried, 40u);
}

}  // namespace
}  // namespace kbacq_test
