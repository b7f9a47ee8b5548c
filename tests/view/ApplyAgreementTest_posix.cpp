// The front ends agree: each case goes through `kbacq set`, `kbacq load`, `kbacq load --dry-run`
// and the live page's set (a real `kbacq view`), and its code pane, and each tells the same
// outcome in the same words with the same value held.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ViewProcess_posix.h"
#include "core/Values.h"
#include "model/CameraModel.h"

namespace kbacq_view_test {
namespace {

struct Assignment {
    const char* name;
    const char* json;  // the value as a settings file and the page write it
};

struct AgreementCase {
    const char* label;
    std::vector<Assignment> before;  // applied first, in this order
    Assignment value;                // the case
    const char* outcome;             // "taken", "refused", "not-taken"
    const char* words;               // the model's words
    const char* held;                // what the camera reads afterwards, as JSON
    bool checked;                    // decided by the checks alone, so a dry run tells it too
    int32_t binning = 1;             // of the region the code pane sends the value in
};

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.label; }

const AgreementCase kCases[] = {
    {"Taken", {}, {"gain", "2.5"}, "taken", "taken", "2.5", false},
    {"OutOfRange",
     {},
     {"gain", "20.0"},
     "not-taken",
     "not taken: the camera holds 1.0",
     "1.0",
     false},
    {"KeptOnItsStep",
     {},
     {"gain", "2.55"},
     "not-taken",
     "not taken: the camera holds 2.5",
     "2.5",
     false},
    {"WordOutsideTheList",
     {},
     {"rotate", "\"45\""},
     "refused",
     "refused with status 5326 (value not accepted): rotate \"45\" is none of disable, 90, 180, "
     "270",
     "\"disable\"",
     true},
    {"WidthUnderAPreset",
     {{"resolution", "1"}},
     {"width", "640"},
     "not-taken",
     "not taken: the preset resolution=1 gives the region, which reads 1280; to set the size, "
     "set resolution=255 first",
     "1280",
     true},
    {"BinnedRegionWithOffsets",
     {{"resolution", "255"}, {"resolution_mod", "\"BINSUM2X\""}, {"width", "320"}},
     {"offsetX", "16"},
     "taken",
     "taken",
     "16",
     false,
     2},
};

std::string Plain(const char* json) {
    const Json value = Json::parse(json);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

struct KbacqRun {
    int exitCode = -1;
    std::string output;
};

KbacqRun Kbacq(const std::string& arguments) {
    static const bool ready = [] {
        setenv("KB_REGISTRY_FILE",
               kbtest::WriteRegistryFile("apply-agreement.reg", kbtest::StandardRegistry()).c_str(),
               1);
        setenv("HALCON_ACQ_PATH", KB_BIN_DIR, 1);
        return true;
    }();
    (void)ready;
    KbacqRun run;
    FILE* pipe = popen((std::string(KB_BIN_DIR) + "/kbacq " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ApplyAgreement : public testing::TestWithParam<AgreementCase> {};

TEST_P(ApplyAgreement, EveryFrontEndTellsTheSame) {
    const AgreementCase& c = GetParam();
    const std::string name = c.value.name;
    const std::string asked = name + "=" + Plain(c.value.json);
    const bool taken = std::string(c.outcome) == "taken";
    const std::string held = Plain(c.held);

    // set: NAME=HELD when taken, else the assignment and the words.
    std::string assignments;
    for (const Assignment& a : c.before)
        assignments.append(" ").append(a.name).append("=").append(Plain(a.json));
    const KbacqRun set = Kbacq("set" + assignments + " " + asked);
    EXPECT_EQ(set.exitCode, taken ? 0 : 5) << set.output;
    EXPECT_TRUE(Has(set.output, taken ? name + "=" + held + "\n" : asked + ": " + c.words + "\n"))
        << set.output;

    // load: a file holding the case names it at its line in the same words.
    const std::string path = kbtest::WorkPath(std::string("apply-agreement-") + c.label + ".json");
    {
        std::ofstream file(path);
        file << "{\"kbacq_settings\": 1, \"parameters\": {";
        for (const Assignment& a : c.before) file << "\n  \"" << a.name << "\": " << a.json << ",";
        file << "\n  \"" << name << "\": " << c.value.json << "\n}}\n";
    }
    const int line = static_cast<int>(c.before.size()) + 2;
    const std::string place = path + ":" + std::to_string(line) + ":";
    const KbacqRun load = Kbacq("load " + path);
    const KbacqRun dry = Kbacq("load --dry-run " + path);
    if (std::string(c.outcome) == "refused") {
        // A word the interface would refuse is a fault of the file: nothing is applied.
        const std::string words = c.words;
        const std::string why(words, words.find("): ") + 3);
        for (const KbacqRun* run : {&load, &dry}) {
            EXPECT_EQ(run->exitCode, 8) << run->output;
            EXPECT_TRUE(Has(run->output, place)) << run->output;
            EXPECT_TRUE(Has(run->output, why)) << run->output;
        }
    } else if (taken) {
        EXPECT_EQ(load.exitCode, 0) << load.output;
        EXPECT_FALSE(Has(load.output, place)) << load.output;
        EXPECT_FALSE(Has(dry.output, place)) << dry.output;
    } else {
        // Some not taken, or not one when the case is the file's only value.
        EXPECT_EQ(load.exitCode, c.before.empty() ? 7 : 5) << load.output;
        EXPECT_TRUE(Has(load.output, place + " " + name + "=")) << load.output;
        EXPECT_TRUE(Has(load.output, ": " + std::string(c.words) + "\n")) << load.output;
        // A dry run sends nothing: it tells what its checks decide, and lists the rest as
        // changes that reading back will judge.
        if (c.checked) {
            EXPECT_TRUE(Has(dry.output, place + " " + name + "=")) << dry.output;
            EXPECT_TRUE(Has(dry.output, ": " + std::string(c.words) + "\n")) << dry.output;
        } else {
            EXPECT_TRUE(Has(dry.output, name + ": ")) << dry.output;
        }
    }

    // The page: the same outcome, words and value; then its code pane.
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start(std::string("agreement-") + c.label));
    Page page;
    ASSERT_FALSE(page.Open(view));
    Json result;
    int id = 0;
    std::vector<Assignment> all = c.before;
    all.push_back(c.value);
    for (const Assignment& a : all) {
        ASSERT_FALSE(page.Send(
            {{"kind", "set"}, {"id", ++id}, {"name", a.name}, {"value", Json::parse(a.json)}}));
        result = page.ReadAnswer();
        ASSERT_EQ(result.value("id", 0), id) << result.dump();
    }
    EXPECT_EQ(result.value("outcome", ""), c.outcome) << result.dump();
    EXPECT_EQ(result.value("words", ""), c.words) << result.dump();
    EXPECT_EQ(result["value"], Json::parse(c.held)) << result.dump();
    EXPECT_EQ(result["status"], std::string(c.outcome) == "refused" ? 5326 : 1) << result.dump();

    // A page that connects now is given the code of the session: the value in the form it is
    // sent in when the camera took it, no line for it when it still holds what it opened with.
    Page later;
    ASSERT_FALSE(later.Open(view));
    const std::string code = later.ReadKind("code").value("hdevelop", "");
    const std::string start = "set_framegrabber_param (AcqHandle, '" + name + "', ";
    if (taken) {
        kbacq::Value value;
        ASSERT_TRUE(kbacq::ParseValue(held, 0, &value));
        const std::string form = kbacq::FormatValue(kbacq::model::SendForm(name, value, c.binning));
        EXPECT_TRUE(Has(code, start + form + ")\n")) << code;
    } else if (std::string(c.words).find("the camera holds 1.0") != std::string::npos ||
               c.checked) {
        EXPECT_FALSE(Has(code, start)) << code;
    } else {
        // Held on the camera's step: the code writes what it holds.
        EXPECT_TRUE(Has(code, start)) << code;
    }
    if (c.binning > 1) {
        EXPECT_TRUE(Has(code, "'width', 640)\n")) << code;
    }
}

INSTANTIATE_TEST_SUITE_P(View, ApplyAgreement, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AgreementCase>& info) {
                             return info.param.label;
                         });

}  // namespace
}  // namespace kbacq_view_test
