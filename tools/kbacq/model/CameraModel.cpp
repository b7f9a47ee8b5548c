// The camera model's facts and rules; see CameraModel.h.
#include "model/CameraModel.h"

#include <cmath>
#include <iterator>

#include "core/SettingsFile.h"

namespace kbacq::model {
namespace {

constexpr const char* kMicroseconds = "\xC2\xB5s";
constexpr const char* kMilliseconds = "ms";

constexpr ModeName kExposureModes[] = {{0, "manual"}, {1, "auto"}};
constexpr ModeName kFrameSpeeds[] = {{0, "lowest"}, {1, "middle"}, {2, "highest"}};
constexpr ModeName kAntiFlickModes[] = {{0, "off"}, {1, "50 Hz light"}, {2, "60 Hz light"}};
// The camera's own preset colour temperatures, which it names only by their index.
constexpr ModeName kColourTemperatures[] = {
    {0, "preset 0"}, {1, "preset 1"}, {2, "preset 2"}, {3, "preset 3"}};
constexpr ModeName kTriggerModes[] = {
    {0, "continuous"}, {1, "software trigger"}, {2, "hardware trigger"}};

#define KB_MODES(list) list, std::size(list)

using G = Group;
// In applying order. The colour format first: it decides the depths a grab takes. A preset
// replaces the region; binning comes before the size it divides, the size before the offsets
// that must fit beside it. Automatic exposure decides shutter and gain while it is on. Line
// modes before the lines. The trigger last: a hardware trigger may fire as soon as its mode is
// set.
const std::vector<ParamFacts> kParams = {
    {"color_space", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"resolution", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"resolution_mod", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"width", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"height", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"offsetX", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"offsetY", G::kRegion, nullptr, nullptr, nullptr, nullptr, 0},
    {"rotate", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"horizontal_mirror_enable", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"vertical_mirror_enable", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"monochrome_enable", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"inverse_enable", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"noise_reduction_2d", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"noise_reduction_3d", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"sharpness", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"contrast", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"gamma", G::kImage, nullptr, nullptr, nullptr, nullptr, 0},
    {"saturation", G::kColour, nullptr, nullptr, nullptr, nullptr, 0},
    {"color_temperature", G::kColour, nullptr, nullptr, nullptr, KB_MODES(kColourTemperatures)},
    {"red_gain", G::kColour, nullptr, nullptr, nullptr, nullptr, 0},
    {"green_gain", G::kColour, nullptr, nullptr, nullptr, nullptr, 0},
    {"blue_gain", G::kColour, nullptr, nullptr, nullptr, nullptr, 0},
    {"frame_speed", G::kExposure, nullptr, nullptr, nullptr, KB_MODES(kFrameSpeeds)},
    {"anti_flick", G::kExposure, nullptr, nullptr, nullptr, KB_MODES(kAntiFlickModes)},
    {"exposure_mode", G::kExposure, nullptr, nullptr, nullptr, KB_MODES(kExposureModes)},
    {"auto_exposure_target", G::kExposure, nullptr, nullptr, nullptr, nullptr, 0},
    {"shutter", G::kExposure, kMicroseconds, nullptr, nullptr, nullptr, 0},
    {"gain", G::kExposure, nullptr, nullptr, nullptr, nullptr, 0},
    {"grab_timeout", G::kTrigger, kMilliseconds, "-1 waits without limit", "or -1: no limit",
     nullptr, 0},
    {"In0Mod", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"Out0Mod", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"Out1Mod", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"PWMOut0Cycle", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"PWMOut0Duty", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"PWMOut1Cycle", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"PWMOut1Duty", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"GPO0", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"GPO1", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"GPO2", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"GPO3", G::kLines, nullptr, nullptr, nullptr, nullptr, 0},
    {"strobe_mode", G::kStrobe, nullptr, nullptr, nullptr, nullptr, 0},
    {"strobe_polarity", G::kStrobe, nullptr, nullptr, nullptr, nullptr, 0},
    {"strobe_delay_time", G::kStrobe, kMicroseconds, nullptr, nullptr, nullptr, 0},
    {"strobe_pulse_width", G::kStrobe, kMicroseconds, nullptr, nullptr, nullptr, 0},
    {"trigger_level_jitter_time", G::kTrigger, kMicroseconds, nullptr, nullptr, nullptr, 0},
    {"trigger_delay_time", G::kTrigger, kMicroseconds, nullptr, nullptr, nullptr, 0},
    {"trigger_shutter_mode", G::kTrigger, nullptr, nullptr, nullptr, nullptr, 0},
    {"trigger_mode", G::kTrigger, nullptr, nullptr, nullptr, KB_MODES(kTriggerModes)},
};
constexpr const char* kFirstTriggerSetting = "trigger_level_jitter_time";

constexpr const char* kRegionFields[] = {"resolution_mod", "width", "height", "offsetX", "offsetY"};
constexpr const char* kChosenByAutoExposure[] = {"shutter"};
// Reading the size answers the binned image; setting it gives the sensor window that is binned.
constexpr const char* kBinnedSizes[] = {"width", "height"};
constexpr const char* kTwoByTwoModes[] = {"BINSUM2X", "BINAVR2X"};
constexpr int32_t kTwoByTwo = 2;
// The camera keeps these in hundredths and setting truncates value × 100: 1.14 × 100 lies just
// below 114 in double precision. A value is sent as the middle of its hundredth.
constexpr const char* kHundredths[] = {"red_gain", "green_gain", "blue_gain"};
constexpr double kHundred = 100.0;
constexpr double kWholeTolerance = 1e-6;
// Setting the analog gain truncates value / step, the camera's step a 32-bit real that kbacq is
// not told: 1.2 / 0.1f lies just below 12, and so may a code times its step read back. A value
// nudged up by a millionth of itself gives back its code: the nudge outweighs the step's
// rounding (6e-8 of the value) and stays below 2 % of a step at every code a camera holds
// (at most 15 / step, so at most 15000 codes at the finest step).
constexpr const char* kTruncatedGain = "gain";
constexpr double kGainNudge = 1e-6;

template <size_t N>
bool Among(const char* const (&names)[N], const std::string& name) {
    for (const char* listed : names)
        if (SameWord(listed, name)) return true;
    return false;
}

}  // namespace

const char* GroupName(Group group) {
    switch (group) {
        case Group::kExposure: return "exposure";
        case Group::kImage: return "image";
        case Group::kRegion: return "region";
        case Group::kColour: return "colour";
        case Group::kTrigger: return "trigger";
        case Group::kStrobe: return "strobe";
        case Group::kLines: return "lines";
    }
    return "";
}

const std::vector<ParamFacts>& KnownParams() { return kParams; }

const ParamFacts* FactsOf(const std::string& name) {
    for (const ParamFacts& facts : kParams)
        if (SameWord(facts.name, name)) return &facts;
    return nullptr;
}

size_t ApplyRank(const std::string& name) {
    if (const ParamFacts* facts = FactsOf(name))
        return 2 * static_cast<size_t>(facts - kParams.data());
    // Between the strobe and the trigger.
    return 2 * static_cast<size_t>(FactsOf(kFirstTriggerSetting) - kParams.data()) - 1;
}

const char* ModeNameOf(const std::string& name, int32_t number) {
    const ParamFacts* facts = FactsOf(name);
    if (facts == nullptr) return nullptr;
    for (size_t i = 0; i < facts->modeCount; ++i)
        if (facts->modes[i].number == number) return facts->modes[i].name;
    return nullptr;
}

bool IsRegionField(const std::string& name) { return Among(kRegionFields, name); }

bool ChosenByAutoExposure(const std::string& name) { return Among(kChosenByAutoExposure, name); }

int32_t BinningFactor(const std::string& binningWord) {
    return Among(kTwoByTwoModes, binningWord) ? kTwoByTwo : 1;
}

std::string RegionPart(const std::string& name) {
    if (Among(kBinnedSizes, name)) return "the size";
    return SameWord(name, kBinningParam) ? "the binning" : "the offsets";
}

Value SendForm(const std::string& name, const Value& given, int32_t binning) {
    Value value = given;
    if (value.type == LONG_PAR && Among(kBinnedSizes, name)) value.integer *= binning;
    if (value.type == DOUBLE_PAR && Among(kHundredths, name)) {
        const double hundredths = value.real * kHundred;
        const double whole = std::round(hundredths);
        if (std::fabs(hundredths - whole) < kWholeTolerance) value.real = (whole + 0.5) / kHundred;
    }
    if (value.type == DOUBLE_PAR && SameWord(name, kTruncatedGain))
        value.real += std::fabs(value.real) * kGainNudge;
    return value;
}

int32_t TypeOf(const std::vector<Value>& range, const std::vector<Value>& list,
               const std::vector<Value>& read) {
    for (const std::vector<Value>* values : {&range, &list, &read})
        if (!values->empty()) return values->front().type;
    return 0;
}

}  // namespace kbacq::model
