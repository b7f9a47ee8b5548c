// kbacq info: what the interface says about itself, its cameras and its parameter lists.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Kbacq.h"

namespace kbacq {
namespace {

constexpr int kLabelWidth = 12;
constexpr size_t kLineWidth = 100;

// The same query result appears under two spellings: label heads the text output, jsonKey names
// the JSON member, as in "read-only" and "read_only". The names stay empty until RunInfo has run
// the query.
struct NameList {
    const char* label;
    const char* jsonKey;
    int32_t query;
    std::vector<std::string> names;
};

void PrintLabelled(const char* label, const std::string& text) {
    std::printf("%-*s %s\n", kLabelWidth, label, text.c_str());
}

// The names wrapped into lines under the label's column.
void PrintWrapped(const std::vector<std::string>& names) {
    // Names gather in line until the next one no longer fits. The 12 label columns and a blank
    // leave 87 bytes: after 80 bytes a name of 6 still fits (12 + 1 + 80 + 1 + 6 = 100), one of 7
    // starts a new line. A name longer than 87 is printed whole on its own line.
    std::string line;
    for (const std::string& name : names) {
        if (!line.empty() && kLabelWidth + 1 + line.size() + 1 + name.size() > kLineWidth) {
            std::printf("%*s %s\n", kLabelWidth, "", line.c_str());
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += name;
    }
    if (!line.empty()) std::printf("%*s %s\n", kLabelWidth, "", line.c_str());
}

}  // namespace

// Every query is answered before anything is printed, so a failure leaves no partial summary or
// JSON on standard output.
int RunInfo(const std::string& iface, bool json) {
    InfoAnswer description, revision, cameras;
    for (auto [query, answer] : {std::pair{kQueryDescription, &description},
                                 std::pair{kQueryRevision, &revision},
                                 std::pair{kQueryCameras, &cameras}}) {
        Herror status = QueryInfo(iface, query, answer);
        if (status != H_MSG_OK) {
            ReportStatus("info_framegrabber " + std::to_string(query), status);
            HintCheck(iface, status);
            return kExitStatus;
        }
    }
    NameList lists[] = {
        {"parameters", "parameters", kQueryParameters, {}},
        {"read-only", "read_only", kQueryReadOnly, {}},
        {"write-only", "write_only", kQueryWriteOnly, {}},
    };
    for (NameList& list : lists) {
        Herror status = QueryNames(iface, list.query, &list.names);
        if (status != H_MSG_OK) {
            ReportStatus("info_framegrabber " + std::to_string(list.query), status);
            return kExitStatus;
        }
    }
    // Only the first revision value is shown; an answer without values gives an empty text, not a
    // failure.
    const std::string revisionText = revision.values.empty() ? "" : FormatValue(revision.values[0]);
    std::vector<std::string> cameraNames;
    for (const Value& value : cameras.values) cameraNames.push_back(FormatValue(value));

    // With no camera the JSON form still ends with kExitOk, showing an empty "cameras" list and
    // giving no hint.
    if (json) {
        Json answer;
        answer["interface"] = ToUtf8(iface);
        answer["description"] = ToUtf8(description.text);
        answer["revision"] = ToUtf8(revisionText);
        answer["cameras"] = cameraNames;
        for (const NameList& list : lists) answer[list.jsonKey] = list.names;
        std::printf("%s\n", JsonLines(answer).c_str());
        return kExitOk;
    }
    PrintLabelled("interface", iface);
    PrintLabelled("description", ToUtf8(description.text));
    PrintLabelled("revision", revisionText);
    // Without cameras the interface's own text says why.
    PrintLabelled("cameras", cameraNames.empty() ? "0 (" + ToUtf8(cameras.text) + ")"
                                                 : std::to_string(cameraNames.size()));
    for (const std::string& name : cameraNames) std::printf("%*s %s\n", kLabelWidth, "", name.c_str());
    for (const NameList& list : lists) {
        PrintLabelled(list.label, std::to_string(list.names.size()));
        PrintWrapped(list.names);
    }
    if (cameraNames.empty()) {
        // Standard output may be buffered, so it is flushed to put the summary ahead of the hint.
        std::fflush(stdout);
        // All queries succeeded, so there is no failed status to pass on; kStatusNoCamera stands
        // for the empty list, and the exit code stays kExitOk.
        HintCheck(iface, kStatusNoCamera);
    }
    return kExitOk;
}

}  // namespace kbacq
