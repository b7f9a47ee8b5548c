// What a page asks of the camera thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Json.h"
#include "core/Values.h"
#include "model/Region.h"

namespace kbacq::view {

enum class CommandType {
    kSet,
    kAction,
    kTrigger,
    kSave,
    kLoad,
    kRegion,
    kRecordStart,
    kRecordStop
};

struct Command {
    CommandType type = CommandType::kSet;
    int64_t id = 0;
    std::string name;
    Value value;
    std::string text;                 // a settings file to load
    model::Region region;             // a custom region to apply
    std::function<void(Json)> reply;  // called on the camera thread
};

}  // namespace kbacq::view
