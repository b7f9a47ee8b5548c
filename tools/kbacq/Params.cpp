// kbacq params, get and set: parameters of an open camera, with the interface's own metadata.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kbacq.h"

namespace kbacq {
namespace {

// Backs three commands that list, read and write camera parameters. Each one opens the camera
// through OpenFor, does its work on the handle, and returns through CloseCamera with the exit code
// gathered so far. Parameter reads go through Ask, which packs status and values into an Answer,
// so that the table and JSON printers can tell a value, an absent one and a failure apart. Listing
// collects all rows before it prints, because column widths depend on every row. Metadata is read
// as ordinary parameters whose names carry the suffixes below.
constexpr const char* kRangeSuffix = "_range";
constexpr const char* kValuesSuffix = "_values";
constexpr const char* kDescriptionSuffix = "_description";
constexpr size_t kRangeCount = 4;  // minimum, maximum, step, default
// Doubles as a marker: TypeOf returns it when no type is known, and PrintJson compares against it
// to write null. Changing it changes the table only, as long as both keep using this constant.
constexpr const char* kNone = "-";
constexpr const char* kColumnGap = "  ";

// One answer of get_framegrabber_param; 5321 for metadata means "none".
struct Answer {
    // Starts as "none", so an Answer that was never asked for is neither Present nor Failed. The
    // value of a write-only parameter relies on this.
    Herror status = kStatusUnknownParam;
    std::vector<Value> values;
    bool Present() const { return status == H_MSG_OK; }
    bool Failed() const { return status != H_MSG_OK && status != kStatusUnknownParam; }
};

// One listed parameter with its metadata. When readable is false, value is never asked for and
// keeps its default "none" state.
struct ParamRow {
    std::string name;
    const char* access = "rw";
    bool readable = true;
    Answer value, range, list, description;
};

// Reports nothing itself; the status stays in the Answer and the caller decides whether absence is
// an error. RunGet treats an unknown name as a failure, while RunParams accepts it for metadata.
Answer Ask(int32_t handle, const std::string& name) {
    Answer answer;
    answer.status = GetParam(handle, name, &answer.values);
    return answer;
}

// Reals read back through a step or a factor of 100 may differ from the text in the last bits.
constexpr double kRealTolerance = 1e-9;

// Strings match without regard to case, and a string never equals a number. Integers and reals are
// compared as doubles, so 5 equals 5.0.
bool SameValue(const Value& a, const Value& b) {
    if (a.type == STRING_PAR || b.type == STRING_PAR)
        return a.type == b.type && strcasecmp(a.text.c_str(), b.text.c_str()) == 0;
    const double x = a.type == DOUBLE_PAR ? a.real : a.integer;
    const double y = b.type == DOUBLE_PAR ? b.real : b.integer;
    // The tolerance is relative above 1 and absolute below it: for x = 2000 it is 2e-6, for x =
    // 0.01 it is 1e-9. Without the floor of 1.0, values near zero would need an almost exact
    // match.
    return std::fabs(x - y) <= kRealTolerance * std::max(1.0, std::fabs(x));
}

// The line `set` prints: NAME=VALUE as the camera reports it when it holds what was asked,
// else the assignment as typed with what happened to it, for instance
// "contrast=500: the camera keeps 100" or "shutter=1999.9: cut to the integer 1999".
std::string SetReport(const std::string& assignment, const Value& sent, const Answer& before,
                      const std::vector<Value>& after) {
    const std::string name = assignment.substr(0, assignment.find('='));
    const std::string held = FormatValues(after, ",");
    // With no value or several there is nothing to compare one to one, so the reported values are
    // printed without a verdict.
    if (after.size() != 1) return name + "=" + held;
    // An integer parameter takes a real cut toward zero.
    Value wanted = sent;
    // Only a real with a fractional part counts as cut. Sending 5.0 to an integer parameter that
    // then holds 5 is reported plainly as taken.
    const bool cut = sent.type == DOUBLE_PAR && after[0].type == LONG_PAR &&
                     std::trunc(sent.real) != sent.real;
    if (cut) {
        wanted.type = LONG_PAR;
        wanted.integer = static_cast<int32_t>(std::trunc(sent.real));
    }
    // Compared after the cut, so 1999.9 counts as taken when the camera holds 1999. If it holds
    // 1000 instead, the report reads "cut to the integer 1999, and the camera keeps 1000" when it
    // held 1000 before, and "holds" when it did not.
    const bool taken = SameValue(wanted, after[0]);
    if (taken && !cut) return name + "=" + held;
    std::string report = assignment + ": ";
    if (cut) report += "cut to the integer " + FormatValue(wanted);
    if (taken) return report;
    if (cut) report += ", and ";
    const bool unchanged = before.Present() && before.values.size() == 1 &&
                           SameValue(before.values[0], after[0]);
    return report + (unchanged ? "the camera keeps " : "the camera holds ") + held;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Four integers 0, 255, 1, 128 become "0..255 step 1, default 128". Any other count is listed
// plainly, since the positions then have no known meaning.
std::string FormatRange(const std::vector<Value>& range) {
    if (range.size() != kRangeCount) return FormatValues(range, ", ");
    return FormatValue(range[0]) + ".." + FormatValue(range[1]) + " step " +
           FormatValue(range[2]) + ", default " + FormatValue(range[3]);
}

// Gives the formatted values, the status text for a real failure, or the dash for "none", so a
// failure stays visible in its own column.
std::string Cell(const Answer& answer, std::string (*format)(const std::vector<Value>&)) {
    if (answer.Present()) return format(answer.values);
    if (answer.Failed()) return DescribeStatus(answer.status);
    return kNone;
}

std::string JoinWords(const std::vector<Value>& values) { return FormatValues(values, "|"); }
std::string JoinPlain(const std::vector<Value>& values) { return FormatValues(values, ", "); }

// The type that reading answers, else the one the metadata is given in.
std::string TypeOf(const ParamRow& row) {
    // The order matters: the value's own type wins, and range and list serve only when it is
    // missing, as for write-only parameters. An answer that is present but empty is passed over.
    for (const Answer* answer : {&row.value, &row.range, &row.list})
        if (answer->Present() && !answer->values.empty()) return TypeName(answer->values[0].type);
    return kNone;
}

// Takes two passes, the first to find the widest cell of each column and the second to pad.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        // Measured with DisplayWidth, not size(), and the padding below must use the same measure.
        // Each width is then at least that of its cell, so the unsigned subtraction cannot wrap.
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The last column is not padded, so that lines carry no trailing blanks.
            if (c + 1 < row.size()) line += std::string(widths[c] - DisplayWidth(row[c]), ' ') + kColumnGap;
        }
        std::printf("%s\n", line.c_str());
    }
}

// With single set, exactly one value is written bare; several, or none, still give an array. An
// absent and a failed answer both become null.
std::string JsonAnswer(const Answer& answer, bool single) {
    if (!answer.Present()) return "null";
    if (single && answer.values.size() == 1) return JsonValue(answer.values[0]);
    std::string json = "[";
    for (size_t i = 0; i < answer.values.size(); ++i)
        json += (i > 0 ? ", " : "") + JsonValue(answer.values[i]);
    return json + "]";
}

// Names the four fields only when all four are there; otherwise it falls back to null or a plain
// array.
std::string JsonRange(const Answer& range) {
    if (!range.Present() || range.values.size() != kRangeCount) return JsonAnswer(range, false);
    return "{\"min\": " + JsonValue(range.values[0]) + ", \"max\": " + JsonValue(range.values[1]) +
           ", \"step\": " + JsonValue(range.values[2]) + ", \"default\": " +
           JsonValue(range.values[3]) + "}";
}

void PrintJson(const std::vector<ParamRow>& rows) {
    std::printf("[\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamRow& row = rows[i];
        std::string json = "  {\"name\": " + JsonString(row.name) + ", \"access\": \"" +
                           row.access + "\", \"type\": ";
        const std::string type = TypeOf(row);
        json += type == kNone ? "null" : "\"" + type + "\"";
        json += ", \"value\": " + JsonAnswer(row.value, true);
        // A null value alone would not tell a failed read from a write-only parameter, so the
        // status is added for failures only.
        if (row.value.Failed()) json += ", \"value_status\": " + std::to_string(row.value.status);
        json += ", \"range\": " + JsonRange(row.range);
        json += ", \"values\": " + JsonAnswer(row.list, false);
        json += ", \"description\": " + JsonAnswer(row.description, true) + "}";
        std::printf("%s%s\n", json.c_str(), i + 1 < rows.size() ? "," : "");
    }
    std::printf("]\n");
}

void PrintRows(const std::vector<ParamRow>& rows) {
    std::vector<std::vector<std::string>> table;
    table.push_back({"NAME", "ACCESS", "TYPE", "VALUE", "RANGE", "VALUES", "DESCRIPTION"});
    for (const ParamRow& row : rows) {
        table.push_back({row.name, row.access, TypeOf(row),
                         row.readable ? Cell(row.value, JoinPlain) : kNone,
                         Cell(row.range, FormatRange), Cell(row.list, JoinWords),
                         Cell(row.description, JoinPlain)});
    }
    PrintTable(table);
}

// The handle may be used only when this returns true. From then on the caller must leave through
// CloseCamera.
bool OpenFor(const std::string& iface, const std::string& device, int32_t* handle) {
    OpenRequest request;
    request.iface = iface;
    request.device = device;
    Herror status = OpenCamera(request, handle);
    if (status == H_MSG_OK) return true;
    ReportStatus("open_framegrabber " + iface + " device " + device, status);
    HintCheck(iface, status);
    return false;
}

}  // namespace

int RunParams(const std::string& iface, const std::string& device, bool json) {
    std::vector<std::string> all, readOnly, writeOnly;
    // The three name lists are fetched by interface, before any camera is open, so the early
    // return here has nothing to close.
    for (auto [query, names] : {std::pair{kQueryParameters, &all}, std::pair{kQueryReadOnly, &readOnly},
                                std::pair{kQueryWriteOnly, &writeOnly}}) {
        Herror status = QueryNames(iface, query, names);
        if (status != H_MSG_OK) {
            ReportStatus("info_framegrabber " + std::to_string(query), status);
            HintCheck(iface, status);
            return kExitStatus;
        }
    }
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;

    std::vector<ParamRow> rows;
    int exitCode = kExitOk;
    for (const std::string& name : all) {
        ParamRow row;
        row.name = name;
        if (Contains(readOnly, name)) row.access = "r";
        // Checked after read-only, so a name in both lists ends up as "w" and is not read.
        if (Contains(writeOnly, name)) {
            row.access = "w";
            row.readable = false;
        }
        if (row.readable) row.value = Ask(handle, name);
        row.range = Ask(handle, name + kRangeSuffix);
        row.list = Ask(handle, name + kValuesSuffix);
        row.description = Ask(handle, name + kDescriptionSuffix);
        // A readable parameter must answer; metadata may be absent, but must not fail otherwise.
        if ((row.readable && !row.value.Present()) || row.range.Failed() || row.list.Failed() ||
            row.description.Failed())
            exitCode = kExitStatus;
        // A failing parameter still gets its row, and the loop goes on to the rest.
        rows.push_back(std::move(row));
    }
    if (json) PrintJson(rows);
    else PrintRows(rows);
    if (exitCode != kExitOk) ReportError("some parameters answered a failure (shown in the table)");
    return CloseCamera(handle, exitCode);
}

int RunGet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& names, bool json) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    // Collected first, so that commas fall only between names that answered. A failed name is
    // reported and left out, and the object stays well formed even if none answers.
    std::string jsonText;
    for (const std::string& name : names) {
        Answer answer = Ask(handle, name);
        if (!answer.Present()) {
            ReportStatus("get " + name, answer.status);
            exitCode = kExitStatus;
            continue;
        }
        if (json) {
            jsonText += std::string(jsonText.empty() ? "" : ",\n") + "  " + JsonString(name) + ": " +
                        JsonAnswer(answer, true);
        } else {
            std::printf("%s=%s\n", name.c_str(), FormatValues(answer.values, ",").c_str());
        }
    }
    if (json) std::printf("{\n%s\n}\n", jsonText.c_str());
    return CloseCamera(handle, exitCode);
}

// Applies the assignments in the order given. A failed one does not stop the later ones or undo
// those before it.
int RunSet(const std::string& iface, const std::string& device,
           const std::vector<std::string>& assignments) {
    int32_t handle = 0;
    if (!OpenFor(iface, device, &handle)) return kExitStatus;
    int exitCode = kExitOk;
    for (const std::string& assignment : assignments) {
        const std::string asked = assignment.substr(0, assignment.find('='));
        // Read first, so that a value the camera refused can be told from one it changed.
        const Answer before = Ask(handle, asked);
        std::string name;
        Value sent;
        // Fills in the name and the value sent, which the read-back and SetReport below depend on.
        const int result = ApplySetting(handle, assignment, &name, &sent);
        if (result != kExitOk) {
            // Keeps the code of the first failure; later ones do not overwrite it.
            if (exitCode == kExitOk) exitCode = result;
            continue;
        }
        // What the camera now reports; write-only and generic names cannot be read back.
        const Answer after = Ask(handle, name);
        // A failed read-back is not an error here: the setting was accepted, so only "set" is
        // printed and the exit code stays as it was.
        if (after.Present())
            std::printf("%s\n", SetReport(assignment, sent, before, after.values).c_str());
        else
            std::printf("%s set\n", name.c_str());
    }
    return CloseCamera(handle, exitCode);
}

}  // namespace kbacq
