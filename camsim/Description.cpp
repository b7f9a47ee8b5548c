// Camera descriptions: the line format of description files (see README.md), in which the
// built-in default set is written too. Parsing is strict and bounded: any fault rejects the
// whole file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "SimCore.h"

namespace camsim {
namespace {

// Turns the text of a camera description into a list of CameraDescription records.
// LoadDescriptionFile reads a file and hands its text to ParseDescriptions, which cuts it into
// lines and passes each to ParseLine. A camera keyword opens a block, and the keywords after it
// fill the last camera in the list. FinishCamera checks a block once the next camera keyword or
// the end of the text closes it. Parser carries the line number, the error text and the pending
// replay settings through these steps, while the seen array records which keywords the open block
// has used.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxLineLength = 255;
// The keyword counts as one of these words, so at most seven may follow it.
constexpr int kMaxTokens = 8;
constexpr float kMinGainStep = 0.001f;
constexpr float kMaxGainStep = 16.0f;
constexpr int kAllowedBitDepths[] = {8, 10, 12, 16};

// The keywords of a camera block, each at most once per camera.
enum class Key {
    Camera,
    Port,
    Sensor,
    Type,
    Bits,
    TriggerModes,
    GainStep,
    FrameRate,
    Preset,
    Picture,
    Replay,
    ReplayEnd,
    Fault
};
struct KeyName {
    Key key;
    const char* word;
    // Read by ParseLine when a keyword turns up again in one block. It has no effect for camera,
    // which ParseLine handles before that test.
    bool repeatable;
};
constexpr KeyName kKeys[] = {
    {Key::Camera, "camera", true},       {Key::Port, "port", false},
    {Key::Sensor, "sensor", false},      {Key::Type, "type", false},
    {Key::Bits, "bits", false},          {Key::TriggerModes, "trigger-modes", false},
    {Key::GainStep, "gain-step", false}, {Key::FrameRate, "frame-rate", false},
    {Key::Preset, "preset", true},       {Key::Picture, "picture", false},
    {Key::Replay, "replay", false},      {Key::ReplayEnd, "replay-end", false},
    {Key::Fault, "fault", true},
};
// Sizes the seen array, which is indexed by the value of Key. Each Key therefore needs exactly one
// row in kKeys; an enumerator without a row would let seen be indexed past its end.
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

struct ReductionName {
    Reduction reduction;
    const char* word;
};
constexpr ReductionName kReductions[] = {
    {Reduction::Sum, "binsum"}, {Reduction::Average, "binavg"}, {Reduction::Skip, "skip"}};

struct FaultName {
    // Combined into the camera's faults with a bitwise or, so one camera can carry several.
    SimFault fault;
    const char* word;
};
constexpr FaultName kFaultNames[] = {
    {kFaultRepeatFrame, "repeat-frame"},     {kFaultLateFrame, "late-frame"},
    {kFaultDoubleTrigger, "double-trigger"}, {kFaultLostTrigger, "lost-trigger"},
    {kFaultGammaMisread, "gamma-misread"},   {kFaultRegionSize, "region-size"},
    {kFaultWaitHangs, "wait-hangs"},
};

struct Parser {
    const char* source;
    int line = 0;
    // Belongs to the caller of ParseDescriptions and must outlive the parser.
    std::string* error;
    std::filesystem::path base;
    // Where each camera's replay folder was named, and its end; read at the camera's end.
    std::string replayFolder;
    // Kept because the recording is loaded only when the block ends, by which time line has moved
    // on.
    int replayLine = 0;
    bool replayLoop = false;
    // Writes source, line, reason and an optional detail, as in "cams.txt:7: unknown keyword:
    // foo". The result is always false, so a parse step can report and give up in a single return
    // statement.
    bool Fail(const char* reason, std::string_view detail = {}) {
        *error = std::string(source) + ':' + std::to_string(line) + ": " + reason;
        if (!detail.empty()) *error += ": " + std::string(detail);
        return false;
    }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Splits at spaces and tabs and returns the number of words. The tokens are views into the text,
// not copies, so they are valid only as long as the line they came from.
int SplitTokens(std::string_view text, std::string_view* tokens) {
    int count = 0;
    while (true) {
        text = Trim(text);
        if (text.empty()) return count;
        // A ninth word is reported as a count of nine and not stored, as the array has room for
        // eight. ParseLine turns that count into an error.
        if (count == kMaxTokens) return kMaxTokens + 1;
        size_t end = 0;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        tokens[count++] = text.substr(0, end);
        text.remove_prefix(end);
    }
}

// Accepts decimal digits only: no sign, blank or point. The value is written on success alone, so
// a failed call leaves the caller's variable as it was.
bool ParseInteger(std::string_view token, int low, int high, int& value) {
    // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (token.empty() || token.size() > 9) return false;
    int result = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

bool ParseReal(std::string_view token, double low, double high, double& value) {
    if (token.empty() || token.size() > 31) return false;
    char text[32];
    // A token is a view without a terminating zero, which strtod needs. The limit of 31 characters
    // leaves room for it in the array.
    std::memcpy(text, token.data(), token.size());
    text[token.size()] = '\0';
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = text[i];
        // Letters and signs are refused before strtod sees them, since it would also take forms
        // such as "1e3", "0x10", "inf" and "nan".
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would be taken for a
    // failure here.
    errno = 0;
    const double result = std::strtod(text, &end);
    // The end test catches what the character test lets through: "1.2.3" stops after "1.2", and
    // "." converts nothing.
    if (errno != 0 || end != text + token.size() || !std::isfinite(result)) return false;
    if (result < low || result > high) return false;
    value = result;
    return true;
}

// Names and port texts: printable ASCII, at most kTextCapacity - 1 characters.
bool IsValidText(std::string_view text) {
    if (text.empty() || text.size() >= static_cast<size_t>(kTextCapacity)) return false;
    for (char c : text) {
        // Bytes above 0x7F fail whether char is signed or not: they are either negative or greater
        // than 0x7E. A tab is refused here too, although ParseDescriptions allows it in a line.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool ParsePreset(Parser& parser, const std::string_view* tokens, int count,
                 CameraDescription& camera) {
    if (count != 3 && count != 5) return parser.Fail("preset takes WIDTH HEIGHT [MODE FACTOR]");
    // The window is checked against the sensor size, so the sensor line has to come first. As
    // sensor cannot be repeated in a block, the size cannot change after the check.
    if (camera.width == 0) return parser.Fail("preset before sensor");
    // The added one keeps a place free: a description holds at most kMaxPresets - 2 presets before
    // this one and kMaxPresets - 1 with it.
    if (static_cast<int>(camera.presets.size()) + 1 >= kMaxPresets)
        return parser.Fail("too many presets");
    PresetDescription preset;
    if (!ParseInteger(tokens[1], kMinSensorSide, camera.width, preset.windowWidth) ||
        !ParseInteger(tokens[2], kMinSensorSide, camera.height, preset.windowHeight))
        return parser.Fail("preset window outside the sensor", tokens[1]);
    if (count == 5) {
        bool known = false;
        for (const ReductionName& r : kReductions) {
            if (tokens[3] == r.word) {
                preset.reduction = r.reduction;
                known = true;
            }
        }
        if (!known) return parser.Fail("unknown reduction", tokens[3]);
        if (!ParseInteger(tokens[4], kMinFactor, kMaxFactor, preset.factor))
            return parser.Fail("reduction factor must be 2 to 17", tokens[4]);
    }
    camera.presets.push_back(preset);
    return true;
}

bool ParseBits(Parser& parser, const std::string_view* tokens, int count,
               CameraDescription& camera) {
    // The count includes the keyword, so the upper limit also keeps the writes to bitDepths within
    // kMaxBitDepths.
    if (count < 2 || count > kMaxBitDepths + 1) return parser.Fail("bits takes 1 to 4 depths");
    for (int i = 1; i < count; ++i) {
        int bits = 0;
        bool allowed = false;
        // The range is only a coarse filter; the table of allowed depths decides. A word that is
        // not a number leaves allowed false and gets the same message.
        if (ParseInteger(tokens[i], 1, 64, bits)) {
            for (int a : kAllowedBitDepths) allowed = allowed || bits == a;
        }
        if (!allowed) return parser.Fail("bit depth must be 8, 10, 12 or 16", tokens[i]);
        // Compares with the depths already taken from this line, so "bits 8 12 8" fails at its
        // third depth.
        for (int j = 0; j < camera.bitDepthCount; ++j) {
            if (camera.bitDepths[j] == bits) return parser.Fail("bit depth repeated", tokens[i]);
        }
        camera.bitDepths[camera.bitDepthCount++] = bits;
    }
    return true;
}

// A replay camera takes its sensor, colour and depths from the recording's index.
bool FinishReplay(Parser& parser, CameraDescription& camera, const bool* seen) {
    if (seen[static_cast<int>(Key::Sensor)] || seen[static_cast<int>(Key::Type)] ||
        seen[static_cast<int>(Key::Bits)] || seen[static_cast<int>(Key::Picture)])
        return parser.Fail(
            "a replay camera takes sensor, type, bits and picture from its recording", camera.name);
    std::filesystem::path folder(parser.replayFolder);
    // A relative folder is taken from the directory of the description file. Without a base
    // directory it stays relative to the working directory of the process.
    if (folder.is_relative() && !parser.base.empty()) folder = parser.base / folder;
    auto recording = std::make_shared<Recording>();
    std::string reason;
    if (!LoadRecording(folder, parser.replayLoop, *recording, reason)) {
        // The block is closed at a later line than the one that named the folder, so the message
        // is pointed back to the replay line.
        parser.line = parser.replayLine;
        return parser.Fail("replay", reason);
    }
    camera.width = recording->width;
    camera.height = recording->height;
    camera.mono = !recording->colour;
    // The depth list is still empty here, because a block with a bits line was refused above. A
    // recording of 12 bits gives the depths 8 and 12, one of 8 bits gives 8 alone.
    camera.bitDepths[camera.bitDepthCount++] = 8;
    if (recording->bits > 8) camera.bitDepths[camera.bitDepthCount++] = recording->bits;
    camera.stillPicture = true;  // no image model: the recorded pixels as they are
    camera.presets.clear();
    camera.recording = std::move(recording);
    return true;
}

// Checks what can be known only when a block is complete. Keywords may come in nearly any order,
// so a missing one cannot be reported earlier; the messages name the camera because the current
// line may already belong to the next block.
bool FinishCamera(Parser& parser, CameraDescription& camera, const bool* seen) {
    if (!seen[static_cast<int>(Key::Port)]) return parser.Fail("camera without port", camera.name);
    if (seen[static_cast<int>(Key::ReplayEnd)] && !seen[static_cast<int>(Key::Replay)])
        return parser.Fail("replay-end without replay", camera.name);
    // Has to come before the sensor and type tests, which a replay camera would fail: it must not
    // have those lines.
    if (seen[static_cast<int>(Key::Replay)]) return FinishReplay(parser, camera, seen);
    if (!seen[static_cast<int>(Key::Sensor)])
        return parser.Fail("camera without sensor", camera.name);
    if (!seen[static_cast<int>(Key::Type)]) return parser.Fail("camera without type", camera.name);
    return true;
}

// Handles one line that has already lost its comment and line ending. Blank lines succeed without
// effect, camera closes the previous block and opens a new one, and the other keywords change the
// last camera in the list.
bool ParseLine(Parser& parser, std::string_view line, std::vector<CameraDescription>& cameras,
               bool* seen) {
    std::string_view tokens[kMaxTokens];
    const int count = SplitTokens(line, tokens);
    if (count == 0) return true;
    if (count > kMaxTokens) return parser.Fail("too many words");
    const KeyName* key = nullptr;
    for (const KeyName& k : kKeys) {
        if (tokens[0] == k.word) key = &k;
    }
    if (key == nullptr) return parser.Fail("unknown keyword", tokens[0]);
    // Names and ports are the rest of the line, spaces included.
    const std::string_view rest = Trim(Trim(line).substr(tokens[0].size()));

    if (key->key == Key::Camera) {
        // The previous block must be checked before seen and the replay settings are reset below,
        // as FinishCamera reads them.
        if (!cameras.empty() && !FinishCamera(parser, cameras.back(), seen)) return false;
        if (static_cast<int>(cameras.size()) == kMaxCameras)
            return parser.Fail("more than 256 cameras");
        if (!IsValidText(rest))
            return parser.Fail("camera name must be 1 to 63 printable characters");
        cameras.emplace_back();
        cameras.back().name = std::string(rest);
        for (int k = 0; k < kKeyCount; ++k) seen[k] = false;
        parser.replayFolder.clear();
        parser.replayLoop = false;
        return true;
    }
    if (cameras.empty()) return parser.Fail("keyword before the first camera", tokens[0]);
    CameraDescription& camera = cameras.back();
    // A reference into the array, so that setting it below marks the keyword as used for this
    // block.
    bool& already = seen[static_cast<int>(key->key)];
    if (already && !key->repeatable) return parser.Fail("keyword repeated", tokens[0]);
    already = true;

    switch (key->key) {
        case Key::Port:
            if (!IsValidText(rest)) return parser.Fail("port must be 1 to 63 printable characters");
            camera.port = std::string(rest);
            return true;
        case Key::Sensor:
            if (count != 3 ||
                !ParseInteger(tokens[1], kMinSensorSide, kMaxSensorSide, camera.width) ||
                !ParseInteger(tokens[2], kMinSensorSide, kMaxSensorSide, camera.height))
                return parser.Fail("sensor takes WIDTH HEIGHT, each 8 to 16384");
            return true;
        case Key::Type:
            if (count != 2 || (tokens[1] != "mono" && tokens[1] != "color"))
                return parser.Fail("type must be mono or color");
            camera.mono = tokens[1] == "mono";
            return true;
        case Key::Bits: return ParseBits(parser, tokens, count, camera);
        case Key::TriggerModes:
            if (count != 2 ||
                !ParseInteger(tokens[1], 1, kMaxTriggerModes, camera.triggerModeCount))
                return parser.Fail("trigger-modes must be 1 to 3");
            return true;
        case Key::GainStep: {
            double step = 0.0;
            if (count != 2 || !ParseReal(tokens[1], kMinGainStep, kMaxGainStep, step))
                return parser.Fail("gain-step must be 0.001 to 16");
            camera.gainStep = static_cast<float>(step);
            return true;
        }
        case Key::FrameRate:
            if (count != 2 || !ParseReal(tokens[1], kMinFrameRate, kMaxFrameRate, camera.frameRate))
                return parser.Fail("frame-rate must be 0.1 to 100000");
            return true;
        case Key::Preset: return ParsePreset(parser, tokens, count, camera);
        case Key::Picture:
            if (count != 2 || (tokens[1] != "chart" && tokens[1] != "still"))
                return parser.Fail("picture must be chart or still");
            camera.stillPicture = tokens[1] == "still";
            return true;
        case Key::Replay:
            if (rest.empty()) return parser.Fail("replay takes the recording's folder");
            // Only noted here. FinishReplay loads the recording once replay-end, which may follow,
            // is known.
            parser.replayFolder = std::string(rest);
            parser.replayLine = parser.line;
            return true;
        case Key::ReplayEnd:
            if (count != 2 || (tokens[1] != "loop" && tokens[1] != "stop"))
                return parser.Fail("replay-end must be loop or stop");
            parser.replayLoop = tokens[1] == "loop";
            return true;
        case Key::Fault:
            for (const FaultName& name : kFaultNames)
                if (count == 2 && tokens[1] == name.word) {
                    camera.faults |= name.fault;
                    return true;
                }
            return parser.Fail(
                "fault must be repeat-frame, late-frame, double-trigger, "
                "lost-trigger, gamma-misread, region-size or wait-hangs");
        // Not reached, since camera returned above; the case keeps the switch complete for all
        // values of Key.
        case Key::Camera: break;
    }
    return true;
}

}  // namespace

// Cameras are collected in a local list that replaces the caller's only after the whole text has
// passed, so on failure the caller's list is untouched and error holds the reason. An empty text
// succeeds with an empty list.
bool ParseDescriptions(const char* text, size_t size, const char* sourceName,
                       std::vector<CameraDescription>& cameras, std::string& error,
                       const std::filesystem::path& baseDirectory) {
    // The values follow the order of the fields in Parser, so a field added or moved there must be
    // matched here.
    Parser parser{sourceName, 0, &error, baseDirectory, {}, 0, false};
    std::vector<CameraDescription> parsed;
    bool seen[kKeyCount] = {};
    if (size > kMaxFileBytes) return parser.Fail("file larger than 1 MiB");
    size_t position = 0;
    while (position < size) {
        ++parser.line;
        size_t end = position;
        while (end < size && text[end] != '\n') ++end;
        std::string_view line(text + position, end - position);
        // Steps over the newline. After a last line without one this is size + 1, which still ends
        // the loop, and a final newline does not count as another line.
        position = end + 1;
        // Accepts CRLF files. It comes before the character check, which would refuse the carriage
        // return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineLength) return parser.Fail("line longer than 255 characters");
        // Covers the whole line, so the text of a comment must be printable ASCII too.
        for (char c : line) {
            if ((c < 0x20 && c != '\t') || c > 0x7E)
                return parser.Fail("character outside printable ASCII");
        }
        // A # starts a comment wherever it stands, so names, ports and folders cannot contain one.
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        if (!ParseLine(parser, line, parsed, seen)) return false;
    }
    // No camera keyword follows the last block, so it is closed here.
    if (!parsed.empty() && !FinishCamera(parser, parsed.back(), seen)) return false;
    for (CameraDescription& camera : parsed) {
        if (camera.bitDepthCount == 0) camera.bitDepths[camera.bitDepthCount++] = 8;
    }
    cameras = std::move(parsed);
    error.clear();
    return true;
}

// The status separates a file that cannot be opened or read from one whose content is refused;
// error has the details for both.
CameraSdkStatus LoadDescriptionFile(const char* path, std::vector<CameraDescription>& cameras,
                                    std::string& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string(path) + ": cannot be read";
        return kCameraStatusPathNotFound;
    }
    std::string text;
    char chunk[4096];
    size_t got = 0;
    // Reading stops soon after the limit is passed, at most one chunk beyond it. The text is then
    // longer than kMaxFileBytes, which makes ParseDescriptions refuse it, so a huge file is never
    // held whole.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= kMaxFileBytes) {
        text.append(chunk, got);
    }
    // Must be asked before the file is closed. fread returns 0 both at the end and on an error,
    // and only this tells them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = std::string(path) + ": read error";
        return kCameraStatusPathNotFound;
    }
    if (text.find('\0') != std::string::npos) {
        error = std::string(path) + ": not a text file";
        return kCameraStatusParameterInvalid;
    }
    return ParseDescriptions(text.data(), text.size(), path, cameras, error,
                             std::filesystem::path(path).parent_path())
               ? kCameraStatusSuccess
               : kCameraStatusParameterInvalid;
}

// Gives 8 for a camera without depths, and otherwise the largest in the list, whatever their
// order.
int DeepestBitDepth(const CameraDescription& camera) {
    int deepest = 8;
    for (int i = 0; i < camera.bitDepthCount; ++i) {
        if (camera.bitDepths[i] > deepest) deepest = camera.bitDepths[i];
    }
    return deepest;
}

}  // namespace camsim
