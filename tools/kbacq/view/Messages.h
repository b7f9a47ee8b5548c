// The page's messages read into what they ask for, apart from the socket they came over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Command.h"
#include "Json.h"

namespace kbacq::view {

// What one message of a page asks for. The session decides only what depends on its own state:
// whether the frame of a snapshot is the one shown, and whether it is busy.
struct PageRequest {
    enum class Kind { kRefused, kNext, kSnapshot, kCommand };
    Kind kind = Kind::kRefused;
    Json id = 0;          // the message's id, 0 when it has none; null when it is no message
    std::string refusal;  // the words of a refusal
    uint64_t frame = 0;   // the frame a snapshot asks for
    Command command;      // the camera thread's command, without its reply
};

// Reads a page's text message against the interface's parameters.
PageRequest ReadPageMessage(const std::string& text, const std::vector<ParamInfo>& params);

}  // namespace kbacq::view
