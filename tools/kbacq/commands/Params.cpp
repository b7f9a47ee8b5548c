// kbacq params: every parameter of an open camera with the interface's own metadata, as a
// table cut to the terminal or as JSON.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/Commands.h"
#include "commands/ParamAccess.h"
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

struct ParamRow {
    std::string name;
    const char* access = "rw";
    bool readable = true;
    Answer value, range, list, description;
};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string FormatRange(const std::vector<Value>& range) {
    if (range.size() != kRangeValueCount) return FormatValues(range, ", ");
    return FormatValue(range[0]) + ".." + FormatValue(range[1]) + " step " + FormatValue(range[2]) +
           ", default " + FormatValue(range[3]);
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

}  // namespace kbacq
