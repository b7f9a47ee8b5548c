// The camera's parameters for the live view, from the interface's own metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Json.h"
#include "core/Status.h"
#include "core/Values.h"

namespace kbacq::view {

struct ParamInfo {
    std::string name;
    bool readable = true;
    bool writable = true;
    int32_t type = 0;  // of the value, else of the range or word list; 0 when none says
    bool hasRange = false;
    std::vector<Value> range;  // minimum, maximum, step, default
    bool hasWords = false;
    std::vector<Value> words;
    std::string description;
};

// The interface's parameters with their metadata, in the interface's order; `status` is that of
// the first query that failed.
Herror ReadCatalogue(const std::string& iface, int32_t handle, std::vector<ParamInfo>* params);
Json ValueJson(const Value& value);
Json CatalogueJson(const std::vector<ParamInfo>& params,
                   const std::vector<std::vector<Value>>& values);
const ParamInfo* FindParam(const std::vector<ParamInfo>& params, const std::string& name);
// The value a page sends for a parameter, typed by the parameter's metadata as `kbacq set` types
// it; false when the JSON is neither a number nor a text.
bool ValueForParam(const ParamInfo& param, const Json& json, Value* value);
bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b);

}  // namespace kbacq::view
