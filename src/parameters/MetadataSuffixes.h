// The suffixes that turn a parameter name into a metadata query ("shutter_range"): the
// interface answers them, and kbacq asks with them.
#pragma once

inline constexpr const char kRangeSuffix[] = "_range";
inline constexpr const char kValuesSuffix[] = "_values";
inline constexpr const char kDescriptionSuffix[] = "_description";
