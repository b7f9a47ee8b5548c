// The live view's messages are JSON, through nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

namespace kbacq::view {

using Json = nlohmann::json;

}  // namespace kbacq::view
