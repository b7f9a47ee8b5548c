// Settings files: their text, the order settings are applied in, and the checks a file passes
// before anything of it reaches a camera.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "core/SettingsFile.h"
#include "core/Values.h"
#include "model/CameraModel.h"

namespace kbacq {
namespace {

// Members of the file.
constexpr const char* kVersionKey = "kbacq_settings";
constexpr const char* kParametersKey = "parameters";
struct OriginMember {
    const char* key;
    std::string SettingsOrigin::*text;  // null for the bits
};
constexpr OriginMember kOriginMembers[] = {
    {"device", &SettingsOrigin::device},
    {"model", &SettingsOrigin::model},
    {"color_space", &SettingsOrigin::colorSpace},
    {"bits_per_channel", nullptr},
    {"interface", &SettingsOrigin::iface},
    {"interface_revision", &SettingsOrigin::revision},
    {"saved", &SettingsOrigin::saved},
};
constexpr const char* kBitsKey = "bits_per_channel";

// A camera's steps are 32-bit reals: a gain code times its step lies up to about 6e-8 of the value
// from the decimal it stands for (a code of 150 at a step of 0.1 reads 15.000000223517418).
constexpr double kRealTolerance = 1e-6;
// A file of many faults is not worth reading to its end.
constexpr size_t kMaxProblems = 20;

// A settings file holds a flat object of scalars; anything deeper is no settings file.
constexpr int kMaxDepth = 2;

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name or word as JSON writes it: a NUL or another control character escaped.
std::string Quoted(const std::string& text) {
    return Json(Abridged(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Line and column (both from 1) of a byte offset.
SettingsProblem PlaceOf(const std::string& text, size_t offset, std::string what) {
    SettingsProblem problem;
    problem.line = 1;
    size_t lineStart = 0;
    offset = std::min(offset, text.size());
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++problem.line;
            lineStart = i + 1;
        }
    }
    problem.column = static_cast<int>(offset - lineStart) + 1;
    problem.text = std::move(what);
    return problem;
}

// Bytes that are no UTF-8 shown as \xNN, so that no stray byte reaches a terminal.
std::string Printable(const std::string& text) {
    std::string printable;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x06 ? 2
                              : (lead >> 4) == 0x0E ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            printable.append(text, i, length);
            i += length;
        } else {
            constexpr const char* kHex = "0123456789ABCDEF";
            printable += "\\x";
            printable += kHex[lead >> 4];
            printable += kHex[lead & 0x0F];
            ++i;
        }
    }
    return printable;
}

// "little-endian" or "big-endian" for a text in UTF-16 (with or without its byte-order mark),
// which Notepad and PowerShell may write; else null. A settings file's first characters are
// ASCII, so UTF-16 shows as a NUL beside each of them.
const char* Utf16Order(const std::string& text) {
    if (text.size() < 2) return nullptr;
    if (text[0] == '\xFF' && text[1] == '\xFE') return "little-endian";
    if (text[0] == '\xFE' && text[1] == '\xFF') return "big-endian";
    if (text[0] != '\0' && text[1] == '\0') return "little-endian";
    if (text[0] == '\0' && text[1] != '\0') return "big-endian";
    return nullptr;
}

// An input iterator that notes the last byte the parser has read, so that a key can be placed.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** lastRead) : at_(at), lastRead_(lastRead) {}
    reference operator*() const {
        *lastRead_ = at_;
        return *at_;
    }
    TrackingIterator& operator++() {
        ++at_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++at_;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** lastRead_;
};

// Where each member of the file and of its parameters begins; also finds what the JSON parser
// would let pass: a name given twice, nesting deeper than a settings file has.
class PlaceFinder {
public:
    PlaceFinder(const std::string& text, const char* const* lastRead)
        : text_(text), lastRead_(lastRead) {}

    // Offset of each key's opening quote, by its name in small letters.
    std::map<std::string, size_t> top, parameters;
    std::vector<SettingsProblem> problems;

    bool null() { return Scalar(); }
    bool boolean(bool) { return Scalar(); }
    bool number_integer(Json::number_integer_t) { return Scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return Scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(); }
    bool string(Json::string_t& text) {
        RefuseNul(text);
        return Scalar();
    }
    bool binary(Json::binary_t&) { return Scalar(); }
    bool start_object(std::size_t) { return Open(); }
    bool start_array(std::size_t) { return Open(); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(Json::string_t& name) {
        const size_t offset = RefuseNul(name);
        if (depth_ == 1) {
            Note(&top, name, offset, "the file");
            inParameters_ = name == kParametersKey;
        } else if (depth_ == 2 && inParameters_) {
            Note(&parameters, name, offset, "the parameters");
        }
        return problems.size() < kMaxProblems;
    }

    bool parse_error(std::size_t position, const std::string& token, const Json::exception& error) {
        // A number beyond a double: the position is just past it.
        if (error.id == kNumberOverflow) {
            problems.push_back(PlaceOf(text_,
                                       position >= token.size() ? position - token.size() : 0,
                                       "the number " + Printable(token) +
                                           " is too large for a real (a double reaches about "
                                           "1.8e308)"));
            return false;
        }
        // nlohmann says "[json.exception.parse_error.101] parse error at line 1, column 2:
        // syntax error ..."; the place is given apart, so only the words after it are kept.
        std::string words = error.what();
        const size_t syntax = words.find("syntax error");
        const size_t tag = words.find("] ");
        if (syntax != std::string::npos) words = words.substr(syntax);
        else if (words.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
            words = words.substr(tag + 2);
        // The position counts the byte that showed the fault.
        problems.push_back(PlaceOf(text_, position > 0 ? position - 1 : 0, Printable(words)));
        return false;
    }

private:
    static constexpr int kNumberOverflow = 406;

    bool Scalar() { return true; }
    // A name or word is compared whole: one holding a NUL would be cut where the interface reads
    // it. Answers where the text starts.
    size_t RefuseNul(const std::string& text) {
        const size_t offset = QuoteStart();
        if (text.find('\0') != std::string::npos)
            problems.push_back(PlaceOf(
                text_, offset, Quoted(text) + " holds a NUL character, which no name or word has"));
        return offset;
    }
    bool Open() {
        if (++depth_ > kMaxDepth) {
            problems.push_back(PlaceOf(text_, LastOffset(), "nested deeper than a settings file"));
            return false;
        }
        return true;
    }
    bool Close() {
        if (--depth_ == 1) inParameters_ = false;
        return true;
    }
    size_t LastOffset() const { return static_cast<size_t>(*lastRead_ - text_.data()); }
    // The parser has just read a text's closing quote; its opening one is the first earlier
    // quote that no backslash escapes.
    size_t QuoteStart() const {
        size_t at = LastOffset();
        while (at > 0) {
            --at;
            if (text_[at] != '"') continue;
            size_t backslashes = 0;
            while (at > backslashes && text_[at - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return at;
        }
        return at;
    }
    void Note(std::map<std::string, size_t>* keys, const std::string& name, size_t offset,
              const char* where) {
        const auto [known, added] = keys->emplace(Lower(name), offset);
        if (added) return;
        const SettingsProblem first = PlaceOf(text_, known->second, "");
        problems.push_back(PlaceOf(text_, offset,
                                   Quoted(name) + " is named twice in " + where +
                                       " (first on line " + std::to_string(first.line) + ")"));
    }

    const std::string& text_;
    const char* const* lastRead_;
    int depth_ = 0;
    bool inParameters_ = false;
};

size_t OffsetOf(const std::map<std::string, size_t>& keys, const std::string& name) {
    const auto found = keys.find(Lower(name));
    return found != keys.end() ? found->second : 0;
}

std::string JsonKind(const Json& json) {
    if (json.is_number_integer()) return "an integer";
    if (json.is_number_float()) return "a real";
    if (json.is_string()) return "a text";
    if (json.is_boolean()) return "true or false";
    if (json.is_null()) return "null";
    return json.is_object() ? "an object" : "a list";
}

const char* Wanted(int32_t type) {
    switch (type) {
        case LONG_PAR: return "an integer";
        case DOUBLE_PAR: return "a real";
        default: return "a word";
    }
}

// The value a parameter of `type` takes from `json`, or the reason it takes none.
bool ValueFrom(const Json& json, int32_t type, Value* value, std::string* reason) {
    value->type = type;
    switch (type) {
        case LONG_PAR:
            if (json.is_number_integer()) {
                if (json.is_number_unsigned() && json.get<uint64_t>() > uint64_t(INT32_MAX)) break;
                const auto wide = json.get<int64_t>();
                if (wide < std::numeric_limits<int32_t>::min() ||
                    wide > std::numeric_limits<int32_t>::max())
                    break;
                value->integer = static_cast<int32_t>(wide);
                return true;
            }
            break;
        case DOUBLE_PAR:
            if (json.is_number()) {
                value->real = json.get<double>();
                if (std::isfinite(value->real)) return true;
                *reason = "is no finite number";
                return false;
            }
            break;
        case STRING_PAR:
            if (json.is_string()) {
                value->text = json.get<std::string>();
                return true;
            }
            break;
        default: *reason = "has a type the camera does not say"; return false;
    }
    if (type == LONG_PAR && json.is_number_integer()) {
        *reason = "does not fit a 32-bit integer";
        return false;
    }
    *reason = std::string("is ") + JsonKind(json) + ", the parameter takes " + Wanted(type);
    return false;
}

double AsReal(const Value& value) {
    return value.type == DOUBLE_PAR ? value.real : static_cast<double>(value.integer);
}

}  // namespace

bool SameWord(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool InAdvertisedRange(const Value& value, const ParamSchema& schema) {
    if (!schema.hasRange || value.type == STRING_PAR) return true;
    const double x = AsReal(value);
    const double slack =
        value.type == DOUBLE_PAR ? kRealTolerance * std::max(1.0, std::fabs(x)) : 0;
    return x >= AsReal(schema.minimum) - slack && x <= AsReal(schema.maximum) + slack;
}

bool InValueList(const Value& value, const ParamSchema& schema) {
    if (schema.words.empty() || value.type != STRING_PAR) return true;
    return std::any_of(schema.words.begin(), schema.words.end(),
                       [&](const std::string& word) { return SameWord(word, value.text); });
}

std::string NoneOfText(const ParamSchema& schema, const Value& value) {
    std::string listed;
    for (const std::string& word : schema.words) listed += (listed.empty() ? "" : ", ") + word;
    const std::string near = DidYouMean(value.text, schema.words);
    return schema.name + " " + Quoted(value.text) + " is none of " + listed +
           (near.empty() ? "" : ": " + near);
}

std::string OutsideRangeText(const ParamSchema& schema, const Value& value) {
    return schema.name + " " + FormatValue(value) + " is outside the advertised " +
           FormatValue(schema.minimum) + ".." + FormatValue(schema.maximum) + "; sent as it is";
}

void SortForApplying(std::vector<Setting>* settings) {
    std::stable_sort(settings->begin(), settings->end(), [](const Setting& a, const Setting& b) {
        return model::ApplyRank(a.name) < model::ApplyRank(b.name);
    });
}

std::string WriteSettings(const Settings& settings) {
    Json file;
    file[kVersionKey] = kSettingsVersion;
    for (const OriginMember& member : kOriginMembers) {
        if (member.text == nullptr) {
            if (settings.origin.bitsPerChannel > 0)
                file[member.key] = settings.origin.bitsPerChannel;
        } else if (!(settings.origin.*member.text).empty()) {
            file[member.key] = ToUtf8(settings.origin.*member.text);
        }
    }
    std::vector<Setting> ordered = settings.values;
    SortForApplying(&ordered);
    Json parameters = Json::object();
    for (const Setting& setting : ordered) parameters[ToUtf8(setting.name)] = JsonOf(setting.value);
    file[kParametersKey] = std::move(parameters);
    return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ReadSettings(const std::string& text, const std::vector<ParamSchema>* schema,
                  Settings* settings, std::vector<SettingsProblem>* problems) {
    problems->clear();
    if (const char* order = Utf16Order(text)) {
        problems->push_back(PlaceOf(text, 0,
                                    std::string("the file is UTF-16 (") + order +
                                        ") text; kbacq reads UTF-8: save it as UTF-8"));
        return false;
    }
    const char* lastRead = text.data();
    PlaceFinder places(text, &lastRead);
    Json::sax_parse(TrackingIterator(text.data(), &lastRead),
                    TrackingIterator(text.data() + text.size(), &lastRead), &places);
    if (!places.problems.empty()) {
        *problems = places.problems;
        if (problems->size() >= kMaxProblems)
            problems->push_back(PlaceOf(text, static_cast<size_t>(lastRead - text.data()),
                                        "more faults than these; the rest unread"));
        return false;
    }
    // The parser takes a NUL byte for the end of its input; what follows it is no white space.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        problems->push_back(PlaceOf(
            text, nul, "a NUL byte after the settings; nothing but white space may follow them"));
        return false;
    }
    // The text is sound JSON now; this parse cannot fail.
    const Json file = Json::parse(text, nullptr, false);
    if (!file.is_object()) {
        problems->push_back(PlaceOf(text, 0, "not a settings file: the file is no JSON object"));
        return false;
    }
    Settings read;
    const auto version = file.find(kVersionKey);
    if (version == file.end()) {
        problems->push_back(PlaceOf(text, 0,
                                    std::string("not a settings file: no \"") + kVersionKey +
                                        "\": " + std::to_string(kSettingsVersion)));
    } else if (!version->is_number_integer() || version->get<int64_t>() != kSettingsVersion) {
        problems->push_back(PlaceOf(text, OffsetOf(places.top, kVersionKey),
                                    std::string("\"") + kVersionKey + "\" is " + version->dump() +
                                        "; this kbacq reads version " +
                                        std::to_string(kSettingsVersion)));
    }
    for (const OriginMember& member : kOriginMembers) {
        const auto found = file.find(member.key);
        if (found == file.end()) continue;
        const size_t offset = OffsetOf(places.top, member.key);
        if (member.text == nullptr) {
            Value bits;
            std::string reason;
            if (!ValueFrom(*found, LONG_PAR, &bits, &reason))
                problems->push_back(
                    PlaceOf(text, offset, std::string("\"") + kBitsKey + "\" " + reason));
            read.origin.bitsPerChannel = bits.integer;
        } else if (found->is_string()) {
            read.origin.*member.text = found->get<std::string>();
        } else {
            problems->push_back(PlaceOf(
                text, offset,
                std::string("\"") + member.key + "\" is " + JsonKind(*found) + ", not a text"));
        }
    }
    const auto parameters = file.find(kParametersKey);
    if (parameters == file.end() || !parameters->is_object()) {
        const size_t offset = parameters == file.end() ? 0 : OffsetOf(places.top, kParametersKey);
        problems->push_back(
            PlaceOf(text, offset,
                    std::string("no \"") + kParametersKey + "\" object of NAME: VALUE members"));
    } else if (schema != nullptr) {
        for (const auto& item : parameters->items()) {
            if (problems->size() >= kMaxProblems) break;
            const std::string& name = item.key();
            const Json& json = item.value();
            const size_t offset = OffsetOf(places.parameters, name);
            const auto known =
                std::find_if(schema->begin(), schema->end(),
                             [&](const ParamSchema& row) { return SameWord(row.name, name); });
            if (known == schema->end()) {
                problems->push_back(PlaceOf(
                    text, offset, Quoted(name) + " is no parameter this camera reads and writes"));
                continue;
            }
            Setting setting;
            setting.name = known->name;
            const SettingsProblem place = PlaceOf(text, offset, "");
            setting.line = place.line;
            setting.column = place.column;
            std::string reason;
            if (!ValueFrom(json, known->type, &setting.value, &reason)) {
                problems->push_back(PlaceOf(text, offset, known->name + " " + reason));
                continue;
            }
            if (!InValueList(setting.value, *known)) {
                problems->push_back(PlaceOf(text, offset, NoneOfText(*known, setting.value)));
                continue;
            }
            // A range says what the camera offers; the interface checks none, and a camera may
            // hold more (its lowest gain at a step of 0.3 is 0.9), so reading back decides.
            if (!InAdvertisedRange(setting.value, *known))
                read.warnings.push_back(
                    PlaceOf(text, offset, OutsideRangeText(*known, setting.value)));
            read.values.push_back(std::move(setting));
        }
    }
    if (problems->size() >= kMaxProblems)
        problems->push_back(PlaceOf(text, text.size(), "more faults than these; the rest unread"));
    if (!problems->empty()) return false;
    SortForApplying(&read.values);
    *settings = std::move(read);
    return true;
}

bool SameValue(const Value& wanted, const Value& read) {
    if (wanted.type == STRING_PAR || read.type == STRING_PAR)
        return wanted.type == read.type && SameWord(wanted.text, read.text);
    if (wanted.type == LONG_PAR && read.type == LONG_PAR) return wanted.integer == read.integer;
    // Reals read back through a step or a factor of 100 may differ from a text in the last bits.
    const double x = AsReal(wanted), y = AsReal(read);
    return std::fabs(x - y) <= kRealTolerance * std::max(1.0, std::fabs(x));
}

}  // namespace kbacq
