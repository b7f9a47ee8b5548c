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

// The UTF-8 characters of `text`, each with its bytes.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// `text` in lines of at most `width` columns, broken at blanks; a word wider than `width` keeps
// a line of its own, whole. Every character stays but the blanks at a break.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line, word, blanks;
    size_t lineWidth = 0, wordWidth = 0;
    auto endWord = [&] {
        if (word.empty()) return;
        if (!line.empty() && lineWidth + blanks.size() + wordWidth > width) {
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
        }
        if (!line.empty()) {
            line += blanks;
            lineWidth += blanks.size();
        }
        line += word;
        lineWidth += wordWidth;
        word.clear();
        wordWidth = 0;
        blanks.clear();
    };
    for (const std::string& character : Characters(text)) {
        if (character == " ") {
            endWord();
            blanks += ' ';
            continue;
        }
        word += character;
        wordWidth += DisplayWidth(character);
    }
    endWord();
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

size_t LineWidth(const std::vector<size_t>& widths) {
    size_t total = widths.empty() ? 0 : (widths.size() - 1) * std::strlen(kColumnGap);
    for (size_t width : widths) total += width;
    return total;
}

// The columns' widths: each its widest cell.
std::vector<size_t> ColumnWidths(const std::vector<std::vector<std::string>>& rows, size_t count) {
    std::vector<size_t> widths(count, 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size() && c < count; ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    return widths;
}

// One table line of the first `widths.size()` cells of `row`; the last cell is not padded, so
// that lines carry no trailing blanks.
std::string TableLine(const std::vector<std::string>& row, const std::vector<size_t>& widths) {
    std::string line;
    for (size_t c = 0; c < widths.size() && c < row.size(); ++c) {
        line += row[c];
        if (c + 1 < widths.size())
            line += std::string(widths[c] - DisplayWidth(row[c]), ' ') + kColumnGap;
    }
    return line;
}

// A column narrower than this wraps its text into too many lines to read: below it the
// description leaves the table for lines of its own.
constexpr size_t kNarrowestDescription = 30;
constexpr const char* kIndent = "    ";

// The table in `maxWidth` columns (0: no limit), every value whole: the rows one line each
// where they fit; else the description, the last column, wrapped within its column; else, at
// a narrow width, NAME, ACCESS, TYPE and VALUE as a table and the range, the value list and the
// description each on lines of their own below the row, the description wrapped.
void PrintTable(const std::vector<std::vector<std::string>>& rows, size_t maxWidth,
                const std::vector<std::string>& labels, size_t tableColumns) {
    const size_t columns = rows.front().size();
    const std::vector<size_t> widths = ColumnWidths(rows, columns);
    if (maxWidth == 0 || LineWidth(widths) <= maxWidth) {
        for (const auto& row : rows) std::printf("%s\n", TableLine(row, widths).c_str());
        return;
    }
    std::vector<size_t> before(widths.begin(), widths.end() - 1);
    const size_t beforeWidth = LineWidth(before) + std::strlen(kColumnGap);
    if (beforeWidth + kNarrowestDescription <= maxWidth) {
        const size_t descriptionWidth = maxWidth - beforeWidth;
        for (const auto& row : rows) {
            const std::vector<std::string> parts = Wrapped(row.back(), descriptionWidth);
            std::vector<std::string> cells(row.begin(), row.end() - 1);
            std::vector<size_t> all = before;
            all.push_back(descriptionWidth);
            cells.push_back(parts.front());
            std::printf("%s\n", TableLine(cells, all).c_str());
            for (size_t i = 1; i < parts.size(); ++i)
                std::printf("%s%s\n", std::string(beforeWidth, ' ').c_str(), parts[i].c_str());
        }
        return;
    }
    const std::vector<size_t> tableWidths(widths.begin(), widths.begin() + tableColumns);
    const size_t textWidth = maxWidth > std::strlen(kIndent) ? maxWidth - std::strlen(kIndent) : 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::printf("%s\n", TableLine(row, tableWidths).c_str());
        // The header names the columns of the table only.
        if (r == 0) continue;
        for (size_t c = tableColumns; c < columns; ++c) {
            if (row[c] == kNone) continue;
            const std::string text = labels[c].empty() ? row[c] : labels[c] + " " + row[c];
            // The range and the value list are values: whole, on one line.
            const std::vector<std::string> parts =
                labels[c].empty() ? Wrapped(text, textWidth) : std::vector<std::string>{text};
            for (const std::string& part : parts) std::printf("%s%s\n", kIndent, part.c_str());
        }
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
    // At a narrow width the columns after VALUE leave the table for lines of their own, each
    // labelled but the description.
    PrintTable(table, maxWidth, {"", "", "", "", "range", "values", ""}, kRange);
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
