// Fixture of the open, close and grab tests: the interface driven through the stand-in's
// operators against the simulator, with the simulator's controls bound from the very library
// file the interface loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AcqInterface.h"
#include "halcon/standin.h"
#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "kbcamsdk/kbcamsim.h"
#include "platform/Platform.h"

namespace kbtest {

// The simulator's test controls and the few SDK calls the tests make behind the interface.
// clang-format off
#define KB_SIM_CONTROL_LIST(X)                                                                  \
    X(KbSimReset) X(KbSimLoadCameraText) X(KbSimLastLoadError) X(KbSimJournalCount)             \
    X(KbSimJournalEntry) X(KbSimJournalCountOf) X(KbSimJournalCountCalls) X(KbSimJournalClear)  \
    X(KbSimInjectStatus) X(KbSimClearInjections) X(KbSimFireHardwareTrigger)                    \
    X(KbSimOpenHandleCount) X(KbSimFirstHandle) X(KbSimHeldBufferCount) X(KbSimExpectedFrame)   \
    X(KbSimReadFrameNumber) X(KbSimUnplugCamera) X(KbSimReplugCamera) X(KbSimSetReportedSensor)
// clang-format on

typedef CameraSdkStatus(KBAPI* HandleEntry)(CameraHandle);
typedef CameraSdkStatus(KBAPI* IntSettingEntry)(CameraHandle, int);
typedef CameraSdkStatus(KBAPI* GetTriggerModeEntry)(CameraHandle, int*);
typedef CameraSdkStatus(KBAPI* ResolutionEntry)(CameraHandle, ResolutionRecord*);

struct Simulator {
#define KB_SIM_POINTER(Name) decltype(&::Name) Name = nullptr;
    KB_SIM_CONTROL_LIST(KB_SIM_POINTER)
#undef KB_SIM_POINTER
    HandleEntry CameraClearBuffer = nullptr;
    IntSettingEntry CameraSetTriggerMode = nullptr;
    IntSettingEntry CameraSetRotate = nullptr;
    GetTriggerModeEntry CameraGetTriggerMode = nullptr;
    ResolutionEntry CameraGetImageResolution = nullptr;
    ResolutionEntry CameraSetImageResolution = nullptr;
    bool bound = false;
};

inline Simulator BindSimulator() {
    Simulator sim;
    std::string path = std::string(KB_BIN_DIR) + platform::kSdkLibraryFileName;
    platform::LibraryHandle library = platform::LoadLibraryFile(path.c_str());
    if (library == nullptr) return sim;
    bool all = true;
#define KB_SIM_BIND(Name)                                                                  \
    sim.Name = reinterpret_cast<decltype(sim.Name)>(platform::FindExport(library, #Name)); \
    all = all && sim.Name != nullptr;
    KB_SIM_CONTROL_LIST(KB_SIM_BIND)
    KB_SIM_BIND(CameraClearBuffer)
    KB_SIM_BIND(CameraSetTriggerMode)
    KB_SIM_BIND(CameraSetRotate)
    KB_SIM_BIND(CameraGetTriggerMode)
    KB_SIM_BIND(CameraGetImageResolution)
    KB_SIM_BIND(CameraSetImageResolution)
#undef KB_SIM_BIND
    sim.bound = all;
    return sim;
}

inline const Simulator& Sim() {
    static const Simulator sim = BindSimulator();
    return sim;
}

// The cameras of most tests: a deep mono camera, a colour network camera with two trigger
// modes, and a network camera whose port text carries no address digits.
constexpr const char* kTestCameras =
    "camera KB-MONO-A\n"
    "port USB3\n"
    "sensor 1280 1024\n"
    "type mono\n"
    "bits 8 10 12 16\n"
    "trigger-modes 3\n"
    "frame-rate 2000\n"
    "camera KB-COLOR-B\n"
    "port NET@192.0.2.20\n"
    "sensor 320 240\n"
    "type color\n"
    "bits 8 12\n"
    "trigger-modes 2\n"
    "frame-rate 2000\n"
    "camera KB-NET-C\n"
    "port GigE@host\n"
    "sensor 64 48\n"
    "type mono\n"
    "bits 8\n"
    "frame-rate 2000\n";

enum TestCamera : int { kMonoCamera = 0, kColorCamera = 1, kNetCamera = 2 };
constexpr const char* kMonoName = "KB-MONO-A";
constexpr const char* kColorName = "KB-COLOR-B@ETH192.0.2.20";
constexpr const char* kNetName = "KB-NET-C@ETH";
constexpr int32_t kMonoWidth = 1280;
constexpr int32_t kMonoHeight = 1024;
constexpr int32_t kColorWidth = 320;
constexpr int32_t kColorHeight = 240;

// HALCON's open arguments; the stand-in reads -1 and "default" as the class defaults.
struct OpenRequest {
    const char* device = kMonoName;
    const char* colorSpace = "Gray";
    int32_t bits = 8;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t startRow = 0;
    int32_t startCol = 0;
    const char* externalTrigger = "false";
    int32_t port = 0;
    int32_t lineIn = 0;
    const Hcpar* generic = nullptr;
    int32_t numGeneric = 0;
};

inline Herror OpenWith(const OpenRequest& r, int32_t* handle) {
    return open_framegrabber(kInterfaceName, 1, 1, r.imageWidth, r.imageHeight, r.startRow,
                             r.startCol, "default", r.bits, r.colorSpace, r.generic, r.numGeneric,
                             r.externalTrigger, "default", r.device, r.port, r.lineIn, handle);
}

// Whether this host lets a test read the message boxes an operation shows: a Windows session
// without a display shows none at all.
inline bool MessagesReadable() {
    static const bool readable = [] {
        constexpr const char* kProbe = "message probe";
        ShownMessages probe;
        platform::ShowMessageBox(kProbe, "", platform::kCodePageAscii);
        return probe.Take().find(kProbe) != std::string::npos;
    }();
    return readable;
}

// Case records print as their names in failure messages.
template <typename Case>
requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline HStandinCounts Counts() {
    HStandinCounts counts{};
    HStandinGetCounts(&counts);
    return counts;
}

inline InstanceSlot* SlotOfHandle(int32_t handle) {
    FGInstance* instance = HStandinInstance(handle);
    return instance == nullptr ? nullptr : static_cast<InstanceSlot*>(instance->gen_pointer);
}

inline std::string JournalText() {
    std::string all;
    char entry[512];
    for (int i = 0; i < Sim().KbSimJournalCount(); ++i)
        if (Sim().KbSimJournalEntry(i, entry, sizeof entry) >= 0) all += std::string(entry) + "\n";
    return all;
}

// Index of the first journal entry that starts with `prefix`, at or after `from`; -1 if none.
inline int JournalFind(const std::string& prefix, int from = 0) {
    char entry[512];
    for (int i = from; i < Sim().KbSimJournalCount(); ++i)
        if (Sim().KbSimJournalEntry(i, entry, sizeof entry) >= 0 &&
            std::strncmp(entry, prefix.c_str(), prefix.size()) == 0)
            return i;
    return -1;
}

inline std::string Call(const char* name, CameraHandle handle, int64_t value) {
    return std::string(name) + "(" + std::to_string(handle) + "," + std::to_string(value) + ")";
}

// Every test starts from the simulator's fresh state with kTestCameras and the stand-in's
// switches off, and closes what it opened.
class AcqTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInterfaceEnvironment();
        ASSERT_TRUE(Sim().bound) << "simulator controls not found";
        HStandinReset();
        ASSERT_EQ(Sim().KbSimLoadCameraText(CameraText(), "test cameras"), kCameraStatusSuccess);
        // Loads the interface before the first count is taken.
        const char* info = nullptr;
        const Hcpar* values = nullptr;
        int32_t count = 0;
        info_framegrabber(kInterfaceName, 0, &info, &values, &count);
        baseline_ = Counts();
    }

    void TearDown() override {
        for (int32_t handle : handles_) close_framegrabber(handle);
        handles_.clear();
        HStandinReset();
        EXPECT_EQ(Sim().KbSimOpenHandleCount(), 0);
        EXPECT_EQ(Sim().KbSimHeldBufferCount(-1), 0);
        HStandinCounts now = Counts();
        EXPECT_EQ(now.live_allocations, baseline_.live_allocations);
        EXPECT_EQ(now.live_bytes, baseline_.live_bytes);
        EXPECT_EQ(now.unknown_frees, baseline_.unknown_frees);
        Sim().KbSimReset();
    }

    virtual const char* CameraText() const { return kTestCameras; }

    Herror Open(const OpenRequest& request, int32_t* handle) {
        Herror status = OpenWith(request, handle);
        if (status == H_MSG_OK) handles_.push_back(*handle);
        return status;
    }

    int32_t OpenOk(const OpenRequest& request = OpenRequest{}) {
        int32_t handle = -1;
        EXPECT_EQ(Open(request, &handle), H_MSG_OK);
        return handle;
    }

    Herror Close(int32_t handle) {
        Herror status = close_framegrabber(handle);
        if (status == H_MSG_OK) std::erase(handles_, handle);
        return status;
    }

    HStandinCounts baseline_{};
    std::vector<int32_t> handles_;
};

}  // namespace kbtest
