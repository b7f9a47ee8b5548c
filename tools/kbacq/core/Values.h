// Control values copied out of HALCON's records, parsed, formatted and as JSON; texts for display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "halcon/standin.h"

namespace kbacq {

using Json = nlohmann::ordered_json;

// One control value, copied out of HALCON's record so that it outlives the answer.
struct Value {
    int32_t type = 0;  // LONG_PAR, DOUBLE_PAR or STRING_PAR
    int32_t integer = 0;
    double real = 0.0;
    std::string text;
};

Value ValueOf(const Hcpar& record);
std::vector<Value> ValuesOf(const Hcpar* records, int32_t count);
// "integer", "real", "string".
const char* TypeName(int32_t type);
// Integers in decimal, reals in their shortest exact form with a decimal point, texts as UTF-8.
std::string FormatValue(const Value& value);
std::string FormatValues(const std::vector<Value>& values, const char* separator);
// JSON through nlohmann-json, members in the order they are added. An integer, a real (null
// when it is not finite), a text as UTF-8; null for a value of another type.
Json JsonOf(const Value& value);
Json JsonOf(const std::vector<Value>& values);
// One line: {"name": "shutter", "values": [1, 2]}.
std::string JsonInline(const Json& json);
// kbacq's printed form: each member (or element) on a line of its own, indented by two blanks,
// written inline, except that the members named in `expanded` list their elements on lines of
// their own, indented by four; no line end after the closing bracket.
std::string JsonLines(const Json& json, const std::vector<std::string>& expanded = {});

// Parses `text` as a value of `type` (LONG_PAR, DOUBLE_PAR, STRING_PAR), or, with type 0, by its
// form: an integer literal, a decimal literal, else a word. False when the text does not fit
// the type asked for.
bool ParseValue(const std::string& text, int32_t type, Value* value);
// The record to hand to set_framegrabber_param; points into `value`.
Hcpar RecordOf(const Value& value);
// The record points into the value's text, so a temporary would leave it dangling.
Hcpar RecordOf(const Value&& value) = delete;

// The interface's texts are 8-bit; non-UTF-8 bytes are read in its Chinese code page.
std::string ToUtf8(const std::string& text);
// The text read in the interface's Chinese code page, as UTF-8; false when it is no text of
// that code page. One implementation per platform.
bool ConvertCodePage(const std::string& text, std::string* converted);
// Display width of UTF-8 text, one column a code point.
size_t DisplayWidth(const std::string& text);
// A name or word from outside (a settings file, a page) as a message quotes it: whole when it
// is short, else its first kMaxQuotedBytes bytes, cut between characters, then "…", so that a
// file of one long name cannot fill the terminal or a page's answer.
constexpr size_t kMaxQuotedBytes = 64;
// What marks a text that was cut, in a message or a table cell.
constexpr const char* kEllipsis = "\xE2\x80\xA6";
std::string Abridged(const std::string& text);

// The names of `names` nearest to `typed`, a slip of typing away (letters left out, added,
// changed or two swapped, in any letter case; or the start of a name), nearest first; at most
// `most`, and none when no name is that near.
std::vector<std::string> NearNames(const std::string& typed, const std::vector<std::string>& names,
                                   size_t most = 3);
// "did you mean shutter?", "did you mean KB-U3-130C or KB-U3-130M?"; "" without a near name.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& names);

// What a grab delivered, its size and its channels' depth: in check's words ("1280x1024, 1
// channel of 8 bits") or in grab's ("1280x1024 gray 8-bit"); "no image" without one.
enum class FrameWords { Counted, Named };
std::string DescribeFrame(const Himage* images, int32_t count, FrameWords words);

}  // namespace kbacq
