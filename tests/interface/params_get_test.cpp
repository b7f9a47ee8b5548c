// Reading parameters through the stand-in: answers from the camera, fallbacks without one, the
// colour-only rows on a mono camera, and the metadata dispatch after every name.
#include "interface/params_fixture.h"

namespace paramtest {
namespace {

using Prepare = void (*)(CameraHandle);

// The last member has a default, so a row that needs no special camera state stops after its
// journal. Shutter and pwmout1duty are spelled in another case than elsewhere and must still find
// their parameter.
struct GetCase {
    Camera camera;
    const char* name;
    // The rows pin the conversions. An exposure of 1999.9 reads 1999, cut and not rounded; colour
    // gains are hundredths, so 90 reads 0.9. The analog gain counts eighths on the colour camera,
    // where 20 reads 2.5, and quarters on the mono one, where 5 reads 1.25. Anti-flicker joins two
    // values: switched on, light frequency 0 reads 1 and 1 reads 2; switched off, it reads 0 and
    // the frequency is not asked for.
    Hcpar answer;
    std::vector<std::string> journal;  // every SDK call the reading makes, in order
    Prepare prepare = nullptr;
};

// GoogleTest uses this operator to print the parameter of a failing case; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const GetCase& c) {
    return out << CameraName(c.camera) << " " << c.name;
}

constexpr Camera C = Camera::Colour;
constexpr Camera M = Camera::Mono;

// A custom region with a final size, or with both binning masks.
void FinalSize(CameraHandle h) {
    // The record is read first so that the fields not set here go back as the camera had them. The
    // width and height rows then expect 800 and 600: a final size, once set, is what they answer.
    ResolutionRecord r{};
    Sim().CameraGetImageResolution(h, &r);
    r.presetIndex = kResolutionCustom;
    r.finalWidth = 800;
    r.finalHeight = 600;
    Sim().CameraSetImageResolution(h, &r);
}
// Sets bit 0 of the sum mask and halves the output to match. The rows expect 640 and 512, as a
// window of 1280 by 1024 gives, so the size answered is the one after binning. The same state
// reads as BINSUM2X and as preset 255.
void BinSum(CameraHandle h) {
    ResolutionRecord r{};
    Sim().CameraGetImageResolution(h, &r);
    r.presetIndex = kResolutionCustom;
    r.binSumMask = 1;
    r.outputWidth = r.windowWidth / 2;
    r.outputHeight = r.windowHeight / 2;
    Sim().CameraSetImageResolution(h, &r);
}

// clang-format off
static const GetCase kGetCases[] = {
    {C, "grab_timeout", Int(1000), {}},
    {C, "Shutter", Int(1999), {"CameraGetExposureTime({h},ptr)"},
     [](CameraHandle h) { Sim().CameraSetExposureTime(h, 1999.9); }},
    {C, "anti_flick", Int(2), {"CameraGetAntiFlick({h},ptr)", "CameraGetLightFrequency({h},ptr)"},
     [](CameraHandle h) { Sim().CameraSetAntiFlick(h, 1); Sim().CameraSetLightFrequency(h, 1); }},
    {C, "anti_flick", Int(1), {"CameraGetAntiFlick({h},ptr)", "CameraGetLightFrequency({h},ptr)"},
     [](CameraHandle h) { Sim().CameraSetAntiFlick(h, 1); Sim().CameraSetLightFrequency(h, 0); }},
    {C, "anti_flick", Int(0), {"CameraGetAntiFlick({h},ptr)"},
     [](CameraHandle h) { Sim().CameraSetAntiFlick(h, 0); Sim().CameraSetLightFrequency(h, 1); }},
    {C, "noise_reduction_3d", Text("5"), {"CameraGetDenoise3DParams({h},ptr,ptr,null,null)"},
     [](CameraHandle h) { Sim().CameraSetDenoise3DParams(h, 1, 5, nullptr); }},
    {C, "noise_reduction_3d", Text("disable"), {"CameraGetDenoise3DParams({h},ptr,ptr,null,null)"},
     [](CameraHandle h) { Sim().CameraSetDenoise3DParams(h, 0, 5, nullptr); }},
    {C, "rotate", Text("270"), {"CameraGetRotate({h},ptr)"}, [](CameraHandle h) { Sim().CameraSetRotate(h, 3); }},
    {C, "red_gain", Real(1.5), {"CameraGetGain({h},ptr,ptr,ptr)"},
     [](CameraHandle h) { Sim().CameraSetGain(h, 150, 100, 90); }},
    {C, "blue_gain", Real(0.9), {"CameraGetGain({h},ptr,ptr,ptr)"},
     [](CameraHandle h) { Sim().CameraSetGain(h, 150, 100, 90); }},
    {C, "gain", Real(2.5), {"CameraGetAnalogGain({h},ptr)"}, [](CameraHandle h) { Sim().CameraSetAnalogGain(h, 20); }},
    {C, "width", Int(800), {"CameraGetImageResolution({h},ptr)"}, FinalSize},
    {C, "height", Int(600), {"CameraGetImageResolution({h},ptr)"}, FinalSize},
    {C, "width", Int(640), {"CameraGetImageResolution({h},ptr)"}, BinSum},
    {C, "height", Int(512), {"CameraGetImageResolution({h},ptr)"}, BinSum},
    {C, "resolution_mod", Text("BINSUM2X"), {"CameraGetImageResolution({h},ptr)"}, BinSum},
    {C, "resolution_mod", Text("Normal"), {"CameraGetImageResolution({h},ptr)"}},
    {C, "resolution", Int(255), {"CameraGetImageResolution({h},ptr)"}, BinSum},
    {C, "color_space", Text("BGR24"), {}},
    {C, "color_temperature", Int(0), {"CameraGetPresetClrTemp({h},ptr)"}},
    {C, "saturation", Int(100), {"CameraGetSaturation({h},ptr)"}},
    {C, "In0Mod", Text("TriggerInput"), {}},
    {C, "Out0Mod", Text("StrobeOutput"), {}},
    {C, "Out1Mod", Text("GPOutput"), {}},
    {C, "PWMOut0Cycle", Int(1000), {}},
    {C, "PWMOut0Duty", Int(50), {}},
    {C, "PWMOut1Cycle", Int(1000), {}},
    {C, "pwmout1duty", Int(50), {}},
    {C, "GPI1", Int(0), {"CameraGetIOState({h},1,ptr)"}},
    // A mono camera: the colour rows answer their fallback without asking, the gain does ask.
    {M, "red_gain", Real(1.0), {}},
    {M, "green_gain", Real(1.0), {}},
    {M, "blue_gain", Real(1.0), {}},
    {M, "color_temperature", Int(0), {}},
    {M, "saturation", Int(100), {}},
    {M, "gain", Real(1.25), {"CameraGetAnalogGain({h},ptr)"}, [](CameraHandle h) { Sim().CameraSetAnalogGain(h, 5); }},
    {M, "color_space", Text("Gray"), {}},
};
// clang-format on

class GetParameter : public ParamsFixture, public testing::WithParamInterface<GetCase> {};

TEST_P(GetParameter, AnswerAndCalls) {
    const GetCase& c = GetParam();
    // Inside a test, Prepare is the fixture's member, not the pointer type above, because class
    // scope is searched first. The macro is needed since a failed ASSERT leaves only the helper it
    // stands in; here it ends the test too.
    ASSERT_NO_FATAL_FAILURE(Prepare(c.camera));
    if (c.prepare != nullptr) {
        c.prepare(Handle());
        Sim().KbSimJournalClear();
    }
    Hcpar got = Read(c.name);
    EXPECT_TRUE(SameValue(got, c.answer))
        << "read " << Describe(got) << ", want " << Describe(c.answer);
    EXPECT_EQ(Journal(), Expected(c.journal));
}

// Cases are numbered by their position in the table, so a row inserted in the middle renumbers the
// tests after it.
INSTANTIATE_TEST_SUITE_P(Cases, GetParameter, testing::ValuesIn(kGetCases));

// Every camera row without a camera: its fallback, and no SDK call.
struct Fallback {
    const char* name;
    Hcpar answer;
};

// clang-format off
static const Fallback kFallbacks[] = {
    {"shutter", Int(10000)},           {"contrast", Int(100)},
    {"gamma", Int(100)},               {"exposure_mode", Int(1)},
    {"auto_exposure_target", Int(0)},  {"frame_speed", Int(0)},
    {"anti_flick", Int(0)},            {"horizontal_mirror_enable", Text("disable")},
    {"vertical_mirror_enable", Text("disable")}, {"sharpness", Int(0)},
    {"noise_reduction_2d", Text("disable")},     {"noise_reduction_3d", Text("disable")},
    {"rotate", Text("disable")},       {"monochrome_enable", Text("disable")},
    {"inverse_enable", Text("disable")}, {"resolution", Int(0)},
    {"resolution_mod", Text("Unknown")}, {"offsetX", Int(0)},
    {"offsetY", Int(0)},               {"width", Int(0)},
    {"height", Int(0)},                {"trigger_mode", Int(0)},
    {"trigger_level_jitter_time", Int(0)}, {"trigger_delay_time", Int(0)},
    {"trigger_shutter_mode", Text("STANDARD")}, {"strobe_mode", Text("AUTO")},
    {"strobe_polarity", Text("LowLevel")}, {"strobe_delay_time", Int(0)},
    {"strobe_pulse_width", Int(0)},    {"color_temperature", Int(0)},
    {"red_gain", Real(1.0)},           {"green_gain", Real(1.0)},
    {"blue_gain", Real(1.0)},          {"saturation", Int(100)},
    {"gain", Real(1.0)},               {"GPI0", Int(0)},
    {"GPI1", Int(0)},
};
// clang-format on

using GetWithoutCamera = ParamsFixture;

// One instance serves all the rows, so a reading must not disturb the next one, and the single
// journal check at the end covers the whole loop. The name goes into the message because the loop
// would otherwise hide which row failed.
TEST_F(GetWithoutCamera, EveryCameraRowAnswersItsFallback) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    for (const Fallback& f : kFallbacks) {
        Hcpar got = Read(f.name);
        EXPECT_TRUE(SameValue(got, f.answer)) << f.name << ": " << Describe(got);
    }
    EXPECT_EQ(Journal(), std::vector<std::string>{});
}

// The time-out is held by the interface and so survives without a camera. The colour space word is
// worked out from the channel count at each reading: only num_channels is changed here, and 3
// reads BGR24 while 1 reads Gray.
TEST_F(GetWithoutCamera, KeptValuesStayReadable) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    ASSERT_EQ(Set("grab_timeout", Int(500)), H_MSG_OK);
    EXPECT_EQ(Read("grab_timeout").par.l, 500);
    Instance().num_channels = 3;
    EXPECT_STREQ(Read("color_space").par.s, "BGR24");
    Instance().num_channels = 1;
    EXPECT_STREQ(Read("color_space").par.s, "Gray");
}

// ---- Dispatch ---------------------------------------------------------------------------------

using GetDispatch = ParamsFixture;

// Four kinds of name share one status: actions, settings that can only be written, unknown names
// and the empty name. The suffix in shutter_RANGE is refused although parameter names themselves
// are matched in any case.
TEST_F(GetDispatch, WriteOnlyAndGenericNamesAreNotReadable) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    for (const char* name : {"camera_play", "software_trig", "camera_pause", "show_camera_settings",
                             "bits_per_channel", "start_column", "start_row", "image_width",
                             "image_height", "no_such", "shutter_RANGE", ""}) {
        Hcpar values[8]{};
        int32_t count = 0;
        EXPECT_EQ(Get(name, values, &count), kStatusUnknownParam) << name;
    }
    EXPECT_EQ(Journal(), std::vector<std::string>{});
}

// Calls GetParam directly, because the value the count had before the call matters. The start
// value 99 cannot be a real answer, and it is put back before each call so that a 1 left by the
// previous one cannot pass. Even a refused name sets the count to 1; rotate_values then raises it
// to 4.
TEST_F(GetDispatch, CountIsSetToOneBeforeTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    Hcpar values[8]{};
    int32_t count = 99;
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "camera_play", values, &count),
              kStatusUnknownParam);
    EXPECT_EQ(count, 1);
    count = 99;
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "camera_play_values", values, &count), H_MSG_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0].type, LONG_PAR);
    EXPECT_EQ(values[0].par.l, 1);
    count = 99;
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "rotate_values", values, &count), H_MSG_OK);
    EXPECT_EQ(count, 4);
    count = 99;
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "gain_description", values, &count), H_MSG_OK);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(values[0].par.s, "Analog gain of the camera");
}

// Each call has one bad argument, and the status tells which kind: the name, the place for the
// answer, or the instance.
TEST_F(GetDispatch, NullArgumentsAnswerAnErrorStatus) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    Hcpar values[8]{};
    int32_t count = 0;
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, nullptr, values, &count), kStatusUnknownParam);
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "shutter", nullptr, &count), kStatusValueRefused);
    EXPECT_EQ(fgClass_->GetParam(nullptr, &bare_, "shutter", values, nullptr), kStatusValueRefused);
    EXPECT_EQ(fgClass_->GetParam(nullptr, nullptr, "shutter", values, &count), kStatusNoCamera);
    // Zeroed, so it is a valid record that belongs to no slot; it must answer like a null
    // instance.
    FGInstance noSlot{};
    EXPECT_EQ(fgClass_->GetParam(nullptr, &noSlot, "shutter", values, &count), kStatusNoCamera);
}

TEST_F(GetDispatch, ReadingRefreshesTheSlotRecordThatSettingBuildsOn) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    BinSum(Handle());
    EXPECT_EQ(Slot().resolution.binSumMask, 0u) << "not yet read";
    EXPECT_EQ(Read("offsetX").par.l, 0);
    EXPECT_EQ(Slot().resolution.binSumMask, 1u);
    // The mask fetched by reading offsetX gives a factor of 2, so a window width of 1000 makes an
    // output width of 500. With the old mask of 0 it would stay 1000.
    ASSERT_EQ(Set("width", Int(1000)), H_MSG_OK);
    EXPECT_EQ(Slot().resolution.outputWidth, 500) << "the binning read back halves the new width";
}

TEST_F(GetDispatch, SilentSdkCallsAnswerZero) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    // Exposure and gains are set away from zero first, so that a 0 below can come only from the
    // failed call. These zeros differ from the answers without a camera, where shutter reads 10000
    // and gain 1.0.
    Sim().CameraSetExposureTime(Handle(), 5000.0);
    Sim().CameraSetGain(Handle(), 150, 150, 150);
    for (const char* call : {"CameraGetExposureTime", "CameraGetContrast", "CameraGetGain",
                             "CameraGetRotate", "CameraGetIOState", "CameraGetAnalogGain"})
        Sim().KbSimInjectStatus(call, kCameraStatusFailed, kKbSimInjectAlways);
    EXPECT_EQ(Read("shutter").par.l, 0);
    EXPECT_EQ(Read("contrast").par.l, 0);
    EXPECT_EQ(Read("red_gain").par.f, 0.0);
    EXPECT_STREQ(Read("rotate").par.s, "disable");
    EXPECT_EQ(Read("GPI0").par.l, 0);
    EXPECT_EQ(Read("gain").par.f, 0.0);
}

// A failed resolution read answers the zero record, as every other failed getter answers its
// preset, never what the slot last held; and it leaves the slot's record for the region settings
// that follow.
TEST_F(GetDispatch, FailedResolutionReadAnswersThePresetAndKeepsTheSlotRecord) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Set("width", Int(640)), H_MSG_OK);
    ASSERT_EQ(Set("offsetX", Int(16)), H_MSG_OK);
    EXPECT_EQ(Read("offsetX").par.l, 16);

    // The camera refuses this offset; the slot keeps it in its record.
    ASSERT_EQ(Set("offsetX", Int(5000)), H_MSG_OK);
    ASSERT_EQ(Slot().resolution.hOffset, 5000);
    for (const char* name : {"offsetX", "offsetY", "width", "height", "resolution"}) {
        // Injected again for every name because the failure is used up by one call. A lasting
        // failure would also spoil the successful reading at the end.
        Sim().KbSimInjectStatus("CameraGetImageResolution", kCameraStatusFailed, kKbSimInjectOnce);
        EXPECT_EQ(Read(name).par.l, 0) << name;
    }
    Sim().KbSimInjectStatus("CameraGetImageResolution", kCameraStatusFailed, kKbSimInjectOnce);
    // The zero record has no binning bit set, which reads Normal; Unknown is the answer kept for
    // an instance without a camera.
    EXPECT_STREQ(Read("resolution_mod").par.s, "Normal");
    EXPECT_EQ(Slot().resolution.hOffset, 5000);
    EXPECT_EQ(Slot().resolution.windowWidth, 640);

    // A successful read takes the camera's record again, which the next setting builds on.
    EXPECT_EQ(Read("offsetX").par.l, 16);
    // The reading above replaced the refused offset 5000 with the camera's 16. Had the slot kept
    // 5000, this setting would have sent it along with the new height.
    ASSERT_EQ(Set("height", Int(480)), H_MSG_OK);
    EXPECT_EQ(Read("offsetX").par.l, 16);
    EXPECT_EQ(Read("width").par.l, 640);
    EXPECT_EQ(Read("height").par.l, 480);
}

}  // namespace
}  // namespace paramtest
