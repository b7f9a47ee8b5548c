// Settings files: their text, the order settings are applied in, and the checks a file passes.
#pragma once

#include <string>
#include <vector>

#include "core/Values.h"

namespace kbacq {

// The version a settings file names as "kbacq_settings"; other versions are refused.
constexpr int32_t kSettingsVersion = 1;
// Larger files are refused unread.
constexpr size_t kMaxSettingsBytes = 1 << 20;

// What the open camera says about one of its read-write parameters; a file is checked by it.
struct ParamSchema {
    std::string name;
    int32_t type = 0;  // by the range, else by the value list, else by what reading answers
    bool hasRange = false;
    Value minimum, maximum;
    std::vector<std::string> words;  // the value list of a parameter that takes words
};

// What a file says of where it comes from; empty or 0 where it says nothing.
struct SettingsOrigin {
    std::string device;      // the device name as the camera query gives it
    std::string model;       // the camera's name, without the network address
    std::string colorSpace;  // as it was opened
    int32_t bitsPerChannel = 0;
    std::string iface, revision, saved;
};

struct Setting {
    std::string name;  // as the camera spells it
    Value value;
    int line = 0;  // where the file names it; 0 for a value not read from a file
    int column = 0;
};

// "LINE:COLUMN: text" of a fault in a file.
struct SettingsProblem {
    int line = 0;
    int column = 0;
    std::string text;
};

struct Settings {
    SettingsOrigin origin;
    std::vector<Setting> values;  // in the order they are applied
    // What the file asks that the camera may not take (a value outside an advertised range);
    // each is sent, and reading it back tells.
    std::vector<SettingsProblem> warnings;
};

// The order in which settings are applied (and saved): colour space, the region (preset, binning,
// size, then offsets), the image, exposure mode before shutter and gain, lines and strobe, and
// the trigger's own settings with trigger_mode last. Names the order does not know go before
// the trigger's.
void SortForApplying(std::vector<Setting>* settings);
// The text of a settings file: what it comes from, then one parameter a line.
std::string WriteSettings(const Settings& settings);
// Reads the whole text and checks it against the camera's parameters: JSON syntax (UTF-8, one
// value and white space), known names, each value's type and value list. True with `settings`
// filled in applying order, a value outside its range among its warnings; otherwise false with
// every problem found and `settings` untouched, so that nothing can be applied.
// Without a schema only the JSON and what the file says of its origin are checked.
bool ReadSettings(const std::string& text, const std::vector<ParamSchema>* schema,
                  Settings* settings, std::vector<SettingsProblem>* problems);
// A value within the parameter's advertised range (words and a parameter without one are);
// a word in its value list (numbers and a parameter without one are).
bool InAdvertisedRange(const Value& value, const ParamSchema& schema);
bool InValueList(const Value& value, const ParamSchema& schema);
// "rotate \"45\" is none of disable, 90, 180, 270", and the nearest words ("strobe_mode \"manul\"
// is none of AUTO, MANUAL: did you mean MANUAL?").
std::string NoneOfText(const ParamSchema& schema, const Value& value);
// "gain 20 is outside the advertised 1.0..15.0; sent as it is".
std::string OutsideRangeText(const ParamSchema& schema, const Value& value);
// Names and words as the interface matches them: whole, without regard to the case of ASCII
// letters.
bool SameWord(const std::string& a, const std::string& b);
// Whether the camera reading `read` holds what was asked as `wanted`: words without regard to
// case (as the interface takes them), reals within the last bits, an integer for a real as that
// real.
bool SameValue(const Value& wanted, const Value& read);

}  // namespace kbacq
