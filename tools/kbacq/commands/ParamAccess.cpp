// What params, get and set share; see ParamAccess.h.
#include "commands/ParamAccess.h"

#include <nlohmann/json.hpp>

#include "core/Interface.h"
#include "model/CameraModel.h"

namespace kbacq {

Answer Ask(int32_t handle, const std::string& name) {
    Answer answer;
    answer.status = GetParam(handle, name, &answer.values);
    return answer;
}

bool OpenFor(const std::string& iface, const std::string& device, int32_t* handle) {
    OpenRequest request;
    request.iface = iface;
    request.device = device;
    return OpenAndReport(request, handle);
}

const char* RangeNoteOf(const std::string& name, bool brief) {
    const model::ParamFacts* facts = model::FactsOf(name);
    if (facts == nullptr) return nullptr;
    return brief ? facts->briefNote : facts->note;
}

Json JsonAnswer(const Answer& answer, bool single) {
    if (!answer.Present()) return nullptr;
    if (single && answer.values.size() == 1) return JsonOf(answer.values[0]);
    return JsonOf(answer.values);
}

}  // namespace kbacq
