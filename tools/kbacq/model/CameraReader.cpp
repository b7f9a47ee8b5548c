// The interface's metadata read once, for every front end; see CameraReader.h.
#include "model/CameraReader.h"

#include "core/Interface.h"
#include "model/CameraModel.h"
#include "parameters/MetadataSuffixes.h"

namespace kbacq::model {
namespace {

// Turns the interface's answers about one parameter into what a value is checked by. ReadMetadata
// puts three suffixed names to GetParam through Ask; SchemaOf then draws the type, limits and
// words from those answers without asking the camera again. A caller that wants the type to rest
// on a reading must pass that reading in.
MetadataAnswer Ask(int32_t handle, const std::string& name) {
    MetadataAnswer answer;
    answer.status = GetParam(handle, name, &answer.values);
    // Values stay only under H_MSG_OK, which lets TypeOf pass list.values on without looking at
    // its status.
    if (answer.status != H_MSG_OK) answer.values.clear();
    return answer;
}

}  // namespace

bool ParamMetadata::HasRange() const {
    return range.Present() && range.values.size() == kRangeValueCount;
}

ParamMetadata ReadMetadata(int32_t handle, const std::string& name) {
    ParamMetadata metadata;
    metadata.range = Ask(handle, name + kRangeSuffix);
    metadata.list = Ask(handle, name + kValuesSuffix);
    metadata.description = Ask(handle, name + kDescriptionSuffix);
    return metadata;
}

int32_t TypeOf(const ParamMetadata& metadata, const std::vector<Value>& read) {
    // An incomplete range goes in as empty, so the type comes from the list or the reading
    // instead.
    return model::TypeOf(metadata.HasRange() ? metadata.range.values : std::vector<Value>{},
                         metadata.list.values, read);
}

ParamSchema SchemaOf(const std::string& name, const ParamMetadata& metadata,
                     const std::vector<Value>& read) {
    ParamSchema schema;
    schema.name = name;
    schema.type = TypeOf(metadata, read);
    if (metadata.HasRange()) {
        schema.hasRange = true;
        schema.minimum = metadata.range.values[0];
        schema.maximum = metadata.range.values[1];
    }
    // A word outside the list is refused by the interface (5326) and so by the check.
    if (schema.type == STRING_PAR)
        for (const Value& word : metadata.list.values)
            if (word.type == STRING_PAR) schema.words.push_back(word.text);
    return schema;
}

}  // namespace kbacq::model
