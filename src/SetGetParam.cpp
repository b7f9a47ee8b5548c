// Setting and reading acquisition parameters, the digital I/O group among them; the names,
// types and words come from the parameter catalogue.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "AcqInterface.h"
#include "parameters/ParamCatalogue.h"
#include "platform/Platform.h"
#include "sdk/SdkEntryPoints.h"
#include "shared/Text.h"

namespace {

using P = ParamId;

// GetParam finds a general-purpose output's state by subtracting Gpo0 from the row id, so Gpo2
// reads gpoState[2]. Putting another id between these rows would shift that index. The check
// compares the two ends only, so Gpo1 and Gpo2 must also stay in order between them.
static_assert(static_cast<int>(P::Gpo3) - static_cast<int>(P::Gpo0) == 3,
              "the general-purpose outputs are consecutive rows");

// Brackets, the fixed title and the terminator take 18 of these bytes, which leaves 46 for the
// device name. With a longer name snprintf cuts the end of the title and still terminates it.
constexpr size_t kSettingsTitleSize = 64;
// The settings window's title is a contract the tests compare byte for byte.
constexpr const char kSettingsTitleFormat[] = "[%.*s]%s";
constexpr const char kSettingsTitle[] = "Camera Settings";
constexpr int kShowSettingPage = 1;

// Camera gains are integers in hundredths.
constexpr double kGainScale = 100.0;

// Mirror directions and the on/off arguments of the SDK's switches.
constexpr int kMirrorHorizontal = 0;
constexpr int kMirrorVertical = 1;
constexpr int kSdkOff = 0;
constexpr int kSdkOn = 1;
constexpr int kClrTempPresetMode = 1;
// Light-frequency codes: 0 for 50 Hz light, 1 for 60 Hz light.
constexpr int32_t kAntiFlickOff = 0;
// The two "on" codes lie one above the SDK's light-frequency codes, which is why ReadAntiFlick
// adds 1 to the frequency it reads: 0 becomes 1 and 1 becomes 2. Changing either set of codes
// breaks that step.
constexpr int32_t kAntiFlick50Hz = 1;
constexpr int kLightFrequency50Hz = 0;
constexpr int kLightFrequency60Hz = 1;

// The channel count stands for the colour space: SetColorSpace stores the chosen word's code in
// num_channels, and SetBitsPerChannel compares it with this value to decide whether the depth
// matters to the camera.
constexpr int32_t kChannelsGray = 1;

// Fallback answers of reading without a camera.
constexpr int32_t kShutterFallbackUs = 10000;
constexpr int32_t kContrastFallback = 100;
constexpr int32_t kGammaFallback = 100;
constexpr int32_t kAeStateFallback = 1;
constexpr int32_t kSaturationFallback = 100;
constexpr double kGainFallback = 1.0;

// What a row needs before it reaches the camera.
enum class Needs { Nothing, Camera, ColourCamera };

// Built afresh for every set or get call. It refers to the instance and its slot without owning
// them, while the handle is a copy taken when the call starts; a handle of 0 means that no camera
// is open.
struct Target {
    FGInstance& inst;
    InstanceSlot& slot;
    CameraHandle handle;
};

// Tells whether a row's work may go on to the SDK. The colour test uses the capability record that
// FGOpen stored, so it costs no SDK call, and it comes after the handle test because that record
// means nothing without a camera.
bool Reaches(const Target& target, Needs needs) {
    switch (needs) {
        case Needs::Nothing: return true;
        case Needs::Camera: return target.handle != 0;
        case Needs::ColourCamera:
            return target.handle != 0 && target.slot.capability.isMonochrome == 0;
    }
    // Reached only by a value outside the enumerators; such a value is kept away from the camera.
    return false;
}

template <typename Apply, typename Value>
Herror Run(Apply& apply, Value value) {
    // Lets a row's lambda either return nothing, which counts as success, or return a status of
    // its own. The contrast lambda is of the first kind, and the analog gain's is of the second
    // because it can still refuse the number. The status of an SDK call inside a lambda that
    // returns nothing is not passed on.
    if constexpr (std::is_void_v<decltype(apply(value))>) {
        apply(value);
        return kStatusOk;
    } else {
        return apply(value);
    }
}

// The value rules first, then the camera, then the row's own work.
template <typename Apply>
Herror WithInteger(const Target& target, const ParamRow& row, const Hcpar& value, Needs needs,
                   Apply apply) {
    int32_t number = 0;
    // The value is checked before the camera is considered, so a refused value gets the same
    // status with or without a camera. A good value that cannot reach the camera is answered with
    // kStatusOk and has no effect: setting the saturation of a monochrome camera succeeds and
    // changes nothing.
    if (Herror status = TakeInteger(row, value, &number); status != kStatusOk) return status;
    if (!Reaches(target, needs)) return kStatusOk;
    return Run(apply, number);
}

// The counterpart of WithInteger for the gains, with the same order of checks. The number stays a
// double here; SetChannelGain and SetAnalogGain turn it into the camera's integer code and may
// refuse it after the camera has been found.
template <typename Apply>
Herror WithReal(const Target& target, const ParamRow& row, const Hcpar& value, Needs needs,
                Apply apply) {
    double number = 0;
    if (Herror status = TakeReal(row, value, &number); status != kStatusOk) return status;
    if (!Reaches(target, needs)) return kStatusOk;
    return Run(apply, number);
}

// A word of the row's accepted words; a word is refused only once a camera is there.
template <typename Apply>
Herror WithWord(const Target& target, const ParamRow& row, const Hcpar& value, Apply apply) {
    // The type has to be checked before par.s is read below, because the members of par share
    // their storage and the text pointer is meaningful only for a string value.
    if (Herror status = CheckValueType(row, value); status != kStatusOk) return status;
    if (target.handle == 0) return kStatusOk;
    const ParamWord* word = FindWord(row.accepted, value.par.s);
    if (word == nullptr) return kStatusValueRefused;
    // The lambda gets the catalogue's entry rather than the caller's text, so it can pass the
    // word's code straight to the SDK.
    return Run(apply, *word);
}

// For rows that trigger something instead of storing a value: the caller's value is not looked at,
// and without a camera the action is skipped and still reported as done.
template <typename Apply>
Herror WithAction(const Target& target, Apply apply) {
    if (target.handle != 0) apply();
    return kStatusOk;
}

// Frames the camera exposed before it waits for hardware triggers are dropped, so that a grab
// in that mode delivers only a frame that a trigger caused. Only a switch that took place drops
// them: a camera already waiting for triggers may hold a triggered frame, and one that refused
// the mode still runs as before. A mode that cannot be read counts as continuous, as in a grab.
void SetTriggerMode(CameraHandle handle, int32_t mode) {
    if (mode != kTriggerHardware) {
        SDK_CALL(CameraSetTriggerMode, handle, mode);
        return;
    }
    int previous = kTriggerContinuous;
    // The old mode has to be read before the new one is set; read afterwards, it would already be
    // the hardware mode and the waiting frames would never be dropped. Going from continuous to
    // hardware clears the buffer, going from hardware to hardware keeps it.
    SDK_CALL(CameraGetTriggerMode, handle, &previous);
    if (SDK_CALL(CameraSetTriggerMode, handle, mode) == kCameraStatusSuccess &&
        previous != kTriggerHardware)
        SDK_CALL(CameraClearBuffer, handle);
}

// ---- Resolution ------------------------------------------------------------------------------

void ApplyCustomRegion(const Target& target) {
    // The slot's record is sent whole, so callers first change the fields they mean to change and
    // the others go out as last stored. The index is overwritten because the record may still
    // carry the number of a preset that the camera reported earlier.
    target.slot.resolution.presetIndex = kResolutionCustom;
    SDK_CALL(CameraSetImageResolution, target.handle, &target.slot.resolution);
}

// Selects either a preset by its number or the custom region kept in the slot, then reads back
// what the camera made of it.
void ApplyResolution(const Target& target, int32_t index) {
    if (index == kResolutionCustom) {
        ApplyCustomRegion(target);
    } else {
        // A zero-filled record of its own keeps the slot's offsets, sizes and binning masks from
        // travelling along with a preset number.
        ResolutionRecord preset{};
        preset.presetIndex = index;
        SDK_CALL(CameraSetImageResolution, target.handle, &preset);
    }
    // A preset brings its own window, which the slot does not know yet. Without this read a later
    // OffsetX or Width would send the old window back to the camera, since both edit the slot's
    // record and send all of it.
    SDK_CALL(CameraGetImageResolution, target.handle, &target.slot.resolution);
}

void ApplyBinning(const Target& target, int32_t mode) {
    ResolutionRecord& record = target.slot.resolution;
    // At most one of the two masks is set, since the mode can equal only one of the codes; any
    // other mode clears both and so turns binning off.
    record.binSumMask = mode == words::kBinSum2x ? 1u : 0u;
    record.binAverageMask = mode == words::kBinAverage2x ? 1u : 0u;
    // Skipping and resampling are cleared too, so that a reduction left over from an earlier
    // preset is not combined with the binning chosen here.
    record.skipMask = 0;
    record.resampleMask = 0;
    ApplyCustomRegion(target);
}

// Serves both sides: `window` and `output` must point at the width pair or the height pair inside
// the slot's own record, because that record is what gets recomputed and sent.
void ApplyRegionSize(const Target& target, int32_t* window, int32_t* output, int32_t size) {
    ResolutionRecord& record = target.slot.resolution;
    // Both final sizes are cleared even when only one side changes. DeliveredWidth and
    // DeliveredHeight prefer them to the output sizes while both are positive, so an old pair
    // would hide the new size.
    record.finalWidth = 0;
    record.finalHeight = 0;
    *window = size;
    *output = size;
    // Has to follow the two assignments above, so that it works from the new size, and to precede
    // the call that sends the record.
    RecomputeOutputSize(record);
    ApplyCustomRegion(target);
}

// Every word is accepted: the binning words select their mode, any other clears both masks.
Herror SetBinningMode(const Target& target, const ParamRow& row, const Hcpar& value) {
    if (Herror status = CheckValueType(row, value); status != kStatusOk) return status;
    if (target.handle == 0) return kStatusOk;
    // Any word will do, but there has to be one: a null text is refused before it is looked up.
    if (value.par.s == nullptr) return kStatusValueRefused;
    // Searches the row's `values`, not the `accepted` words that WithWord uses, and finding
    // nothing is no error here: the mode then becomes kBinNormal.
    const ParamWord* word = FindWord(row.values, value.par.s);
    ApplyBinning(target, word != nullptr ? word->code : words::kBinNormal);
    return kStatusOk;
}

// ---- Other camera settings -------------------------------------------------------------------

void ShowSettingsWindow(const Target& target) {
    char title[kSettingsTitleSize];
    // The device field may be filled to its last byte with no terminator. Its length is therefore
    // measured within the field and given to the format as a precision, which stops snprintf from
    // reading past the end.
    int deviceLength = static_cast<int>(strnlen(target.inst.device, sizeof(target.inst.device)));
    std::snprintf(title, sizeof(title), kSettingsTitleFormat, deviceLength, target.inst.device,
                  kSettingsTitle);
    SDK_CALL(CameraCreateSettingPage, target.handle, platform::ActiveWindow(),
             static_cast<const char*>(title), nullptr, nullptr, 0u);
    // The page has to be created by the call above before it can be shown.
    SDK_CALL(CameraShowSettingPage, target.handle, kShowSettingPage);
}

// Turning the filter off leaves the camera's light frequency as it was. Any other mode switches
// the filter on and then chooses the frequency: mode 1 sends code 0 for 50 Hz, and every remaining
// value sends code 1 for 60 Hz.
void SetAntiFlick(const Target& target, int32_t mode) {
    if (mode == kAntiFlickOff) {
        SDK_CALL(CameraSetAntiFlick, target.handle, kSdkOff);
        return;
    }
    SDK_CALL(CameraSetAntiFlick, target.handle, kSdkOn);
    SDK_CALL(CameraSetLightFrequency, target.handle,
             mode == kAntiFlick50Hz ? kLightFrequency50Hz : kLightFrequency60Hz);
}

enum class Channel { Red, Green, Blue };

// The SDK sets the three channel gains in one call, so the other two are read first and written
// back unchanged. A factor of 1.5 becomes the gain 150, and 1.256 becomes 125 because the fraction
// is cut off.
Herror SetChannelGain(const Target& target, Channel channel, double factor) {
    int32_t gain = 0;
    // The conversion is tested before any SDK call, so a refused factor leaves all three gains
    // alone.
    if (!TruncateToInt32(factor * kGainScale, &gain)) return kStatusValueRefused;
    int red = 0, green = 0, blue = 0;
    SDK_CALL(CameraGetGain, target.handle, &red, &green, &blue);
    (channel == Channel::Red ? red : channel == Channel::Green ? green : blue) = gain;
    SDK_CALL(CameraSetGain, target.handle, red, green, blue);
    return kStatusOk;
}

// A zero step, or a quotient beyond 32 bits, names no gain code.
Herror SetAnalogGain(const Target& target, double gain) {
    // The camera takes a whole number of steps, not a factor. With a step of 0.125 a gain of 2.0
    // gives code 16; 2.1 gives 16.8, is cut to 16 as well, and reads back as 2.0.
    double step = target.slot.capability.analogGainStep;
    int32_t code = 0;
    // The zero test stands first so that the division is not reached with a step of 0.
    if (step == 0 || !TruncateToInt32(gain / step, &code)) return kStatusValueRefused;
    SDK_CALL(CameraSetAnalogGain, target.handle, code);
    return kStatusOk;
}

void SetColorSpace(const Target& target, const ParamWord& word) {
    // The word's code is the channel count, and GetParam later finds the colour space's word by
    // it. The count, the camera's output format and the color_space text have to change together,
    // or the grab would expect another layout than the camera delivers.
    target.inst.num_channels = word.code;
    SDK_CALL(CameraSetIspOutFormat, target.handle,
             OutputFormatFor(word.code, target.inst.bits_per_channel));
    // Stores the catalogue's spelling of the word, not the one the caller used.
    kbtext::CopyBounded(target.inst.color_space, sizeof(target.inst.color_space), word.text);
}

// Gray deeper than 8 bits is delivered as Mono16, so a new depth may need a new format.
Herror SetBitsPerChannel(const Target& target, const ParamRow& row, const Hcpar& value) {
    int32_t bits = 0;
    if (Herror status = TakeInteger(row, value, &bits); status != kStatusOk) return status;
    // Unlike a word in WithWord, a depth that is not in the row's list is refused even when no
    // camera is open.
    if (FindCode(row.accepted, bits) == nullptr) return kStatusValueRefused;
    // The depth is kept in the instance whatever the colour space and even without a camera,
    // because SetColorSpace uses it to choose the output format when it switches to gray later.
    target.inst.bits_per_channel = bits;
    // Only gray changes its media type with the depth: 8 bits use Mono8 and 10 bits use Mono16.
    // The BGR24 rows ask for the same type at every depth, so a colour camera needs no call.
    if (target.handle != 0 && target.inst.num_channels == kChannelsGray)
        SDK_CALL(CameraSetIspOutFormat, target.handle, OutputFormatFor(kChannelsGray, bits));
    return kStatusOk;
}

// HALCON's region: `start` + `size` must stay within `full`, compared without overflow.
Herror SetRegionPart(const ParamRow& row, const Hcpar& value, int32_t* part, int32_t other,
                     int32_t full) {
    // `other` is the region's other value on the same axis: the width when the start column is
    // set, and the start column when the width is set. Only the instance changes; the camera is
    // not told.
    int32_t number = 0;
    if (Herror status = TakeInteger(row, value, &number); status != kStatusOk) return status;
    // With a full width of 1280 and an image width of 640, a start column of 640 is accepted and
    // 641 is refused. The order of calls matters for the same reason: a region that spans the full
    // width has to be narrowed before its start can move right.
    if (static_cast<int64_t>(other) + number > full) return kStatusValueRefused;
    *part = number;
    return kStatusOk;
}

// ---- Digital I/O -----------------------------------------------------------------------------

Herror SetLineMode(const Target& target, const ParamRow& row, const Hcpar& value, char* mode,
                   bool input, int line) {
    // Because this goes through WithWord, the stored mode changes only when a camera is open and
    // the word is accepted; otherwise the slot keeps its earlier text.
    return WithWord(target, row, value, [&](const ParamWord& word) {
        if (input) SDK_CALL(CameraSetInPutIOMode, target.handle, line, word.code);
        else SDK_CALL(CameraSetOutPutIOMode, target.handle, line, word.code);
        // Keeps the caller's text as the answer for later reads, since GetParam returns this field
        // without asking the camera. `mode` must therefore have room for kModeWordSize bytes.
        kbtext::CopyBounded(mode, kModeWordSize, value.par.s);
    });
}

// Cycle and duty of one output always travel together.
Herror SetPwm(const Target& target, const ParamRow& row, const Hcpar& value, int line,
              int32_t* member) {
    int32_t number = 0;
    if (Herror status = TakeInteger(row, value, &number); status != kStatusOk) return status;
    *member = number;
    // Without a camera the number is still stored, so it can be read back and goes out with the
    // next change made while a camera is open.
    if (target.handle != 0)
        SDK_CALL(CameraSetOutPutPWM, target.handle, line, target.slot.pwmCycle[line],
                 target.slot.pwmDuty[line]);
    return kStatusOk;
}

Herror SetGeneralOutput(const Target& target, const ParamRow& row, const Hcpar& value, int line) {
    int32_t number = 0;
    if (Herror status = TakeInteger(row, value, &number); status != kStatusOk) return status;
    // The slot remembers the state because GetParam answers the outputs from here and does not ask
    // the camera.
    target.slot.gpoState[line] = number;
    if (target.handle != 0) SDK_CALL(CameraSetIOState, target.handle, line, number);
    return kStatusOk;
}

// Sends each row to its setter through the helpers above, which settle value checks and the need
// for a camera. The switch has no default, so a compiler that warns about unhandled enumerators
// can point at a new row id that lacks a case.
Herror SetParam(const Target& t, const ParamRow& row, const Hcpar& v) {
    const CameraHandle h = t.handle;
    InstanceSlot& slot = t.slot;
    FGInstance& inst = t.inst;
    constexpr Needs kCamera = Needs::Camera;
    constexpr Needs kColour = Needs::ColourCamera;
    switch (row.id) {
        case P::GrabTimeout:
            // The timeout lives in the slot alone, so it can be set with no camera open.
            return WithInteger(t, row, v, Needs::Nothing, [&](int32_t n) { slot.grabTimeout = n; });
        case P::CameraPlay:
            slot.acquisitionStarted = 1;
            return WithAction(t, [&] { SDK_CALL(CameraPlay, h); });
        case P::SoftwareTrig: return WithAction(t, [&] { SDK_CALL(CameraSoftTrigger, h); });
        case P::CameraPause:
            // The returned status can be dropped because WithAction has no other answer than
            // kStatusOk.
            WithAction(t, [&] { SDK_CALL(CameraPause, h); });
            slot.acquisitionStarted = 0;
            return kStatusOk;
        case P::ShowCameraSettings: return WithAction(t, [&] { ShowSettingsWindow(t); });
        case P::Shutter:
            // The parameter is a whole number while the SDK takes the exposure as a double;
            // reading it back cuts off any fraction the camera reports.
            return WithInteger(t, row, v, kCamera, [&](int32_t n) {
                SDK_CALL(CameraSetExposureTime, h, static_cast<double>(n));
            });
        case P::Contrast:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetContrast, h, n); });
        case P::Gamma:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetGamma, h, n); });
        case P::ExposureMode:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetAeState, h, n); });
        case P::AutoExposureTarget:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetAeTarget, h, n); });
        case P::FrameSpeed:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetFrameSpeed, h, n); });
        case P::AntiFlick:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) { SetAntiFlick(t, n); });
        case P::HorizontalMirror:
            return WithWord(t, row, v, [&](const ParamWord& w) {
                SDK_CALL(CameraSetMirror, h, kMirrorHorizontal, w.code);
            });
        case P::VerticalMirror:
            return WithWord(t, row, v, [&](const ParamWord& w) {
                SDK_CALL(CameraSetMirror, h, kMirrorVertical, w.code);
            });
        case P::Sharpness:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetSharpness, h, n); });
        case P::NoiseReduction2d:
            return WithWord(t, row, v,
                            [&](const ParamWord& w) { SDK_CALL(CameraSetNoiseFilter, h, w.code); });
        case P::NoiseReduction3d:
            return WithWord(t, row, v, [&](const ParamWord& w) {
                // One code carries two settings: 0 switches the filter off, and any other code
                // switches it on and is itself passed on as the count that ReadDenoise3dWord later
                // gets back.
                bool on = w.code != 0;
                SDK_CALL(CameraSetDenoise3DParams, h, on ? kSdkOn : kSdkOff, w.code, nullptr);
            });
        case P::Rotate:
            return WithWord(t, row, v,
                            [&](const ParamWord& w) { SDK_CALL(CameraSetRotate, h, w.code); });
        case P::Monochrome:
            return WithWord(t, row, v,
                            [&](const ParamWord& w) { SDK_CALL(CameraSetMonochrome, h, w.code); });
        case P::Inverse:
            return WithWord(t, row, v,
                            [&](const ParamWord& w) { SDK_CALL(CameraSetInverse, h, w.code); });
        case P::Resolution:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) { ApplyResolution(t, n); });
        case P::ResolutionMod: return SetBinningMode(t, row, v);
        case P::OffsetX:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) {
                // Only this field of the stored record changes before the whole record is sent, so
                // the vertical offset and the sizes stay as they were.
                slot.resolution.hOffset = n;
                ApplyCustomRegion(t);
            });
        case P::OffsetY:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) {
                slot.resolution.vOffset = n;
                ApplyCustomRegion(t);
            });
        case P::Width:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) {
                ApplyRegionSize(t, &slot.resolution.windowWidth, &slot.resolution.outputWidth, n);
            });
        case P::Height:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) {
                ApplyRegionSize(t, &slot.resolution.windowHeight, &slot.resolution.outputHeight, n);
            });
        case P::TriggerMode:
            return WithInteger(t, row, v, kCamera, [&](int32_t n) { SetTriggerMode(h, n); });
        case P::TriggerJitterTime:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetExtTrigJitterTime, h, n); });
        case P::TriggerDelayTime:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetTriggerDelayTime, h, n); });
        case P::TriggerShutterMode:
            return WithWord(t, row, v, [&](const ParamWord& w) {
                SDK_CALL(CameraSetExtTrigShutterType, h, w.code);
            });
        case P::StrobeMode:
            return WithWord(t, row, v,
                            [&](const ParamWord& w) { SDK_CALL(CameraSetStrobeMode, h, w.code); });
        case P::StrobePolarity:
            return WithWord(t, row, v, [&](const ParamWord& w) {
                SDK_CALL(CameraSetStrobePolarity, h, w.code);
            });
        case P::StrobeDelayTime:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetStrobeDelayTime, h, n); });
        case P::StrobePulseWidth:
            return WithInteger(t, row, v, kCamera,
                               [&](int32_t n) { SDK_CALL(CameraSetStrobePulseWidth, h, n); });
        case P::ColorTemperature:
            return WithInteger(t, row, v, kColour, [&](int32_t n) {
                // The preset mode is chosen before the preset itself, so that the preset is
                // applied in the mode that uses it. On a monochrome camera neither call is made.
                SDK_CALL(CameraSetClrTempMode, h, kClrTempPresetMode);
                SDK_CALL(CameraSetPresetClrTemp, h, n);
            });
        case P::RedGain:
            return WithReal(t, row, v, kColour,
                            [&](double d) { return SetChannelGain(t, Channel::Red, d); });
        case P::GreenGain:
            return WithReal(t, row, v, kColour,
                            [&](double d) { return SetChannelGain(t, Channel::Green, d); });
        case P::BlueGain:
            return WithReal(t, row, v, kColour,
                            [&](double d) { return SetChannelGain(t, Channel::Blue, d); });
        case P::Saturation:
            return WithInteger(t, row, v, kColour,
                               [&](int32_t n) { SDK_CALL(CameraSetSaturation, h, n); });
        case P::Gain:
            return WithReal(t, row, v, kCamera, [&](double d) { return SetAnalogGain(t, d); });
        case P::BitsPerChannel: return SetBitsPerChannel(t, row, v);
        case P::ColorSpace:
            return WithWord(t, row, v, [&](const ParamWord& w) { SetColorSpace(t, w); });
        case P::In0Mod: return SetLineMode(t, row, v, slot.in0Mode, true, 0);
        case P::Out0Mod: return SetLineMode(t, row, v, slot.out0Mode, false, 0);
        case P::Out1Mod: return SetLineMode(t, row, v, slot.out1Mode, false, 1);
        case P::PwmOut0Cycle: return SetPwm(t, row, v, 0, &slot.pwmCycle[0]);
        case P::PwmOut0Duty: return SetPwm(t, row, v, 0, &slot.pwmDuty[0]);
        case P::PwmOut1Cycle: return SetPwm(t, row, v, 1, &slot.pwmCycle[1]);
        case P::PwmOut1Duty: return SetPwm(t, row, v, 1, &slot.pwmDuty[1]);
        case P::Gpo0: return SetGeneralOutput(t, row, v, 0);
        case P::Gpo1: return SetGeneralOutput(t, row, v, 1);
        case P::Gpo2: return SetGeneralOutput(t, row, v, 2);
        case P::Gpo3: return SetGeneralOutput(t, row, v, 3);
        case P::StartColumn:
            return SetRegionPart(row, v, &inst.start_col, inst.image_width, inst.width_max);
        case P::StartRow:
            return SetRegionPart(row, v, &inst.start_row, inst.image_height, inst.height_max);
        case P::ImageWidth:
            return SetRegionPart(row, v, &inst.image_width, inst.start_col, inst.width_max);
        case P::ImageHeight:
            return SetRegionPart(row, v, &inst.image_height, inst.start_row, inst.height_max);
        case P::DoAbortGrab:
            // Runs beside the pending grab on another thread: touches nothing but the request.
            RequestGrabAbort(&slot);
            return kStatusOk;
        case P::Gpi0:
        case P::Gpi1: break;  // read-only: not offered to setting
    }
    // The read-only inputs arrive here through their break, as would an id without a case.
    return kStatusUnknownParam;
}

// ---- Reading ---------------------------------------------------------------------------------

// Truncated toward zero; beyond 32 bits the nearest end, NaN as 0.
int32_t SaturateToInt32(double number) {
    int32_t result = 0;
    if (TruncateToInt32(number, &result)) return result;
    if (number > 0) return INT32_MAX;
    if (number < 0) return INT32_MIN;
    // NaN ends here, because both comparisons above are false for it.
    return 0;
}

// For sums formed in 64 bits, such as the light frequency plus one in ReadAntiFlick, which could
// otherwise overflow at INT32_MAX.
int32_t SaturateToInt32(int64_t number) {
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(number);
}

// One integer output of a getter, preset to 0 so that a silent call answers 0.
template <typename Get>
int ReadSdkInteger(Get get) {
    int number = 0;
    get(&number);
    return number;
}

// A code that the row does not list gives an empty text rather than null, so the result can go
// straight to SetText.
const char* WordOf(const ParamRow& row, int32_t code) {
    const ParamWord* word = FindCode(row.values, code);
    return word != nullptr ? word->text : "";
}

// A switch reads "enable" when set, "disable" otherwise.
const char* SwitchWord(const ParamRow& row, int state) { return WordOf(row, state != 0 ? 1 : 0); }
// The first word for code 0, the second for any other code.
const char* ZeroOrOtherWord(const ParamRow& row, int code) {
    // Picks by position and ignores the words' own codes, so a row used here needs at least two
    // words, with the one for code 0 first.
    return row.values.words[code == 0 ? 0 : 1].text;
}

template <typename Get>
void AnswerInteger(const Target& t, Hcpar& out, Needs needs, int32_t fallback, Get get) {
    // The getter runs only when the row's need is met, so the SDK is not called with a zero
    // handle. A monochrome camera counts as out of reach for a colour row: its saturation reads as
    // the fallback of 100.
    SetInteger(out, Reaches(t, needs) ? ReadSdkInteger(get) : fallback);
}

template <typename Get>
void AnswerSwitch(const Target& t, const ParamRow& row, Hcpar& out, Get get) {
    // Without a camera the state is taken as 0, which reads as "disable".
    SetText(out, SwitchWord(row, t.handle != 0 ? ReadSdkInteger(get) : 0));
}

template <typename Get>
void AnswerZeroOrOther(const Target& t, const ParamRow& row, Hcpar& out, Get get) {
    SetText(out, ZeroOrOtherWord(row, t.handle != 0 ? ReadSdkInteger(get) : 0));
}

const char* ReadDenoise3dWord(const Target& t) {
    int enable = 0, count = 0;
    SDK_CALL(CameraGetDenoise3DParams, t.handle, &enable, &count, nullptr, nullptr);
    return Denoise3dWordFor(enable, count);
}

int32_t ReadAntiFlick(const Target& t) {
    int enable = 0;
    SDK_CALL(CameraGetAntiFlick, t.handle, &enable);
    // The frequency is asked for only while the filter is on; when it is off, the answer is 0
    // whatever frequency the camera still holds.
    if (enable == 0) return kAntiFlickOff;
    int frequency = 0;
    SDK_CALL(CameraGetLightFrequency, t.handle, &frequency);
    return SaturateToInt32(static_cast<int64_t>(frequency) + 1);
}

// The camera's current record, read into a zero-filled record like every other getter output;
// the slot's copy takes it only from a successful read, so a failed read neither answers what the
// slot last held nor wipes what later region settings build on. Without a camera nothing is read.
const ResolutionRecord* RefreshResolution(const Target& t, ResolutionRecord* current) {
    // The result is either null or the caller's own record, so it lives no longer than that
    // record, and each caller has to supply its answer for the null case.
    if (t.handle == 0) return nullptr;
    *current = ResolutionRecord{};
    if (SDK_CALL(CameraGetImageResolution, t.handle, current) == kCameraStatusSuccess)
        t.slot.resolution = *current;
    return current;
}

// The final size counts only when both of its sides are positive. A final size of 640 x 480 gives
// a width of 640; with 640 x 0 the output width is used instead.
int32_t DeliveredWidth(const ResolutionRecord& r) {
    return (r.finalWidth > 0 && r.finalHeight > 0) ? r.finalWidth : r.outputWidth;
}
int32_t DeliveredHeight(const ResolutionRecord& r) {
    return (r.finalWidth > 0 && r.finalHeight > 0) ? r.finalHeight : r.outputHeight;
}

double ReadChannelGain(const Target& t, Channel channel) {
    // A monochrome camera answers the neutral gain of 1.0, just as a missing camera does.
    if (!Reaches(t, Needs::ColourCamera)) return kGainFallback;
    int red = 0, green = 0, blue = 0;
    SDK_CALL(CameraGetGain, t.handle, &red, &green, &blue);
    int gain = channel == Channel::Red ? red : channel == Channel::Green ? green : blue;
    // kGainScale is a double, so the fraction survives the division: a gain of 150 reads as 1.5.
    return gain / kGainScale;
}

double ReadAnalogGain(const Target& t) {
    if (t.handle == 0) return kGainFallback;
    int code = 0;
    SDK_CALL(CameraGetAnalogGain, t.handle, &code);
    // Reverses SetAnalogGain with the same step, so the answer is the gain the camera really uses:
    // code 16 at a step of 0.125 reads as 2.0.
    return static_cast<double>(t.slot.capability.analogGainStep) * code;
}

// Inputs are asked of the camera at each read, unlike the outputs, whose last set state is kept in
// the slot.
int32_t ReadGeneralInput(const Target& t, int line) {
    if (t.handle == 0) return 0;
    int state = 0;
    SDK_CALL(CameraGetIOState, t.handle, line, &state);
    return state;
}

Herror GetParam(const Target& t, const ParamRow& row, Hcpar& out) {
    const CameraHandle h = t.handle;
    const InstanceSlot& slot = t.slot;
    constexpr Needs kCamera = Needs::Camera;
    constexpr Needs kColour = Needs::ColourCamera;
    // Left unfilled on purpose: the region rows read it only through the pointer from
    // RefreshResolution, which fills it first or returns null.
    ResolutionRecord current;
    switch (row.id) {
        case P::GrabTimeout: SetInteger(out, slot.grabTimeout); break;
        case P::Shutter: {
            double exposure = 0;
            if (h != 0) SDK_CALL(CameraGetExposureTime, h, &exposure);
            SetInteger(out, h != 0 ? SaturateToInt32(exposure) : kShutterFallbackUs);
            break;
        }
        case P::Contrast:
            AnswerInteger(t, out, kCamera, kContrastFallback,
                          [&](int* n) { SDK_CALL(CameraGetContrast, h, n); });
            break;
        case P::Gamma:
            AnswerInteger(t, out, kCamera, kGammaFallback,
                          [&](int* n) { SDK_CALL(CameraGetGamma, h, n); });
            break;
        case P::ExposureMode:
            AnswerInteger(t, out, kCamera, kAeStateFallback,
                          [&](int* n) { SDK_CALL(CameraGetAeState, h, n); });
            break;
        case P::AutoExposureTarget:
            AnswerInteger(t, out, kCamera, 0, [&](int* n) { SDK_CALL(CameraGetAeTarget, h, n); });
            break;
        case P::FrameSpeed:
            AnswerInteger(t, out, kCamera, 0, [&](int* n) { SDK_CALL(CameraGetFrameSpeed, h, n); });
            break;
        case P::AntiFlick: SetInteger(out, h != 0 ? ReadAntiFlick(t) : kAntiFlickOff); break;
        case P::HorizontalMirror:
            AnswerSwitch(t, row, out,
                         [&](int* n) { SDK_CALL(CameraGetMirror, h, kMirrorHorizontal, n); });
            break;
        case P::VerticalMirror:
            AnswerSwitch(t, row, out,
                         [&](int* n) { SDK_CALL(CameraGetMirror, h, kMirrorVertical, n); });
            break;
        case P::Sharpness:
            AnswerInteger(t, out, kCamera, 0, [&](int* n) { SDK_CALL(CameraGetSharpness, h, n); });
            break;
        case P::NoiseReduction2d:
            AnswerSwitch(t, row, out, [&](int* n) { SDK_CALL(CameraGetNoiseFilterState, h, n); });
            break;
        case P::NoiseReduction3d:
            // With no camera the filter counts as off, and the word is the one the row lists for
            // code 0.
            SetText(out, h != 0 ? ReadDenoise3dWord(t) : WordOf(row, kSdkOff));
            break;
        case P::Rotate:
            // The code itself selects the word here, whereas SwitchWord first reduces every
            // nonzero state to 1 and would lose the difference between rotations.
            SetText(out, WordOf(row, h != 0 ? ReadSdkInteger(
                                                  [&](int* n) { SDK_CALL(CameraGetRotate, h, n); })
                                            : 0));
            break;
        case P::Monochrome:
            AnswerSwitch(t, row, out, [&](int* n) { SDK_CALL(CameraGetMonochrome, h, n); });
            break;
        case P::Inverse:
            AnswerSwitch(t, row, out, [&](int* n) { SDK_CALL(CameraGetInverse, h, n); });
            break;
        case P::Resolution: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            SetInteger(out, r != nullptr ? r->presetIndex : 0);
            break;
        }
        case P::ResolutionMod: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            // The record holds masks, not a mode, so the mode is worked out from them before its
            // word is looked up. Without a camera the code kBinUnknown is looked up instead.
            SetText(out, WordOf(row, r != nullptr ? BinningModeOf(*r) : words::kBinUnknown));
            break;
        }
        case P::OffsetX: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            SetInteger(out, r != nullptr ? r->hOffset : 0);
            break;
        }
        case P::OffsetY: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            SetInteger(out, r != nullptr ? r->vOffset : 0);
            break;
        }
        case P::Width: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            SetInteger(out, r != nullptr ? DeliveredWidth(*r) : 0);
            break;
        }
        case P::Height: {
            const ResolutionRecord* r = RefreshResolution(t, &current);
            SetInteger(out, r != nullptr ? DeliveredHeight(*r) : 0);
            break;
        }
        case P::TriggerMode:
            AnswerInteger(t, out, kCamera, 0,
                          [&](int* n) { SDK_CALL(CameraGetTriggerMode, h, n); });
            break;
        case P::TriggerJitterTime:
            AnswerInteger(t, out, kCamera, 0,
                          [&](int* n) { SDK_CALL(CameraGetExtTrigJitterTime, h, n); });
            break;
        case P::TriggerDelayTime:
            AnswerInteger(t, out, kCamera, 0,
                          [&](int* n) { SDK_CALL(CameraGetTriggerDelayTime, h, n); });
            break;
        case P::TriggerShutterMode:
            AnswerZeroOrOther(t, row, out,
                              [&](int* n) { SDK_CALL(CameraGetExtTrigShutterType, h, n); });
            break;
        case P::StrobeMode:
            AnswerZeroOrOther(t, row, out, [&](int* n) { SDK_CALL(CameraGetStrobeMode, h, n); });
            break;
        case P::StrobePolarity:
            AnswerZeroOrOther(t, row, out,
                              [&](int* n) { SDK_CALL(CameraGetStrobePolarity, h, n); });
            break;
        case P::StrobeDelayTime:
            AnswerInteger(t, out, kCamera, 0,
                          [&](int* n) { SDK_CALL(CameraGetStrobeDelayTime, h, n); });
            break;
        case P::StrobePulseWidth:
            AnswerInteger(t, out, kCamera, 0,
                          [&](int* n) { SDK_CALL(CameraGetStrobePulseWidth, h, n); });
            break;
        case P::ColorTemperature:
            AnswerInteger(t, out, kColour, 0,
                          [&](int* n) { SDK_CALL(CameraGetPresetClrTemp, h, n); });
            break;
        case P::RedGain: SetReal(out, ReadChannelGain(t, Channel::Red)); break;
        case P::GreenGain: SetReal(out, ReadChannelGain(t, Channel::Green)); break;
        case P::BlueGain: SetReal(out, ReadChannelGain(t, Channel::Blue)); break;
        case P::Saturation:
            AnswerInteger(t, out, kColour, kSaturationFallback,
                          [&](int* n) { SDK_CALL(CameraGetSaturation, h, n); });
            break;
        case P::Gain: SetReal(out, ReadAnalogGain(t)); break;
        case P::ColorSpace: {
            // Looks the word up by the channel count, not by the color_space text, and falls back
            // to gray when no word has that count.
            const ParamWord* word = FindCode(row.values, t.inst.num_channels);
            SetText(out, word != nullptr ? word->text : words::kGray);
            break;
        }
        case P::Gpi0: SetInteger(out, ReadGeneralInput(t, 0)); break;
        case P::Gpi1: SetInteger(out, ReadGeneralInput(t, 1)); break;
        case P::Gpo0:
        case P::Gpo1:
        case P::Gpo2:
        case P::Gpo3:
            SetInteger(out, slot.gpoState[static_cast<int>(row.id) - static_cast<int>(P::Gpo0)]);
            break;
        // The line modes and the PWM numbers below come from the slot: FGOpen fills in the
        // defaults, and the setters replace them.
        case P::In0Mod: SetText(out, slot.in0Mode); break;
        case P::Out0Mod: SetText(out, slot.out0Mode); break;
        case P::Out1Mod: SetText(out, slot.out1Mode); break;
        case P::PwmOut0Cycle: SetInteger(out, slot.pwmCycle[0]); break;
        case P::PwmOut0Duty: SetInteger(out, slot.pwmDuty[0]); break;
        case P::PwmOut1Cycle: SetInteger(out, slot.pwmCycle[1]); break;
        case P::PwmOut1Duty: SetInteger(out, slot.pwmDuty[1]); break;
        case P::CameraPlay:
        case P::SoftwareTrig:
        case P::CameraPause:
        case P::ShowCameraSettings:
        case P::DoAbortGrab:
        case P::BitsPerChannel:
        case P::StartColumn:
        case P::StartRow:
        case P::ImageWidth:
        case P::ImageHeight: return kStatusUnknownParam;  // write-only: not offered to reading
    }
    return kStatusOk;
}

}  // namespace

Herror FGSetParam(Hproc_handle, FGInstance* fginst, const char* param, Hcpar* value, int32_t num) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCamera;
    if (param == nullptr) return kStatusUnknownParam;
    const ParamRow* row = FindParam(param);
    if (row == nullptr || !IsWritable(*row)) return kStatusUnknownParam;
    // The name is judged before the value, so an unknown or unwritable name gets
    // kStatusUnknownParam even when the value is missing as well.
    if (value == nullptr || num < 1) return kStatusValueRefused;
    InstanceSlot& slot = *SlotOf(fginst);
    // Only the first value is used, however many `num` announces.
    return SetParam(Target{*fginst, slot, slot.cameraHandle}, *row, *value);
}

Herror FGGetParam(Hproc_handle, FGInstance* fginst, const char* param, Hcpar* value, int32_t* num) {
    if (fginst == nullptr || SlotOf(fginst) == nullptr) return kStatusNoCamera;
    if (param == nullptr) return kStatusUnknownParam;
    if (value == nullptr || num == nullptr) return kStatusValueRefused;
    *num = 1;
    const ParamRow* row = FindParam(param);
    // A name without a readable row is not refused here, and that includes parameters that can
    // only be set. It goes on to the metadata query below, which also receives `num` and so can
    // replace the count of 1 set above.
    if (row != nullptr && IsReadable(*row)) {
        InstanceSlot& slot = *SlotOf(fginst);
        return GetParam(Target{*fginst, slot, slot.cameraHandle}, *row, *value);
    }
    return AnswerMetadataQuery(param, value, num);
}
