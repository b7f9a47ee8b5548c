// The suffixes that turn a parameter name into a metadata query ("shutter_range"): the
// interface answers them, and kbacq asks with them.
#pragma once

#include <cstddef>

inline constexpr const char kRangeSuffix[] = "_range";
inline constexpr const char kValuesSuffix[] = "_values";
inline constexpr const char kDescriptionSuffix[] = "_description";

// A range query answers the minimum, the maximum, the step and the default, in that order.
inline constexpr size_t kRangeValueCount = 4;
