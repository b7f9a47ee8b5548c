// The HALCON lines that reproduce a live-view session: the open, each setting changed since,
// in an order that applies, and a grab; in HDevelop and in HALCON/C++.
#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "Code.h"
#include "core/SettingsFile.h"
#include "model/CameraModel.h"

namespace kbacq::view {
namespace {

size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return static_cast<size_t>(found - names.begin());
}

enum class Syntax { kHdevelop, kCpp };

// A text literal: HDevelop quotes with ', C++ with "; both escape the quote and the backslash,
// and control characters become escapes so that a line stays one line.
std::string Quote(const std::string& text, Syntax syntax) {
    const char quote = syntax == Syntax::kHdevelop ? '\'' : '"';
    std::string out(1, quote);
    for (const char c : ToUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // In C++ a hex escape takes in every hex digit after it; an octal one ends after
            // three digits, so the character that follows stays itself.
            char escape[8];
            std::snprintf(escape, sizeof escape, syntax == Syntax::kCpp ? "\\%03o" : "\\x%02x",
                          byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + quote;
}

std::string Literal(const Value& value, Syntax syntax) {
    if (value.type == STRING_PAR) return Quote(value.text, syntax);
    return FormatValue(value);
}

// open_framegrabber's arguments as kbacq passes them: every default but the interface, the
// depth, the colour space and the device.
std::string OpenArguments(const CodeSession& session, Syntax syntax) {
    const std::string d = std::to_string(kDefaultNumber);
    const std::string word = Quote(kDefaultWord, syntax);
    const std::string bits = std::to_string(kOpenBits);
    return Quote(session.iface, syntax) + ", " + d + ", " + d + ", " + d + ", " + d + ", " + d +
           ", " + d + ", " + word + ", " + bits + ", " + Quote(session.colorSpace, syntax) + ", " +
           d + ", " + word + ", " + word + ", " + Quote(session.device, syntax) + ", " + d + ", " +
           d;
}

// What is set after open: the depth when it is not the one of the open, then the settings.
std::vector<CodeSetting> SettingsAfterOpen(const CodeSession& session) {
    std::vector<CodeSetting> settings;
    if (session.bits != kOpenBits) {
        Value bits;
        bits.type = LONG_PAR;
        bits.integer = session.bits;
        settings.push_back({"bits_per_channel", bits});
    }
    // As load sends them: a preset gives the region, a binned size goes as its sensor window,
    // each value in the form the camera reads back as itself.
    bool preset = false;
    int32_t binning = 1;
    for (const CodeSetting& setting : session.settings) {
        if (SameWord(setting.name, model::kPresetParam) && setting.value.type == LONG_PAR)
            preset = setting.value.integer != model::kCustomRegion;
        if (SameWord(setting.name, model::kBinningParam) && setting.value.type == STRING_PAR)
            binning = model::BinningFactor(setting.value.text);
    }
    for (const CodeSetting& setting : session.settings) {
        if (strcasecmp(setting.name.c_str(), "bits_per_channel") == 0) continue;
        if (preset && model::IsRegionField(setting.name)) continue;
        if (session.automaticExposure && model::ChosenByAutoExposure(setting.name)) continue;
        settings.push_back({setting.name, model::SendForm(setting.name, setting.value, binning)});
    }
    return settings;
}

}  // namespace

std::vector<CodeSetting> OrderSettings(std::vector<CodeSetting> settings,
                                       const std::vector<std::string>& names) {
    std::stable_sort(
        settings.begin(), settings.end(), [&names](const CodeSetting& a, const CodeSetting& b) {
            const size_t rankA = model::ApplyRank(a.name), rankB = model::ApplyRank(b.name);
            if (rankA != rankB) return rankA < rankB;
            return IndexOf(names, a.name) < IndexOf(names, b.name);
        });
    return settings;
}

std::string HdevelopCode(const CodeSession& session) {
    std::string code =
        "open_framegrabber (" + OpenArguments(session, Syntax::kHdevelop) + ", AcqHandle)\n";
    for (const CodeSetting& setting : SettingsAfterOpen(session))
        code += "set_framegrabber_param (AcqHandle, " + Quote(setting.name, Syntax::kHdevelop) +
                ", " + Literal(setting.value, Syntax::kHdevelop) + ")\n";
    code += "grab_image (Image, AcqHandle)\n";
    return code;
}

std::string CppCode(const CodeSession& session) {
    std::string code =
        "#include \"HalconCpp.h\"\n"
        "\n"
        "using namespace HalconCpp;\n"
        "\n"
        "int main()\n"
        "{\n"
        "  HFramegrabber acq(" +
        OpenArguments(session, Syntax::kCpp) + ");\n";
    for (const CodeSetting& setting : SettingsAfterOpen(session))
        code += "  acq.SetFramegrabberParam(" + Quote(setting.name, Syntax::kCpp) + ", " +
                Literal(setting.value, Syntax::kCpp) + ");\n";
    code +=
        "  HImage image = acq.GrabImage();\n"
        "  return 0;\n"
        "}\n";
    return code;
}

}  // namespace kbacq::view
