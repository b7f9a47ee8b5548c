// Every SDK entry that the interface calls, called through its typed pointer as bound by name
// from KBCAMSDK.dll: on x86 a callee that cleans the stack differently from what the pointer type
// says leaves the stack pointer moved after the call, which this test measures call by call.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/TestHost.h"
#include "sdk/SdkEntryPoints.h"
#include "windows/WindowsTestSupport.h"

namespace {

#if defined(__i386__)
// The memory clobber keeps the compiler from moving memory accesses across the read, so the two
// reads in CheckedCall stay on either side of the call and its stores.
#define KB_READ_STACK_POINTER(target) asm volatile("movl %%esp, %0" : "=r"(target) : : "memory")
#else
// 64-bit Windows has one calling convention, in which the caller owns the argument space, so a
// convention mismatch can only show in the 32-bit build.
#define KB_READ_STACK_POINTER(target) asm volatile("movq %%rsp, %0" : "=r"(target) : : "memory")
#endif

constexpr int kCameraListSize = 256;
// Placed in the caller's frame before each call and compared afterwards, to show a callee that
// writes past what it was given.
constexpr uint32_t kCanary = 0x6B627364u;
// Written before each getter so that a getter which wrote nothing shows.
constexpr int kUnwritten = 0x5A5A5A5A;
constexpr uint32_t kFrameTimeoutMs = 3000;
// Slack in bytes on top of the largest converted image.
constexpr size_t kFrameReserve = 1024;
constexpr int kDenoiseWeights = 16;
constexpr int kFirstLine = 0;
constexpr int kPwmCycle = 1000;
constexpr int kPwmDuty = 50;
constexpr int kMirrorHorizontal = 0;

struct CallResult {
    // Signed distance in bytes. If the pointer type says the callee pops two four-byte arguments
    // and the callee pops none, the result is -8; 0 means both sides agree.
    intptr_t stackShift;
    bool canaryIntact;
};

// Every call made through the table, by export name.
struct CallJournal {
    // Results are kept in call order. The keys double as the record of which entries ran, which
    // the test compares with the entry list at its end.
    std::map<std::string, std::vector<CallResult>> calls;
};

// The stack pointer is read on both sides of the call in this one frame; the callee must leave
// it where the pointer type's convention says.
template <typename... Params, typename... Args>
__attribute__((noinline)) CameraSdkStatus CheckedCall(CallJournal& journal, const char* name,
                                                      CameraSdkStatus(KBAPI* entry)(Params...),
                                                      Args... args) {
    // A missing entry is reported but not journalled, so the walk goes on and the name is also
    // absent from the final set comparison.
    if (entry == nullptr) {
        ADD_FAILURE() << name << " is not exported";
        return kCameraStatusEntryMissing;
    }
    // Without volatile the compiler could assume the value unchanged and fold the later comparison
    // to true.
    volatile uint32_t canary = kCanary;
    uintptr_t before = 0;
    uintptr_t after = 0;
    KB_READ_STACK_POINTER(before);
    // Params comes from the pointer type and Args from the call site. Deducing them apart lets a
    // literal such as 0 or nullptr be passed, and the cast then gives it the entry's exact
    // parameter type.
    CameraSdkStatus status = entry(static_cast<Params>(args)...);
    KB_READ_STACK_POINTER(after);
    // The journal grows only after the second read, so its allocations cannot disturb the
    // measurement. The unsigned difference wraps and the cast restores the sign: 0x0FF8 after
    // 0x1000 gives -8.
    journal.calls[name].push_back({static_cast<intptr_t>(after - before), canary == kCanary});
    return status;
}

// One token gives both the journal key and the table field, so the two cannot drift apart. It
// needs `journal` and `sdk` in scope and at least one argument after the name.
#define SDK(Name, ...) CheckedCall(journal, #Name, sdk.Name, __VA_ARGS__)

// The names of the entries the interface calls, from the one list.
std::set<std::string> CalledEntryNames() {
    std::set<std::string> names;
#define KB_NAME_CALLED(Name, Params) names.insert(#Name);
// Entries that are bound but not called expand to nothing, so the final comparison does not demand
// them.
#define KB_NAME_BOUND(Name, Export)
    KB_SDK_ENTRY_LIST(KB_NAME_CALLED, KB_NAME_BOUND)
#undef KB_NAME_CALLED
#undef KB_NAME_BOUND
    return names;
}

class SdkCallingConventionTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the table is not used without the
    // library.
    void SetUp() override {
        std::string path = wintest::BinDirectory() + "\\" + wintest::kSdkFile;
        library = LoadLibraryA(path.c_str());
        ASSERT_NE(library, nullptr) << path << ": error " << GetLastError();
// GetProcAddress answers null for an absent export; the field then stays null and CheckedCall
// reports it by name.
#define KB_BIND_CALLED(Name, Params)                 \
    sdk.Name = reinterpret_cast<decltype(sdk.Name)>( \
        reinterpret_cast<void*>(GetProcAddress(library, #Name)));
#define KB_BIND_NONE(Name, Export)
        KB_SDK_ENTRY_LIST(KB_BIND_CALLED, KB_BIND_NONE)
#undef KB_BIND_CALLED
#undef KB_BIND_NONE
    }

    // TearDown also runs after a failed SetUp, when there is no library to free.
    void TearDown() override {
        if (library != nullptr) FreeLibrary(library);
    }

    // A getter must write its variable: the value arrives through the right argument.
    void ExpectWritten(const char* name, int value) {
        EXPECT_NE(value, kUnwritten) << name << " left its variable unwritten";
    }

    // Every feature setter with the value its getter answered, and the remaining calls on an
    // initialised camera.
    void ExerciseCamera(CameraHandle handle);

    // Constructed with the fixture, before SetUp loads the library, so the check at the end of the
    // test covers the load as well.
    kbtest::ShownMessages boxes;
    HMODULE library = nullptr;
    SdkEntryPointTable sdk = {};
    CallJournal journal;
};

// A getter-setter pair over one int value.
#define SDK_PAIR(Feature)                           \
    do {                                            \
        int value = kUnwritten;                     \
        SDK(CameraGet##Feature, handle, &value);    \
        ExpectWritten("CameraGet" #Feature, value); \
        SDK(CameraSet##Feature, handle, value);     \
    } while (0)

// A fatal assertion leaves only this method, so the caller still uninitialises the camera and goes
// on. Most setter answers are ignored on purpose: the stack measurement counts, not whether the
// camera accepts the value.
void SdkCallingConventionTest::ExerciseCamera(CameraHandle handle) {
    CapabilityRecord capability = {};
    ASSERT_EQ(SDK(CameraGetCapability, handle, &capability), kCameraStatusSuccess);
    ASSERT_GT(capability.maxWidth, 0);
    ASSERT_GT(capability.maxHeight, 0);

    ResolutionRecord resolution = {};
    EXPECT_EQ(SDK(CameraGetImageResolution, handle, &resolution), kCameraStatusSuccess);
    SDK(CameraSetImageResolution, handle, &resolution);
    // Three bytes a pixel, which the size of the conversion buffer below relies on.
    SDK(CameraSetIspOutFormat, handle, kMediaTypeBGR8);

    // One frame on software trigger: acquisition, conversion, overlay and release.
    int triggerMode = kUnwritten;
    SDK(CameraGetTriggerMode, handle, &triggerMode);
    ExpectWritten("CameraGetTriggerMode", triggerMode);
    // The trigger mode is set before play and the buffer is cleared before the single trigger, so
    // the frame awaited below is the one asked for here.
    EXPECT_EQ(SDK(CameraSetTriggerMode, handle, kTriggerSoftware), kCameraStatusSuccess);
    SDK(CameraPlay, handle);
    SDK(CameraClearBuffer, handle);
    EXPECT_EQ(SDK(CameraSoftTrigger, handle), kCameraStatusSuccess);
    FrameHeader header = {};
    uint8_t* raw = nullptr;
    // The raw buffer belongs to the SDK: it goes back through CameraReleaseImageBuffer, and only
    // after the conversion has read it.
    ASSERT_EQ(SDK(CameraGetImageBuffer, handle, &header, &raw, kFrameTimeoutMs),
              kCameraStatusSuccess);
    ASSERT_NE(raw, nullptr);
    EXPECT_GT(header.width, 0);
    EXPECT_GT(header.height, 0);
    // Sized by the camera's maximum, not by the frame's header. For 1280 x 1024 this is 3,932,160
    // + 1024 = 3,933,184 bytes; casting each factor first keeps the product out of int range
    // limits.
    std::vector<uint8_t> target(static_cast<size_t>(capability.maxWidth) *
                                    static_cast<size_t>(capability.maxHeight) * 3 +
                                kFrameReserve);
    EXPECT_EQ(SDK(CameraImageProcess, handle, raw, target.data(), &header), kCameraStatusSuccess);
    SDK(CameraImageOverlay, handle, target.data(), &header);
    EXPECT_EQ(SDK(CameraReleaseImageBuffer, handle, raw), kCameraStatusSuccess);
    SDK(CameraPause, handle);
    SDK(CameraSetTriggerMode, handle, triggerMode);

    int aeState = kUnwritten;
    SDK(CameraGetAeState, handle, &aeState);
    ExpectWritten("CameraGetAeState", aeState);
    // Auto exposure is switched off before exposure time and gain are written, and its saved state
    // is put back once that group is done.
    SDK(CameraSetAeState, handle, 0);
    SDK_PAIR(AeTarget);

    // A double cannot go through SDK_PAIR, so a negative start value takes the part of kUnwritten.
    double exposure = -1.0;
    SDK(CameraGetExposureTime, handle, &exposure);
    EXPECT_GE(exposure, 0.0) << "CameraGetExposureTime left its variable unwritten";
    SDK(CameraSetExposureTime, handle, exposure);

    SDK_PAIR(AnalogGain);
    int red = kUnwritten, green = kUnwritten, blue = kUnwritten;
    SDK(CameraGetGain, handle, &red, &green, &blue);
    ExpectWritten("CameraGetGain red", red);
    ExpectWritten("CameraGetGain green", green);
    ExpectWritten("CameraGetGain blue", blue);
    SDK(CameraSetGain, handle, red, green, blue);
    SDK_PAIR(FrameSpeed);
    SDK_PAIR(AntiFlick);
    SDK_PAIR(LightFrequency);
    SDK_PAIR(PresetClrTemp);
    SDK(CameraSetAeState, handle, aeState);
    SDK(CameraSetClrTempMode, handle, 0);

    SDK_PAIR(TriggerDelayTime);
    SDK_PAIR(StrobeMode);
    SDK_PAIR(StrobeDelayTime);
    SDK_PAIR(StrobePulseWidth);
    SDK_PAIR(StrobePolarity);
    SDK_PAIR(ExtTrigShutterType);
    SDK_PAIR(ExtTrigJitterTime);

    int ioState = kUnwritten;
    SDK(CameraGetIOState, handle, kFirstLine, &ioState);
    ExpectWritten("CameraGetIOState", ioState);
    SDK(CameraSetIOState, handle, kFirstLine, ioState);
    // No getter is called for the two line modes or the PWM, so these writes are not undone.
    SDK(CameraSetInPutIOMode, handle, kFirstLine, 0);
    SDK(CameraSetOutPutIOMode, handle, kFirstLine, 0);
    SDK(CameraSetOutPutPWM, handle, kFirstLine, kPwmCycle, kPwmDuty);

    int mirror = kUnwritten;
    SDK(CameraGetMirror, handle, kMirrorHorizontal, &mirror);
    ExpectWritten("CameraGetMirror", mirror);
    SDK(CameraSetMirror, handle, kMirrorHorizontal, mirror);
    SDK_PAIR(Rotate);
    SDK_PAIR(Monochrome);
    SDK_PAIR(Inverse);
    SDK_PAIR(Sharpness);
    SDK_PAIR(Gamma);
    SDK_PAIR(Saturation);
    SDK_PAIR(Contrast);
    // Getter and setter differ in more than Get and Set here, so SDK_PAIR cannot paste their
    // names.
    int noiseFilter = kUnwritten;
    SDK(CameraGetNoiseFilterState, handle, &noiseFilter);
    ExpectWritten("CameraGetNoiseFilterState", noiseFilter);
    SDK(CameraSetNoiseFilter, handle, noiseFilter);

    int denoiseEnable = kUnwritten, denoiseCount = kUnwritten, useWeight = kUnwritten;
    float weights[kDenoiseWeights] = {};
    // The array decays to a pointer in CheckedCall's by-value arguments, so the getter fills this
    // very array and the setter below reads it back.
    SDK(CameraGetDenoise3DParams, handle, &denoiseEnable, &denoiseCount, &useWeight, weights);
    ExpectWritten("CameraGetDenoise3DParams enable", denoiseEnable);
    ExpectWritten("CameraGetDenoise3DParams count", denoiseCount);
    SDK(CameraSetDenoise3DParams, handle, denoiseEnable, denoiseCount, weights);

    // Static storage keeps the title valid after this method returns, while the settings page may
    // still exist.
    static char title[] = "Korbelanti";
    SDK(CameraCreateSettingPage, handle, nullptr, title, nullptr, nullptr, 0u);
    SDK(CameraShowSettingPage, handle, 1);
}

TEST_F(SdkCallingConventionTest, EveryCalledEntryKeepsTheStackIntact) {
    SDK(CameraSdkInit, 0);
    std::vector<DeviceInfoRecord> devices(kCameraListSize);
    // Goes in as the capacity of the list and comes back as the number of cameras found.
    int count = kCameraListSize;
    ASSERT_EQ(SDK(CameraEnumerateDevice, devices.data(), &count), kCameraStatusSuccess);
    ASSERT_GE(count, 1);
    // Keeps devices[i] inside the vector in the loop below.
    ASSERT_LE(count, kCameraListSize);

    // Each camera in turn, so every entry runs more than once on a default setup of two.
    for (int i = 0; i < count; ++i) {
        CameraHandle handle = 0;
        ASSERT_EQ(SDK(CameraInit, &devices[i], -1, -1, &handle), kCameraStatusSuccess);
        ASSERT_NE(handle, 0);
        ExerciseCamera(handle);
        EXPECT_EQ(SDK(CameraUnInit, handle), kCameraStatusSuccess);
    }

    std::set<std::string> called;
    // Judged after all calls, so one faulty entry does not hide the results of those after it.
    for (const auto& [name, results] : journal.calls) {
        called.insert(name);
        for (const CallResult& result : results) {
            EXPECT_EQ(result.stackShift, 0) << name << " moved the stack pointer";
            EXPECT_TRUE(result.canaryIntact) << name << " overwrote the caller's frame";
        }
    }
    // Equality works both ways: a listed entry that was not called fails, and so does a called one
    // that the list does not mark as called.
    EXPECT_EQ(called, CalledEntryNames()) << "every entry the interface calls is exercised";
    EXPECT_EQ(boxes.Take(), "");
}

}  // namespace
