// The digital I/O group: line modes kept as passed, PWM pairs sent together, output states
// stored before sending, inputs read from the camera.
#include "interface/params_fixture.h"

namespace paramtest {
namespace {

using DigitalIo = ParamsFixture;

// The words and numbers come from the slot as opening leaves it, so the later tests can rely on
// them as a starting point.
TEST_F(DigitalIo, OpenDefaultsAreReadWithoutAskingTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    EXPECT_STREQ(Read("In0Mod").par.s, "TriggerInput");
    EXPECT_STREQ(Read("Out0Mod").par.s, "StrobeOutput");
    EXPECT_STREQ(Read("Out1Mod").par.s, "GPOutput");
    EXPECT_EQ(Read("PWMOut0Cycle").par.l, 1000);
    EXPECT_EQ(Read("PWMOut0Duty").par.l, 50);
    EXPECT_EQ(Read("PWMOut1Cycle").par.l, 1000);
    EXPECT_EQ(Read("PWMOut1Duty").par.l, 50);
    EXPECT_EQ(Journal(), std::vector<std::string>{});
}

// Every row starts on a newly opened camera, so a refused row expects the word set at opening,
// whatever the rows before it have stored.
struct ModeCase {
    const char* name;
    Hcpar value;
    Herror status;
    std::vector<std::string> journal;
    const char* stored;  // the mode word read afterwards
};

static const ModeCase kModeCases[] = {
    {"In0Mod", Text("gpinput"), H_MSG_OK, {"CameraSetInPutIOMode({h},0,2)"}, "gpinput"},
    {"in0mod", Text("TriggerInput"), H_MSG_OK, {"CameraSetInPutIOMode({h},0,0)"}, "TriggerInput"},
    {"In0Mod", Text("GPOutput"), kStatusValueRefused, {}, "TriggerInput"},
    {"In0Mod", Int(2), kStatusWrongType, {}, "TriggerInput"},
    {"Out0Mod", Text("PWMOUTPUT"), H_MSG_OK, {"CameraSetOutPutIOMode({h},0,4)"}, "PWMOUTPUT"},
    {"Out0Mod", Text("GPOutput"), H_MSG_OK, {"CameraSetOutPutIOMode({h},0,3)"}, "GPOutput"},
    {"Out0Mod", Text("TriggerInput"), kStatusValueRefused, {}, "StrobeOutput"},
    {"Out0Mod", Int(1), kStatusWrongType, {}, "StrobeOutput"},
    {"Out0Mod", Text(nullptr), kStatusValueRefused, {}, "StrobeOutput"},
    {"Out1Mod", Text("StrobeOutput"), H_MSG_OK, {"CameraSetOutPutIOMode({h},1,1)"}, "StrobeOutput"},
    {"Out1Mod", Text("pwmOutput"), H_MSG_OK, {"CameraSetOutPutIOMode({h},1,4)"}, "pwmOutput"},
    {"Out1Mod", Text("GPInput"), kStatusValueRefused, {}, "GPOutput"},
};

class LineMode : public ParamsFixture, public testing::WithParamInterface<ModeCase> {};

// Words are matched in any case but stored as typed: gpinput reads back as gpinput. The camera
// gets a number instead, such as 2 for gpinput and 4 for PWMOUTPUT. A refused word or a wrong type
// sends nothing and leaves the stored word alone.
TEST_P(LineMode, WordIsSentAndKeptAsPassed) {
    const ModeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    EXPECT_EQ(Set(c.name, c.value), c.status);
    EXPECT_EQ(Journal(), Expected(c.journal));
    EXPECT_STREQ(Read(c.name).par.s, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineMode, testing::ValuesIn(kModeCases));

// The type is tested before the camera is looked for, the word only after it. So an unknown word
// answers success here, while an integer is still refused.
TEST_F(DigitalIo, WithoutCameraAModeSettingChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    std::strcpy(Slot().in0Mode, "TriggerInput");
    EXPECT_EQ(Set("In0Mod", Text("GPInput")), H_MSG_OK);
    EXPECT_EQ(Set("In0Mod", Text("no-such-mode")), H_MSG_OK);
    EXPECT_STREQ(Read("In0Mod").par.s, "TriggerInput");
    EXPECT_EQ(Set("Out1Mod", Int(1)), kStatusWrongType);
}

TEST_F(DigitalIo, ModeAnswerPointsAtTheSlotText) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    // Compares addresses, not text. The answer is no copy, so a later mode setting changes what
    // the caller's pointer shows.
    EXPECT_EQ(Read("Out1Mod").par.s, Slot().out1Mode);
}

// The SDK call takes cycle and duty together, so setting one sends the stored value of the other:
// duty 20 goes out with the opening cycle 1000, then cycle 500 with duty 20. The real 250.7 is cut
// to 250. The text is refused before any call, hence four calls for five settings.
TEST_F(DigitalIo, PwmCycleAndDutyTravelTogether) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Set("PWMOut1Duty", Int(20)), H_MSG_OK);
    ASSERT_EQ(Set("PWMOut1Cycle", Int(500)), H_MSG_OK);
    ASSERT_EQ(Set("PWMOut0Duty", Int(150)), H_MSG_OK);
    ASSERT_EQ(Set("pwmout0cycle", Real(250.7)), H_MSG_OK);
    EXPECT_EQ(Set("PWMOut0Cycle", Text("250")), kStatusWrongType);
    EXPECT_EQ(
        Journal(),
        Expected({"CameraSetOutPutPWM({h},1,1000,20)", "CameraSetOutPutPWM({h},1,500,20)",
                  "CameraSetOutPutPWM({h},0,1000,150)", "CameraSetOutPutPWM({h},0,250,150)"}));
    EXPECT_EQ(Read("PWMOut0Cycle").par.l, 250);
    EXPECT_EQ(Read("PWMOut0Duty").par.l, 150);
    EXPECT_EQ(Read("PWMOut1Cycle").par.l, 500);
    EXPECT_EQ(Read("PWMOut1Duty").par.l, 20);
}

TEST_F(DigitalIo, PwmAndOutputStatesAreKeptWithoutCamera) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::None));
    EXPECT_EQ(Set("PWMOut0Duty", Int(30)), H_MSG_OK);
    EXPECT_EQ(Set("GPO2", Int(1)), H_MSG_OK);
    // Cut toward zero, so -7.9 is kept as -7; rounding down would give -8.
    EXPECT_EQ(Set("GPO3", Real(-7.9)), H_MSG_OK);
    EXPECT_EQ(Set("GPO1", Text("1")), kStatusWrongType);
    EXPECT_EQ(Read("PWMOut0Duty").par.l, 30);
    EXPECT_EQ(Read("GPO2").par.l, 1);
    EXPECT_EQ(Read("GPO3").par.l, -7);
    EXPECT_EQ(Read("GPO1").par.l, 0);
    EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(DigitalIo, OutputStateIsStoredThenSent) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Set("GPO2", Int(1)), H_MSG_OK);
    EXPECT_EQ(Journal(), Expected({"CameraSetIOState({h},2,1)"}));
    EXPECT_EQ(Read("GPO2").par.l, 1);
    // Starts at a value no output state takes, so a query that wrote nothing would be noticed.
    int state = -1;
    ASSERT_EQ(Sim().KbSimGetOutputState(kColourIndex, 2, &state), kCameraStatusSuccess);
    EXPECT_EQ(state, 1);
    // A failing camera does not stop the state from being kept.
    Sim().KbSimInjectStatus("CameraSetIOState", kCameraStatusFailed, kKbSimInjectOnce);
    EXPECT_EQ(Set("GPO0", Int(1)), H_MSG_OK);
    EXPECT_EQ(Read("GPO0").par.l, 1);
}

TEST_F(DigitalIo, OutputStatesOutliveTheInstanceInItsSlot) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Set("GPO1", Int(1)), H_MSG_OK);
    InstanceSlot* slot = &Slot();
    ASSERT_EQ(close_framegrabber(acqHandle_), H_MSG_OK);
    // The instance was closed here and not by the fixture, so its handle is dropped before the
    // next opening.
    acqHandle_ = -1;
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    // Without the same slot the reading below would prove nothing about what the slot keeps.
    ASSERT_EQ(&Slot(), slot) << "the lowest free slot is handed out again";
    EXPECT_EQ(Read("GPO1").par.l, 1);
    // Put back to 0 because the state outlives the instance and would otherwise reach later tests
    // that get this slot.
    ASSERT_EQ(Set("GPO1", Int(0)), H_MSG_OK);
}

TEST_F(DigitalIo, InputsAreReadFromTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    ASSERT_EQ(Sim().KbSimSetInputState(kColourIndex, 1, 1), kCameraStatusSuccess);
    EXPECT_EQ(Read("GPI0").par.l, 0);
    EXPECT_EQ(Read("GPI1").par.l, 1);
    EXPECT_EQ(Journal(), Expected({"CameraGetIOState({h},0,ptr)", "CameraGetIOState({h},1,ptr)"}));
    EXPECT_EQ(Set("GPI0", Int(1)), kStatusUnknownParam);
}

}  // namespace
}  // namespace paramtest
