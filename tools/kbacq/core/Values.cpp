// Control values: copying them out of HALCON's records, parsing and formatting them, their JSON,
// and the UTF-8 form of texts.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/Values.h"

namespace kbacq {
namespace {

// Moves control values between HALCON's records, an owning Value, text and JSON, and prepares
// texts for messages. A value read goes through ValueOf, then FormatValue or JsonOf, where strings
// pass ToUtf8; a value typed goes through ParseValue, then RecordOf, whose record borrows the
// Value's text, so the Value must outlive its use. The printed JSON comes from JsonInline, which
// JsonLines calls for each member. Suggestions for mistyped names rank candidates by edit
// distance.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `text`, or 0.
size_t Utf8SequenceLength(const unsigned char* text, size_t available) {
    // Read before `available` is looked at, so callers must have at least one byte left; both
    // loops below stop at the text's size.
    const unsigned char lead = text[0];
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) return 1;
    // The high bits of the lead byte give the length and the rest start the code: 0xC3 gives
    // length 2 and code 3. A stray continuation byte such as 0x80 fits no case and returns 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else return 0;
    // A character cut off by the end of the text is invalid; testing first keeps the loop from
    // reading past the end.
    if (length > available) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for C3 A9, 3 * 64 + 0x29 gives 0xE9.
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Indexed by length. A code below its entry would fit in fewer bytes, so the overlong C0 80
    // (code 0, below 0x80) is refused, as are surrogates and codes past Unicode's end.
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool IsUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string ReplaceInvalid(const std::string& text) {
    std::string result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            // One mark per bad byte, then decoding resumes at the next byte, so what follows a
            // broken character survives: E2 82 41 becomes two marks and "A".
            result += kReplacementCharacter;
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

bool ParseInteger(const std::string& text, int32_t* value) {
    const char* begin = text.c_str();
    if (*begin == '+') ++begin;
    const char* end = text.c_str() + text.size();
    if (begin == end) return false;
    auto [last, error] = std::from_chars(begin, end, *value);
    // The whole text must be used: "12a" fails, and so does 3000000000, which overflows 32 bits.
    // For "12a" `value` already holds 12 by then, so only the result tells whether it counts.
    return error == std::errc() && last == end;
}

bool ParseReal(const std::string& text, double* value) {
    // Numbers only: words such as "nan" or "inf" stay words.
    if (text.empty() || text.find_first_of("0123456789") == std::string::npos) return false;
    // strtod alone would also take leading blanks and hexadecimal such as 0x10.
    if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // "1.2.3" stops before the end and 1e999 is out of range; both leave `value` untouched.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

std::string FormatReal(double real) {
    if (!std::isfinite(real)) return std::isnan(real) ? "nan" : (real > 0 ? "inf" : "-inf");
    std::array<char, 64> buffer{};
    // Without a precision, to_chars gives the shortest text that reads back as the same double:
    // 0.1 gives "0.1", and 5.0 gives "5", which the suffix below turns into "5.0".
    auto [last, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), real);
    if (error != std::errc()) return "?";
    std::string text(buffer.data(), last);
    // A real keeps a mark of its type, so that 1.0 does not read as the integer 1.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// The type decides which member of `par` is read. A type not known here keeps its number alone,
// which FormatValue shows as "(type N)"; a null string becomes an empty one.
Value ValueOf(const Hcpar& record) {
    Value value;
    value.type = record.type;
    switch (record.type) {
        case LONG_PAR: value.integer = record.par.l; break;
        case DOUBLE_PAR: value.real = record.par.f; break;
        case STRING_PAR: value.text = record.par.s != nullptr ? record.par.s : ""; break;
        default: break;
    }
    return value;
}

std::vector<Value> ValuesOf(const Hcpar* records, int32_t count) {
    std::vector<Value> values;
    // Null records give an empty list whatever `count` says.
    if (records == nullptr) return values;
    for (int32_t i = 0; i < count; ++i) values.push_back(ValueOf(records[i]));
    return values;
}

const char* TypeName(int32_t type) {
    switch (type) {
        case LONG_PAR: return "integer";
        case DOUBLE_PAR: return "real";
        case STRING_PAR: return "string";
        default: return "unknown";
    }
}

std::string FormatValue(const Value& value) {
    switch (value.type) {
        case LONG_PAR: return std::to_string(value.integer);
        case DOUBLE_PAR: return FormatReal(value.real);
        case STRING_PAR: return ToUtf8(value.text);
        default: return "(type " + std::to_string(value.type) + ")";
    }
}

std::string FormatValues(const std::vector<Value>& values, const char* separator) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += FormatValue(values[i]);
    }
    return text;
}

Json JsonOf(const Value& value) {
    switch (value.type) {
        case LONG_PAR: return value.integer;
        // JSON has no form for NaN or infinities.
        case DOUBLE_PAR: return std::isfinite(value.real) ? Json(value.real) : Json();
        case STRING_PAR: return ToUtf8(value.text);
        default: return Json();
    }
}

Json JsonOf(const std::vector<Value>& values) {
    // Made an array from the start, so that no values print as [] and not as null.
    Json array = Json::array();
    for (const Value& value : values) array.push_back(JsonOf(value));
    return array;
}

// Recurses by hand because dump() on one line puts no blanks after commas and colons. Keys are
// dumped to get their quotes and escapes, without the replacement that texts get, so they must be
// UTF-8.
std::string JsonInline(const Json& json) {
    std::string text;
    if (json.is_object()) {
        for (const auto& [key, member] : json.items())
            text += (text.empty() ? "" : ", ") + Json(key).dump() + ": " + JsonInline(member);
        return "{" + text + "}";
    }
    if (json.is_array()) {
        for (const Json& element : json) text += (text.empty() ? "" : ", ") + JsonInline(element);
        return "[" + text + "]";
    }
    // Texts are UTF-8 by the time they get here; a byte that is not still gives output.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonLines(const Json& json, const std::vector<std::string>& expanded) {
    if (!json.is_object() && !json.is_array()) return JsonInline(json);
    const bool object = json.is_object();
    std::string text = object ? "{" : "[";
    bool first = true;
    // For an array, items() gives the index as the key; that is why the key is written, and looked
    // up in `expanded`, for objects alone.
    for (const auto& [key, member] : json.items()) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        if (object) text += Json(key).dump() + ": ";
        const bool apart = object && member.is_array() && !member.empty() &&
                           std::find(expanded.begin(), expanded.end(), key) != expanded.end();
        if (!apart) {
            text += JsonInline(member);
            continue;
        }
        std::string elements;
        for (const Json& element : member)
            elements += (elements.empty() ? "\n    " : ",\n    ") + JsonInline(element);
        text += "[" + elements + "\n  ]";
    }
    // An empty object or array closes on the line it opened, as {} or [].
    if (!first) text += "\n";
    return text + (object ? "}" : "]");
}

bool ParseValue(const std::string& text, int32_t type, Value* value) {
    // Filled first and moved out at the end, so a text that does not fit leaves the caller's value
    // as it was.
    Value parsed;
    switch (type) {
        case LONG_PAR:
            parsed.type = LONG_PAR;
            if (!ParseInteger(text, &parsed.integer)) return false;
            break;
        case DOUBLE_PAR:
            parsed.type = DOUBLE_PAR;
            if (!ParseReal(text, &parsed.real)) return false;
            break;
        case STRING_PAR:
            parsed.type = STRING_PAR;
            parsed.text = text;
            break;
        default:
            // Integers are tried first, since "5" would pass as a real too. 3000000000 does not
            // fit 32 bits and so becomes a real; "12abc" fits neither and becomes a word.
            if (ParseInteger(text, &parsed.integer)) parsed.type = LONG_PAR;
            else if (ParseReal(text, &parsed.real)) parsed.type = DOUBLE_PAR;
            else {
                parsed.type = STRING_PAR;
                parsed.text = text;
            }
            break;
    }
    *value = std::move(parsed);
    return true;
}

Hcpar RecordOf(const Value& value) {
    Hcpar record{};
    record.type = value.type;
    switch (value.type) {
        case LONG_PAR: record.par.l = value.integer; break;
        case DOUBLE_PAR: record.par.f = value.real; break;
        // The pointer holds only as long as the value's text is neither changed nor destroyed.
        default: record.par.s = value.text.c_str(); break;
    }
    return record;
}

std::string ToUtf8(const std::string& text) {
    // Tested before the code page, because UTF-8 bytes can also form valid characters there and
    // would come out as other text.
    if (IsUtf8(text)) return text;
    std::string converted;
    if (ConvertCodePage(text, &converted)) return converted;
    return ReplaceInvalid(text);
}

size_t DisplayWidth(const std::string& text) {
    // Counts the bytes that start a character: C3 A9 is two bytes but one column.
    size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

std::string Abridged(const std::string& text) {
    if (text.size() <= kMaxQuotedBytes) return text;
    // text[cut] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte: one at bytes 62 to 64 is dropped whole, with the cut at 62.
    size_t cut = kMaxQuotedBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + kEllipsis;
}

namespace {

// Slips allowed for a typed name of `length` bytes: one in a short name, one more every four
// letters, at most three.
size_t SlipsAllowed(size_t length) { return std::min<size_t>(3, 1 + length / 4); }

// Folds ASCII letters alone, whatever the locale; bytes of multi-byte characters stay as they are.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits between `a` and `b` without regard to letter case, a swap of neighbours counting one
// (the restricted Damerau-Levenshtein distance).
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i bytes of `a` into the first j of `b`; row and
    // column 0 stand for an empty text.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = FoldCase(a[i - 1]) == FoldCase(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap costs one edit on top of the texts before the pair, so "shuttre" is 1 away
            // from "shutter", not 2.
            if (i > 1 && j > 1 && FoldCase(a[i - 1]) == FoldCase(b[j - 2]) &&
                FoldCase(a[i - 2]) == FoldCase(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

bool StartsWithFolded(const std::string& name, const std::string& start) {
    if (start.size() > name.size()) return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (FoldCase(name[i]) != FoldCase(start[i])) return false;
    return true;
}

// A start of a name this long is taken for the name.
constexpr size_t kShortestStart = 3;

}  // namespace

std::vector<std::string> NearNames(const std::string& typed, const std::vector<std::string>& names,
                                   size_t most) {
    // Three letters allow 1 slip, seven allow 2, and eight or more allow 3.
    const size_t allowed = SlipsAllowed(typed.size());
    std::vector<std::pair<size_t, std::string>> near;
    for (const std::string& name : names) {
        // A name whose length differs by more than the slips allowed is never near; the
        // distance is not computed for it, however long the typed text.
        const size_t apart =
            name.size() > typed.size() ? name.size() - typed.size() : typed.size() - name.size();
        // Starts past the limit, so a name skipped for its length can still match as a start:
        // "shut" allows 2 slips and "shutter" is 3 longer, yet it is kept at distance 2.
        size_t distance = allowed + 1;
        if (apart <= allowed) distance = EditDistance(typed, name);
        // The same name in any letter case is no suggestion.
        if (distance == 0) continue;
        // A start counts as the farthest slip: a near spelling ranks before it.
        if (distance > allowed && typed.size() >= kShortestStart && StartsWithFolded(name, typed))
            distance = allowed;
        if (distance <= allowed) near.emplace_back(distance, name);
    }
    // Stable, so names equally near keep the order of `names`.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nearest;
    for (const auto& [distance, name] : near) {
        if (nearest.size() == most) break;
        nearest.push_back(name);
    }
    return nearest;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const std::vector<std::string> near = NearNames(typed, names);
    if (near.empty()) return "";
    // Three names read "did you mean A, B or C?".
    std::string text = "did you mean ";
    for (size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    return text + "?";
}

std::string DescribeFrame(const Himage* images, int32_t count, FrameWords words) {
    if (count < 1 || images == nullptr) return "no image";
    const std::string size =
        std::to_string(images[0].width) + "x" + std::to_string(images[0].height);
    // Size and depth come from the first image alone and are taken to hold for every channel.
    const int bits = images[0].kind == UINT2_IMAGE ? 16 : 8;
    if (words == FrameWords::Named)
        return size + " " + (count == 1 ? "gray" : "rgb") + " " + std::to_string(bits) + "-bit";
    return size + ", " + std::to_string(count) + (count == 1 ? " channel" : " channels") + " of " +
           std::to_string(bits) + " bits";
}

}  // namespace kbacq
