// The page's files, built into the program (EmbedAssets.cmake writes their table).
#pragma once

#include <string_view>
#include <vector>

namespace kbacq::view {

struct Asset {
    const char* path;  // "/", "/view.js", ...
    const char* contentType;
    std::string_view body;
};
const std::vector<Asset>& Assets();

}  // namespace kbacq::view
