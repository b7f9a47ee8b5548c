// kbacq save and load: a camera's read-write values come back in a new process, a malformed
// file changes nothing and says where, a file from another camera applies what fits, and the
// settings go in an order that works.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Kbacq.h"
#include "kbacq/KbacqFixture.h"
#include "parameters/ParamCatalogue.h"

namespace kbacq_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kExitSomeRefused = 5;
constexpr int kExitBadSettings = 8;
// The parameters the interface lists as neither read-only nor write-only.
constexpr size_t kReadWriteCount =
    g_ParamsList.size() - g_ReadOnlyParamsList.size() - g_WriteOnlyParamsList.size();
constexpr const char* kVarietyCameras = "KB_CAMSIM_CAMERAS=" KB_FIXTURE_DIR "/cameras-variety.txt";
constexpr const char* kColourFixture = KB_FIXTURE_DIR "/settings-colour.json";
constexpr const char* kMonoFixture = KB_FIXTURE_DIR "/settings-mono.json";
// What a colour camera keeps that a mono camera lacks.
constexpr const char* kColourOnly[] = {"saturation", "color_temperature", "red_gain", "green_gain",
                                       "blue_gain"};

// Load's summary: "settings     43 of 48 applied".
std::string AppliedLine(size_t applied) {
    return "settings     " + std::to_string(applied) + " of " + std::to_string(kReadWriteCount) +
           " applied";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Json ReadJson(const std::string& path) { return Json::parse(ReadFile(path)); }

// The name of a line `    "NAME": VALUE` whose value is no object or list, or "".
std::string MemberName(const std::string& line) {
    const std::string indent = "    \"";
    const size_t end = line.find("\": ");
    if (line.compare(0, indent.size(), indent) != 0 || end == std::string::npos) return "";
    const std::string name = line.substr(indent.size(), end - indent.size());
    const std::string value = line.substr(end + 3);
    if (name.empty() || value.empty() || value[0] == '{' || value[0] == '[') return "";
    return name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                   std::string::npos
               ? name
               : "";
}

// The lines of a file's "parameters" object, each a name.
std::vector<std::string> ParameterLines(const std::string& text) {
    std::vector<std::string> names;
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        if (line == "  \"parameters\": {") {
            inside = true;
        } else if (inside && line.rfind("  }", 0) == 0) {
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
    const std::string form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                           : text[i] != form[i])
            return false;
    return true;
}

size_t Position(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// ---- Round trip ----------------------------------------------------------------------------

struct RoundTripCase {
    const char* label;
    const char* cameras;  // shell settings before kbacq
    const char* device;
    const char* model;
    const char* fixture;  // values other than the camera's defaults, or a preset
    const char* options;  // how save opens the camera
    const char* colorSpace;
    int bits;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

const RoundTripCase kRoundTripCases[] = {
    {"Colour", "", "KB-U3-130C", "KB-U3-130C", kColourFixture, "", "BGR24", 8},
    {"Gray", "", kNetDevice, "KB-GE-500M", kMonoFixture, "", "Gray", 8},
    {"Gray16", kVarietyCameras, "KB-GE-16M@ETH198.51.100.7", "KB-GE-16M", kMonoFixture, "--bits 16",
     "Gray", 16},
    // A preset gives the region: its binning, size and offsets must not turn it into a custom one.
    {"ColourPreset", "", "KB-U3-130C", "KB-U3-130C", nullptr, "--color-space BGR24", "BGR24", 8},
};

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EveryValueComesBackInANewProcess) {
    const RoundTripCase& c = GetParam();
    const std::string base = kbtest::WorkPath(std::string("settings-") + c.label);
    std::string fixture = c.fixture != nullptr ? c.fixture : "";
    if (fixture.empty()) {
        fixture = base + "-preset.json";
        WriteFile(
            fixture,
            "{\"kbacq_settings\": 1, \"parameters\": {\"resolution\": 2, \"shutter\": 3000}}");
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
        EXPECT_EQ(tuned["parameters"][name], value) << name << " was not taken while tuning";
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
    EXPECT_EQ(names.back(), "trigger_mode");
}

// Written backwards: trigger first, offsets before the width they must fit beside.
constexpr const char* kBackwards =
    "{\"kbacq_settings\": 1, \"parameters\": {\"trigger_mode\": 1, \"shutter\": 4000,\n"
    "\"exposure_mode\": 0, \"offsetX\": 600, \"offsetY\": 500, \"height\": 480, \"width\": 640}}\n";

TEST(SettingsOrderTest, RegionWhoseOffsetsFitOnlyAfterItsSizeLoadsInOneStep) {
    const std::string path = kbtest::WorkPath("settings-backwards.json");
    WriteFile(path, kBackwards);
    const RunResult dry = RunKbacq("load --dry-run " + path);
    ASSERT_EQ(dry.exitCode, kExitOk) << dry.output;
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
    const RunResult save = RunKbacq("save " + saved + " --settings " + path);
    ASSERT_EQ(save.exitCode, kExitOk) << save.output;
    const Json parameters = ReadJson(saved)["parameters"];
    EXPECT_EQ(parameters["offsetX"], 600);
    EXPECT_EQ(parameters["offsetY"], 500);
    EXPECT_EQ(parameters["width"], 640);
    EXPECT_EQ(parameters["resolution"], 255);
}

// ---- A file from another camera ---------------------------------------------------------------

TEST(SettingsOtherCameraTest, ColourFileOnMonoCameraAppliesWhatFitsAndNamesTheRest) {
    const std::string colour = kbtest::WorkPath("settings-from-colour.json");
    ASSERT_EQ(RunKbacq("save " + colour + " --settings " + kColourFixture).exitCode, kExitOk);

    const RunResult load = RunKbacq("load " + colour + " --device " + kNetDevice);
    EXPECT_EQ(load.exitCode, kExitSomeRefused) << load.output;
    EXPECT_NE(load.output.find("comes from a KB-U3-130C, this camera is a KB-GE-500M"),
              std::string::npos)
        << load.output;
    EXPECT_NE(load.output.find(AppliedLine(kReadWriteCount - std::size(kColourOnly))),
              std::string::npos)
        << load.output;
    for (const char* name : kColourOnly)
        EXPECT_NE(load.output.find(std::string(": ") + name + "="), std::string::npos) << name;

    const std::string mono = kbtest::WorkPath("settings-colour-on-mono.json");
    const RunResult save =
        RunKbacq("save " + mono + " --device " + kNetDevice + " --settings " + colour);
    EXPECT_EQ(save.exitCode, kExitSomeRefused) << save.output;
    const Json fromColour = ReadJson(colour)["parameters"];
    const Json onMono = ReadJson(mono)["parameters"];
    for (const auto& [name, value] : fromColour.items()) {
        const bool lacking =
            std::any_of(std::begin(kColourOnly), std::end(kColourOnly),
                        [&](const char* colourOnly) { return name == colourOnly; });
        if (lacking) EXPECT_NE(onMono[name], value) << name;
        else EXPECT_EQ(onMono[name], value) << name;
    }
}

// ---- Malformed files ------------------------------------------------------------------------

struct MalformedCase {
    const char* label;
    const char* text;
    const char* place;  // FILE:LINE:COLUMN follows the file's name
    const char* says;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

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
    {"OutsideRange",
     "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 2000,\n  \"gain\": 15.5\n}}\n",
     ":3:3:", "gain 15.5 is outside 1.0..15.0"},
    {"BelowRange", "{\"kbacq_settings\": 1, \"parameters\": {\n  \"shutter\": 0\n}}\n",
     ":2:3:", "shutter 0 is outside 1..5000000"},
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
};

class MalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, NothingAppliedAndThePlaceNamed) {
    const MalformedCase& c = GetParam();
    const std::string path = kbtest::WorkPath(std::string("settings-bad-") + c.label + ".json");
    WriteFile(path, c.text);

    const RunResult load = RunKbacq("load " + path);
    EXPECT_EQ(load.exitCode, kExitBadSettings) << load.output;
    EXPECT_NE(load.output.find(path + c.place), std::string::npos) << load.output;
    EXPECT_NE(load.output.find(c.says), std::string::npos) << load.output;
    EXPECT_NE(load.output.find(path + ": nothing applied"), std::string::npos) << load.output;
    EXPECT_EQ(load.output.find("applied from"), std::string::npos) << load.output;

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
        "{\"kbacq_settings\": 1, \"parameters\": {\"rotate\": \"90\", \"shutter\": 0, \"x\": 1}}",
        &schema, &settings, &problems));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].text, "shutter 0 is outside 1..5000000");
    EXPECT_EQ(problems[1].column, 68);
    ASSERT_EQ(settings.values.size(), 1u);
    EXPECT_EQ(settings.values[0].name, "kept");

    ASSERT_TRUE(kbacq::ReadSettings(
        "{\"kbacq_settings\": 1, \"parameters\": {\"SHUTTER\": 20, \"rotate\": \"90\"}}", &schema,
        &settings, &problems));
    ASSERT_EQ(settings.values.size(), 2u);
    // The camera's spelling, in the order of applying.
    EXPECT_EQ(settings.values[0].name, "rotate");
    EXPECT_EQ(settings.values[1].name, "shutter");
    EXPECT_EQ(settings.values[1].value.integer, 20);
}

// A file of faults from end to end is reported in part, never read out name by name.
TEST(ReadSettingsTest, ManyFaultsEndTheReading) {
    const std::vector<kbacq::ParamSchema> schema(
        1, kbacq::ParamSchema{"shutter", LONG_PAR, false, {}, {}});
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
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);

    // The command line has the last word.
    const std::string gray = FreshDirectory("settings-grab-gray");
    const RunResult override = RunKbacq(std::string("grab --color-space Gray --settings ") +
                                        kColourFixture + " --out " + gray);
    ASSERT_EQ(override.exitCode, kExitOk) << override.output;
    EXPECT_NE(override.output.find("settings     47 of 47 applied"), std::string::npos)
        << override.output;
    const std::vector<std::string> grayFiles = PngFiles(gray);
    ASSERT_EQ(grayFiles.size(), 1u);
    EXPECT_EQ(ReadPng(gray + "/" + grayFiles[0]).channels, 1);
}

}  // namespace
}  // namespace kbacq_test
