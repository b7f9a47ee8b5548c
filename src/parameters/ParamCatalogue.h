// The acquisition-parameter catalogue: one constant table from which the name lists, the
// metadata look-ups and the set and get dispatch are all driven.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "AcqInterface.h"
#include "PixelFormats.h"
#include "parameters/MetadataSuffixes.h"
#include "shared/Text.h"

// ---- Rows ------------------------------------------------------------------------------------

enum class ParamAccess : uint8_t { Read, Write, ReadWrite };

// The value a row reads or expects. Any: an action whose value is ignored.
enum class ValueKind : uint8_t { Any, Integer, Real, String };

// One word of a row, with the number the interface gives it (an SDK code, a channel count);
// rows with integer values keep the number only.
struct ParamWord {
    const char* text;
    int32_t code;
};

struct ValueList {
    const ParamWord* words;
    int32_t count;
    bool integers;  // the codes are the values; otherwise the texts
};

// Minimum, maximum, step and default, reported with the row's type tag.
struct ParamRange {
    bool present;
    double minimum;
    double maximum;
    double step;
    double initial;
};

// One entry per row of kParamTable, in the table's order.
// clang-format off
enum class ParamId : uint8_t {
    CameraPlay, SoftwareTrig, CameraPause, GrabTimeout, ShowCameraSettings, Shutter, Contrast,
    Gamma, ExposureMode, AutoExposureTarget, FrameSpeed, AntiFlick, HorizontalMirror,
    VerticalMirror, Sharpness, NoiseReduction2d, NoiseReduction3d, Rotate, Monochrome, Inverse,
    Resolution, ResolutionMod, OffsetX, OffsetY, Width, Height, TriggerMode,
    TriggerJitterTime, TriggerDelayTime, TriggerShutterMode, StrobeMode, StrobePolarity,
    StrobeDelayTime, StrobePulseWidth, ColorTemperature, RedGain, GreenGain, BlueGain,
    Saturation, Gain, ColorSpace, In0Mod, Out0Mod, Out1Mod, Gpi0, Gpi1, Gpo0, Gpo1, Gpo2, Gpo3,
    PwmOut0Cycle, PwmOut0Duty, PwmOut1Cycle, PwmOut1Duty, DoAbortGrab,
    // Not in any name list: HALCON's generic settings that only setting accepts.
    BitsPerChannel, StartColumn, StartRow, ImageWidth, ImageHeight,
};
// clang-format on

struct ParamRow {
    ParamId id;
    const char* name;
    ParamAccess access;
    ValueKind type;
    bool enforced;  // the type tag is tested before anything else
    bool listed;    // a member of g_ParamsList
    ParamRange range;
    ValueList values;         // the reported value list; count 0: no value-list query
    ValueList accepted;       // the words or numbers setting accepts; count 0: no word test
    const char* description;  // null: no description query
};

// ---- Words -----------------------------------------------------------------------------------

// The value words are contracts as the descriptions are (see kParamTable): exact bytes, letter
// case of the reported lists included.
namespace words {

inline constexpr const char kEnable[] = "enable";
inline constexpr const char kDisable[] = "disable";
inline constexpr const char kGpOutput[] = "GPOutput";
inline constexpr const char kStrobeOutput[] = "StrobeOutput";
inline constexpr const char kPwmOutput[] = "PWMOutput";
inline constexpr const char* kGray = kColorSpaceGray;

// Codes of the binning words; any word outside the list counts as Normal when set.
enum : int32_t { kBinNormal = 0, kBinSum2x = 1, kBinAverage2x = 2, kBinUnknown = 3 };

// Mode codes of the I/O lines.
enum : int32_t {
    kInputTrigger = 0,
    kInputGeneral = 2,
    kOutputStrobe = 1,
    kOutputGeneral = 3,
    kOutputPwm = 4,
};

inline constexpr ParamWord kSwitch[] = {{kEnable, 1}, {kDisable, 0}};
// Index = the camera's rotation code.
inline constexpr ParamWord kRotation[] = {{kDisable, 0}, {"90", 1}, {"180", 2}, {"270", 3}};
// Index 0 = off; index n from 1 to 7 is the count n + 1, which is also the code.
inline constexpr ParamWord kDenoise3d[] = {{kDisable, 0}, {"2", 2}, {"3", 3}, {"4", 4},
                                           {"5", 5},      {"6", 6}, {"7", 7}, {"8", 8}};
// The colour spaces of the format table, in its order; code = the channel count.
inline constexpr auto kColorSpace = [] {
    std::array<ParamWord, ColorSpaceCount()> list{};
    size_t count = 0;
    for (size_t i = 0; i < std::size(kPixelFormats); ++i)
        if (FirstOfColorSpace(i))
            list[count++] = {kPixelFormats[i].colorSpace, kPixelFormats[i].channels};
    return list;
}();
inline constexpr ParamWord kBinning[] = {{"Normal", kBinNormal},
                                         {"BINSUM2X", kBinSum2x},
                                         {"BINAVR2X", kBinAverage2x},
                                         {"Unknown", kBinUnknown}};
inline constexpr ParamWord kInputLine[] = {{"GPInput", kInputGeneral},
                                           {"TriggerInput", kInputTrigger}};
inline constexpr ParamWord kOutputLine[] = {
    {kGpOutput, kOutputGeneral}, {kStrobeOutput, kOutputStrobe}, {kPwmOutput, kOutputPwm}};
// Output 1 reports no strobe function, though setting accepts it.
inline constexpr ParamWord kOutputLine1Listed[] = {{kGpOutput, kOutputGeneral},
                                                   {kPwmOutput, kOutputPwm}};
inline constexpr ParamWord kTriggerShutter[] = {{"STANDARD", 0}, {"GRR", 1}};
inline constexpr ParamWord kStrobeMode[] = {{"AUTO", 0}, {"MANUAL", 1}};
inline constexpr ParamWord kStrobePolarity[] = {{"LowLevel", 0}, {"HighLevel", 1}};

inline constexpr ParamWord kActionValue[] = {{nullptr, 1}};
// The depths of the format table as numbers: those open accepts are listed, setting accepts
// every one.
template <size_t N, typename Keep>
constexpr std::array<ParamWord, N> DepthWords(Keep keep) {
    int32_t depths[N] = {};
    CollectDepths(keep, depths);
    std::array<ParamWord, N> list{};
    for (size_t i = 0; i < N; ++i) list[i] = {nullptr, depths[i]};
    return list;
}
inline constexpr auto kBitsListed =
    DepthWords<CollectDepths(kOpenedFormats, nullptr)>(kOpenedFormats);
inline constexpr auto kBitsAccepted = DepthWords<CollectDepths(kAnyFormat, nullptr)>(kAnyFormat);

}  // namespace words

// ---- The table -------------------------------------------------------------------------------

namespace catalogue_detail {

constexpr ParamAccess R = ParamAccess::Read;
constexpr ParamAccess W = ParamAccess::Write;
constexpr ParamAccess RW = ParamAccess::ReadWrite;
constexpr ValueKind kAny = ValueKind::Any;
constexpr ValueKind kInt = ValueKind::Integer;
constexpr ValueKind kReal = ValueKind::Real;
constexpr ValueKind kText = ValueKind::String;
constexpr bool kEnforced = true;
constexpr bool kLoose = false;
constexpr bool kListed = true;
constexpr bool kUnlisted = false;

constexpr ParamRange kNoRange{false, 0, 0, 0, 0};
constexpr ParamRange Range(double minimum, double maximum, double step, double initial) {
    return {true, minimum, maximum, step, initial};
}

constexpr ValueList kNone{nullptr, 0, false};
template <size_t N>
constexpr ValueList Texts(const ParamWord (&list)[N]) {
    return {list, static_cast<int32_t>(N), false};
}
template <size_t N>
constexpr ValueList Numbers(const ParamWord (&list)[N]) {
    return {list, static_cast<int32_t>(N), true};
}
template <size_t N>
constexpr ValueList Texts(const std::array<ParamWord, N>& list) {
    return {list.data(), static_cast<int32_t>(N), false};
}
template <size_t N>
constexpr ValueList Numbers(const std::array<ParamWord, N>& list) {
    return {list.data(), static_cast<int32_t>(N), true};
}

using namespace words;
using P = ParamId;

// The names, words and descriptions are contracts: HALCON programs and the tests compare them
// byte for byte, so they keep their exact bytes, the misspellings and odd spacing included
// ("camra", "continuas", " ,the unit is us", the GB2312 comma of resolution_mod). Do not
// correct them.
// clang-format off
inline constexpr ParamRow kParamTable[] = {
    {P::CameraPlay, "camera_play", W, kAny, kLoose, kListed, kNoRange, Numbers(kActionValue), kNone,
     "Resume or start the video"},
    {P::SoftwareTrig, "software_trig", W, kAny, kLoose, kListed, kNoRange, Numbers(kActionValue), kNone,
     "When camera is set in software trigger mode ,call this to make a software trigger,"
     "the camera will output a frame in each software trigger"},
    {P::CameraPause, "camera_pause", W, kAny, kLoose, kListed, kNoRange, Numbers(kActionValue), kNone,
     "Pause the video"},
    {P::GrabTimeout, "grab_timeout", RW, kInt, kEnforced, kListed, Range(1, 32767, 1, 1000), kNone, kNone,
     "Specifies the desired timeout for aborting a pending grab in milliseconds"},
    {P::ShowCameraSettings, "show_camera_settings", W, kAny, kLoose, kListed, kNoRange, Numbers(kActionValue),
     kNone, "show the settings window of the camera"},
    {P::Shutter, "shutter", RW, kInt, kLoose, kListed, Range(1, 5000000, 100, 100000), kNone, kNone,
     "The exposure time of the camera ,the unit is us"},
    {P::Contrast, "contrast", RW, kInt, kLoose, kListed, Range(1, 200, 1, 100), kNone, kNone,
     "The contrast of the camera"},
    {P::Gamma, "gamma", RW, kInt, kLoose, kListed, Range(1, 1000, 1, 100), kNone, kNone,
     "The gamma of the camera"},
    {P::ExposureMode, "exposure_mode", RW, kInt, kLoose, kListed, Range(0, 1, 1, 1), kNone, kNone,
     "The exposure mode of the camera, 0:manual  1:auto"},
    {P::AutoExposureTarget, "auto_exposure_target", RW, kInt, kLoose, kListed, Range(40, 160, 1, 120), kNone,
     kNone, "Automatic exposure target brightness"},
    {P::FrameSpeed, "frame_speed", RW, kInt, kLoose, kListed, Range(0, 2, 1, 0), kNone, kNone,
     "The frame speed of the camera,0 means lowest,2 means highest"},
    {P::AntiFlick, "anti_flick", RW, kInt, kLoose, kListed, Range(0, 2, 1, 0), kNone, kNone,
     "The anti-flick mode of the camera,0 means not enable anti-flick,1 means 50hz anti-flick,"
     "2 means 60 hz anti-flick"},
    {P::HorizontalMirror, "horizontal_mirror_enable", RW, kText, kEnforced, kListed, kNoRange, Texts(kSwitch),
     Texts(kSwitch), "Camera's horizontal mirroring enable status"},
    {P::VerticalMirror, "vertical_mirror_enable", RW, kText, kEnforced, kListed, kNoRange, Texts(kSwitch),
     Texts(kSwitch), "Camera's vertical mirroring enabled state"},
    {P::Sharpness, "sharpness", RW, kInt, kLoose, kListed, Range(0, 100, 1, 0), kNone, kNone,
     "The sharpness of the camera"},
    {P::NoiseReduction2d, "noise_reduction_2d", RW, kText, kEnforced, kListed, kNoRange, Texts(kSwitch),
     Texts(kSwitch), "2d noise reduction status of the camera"},
    {P::NoiseReduction3d, "noise_reduction_3d", RW, kText, kEnforced, kListed, kNoRange, Texts(kDenoise3d),
     Texts(kDenoise3d), "3d noise reduction parameters of the camera"},
    {P::Rotate, "rotate", RW, kText, kEnforced, kListed, kNoRange, Texts(kRotation), Texts(kRotation),
     "Camera rotation parameters"},
    {P::Monochrome, "monochrome_enable", RW, kText, kEnforced, kListed, kNoRange, Texts(kSwitch),
     Texts(kSwitch), "The camera's mono mode enable status"},
    {P::Inverse, "inverse_enable", RW, kText, kEnforced, kListed, kNoRange, Texts(kSwitch), Texts(kSwitch),
     "Camera negative mode enable status"},
    {P::Resolution, "resolution", RW, kInt, kLoose, kListed, Range(0, 255, 1, 0), kNone, kNone,
     "The resolution index of the camera, The 255 is ROI other preset"},
    // Every word is accepted: the binning words select a mode, any other clears both masks.
    {P::ResolutionMod, "resolution_mod", RW, kText, kEnforced, kListed, kNoRange, Texts(kBinning), kNone,
     "'Normal' full pixels\xA3\xAC" "'BINSUM2X' sum2x2 pixels, 'BINAVR2X' average2x2 pixels"},
    {P::OffsetX, "offsetX", RW, kInt, kLoose, kListed, Range(0, 16384, 1, 0), kNone, kNone,
     "Image Offset Column"},
    {P::OffsetY, "offsetY", RW, kInt, kLoose, kListed, Range(0, 16384, 1, 0), kNone, kNone,
     "Image Offset Row"},
    {P::Width, "width", RW, kInt, kLoose, kListed, Range(1, 16384, 1, 640), kNone, kNone, "Image width"},
    {P::Height, "height", RW, kInt, kLoose, kListed, Range(1, 16384, 1, 480), kNone, kNone, "Image height"},
    {P::TriggerMode, "trigger_mode", RW, kInt, kLoose, kListed, Range(0, 2, 1, 0), kNone, kNone,
     "The trig mode of the camra,0 means continuas mode,1 means software trigger mode ,"
     "2 means hardware trigmode"},
    {P::TriggerJitterTime, "trigger_level_jitter_time", RW, kInt, kLoose, kListed, Range(0, 10000000, 1, 0),
     kNone, kNone, "The trig jitter time of the camra, in microseconds"},
    {P::TriggerDelayTime, "trigger_delay_time", RW, kInt, kLoose, kListed, Range(0, 10000000, 1, 0), kNone,
     kNone, "The trig delay time of the camra, in microseconds"},
    {P::TriggerShutterMode, "trigger_shutter_mode", RW, kText, kEnforced, kListed, kNoRange,
     Texts(kTriggerShutter), Texts(kTriggerShutter), "The shutter mode of the camra"},
    {P::StrobeMode, "strobe_mode", RW, kText, kEnforced, kListed, kNoRange, Texts(kStrobeMode),
     Texts(kStrobeMode), "The strobe mode of the camra"},
    {P::StrobePolarity, "strobe_polarity", RW, kText, kEnforced, kListed, kNoRange, Texts(kStrobePolarity),
     Texts(kStrobePolarity), "The strobe polarity of the camra"},
    {P::StrobeDelayTime, "strobe_delay_time", RW, kInt, kLoose, kListed, Range(0, 10000000, 1, 50), kNone,
     kNone, "The strobe delay time of the camra, in microseconds"},
    {P::StrobePulseWidth, "strobe_pulse_width", RW, kInt, kLoose, kListed, Range(0, 10000000, 1, 10), kNone,
     kNone, "The strobe width of the camra, in microseconds"},
    {P::ColorTemperature, "color_temperature", RW, kInt, kLoose, kListed, Range(0, 3, 1, 2), kNone, kNone,
     "The color temperature of the camera"},
    {P::RedGain, "red_gain", RW, kReal, kLoose, kListed, Range(0.1, 4.0, 0.1, 1.0), kNone, kNone,
     "Red channel gain of the camera"},
    {P::GreenGain, "green_gain", RW, kReal, kLoose, kListed, Range(0.1, 4.0, 0.1, 1.0), kNone, kNone,
     "Green channel gain of the camera"},
    {P::BlueGain, "blue_gain", RW, kReal, kLoose, kListed, Range(0.1, 4.0, 0.1, 1.0), kNone, kNone,
     "Blue channel gain of the camera"},
    {P::Saturation, "saturation", RW, kInt, kLoose, kListed, Range(0, 200, 1, 100), kNone, kNone,
     "Saturation of the camera"},
    {P::Gain, "gain", RW, kReal, kLoose, kListed, Range(1.0, 15.0, 0.1, 1.0), kNone, kNone,
     "Analog gain of the camera"},
    {P::ColorSpace, "color_space", RW, kText, kEnforced, kListed, kNoRange, Texts(kColorSpace),
     Texts(kColorSpace), "The color format of the image"},
    {P::In0Mod, "In0Mod", RW, kText, kEnforced, kListed, kNoRange, Texts(kInputLine), Texts(kInputLine),
     nullptr},
    {P::Out0Mod, "Out0Mod", RW, kText, kEnforced, kListed, kNoRange, Texts(kOutputLine), Texts(kOutputLine),
     nullptr},
    {P::Out1Mod, "Out1Mod", RW, kText, kEnforced, kListed, kNoRange, Texts(kOutputLine1Listed),
     Texts(kOutputLine), nullptr},
    {P::Gpi0, "GPI0", R, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::Gpi1, "GPI1", R, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::Gpo0, "GPO0", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::Gpo1, "GPO1", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::Gpo2, "GPO2", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::Gpo3, "GPO3", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::PwmOut0Cycle, "PWMOut0Cycle", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::PwmOut0Duty, "PWMOut0Duty", RW, kInt, kLoose, kListed, Range(1, 99, 1, 50), kNone, kNone, nullptr},
    {P::PwmOut1Cycle, "PWMOut1Cycle", RW, kInt, kLoose, kListed, kNoRange, kNone, kNone, nullptr},
    {P::PwmOut1Duty, "PWMOut1Duty", RW, kInt, kLoose, kListed, Range(1, 99, 1, 50), kNone, kNone, nullptr},
    // HALCON's own name; the one call that may reach a handle while a grab on it waits.
    {P::DoAbortGrab, "do_abort_grab", W, kAny, kLoose, kListed, kNoRange, Numbers(kActionValue), kNone,
     "Abort the pending grab, which then returns at once; may be called from another thread"},
    {P::BitsPerChannel, "bits_per_channel", W, kInt, kEnforced, kUnlisted, kNoRange, Numbers(kBitsListed),
     Numbers(kBitsAccepted), "Specifies the desired bits per channel in the HALCON image"},
    {P::StartColumn, "start_column", W, kInt, kLoose, kUnlisted, kNoRange, kNone, kNone, nullptr},
    {P::StartRow, "start_row", W, kInt, kLoose, kUnlisted, kNoRange, kNone, kNone, nullptr},
    {P::ImageWidth, "image_width", W, kInt, kLoose, kUnlisted, kNoRange, kNone, kNone, nullptr},
    {P::ImageHeight, "image_height", W, kInt, kLoose, kUnlisted, kNoRange, kNone, kNone, nullptr},
};
// clang-format on

consteval bool RowsFollowIds() {
    for (size_t i = 0; i < std::size(kParamTable); ++i)
        if (static_cast<size_t>(kParamTable[i].id) != i) return false;
    return true;
}
static_assert(RowsFollowIds(), "the rows of kParamTable follow the order of ParamId");

constexpr bool IsListed(const ParamRow& row) { return row.listed; }
constexpr bool IsListedReadOnly(const ParamRow& row) {
    return row.listed && row.access == ParamAccess::Read;
}

// The lists are as long as the table makes them, so a new row touches no length.
template <typename Keep>
consteval size_t CountRows(Keep keep) {
    size_t count = 0;
    for (const ParamRow& row : kParamTable)
        if (keep(row)) ++count;
    return count;
}

template <size_t N, typename Keep>
consteval std::array<const char*, N> CollectNames(Keep keep) {
    std::array<const char*, N> names{};
    size_t found = 0;
    for (const ParamRow& row : kParamTable)
        if (keep(row)) names.at(found++) = row.name;
    if (found != N) throw "the list length does not match the table";
    return names;
}

inline constexpr ParamId kWriteOnlyOrder[] = {P::CameraPlay, P::CameraPause, P::ShowCameraSettings,
                                              P::SoftwareTrig, P::DoAbortGrab};

template <size_t N>
consteval std::array<const char*, N> NamesOf(const ParamId (&ids)[N]) {
    size_t listedWriteOnly = 0;
    for (const ParamRow& row : kParamTable)
        if (row.listed && row.access == W) ++listedWriteOnly;
    if (listedWriteOnly != N) throw "the write-only order misses a write-only row";
    std::array<const char*, N> names{};
    for (size_t i = 0; i < N; ++i) {
        const ParamRow& row = kParamTable[static_cast<size_t>(ids[i])];
        if (!row.listed || row.access != W) throw "the write-only order holds another row";
        names[i] = row.name;
    }
    return names;
}

}  // namespace catalogue_detail

using catalogue_detail::kParamTable;
inline constexpr size_t kParamCount = std::size(kParamTable);

// ---- The three name lists --------------------------------------------------------------------

inline constexpr auto g_ParamsList =
    catalogue_detail::CollectNames<catalogue_detail::CountRows(catalogue_detail::IsListed)>(
        catalogue_detail::IsListed);
inline constexpr auto g_ReadOnlyParamsList =
    catalogue_detail::CollectNames<catalogue_detail::CountRows(catalogue_detail::IsListedReadOnly)>(
        catalogue_detail::IsListedReadOnly);
inline constexpr auto g_WriteOnlyParamsList =
    catalogue_detail::NamesOf(catalogue_detail::kWriteOnlyOrder);

// ---- Look-ups --------------------------------------------------------------------------------

constexpr const ParamRow& RowOf(ParamId id) { return kParamTable[static_cast<size_t>(id)]; }

inline bool IsReadable(const ParamRow& row) { return row.access != ParamAccess::Write; }
inline bool IsWritable(const ParamRow& row) { return row.access != ParamAccess::Read; }

// The row whose name equals `name` without regard to case, or null.
const ParamRow* FindParam(const char* name);

// The entry of `list` whose text equals `word` without regard to case, or null.
const ParamWord* FindWord(const ValueList& list, const char* word);
// The entry of `list` with the number `code`, or null.
const ParamWord* FindCode(const ValueList& list, int32_t code);

// True when `name` ends in `suffix`, compared byte for byte.
bool HasSuffix(const char* name, const char* suffix);

// Metadata look-ups by the whole query name ("shutter_range"); 5321 and nothing written for a
// query they do not know. A range writes four records and the count 4; a value list writes its
// values and their count, except for the action rows, which leave the count as it is; a
// description writes one record and leaves the count alone.
Herror GetParamRange(const char* query, Hcpar* values, int32_t* count);
Herror GetParamValues(const char* query, Hcpar* values, int32_t* count);
Herror GetParamDescription(const char* query, Hcpar* value);

// The suffix dispatch of a name that no readable parameter matched: the first of "_range",
// "_values" and "_description" that ends the name picks the look-up; 5321 without one.
Herror AnswerMetadataQuery(const char* name, Hcpar* values, int32_t* count);

// Writes as many records of `list` as it holds; returns that number.
int32_t WriteValueList(const ValueList& list, Hcpar* values);

// ---- Values ----------------------------------------------------------------------------------

inline int32_t TagOf(const Hcpar& value) { return value.type & 0xFF; }

inline void SetInteger(Hcpar& record, int32_t number) {
    record.par.f = 0;
    record.par.l = number;
    record.type = LONG_PAR;
}
inline void SetReal(Hcpar& record, double number) {
    record.par.f = number;
    record.type = DOUBLE_PAR;
}
inline void SetText(Hcpar& record, const char* text) {
    record.par.f = 0;
    record.par.s = text;
    record.type = STRING_PAR;
}

// A real truncated toward zero, when the result fits 32 bits (false for NaN and beyond).
bool TruncateToInt32(double number, int32_t* result);

// The value rules of setting. An enforced row takes only its own tag (5325 otherwise). A loose
// integer row takes an integer or a real truncated toward zero; a loose real row takes a real
// or an integer; any other tag answers 5325, so a text pointer is never read as a number. A
// real that does not fit 32 bits answers 5326.
Herror CheckValueType(const ParamRow& row, const Hcpar& value);
Herror TakeInteger(const ParamRow& row, const Hcpar& value, int32_t* number);
Herror TakeReal(const ParamRow& row, const Hcpar& value, double* number);

// ---- Camera-value rules ----------------------------------------------------------------------

// The factor of a reduction mask: bit i stands for i + 2 (bits 0 to 15) or i - 14 (16 to 31),
// the highest set bit counts, an empty mask is 1.
int32_t ReductionFactor(uint32_t mask);
// Output size = window size / the factor of the first non-zero mask of: fourth, bin-sum,
// bin-average, third.
void RecomputeOutputSize(ResolutionRecord& record);
// The binning word code (words::kBin*) a record reads as.
int32_t BinningModeOf(const ResolutionRecord& record);
// The 3D noise word of a camera's filter state; a count beyond the last word reads as the last
// word, since the filter is on.
const char* Denoise3dWordFor(int32_t enable, int32_t count);
