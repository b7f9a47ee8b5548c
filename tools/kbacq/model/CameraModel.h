// What kbacq knows of the camera beyond the interface's metadata, each fact once: the order
// settings are applied in, the page's groups, units, notes and names of numbered modes, the
// region's rules, the forms values are sent in, and the one rule that types a parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Values.h"

namespace kbacq::model {

// The page's groups of controls.
enum class Group { kExposure, kImage, kRegion, kColour, kTrigger, kStrobe, kLines };
// "exposure", "image", "region", "colour", "trigger", "strobe", "lines".
const char* GroupName(Group group);

// A name for one number of a numbered mode.
struct ModeName {
    int32_t number;
    const char* name;
};

struct ParamFacts {
    const char* name;
    Group group;
    const char* unit;       // as the description gives it; null without one
    const char* note;       // what the range leaves unsaid, for `get`; null without one
    const char* briefNote;  // the same for the table
    const ModeName* modes;  // names of the numbers of a numbered mode; null for others
    size_t modeCount;
};

// Every read-write parameter kbacq places, in the order they are applied.
const std::vector<ParamFacts>& KnownParams();
// The facts of a parameter, its name matched without regard to case; null when kbacq knows
// none.
const ParamFacts* FactsOf(const std::string& name);
// Where a setting goes when settings are applied: by the order of KnownParams; a name the
// order does not know goes before the trigger's settings, so that a hardware trigger is armed
// last.
size_t ApplyRank(const std::string& name);
// The name of `number` in a numbered mode, or null.
const char* ModeNameOf(const std::string& name, int32_t number);

// ---- The region ----------------------------------------------------------------------------

// A "resolution" other than this is a preset, which gives the whole region.
constexpr int32_t kCustomRegion = 255;
constexpr const char* kPresetParam = "resolution";
constexpr const char* kBinningParam = "resolution_mod";
constexpr const char* kWidthParam = "width";
constexpr const char* kHeightParam = "height";
// The binning word of full pixels.
constexpr const char* kNoBinning = "Normal";
// What a preset gives: set under one, these would turn it into a custom region.
bool IsRegionField(const std::string& name);
// 2 for a two-by-two binning word, else 1.
int32_t BinningFactor(const std::string& binningWord);
// "the size", "the binning", "the offsets": the part of the region a field sets.
std::string RegionPart(const std::string& name);

// ---- Exposure ------------------------------------------------------------------------------

// While automatic exposure is on, the camera chooses the exposure time itself frame by frame
// (the gain stays as set): what it reads then is the camera's choice, not a setting to write down.
constexpr const char* kExposureModeParam = "exposure_mode";
constexpr int32_t kAutomaticExposure = 1;
bool ChosenByAutoExposure(const std::string& name);

// ---- Colour --------------------------------------------------------------------------------

// A mono camera answers its channel gains with 1.0 and ignores their setting.
constexpr const char* kRedGainParam = "red_gain";

// ---- Sending -------------------------------------------------------------------------------

// What is sent for `value` of `name` so that the camera then reads `value` back: a binned
// region's size as the sensor window it bins; a channel gain as the middle of its hundredth
// (the camera truncates value × 100); the analog gain nudged so that its truncation by the
// camera's step gives back the code it was read from.
Value SendForm(const std::string& name, const Value& value, int32_t binning);

// ---- Typing --------------------------------------------------------------------------------

// The type a parameter takes: that of its range, else of its value list, else of what reading
// answers; 0 when none says.
int32_t TypeOf(const std::vector<Value>& range, const std::vector<Value>& list,
               const std::vector<Value>& read);

}  // namespace kbacq::model
