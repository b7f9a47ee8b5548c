// kbacq save and load: a camera's read-write values come back in a new process, a malformed
// file changes nothing and says where, a file from another camera applies what fits, and the
// settings go in an order that works.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "kbacq/KbacqFixture.h"
#include "parameters/ParamCatalogue.h"

namespace kbacq_test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::string_view_literals;

constexpr int kExitBadSettings = 8;
// The parameters the interface lists as neither read-only nor write-only.
constexpr size_t kReadWriteCount =
    g_ParamsList.size() - g_ReadOnlyParamsList.size() - g_WriteOnlyParamsList.size();
constexpr const char* kVarietyCameras = "KB_CAMSIM_CAMERAS=" KB_FIXTURE_DIR "/cameras-variety.txt";
constexpr const char* kGainStepCameras =
    "KB_CAMSIM_CAMERAS=" KB_FIXTURE_DIR "/cameras-gain-steps.txt";
constexpr const char* kColourFixture = KB_FIXTURE_DIR "/settings-colour.json";
constexpr const char* kMonoFixture = KB_FIXTURE_DIR "/settings-mono.json";
// What a colour camera keeps that a mono camera lacks.
constexpr const char* kColourOnly[] = {"saturation", "color_temperature", "red_gain", "green_gain",
                                       "blue_gain"};

// Load's summary: "settings     43 of 48 applied".
std::string AppliedLine(size_t applied) {
    // The total is fixed at kReadWriteCount, so this line suits files that name every read-write
    // parameter. A shorter file is counted against its own length, as in the "7 of 7" of the dry
    // run below.
    return "settings     " + std::to_string(applied) + " of " + std::to_string(kReadWriteCount) +
           " applied";
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as "", which
// ReadJson then turns into a parse exception and so a failed test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the next kbacq process starts. An older file at the path is cut to nothing first.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The ordered JSON type keeps members in file order, and its == on objects compares that order
// too.
Json ReadJson(const std::string& path) { return Json::parse(ReadFile(path)); }

// The name of a line `    "NAME": VALUE` whose value is no object or list, or "".
std::string MemberName(const std::string& line) {
    // The indent is four spaces and the opening quote, five characters. In `    "gain": 1.5` the
    // closing quote is at index 9, so the name is the four characters from 5, and the value starts
    // at 9 + 3 = 12, past the quote, colon and space.
    const std::string indent = "    \"";
    const size_t end = line.find("\": ");
    if (line.compare(0, indent.size(), indent) != 0 || end == std::string::npos) return "";
    const std::string name = line.substr(indent.size(), end - indent.size());
    const std::string value = line.substr(end + 3);
    if (name.empty() || value.empty() || value[0] == '{' || value[0] == '[') return "";
    // A name may hold ASCII letters, digits and underscores; anything else makes the line count as
    // no parameter.
    return name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                   std::string::npos
               ? name
               : "";
}

// The lines of a file's "parameters" object, each a name.
std::vector<std::string> ParameterLines(const std::string& text) {
    // Works on the text because a JSON parser would drop the line layout, which is what is being
    // tested. The result is empty if the opening line is not found exactly as written, and the
    // caller's count then fails.
    std::vector<std::string> names;
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        if (line == "  \"parameters\": {") {
            inside = true;
        } else if (inside && line.rfind("  }", 0) == 0) {
            // A prefix test, so that both "  }" and "  }," end the object. Member lines are
            // indented by four spaces and cannot match.
            break;
        } else if (inside) {
            const std::string name = MemberName(line);
            EXPECT_FALSE(name.empty()) << "not one parameter a line: " << line;
            if (!name.empty()) names.push_back(name);
        }
    }
    return names;
}

// "2025-03-14T09:26:53Z".
bool IsUtcTime(const std::string& text) {
    // Here 'd' stands for a digit and every other character for itself. The form alone is checked,
    // so a month of 99 would pass.
    const std::string form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                           : text[i] != form[i])
            return false;
    return true;
}

// A name that is missing gets names.size(), one past the last place, so as the earlier of a pair
// it fails the EXPECT_LT.
size_t Position(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// ---- Round trip ----------------------------------------------------------------------------

struct RoundTripCase {
    const char* label;
    const char* cameras;  // shell settings before kbacq
    const char* device;
    const char* model;
    const char* fixture;  // a file of values other than the camera's defaults, or the text of one
    const char* options;  // how save opens the camera
    const char* colorSpace;
    int bits;
};

// Whether a value read back is the one a file asked for: a real within what a camera's
// 32-bit step makes of it (gain 15.0 reads 15.000000223517418 at a step of 0.1).
bool SameJsonValue(const Json& read, const Json& wanted) {
    if (read.is_number_float() && wanted.is_number()) {
        const double x = read.get<double>(), y = wanted.get<double>();
        return std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y));
    }
    return read == wanted;
}

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

const RoundTripCase kRoundTripCases[] = {
    {"Colour", "", "KB-U3-130C", "KB-U3-130C", kColourFixture, "", "BGR24", 8},
    {"Gray", "", kNetDevice, "KB-GE-500M", kMonoFixture, "", "Gray", 8},
    {"Gray16", kVarietyCameras, "KB-GE-16M@ETH198.51.100.7", "KB-GE-16M", kMonoFixture, "--bits 16",
     "Gray", 16},
    // A preset gives the region: its binning, size and offsets must not turn it into a custom one.
    {"ColourPreset", "", "KB-U3-130C", "KB-U3-130C",
     "{\"kbacq_settings\": 1, \"parameters\": {\"resolution\": 2, \"shutter\": 3000}}",
     "--color-space BGR24", "BGR24", 8},
    // Gain steps that are no binary fraction: no gain code times its step is the decimal it looks
    // like, and the camera's own lowest gain (0.9 at a step of 0.3) lies below the advertised
    // range. A grab time-out of 0, which the interface keeps, lies below it too.
    {"GainStepTenth", kGainStepCameras, "KB-U3-010M", "KB-U3-010M",
     "{\"kbacq_settings\": 1, \"parameters\": {\"gain\": 15.0, \"grab_timeout\": 0}}", "", "Gray",
     8},
    {"GainStepThreeTenths", kGainStepCameras, "KB-U3-030C", "KB-U3-030C",
     "{\"kbacq_settings\": 1, \"parameters\": {\"shutter\": 3000}}", "--color-space BGR24", "BGR24",
     8},
    {"GainStepThreeTenthsTuned", kGainStepCameras, "KB-U3-030C", "KB-U3-030C",
     "{\"kbacq_settings\": 1, \"parameters\": {\"gain\": 2.1, \"red_gain\": 1.15}}", "", "Gray", 8},
};

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EveryValueComesBackInANewProcess) {
    const RoundTripCase& c = GetParam();
    const std::string base = kbtest::WorkPath(std::string("settings-") + c.label);
    std::string fixture = c.fixture;
    if (fixture[0] == '{') {
        fixture = base + "-fixture.json";
        WriteFile(fixture, c.fixture);
    }
    const std::string device = std::string(" --device ") + c.device;

    // Tuned: the fixture applied, then every read-write value saved.
    RunResult first = RunKbacq(
        "save " + base + "-first.json" + device + " " + c.options + " --settings " + fixture,
        c.cameras);
    ASSERT_EQ(first.exitCode, kExitOk) << first.output;
    const Json tuned = ReadJson(base + "-first.json");
    const Json wanted = ReadJson(fixture)["parameters"];
    for (const auto& [name, value] : wanted.items())
        EXPECT_TRUE(SameJsonValue(tuned["parameters"][name], value))
            << name << " was not taken while tuning: " << tuned["parameters"][name];
    EXPECT_EQ(tuned["parameters"].size(), kReadWriteCount);
    EXPECT_EQ(tuned["kbacq_settings"], 1);
    EXPECT_EQ(tuned["device"], c.device);
    EXPECT_EQ(tuned["model"], c.model);
    EXPECT_EQ(tuned["color_space"], c.colorSpace);
    EXPECT_EQ(tuned["bits_per_channel"], c.bits);
    EXPECT_EQ(tuned["interface_revision"], "8.0.0.0");
    EXPECT_TRUE(IsUtcTime(tuned["saved"].get<std::string>())) << tuned["saved"];

    // A fresh camera in a new process takes the file whole and reads every value back.
    const RunResult load = RunKbacq("load " + base + "-first.json" + device, c.cameras);
    EXPECT_EQ(load.exitCode, kExitOk) << load.output;
    EXPECT_NE(load.output.find(AppliedLine(kReadWriteCount)), std::string::npos) << load.output;

    const RunResult again = RunKbacq("save " + base + "-second.json" + device + " " + c.options +
                                         " --settings " + base + "-first.json",
                                     c.cameras);
    ASSERT_EQ(again.exitCode, kExitOk) << again.output;
    EXPECT_EQ(ReadJson(base + "-second.json")["parameters"], tuned["parameters"]);
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTripTest, testing::ValuesIn(kRoundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             // The label becomes the end of the test's name, as in
                             // Settings/RoundTripTest.EveryValueComesBackInANewProcess/Gray16, so
                             // it must be unique in the table and free of spaces and dashes.
                             return info.param.label;
                         });

// ---- Where save writes -----------------------------------------------------------------------

// Save writes its file under a temporary name beside it and renames it into place, so that what
// lies at the name is replaced whole or refused, never written through, and nothing else is
// left in the directory.
enum class AtTheName { kNothing, kOlderFile, kLinkToFile, kEmptyDirectory };

struct SaveTargetCase {
    const char* label;
    AtTheName there;
    int exitCode;
    const char* prefix = "";  // shell text before kbacq
};

void PrintTo(const SaveTargetCase& c, std::ostream* os) { *os << c.label; }

const SaveTargetCase kSaveTargetCases[] = {
    {"Nothing", AtTheName::kNothing, kExitOk},
    {"OlderFileIsReplaced", AtTheName::kOlderFile, kExitOk},
    // The link is replaced; the file it points to, outside the directory, keeps its bytes.
    {"LinkIsReplacedNotFollowed", AtTheName::kLinkToFile, kExitOk},
    // Refused, and kept: an empty directory is no file to replace.
    {"EmptyDirectoryIsRefused", AtTheName::kEmptyDirectory, kExitFile},
    // A full disk, as a file-size limit of 0 gives it: the file is smaller than stdio's buffer,
    // so every write is held and only the close meets the limit. The older file stays.
    {"FailedCloseKeepsTheOlderFile", AtTheName::kOlderFile, kExitFile,
     "trap '' XFSZ; ulimit -f 0;"},
};

class SaveTargetTest : public testing::TestWithParam<SaveTargetCase> {};

TEST_P(SaveTargetTest, WholeFileAtTheNameAndNothingElseLeft) {
    namespace fs = std::filesystem;
    const SaveTargetCase& c = GetParam();
    const fs::path directory = FreshDirectory(std::string("save-") + c.label);
    const fs::path outside = FreshDirectory(std::string("save-") + c.label + "-outside");
    fs::create_directories(directory);
    fs::create_directories(outside);
    const fs::path name = directory / "tuned.json";
    const fs::path target = outside / "target";
    const std::string targetBytes = "a file the link points to";
    switch (c.there) {
        case AtTheName::kNothing: break;
        case AtTheName::kOlderFile: WriteFile(name.string(), "an older file"); break;
        case AtTheName::kLinkToFile:
            WriteFile(target.string(), targetBytes);
            fs::create_symlink(target, name);
            break;
        case AtTheName::kEmptyDirectory: fs::create_directory(name); break;
    }

    const RunResult save = RunKbacq("save " + name.string(), c.prefix);
    EXPECT_EQ(save.exitCode, c.exitCode) << save.output;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tuned.json"}) << "a temporary file was left";
    if (c.exitCode == kExitOk) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(ReadJson(name.string())["parameters"].size(), kReadWriteCount);
    } else {
        EXPECT_NE(save.output.find("kbacq: " + name.string() + ": cannot be written"),
                  std::string::npos)
            << save.output;
        if (c.there == AtTheName::kOlderFile) {
            EXPECT_EQ(ReadFile(name.string()), "an older file");
        } else {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(name)));
        }
    }
    if (c.there == AtTheName::kLinkToFile) {
        EXPECT_EQ(ReadFile(target.string()), targetBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SaveTargetTest, testing::ValuesIn(kSaveTargetCases),
                         [](const testing::TestParamInfo<SaveTargetCase>& info) {
                             return info.param.label;
                         });

// ---- The order -------------------------------------------------------------------------------

TEST(SettingsOrderTest, FileListsOneParameterALineInTheOrderOfApplying) {
    const std::string path = kbtest::WorkPath("settings-order.json");
    const RunResult result = RunKbacq("save " + path);
    ASSERT_EQ(result.exitCode, kExitOk) << result.output;
    const std::vector<std::string> names = ParameterLines(ReadFile(path));
    ASSERT_EQ(names.size(), kReadWriteCount);
    // Each pair is {earlier, later}. Size comes before offset because an offset has to fit beside
    // the size: with the width still at 1280 there is no room for an offsetX of 600, while after
    // width 640 the region ends at 640 + 600 = 1240.
    const char* const before[][2] = {
        {"resolution", "resolution_mod"},
        {"resolution_mod", "width"},
        {"width", "offsetX"},
        {"height", "offsetY"},
        {"exposure_mode", "shutter"},
        {"exposure_mode", "gain"},
        {"strobe_mode", "trigger_mode"},
        {"trigger_delay_time", "trigger_mode"},
    };
    for (const auto& pair : before)
        EXPECT_LT(Position(names, pair[0]), Position(names, pair[1]))
            << pair[0] << " before " << pair[1];
    // The pairs above place trigger_mode after two names; this places it after all the others.
    EXPECT_EQ(names.back(), "trigger_mode");
}

// Written backwards: trigger first, offsets before the width they must fit beside.
constexpr const char* kBackwards =
    "{\"kbacq_settings\": 1, \"parameters\": {\"trigger_mode\": 1, \"shutter\": 4000,\n"
    "\"exposure_mode\": 0, \"offsetX\": 600, \"offsetY\": 500, \"height\": 480, \"width\": 640}}\n";

TEST(SettingsOrderTest, RegionWhoseOffsetsFitOnlyAfterItsSizeLoadsInOneStep) {
    const std::string path = kbtest::WorkPath("settings-backwards.json");
    WriteFile(path, kBackwards);
    // The dry run prints the plan in the order of applying, so the order can be checked without
    // changing a camera.
    const RunResult dry = RunKbacq("load --dry-run " + path);
    ASSERT_EQ(dry.exitCode, kExitOk) << dry.output;
    // The file names the trigger first and the width last, yet the size leads here, then the
    // offsets, then exposure_mode ahead of shutter, and the trigger ends the list. The left-hand
    // values are what a fresh camera holds. The lines are compared whole, so a change in wording
    // or defaults shows here.
    const std::vector<std::string> expected = {
        "width: 1280 -> 640",
        "height: 1024 -> 480",
        "offsetX: 0 -> 600",
        "offsetY: 0 -> 500",
        "exposure_mode: 1 -> 0",
        "shutter: 10000 -> 4000",
        "trigger_mode: 0 -> 1",
        "settings     7 of 7 would change on KB-U3-130C; nothing applied (--dry-run)"};
    EXPECT_EQ(Lines(dry.output), expected);

    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, kExitOk) << load.output;
    const std::string saved = kbtest::WorkPath("settings-backwards-saved.json");
    // Applies the backwards file in this process too, then saves, which gives a way to see the
    // values the camera really took.
    const RunResult save = RunKbacq("save " + saved + " --settings " + path);
    ASSERT_EQ(save.exitCode, kExitOk) << save.output;
    const Json parameters = ReadJson(saved)["parameters"];
    EXPECT_EQ(parameters["offsetX"], 600);
    EXPECT_EQ(parameters["offsetY"], 500);
    EXPECT_EQ(parameters["width"], 640);
    // The file does not name resolution; it follows from setting width and height on their own. In
    // the preset case above, by contrast, the preset's number must come back.
    EXPECT_EQ(parameters["resolution"], 255);
}

// The camera refuses the region with its offset two pixels past the edge; the offset after it
// still goes out in a region the camera holds.
TEST(SettingsOrderTest, RegionValueNotTakenLosesNoValueAfterIt) {
    const std::string path = kbtest::WorkPath("settings-region-refused.json");
    WriteFile(path,
              "{\"kbacq_settings\": 1, \"parameters\": {\n  \"width\": 640,\n  \"height\": 480,\n"
              "  \"offsetX\": 642,\n  \"offsetY\": 100\n}}\n");
    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, kExitSomeRefused) << load.output;
    EXPECT_NE(load.output.find(path + ":4: offsetX=642: not taken"), std::string::npos)
        << load.output;
    EXPECT_EQ(load.output.find("offsetY=100"), std::string::npos) << load.output;
    EXPECT_NE(load.output.find("settings     3 of 4 applied"), std::string::npos) << load.output;

    const std::string saved = kbtest::WorkPath("settings-region-refused-saved.json");
    ASSERT_EQ(RunKbacq("save " + saved + " --settings " + path).exitCode, kExitSomeRefused);
    const Json parameters = ReadJson(saved)["parameters"];
    EXPECT_EQ(parameters["width"], 640);
    EXPECT_EQ(parameters["offsetX"], 0);
    EXPECT_EQ(parameters["offsetY"], 100);
}

// A preset gives the region: a size of the file's own under one is never set, and both the
// check and the load say so at its line, with the preset index that sets it.
TEST(SettingsOrderTest, SizeUnderAPresetIsNamedWithTheFix) {
    const std::string path = kbtest::WorkPath("settings-size-under-preset.json");
    WriteFile(
        path,
        "{\"kbacq_settings\": 1, \"parameters\": {\n  \"resolution\": 1,\n  \"width\": 640\n}}\n");
    // One wording for the check, the load and `set`.
    const std::string named = path +
                              ":3: width=640: not taken: the preset resolution=1 gives the region, "
                              "which reads 1280; to set the size, set resolution=255 first";
    const RunResult dry = RunKbacq("load --dry-run " + path);
    EXPECT_EQ(dry.exitCode, kExitOk) << dry.output;
    EXPECT_NE(dry.output.find(named), std::string::npos) << dry.output;
    EXPECT_EQ(dry.output.find("width: 1280 -> 640"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("settings     1 of 2 would change"), std::string::npos) << dry.output;

    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, kExitSomeRefused) << load.output;
    EXPECT_NE(load.output.find(named), std::string::npos) << load.output;
}

// ---- A file from another camera ---------------------------------------------------------------

TEST(SettingsOtherCameraTest, ColourFileOnMonoCameraAppliesWhatFitsAndNamesTheRest) {
    const std::string colour = kbtest::WorkPath("settings-from-colour.json");
    // Without --device the first camera, a KB-U3-130C, is used, and the message checked below
    // names it as the file's origin.
    ASSERT_EQ(RunKbacq("save " + colour + " --settings " + kColourFixture).exitCode, kExitOk);

    const RunResult load = RunKbacq("load " + colour + " --device " + kNetDevice);
    EXPECT_EQ(load.exitCode, kExitSomeRefused) << load.output;
    EXPECT_NE(load.output.find("comes from a KB-U3-130C, this camera is a KB-GE-500M"),
              std::string::npos)
        << load.output;
    // Five names are colour only, so with 48 read-write parameters 48 - 5 = 43 are applied. A mono
    // camera's refusals count against the full total.
    EXPECT_NE(load.output.find(AppliedLine(kReadWriteCount - std::size(kColourOnly))),
              std::string::npos)
        << load.output;
    // The ": " before and the "=" after pin the whole name, so a longer name that merely contains
    // it does not match.
    for (const char* name : kColourOnly)
        EXPECT_NE(load.output.find(std::string(": ") + name + "="), std::string::npos) << name;

    const std::string mono = kbtest::WorkPath("settings-colour-on-mono.json");
    const RunResult save =
        RunKbacq("save " + mono + " --device " + kNetDevice + " --settings " + colour);
    // Refused values do not stop save: it reports them by its exit code and still writes the file
    // that is read next. A malformed file, by contrast, leaves no file at all.
    EXPECT_EQ(save.exitCode, kExitSomeRefused) << save.output;
    const Json fromColour = ReadJson(colour)["parameters"];
    const Json onMono = ReadJson(mono)["parameters"];
    for (const auto& [name, value] : fromColour.items()) {
        const bool lacking =
            std::any_of(std::begin(kColourOnly), std::end(kColourOnly),
                        [&](const char* colourOnly) { return name == colourOnly; });
        // The mono camera's file lists these names as well, as the Gray round trip counts the full
        // set, so the values have to be compared. They differ because the colour file's values
        // were refused and the camera kept its own.
        if (lacking) EXPECT_NE(onMono[name], value) << name;
        else EXPECT_EQ(onMono[name], value) << name;
    }
}

// ---- Malformed files ------------------------------------------------------------------------

// How a case's text is written to its file: as it is, or as UTF-16 text of it.
enum class Encoding { kAsIs, kUtf16LeBom, kUtf16BeBom, kUtf16Le };

struct MalformedCase {
    const char* label;
    std::string_view text;  // NUL bytes included
    const char* place;      // FILE:LINE:COLUMN follows the file's name
    const char* says;
    Encoding encoding = Encoding::kAsIs;
};

// The ASCII `text` in UTF-16, as Notepad or PowerShell may save it.
std::string Encoded(std::string_view text, Encoding encoding) {
    if (encoding == Encoding::kAsIs) return std::string(text);
    std::string bytes;
    if (encoding == Encoding::kUtf16LeBom) bytes = "\xFF\xFE";
    if (encoding == Encoding::kUtf16BeBom) bytes = "\xFE\xFF";
    for (const char c : text) {
        if (encoding == Encoding::kUtf16BeBom) bytes += '\0';
        bytes += c;
        if (encoding != Encoding::kUtf16BeBom) bytes += '\0';
    }
    return bytes;
}

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

// A name and a word far longer than any message should quote.
const std::string kLongName(100000, 'n');
const std::string kLongNameFile =
    "{\"kbacq_settings\": 1, \"parameters\": {\n  \"" + kLongName + "\": 1\n}}\n";
const std::string kLongNameSays =
    "\"" + kLongName.substr(0, kbacq::kMaxQuotedBytes) + "\xE2\x80\xA6\" is no parameter";
const std::string kLongWordFile = "{\"kbacq_settings\": 1, \"parameters\": {\n  \"rotate\": \"" +
                                  std::string(100000, 'w') + "\"\n}}\n";
const std::string kLongWordSays =
    "rotate \"" + std::string(kbacq::kMaxQuotedBytes, 'w') + "\xE2\x80\xA6\" is none of";

// Each starts with values the camera would take, so that a file applied in part would show.
const MalformedCase kMalformedCases[] = {
    {"Cut", "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"gam",
     ":3:7:", "syntax error"},
    {"TrailingComma", "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n}}\n",
     ":3:1:", "syntax error"},
    {"WrongType",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"gamma\": \"high\"\n}}\n",
     ":3:3:", "gamma is a text, the parameter takes an integer"},
    {"RealForInteger", "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000.5\n}}\n",
     ":2:3:", "shutter is a real, the parameter takes an integer"},
    {"NumberForWord",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"rotate\": 90\n}}\n",
     ":3:3:", "rotate is an integer, the parameter takes a word"},
    {"UnknownName",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n   \"shuter\": 1\n}}\n",
     ":3:4:", "\"shuter\" is no parameter this camera reads and writes"},
    {"ReadOnlyName",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000, \"GPI0\": 1\n}}\n",
     ":2:20:", "\"GPI0\" is no parameter this camera reads and writes"},
    {"BeyondInt32", "{\"kbacq_settings\": 1, \"parameters\": {\n  \"GPO0\": 4294967297\n}}\n",
     ":2:3:", "GPO0 does not fit a 32-bit integer"},
    {"NamedTwice",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"Shutter\": 3000\n}}\n",
     ":3:3:", "\"Shutter\" is named twice in the parameters (first on line 2)"},
    {"NoVersion", "{\"parameters\": {\"shutter\": 2000}}\n", ":1:1:", "not a settings file"},
    {"OtherVersion", "{\"kbacq_settings\": 2,\n \"parameters\": {\"shutter\": 2000}}\n",
     ":1:2:", "this kbacq reads version 1"},
    {"ParamsOutput", "[{\"name\": \"shutter\"}]\n", ":1:1:", "no JSON object"},
    {"Nested", "{\"kbacq_settings\": 1, \"parameters\": {\"shutter\": {\"value\": 2000}}}\n",
     ":1:49:", "nested deeper than a settings file"},
    {"Empty", "", ":1:1:", "syntax error"},
    // Only white space may follow the object; a NUL byte ends no JSON text.
    {"NulAfterTheObject",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000\n}}\0garbage{["sv,
     ":3:3:", "a NUL byte after the settings"},
    {"GarbageAfterTheObject",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000\n}} {}",
     ":3:4:", "syntax error"},
    // Names and words are taken whole: a NUL within them cuts nothing.
    {"NulInName",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"gain\\u0000junk\": 2.0,\n"
     "  \"gain\\u0000x\": 3.0\n}}\n",
     ":3:3:", "\"gain\\u0000junk\" holds a NUL character"},
    {"NulInWord",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"rotate\": \"180\\u0000junk\"\n}}\n",
     ":3:13:", "\"180\\u0000junk\" holds a NUL character"},
    // What the interface would refuse with 5326 is a fault of the file.
    {"WordOutsideItsList",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"rotate\": \"45\"\n}}\n",
     ":3:3:", "rotate \"45\" is none of disable, 90, 180, 270"},
    // Messages quote a bounded part of what a file names.
    {"LongName", kLongNameFile, ":2:3:", kLongNameSays.c_str()},
    {"LongWord", kLongWordFile, ":2:3:", kLongWordSays.c_str()},
    {"NumberTooLarge",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"gain\": 1e999\n}}\n",
     ":3:11:", "the number 1e999 is too large for a real"},
    {"Utf16WithBom", "{\"kbacq_settings\": 1, \"parameters\": {\"shutter\": 2000}}\n", ":1:1:",
     "UTF-16 (little-endian) text; kbacq reads UTF-8: save it as UTF-8", Encoding::kUtf16LeBom},
    {"Utf16BigEndian", "{\"kbacq_settings\": 1, \"parameters\": {\"shutter\": 2000}}\n", ":1:1:",
     "UTF-16 (big-endian) text; kbacq reads UTF-8: save it as UTF-8", Encoding::kUtf16BeBom},
    {"Utf16WithoutBom", "{\"kbacq_settings\": 1, \"parameters\": {\"shutter\": 2000}}\n", ":1:1:",
     "UTF-16 (little-endian) text; kbacq reads UTF-8: save it as UTF-8", Encoding::kUtf16Le},
};

class MalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, NothingAppliedAndThePlaceNamed) {
    const MalformedCase& c = GetParam();
    const std::string path = kbtest::WorkPath(std::string("settings-bad-") + c.label + ".json");
    WriteFile(path, Encoded(c.text, c.encoding));

    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, kExitBadSettings) << load.output;
    EXPECT_NE(load.output.find(path + c.place), std::string::npos) << load.output;
    EXPECT_NE(load.output.find(c.says), std::string::npos) << load.output;
    EXPECT_NE(load.output.find(path + ": nothing applied"), std::string::npos) << load.output;
    EXPECT_EQ(load.output.find("applied from"), std::string::npos) << load.output;
    // In words of its own: no tag of the JSON library, no byte that is no UTF-8.
    EXPECT_EQ(load.output.find("json.exception"), std::string::npos) << load.output;
    EXPECT_EQ(load.output.find_first_of("\xFE\xFF"), std::string::npos) << load.output;
    EXPECT_LT(load.output.size(), 4096u) << "a fault's message is as long as the file";

    // The check promises nothing that applying would refuse.
    const RunResult dry = RunKbacq("load --dry-run " + path);
    EXPECT_EQ(dry.exitCode, kExitBadSettings) << dry.output;
    EXPECT_NE(dry.output.find(path + c.place), std::string::npos) << dry.output;
    EXPECT_EQ(dry.output.find("would change"), std::string::npos) << dry.output;

    // Grabbing with it takes no frame; saving with it writes no file.
    const std::string frames = FreshDirectory(std::string("settings-bad-frames-") + c.label);
    const RunResult grab = RunKbacq("grab --settings " + path + " --out " + frames);
    EXPECT_EQ(grab.exitCode, kExitBadSettings) << grab.output;
    EXPECT_TRUE(PngFiles(frames).empty());
    // Nor does the live view start.
    const RunResult view = RunKbacq("view --port 0 --settings " + path);
    EXPECT_EQ(view.exitCode, kExitBadSettings) << view.output;
    EXPECT_EQ(view.output.find("live at"), std::string::npos) << view.output;
    const std::string saved =
        kbtest::WorkPath(std::string("settings-bad-saved-") + c.label + ".json");
    std::filesystem::remove(saved);
    EXPECT_EQ(RunKbacq("save " + saved + " --settings " + path).exitCode, kExitBadSettings);
    EXPECT_FALSE(std::filesystem::exists(saved));
}

INSTANTIATE_TEST_SUITE_P(Settings, MalformedTest, testing::ValuesIn(kMalformedCases),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return info.param.label;
                         });

// ---- Values outside the advertised ranges -------------------------------------------------

// A range tells what a camera offers, and the interface checks none: a value outside it is named
// at its line and sent, and reading it back tells whether the camera holds it. The rest of the
// file is applied either way.
struct OutsideRangeCase {
    const char* label;
    const char* value;    // the line "  NAME: VALUE" of the file, after a shutter it takes
    const char* warning;  // after FILE:3:3:
    int exitCode;
    const char* refusal;  // "" when the camera holds the value
};

void PrintTo(const OutsideRangeCase& c, std::ostream* os) { *os << c.label; }

const OutsideRangeCase kOutsideRangeCases[] = {
    // The interface keeps any time-out; the live view sets 0.
    {"GrabTimeoutZeroIsKept", "\"grab_timeout\": 0",
     " warning: grab_timeout 0 is outside the advertised 1..32767; sent as it is", kExitOk, ""},
    {"GainAboveIsNotTaken", "\"gain\": 15.5",
     " warning: gain 15.5 is outside the advertised 1.0..15.0; sent as it is", kExitSomeRefused,
     ":3: gain=15.5: not taken: the camera holds 1.0"},
    {"ShutterBelowIsNotTaken", "\"shutter\": 0",
     " warning: shutter 0 is outside the advertised 1..5000000; sent as it is", kExitSomeRefused,
     ":3: shutter=0: not taken: the camera holds 10000"},
};

class OutsideRangeTest : public testing::TestWithParam<OutsideRangeCase> {};

TEST_P(OutsideRangeTest, NamedAtItsLineSentAndReadBack) {
    const OutsideRangeCase& c = GetParam();
    const std::string path = kbtest::WorkPath(std::string("settings-range-") + c.label + ".json");
    WriteFile(path,
              std::string("{\"kbacq_settings\": 1, \"parameters\": {\n  \"gamma\": 220,\n  ") +
                  c.value + "\n}}\n");
    const std::string warning = path + ":3:3:" + c.warning;

    const RunResult dry = RunKbacq("load --dry-run " + path);
    EXPECT_EQ(dry.exitCode, kExitOk) << dry.output;
    EXPECT_NE(dry.output.find(warning), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("settings     2 of 2 would change"), std::string::npos) << dry.output;

    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, c.exitCode) << load.output;
    EXPECT_NE(load.output.find(warning), std::string::npos) << load.output;
    const bool held = c.refusal[0] == '\0';
    EXPECT_NE(
        load.output.find(held ? "settings     2 of 2 applied" : "settings     1 of 2 applied"),
        std::string::npos)
        << load.output;
    if (!held) {
        EXPECT_NE(load.output.find(path + c.refusal), std::string::npos) << load.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OutsideRangeTest, testing::ValuesIn(kOutsideRangeCases),
                         [](const testing::TestParamInfo<OutsideRangeCase>& info) {
                             return info.param.label;
                         });

// ---- Files that are no settings text --------------------------------------------------------

// What the file is and what to do, as every other fault says; nothing is applied and nothing
// waits for a writer that never comes.
enum class FileKind { kFifo, kDirectory, kUnreadable, kTooLarge };

struct FileFaultCase {
    const char* label;
    FileKind kind;
    const char* says;  // after "FILE: "
};

void PrintTo(const FileFaultCase& c, std::ostream* os) { *os << c.label; }

const FileFaultCase kFileFaultCases[] = {
    {"Fifo", FileKind::kFifo,
     "not a regular file but a FIFO; give the path of a settings file (kbacq save writes one)"},
    {"Directory", FileKind::kDirectory,
     "not a regular file but a directory; give the path of a settings file (kbacq save writes "
     "one)"},
    {"Unreadable", FileKind::kUnreadable, "cannot be read: Permission denied"},
    {"TooLarge", FileKind::kTooLarge, "larger than 1 MiB, no settings file"},
};

class FileFaultTest : public testing::TestWithParam<FileFaultCase> {};

TEST_P(FileFaultTest, SaysWhatTheFileIs) {
    const FileFaultCase& c = GetParam();
    const std::string path = FreshDirectory(std::string("settings-file-") + c.label);
    std::string prefix;
    switch (c.kind) {
        case FileKind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case FileKind::kDirectory: std::filesystem::create_directories(path); break;
        case FileKind::kUnreadable:
            WriteFile(path, "{\"kbacq_settings\": 1, \"parameters\": {}}");
            std::filesystem::permissions(path, std::filesystem::perms::none);
            // Root reads any file: the program runs as nobody.
            if (geteuid() == 0) prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
            break;
        case FileKind::kTooLarge:
            WriteFile(path, "{\"kbacq_settings\": 1, \"parameters\": {}}" +
                                std::string(size_t{1} << 20, ' '));
            break;
    }
    const RunResult load = RunKbacq("load " + path, prefix);
    EXPECT_EQ(load.exitCode, kExitBadSettings) << load.output;
    EXPECT_NE(load.output.find("kbacq: " + path + ": " + c.says), std::string::npos) << load.output;
    EXPECT_EQ(load.output.find("applied from"), std::string::npos) << load.output;
}

INSTANTIATE_TEST_SUITE_P(Settings, FileFaultTest, testing::ValuesIn(kFileFaultCases),
                         [](const testing::TestParamInfo<FileFaultCase>& info) {
                             return info.param.label;
                         });

// The checks by themselves: a file that fails leaves what the caller holds as it was.
TEST(ReadSettingsTest, FailedFileLeavesTheSettingsUntouched) {
    std::vector<kbacq::ParamSchema> schema(2);
    schema[0].name = "shutter";
    schema[0].type = LONG_PAR;
    schema[0].hasRange = true;
    schema[0].minimum = kbacq::Value{LONG_PAR, 1, 0.0, ""};
    schema[0].maximum = kbacq::Value{LONG_PAR, 5000000, 0.0, ""};
    schema[1].name = "rotate";
    schema[1].type = STRING_PAR;
    kbacq::Settings settings;
    settings.values.push_back(kbacq::Setting{"kept", kbacq::Value{LONG_PAR, 7, 0.0, ""}, 1});
    std::vector<kbacq::SettingsProblem> problems;
    EXPECT_FALSE(kbacq::ReadSettings(
        "{\"kbacq_settings\": 1, \"parameters\": {\"rotate\": \"90\", \"shutter\": \"0\", \"x\": 1}}",
        &schema, &settings, &problems));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].text, "shutter is a text, the parameter takes an integer");
    EXPECT_EQ(problems[1].column, 70);
    ASSERT_EQ(settings.values.size(), 1u);
    EXPECT_EQ(settings.values[0].name, "kept");

    ASSERT_TRUE(kbacq::ReadSettings(
        "{\"kbacq_settings\": 1, \"parameters\": {\"SHUTTER\": 20, \"rotate\": \"90\"}}", &schema,
        &settings, &problems));
    ASSERT_EQ(settings.values.size(), 2u);
    EXPECT_TRUE(settings.warnings.empty());
    // The camera's spelling, in the order of applying.
    EXPECT_EQ(settings.values[0].name, "rotate");
    EXPECT_EQ(settings.values[1].name, "shutter");
    EXPECT_EQ(settings.values[1].value.integer, 20);
}

// A file of faults from end to end is reported in part, never read out name by name.
TEST(ReadSettingsTest, ManyFaultsEndTheReading) {
    const std::vector<kbacq::ParamSchema> schema(
        1, kbacq::ParamSchema{"shutter", LONG_PAR, false, {}, {}, {}});
    for (const bool twice : {false, true}) {
        std::string text = "{\"kbacq_settings\": 1, \"parameters\": {\n";
        for (int i = 0; i < 50000; ++i) {
            text += twice ? "\"shutter" : "\"name";
            if (!twice) text += std::to_string(i);
            text += "\": 1,\n";
        }
        text += "\"last\": 1}}\n";
        kbacq::Settings settings;
        std::vector<kbacq::SettingsProblem> problems;
        EXPECT_FALSE(kbacq::ReadSettings(text, &schema, &settings, &problems));
        ASSERT_EQ(problems.size(), 21u) << twice;
        EXPECT_EQ(problems.front().line, twice ? 3 : 2);
        EXPECT_EQ(problems.back().text, "more faults than these; the rest unread");
        EXPECT_TRUE(settings.values.empty());
    }
}

// ---- grab --settings ----------------------------------------------------------------------

TEST(GrabSettingsTest, FramesComeAsTheFileSetsTheCamera) {
    const std::string frames = FreshDirectory("settings-grab");
    const RunResult grab =
        RunKbacq(std::string("grab --count 2 --settings ") + kColourFixture + " --out " + frames);
    ASSERT_EQ(grab.exitCode, kExitOk) << grab.output;
    EXPECT_NE(grab.output.find("settings     48 of 48 applied"), std::string::npos) << grab.output;
    const std::vector<std::string> files = PngFiles(frames);
    ASSERT_EQ(files.size(), 2u) << grab.output;
    // The file's colour space, and its binned region of 640 x 480 sensor pixels.
    const PngImage image = ReadPng(frames + "/" + files[0]);
    // The size and channels mean something only if the PNG could be read, hence the ASSERT.
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);

    // The command line has the last word.
    const std::string gray = FreshDirectory("settings-grab-gray");
    const RunResult override = RunKbacq(std::string("grab --color-space Gray --settings ") +
                                        kColourFixture + " --out " + gray);
    ASSERT_EQ(override.exitCode, kExitOk) << override.output;
    // The overridden setting drops out of both numbers, 48 to 47, and the exit code stays kExitOk:
    // it is left out, not refused.
    EXPECT_NE(override.output.find("settings     47 of 47 applied"), std::string::npos)
        << override.output;
    const std::vector<std::string> grayFiles = PngFiles(gray);
    // Without --count a single frame is taken.
    ASSERT_EQ(grayFiles.size(), 1u);
    EXPECT_EQ(ReadPng(gray + "/" + grayFiles[0]).channels, 1);
}

}  // namespace
}  // namespace kbacq_test
