// kbacq get: parameters of an open camera as it reads them, a range with its names and notes.
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/Commands.h"
#include "commands/ParamAccess.h"
#include "core/Interface.h"
#include "core/Status.h"
#include "core/Values.h"
#include "parameters/MetadataSuffixes.h"

namespace kbacq {
namespace {

// The four values of a range with their names, as the JSON output gives them.
std::string LabelledRange(const std::vector<Value>& range) {
    // The labels below index four values, so a list of another length is printed plain, without
    // names.
    if (range.size() != kRangeValueCount) return FormatValues(range, ",");
    return "min " + FormatValue(range[0]) + ", max " + FormatValue(range[1]) + ", step " +
           FormatValue(range[2]) + ", default " + FormatValue(range[3]);
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    // The length test must come first: for a text shorter than the suffix the subtraction would
    // wrap, and compare throws on a start beyond the end.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

}  // namespace

// Names are asked in the order given over one open camera. A failed name is reported and skipped,
// yet it fixes the exit code at kExitStatus even if later names succeed.
int RunGet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& names, bool json) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    Json answers = Json::object();
    for (const std::string& name : names) {
        Answer answer = Ask(handle, name);
        if (!answer.Present()) {
            std::string what = "get " + Abridged(name);
            if (answer.status == kStatusUnknownParam) {
                const std::string note = AccessNote(iface, name, true);
                ReportError(what + ": " + DescribeStatus(answer.status) +
                            (note.empty() ? "" : ": " + note));
                // The name hint is given only when no access note already explains the unknown
                // name.
                if (note.empty()) ReportError(ParamNameHint(iface, name, true));
            } else {
                ReportStatus(what, answer.status);
            }
            exitCode = kExitStatus;
            continue;
        }
        if (json) {
            // Failed names get no key here, and a name given twice keeps one entry, where the text
            // output prints two lines.
            answers[ToUtf8(name)] = JsonAnswer(answer, true);
        } else {
            std::string text = EndsWith(name, kRangeSuffix) ? LabelledRange(answer.values)
                                                            : FormatValues(answer.values, ",");
            // A name shorter than the suffix wraps the unsigned count to a huge one, which substr
            // cuts to the whole name; the result is used only after the suffix test below.
            const std::string parameter = name.substr(0, name.size() - std::strlen(kRangeSuffix));
            if (EndsWith(name, kRangeSuffix) && RangeNoteOf(parameter) != nullptr)
                text += "; " + std::string(RangeNoteOf(parameter));
            std::printf("%s=%s\n", name.c_str(), text.c_str());
        }
    }
    if (json) std::printf("%s\n", JsonLines(answers).c_str());
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
