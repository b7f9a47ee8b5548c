// kbacq selftest against the simulator: a clean camera passes every case, and each fault planted
// in the camera (camsim's `fault` keyword) fails exactly the cases that look at what it breaks.
#include <nlohmann/json.hpp>

#include <future>
#include <set>

#include "kbacq/KbacqFixture.h"

namespace kbacq_test {
namespace {

using Json = nlohmann::json;

// A small camera, so that a sweep of it is quick; a binning preset and a window preset, as the
// default cameras have.
constexpr const char* kSelftestCamera =
    "camera KB-SELFTEST\n"
    "port USB3\n"
    "sensor 640 480\n"
    "type mono\n"
    "bits 8 12\n"
    "frame-rate 60\n"
    "preset 640 480 binsum 2\n"
    "preset 320 240\n";

std::string CameraFile(const std::string& name, const std::string& extra) {
    const std::string path = kbtest::WorkPath("selftest-" + name + ".txt");
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const std::string text = std::string(kSelftestCamera) + extra;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

struct Sweep {
    RunResult run;
    Json json;
    std::set<std::string> failed;
};

Sweep RunSweep(const std::string& arguments, const std::string& prefix = "") {
    Sweep sweep;
    sweep.run = RunKbacq("selftest --json " + arguments, prefix, "2>/dev/null");
    sweep.json = Json::parse(sweep.run.output, nullptr, false);
    if (sweep.json.is_object())
        for (const Json& c : sweep.json["cases"])
            if (c["result"] == "fail") sweep.failed.insert(c["name"].get<std::string>());
    return sweep;
}

std::string Failures(const Sweep& sweep) {
    std::string text;
    if (!sweep.json.is_object()) return sweep.run.output;
    for (const Json& c : sweep.json["cases"])
        if (c["result"] == "fail")
            text += c["name"].get<std::string>() + ": expected " +
                    c["expected"].get<std::string>() + ", came " + c["came"].get<std::string>() +
                    "\n";
    return text;
}

struct FaultCase {
    const char* label;
    const char* fault;  // the word after `fault`
    std::set<std::string> failing;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

const FaultCase kFaultCases[] = {
    {"FrameDeliveredTwice", "repeat-frame", {"frames unique"}},
    {"FrameComesLate", "late-frame", {"frame rate"}},
    {"TriggerGivesTwoFrames", "double-trigger", {"software trigger"}},
    // A synchronous grab is a software trigger: a trigger that gives nothing fails both.
    {"TriggerGivesNone", "lost-trigger", {"grab sync", "software trigger"}},
    {"SettingReadsBackOtherwise", "gamma-misread", {"set gamma"}},
    {"RegionWithWrongSize", "region-size", {"region custom"}},
    // A wait that ignores its time-out neither times out in time nor ends soon after an abort.
    {"GrabReturnsOnlyWhenAborted", "wait-hangs", {"hardware trigger time-out", "abort"}},
};

class PlantedFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PlantedFault, FailsExactlyTheCasesThatSeeIt) {
    const FaultCase& c = GetParam();
    const std::string file = CameraFile(c.fault, std::string("fault ") + c.fault + "\n");
    const Sweep sweep = RunSweep("--quick", "KB_CAMSIM_CAMERAS=" + file);
    ASSERT_TRUE(sweep.json.is_object()) << sweep.run.output;
    EXPECT_EQ(sweep.run.exitCode, kExitSelftestFailed) << Failures(sweep);
    EXPECT_EQ(sweep.failed, c.failing) << Failures(sweep);
    EXPECT_EQ(sweep.json["failed"], c.failing.size());
}

INSTANTIATE_TEST_SUITE_P(Selftest, PlantedFault, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.label;
                         });

TEST(Selftest, CleanSmallCameraPassesTheQuickSweep) {
    const Sweep clean = RunSweep("--quick", "KB_CAMSIM_CAMERAS=" + CameraFile("clean", ""));
    ASSERT_TRUE(clean.json.is_object()) << clean.run.output;
    EXPECT_EQ(clean.run.exitCode, kExitOk) << Failures(clean);
    EXPECT_TRUE(clean.failed.empty()) << Failures(clean);
    EXPECT_EQ(clean.json["camera"], "KB-SELFTEST");
}

// The text form: a line a case, and for a failed one what was expected and what came.
TEST(Selftest, FailedCaseSaysWhatWasExpectedAndWhatCame) {
    const RunResult run =
        RunKbacq("selftest --quick",
                 "KB_CAMSIM_CAMERAS=" + CameraFile("misread-text", "fault gamma-misread\n"));
    EXPECT_EQ(run.exitCode, kExitSelftestFailed) << run.output;
    EXPECT_NE(run.output.find("FAIL  set gamma"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("      expected   102, or the camera keeping 101\n"
                              "      came       reads 103\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("PASS  set contrast"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("not restored: gamma"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("interface    revision 8.0.0.0"), std::string::npos) << run.output;
}

// Every case the sweep has, on a camera that offers all of them.
const std::set<std::string> kEveryCase = {"open Gray 8",
                                          "reopen after close",
                                          "grab sync",
                                          "grab async",
                                          "frame rate",
                                          "frames unique",
                                          "software trigger",
                                          "hardware trigger time-out",
                                          "abort",
                                          "set gamma",
                                          "io GPO0",
                                          "io strobe_mode",
                                          "region preset",
                                          "region custom",
                                          "region binning",
                                          "stream",
                                          "memory after close"};

// The full sweep once on each default camera: every case passes, none that the camera offers is
// left out, and the camera is left as found.
TEST(Selftest, DefaultCamerasPassEveryCase) {
    // The device names as the interface lists them.
    const Json info =
        Json::parse(RunKbacq("info --json", "", "2>/dev/null").output, nullptr, false);
    ASSERT_TRUE(info.is_object());
    ASSERT_EQ(info["cameras"].size(), static_cast<size_t>(kbtest::kDefaultCameraCount));
    // Each camera's sweep in a program of its own, all at once: the cameras are the programs'
    // own simulators, and the mono camera's stream alone takes 15 s.
    std::vector<std::string> devices;
    std::vector<std::future<Sweep>> sweeps;
    for (const Json& camera : info["cameras"]) {
        devices.push_back(camera.get<std::string>());
        sweeps.push_back(
            std::async(std::launch::async, RunSweep, "--device " + devices.back(), ""));
    }
    for (size_t i = 0; i < sweeps.size(); ++i) {
        const std::string& device = devices[i];
        SCOPED_TRACE(device);
        const Sweep sweep = sweeps[i].get();
        ASSERT_TRUE(sweep.json.is_object()) << sweep.run.output;
        EXPECT_EQ(sweep.run.exitCode, kExitOk) << Failures(sweep);
        EXPECT_TRUE(sweep.failed.empty()) << Failures(sweep);
        EXPECT_EQ(sweep.json["camera"], device);
        EXPECT_EQ(sweep.json["quick"], false);
        EXPECT_EQ(sweep.json["left_as_found"], true) << sweep.json["not_restored"];
        std::set<std::string> passed;
        for (const Json& c : sweep.json["cases"])
            if (c["result"] == "pass") passed.insert(c["name"].get<std::string>());
        for (const std::string& name : kEveryCase)
            EXPECT_TRUE(passed.count(name)) << name << " did not pass";
    }
}

}  // namespace
}  // namespace kbacq_test
