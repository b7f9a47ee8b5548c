// Setting parameters through the stand-in: status, the SDK calls made and the value read back,
// on a colour camera, a mono camera and an instance without a camera.
#include "fixtures/UnlistedDepth.h"
#include "interface/params_fixture.h"

namespace paramtest {
namespace {

using Prepare = void (*)(CameraHandle);

// A row without a readName checks only the status and the calls. Rows for the same parameter are
// independent, because each runs as its own test on a newly prepared instance.
struct SetCase {
    Camera camera;
    const char* name;
    // The rows show how values are converted on the way out. Colour gains are multiplied by 100
    // and cut: 1.15 has no exact binary form, the product falls just below 115, and 114 is sent
    // and read back as 1.14. The analog gain is multiplied by 8 on the colour camera, so 2.6 gives
    // 20.8, sends 20 and reads back 2.5; on the mono camera the factor is 4, so 1.0 sends 4.
    Hcpar value;
    // The interface's own verdict on name, type and value, not the camera's. Contrast 500 answers
    // success although the camera keeps 100, so only the value read back reveals the refusal.
    Herror status;
    // Order matters where one setting takes several calls. A single colour gain first fetches all
    // three, because the SDK sets them together: with 120, 100, 90 in the camera, red 1.5 must
    // send 150, 100, 90 and leave green and blue as they were.
    std::vector<std::string> journal;  // every SDK call the setting makes, in order
    const char* readName = nullptr;    // read back afterwards, when set
    // Need not equal the value set. Anti-flicker 7 is sent as on with light frequency 1 and reads
    // back 2, and the word grr reads back in its fixed spelling GRR.
    Hcpar readBack{};
    Prepare prepare = nullptr;  // puts the camera into a state first
};

// Adds the value to the camera and name, since many rows share both and differ only in what they
// set.
std::ostream& operator<<(std::ostream& out, const SetCase& c) {
    return out << CameraName(c.camera) << " " << c.name << " = " << Describe(c.value);
}

constexpr Camera C = Camera::Colour;
constexpr Camera M = Camera::Mono;
constexpr Camera N = Camera::None;
constexpr Herror kOk = H_MSG_OK;

// clang-format off
static const SetCase kSetCases[] = {
    // Plain integer settings; a loose integer row takes a real truncated, never a text.
    {C, "SHUTTER", Int(2000), kOk, {"CameraSetExposureTime({h},2000)"}, "shutter", Int(2000)},
    {C, "shutter", Real(1999.9), kOk, {"CameraSetExposureTime({h},1999)"}, "shutter", Int(1999)},
    {C, "shutter", Text("2000"), kStatusWrongType, {}},
    {C, "shutter", Real(1e12), kStatusValueRefused, {}},
    {C, "contrast", Int(50), kOk, {"CameraSetContrast({h},50)"}, "contrast", Int(50)},
    {C, "gamma", Int(120), kOk, {"CameraSetGamma({h},120)"}, "gamma", Int(120)},
    {C, "exposure_mode", Int(0), kOk, {"CameraSetAeState({h},0)"}, "exposure_mode", Int(0)},
    {C, "auto_exposure_target", Int(90), kOk, {"CameraSetAeTarget({h},90)"}, "auto_exposure_target", Int(90)},
    {C, "frame_speed", Int(2), kOk, {"CameraSetFrameSpeed({h},2)"}, "frame_speed", Int(2)},
    {C, "sharpness", Int(30), kOk, {"CameraSetSharpness({h},30)"}, "sharpness", Int(30)},
    {C, "trigger_mode", Int(1), kOk, {"CameraSetTriggerMode({h},1)"}, "trigger_mode", Int(1)},
    {C, "trigger_level_jitter_time", Int(200), kOk, {"CameraSetExtTrigJitterTime({h},200)"},
     "trigger_level_jitter_time", Int(200)},
    {C, "trigger_delay_time", Int(300), kOk, {"CameraSetTriggerDelayTime({h},300)"}, "trigger_delay_time", Int(300)},
    {C, "strobe_delay_time", Int(70), kOk, {"CameraSetStrobeDelayTime({h},70)"}, "strobe_delay_time", Int(70)},
    {C, "strobe_pulse_width", Int(20), kOk, {"CameraSetStrobePulseWidth({h},20)"}, "strobe_pulse_width", Int(20)},
    // Anti-flicker: off is one call, any other value switches it on with a light frequency.
    {C, "anti_flick", Int(0), kOk, {"CameraSetAntiFlick({h},0)"}, "anti_flick", Int(0)},
    {C, "anti_flick", Int(1), kOk, {"CameraSetAntiFlick({h},1)", "CameraSetLightFrequency({h},0)"},
     "anti_flick", Int(1)},
    {C, "anti_flick", Int(2), kOk, {"CameraSetAntiFlick({h},1)", "CameraSetLightFrequency({h},1)"},
     "anti_flick", Int(2)},
    {C, "anti_flick", Int(7), kOk, {"CameraSetAntiFlick({h},1)", "CameraSetLightFrequency({h},1)"},
     "anti_flick", Int(2)},
    {C, "anti_flick", Int(-1), kOk, {"CameraSetAntiFlick({h},1)", "CameraSetLightFrequency({h},1)"}},
    // Words: enforced strings, matched without regard to case, refused only with a camera.
    {C, "horizontal_mirror_enable", Text("ENABLE"), kOk, {"CameraSetMirror({h},0,1)"},
     "horizontal_mirror_enable", Text("enable")},
    {C, "vertical_mirror_enable", Text("Enable"), kOk, {"CameraSetMirror({h},1,1)"},
     "vertical_mirror_enable", Text("enable")},
    {C, "horizontal_mirror_enable", Int(1), kStatusWrongType, {}},
    {C, "horizontal_mirror_enable", Text("on"), kStatusValueRefused, {}},
    {C, "horizontal_mirror_enable", Text(nullptr), kStatusValueRefused, {}},
    {C, "noise_reduction_2d", Text("enable"), kOk, {"CameraSetNoiseFilter({h},1)"}, "noise_reduction_2d", Text("enable")},
    {C, "noise_reduction_3d", Text("5"), kOk, {"CameraSetDenoise3DParams({h},1,5,null)"}, "noise_reduction_3d", Text("5")},
    {C, "noise_reduction_3d", Text("DISABLE"), kOk, {"CameraSetDenoise3DParams({h},0,0,null)"},
     "noise_reduction_3d", Text("disable")},
    {C, "noise_reduction_3d", Text("1"), kStatusValueRefused, {}},
    {C, "noise_reduction_3d", Text("9"), kStatusValueRefused, {}},
    {C, "rotate", Text("180"), kOk, {"CameraSetRotate({h},2)"}, "rotate", Text("180")},
    {C, "rotate", Text("45"), kStatusValueRefused, {}},
    {C, "monochrome_enable", Text("enable"), kOk, {"CameraSetMonochrome({h},1)"}, "monochrome_enable", Text("enable")},
    {C, "inverse_enable", Text("eNaBlE"), kOk, {"CameraSetInverse({h},1)"}, "inverse_enable", Text("enable")},
    {C, "trigger_shutter_mode", Text("grr"), kOk, {"CameraSetExtTrigShutterType({h},1)"},
     "trigger_shutter_mode", Text("GRR")},
    {C, "strobe_mode", Text("MANUAL"), kOk, {"CameraSetStrobeMode({h},1)"}, "strobe_mode", Text("MANUAL")},
    {C, "strobe_polarity", Text("highlevel"), kOk, {"CameraSetStrobePolarity({h},1)"}, "strobe_polarity",
     Text("HighLevel")},
    // Colour settings.
    {C, "color_temperature", Int(1), kOk, {"CameraSetClrTempMode({h},1)", "CameraSetPresetClrTemp({h},1)"},
     "color_temperature", Int(1)},
    {C, "saturation", Int(150), kOk, {"CameraSetSaturation({h},150)"}, "saturation", Int(150)},
    {C, "red_gain", Real(1.5), kOk, {"CameraGetGain({h},ptr,ptr,ptr)", "CameraSetGain({h},150,100,90)"},
     "red_gain", Real(1.5), [](CameraHandle h) { Sim().CameraSetGain(h, 120, 100, 90); }},
    {C, "red_gain", Real(1.15), kOk, {"CameraGetGain({h},ptr,ptr,ptr)", "CameraSetGain({h},114,100,100)"},
     "red_gain", Real(1.14)},
    {C, "green_gain", Real(0.5), kOk, {"CameraGetGain({h},ptr,ptr,ptr)", "CameraSetGain({h},120,50,90)"},
     "green_gain", Real(0.5), [](CameraHandle h) { Sim().CameraSetGain(h, 120, 100, 90); }},
    {C, "blue_gain", Int(2), kOk, {"CameraGetGain({h},ptr,ptr,ptr)", "CameraSetGain({h},100,100,200)"},
     "blue_gain", Real(2.0)},
    {C, "blue_gain", Text("2"), kStatusWrongType, {}},
    {C, "gain", Real(2.5), kOk, {"CameraSetAnalogGain({h},20)"}, "gain", Real(2.5)},
    {C, "gain", Real(2.6), kOk, {"CameraSetAnalogGain({h},20)"}, "gain", Real(2.5)},
    // Values outside what the camera can do: the camera refuses them and keeps its value, while
    // the interface, which does not look at the SDK's status, still answers success.
    {C, "contrast", Int(500), kOk, {"CameraSetContrast({h},500)"}, "contrast", Int(100)},
    {C, "shutter", Int(0), kOk, {"CameraSetExposureTime({h},0)"}, "shutter", Int(10000)},
    {C, "gain", Real(-3.0), kOk, {"CameraSetAnalogGain({h},-24)"}, "gain", Real(1.0)},
    {C, "red_gain", Real(50.0), kOk, {"CameraGetGain({h},ptr,ptr,ptr)", "CameraSetGain({h},5000,100,100)"},
     "red_gain", Real(1.0)},
    {C, "gamma", Int(0), kOk, {"CameraSetGamma({h},0)"}, "gamma", Int(100)},
    {C, "saturation", Int(201), kOk, {"CameraSetSaturation({h},201)"}, "saturation", Int(100)},
    {C, "sharpness", Int(101), kOk, {"CameraSetSharpness({h},101)"}, "sharpness", Int(0)},
    {C, "auto_exposure_target", Int(39), kOk, {"CameraSetAeTarget({h},39)"}, "auto_exposure_target",
     Int(120)},
    {C, "strobe_pulse_width", Int(-1), kOk, {"CameraSetStrobePulseWidth({h},-1)"}, "strobe_pulse_width",
     Int(0)},
    // Colour space and bit depth; gray deeper than 8 bits travels as Mono16.
    {C, "color_space", Text("gray"), kOk, {"CameraSetIspOutFormat({h},17301505)"}, "color_space", Text("Gray")},
    {C, "color_space", Text("bgr24"), kOk, {"CameraSetIspOutFormat({h},35127317)"}, "color_space", Text("BGR24")},
    {C, "color_space", Text("RGB"), kStatusValueRefused, {}, "color_space", Text("BGR24")},
    {C, "color_space", Int(3), kStatusWrongType, {}},
    {C, "bits_per_channel", Int(14), kOk, {}},
    {C, "bits_per_channel", Int(kbtest::UnlistedDepth()), kStatusValueRefused, {}},
    {C, "bits_per_channel", Real(8.0), kStatusWrongType, {}},
    {M, "bits_per_channel", Int(12), kOk, {"CameraSetIspOutFormat({h},17825799)"}},
    {M, "bits_per_channel", Int(16), kOk, {"CameraSetIspOutFormat({h},17825799)"}},
    {M, "bits_per_channel", Int(8), kOk, {"CameraSetIspOutFormat({h},17301505)"}},
    {M, "color_space", Text("GRAY"), kOk, {"CameraSetIspOutFormat({h},17301505)"}, "color_space", Text("Gray")},
    // Actions; their value is not looked at.
    {C, "camera_play", Text("anything"), kOk, {"CameraPlay({h})"}},
    {C, "software_trig", Int(1), kOk, {"CameraSoftTrigger({h})"}},
    {C, "camera_pause", Real(0.0), kOk, {"CameraPause({h})"}},
    {C, "show_camera_settings", Int(1), kOk,
     {"CameraCreateSettingPage({h},null,\"[KB-U3-130C]Camera Settings\",null,null,0)",
      "CameraShowSettingPage({h},1)"}},
    // The grab time-out is the interface's own and enforced.
    {C, "grab_timeout", Int(500), kOk, {}, "grab_timeout", Int(500)},
    {C, "grab_timeout", Int(0), kOk, {}, "grab_timeout", Int(0)},
    {C, "grab_timeout", Int(-5), kOk, {}, "grab_timeout", Int(-5)},
    {C, "grab_timeout", Real(500.0), kStatusWrongType, {}, "grab_timeout", Int(1000)},
    // Names that setting does not know.
    {C, "GPI0", Int(1), kStatusUnknownParam, {}},
    {C, "gpi1", Int(1), kStatusUnknownParam, {}},
    {C, "shutter_range", Int(1), kStatusUnknownParam, {}},
    {C, "camera_play_values", Int(1), kStatusUnknownParam, {}},
    {C, "no_such_parameter", Int(1), kStatusUnknownParam, {}},
    {C, "", Int(1), kStatusUnknownParam, {}},
    // A mono camera: the colour rows do nothing, the analog gain applies.
    {M, "red_gain", Real(1.5), kOk, {}, "red_gain", Real(1.0)},
    {M, "color_temperature", Int(1), kOk, {}, "color_temperature", Int(0)},
    {M, "saturation", Int(150), kOk, {}, "saturation", Int(100)},
    {M, "gain", Real(1.0), kOk, {"CameraSetAnalogGain({h},4)"}, "gain", Real(1.0)},
    {M, "show_camera_settings", Int(1), kOk,
     {"CameraCreateSettingPage({h},null,\"[KB-GE-500M@ETH192.0.2.10]Camera Settings\",null,null,0)",
      "CameraShowSettingPage({h},1)"}},
    // Without a camera: the type test still holds, words are not looked at, nothing is sent.
    {N, "shutter", Int(2000), kOk, {}},
    {N, "shutter", Text("2000"), kStatusWrongType, {}},
    {N, "horizontal_mirror_enable", Int(1), kStatusWrongType, {}},
    {N, "horizontal_mirror_enable", Text("on"), kOk, {}},
    {N, "color_space", Text("RGB"), kOk, {}},
    {N, "bits_per_channel", Int(kbtest::UnlistedDepth()), kStatusValueRefused, {}},
    {N, "bits_per_channel", Real(8.0), kStatusWrongType, {}},
    {N, "grab_timeout", Int(700), kOk, {}, "grab_timeout", Int(700)},
    {N, "grab_timeout", Real(700.0), kStatusWrongType, {}},
    {N, "show_camera_settings", Int(1), kOk, {}},
    {N, "red_gain", Real(1.5), kOk, {}, "red_gain", Real(1.0)},
    {N, "GPI0", Int(1), kStatusUnknownParam, {}},
};
// clang-format on

class SetParameter : public ParamsFixture, public testing::WithParamInterface<SetCase> {};

// Checks a setting from three sides: the status, the calls it made and, where the row asks for it,
// the value a later reading gives. The EXPECT checks let all three be reported for one failing
// row.
TEST_P(SetParameter, StatusCallsAndValueReadBack) {
    const SetCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(c.camera));
    if (c.prepare != nullptr) {
        c.prepare(Handle());
        // Removes the calls made while preparing, which would otherwise stand in front of those of
        // the setting.
        Sim().KbSimJournalClear();
    }
    EXPECT_EQ(Set(c.name, c.value), c.status);
    // Has to come before the reading below, which may ask the camera and so add its own calls to
    // the journal.
    EXPECT_EQ(Journal(), Expected(c.journal));
    if (c.readName != nullptr) {
        Hcpar got = Read(c.readName);
        EXPECT_TRUE(SameValue(got, c.readBack))
            << "read " << Describe(got) << ", want " << Describe(c.readBack);
    }
}

// The test number is the row's position in the table; the printed camera, name and value are the
// surer way to find a failing row.
INSTANTIATE_TEST_SUITE_P(Cases, SetParameter, testing::ValuesIn(kSetCases));

// ---- State the setting keeps -------------------------------------------------------------------

using SetState = ParamsFixture;

// The flag belongs to the slot and follows the setting even when there is no camera to start or
// stop. Pausing is also spelled in mixed case to show that action names are matched like the
// others.
TEST_F(SetState, PlayAndPauseSwitchTheStartedFlagWithOrWithoutCamera) {
    for (Camera camera : {Camera::Colour, Camera::None}) {
        ASSERT_NO_FATAL_FAILURE(Prepare(camera));
        EXPECT_EQ(Slot().acquisitionStarted, 0) << CameraName(camera);
        EXPECT_EQ(Set("camera_play", Int(1)), H_MSG_OK);
        EXPECT_EQ(Slot().acquisitionStarted, 1) << CameraName(camera);
        EXPECT_EQ(Set("Camera_Pause", Int(1)), H_MSG_OK);
        EXPECT_EQ(Slot().acquisitionStarted, 0) << CameraName(camera);
        // The opened instance is closed here because the next round prepares an instance without a
        // camera in the same fixture; the handle is reset so that it does not refer to a closed
        // instance.
        if (camera == Camera::Colour) {
            EXPECT_EQ(close_framegrabber(acqHandle_), H_MSG_OK);
            acqHandle_ = -1;
        }
    }
}

// Going from 8 to 16 first makes the refused depth meaningful: afterwards the record must still
// hold 16, neither the refused value nor the 8 from opening.
TEST_F(SetState, BitsPerChannelIsStoredInTheInstanceRecord) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    EXPECT_EQ(Instance().bits_per_channel, 8);
    EXPECT_EQ(Set("bits_per_channel", Int(16)), H_MSG_OK);
    EXPECT_EQ(Instance().bits_per_channel, 16);
    EXPECT_EQ(Set("bits_per_channel", Int(kbtest::UnlistedDepth())), kStatusValueRefused);
    EXPECT_EQ(Instance().bits_per_channel, 16);
}

// The output format depends on two settings, depth and colour space, and either may come first. In
// colour a depth of 12 is only stored; the later change to Gray picks it up and asks for the
// 16-bit format, where the same word at 8 bits sends 17301505. Going back to BGR24 ignores the
// stored depth.
TEST_F(SetState, GrayWithDeepBitsAsksForMono16) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Set("bits_per_channel", Int(12)), H_MSG_OK);
    EXPECT_EQ(Journal(), std::vector<std::string>{}) << "colour keeps BGR8";
    ASSERT_EQ(Set("color_space", Text("Gray")), H_MSG_OK);
    EXPECT_EQ(Journal(), Expected({"CameraSetIspOutFormat({h},17825799)"}));
    // Channel count and colour space word must change together, since readings of the colour space
    // go by the count.
    EXPECT_EQ(Instance().num_channels, 1);
    EXPECT_STREQ(Instance().color_space, "Gray");
    // Emptied so that the next comparison sees only the call made by the change back to colour.
    Sim().KbSimJournalClear();
    ASSERT_EQ(Set("color_space", Text("BGR24")), H_MSG_OK);
    EXPECT_EQ(Journal(), Expected({"CameraSetIspOutFormat({h},35127317)"}));
    EXPECT_EQ(Instance().num_channels, 3);
    EXPECT_STREQ(Instance().color_space, "BGR24");
}

// ---- The custom region -----------------------------------------------------------------------

using SetRegion = ParamsFixture;

// Each region setting changes its own part of the slot's record and sends the whole record, so
// earlier edits are carried along by later ones. The journal shows the record only as a pointer,
// which is why the fields are checked in the slot.
TEST_F(SetRegion, EditsAccumulateInTheSlotAndTravelWhole) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    // A final size is written by hand so there is something to lose: the binning word must leave
    // it alone, while after the offset and size settings that follow both fields are 0.
    Slot().resolution.finalWidth = 800;
    Slot().resolution.finalHeight = 600;
    ASSERT_EQ(Set("resolution_mod", Text("binsum2x")), H_MSG_OK);
    EXPECT_EQ(Slot().resolution.finalWidth, 800) << "binning keeps the final size";
    ASSERT_EQ(Set("offsetX", Int(16)), H_MSG_OK);
    ASSERT_EQ(Set("offsetY", Int(8)), H_MSG_OK);
    ASSERT_EQ(Set("width", Int(1200)), H_MSG_OK);
    ASSERT_EQ(Set("height", Int(720)), H_MSG_OK);
    const ResolutionRecord& r = Slot().resolution;
    EXPECT_EQ(r.presetIndex, kResolutionCustom);
    EXPECT_EQ(r.binSumMask, 1u);
    EXPECT_EQ(r.binAverageMask, 0u);
    EXPECT_EQ(r.hOffset, 16);
    EXPECT_EQ(r.vOffset, 8);
    EXPECT_EQ(r.windowWidth, 1200);
    // The binning set at the start still counts: 1200 / 2 is 600, and below 720 / 2 is 360.
    EXPECT_EQ(r.outputWidth, 600);
    EXPECT_EQ(r.windowHeight, 720);
    EXPECT_EQ(r.outputHeight, 360);
    EXPECT_EQ(r.finalWidth, 0);
    EXPECT_EQ(r.finalHeight, 0);
    // Five settings, five calls: none is held back to be sent with a later one, and none reads the
    // camera's record first.
    EXPECT_EQ(Journal(),
              Expected(std::vector<std::string>(5, "CameraSetImageResolution({h},ptr)")));
}

TEST_F(SetRegion, SizeSettingsRecomputeBothOutputFields) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    struct Case {
        // The factor is the bit number plus 2: bit 0 gives 2, bit 3 gives 5, bit 15 gives 17. When
        // two masks are set one of them decides alone, and the bit's size does not matter:
        // resampling at bit 15 wins over summing at bit 0, averaging at bit 3 wins over skipping
        // at bit 9.
        uint32_t resample, binSum, binAverage, skip;
        int32_t factor;
    };
    static const Case cases[] = {
        {0, 0, 0, 0, 1},
        {0, 1, 0, 0, 2},
        {1u << 15, 1, 0, 0, 17},
        {0, 0, 1u << 3, 1u << 9, 5},
    };
    for (const Case& c : cases) {
        // The masks are written straight into the slot, as there is no word for most of these
        // combinations. The reference stays valid across the setting, so the same record shows the
        // result.
        ResolutionRecord& r = Slot().resolution;
        r.resampleMask = c.resample;
        r.binSumMask = c.binSum;
        r.binAverageMask = c.binAverage;
        r.skipMask = c.skip;
        // Only the width is set below, yet the output height must follow the masks as well, so the
        // window height gets a known value.
        r.windowHeight = 1000;
        ASSERT_EQ(Set("width", Int(1234)), H_MSG_OK);
        EXPECT_EQ(r.windowWidth, 1234);
        // Integer division drops the rest: with factor 17, 1234 gives 72 and 1000 gives 58; with
        // factor 5 they give 246 and 200.
        EXPECT_EQ(r.outputWidth, 1234 / c.factor) << c.factor;
        EXPECT_EQ(r.outputHeight, 1000 / c.factor) << c.factor;
    }
}

TEST_F(SetRegion, ResolutionPresetRefreshesTheSlotCustomAppliesIt) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    // A preset is sent and then read back at once, because only the camera knows the window and
    // output size that belong to it. Without that second call the next region setting would start
    // from outdated fields.
    ASSERT_EQ(Set("resolution", Int(1)), H_MSG_OK);
    EXPECT_EQ(Journal(),
              Expected({"CameraSetImageResolution({h},ptr)", "CameraGetImageResolution({h},ptr)"}));
    ResolutionRecord camera{};
    Sim().CameraGetImageResolution(Handle(), &camera);
    // Compares the whole record byte by byte, so a field added to it later is covered without a
    // change here.
    EXPECT_EQ(std::memcmp(&camera, &Slot().resolution, sizeof camera), 0);
    EXPECT_EQ(Slot().resolution.presetIndex, 1);

    // These two settings turn the slot's record into a custom region again, which the custom
    // preset below is to apply.
    ASSERT_EQ(Set("width", Int(640)), H_MSG_OK);
    ASSERT_EQ(Set("offsetX", Int(32)), H_MSG_OK);
    ASSERT_EQ(Set("resolution", Int(255)), H_MSG_OK);
    // The reading asks the camera, so 32 shows that the region reached it and was not just left in
    // the slot.
    EXPECT_EQ(Read("offsetX").par.l, 32) << "the custom region the slot held was applied";
    EXPECT_EQ(Read("resolution").par.l, 255);
}

// Unlike the words of other settings, an unknown binning word is not refused: it answers success
// and means no binning. All four masks are cleared, not only those for sum and average.
TEST_F(SetRegion, AnyOtherBinningWordClearsBothMasks) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    for (const char* word : {"Normal", "Unknown", "whatever"}) {
        ResolutionRecord& r = Slot().resolution;
        // All masks are set again for each word, so every round has to do the clearing itself.
        r.binSumMask = r.binAverageMask = r.skipMask = r.resampleMask = 1;
        ASSERT_EQ(Set("resolution_mod", Text(word)), H_MSG_OK) << word;
        // The combined value is 0 only if each of the four masks is 0.
        EXPECT_EQ(r.binSumMask | r.binAverageMask | r.skipMask | r.resampleMask, 0u) << word;
        EXPECT_EQ(r.presetIndex, kResolutionCustom);
    }
    // Starts from cleared masks, so the average bit can only come from this word.
    ASSERT_EQ(Set("resolution_mod", Text("BINAVR2X")), H_MSG_OK);
    EXPECT_EQ(Slot().resolution.binAverageMask, 1u);
    // The free choice of words does not loosen the type: a number is still refused.
    EXPECT_EQ(Set("resolution_mod", Int(1)), kStatusWrongType);
}

// ---- HALCON's region --------------------------------------------------------------------------

TEST_F(SetRegion, HalconRegionMustStayWithinTheFullSizeWithOrWithoutCamera) {
    // A region fits when start plus size does not pass the full size, and the rows sit on both
    // sides of that edge. Column 40 + 600 is 640 and accepted, 100 + 600 is 700 and refused; row
    // 80 + 400 is 480 and accepted, 81 + 400 is 481 and refused. The INT32_MAX row needs a sum
    // that does not wrap, since in 32 bits adding 600 would overflow.
    struct Case {
        const char* name;
        Hcpar value;
        Herror status;
    };
    // Full size 640 x 480 with an image of 600 x 400.
    static const Case cases[] = {
        {"start_column", Int(100), kStatusValueRefused},
        {"start_column", Int(40), H_MSG_OK},
        {"START_ROW", Int(81), kStatusValueRefused},
        {"start_row", Int(80), H_MSG_OK},
        {"image_width", Int(641), kStatusValueRefused},
        {"image_height", Int(400), H_MSG_OK},
        {"start_column", Int(-50), H_MSG_OK},
        {"start_column", Int(INT32_MAX), kStatusValueRefused},
        {"image_width", Text("600"), kStatusWrongType},
    };
    for (Camera camera : {Camera::None, Camera::Colour}) {
        ASSERT_NO_FATAL_FAILURE(Prepare(camera));
        for (const Case& c : cases) {
            // Every field is set again before each row, because an accepted row changes the region
            // and the next sum would then start from other numbers.
            FGInstance& inst = Instance();
            inst.width_max = 640;
            inst.height_max = 480;
            inst.image_width = 600;
            inst.image_height = 400;
            inst.start_col = 0;
            inst.start_row = 0;
            EXPECT_EQ(Set(c.name, c.value), c.status) << c.name << " " << Describe(c.value);
            if (c.status != H_MSG_OK) {
                // A row touches at most one start value and both begin at 0, so the sum is enough
                // to show that a refused setting left them alone.
                EXPECT_EQ(inst.start_col + inst.start_row, 0) << c.name;
                EXPECT_EQ(inst.image_width, 600) << c.name;
            }
        }
        // This region lives in HALCON's instance record, so even with a camera open nothing may be
        // sent.
        EXPECT_EQ(Journal(), std::vector<std::string>{});
    }
    EXPECT_EQ(Instance().image_height, 400);
}

// ---- Settings window ----------------------------------------------------------------------------

TEST_F(SetState, SettingsTitleIsCutAtSixtyThreeCharacters) {
    // Long enough to push the title past the limit: bracket, 60 letters, bracket and the 15
    // characters of Camera Settings make 77. Cut at 63, the title ends just after the C of Camera.
    const std::string name(60, 'N');
    std::string text = "camera " + name + "\nport USB3\nsensor 640 480\ntype color\nbits 8\n";
    ASSERT_EQ(Sim().KbSimLoadCameraText(text.c_str(), "long-name"), kCameraStatusSuccess);
    ASSERT_EQ(OpenDevice(name.c_str(), "BGR24"), H_MSG_OK);
    // Opening by name does not go through Prepare, so the fixture is told by hand which kind of
    // camera is open.
    camera_ = Camera::Colour;
    ASSERT_EQ(Set("show_camera_settings", Int(1)), H_MSG_OK);
    // Much larger than the full title, so a shorter text can only come from the interface and not
    // from this buffer.
    char title[256] = {};
    int created = 0, shown = 0;
    ASSERT_EQ(Sim().KbSimGetSettingPage(0, title, sizeof title, &created, &shown),
              kCameraStatusSuccess);
    std::string full = "[" + name + "]Camera Settings";
    EXPECT_EQ(std::string(title), full.substr(0, 63));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(shown, 1);
    // The second call shows that the page is not kept for reuse: the count of created pages rises
    // to 2.
    ASSERT_EQ(Set("show_camera_settings", Int(1)), H_MSG_OK);
    ASSERT_EQ(Sim().KbSimGetSettingPage(0, title, sizeof title, &created, &shown),
              kCameraStatusSuccess);
    EXPECT_EQ(created, 2) << "a page is created at every call";
}

// ---- Host arguments ---------------------------------------------------------------------------

TEST_F(SetState, NullArgumentsAnswerAnErrorStatus) {
    // Every call spoils one argument and keeps the rest valid, so the status can be traced to it.
    // A null name counts as unknown, a missing value or a value count of 0 as refused, and a null
    // instance or one without a slot as no camera.
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    // A type and value that shutter would accept, so no refusal below can be put down to the value
    // itself.
    Hcpar value = Int(1);
    EXPECT_EQ(fgClass_->SetParam(nullptr, &bare_, nullptr, &value, 1), kStatusUnknownParam);
    EXPECT_EQ(fgClass_->SetParam(nullptr, &bare_, "shutter", nullptr, 1), kStatusValueRefused);
    EXPECT_EQ(fgClass_->SetParam(nullptr, &bare_, "shutter", &value, 0), kStatusValueRefused);
    EXPECT_EQ(fgClass_->SetParam(nullptr, nullptr, "shutter", &value, 1), kStatusNoCamera);
    // A zeroed record is linked to no slot, and the setting must find that out before it uses the
    // slot.
    FGInstance noSlot{};
    EXPECT_EQ(fgClass_->SetParam(nullptr, &noSlot, "shutter", &value, 1), kStatusNoCamera);
}

}  // namespace
}  // namespace paramtest
