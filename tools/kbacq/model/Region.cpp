// A custom region in one step; see Region.h.
#include "model/Region.h"

#include <cmath>

#include "core/Interface.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"

namespace kbacq::model {
namespace {

// Applies a whole region as up to five separate settings and reports them as one result.
// ApplyRegion fits the four values to their ranges, leaves a preset if one is on, then sends the
// values through ApplyInteger in the order RegionOrder gives. Everything is tied together by an
// index into kRegionParams, which Field maps to the matching member, so that array, this switch
// and the numbers in RegionOrder must change together.
int32_t& Field(Region& region, size_t index) {
    switch (index) {
        case 0: return region.width;
        case 1: return region.height;
        case 2: return region.offsetX;
        default: return region.offsetY;
    }
}

int32_t FieldOf(Region region, size_t index) { return Field(region, index); }

bool ReadInteger(int32_t handle, const char* name, int32_t* value) {
    std::vector<Value> values;
    if (GetParam(handle, name, &values) != H_MSG_OK || values.size() != 1 ||
        values[0].type != LONG_PAR)
        return false;
    *value = values[0].integer;
    return true;
}

bool ReadRegion(int32_t handle, Region* region) {
    bool all = true;
    // ReadInteger stands left of the &&, so one failed reading does not keep the later fields from
    // being read; a field that fails keeps its old value.
    for (size_t i = 0; i < kRegionParams.size(); ++i)
        all = ReadInteger(handle, kRegionParams[i], &Field(*region, i)) && all;
    return all;
}

Applied ApplyInteger(int32_t handle, const std::string& name, int32_t integer) {
    std::vector<Value> read;
    if (GetParam(handle, name, &read) != H_MSG_OK) read.clear();
    const ParamSchema schema = SchemaOf(name, ReadMetadata(handle, name), read);
    Value value;
    value.type = LONG_PAR;
    value.integer = integer;
    // The context is read anew for each value, since an earlier setting in the same run, such as
    // leaving the preset, can have changed it.
    return ApplyValue(handle, schema, value, ReadRegionContext(handle));
}

int Severity(Outcome outcome) {
    switch (outcome) {
        case Outcome::kRefused: return 2;
        case Outcome::kNotTaken: return 1;
        case Outcome::kTaken: break;
    }
    return 0;
}

}  // namespace

int32_t FitToRange(int32_t value, const std::vector<Value>& range) {
    if (range.size() != 4) return value;
    for (const Value& limit : range)
        if (limit.type != LONG_PAR) return value;
    const int64_t minimum = range[0].integer, maximum = range[1].integer;
    const int64_t step = range[2].integer > 0 ? range[2].integer : 1;
    if (maximum < minimum) return value;
    // The last grid point, which can lie below the maximum: 0 to 110 in steps of 16 gives 96. A
    // value of 109 rounds to 7 steps, 112, and is brought back to 96; cutting it to 110 would
    // leave the grid.
    const int64_t last = minimum + (maximum - minimum) / step * step;
    const int64_t steps = std::llround(static_cast<double>(int64_t{value} - minimum) / step);
    int64_t fitted = minimum + steps * step;
    if (fitted < minimum) fitted = minimum;
    if (fitted > last) fitted = last;
    return static_cast<int32_t>(fitted);
}

std::vector<size_t> RegionOrder(const Region& now, const Region& asked) {
    std::vector<size_t> order;
    // The tests before and after the sizes are complements, so each index is pushed exactly once
    // and an unchanged offset goes last. From offsets 400, 0 to 0, 200 the order is 2, 0, 1, 3.
    if (asked.offsetX < now.offsetX) order.push_back(2);
    if (asked.offsetY < now.offsetY) order.push_back(3);
    order.push_back(0);
    order.push_back(1);
    if (asked.offsetX >= now.offsetX) order.push_back(2);
    if (asked.offsetY >= now.offsetY) order.push_back(3);
    return order;
}

RegionApplied ApplyRegion(int32_t handle, const Region& asked) {
    RegionApplied result;
    std::string fitted;
    for (size_t i = 0; i < kRegionParams.size(); ++i) {
        const int32_t given = FieldOf(asked, i);
        const int32_t value =
            FitToRange(given, ReadMetadata(handle, kRegionParams[i]).range.values);
        Field(result.sent, i) = value;
        if (value != given)
            fitted += std::string(fitted.empty() ? "" : ", ") + kRegionParams[i] + " " +
                      std::to_string(given) + " went as " + std::to_string(value);
    }
    // The worst outcome, the first of its kind, with the words of the value it befell.
    Applied worst;
    bool any = false;
    const auto note = [&](const Applied& applied) {
        // The first outcome is taken whatever its severity; after that the strict comparison keeps
        // the earlier of two equals.
        if (!any || Severity(applied.outcome) > Severity(worst.outcome)) worst = applied;
        any = true;
    };
    bool refused = false;
    const RegionContext context = ReadRegionContext(handle);
    std::vector<Value> binning;
    // BinningFactor answers 1 for full pixels and for words it does not know, so the word itself
    // must tell them apart. This return comes before anything is set on the camera.
    if (GetParam(handle, kBinningParam, &binning) == H_MSG_OK && binning.size() == 1 &&
        binning[0].type == STRING_PAR && !SameWord(binning[0].text, kNoBinning) &&
        BinningFactor(binning[0].text) == 1) {
        // A reduction kbacq has no factor for: the size would be sent for the wrong window.
        result.outcome = Outcome::kRefused;
        result.status = kStatusValueRefused;
        result.words = std::string("not sent: ") + kBinningParam + " reads \"" + binning[0].text +
                       "\", a reduction whose factor kbacq does not know; set " + kBinningParam +
                       " first";
        result.readBack = ReadRegion(handle, &result.held);
        return result;
    }
    if (context.Preset()) {
        const Applied custom = ApplyInteger(handle, kPresetParam, kCustomRegion);
        note(custom);
        // Stricter than the loop below: here even kNotTaken holds back all four values, while
        // there only a refusal stops the rest.
        refused = custom.outcome != Outcome::kTaken;
    }
    Region now;
    // Read after the switch to a custom region, so that the order starts from what the camera
    // holds now.
    ReadRegion(handle, &now);
    if (!refused) {
        for (const size_t i : RegionOrder(now, result.sent)) {
            const Applied applied = ApplyInteger(handle, kRegionParams[i], FieldOf(result.sent, i));
            note(applied);
            if (applied.outcome == Outcome::kRefused) break;
        }
    }
    result.outcome = worst.outcome;
    result.status = worst.outcome == Outcome::kRefused ? worst.status : H_MSG_OK;
    result.words = worst.outcome == Outcome::kTaken
                       ? "taken"
                       : worst.name + "=" + FormatValue(worst.wanted) + ": " + OutcomeWords(worst);
    if (!fitted.empty()) result.words += " (to the camera's ranges: " + fitted + ")";
    // Read after a refusal too, as values sent before it may already have changed the region.
    result.readBack = ReadRegion(handle, &result.held);
    return result;
}

}  // namespace kbacq::model
