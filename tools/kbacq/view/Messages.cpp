// A page's message checked for its form, its bounds and the parameter it names.
#include "Messages.h"

#include "Protocol.h"
#include "core/SettingsFile.h"
#include "model/CameraModel.h"
#include "model/Region.h"

namespace kbacq::view {
namespace {

// Turns one text message of a page into a PageRequest, using nothing but the text and the
// parameter list passed in. ReadPageMessage parses the JSON, settles the kind and the id, then
// fills the command in the branch of that kind; a region has its own reader. A check that fails
// returns through Refused, which starts from a fresh PageRequest, so a half-filled command never
// leaves with a refusal. The kind stays kRefused by default and changes only once the checks of
// its branch have passed. Fields are tested with contains before they are indexed, because
// indexing a const Json by a missing key is undefined.
PageRequest Refused(Json id, std::string words) {
    PageRequest request;
    request.id = std::move(id);
    request.refusal = std::move(words);
    return request;
}

// A region message: its four integers within bounds, nothing else beside its kind and id, and
// an interface that has the parameters it sets.
PageRequest ReadRegion(const Json& message, const Json& id, const std::vector<ParamInfo>& params) {
    for (const auto& [key, value] : message.items()) {
        (void)value;
        bool known = key == "kind" || key == "id";
        for (const char* name : model::kRegionParams) known = known || key == name;
        // The cut bounds how much of a page's own text is echoed. It may split a UTF-8 character,
        // which the server's Dump replaces instead of throwing.
        if (!known) return Refused(id, "a region has no \"" + key.substr(0, 32) + "\"");
    }
    PageRequest request;
    request.id = id;
    Command& command = request.command;
    command.id = id.get<int64_t>();
    command.type = CommandType::kRegion;
    command.name = kind::kRegion;
    // Paired by index with kRegionParams, so both must keep the same order and length.
    int32_t* fields[] = {&command.region.width, &command.region.height, &command.region.offsetX,
                         &command.region.offsetY};
    for (size_t i = 0; i < model::kRegionParams.size(); ++i) {
        const char* name = model::kRegionParams[i];
        // The first two are the size, which must be at least 1; an offset may be 0.
        const int64_t lowest = i < 2 ? 1 : 0;
        // 1.0 is a float to the parser and is refused. An unsigned number past the int64 range
        // turns negative in get, 18446744073709551615 into -1, and so fails the lower bound.
        if (!message.contains(name) || !message[name].is_number_integer() ||
            message[name].get<int64_t>() < lowest || message[name].get<int64_t>() > kMaxRegionValue)
            return Refused(id, std::string("the region's ") + name + " is no integer from " +
                                   std::to_string(lowest) + " to " +
                                   std::to_string(kMaxRegionValue));
        *fields[i] = static_cast<int32_t>(message[name].get<int64_t>());
    }
    // The preset must be writable as well as the four values, though the message never names it.
    for (const char* name : {model::kPresetParam, model::kWidthParam, model::kHeightParam,
                             model::kOffsetXParam, model::kOffsetYParam}) {
        const ParamInfo* param = FindParam(params, name);
        if (param == nullptr || !param->writable)
            return Refused(id, std::string("the interface has no writable ") + name +
                                   ", so no region can be set");
    }
    request.kind = PageRequest::Kind::kCommand;
    return request;
}

}  // namespace

// The first constant sizes the socket's read limit, the second bounds the text below. If only the
// second grew, the socket would cut off files this reader accepts.
static_assert(kMaxSettingsTextBytes == kMaxSettingsBytes, "a page loads what kbacq load reads");

PageRequest ReadPageMessage(const std::string& text, const std::vector<ParamInfo>& params) {
    // With exceptions off, malformed text gives a discarded value, which is no object and is
    // refused below.
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string())
        return Refused(nullptr, "not a message of the view");
    const std::string kindWord = message["kind"].get<std::string>();
    // A missing or non-integer id, such as "7" in quotes, becomes 0, so the later get<int64_t>
    // cannot throw on its type.
    const Json id =
        message.contains("id") && message["id"].is_number_integer() ? message["id"] : Json(0);
    // Checked only now because the limit depends on the kind: 4096 bytes pass, 4097 only for a
    // load.
    if (text.size() > kMaxPageMessageBytes && kindWord != kind::kLoad)
        return Refused(id,
                       "a message larger than " + std::to_string(kMaxPageMessageBytes) + " bytes");
    PageRequest request;
    request.id = id;
    if (kindWord == kind::kNext) {
        request.kind = PageRequest::Kind::kNext;
        return request;
    }
    if (kindWord == kind::kSnapshot) {
        // The parser stores 0 and above as unsigned, so -1 or 2.5 is refused here.
        if (!message.contains("frame") || !message["frame"].is_number_unsigned())
            return Refused(id, "no frame number");
        request.kind = PageRequest::Kind::kSnapshot;
        request.frame = message["frame"].get<uint64_t>();
        return request;
    }
    if (kindWord == kind::kRegion) return ReadRegion(message, id, params);
    Command& command = request.command;
    command.id = id.get<int64_t>();
    if (kindWord == kind::kTrigger) {
        command.type = CommandType::kTrigger;
        command.name = "software_trig";
    } else if (kindWord == kind::kSave) {
        command.type = CommandType::kSave;
    } else if (kindWord == kind::kLoad) {
        if (!message.contains("text") || !message["text"].is_string())
            return Refused(id, "no settings file");
        command.type = CommandType::kLoad;
        command.text = message["text"].get<std::string>();
        // Measures the decoded text, not its escaped form, which may be up to six times longer.
        if (command.text.size() > kMaxSettingsBytes)
            return Refused(id, "larger than " + std::to_string(kMaxSettingsBytes >> 20) +
                                   " MiB, no settings file");
    } else if (kindWord == kind::kRecord) {
        // Only what to do: where the frames go is kbacq view's own choice.
        for (const auto& [key, value] : message.items()) {
            (void)value;
            if (key != "kind" && key != "id" && key != "action")
                return Refused(id, "a record message has no \"" + key.substr(0, 32) + "\"");
        }
        // A missing or non-text action becomes empty and meets the refusal below.
        const std::string action = message.contains("action") && message["action"].is_string()
                                       ? message["action"].get<std::string>()
                                       : std::string();
        if (action == "start") command.type = CommandType::kRecordStart;
        else if (action == "stop") command.type = CommandType::kRecordStop;
        else return Refused(id, "a record message's action is \"start\" or \"stop\"");
        command.name = kind::kRecord;
    } else if (kindWord == kind::kSet || kindWord == kind::kAction) {
        if (!message.contains("name") || !message["name"].is_string())
            return Refused(id, "no parameter name");
        command.name = message["name"].get<std::string>();
        const ParamInfo* param = FindParam(params, command.name);
        if (param == nullptr)
            return Refused(
                id, "\"" + command.name.substr(0, 64) + "\" is not a parameter of the interface");
        if (!param->writable) return Refused(id, command.name + " is read-only");
        if (kindWord == kind::kAction) {
            // An action is a parameter that can be written but not read; a readable one has to be
            // changed with "set".
            if (param->readable) return Refused(id, command.name + " is no action");
            command.type = CommandType::kAction;
        } else {
            command.type = CommandType::kSet;
            if (!message.contains("value") ||
                !ValueForParam(*param, message["value"], &command.value))
                return Refused(id,
                               "the value of " + command.name + " is neither a number nor a text");
        }
    } else {
        return Refused(id, "unknown kind \"" + kindWord.substr(0, 32) + "\"");
    }
    request.kind = PageRequest::Kind::kCommand;
    return request;
}

}  // namespace kbacq::view
