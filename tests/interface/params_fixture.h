// Fixture of the parameter and information tests: the simulator's controls and SDK entries
// bound from the library the interface loads, instances with a colour, a mono or no camera,
// and the journal of SDK calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AcqInterface.h"
#include "fixtures/DefaultCameras.h"
#include "halcon/standin.h"
#include "interface/InterfaceFixture.h"
#include "kbcamsdk/kbcamsim.h"
#include "parameters/ParamCatalogue.h"
#include "platform/Platform.h"
#include "sdk/SdkEntryPoints.h"

namespace paramtest {

// The simulator's default set: a colour USB camera and a mono network camera.
constexpr const char* kColourDevice = kbtest::kColourUsbCamera.deviceName;
constexpr const char* kMonoDevice = kbtest::kMonoNetCamera.deviceName;
constexpr int kColourIndex = kbtest::kColourUsbCamera.index;
constexpr int kMonoIndex = kbtest::kMonoNetCamera.index;
constexpr float kColourGainStep = kbtest::kColourUsbCamera.gainStep;

enum class Camera { None, Colour, Mono };

inline const char* CameraName(Camera camera) {
    switch (camera) {
        case Camera::None: return "none";
        case Camera::Colour: return "colour";
        case Camera::Mono: return "mono";
    }
    return "?";
}

inline Hcpar Int(int32_t n) {
    Hcpar v{};
    SetInteger(v, n);
    return v;
}
inline Hcpar Real(double d) {
    Hcpar v{};
    SetReal(v, d);
    return v;
}
inline Hcpar Text(const char* s) {
    Hcpar v{};
    SetText(v, s);
    return v;
}

inline std::string Describe(const Hcpar& v) {
    switch (v.type & 0xFF) {
        case LONG_PAR: return "int " + std::to_string(v.par.l);
        case DOUBLE_PAR: return "real " + std::to_string(v.par.f);
        case STRING_PAR: return std::string("text \"") + (v.par.s ? v.par.s : "(null)") + "\"";
    }
    return "tag " + std::to_string(v.type);
}

inline bool SameValue(const Hcpar& a, const Hcpar& b) {
    if ((a.type & 0xFF) != (b.type & 0xFF)) return false;
    switch (a.type & 0xFF) {
        case LONG_PAR: return a.par.l == b.par.l;
        case DOUBLE_PAR: return a.par.f == b.par.f;
        case STRING_PAR:
            return a.par.s != nullptr && b.par.s != nullptr && std::strcmp(a.par.s, b.par.s) == 0;
    }
    return false;
}

// Simulator controls and the SDK calls that tests use to put a camera into a state.
struct Simulator {
    platform::LibraryHandle library = nullptr;
    // clang-format off
#define PARAMTEST_CONTROLS(X)                                                                  \
    X(KbSimReset) X(KbSimLoadCameraText) X(KbSimJournalCount) X(KbSimJournalEntry)            \
    X(KbSimJournalClear) X(KbSimInjectStatus) X(KbSimClearInjections) X(KbSimSetInputState)  \
    X(KbSimUnplugCamera) X(KbSimGetSettingPage) X(KbSimGetOutputState)
#define PARAMTEST_SDK_CALLS(X)                                                                 \
    X(CameraSetExposureTime) X(CameraSetDenoise3DParams) X(CameraSetGain)                     \
    X(CameraSetImageResolution) X(CameraGetImageResolution) X(CameraSetRotate)                \
    X(CameraSetAntiFlick) X(CameraSetLightFrequency) X(CameraSetAnalogGain)
    // clang-format on
#define PARAMTEST_DECLARE_CONTROL(name) decltype(&::name) name = nullptr;
#define PARAMTEST_DECLARE_SDK(name) decltype(SdkEntryPointTable::name) name = nullptr;
    PARAMTEST_CONTROLS(PARAMTEST_DECLARE_CONTROL)
    PARAMTEST_SDK_CALLS(PARAMTEST_DECLARE_SDK)
#undef PARAMTEST_DECLARE_CONTROL
#undef PARAMTEST_DECLARE_SDK

    bool Bind() {
        std::string path = std::string(KB_BIN_DIR) + platform::kSdkLibraryFileName;
        library = platform::LoadLibraryFile(path.c_str());
        if (library == nullptr) return false;
        bool all = true;
#define PARAMTEST_BIND(name)                                                       \
    name = reinterpret_cast<decltype(name)>(platform::FindExport(library, #name)); \
    all = all && name != nullptr;
        PARAMTEST_CONTROLS(PARAMTEST_BIND)
        PARAMTEST_SDK_CALLS(PARAMTEST_BIND)
#undef PARAMTEST_BIND
        return all;
    }

    std::vector<std::string> Journal() const {
        std::vector<std::string> entries;
        int count = KbSimJournalCount();
        for (int i = 0; i < count; ++i) {
            char text[512];
            if (KbSimJournalEntry(i, text, sizeof text) >= 0) entries.emplace_back(text);
        }
        return entries;
    }
};

inline Simulator& Sim() {
    static Simulator simulator;
    static bool bound = simulator.Bind();
    (void)bound;
    return simulator;
}

// "{h}" in an expected journal text stands for the camera handle.
inline std::string WithHandle(const std::string& text, CameraHandle handle) {
    std::string out = text;
    for (size_t at = out.find("{h}"); at != std::string::npos; at = out.find("{h}"))
        out.replace(at, 3, std::to_string(handle));
    return out;
}

// One instance under test: opened through the stand-in on a camera, or an instance place
// that FGInst handed out and no open followed, which therefore holds no camera.
class ParamsFixture : public testing::Test {
protected:
    void SetUp() override {
        kbtest::EnsureInterfaceEnvironment();
        ASSERT_NE(Sim().KbSimReset, nullptr) << "simulator controls not found";
        ASSERT_EQ(Sim().KbSimReset(), kCameraStatusSuccess);
        HStandinReset();
        // Any operator loads the interface; the class record is then the stand-in's.
        const char* info = nullptr;
        const Hcpar* values = nullptr;
        int32_t count = 0;
        ASSERT_EQ(info_framegrabber(kbtest::kInterfaceName, 2, &info, &values, &count), H_MSG_OK);
        fgClass_ = HStandinClass(kbtest::kInterfaceName);
        ASSERT_NE(fgClass_, nullptr);
    }

    void TearDown() override {
        if (acqHandle_ >= 0) {
            EXPECT_EQ(close_framegrabber(acqHandle_), H_MSG_OK);
        }
        acqHandle_ = -1;
        // A slot keeps its output states into its next instance; leave them as found.
        for (InstanceSlot* slot : usedSlots_)
            for (int32_t& state : slot->gpoState) state = 0;
        Sim().KbSimClearInjections();
    }

    Herror OpenDevice(const char* device, const char* colorSpace = "default", int32_t bits = -1) {
        return open_framegrabber(kbtest::kInterfaceName, 1, 1, 0, 0, 0, 0, "default", bits,
                                 colorSpace, nullptr, 0, "false", "default", device, 0, -1,
                                 &acqHandle_);
    }

    // Prepares the instance of `camera`; a colour camera delivers BGR24, a mono one Gray.
    void Prepare(Camera camera) {
        camera_ = camera;
        switch (camera) {
            case Camera::None: {
                bare_ = FGInstance{};
                ASSERT_NE(fgClass_->OpenRequest(nullptr, &bare_), nullptr);
                ASSERT_NE(bare_.gen_pointer, nullptr);
                ASSERT_EQ(Slot().cameraHandle, 0);
                break;
            }
            case Camera::Colour: ASSERT_EQ(OpenDevice(kColourDevice, "BGR24"), H_MSG_OK); break;
            case Camera::Mono: ASSERT_EQ(OpenDevice(kMonoDevice, "Gray"), H_MSG_OK); break;
        }
        usedSlots_.push_back(&Slot());
        Sim().KbSimJournalClear();
    }

    FGInstance& Instance() {
        return camera_ == Camera::None ? bare_ : *HStandinInstance(acqHandle_);
    }
    InstanceSlot& Slot() { return *static_cast<InstanceSlot*>(Instance().gen_pointer); }
    CameraHandle Handle() { return Slot().cameraHandle; }
    int CameraIndex() const { return camera_ == Camera::Mono ? kMonoIndex : kColourIndex; }

    Herror Set(const char* name, const Hcpar& value) {
        if (camera_ == Camera::None) {
            Hcpar copy = value;
            return fgClass_->SetParam(nullptr, &bare_, name, &copy, 1);
        }
        return set_framegrabber_param(acqHandle_, name, &value, 1);
    }

    Herror Get(const char* name, Hcpar* values, int32_t* count) {
        if (camera_ == Camera::None) {
            *count = 8;
            return fgClass_->GetParam(nullptr, &bare_, name, values, count);
        }
        return get_framegrabber_param(acqHandle_, name, values, count);
    }

    // The single value a read answers; a failed read fails the test.
    Hcpar Read(const char* name) {
        Hcpar values[8]{};
        int32_t count = 0;
        Herror status = Get(name, values, &count);
        EXPECT_EQ(status, H_MSG_OK) << name;
        EXPECT_EQ(count, 1) << name;
        return values[0];
    }

    std::vector<std::string> Journal() { return Sim().Journal(); }
    std::vector<std::string> Expected(const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        for (const std::string& text : texts) out.push_back(WithHandle(text, Handle()));
        return out;
    }

    FGClass* fgClass_ = nullptr;
    Camera camera_ = Camera::None;
    int32_t acqHandle_ = -1;
    FGInstance bare_{};
    std::vector<InstanceSlot*> usedSlots_;
};

}  // namespace paramtest
