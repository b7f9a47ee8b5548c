// kbacq params, get and set: parameters of an open camera, with the interface's own metadata.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/Commands.h"
#include "core/Interface.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"
#include "parameters/MetadataSuffixes.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

constexpr const char* kNone = "-";
constexpr const char* kColumnGap = "  ";
// A column cut to fit the terminal keeps at least this many columns, and only when all are at
// that width do they give more, down to the second.
constexpr size_t kNarrowColumn = 12;
constexpr size_t kNarrowestColumn = 5;

// What a range leaves unsaid: values that setting takes beyond it.
const char* RangeNoteOf(const std::string& name, bool brief = false) {
    const model::ParamFacts* facts = model::FactsOf(name);
    if (facts == nullptr) return nullptr;
    return brief ? facts->briefNote : facts->note;
}

// One answer of get_framegrabber_param; 5321 for metadata means "none".
using Answer = model::MetadataAnswer;

struct ParamRow {
    std::string name;
    const char* access = "rw";
    bool readable = true;
    Answer value, range, list, description;
};

Answer Ask(int32_t handle, const std::string& name) {
    Answer answer;
    answer.status = GetParam(handle, name, &answer.values);
    return answer;
}

// The line `set` prints: NAME=VALUE as the camera reports it when it holds what was asked,
// else the assignment as typed with what happened to it, for instance
// "contrast=500: the camera keeps 100" or "shutter=1999.9: cut to the integer 1999".
std::string SetReport(const std::string& assignment, const Value& sent, const Answer& before,
                      const std::vector<Value>& after, bool* taken) {
    const std::string name = assignment.substr(0, assignment.find('='));
    const std::string held = FormatValues(after, ",");
    *taken = true;
    if (after.size() != 1) return name + "=" + held;
    // An integer parameter takes a real cut toward zero.
    Value wanted = sent;
    const bool cut =
        sent.type == DOUBLE_PAR && after[0].type == LONG_PAR && std::trunc(sent.real) != sent.real;
    if (cut) {
        wanted.type = LONG_PAR;
        wanted.integer = static_cast<int32_t>(std::trunc(sent.real));
    }
    *taken = SameValue(wanted, after[0]);
    if (*taken && !cut) return name + "=" + held;
    std::string report = assignment + ": ";
    if (cut) report += "cut to the integer " + FormatValue(wanted);
    if (*taken) return report;
    if (cut) report += ", and ";
    const bool unchanged =
        before.Present() && before.values.size() == 1 && SameValue(before.values[0], after[0]);
    return report + (unchanged ? "the camera keeps " : "the camera holds ") + held;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string FormatRange(const std::vector<Value>& range) {
    if (range.size() != kRangeValueCount) return FormatValues(range, ", ");
    return FormatValue(range[0]) + ".." + FormatValue(range[1]) + " step " + FormatValue(range[2]) +
           ", default " + FormatValue(range[3]);
}

// The four values of a range with their names, as the JSON output gives them.
std::string LabelledRange(const std::vector<Value>& range) {
    if (range.size() != kRangeValueCount) return FormatValues(range, ",");
    return "min " + FormatValue(range[0]) + ", max " + FormatValue(range[1]) + ", step " +
           FormatValue(range[2]) + ", default " + FormatValue(range[3]);
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::string Cell(const Answer& answer, std::string (*format)(const std::vector<Value>&)) {
    if (answer.Present()) return format(answer.values);
    if (answer.Failed()) return DescribeStatus(answer.status);
    return kNone;
}

std::string JoinWords(const std::vector<Value>& values) { return FormatValues(values, "|"); }
std::string JoinPlain(const std::vector<Value>& values) { return FormatValues(values, ", "); }

// The type the parameter takes, by the camera model's rule.
std::string TypeOf(const ParamRow& row) {
    model::ParamMetadata metadata;
    metadata.range = row.range;
    metadata.list = row.list;
    const int32_t type = model::TypeOf(metadata, row.value.values);
    return type != 0 ? TypeName(type) : kNone;
}

// The first `width` columns of UTF-8 text, its last one an ellipsis when text was cut.
std::string CutToWidth(const std::string& text, size_t width) {
    if (DisplayWidth(text) <= width) return text;
    std::string cut;
    size_t columns = 0;
    for (size_t i = 0; i < text.size() && columns + 1 < width; ++columns) {
        size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        cut.append(text, i, length);
        i += length;
    }
    return width > 0 ? cut + kEllipsis : cut;
}

// Narrows the `shrinkable` columns in their order, each down to kNarrowColumn before the next
// one gives anything (then again down to kNarrowestColumn), until the line fits `maxWidth` or
// none can give more.
void FitWidths(std::vector<size_t>* widths, const std::vector<size_t>& shrinkable,
               size_t maxWidth) {
    size_t total = widths->empty() ? 0 : (widths->size() - 1) * std::strlen(kColumnGap);
    for (size_t width : *widths) total += width;
    for (size_t floor : {kNarrowColumn, kNarrowestColumn}) {
        for (size_t c : shrinkable) {
            if (total <= maxWidth) return;
            size_t& width = (*widths)[c];
            if (width <= floor) continue;
            const size_t given = std::min(width - floor, total - maxWidth);
            width -= given;
            total -= given;
        }
    }
}

// `shrinkable` columns are cut to fit `maxWidth` (0: no limit).
void PrintTable(const std::vector<std::vector<std::string>>& rows,
                const std::vector<size_t>& shrinkable, size_t maxWidth) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    if (maxWidth > 0) FitWidths(&widths, shrinkable, maxWidth);
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string cell = CutToWidth(row[c], widths[c]);
            line += cell;
            // The last column is not padded, so that lines carry no trailing blanks.
            if (c + 1 < row.size())
                line += std::string(widths[c] - DisplayWidth(cell), ' ') + kColumnGap;
        }
        std::printf("%s\n", line.c_str());
    }
}

Json JsonAnswer(const Answer& answer, bool single) {
    if (!answer.Present()) return nullptr;
    if (single && answer.values.size() == 1) return JsonOf(answer.values[0]);
    return JsonOf(answer.values);
}

Json JsonRange(const Answer& range) {
    if (!range.Present() || range.values.size() != kRangeValueCount)
        return JsonAnswer(range, false);
    Json json;
    json["min"] = JsonOf(range.values[0]);
    json["max"] = JsonOf(range.values[1]);
    json["step"] = JsonOf(range.values[2]);
    json["default"] = JsonOf(range.values[3]);
    return json;
}

void PrintJson(const std::vector<ParamRow>& rows) {
    Json list = Json::array();
    for (const ParamRow& row : rows) {
        Json json;
        json["name"] = ToUtf8(row.name);
        json["access"] = row.access;
        const std::string type = TypeOf(row);
        json["type"] = type == kNone ? Json() : Json(type);
        json["value"] = JsonAnswer(row.value, true);
        if (row.value.Failed()) json["value_status"] = row.value.status;
        json["range"] = JsonRange(row.range);
        json["values"] = JsonAnswer(row.list, false);
        json["description"] = JsonAnswer(row.description, true);
        list.push_back(std::move(json));
    }
    std::printf("%s\n", JsonLines(list).c_str());
}

enum Column : size_t { kName, kAccess, kType, kValue, kRange, kValueList, kDescription };

void PrintRows(const std::vector<ParamRow>& rows, size_t maxWidth) {
    std::vector<std::vector<std::string>> table;
    table.push_back({"NAME", "ACCESS", "TYPE", "VALUE", "RANGE", "VALUES", "DESCRIPTION"});
    for (const ParamRow& row : rows) {
        std::string range = Cell(row.range, FormatRange);
        if (const char* note = RangeNoteOf(row.name, true)) range += "; " + std::string(note);
        table.push_back({row.name, row.access, TypeOf(row),
                         row.readable ? Cell(row.value, JoinPlain) : kNone, range,
                         Cell(row.list, JoinWords), Cell(row.description, JoinPlain)});
    }
    // Names, access and types stay whole: they are what a reader looks for. The description
    // gives way first, the value last.
    PrintTable(table, {kDescription, kValueList, kRange, kValue}, maxWidth);
}

// COLUMNS, where set, is the width asked for.
size_t ColumnsFromEnvironment() {
    const char* columns = std::getenv("COLUMNS");
    if (columns == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    return end != columns && *end == '\0' && value > 0 ? static_cast<size_t>(value) : 0;
}

bool OpenFor(const std::string& iface, const std::string& device, int32_t* handle) {
    OpenRequest request;
    request.iface = iface;
    request.device = device;
    return OpenAndReport(request, handle);
}

}  // namespace

size_t OutputColumns() {
    const size_t asked = ColumnsFromEnvironment();
    return asked > 0 ? asked : TerminalColumns();
}

int RunParams(const std::string& iface, const std::string& device, bool json, bool wide) {
    ParamLists lists;
    int32_t failedQuery = 0;
    if (Herror status = QueryParamLists(iface, &lists, &failedQuery); status != H_MSG_OK) {
        ReportStatus("info_framegrabber " + std::to_string(failedQuery), status);
        HintCheck(iface, status);
        return kExitStatus;
    }
    const auto& [all, readOnly, writeOnly] = lists;
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;

    std::vector<ParamRow> rows;
    int exitCode = kExitOk;
    for (const std::string& name : all) {
        ParamRow row;
        row.name = name;
        if (Contains(readOnly, name)) row.access = "r";
        if (Contains(writeOnly, name)) {
            row.access = "w";
            row.readable = false;
        }
        if (row.readable) row.value = Ask(handle, name);
        model::ParamMetadata metadata = model::ReadMetadata(handle, name);
        row.range = std::move(metadata.range);
        row.list = std::move(metadata.list);
        row.description = std::move(metadata.description);
        // A readable parameter must answer; metadata may be absent, but must not fail otherwise.
        if ((row.readable && !row.value.Present()) || row.range.Failed() || row.list.Failed() ||
            row.description.Failed())
            exitCode = kExitStatus;
        rows.push_back(std::move(row));
    }
    if (json) PrintJson(rows);
    else PrintRows(rows, wide ? 0 : OutputColumns());
    if (exitCode != kExitOk) ReportError("some parameters answered a failure (shown in the table)");
    return CloseCamera(handle, exitCode);
}

int RunGet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& names, bool json) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    Json answers = Json::object();
    for (const std::string& name : names) {
        Answer answer = Ask(handle, name);
        if (!answer.Present()) {
            std::string what = "get " + name;
            if (answer.status == kStatusUnknownParam) {
                const std::string note = AccessNote(iface, name, true);
                ReportError(what + ": " + DescribeStatus(answer.status) +
                            (note.empty() ? "" : ": " + note));
            } else {
                ReportStatus(what, answer.status);
            }
            exitCode = kExitStatus;
            continue;
        }
        if (json) {
            answers[ToUtf8(name)] = JsonAnswer(answer, true);
        } else {
            std::string text = EndsWith(name, kRangeSuffix) ? LabelledRange(answer.values)
                                                            : FormatValues(answer.values, ",");
            const std::string parameter = name.substr(0, name.size() - std::strlen(kRangeSuffix));
            if (EndsWith(name, kRangeSuffix) && RangeNoteOf(parameter) != nullptr)
                text += "; " + std::string(RangeNoteOf(parameter));
            std::printf("%s=%s\n", name.c_str(), text.c_str());
        }
    }
    if (json) std::printf("%s\n", JsonLines(answers).c_str());
    return CloseCamera(handle, exitCode);
}

int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    for (const std::string& assignment : assignments) {
        const std::string asked = assignment.substr(0, assignment.find('='));
        // Read first, so that a value the camera refused can be told from one it changed.
        const Answer before = Ask(handle, asked);
        // A preset gives the region: a region value set under one would turn it into a custom
        // region, which load does not do either.
        const Answer preset = Ask(handle, model::kPresetParam);
        if (model::IsRegionField(asked) && preset.Present() && preset.values.size() == 1 &&
            preset.values[0].type == LONG_PAR && preset.values[0].integer != model::kCustomRegion) {
            std::printf(
                "%s: not taken: the preset resolution=%d gives the region, which reads %s; "
                "to set %s, set resolution=%d first\n",
                assignment.c_str(), preset.values[0].integer,
                FormatValues(before.values, ",").c_str(), model::RegionPart(asked).c_str(),
                model::kCustomRegion);
            exitCode = kExitSomeRefused;
            continue;
        }
        std::string name;
        Value sent;
        const int result = ApplySetting(handle, assignment, &name, &sent);
        if (result != kExitOk) {
            // A value refused, as load counts it; a malformed assignment stays a usage fault.
            if (exitCode == kExitOk || result == kExitUsage)
                exitCode = result == kExitStatus ? kExitSomeRefused : result;
            const std::string note = result == kExitStatus ? AccessNote(iface, name, false) : "";
            if (!note.empty()) ReportError(note);
            continue;
        }
        // What the camera now reports; write-only and generic names cannot be read back.
        const Answer after = Ask(handle, name);
        bool taken = true;
        if (after.Present())
            std::printf("%s\n", SetReport(assignment, sent, before, after.values, &taken).c_str());
        else std::printf("%s set\n", name.c_str());
        if (!taken && exitCode == kExitOk) exitCode = kExitSomeRefused;
    }
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
