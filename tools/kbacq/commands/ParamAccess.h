// What params, get and set share: the camera opened for a device, a parameter read as one
// answer, the notes its range leaves unsaid, and an answer as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "core/Values.h"
#include "model/CameraReader.h"

namespace kbacq {

// One answer of get_framegrabber_param; 5321 for metadata means "none".
using Answer = model::MetadataAnswer;

Answer Ask(int32_t handle, const std::string& name);
// Opens `device` as params, get and set do; false, having reported the failure.
bool OpenFor(const std::string& iface, const std::string& device, int32_t* handle);
// What a range leaves unsaid: values that setting takes beyond it; null without a note.
const char* RangeNoteOf(const std::string& name, bool brief = false);
// Null without an answer; one value alone when `single` and there is one.
Json JsonAnswer(const Answer& answer, bool single);

}  // namespace kbacq
