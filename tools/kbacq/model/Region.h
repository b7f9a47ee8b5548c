// A whole custom region applied in one step, by the one rule of Apply.h for each of its values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"

namespace kbacq::model {

// A region as the camera reads it: the size in the image's pixels (binned pixels under a
// binning), the offsets in sensor pixels.
struct Region {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

// The four parameters of a region, in the order of Region's fields.
constexpr std::array<const char*, 4> kRegionParams = {"width", "height", "offsetX", "offsetY"};
constexpr const char* kOffsetXParam = "offsetX";
constexpr const char* kOffsetYParam = "offsetY";

// `value` on the grid of an integer range (minimum, maximum, step, default): the nearest step
// from the minimum, within the range's ends. Without such a range it stays as it is.
int32_t FitToRange(int32_t value, const std::vector<Value>& range);

// The order the four values are sent in so that every region between the one the camera holds
// and the one asked for lies on the sensor, as the camera refuses a region that does not: an
// offset that falls before the sizes, the sizes, then an offset that grows. Indexes into
// kRegionParams.
std::vector<size_t> RegionOrder(const Region& now, const Region& asked);

struct RegionApplied {
    Outcome outcome = Outcome::kTaken;  // the worst of the values sent
    Herror status = H_MSG_OK;           // refused: the status of the value refused
    std::string words;                  // what happened, in the model's words
    bool readBack = false;              // `held` is what the camera reads now
    Region held;
    Region sent;  // the values asked for, fitted to the camera's ranges
};

// A custom region first (resolution 255), when a preset gives it; then the four values in
// RegionOrder, each fitted to its range and applied by ApplyValue; the first refusal ends it.
RegionApplied ApplyRegion(int32_t handle, const Region& asked);

}  // namespace kbacq::model
