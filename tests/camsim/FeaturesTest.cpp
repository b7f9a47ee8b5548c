// Feature getters and setters: defaults, round trips, refusals and bad handles.
#include <climits>
#include <cmath>

#include "CamsimFixture.h"

namespace camsim_test {
namespace {

using IntSetter = CameraSdkStatus(KBAPI*)(CameraHandle, int);
using IntGetter = CameraSdkStatus(KBAPI*)(CameraHandle, int*);

// One feature whose value is a single int. The setters and getters share one signature, so a row
// of function pointers is enough to run the same two tests over each feature.
struct IntFeatureCase {
    const char* label;
    IntSetter set;
    IntGetter get;
    int defaultValue;
    // Has to differ from defaultValue and also from what the mono camera starts with; otherwise
    // the check that the other camera kept its own value could not hold.
    int value;
};

// Defaults for the colour camera (analog gain code 8 is the gain 1.0 at step 0.125).
const IntFeatureCase kIntFeatures[] = {
    {"AeState", CameraSetAeState, CameraGetAeState, 1, 0},
    {"AeTarget", CameraSetAeTarget, CameraGetAeTarget, 120, 90},
    {"AnalogGain", CameraSetAnalogGain, CameraGetAnalogGain, 8, 20},
    {"FrameSpeed", CameraSetFrameSpeed, CameraGetFrameSpeed, 1, 2},
    {"AntiFlick", CameraSetAntiFlick, CameraGetAntiFlick, 0, 1},
    {"LightFrequency", CameraSetLightFrequency, CameraGetLightFrequency, 0, 1},
    {"PresetClrTemp", CameraSetPresetClrTemp, CameraGetPresetClrTemp, 0, 2},
    {"TriggerDelayTime", CameraSetTriggerDelayTime, CameraGetTriggerDelayTime, 0, 1500},
    {"ExtTrigShutterType", CameraSetExtTrigShutterType, CameraGetExtTrigShutterType, 0, 1},
    {"ExtTrigJitterTime", CameraSetExtTrigJitterTime, CameraGetExtTrigJitterTime, 0, 250},
    {"StrobeMode", CameraSetStrobeMode, CameraGetStrobeMode, 0, 1},
    {"StrobeDelayTime", CameraSetStrobeDelayTime, CameraGetStrobeDelayTime, 0, 100},
    {"StrobePulseWidth", CameraSetStrobePulseWidth, CameraGetStrobePulseWidth, 0, 300},
    {"StrobePolarity", CameraSetStrobePolarity, CameraGetStrobePolarity, 0, 1},
    {"Rotate", CameraSetRotate, CameraGetRotate, 0, 3},
    {"Monochrome", CameraSetMonochrome, CameraGetMonochrome, 0, 1},
    {"Inverse", CameraSetInverse, CameraGetInverse, 0, 1},
    {"Sharpness", CameraSetSharpness, CameraGetSharpness, 0, 5},
    {"Gamma", CameraSetGamma, CameraGetGamma, 100, 80},
    {"Saturation", CameraSetSaturation, CameraGetSaturation, 100, 120},
    {"Contrast", CameraSetContrast, CameraGetContrast, 100, 130},
    {"NoiseFilter", CameraSetNoiseFilter, CameraGetNoiseFilterState, 0, 1},
    {"TriggerMode", CameraSetTriggerMode, CameraGetTriggerMode, 0, 2},
};

class IntFeature : public CamsimTest, public testing::WithParamInterface<IntFeatureCase> {};

TEST_P(IntFeature, KeepsItsValueFromADefault) {
    const IntFeatureCase& c = GetParam();
    const CameraHandle handle = Open(kUsbCamera);
    int value = -12345;
    ASSERT_EQ(c.get(handle, &value), kCameraStatusSuccess);
    EXPECT_EQ(value, c.defaultValue);
    ASSERT_EQ(c.set(handle, c.value), kCameraStatusSuccess);
    ASSERT_EQ(c.get(handle, &value), kCameraStatusSuccess);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(c.get(handle, nullptr), kCameraStatusParameterInvalid);
    // The other camera keeps its own value.
    const CameraHandle other = Open(kNetCamera);
    ASSERT_EQ(c.get(other, &value), kCameraStatusSuccess);
    EXPECT_NE(value, c.value);
    // A reopened camera starts from the defaults again.
    ASSERT_EQ(CameraUnInit(handle), kCameraStatusSuccess);
    const CameraHandle reopened = Open(kUsbCamera);
    ASSERT_EQ(c.get(reopened, &value), kCameraStatusSuccess);
    EXPECT_EQ(value, c.defaultValue);
}

TEST_P(IntFeature, ABadHandleIsRefusedAndWritesNothing) {
    const IntFeatureCase& c = GetParam();
    int value = -12345;
    // 0 is what Open returns when it fails, so a caller that goes on with it meets
    // kCameraStatusInvalidHandle. 4711 covers a number that is not 0 and yet not an open handle;
    // the get calls must leave value alone in both cases.
    EXPECT_EQ(c.set(0, c.value), kCameraStatusInvalidHandle);
    EXPECT_EQ(c.get(0, &value), kCameraStatusInvalidHandle);
    EXPECT_EQ(c.get(4711, &value), kCameraStatusInvalidHandle);
    EXPECT_EQ(value, -12345);
}
INSTANTIATE_TEST_SUITE_P(Features, IntFeature, testing::ValuesIn(kIntFeatures),
                         LabelName<IntFeatureCase>);

struct RefusalCase {
    const char* label;
    IntSetter set;
    IntGetter get;
    int value;
};
// The values lie just past choices that are taken: FrameSpeed 2 is accepted in kIntFeatures and 3
// refused here, Rotate 3 is accepted, 4 and -1 are refused.
const RefusalCase kRefusals[] = {
    {"FrameSpeed 3", CameraSetFrameSpeed, CameraGetFrameSpeed, 3},
    {"LightFrequency 2", CameraSetLightFrequency, CameraGetLightFrequency, 2},
    {"PresetClrTemp 4", CameraSetPresetClrTemp, CameraGetPresetClrTemp, 4},
    {"Rotate 4", CameraSetRotate, CameraGetRotate, 4},
    {"Rotate negative", CameraSetRotate, CameraGetRotate, -1},
    {"StrobeMode 2", CameraSetStrobeMode, CameraGetStrobeMode, 2},
    {"StrobePolarity 2", CameraSetStrobePolarity, CameraGetStrobePolarity, 2},
    {"ExtTrigShutterType 2", CameraSetExtTrigShutterType, CameraGetExtTrigShutterType, 2},
    {"TriggerMode 3", CameraSetTriggerMode, CameraGetTriggerMode, 3},
};

class Refusal : public CamsimTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, AChoiceOutsideTheFeaturesChoicesIsRefusedAndChangesNothing) {
    const RefusalCase& c = GetParam();
    const CameraHandle handle = Open(kUsbCamera);
    int before = 0, after = 0;
    // The value is read before and after the refused set, so a setter that cut it to the nearest
    // choice would be caught: Rotate 4 stored as 3 would read back as 3 and not as 0.
    ASSERT_EQ(c.get(handle, &before), kCameraStatusSuccess);
    EXPECT_EQ(c.set(handle, c.value), kCameraStatusParameterOutOfBound);
    ASSERT_EQ(c.get(handle, &after), kCameraStatusSuccess);
    EXPECT_EQ(after, before);
}
INSTANTIATE_TEST_SUITE_P(Features, Refusal, testing::ValuesIn(kRefusals), LabelName<RefusalCase>);

// Measured values: the capability record advertises each range, and the setter holds to it.
using RangeField = int32_t CapabilityRecord::*;

// The 3D noise filter's frame count, set and read with the filter on.
CameraSdkStatus KBAPI SetDenoise3DCount(CameraHandle hCamera, int count) {
    // Switches the filter on because the count is held to its range in that state; with the filter
    // off a count of 0 is taken, as Denoise3DKeepsItsStateAndCount shows.
    return CameraSetDenoise3DParams(hCamera, 1, count, nullptr);
}

CameraSdkStatus KBAPI GetDenoise3DCount(CameraHandle hCamera, int* count) {
    // A null here would have the whole call refused, so the state is read into a local and
    // dropped. The last two outputs may be null. Together with the setter this gives the pair the
    // IntSetter and IntGetter signatures that RangeCase holds.
    int enable = 0;
    return CameraGetDenoise3DParams(hCamera, &enable, count, nullptr, nullptr);
}

struct RangeCase {
    const char* label;
    IntSetter set;
    IntGetter get;
    // Pointers to members, applied to the record the test has read, so that one test can check a
    // different pair of fields per row. Set both or neither: the test looks at lowField alone
    // before using the two.
    RangeField lowField, highField;  // null: the record has no field for the range
    int low, high;                   // what the record must advertise
};

const RangeCase kRanges[] = {
    {"Contrast", CameraSetContrast, CameraGetContrast, &CapabilityRecord::contrastMin,
     &CapabilityRecord::contrastMax, 1, 200},
    {"Gamma", CameraSetGamma, CameraGetGamma, &CapabilityRecord::gammaMin,
     &CapabilityRecord::gammaMax, 1, 1000},
    {"Saturation", CameraSetSaturation, CameraGetSaturation, &CapabilityRecord::saturationMin,
     &CapabilityRecord::saturationMax, 0, 200},
    {"Sharpness", CameraSetSharpness, CameraGetSharpness, &CapabilityRecord::sharpnessMin,
     &CapabilityRecord::sharpnessMax, 0, 100},
    {"AeTarget", CameraSetAeTarget, CameraGetAeTarget, &CapabilityRecord::aeTargetMin,
     &CapabilityRecord::aeTargetMax, 40, 160},
    // Codes of the gains 1.0 to 15.0 at the step 0.125.
    {"AnalogGain", CameraSetAnalogGain, CameraGetAnalogGain, &CapabilityRecord::analogGainMin,
     &CapabilityRecord::analogGainMax, 8, 120},
    {"TriggerDelayTime", CameraSetTriggerDelayTime, CameraGetTriggerDelayTime,
     &CapabilityRecord::triggerTimeMinUs, &CapabilityRecord::triggerTimeMaxUs, 0, 10000000},
    {"ExtTrigJitterTime", CameraSetExtTrigJitterTime, CameraGetExtTrigJitterTime,
     &CapabilityRecord::triggerTimeMinUs, &CapabilityRecord::triggerTimeMaxUs, 0, 10000000},
    {"StrobeDelayTime", CameraSetStrobeDelayTime, CameraGetStrobeDelayTime,
     &CapabilityRecord::triggerTimeMinUs, &CapabilityRecord::triggerTimeMaxUs, 0, 10000000},
    {"StrobePulseWidth", CameraSetStrobePulseWidth, CameraGetStrobePulseWidth,
     &CapabilityRecord::triggerTimeMinUs, &CapabilityRecord::triggerTimeMaxUs, 0, 10000000},
    // No field of the record: the counts are the ones the interface lists, "2" to "8".
    {"Denoise3DCount", SetDenoise3DCount, GetDenoise3DCount, nullptr, nullptr, 2, 8},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be printed as raw bytes, with function addresses that can change from run to run.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class Range : public CamsimTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(Range, TheAdvertisedEndsAreTakenAndAValueBeyondIsRefusedKeepingTheOld) {
    const RangeCase& c = GetParam();
    const CameraHandle handle = Open(kUsbCamera);
    CapabilityRecord capability{};
    ASSERT_EQ(CameraGetCapability(handle, &capability), kCameraStatusSuccess);
    if (c.lowField != nullptr) {
        EXPECT_EQ(capability.*c.lowField, c.low);
        EXPECT_EQ(capability.*c.highField, c.high);
    }
    int value = 0;
    // The order matters: high is set last, and the loop below expects it to be the value that
    // survives the refusals.
    for (int end : {c.low, c.high}) {
        EXPECT_EQ(c.set(handle, end), kCameraStatusSuccess) << end;
        ASSERT_EQ(c.get(handle, &value), kCameraStatusSuccess);
        EXPECT_EQ(value, end);
    }
    // The first two are the nearest refused values, for Contrast 0 and 201. INT_MIN and INT_MAX
    // would show up a check whose arithmetic overflows. No low or high may itself be an end of the
    // int range, or these sums would overflow.
    for (int beyond : {c.low - 1, c.high + 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(c.set(handle, beyond), kCameraStatusParameterOutOfBound) << beyond;
        ASSERT_EQ(c.get(handle, &value), kCameraStatusSuccess);
        EXPECT_EQ(value, c.high) << "after " << beyond;
    }
}
INSTANTIATE_TEST_SUITE_P(Features, Range, testing::ValuesIn(kRanges), LabelName<RangeCase>);

// A gain of 1.0 divided by a step that a float cannot hold exactly truncates below 1 / step:
// the lowest code is that truncation, so the smallest gain is still taken.
TEST_F(CamsimTest, TheLowestGainCodeIsOneDividedByTheStepTruncated) {
    ASSERT_EQ(KbSimLoadCameraText(
                  "camera KB-STEP\nport USB3\nsensor 64 48\ntype mono\ngain-step 0.1\n", "step"),
              kCameraStatusSuccess);
    const CameraHandle handle = Open(0);
    CapabilityRecord capability{};
    ASSERT_EQ(CameraGetCapability(handle, &capability), kCameraStatusSuccess);
    // The float nearest to 0.1 is slightly above it, about 0.1000000015, so 1.0 divided by it is
    // about 9.99999985 and the cast cuts that to 9. The record must advertise 9 and not 10, or a
    // caller computing the code this way would be refused.
    const int oneAsCallersCompute = static_cast<int>(1.0 / capability.analogGainStep);
    EXPECT_EQ(capability.analogGainMin, oneAsCallersCompute);
    // The same truncation would give 149 here, as 15.0 divided by the float step is just under
    // 150; the highest code has to be the full 150.
    EXPECT_EQ(capability.analogGainMax, 150);
    EXPECT_EQ(CameraSetAnalogGain(handle, oneAsCallersCompute), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetAnalogGain(handle, oneAsCallersCompute - 1),
              kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetAnalogGain(handle, 150), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetAnalogGain(handle, 151), kCameraStatusParameterOutOfBound);
}

class Features : public CamsimTest {
protected:
    void SetUp() override {
        // The base SetUp loads the default camera set and must come first, as Open enumerates the
        // cameras and looks for kUsbCamera among them.
        CamsimTest::SetUp();
        handle = Open(kUsbCamera);
    }
    CameraHandle handle = 0;
};

TEST_F(Features, ExposureTimeIsAReal) {
    double exposure = 0;
    ASSERT_EQ(CameraGetExposureTime(handle, &exposure), kCameraStatusSuccess);
    EXPECT_EQ(exposure, 10000.0);
    ASSERT_EQ(CameraSetExposureTime(handle, 1999.9), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetExposureTime(handle, &exposure), kCameraStatusSuccess);
    // An exact comparison: the value has to come back as the same double. Kept as a whole number
    // it would be 1999 or 2000, and as a float about 1999.90002.
    EXPECT_EQ(exposure, 1999.9);
    EXPECT_EQ(CameraGetExposureTime(handle, nullptr), kCameraStatusParameterInvalid);
}

TEST_F(Features, ExposureTimeStaysWithinTheAdvertisedRange) {
    CapabilityRecord capability{};
    ASSERT_EQ(CameraGetCapability(handle, &capability), kCameraStatusSuccess);
    EXPECT_EQ(capability.exposureMinUs, 1);
    EXPECT_EQ(capability.exposureMaxUs, 5000000);
    ASSERT_EQ(CameraSetExposureTime(handle, 5000000.0), kCameraStatusSuccess);
    ASSERT_EQ(CameraSetExposureTime(handle, 1.0), kCameraStatusSuccess);
    // 5000000.5 would pass if cut to a whole number first, and 0.999 if rounded. NaN compares
    // false with both bounds, so a test for too small or too large alone would let it in; it has
    // to be refused like the others.
    for (double beyond : {0.999, 0.0, -1.0, 5000000.5, std::nan("")})
        EXPECT_EQ(CameraSetExposureTime(handle, beyond), kCameraStatusParameterOutOfBound)
            << beyond;
    double exposure = 0;
    ASSERT_EQ(CameraGetExposureTime(handle, &exposure), kCameraStatusSuccess);
    EXPECT_EQ(exposure, 1.0);
}

TEST_F(Features, AChannelGainBeyondTheRangeRefusesAllThree) {
    CapabilityRecord capability{};
    ASSERT_EQ(CameraGetCapability(handle, &capability), kCameraStatusSuccess);
    EXPECT_EQ(capability.channelGainMin, 10);
    EXPECT_EQ(capability.channelGainMax, 400);
    // Sets red to the lower end and green to the upper, with values that differ from the valid
    // ones in the rows below. Had a refused call stored even one of its valid gains, a channel
    // read back at the end would be 100.
    ASSERT_EQ(CameraSetGain(handle, 10, 400, 120), kCameraStatusSuccess);
    const int beyond[][3] = {{9, 100, 100}, {100, 401, 100}, {100, 100, 5000}, {-100, 100, 100}};
    for (const auto& gains : beyond)
        EXPECT_EQ(CameraSetGain(handle, gains[0], gains[1], gains[2]),
                  kCameraStatusParameterOutOfBound)
            << gains[0] << "," << gains[1] << "," << gains[2];
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(CameraGetGain(handle, &r, &g, &b), kCameraStatusSuccess);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 400);
    EXPECT_EQ(b, 120);
}

TEST_F(Features, ChannelGainsTravelTogether) {
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(CameraGetGain(handle, &r, &g, &b), kCameraStatusSuccess);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(g, 100);
    EXPECT_EQ(b, 100);
    ASSERT_EQ(CameraSetGain(handle, 150, 100, 90), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetGain(handle, &r, &g, &b), kCameraStatusSuccess);
    EXPECT_EQ(r, 150);
    EXPECT_EQ(b, 90);
    EXPECT_EQ(CameraGetGain(handle, &r, nullptr, &b), kCameraStatusParameterInvalid);
    // The frame header reports them.
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    const Grabbed frame = Grab(handle);
    ASSERT_EQ(frame.status, kCameraStatusSuccess);
    // The gains are set in hundredths and reported as factors: 150 / 100 = 1.5 and 90 / 100 = 0.9.
    // 0.9 has no exact float, hence the comparison with a tolerance.
    EXPECT_FLOAT_EQ(frame.raw.redGain, 1.5f);
    EXPECT_FLOAT_EQ(frame.raw.blueGain, 0.9f);
}

TEST_F(Features, MirrorsAreKeptPerDirection) {
    // The second argument picks the direction, 0 for horizontal and 1 for vertical. Only the
    // vertical mirror is switched on, so the horizontal one reading 0 shows that the two are
    // stored apart.
    ASSERT_EQ(CameraSetMirror(handle, 1, 1), kCameraStatusSuccess);
    int horizontal = -1, vertical = -1;
    ASSERT_EQ(CameraGetMirror(handle, 0, &horizontal), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetMirror(handle, 1, &vertical), kCameraStatusSuccess);
    EXPECT_EQ(horizontal, 0);
    EXPECT_EQ(vertical, 1);
    EXPECT_EQ(CameraSetMirror(handle, 2, 1), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraGetMirror(handle, -1, &vertical), kCameraStatusParameterOutOfBound);
}

TEST_F(Features, Denoise3DKeepsItsStateAndCount) {
    int enable = -1, count = -1, useWeight = -1;
    ASSERT_EQ(CameraGetDenoise3DParams(handle, &enable, &count, nullptr, nullptr),
              kCameraStatusSuccess);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(CameraSetDenoise3DParams(handle, 1, 5, nullptr), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetDenoise3DParams(handle, &enable, &count, &useWeight, nullptr),
              kCameraStatusSuccess);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(useWeight, 0);
    EXPECT_EQ(CameraSetDenoise3DParams(handle, 1, 9, nullptr), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetDenoise3DParams(handle, 1, 1, nullptr), kCameraStatusParameterOutOfBound);
    // With the filter off, a count outside 2 to 8 is no obstacle: 0 is taken, so a caller can
    // switch off without a valid count at hand. 9 and 1, just outside that range, were refused
    // with the filter on.
    ASSERT_EQ(CameraSetDenoise3DParams(handle, 0, 0, nullptr), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetDenoise3DParams(handle, &enable, &count, nullptr, nullptr),
              kCameraStatusSuccess);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(CameraGetDenoise3DParams(handle, nullptr, &count, nullptr, nullptr),
              kCameraStatusParameterInvalid);
}

TEST_F(Features, OutputLinesAreDrivenAndInputLinesRead) {
    ASSERT_EQ(CameraSetIOState(handle, 2, 1), kCameraStatusSuccess);
    int state = -1;
    ASSERT_EQ(KbSimGetOutputState(kUsbCamera, 2, &state), kCameraStatusSuccess);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(CameraGetIOState(handle, 1, &state), kCameraStatusSuccess);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(KbSimSetInputState(kUsbCamera, 1, 1), kCameraStatusSuccess);
    ASSERT_EQ(CameraGetIOState(handle, 1, &state), kCameraStatusSuccess);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(CameraSetIOState(handle, 8, 1), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraGetIOState(handle, -1, &state), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(KbSimSetInputState(kUsbCamera, 8, 1), kCameraStatusParameterOutOfBound);
}

TEST_F(Features, LineModesAndPwmAreAcceptedOnKnownLines) {
    // The pairs mark where the accepted modes end: 2 is taken and 3 refused for an input line, 4
    // taken and 5 refused for an output line. Nothing is read back here, so the test rests on the
    // statuses alone.
    EXPECT_EQ(CameraSetInPutIOMode(handle, 0, 2), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetInPutIOMode(handle, 0, 3), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetOutPutIOMode(handle, 1, 4), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetOutPutIOMode(handle, 1, 5), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetOutPutIOMode(handle, 8, 1), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetOutPutPWM(handle, 1, 500, 150), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetOutPutPWM(handle, 8, 500, 20), kCameraStatusParameterOutOfBound);
    EXPECT_EQ(CameraSetClrTempMode(handle, 1), kCameraStatusSuccess);
    EXPECT_EQ(CameraSetClrTempMode(handle, 3), kCameraStatusParameterOutOfBound);
}

TEST_F(Features, MonoCamerasStartInMono8AndColourCamerasInBgr8) {
    ASSERT_EQ(CameraPlay(handle), kCameraStatusSuccess);
    EXPECT_EQ(Grab(handle).processed.mediaType, kMediaTypeBGR8);
    const CameraHandle mono = Open(kNetCamera);
    ASSERT_EQ(CameraPlay(mono), kCameraStatusSuccess);
    const Grabbed g = Grab(mono);
    ASSERT_EQ(g.status, kCameraStatusSuccess);
    EXPECT_EQ(g.raw.mediaType, kMediaTypeMono12);
    EXPECT_EQ(g.processed.mediaType, kMediaTypeMono8);
    // One byte a pixel: 2448 x 2048 = 5013504. Grab allots three bytes a pixel before processing
    // and then cuts the image to the header's byte count, so this checks the count left in the
    // header by CameraImageProcess.
    EXPECT_EQ(g.image.size(), static_cast<size_t>(2448) * 2048);
}

}  // namespace
}  // namespace camsim_test
