// SDK entries for camera features: every setter keeps its value per camera for the matching
// getter. Enumerated values outside their choices, and measured values (times, gains, levels)
// outside the ranges the capability record advertises, are refused with
// kCameraStatusParameterOutOfBound and leave the old value, as a camera does. On a chart camera
// exposure, gains, colour temperature and the tone settings change the picture too (Model.cpp).
#include <climits>
#include <cstring>

#include "SimCore.h"
#include "sdk/SdkExportDeclarations.h"

using namespace camsim;

namespace {

// Each constant ending in Highest is the largest accepted code, not a count. Setters pass it as an
// inclusive upper bound with 0 as the lower one, so 2 here admits the codes 0, 1 and 2.
constexpr int kFrameSpeedHighest = 2;
constexpr int kLightFrequencyHighest = 1;  // 0: 50 Hz, 1: 60 Hz
constexpr int kRotationHighest = 3;
constexpr int kClrTempModeHighest = 2;  // automatic, preset, user
constexpr int kClrTempPresetHighest = 3;
// Shared by the settings with exactly two codes: shutter type, strobe mode and strobe polarity.
// They refuse a 2, whereas the on/off settings that go through SetFlag would turn it into 1.
constexpr int kBinaryHighest = 1;
// Both ends are allowed, and they are tested only when the filter is being enabled.
constexpr int kDenoiseMinCount = 2;
constexpr int kDenoiseMaxCount = 8;
constexpr int kInputModeHighest = 2;   // trigger input, (reserved), general-purpose input
constexpr int kOutputModeHighest = 4;  // ..., strobe output, ..., general-purpose, PWM
// Counted in bytes without the terminator; a longer title is cut to this length, not refused.
constexpr size_t kMaxTitleLength = 255;

using IntField = int CameraSettings::*;
using LineField = std::array<int, kIoLineCount> CameraSettings::*;

// The shared path of the plain integer setters. The member pointer picks which setting to write,
// so one body serves them all. Both bounds are inclusive, and a caller that leaves them out
// accepts every int.
CameraSdkStatus SetInt(CameraHandle hCamera, IntField field, int value, int low = INT_MIN,
                       int high = INT_MAX) {
    return WithCamera(hCamera, [&](SimCamera& cam) {
        // The test comes before the store, so a refused value leaves the old one readable through
        // the getter.
        if (value < low || value > high) return kCameraStatusParameterOutOfBound;
        cam.settings.*field = value;
        return kCameraStatusSuccess;
    });
}

// Unpacks a named range into the two bounds. Setters that use it take their limits from the shared
// range constant, so no second copy of the numbers has to be kept in step here.
CameraSdkStatus SetInt(CameraHandle hCamera, IntField field, int value, FeatureRange range) {
    return SetInt(hCamera, field, value, range.low, range.high);
}

// Folds any nonzero value to 1 before storing, so an enable of 5 or -1 reads back as 1. No value
// is refused on this path.
CameraSdkStatus SetFlag(CameraHandle hCamera, IntField field, int value) {
    return SetInt(hCamera, field, value != 0 ? 1 : 0);
}

// The shared path of the plain getters. A null pointer is answered before the camera is looked up,
// and the output is written only inside the callback, so it keeps its old content when the
// callback does not run.
CameraSdkStatus GetInt(CameraHandle hCamera, IntField field, int* value) {
    if (value == nullptr) return kCameraStatusParameterInvalid;
    return WithCamera(hCamera, [&](SimCamera& cam) {
        *value = cam.settings.*field;
        return kCameraStatusSuccess;
    });
}

// Guards the indexing of the per-line arrays in these entries. Valid lines run from 0 to
// kIoLineCount - 1; kIoLineCount itself is refused.
bool IsLine(int line) { return line >= 0 && line < kIoLineCount; }

// Like SetInt, but for one element of a per-line array. The line is judged before the camera is
// looked up and the value after it, so a bad line is reported as out of bound whatever the handle
// is.
CameraSdkStatus SetLine(CameraHandle hCamera, LineField field, int line, int value,
                        int low = INT_MIN, int high = INT_MAX) {
    if (!IsLine(line)) return kCameraStatusParameterOutOfBound;
    return WithCamera(hCamera, [&](SimCamera& cam) {
        if (value < low || value > high) return kCameraStatusParameterOutOfBound;
        (cam.settings.*field)[line] = value;
        return kCameraStatusSuccess;
    });
}

}  // namespace

extern "C" {

// The exposure and gain family.

// Turning auto exposure off keeps the exposure it chose; turning it on starts from the set one.
CameraSdkStatus KBAPI CameraSetAeState(CameraHandle hCamera, int state) {
    // This must stay the first statement of an entry, because it supplies the gate object through
    // which the result is returned. It receives the arguments as the caller gave them, before any
    // check or folding.
    KB_SIM_ENTER(hCamera, state);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // Folded to 0 or 1 so that the comparison with the stored state works: a state of 2 on a
        // camera already at 1 counts as no change.
        const int on = state != 0 ? 1 : 0;
        // Asking for the state already in force must not disturb a running exposure search, so
        // nothing is restarted.
        if (on == cam.settings.aeState) return kCameraStatusSuccess;
        if (on == 0) {
            // Asked while aeState is still 1, so the time in force under auto exposure becomes the
            // fixed one. If 10000 was set and auto exposure had moved to 4000, then 4000 is stored
            // and the 10000 is gone.
            cam.settings.exposureUs = CurrentExposureUs(cam);
            cam.settings.aeState = 0;
        } else {
            // The restart is given the exposure in force before the switch, so the current time
            // has to be read before aeState becomes 1.
            RestartAutoExposure(cam, CurrentExposureUs(cam));
            cam.settings.aeState = 1;
        }
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetAeState(CameraHandle hCamera, int* state) {
    KB_SIM_ENTER(hCamera, state);
    return gate.finish(GetInt(hCamera, &CameraSettings::aeState, state));
}

CameraSdkStatus KBAPI CameraSetAeTarget(CameraHandle hCamera, int target) {
    KB_SIM_ENTER(hCamera, target);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        if (!kAeTargetRange.Holds(target)) return kCameraStatusParameterOutOfBound;
        // Writing the same target again leaves the search where it is; only a real change restarts
        // it.
        if (target != cam.settings.aeTarget) {
            // The exposure is read while the old target is still stored, so the new search
            // continues from what the camera was using and brightness does not start from an
            // unrelated time.
            RestartAutoExposure(cam, CurrentExposureUs(cam));
            cam.settings.aeTarget = target;
        }
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetAeTarget(CameraHandle hCamera, int* target) {
    KB_SIM_ENTER(hCamera, target);
    return gate.finish(GetInt(hCamera, &CameraSettings::aeTarget, target));
}

CameraSdkStatus KBAPI CameraSetExposureTime(CameraHandle hCamera, double exposureUs) {
    KB_SIM_ENTER(hCamera, exposureUs);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        if (!kExposureRangeUs.Holds(exposureUs)) return kCameraStatusParameterOutOfBound;
        // Stored whether auto exposure is on or off. If it is on, CameraSetAeState later replaces
        // this value with the chosen time when it is turned off.
        cam.settings.exposureUs = exposureUs;
        // Under auto exposure the set time is where its search starts.
        RestartAutoExposure(cam, exposureUs);
        return kCameraStatusSuccess;
    }));
}

// Reports the exposure in force, not the stored setting, so under auto exposure the answer can
// differ from the last time passed to CameraSetExposureTime.
CameraSdkStatus KBAPI CameraGetExposureTime(CameraHandle hCamera, double* exposureUs) {
    KB_SIM_ENTER(hCamera, exposureUs);
    if (exposureUs == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *exposureUs = CurrentExposureUs(cam);
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraSetAnalogGain(CameraHandle hCamera, int gainCode) {
    KB_SIM_ENTER(hCamera, gainCode);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // The allowed codes come from this camera's description, not from a fixed constant, so a
        // code that one camera takes may be refused by another.
        if (!AnalogGainCodes(cam.description).Holds(gainCode))
            return kCameraStatusParameterOutOfBound;
        // Read before the gain code changes: the restart needs the exposure that was in force with
        // the old gain. Moving this below the store would ask for it under the new one.
        const double exposureUs = CurrentExposureUs(cam);
        cam.settings.analogGainCode = gainCode;
        RestartAutoExposure(cam, exposureUs);
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetAnalogGain(CameraHandle hCamera, int* gainCode) {
    KB_SIM_ENTER(hCamera, gainCode);
    return gate.finish(GetInt(hCamera, &CameraSettings::analogGainCode, gainCode));
}

CameraSdkStatus KBAPI CameraSetGain(CameraHandle hCamera, int red, int green, int blue) {
    KB_SIM_ENTER(hCamera, red, green, blue);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // All three or none: a refused channel leaves the other two as well.
        if (!kChannelGainRange.Holds(red) || !kChannelGainRange.Holds(green) ||
            !kChannelGainRange.Holds(blue))
            return kCameraStatusParameterOutOfBound;
        cam.settings.gainRed = red;
        cam.settings.gainGreen = green;
        cam.settings.gainBlue = blue;
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetGain(CameraHandle hCamera, int* red, int* green, int* blue) {
    KB_SIM_ENTER(hCamera, red, green, blue);
    // All three outputs are required. One null pointer refuses the call before anything is
    // written, so a caller never gets a partial set of gains.
    if (red == nullptr || green == nullptr || blue == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *red = cam.settings.gainRed;
        *green = cam.settings.gainGreen;
        *blue = cam.settings.gainBlue;
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraSetFrameSpeed(CameraHandle hCamera, int speed) {
    KB_SIM_ENTER(hCamera, speed);
    return gate.finish(SetInt(hCamera, &CameraSettings::frameSpeed, speed, 0, kFrameSpeedHighest));
}

CameraSdkStatus KBAPI CameraGetFrameSpeed(CameraHandle hCamera, int* speed) {
    KB_SIM_ENTER(hCamera, speed);
    return gate.finish(GetInt(hCamera, &CameraSettings::frameSpeed, speed));
}

CameraSdkStatus KBAPI CameraSetAntiFlick(CameraHandle hCamera, int enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(SetFlag(hCamera, &CameraSettings::antiFlick, enable));
}

CameraSdkStatus KBAPI CameraGetAntiFlick(CameraHandle hCamera, int* enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(GetInt(hCamera, &CameraSettings::antiFlick, enable));
}

CameraSdkStatus KBAPI CameraGetLightFrequency(CameraHandle hCamera, int* frequencyCode) {
    KB_SIM_ENTER(hCamera, frequencyCode);
    return gate.finish(GetInt(hCamera, &CameraSettings::lightFrequency, frequencyCode));
}

CameraSdkStatus KBAPI CameraSetLightFrequency(CameraHandle hCamera, int frequencyCode) {
    KB_SIM_ENTER(hCamera, frequencyCode);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::lightFrequency, frequencyCode, 0, kLightFrequencyHighest));
}

// Colour temperature.

CameraSdkStatus KBAPI CameraGetPresetClrTemp(CameraHandle hCamera, int* preset) {
    KB_SIM_ENTER(hCamera, preset);
    return gate.finish(GetInt(hCamera, &CameraSettings::clrTempPreset, preset));
}

// Stores the preset only and leaves clrTempMode alone. The two settings are independent, so a
// preset can be chosen in any mode and is still there after the mode changes.
CameraSdkStatus KBAPI CameraSetPresetClrTemp(CameraHandle hCamera, int preset) {
    KB_SIM_ENTER(hCamera, preset);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::clrTempPreset, preset, 0, kClrTempPresetHighest));
}

CameraSdkStatus KBAPI CameraSetClrTempMode(CameraHandle hCamera, int mode) {
    KB_SIM_ENTER(hCamera, mode);
    return gate.finish(SetInt(hCamera, &CameraSettings::clrTempMode, mode, 0, kClrTempModeHighest));
}

// External trigger and strobe.

CameraSdkStatus KBAPI CameraGetTriggerDelayTime(CameraHandle hCamera, int* delayUs) {
    KB_SIM_ENTER(hCamera, delayUs);
    return gate.finish(GetInt(hCamera, &CameraSettings::triggerDelayUs, delayUs));
}

// Triggered frames follow their trigger by this delay (at most one second).
CameraSdkStatus KBAPI CameraSetTriggerDelayTime(CameraHandle hCamera, int delayUs) {
    KB_SIM_ENTER(hCamera, delayUs);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::triggerDelayUs, delayUs, kTriggerTimeRangeUs));
}

CameraSdkStatus KBAPI CameraSetExtTrigShutterType(CameraHandle hCamera, int type) {
    KB_SIM_ENTER(hCamera, type);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::extTrigShutterType, type, 0, kBinaryHighest));
}

CameraSdkStatus KBAPI CameraGetExtTrigShutterType(CameraHandle hCamera, int* type) {
    KB_SIM_ENTER(hCamera, type);
    return gate.finish(GetInt(hCamera, &CameraSettings::extTrigShutterType, type));
}

CameraSdkStatus KBAPI CameraSetExtTrigJitterTime(CameraHandle hCamera, int jitterUs) {
    KB_SIM_ENTER(hCamera, jitterUs);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::extTrigJitterUs, jitterUs, kTriggerTimeRangeUs));
}

CameraSdkStatus KBAPI CameraGetExtTrigJitterTime(CameraHandle hCamera, int* jitterUs) {
    KB_SIM_ENTER(hCamera, jitterUs);
    return gate.finish(GetInt(hCamera, &CameraSettings::extTrigJitterUs, jitterUs));
}

CameraSdkStatus KBAPI CameraSetStrobeMode(CameraHandle hCamera, int mode) {
    KB_SIM_ENTER(hCamera, mode);
    return gate.finish(SetInt(hCamera, &CameraSettings::strobeMode, mode, 0, kBinaryHighest));
}

CameraSdkStatus KBAPI CameraGetStrobeMode(CameraHandle hCamera, int* mode) {
    KB_SIM_ENTER(hCamera, mode);
    return gate.finish(GetInt(hCamera, &CameraSettings::strobeMode, mode));
}

CameraSdkStatus KBAPI CameraSetStrobeDelayTime(CameraHandle hCamera, int delayUs) {
    KB_SIM_ENTER(hCamera, delayUs);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::strobeDelayUs, delayUs, kTriggerTimeRangeUs));
}

CameraSdkStatus KBAPI CameraGetStrobeDelayTime(CameraHandle hCamera, int* delayUs) {
    KB_SIM_ENTER(hCamera, delayUs);
    return gate.finish(GetInt(hCamera, &CameraSettings::strobeDelayUs, delayUs));
}

// Checked on its own, not together with the strobe delay, so a delay and a width that are each at
// the top of the range are both accepted.
CameraSdkStatus KBAPI CameraSetStrobePulseWidth(CameraHandle hCamera, int widthUs) {
    KB_SIM_ENTER(hCamera, widthUs);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::strobePulseWidthUs, widthUs, kTriggerTimeRangeUs));
}

CameraSdkStatus KBAPI CameraGetStrobePulseWidth(CameraHandle hCamera, int* widthUs) {
    KB_SIM_ENTER(hCamera, widthUs);
    return gate.finish(GetInt(hCamera, &CameraSettings::strobePulseWidthUs, widthUs));
}

CameraSdkStatus KBAPI CameraSetStrobePolarity(CameraHandle hCamera, int polarity) {
    KB_SIM_ENTER(hCamera, polarity);
    return gate.finish(
        SetInt(hCamera, &CameraSettings::strobePolarity, polarity, 0, kBinaryHighest));
}

CameraSdkStatus KBAPI CameraGetStrobePolarity(CameraHandle hCamera, int* polarity) {
    KB_SIM_ENTER(hCamera, polarity);
    return gate.finish(GetInt(hCamera, &CameraSettings::strobePolarity, polarity));
}

// I/O lines: CameraGetIOState reads an input, CameraSetIOState drives an output.

CameraSdkStatus KBAPI CameraSetIOState(CameraHandle hCamera, int line, int state) {
    KB_SIM_ENTER(hCamera, line, state);
    return gate.finish(SetLine(hCamera, &CameraSettings::outputStates, line, state));
}

// The value comes from the camera's inputStates, which lie outside its settings. A state written
// by CameraSetIOState for the same line number goes to outputStates and does not come back here.
CameraSdkStatus KBAPI CameraGetIOState(CameraHandle hCamera, int line, int* state) {
    KB_SIM_ENTER(hCamera, line, state);
    if (state == nullptr) return kCameraStatusParameterInvalid;
    // Must precede the lookup below, which indexes the array without a check of its own.
    if (!IsLine(line)) return gate.finish(kCameraStatusParameterOutOfBound);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *state = cam.inputStates[line];
        return kCameraStatusSuccess;
    }));
}

// Only the two ends are tested, so the middle code 1, marked reserved at kInputModeHighest, is
// stored as well.
CameraSdkStatus KBAPI CameraSetInPutIOMode(CameraHandle hCamera, int line, int mode) {
    KB_SIM_ENTER(hCamera, line, mode);
    return gate.finish(
        SetLine(hCamera, &CameraSettings::inputModes, line, mode, 0, kInputModeHighest));
}

CameraSdkStatus KBAPI CameraSetOutPutIOMode(CameraHandle hCamera, int line, int mode) {
    KB_SIM_ENTER(hCamera, line, mode);
    return gate.finish(
        SetLine(hCamera, &CameraSettings::outputModes, line, mode, 0, kOutputModeHighest));
}

// Leaves outputModes untouched: the line's mode is a separate setting made through
// CameraSetOutPutIOMode, and the two calls may come in either order.
CameraSdkStatus KBAPI CameraSetOutPutPWM(CameraHandle hCamera, int line, int cycle, int duty) {
    KB_SIM_ENTER(hCamera, line, cycle, duty);
    if (!IsLine(line)) return gate.finish(kCameraStatusParameterOutOfBound);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        cam.settings.pwmCycles[line] = cycle;
        cam.settings.pwmDuties[line] = duty;
        return kCameraStatusSuccess;
    }));
}

// Image processing.

CameraSdkStatus KBAPI CameraSetMirror(CameraHandle hCamera, int direction, int enable) {
    KB_SIM_ENTER(hCamera, direction, enable);
    // The direction is an index into the two mirror flags, so it is checked before use. Each flag
    // is kept apart, and both may be on at once.
    if (direction < 0 || direction > 1) return gate.finish(kCameraStatusParameterOutOfBound);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        cam.settings.mirror[direction] = enable != 0 ? 1 : 0;
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraGetMirror(CameraHandle hCamera, int direction, int* enable) {
    KB_SIM_ENTER(hCamera, direction, enable);
    if (enable == nullptr) return kCameraStatusParameterInvalid;
    if (direction < 0 || direction > 1) return gate.finish(kCameraStatusParameterOutOfBound);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *enable = cam.settings.mirror[direction];
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraSetRotate(CameraHandle hCamera, int rotation) {
    KB_SIM_ENTER(hCamera, rotation);
    return gate.finish(SetInt(hCamera, &CameraSettings::rotation, rotation, 0, kRotationHighest));
}

CameraSdkStatus KBAPI CameraGetRotate(CameraHandle hCamera, int* rotation) {
    KB_SIM_ENTER(hCamera, rotation);
    return gate.finish(GetInt(hCamera, &CameraSettings::rotation, rotation));
}

CameraSdkStatus KBAPI CameraSetMonochrome(CameraHandle hCamera, int enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(SetFlag(hCamera, &CameraSettings::monochrome, enable));
}

CameraSdkStatus KBAPI CameraGetMonochrome(CameraHandle hCamera, int* enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(GetInt(hCamera, &CameraSettings::monochrome, enable));
}

CameraSdkStatus KBAPI CameraSetInverse(CameraHandle hCamera, int enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(SetFlag(hCamera, &CameraSettings::inverse, enable));
}

CameraSdkStatus KBAPI CameraGetInverse(CameraHandle hCamera, int* enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(GetInt(hCamera, &CameraSettings::inverse, enable));
}

CameraSdkStatus KBAPI CameraSetSharpness(CameraHandle hCamera, int sharpness) {
    KB_SIM_ENTER(hCamera, sharpness);
    return gate.finish(SetInt(hCamera, &CameraSettings::sharpness, sharpness, kSharpnessRange));
}

CameraSdkStatus KBAPI CameraGetSharpness(CameraHandle hCamera, int* sharpness) {
    KB_SIM_ENTER(hCamera, sharpness);
    return gate.finish(GetInt(hCamera, &CameraSettings::sharpness, sharpness));
}

CameraSdkStatus KBAPI CameraSetGamma(CameraHandle hCamera, int gamma) {
    KB_SIM_ENTER(hCamera, gamma);
    return gate.finish(SetInt(hCamera, &CameraSettings::gamma, gamma, kGammaRange));
}

CameraSdkStatus KBAPI CameraGetGamma(CameraHandle hCamera, int* gamma) {
    KB_SIM_ENTER(hCamera, gamma);
    const CameraSdkStatus status = GetInt(hCamera, &CameraSettings::gamma, gamma);
    // GetInt hands back only a status, so the camera is looked up once more to read its
    // description. The result can be empty, which is why the condition below tests it.
    const std::shared_ptr<SimCamera> cam = CameraOfHandle(hCamera);
    // The success test comes first and also protects the increment, since GetInt refuses a null
    // pointer. Only the caller's copy is raised: a stored 100 reads 101 on every call and does not
    // creep upwards.
    if (status == kCameraStatusSuccess && cam && cam->description.Faulty(kFaultGammaMisread))
        ++*gamma;
    return gate.finish(status);
}

CameraSdkStatus KBAPI CameraSetSaturation(CameraHandle hCamera, int saturation) {
    KB_SIM_ENTER(hCamera, saturation);
    return gate.finish(SetInt(hCamera, &CameraSettings::saturation, saturation, kSaturationRange));
}

CameraSdkStatus KBAPI CameraGetSaturation(CameraHandle hCamera, int* saturation) {
    KB_SIM_ENTER(hCamera, saturation);
    return gate.finish(GetInt(hCamera, &CameraSettings::saturation, saturation));
}

CameraSdkStatus KBAPI CameraSetContrast(CameraHandle hCamera, int contrast) {
    KB_SIM_ENTER(hCamera, contrast);
    return gate.finish(SetInt(hCamera, &CameraSettings::contrast, contrast, kContrastRange));
}

CameraSdkStatus KBAPI CameraGetContrast(CameraHandle hCamera, int* contrast) {
    KB_SIM_ENTER(hCamera, contrast);
    return gate.finish(GetInt(hCamera, &CameraSettings::contrast, contrast));
}

// Reads the field that CameraSetNoiseFilter writes; the names of this pair differ by the word
// State.
CameraSdkStatus KBAPI CameraGetNoiseFilterState(CameraHandle hCamera, int* enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(GetInt(hCamera, &CameraSettings::noiseFilter, enable));
}

CameraSdkStatus KBAPI CameraSetNoiseFilter(CameraHandle hCamera, int enable) {
    KB_SIM_ENTER(hCamera, enable);
    return gate.finish(SetFlag(hCamera, &CameraSettings::noiseFilter, enable));
}

// An enabled 3D filter mixes 2 to 8 frames; the weights are optional and not kept.
CameraSdkStatus KBAPI CameraSetDenoise3DParams(CameraHandle hCamera, int enable, int count,
                                               float* weights) {
    KB_SIM_ENTER(hCamera, enable, count, weights);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // The count matters only when enabling. Enabling with 9 is refused and changes neither
        // field, while disabling with 0 succeeds and leaves 0 as the count the getter reports.
        if (enable != 0 && (count < kDenoiseMinCount || count > kDenoiseMaxCount))
            return kCameraStatusParameterOutOfBound;
        cam.settings.denoise3dEnable = enable != 0 ? 1 : 0;
        cam.settings.denoise3dCount = count;
        return kCameraStatusSuccess;
    }));
}

// The weight outputs may be null; when given, the weight flag reads 0 and no weight is written.
CameraSdkStatus KBAPI CameraGetDenoise3DParams(CameraHandle hCamera, int* enable, int* count,
                                               int* useWeight, float* weights) {
    KB_SIM_ENTER(hCamera, enable, count, useWeight, weights);
    // The switch and the count are required outputs, unlike the two for weights, so only these are
    // refused when null.
    if (enable == nullptr || count == nullptr) return kCameraStatusParameterInvalid;
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        *enable = cam.settings.denoise3dEnable;
        *count = cam.settings.denoise3dCount;
        if (useWeight != nullptr) *useWeight = 0;
        return kCameraStatusSuccess;
    }));
}

// Settings window: there is no window; title, count and show state are recorded.

CameraSdkStatus KBAPI CameraCreateSettingPage(CameraHandle hCamera, void* parentWindow,
                                              const char* title, void* callback, void* context,
                                              uint32_t reserved) {
    KB_SIM_ENTER(hCamera, parentWindow, title, callback, context, reserved);
    // The window, callback, context and reserved arguments are passed to the entry macro and then
    // dropped: nothing is stored from them, and this entry does not call the callback.
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // A null title becomes an empty one, because std::string cannot be built from a null
        // pointer. The length is bounded by strnlen, so at most 255 bytes are read: a title of 300
        // characters keeps its first 255.
        cam.settingPageTitle.assign(title != nullptr ? title : "",
                                    title != nullptr ? strnlen(title, kMaxTitleLength) : 0);
        // Each call counts, and a repeated call replaces the title. CameraShowSettingPage only
        // needs the count to be nonzero.
        ++cam.settingPageCreated;
        return kCameraStatusSuccess;
    }));
}

CameraSdkStatus KBAPI CameraShowSettingPage(CameraHandle hCamera, int show) {
    KB_SIM_ENTER(hCamera, show);
    return gate.finish(WithCamera(hCamera, [&](SimCamera& cam) {
        // A page must be created before it can be shown or hidden; until then the call fails and
        // the recorded show state does not change.
        if (cam.settingPageCreated == 0) return kCameraStatusNotInitialized;
        cam.settingPageShown = show;
        return kCameraStatusSuccess;
    }));
}

}  // extern "C"
