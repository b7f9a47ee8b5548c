// The camera's parameters as the page shows them, from the same queries as `kbacq params`.
#include <algorithm>
#include <cmath>

#include "Catalogue.h"
#include "core/Interface.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"
#include "parameters/MetadataSuffixes.h"

namespace kbacq::view {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Write access is tested first, so a name that the interface lists as both read-only and
// write-only comes out as "r".
const char* AccessWord(const ParamInfo& param) {
    if (!param.writable) return "r";
    if (!param.readable) return "w";
    return "rw";
}

// Any other type, including the 0 of a parameter whose type nothing gives, becomes null.
Json TypeJson(int32_t type) {
    if (type == LONG_PAR || type == DOUBLE_PAR || type == STRING_PAR) return TypeName(type);
    return nullptr;
}

// The JSON's shape follows the count: no value gives null, one gives the bare value, and several
// give an array in their order.
Json ValuesJson(const std::vector<Value>& values) {
    if (values.empty()) return nullptr;
    if (values.size() == 1) return ValueJson(values[0]);
    Json list = Json::array();
    for (const Value& value : values) list.push_back(ValueJson(value));
    return list;
}

Json TextOrNull(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }

// What the camera model knows beyond the metadata; null where it knows nothing, so that the page
// puts the parameter in a group of its own and shows it as its metadata gives it.
void AddModelFacts(const std::string& name, Json* entry) {
    const model::ParamFacts* facts = model::FactsOf(name);
    (*entry)["group"] = facts != nullptr ? Json(model::GroupName(facts->group)) : Json(nullptr);
    // The page shows the groups in the model's order, which their names do not give.
    (*entry)["groupRank"] = facts != nullptr ? Json(static_cast<int>(facts->group)) : Json(nullptr);
    (*entry)["unit"] = TextOrNull(facts != nullptr ? facts->unit : nullptr);
    (*entry)["note"] = TextOrNull(facts != nullptr ? facts->briefNote : nullptr);
    if (facts == nullptr || facts->modeCount == 0) {
        (*entry)["modes"] = nullptr;
        // A parameter without modes gets null, not an empty array, whether or not the model knows
        // it.
        return;
    }
    Json modes = Json::array();
    for (size_t i = 0; i < facts->modeCount; ++i)
        modes.push_back({{"number", facts->modes[i].number}, {"name", facts->modes[i].name}});
    (*entry)["modes"] = std::move(modes);
}

}  // namespace

// Only a failure of the list query ends this with an error, and `params` is then left as it was,
// because it is cleared after that query. A parameter that cannot be read still gets its entry.
Herror ReadCatalogue(const std::string& iface, int32_t handle, std::vector<ParamInfo>* params) {
    ParamLists lists;
    if (const Herror status = QueryParamLists(iface, &lists); status != H_MSG_OK) return status;
    const auto& [all, readOnly, writeOnly] = lists;
    params->clear();
    for (const std::string& name : all) {
        ParamInfo param;
        param.name = name;
        param.writable = !Contains(readOnly, name);
        param.readable = !Contains(writeOnly, name);
        std::vector<Value> answer;
        // A write-only parameter is not asked for its value. After a failed read the answer is
        // emptied, so that TypeOf sees no leftover value and has only the metadata to go by.
        if (!param.readable || GetParam(handle, name, &answer) != H_MSG_OK) answer.clear();
        const model::ParamMetadata metadata = model::ReadMetadata(handle, name);
        param.type = model::TypeOf(metadata, answer);
        param.hasRange = metadata.HasRange();
        // Copied only when HasRange() holds; CatalogueJson relies on `hasRange` before it indexes
        // the four values.
        if (param.hasRange) param.range = metadata.range.values;
        param.words = metadata.list.values;
        param.hasWords = !param.words.empty();
        if (!metadata.description.values.empty())
            param.description = FormatValue(metadata.description.values[0]);
        params->push_back(std::move(param));
    }
    return H_MSG_OK;
}

Json ValueJson(const Value& value) {
    switch (value.type) {
        case LONG_PAR: return value.integer;
        // JSON has no form for NaN or infinity, so these become null.
        case DOUBLE_PAR: return std::isfinite(value.real) ? Json(value.real) : Json(nullptr);
        case STRING_PAR: return ToUtf8(value.text);
        default: return nullptr;
    }
}

// `values` runs parallel to `params`: entry i holds the values of parameter i. Where it is
// shorter, the remaining parameters get a null value.
Json CatalogueJson(const std::vector<ParamInfo>& params,
                   const std::vector<std::vector<Value>>& values) {
    Json list = Json::array();
    for (size_t i = 0; i < params.size(); ++i) {
        const ParamInfo& param = params[i];
        Json entry = {
            {"name", param.name}, {"access", AccessWord(param)}, {"type", TypeJson(param.type)}};
        entry["value"] = i < values.size() ? ValuesJson(values[i]) : Json(nullptr);
        if (param.hasRange) {
            entry["range"] = {{"min", ValueJson(param.range[0])},
                              {"max", ValueJson(param.range[1])},
                              {"step", ValueJson(param.range[2])},
                              {"default", ValueJson(param.range[3])}};
        } else {
            entry["range"] = nullptr;
        }
        Json words = Json::array();
        for (const Value& word : param.words) words.push_back(ValueJson(word));
        // Null says that the parameter has no word list, so the page never gets an empty one.
        entry["values"] = param.hasWords ? words : Json(nullptr);
        entry["description"] = ToUtf8(param.description);
        AddModelFacts(param.name, &entry);
        list.push_back(std::move(entry));
    }
    return list;
}

// The match is case-sensitive. The result points into `params`, so it holds only while that vector
// lives unchanged; an unknown name gives null.
const ParamInfo* FindParam(const std::vector<ParamInfo>& params, const std::string& name) {
    // The page names parameters exactly as the interface lists them.
    for (const ParamInfo& param : params)
        if (param.name == name) return &param;
    return nullptr;
}

// The JSON's own kind picks the branch, then the parameter's type picks the form. `value` is
// written only on success.
bool ValueForParam(const ParamInfo& param, const Json& json, Value* value) {
    Value typed;
    if (json.is_string()) {
        const std::string text = json.get<std::string>();
        // A number typed into a text field still goes as the number the parameter takes.
        if (param.type != STRING_PAR && ParseValue(text, param.type, &typed)) {
            *value = typed;
            return true;
        }
        // Text that does not parse as the parameter's type is passed on as text, not refused.
        typed.type = STRING_PAR;
        typed.text = text;
    } else if (json.is_number_integer() || json.is_number_unsigned()) {
        // An unsigned number above INT64_MAX is capped there, since the plain cast could turn it
        // negative. The cap is still beyond 32 bits, so it goes on as a real.
        const int64_t number =
            json.is_number_unsigned()
                ? static_cast<int64_t>(std::min<uint64_t>(json.get<uint64_t>(), INT64_MAX))
                : json.get<int64_t>();
        if (param.type == DOUBLE_PAR) {
            typed.type = DOUBLE_PAR;
            typed.real = static_cast<double>(number);
        } else if (number < INT32_MIN || number > INT32_MAX) {
            // Beyond a HALCON integer: passed as a real, which the interface judges.
            typed.type = DOUBLE_PAR;
            // This range test precedes the one for texts, so 3000000000 goes as a real even to a
            // STRING_PAR parameter.
            typed.real = static_cast<double>(number);
        } else if (param.type == STRING_PAR) {
            // Words such as the rotation "90" are texts.
            typed.type = STRING_PAR;
            typed.text = std::to_string(number);
        } else {
            typed.type = LONG_PAR;
            typed.integer = static_cast<int32_t>(number);
        }
    } else if (json.is_number_float()) {
        const double number = json.get<double>();
        if (!std::isfinite(number)) return false;
        typed.type = DOUBLE_PAR;
        typed.real = number;
        // A whole real becomes an integer for an integer parameter: 30.0 goes as 30, while 30.5
        // stays a real. The limits are checked before the cast, which is undefined for a real
        // outside int32_t.
        if (param.type == LONG_PAR && number == std::floor(number) && number >= INT32_MIN &&
            number <= INT32_MAX) {
            typed.type = LONG_PAR;
            typed.integer = static_cast<int32_t>(number);
        }
    } else {
        // Booleans, null, arrays and objects end here.
        return false;
    }
    *value = std::move(typed);
    return true;
}

// Equality is exact and depends on order and type: integer 1 differs from real 1.0, and reals have
// no tolerance. A NaN differs even from itself, so a list holding one never equals its own copy.
bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type) return false;
        if (a[i].type == LONG_PAR && a[i].integer != b[i].integer) return false;
        if (a[i].type == DOUBLE_PAR && a[i].real != b[i].real) return false;
        if (a[i].type == STRING_PAR && a[i].text != b[i].text) return false;
    }
    return true;
}

}  // namespace kbacq::view
