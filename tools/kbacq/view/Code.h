// The HALCON code of a live view's session, in HDevelop and in C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Values.h"

namespace kbacq::view {

struct CodeSetting {
    std::string name;
    Value value;
};

struct CodeSession {
    std::string iface;
    std::string device;
    std::string colorSpace;
    int32_t bits = kOpenBits;  // other depths are set after open, as kbacq does
    std::vector<CodeSetting> settings;
    // Automatic exposure is on at the end of the session: the shutter it chose is not written.
    bool automaticExposure = false;
};

// The settings in an order in which each applies: colour and depth, the preset resolution, the
// binning, the region's size before its offset, the modes before the values they govern, and
// the rest in the interface's order (`names`).
std::vector<CodeSetting> OrderSettings(std::vector<CodeSetting> settings,
                                       const std::vector<std::string>& names);
std::string HdevelopCode(const CodeSession& session);
std::string CppCode(const CodeSession& session);

}  // namespace kbacq::view
