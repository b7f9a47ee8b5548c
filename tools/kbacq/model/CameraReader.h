// The one reader of the interface's metadata: a parameter's range, value list and description
// from an open camera, typed by the camera model's one rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"

namespace kbacq::model {

// One metadata answer; 5321 means the parameter has none.
struct MetadataAnswer {
    Herror status = kStatusUnknownParam;
    std::vector<Value> values;
    bool Present() const { return status == H_MSG_OK; }
    bool Failed() const { return status != H_MSG_OK && status != kStatusUnknownParam; }
};

struct ParamMetadata {
    MetadataAnswer range;  // minimum, maximum, step and default
    MetadataAnswer list;   // the value list
    MetadataAnswer description;
    // A range of its four values.
    bool HasRange() const;
};

ParamMetadata ReadMetadata(int32_t handle, const std::string& name);
// The type a parameter takes (TypeOf in CameraModel.h) from its metadata and, where given,
// what reading it answers.
int32_t TypeOf(const ParamMetadata& metadata, const std::vector<Value>& read);
// What a settings file and a page's value are checked by.
ParamSchema SchemaOf(const std::string& name, const ParamMetadata& metadata,
                     const std::vector<Value>& read);

}  // namespace kbacq::model
