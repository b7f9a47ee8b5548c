// Registration of the interface: FGInit's class record, FGInst and the look-up-table pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/DefaultCameras.h"
#include "halcon/standin.h"
#include "host/TestHost.h"
#include "interface/InterfaceFixture.h"
#include "platform/Platform.h"

namespace {

const std::string kInterfacePath = std::string(KB_BIN_DIR) + "/" + KB_INTERFACE_FILE;

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        kbtest::EnsureInterfaceEnvironment();
        library_ = platform::LoadLibraryFile(kInterfacePath.c_str());
        ASSERT_NE(library_, nullptr);
        init_ = reinterpret_cast<FGInitProc>(platform::FindExport(library_, "FGInit"));
        ASSERT_NE(init_, nullptr);
        std::memset(&record_, 0, sizeof record_);
        ASSERT_EQ(init_(nullptr, &record_), H_MSG_OK);
    }

    void TearDown() override {
        // The interface keeps the address of the last record it registered in; give it back
        // the stand-in's before this record goes.
        if (FGClass* standin = HStandinClass(kbtest::kInterfaceName)) init_(nullptr, standin);
        if (library_ != nullptr) platform::FreeLibraryFile(library_);
    }

    // The stand-in opens through its own record, so that record must be the registered one.
    void RegisterStandinRecord(FGClass** standin) {
        const char* info = nullptr;
        const Hcpar* values = nullptr;
        int32_t numValues = 0;
        ASSERT_EQ(info_framegrabber(kbtest::kInterfaceName, 2, &info, &values, &numValues),
                  H_MSG_OK);
        *standin = HStandinClass(kbtest::kInterfaceName);
        ASSERT_NE(*standin, nullptr);
        ASSERT_EQ(init_(nullptr, *standin), H_MSG_OK);
    }

    platform::LibraryHandle library_ = nullptr;
    FGInitProc init_ = nullptr;
    static FGClass record_;
};

FGClass Registration::record_;

TEST_F(Registration, FillsVersionLimitsAndDefaults) {
    EXPECT_EQ(record_.interface_version, 3);
    EXPECT_EQ(record_.available, 1);
    EXPECT_EQ(record_.num_instances, 0);
    EXPECT_EQ(record_.max_instances, 64);
    EXPECT_EQ(record_.horizontal_resolution, 1);
    EXPECT_EQ(record_.vertical_resolution, 1);
    EXPECT_EQ(record_.image_width, 0);
    EXPECT_EQ(record_.image_height, 0);
    EXPECT_EQ(record_.start_row, 0);
    EXPECT_EQ(record_.start_col, 0);
    EXPECT_EQ(record_.field, 4);
    EXPECT_EQ(record_.bits_per_channel, 8);
    EXPECT_STREQ(record_.color_space, "Gray");
    EXPECT_EQ(record_.gain, 1.0f);
    EXPECT_EQ(record_.external_trigger, 0);
    EXPECT_STREQ(record_.camera_type, "auto");
    EXPECT_STREQ(record_.device, "0");
    EXPECT_EQ(record_.port, 0);
    EXPECT_EQ(record_.line_in, 0);
    for (FGInstance* entry : record_.instance) EXPECT_EQ(entry, nullptr);
}

TEST_F(Registration, FillsAllThirteenOperations) {
    const void* operations[] = {
        reinterpret_cast<const void*>(record_.OpenRequest),
        reinterpret_cast<const void*>(record_.Open),
        reinterpret_cast<const void*>(record_.Close),
        reinterpret_cast<const void*>(record_.Grab),
        reinterpret_cast<const void*>(record_.GrabStartAsync),
        reinterpret_cast<const void*>(record_.GrabAsync),
        reinterpret_cast<const void*>(record_.GrabData),
        reinterpret_cast<const void*>(record_.GrabDataAsync),
        reinterpret_cast<const void*>(record_.Info),
        reinterpret_cast<const void*>(record_.SetParam),
        reinterpret_cast<const void*>(record_.GetParam),
        reinterpret_cast<const void*>(record_.SetLut),
        reinterpret_cast<const void*>(record_.GetLut),
    };
    for (size_t i = 0; i < sizeof operations / sizeof operations[0]; ++i) {
        EXPECT_NE(operations[i], nullptr) << "slot " << i + 1;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(operations[i], operations[j]) << i + 1 << "," << j + 1;
    }
}

TEST_F(Registration, InstHandsOutTheFirstFreeSlotWithoutReservingIt) {
    FGInstance first = {};
    FGInstance second = {};
    FGInstance** entry = record_.OpenRequest(nullptr, &first);
    ASSERT_EQ(entry, &record_.instance[0]);
    ASSERT_NE(first.gen_pointer, nullptr);
    EXPECT_EQ(record_.OpenRequest(nullptr, &second), entry);
    EXPECT_EQ(second.gen_pointer, first.gen_pointer);
    EXPECT_EQ(record_.OpenRequest(nullptr, nullptr), nullptr);
}

TEST_F(Registration, LookUpTablePairChangesNothing) {
    int32_t values[4] = {1, 2, 3, 4};
    int32_t count = 99;
    FGInstance instance = {};
    EXPECT_EQ(record_.SetLut(nullptr, &instance, values, values, values, 4), H_MSG_OK);
    EXPECT_EQ(record_.SetLut(nullptr, nullptr, nullptr, nullptr, nullptr, -1), H_MSG_OK);
    EXPECT_EQ(record_.GetLut(nullptr, &instance, values, values, values, &count), H_MSG_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(record_.GetLut(nullptr, &instance, nullptr, nullptr, nullptr, nullptr), H_MSG_OK);
}

// Registering again while a camera is open keeps its slot: the instance stays usable and
// closable, and the new record counts it and hands out only the free slots.
TEST_F(Registration, RepeatedInitKeepsOpenInstances) {
    FGClass* standin = nullptr;
    ASSERT_NO_FATAL_FAILURE(RegisterStandinRecord(&standin));

    int32_t handle = -1;
    ASSERT_EQ(open_framegrabber(kbtest::kInterfaceName, 1, 1, 0, 0, 0, 0, "default", -1, "default",
                                nullptr, 0, "default", "default", "default", -1, -1, &handle),
              H_MSG_OK);
    FGInstance* open = HStandinInstance(handle);
    ASSERT_NE(open, nullptr);

    static FGClass again;
    std::memset(&again, 0, sizeof again);
    ASSERT_EQ(init_(nullptr, &again), H_MSG_OK);
    EXPECT_EQ(again.num_instances, 1);
    FGInstance fresh = {};
    EXPECT_NE(again.OpenRequest(nullptr, &fresh), nullptr);
    EXPECT_NE(fresh.gen_pointer, open->gen_pointer);

    const Himage* images = nullptr;
    int32_t count = 0;
    EXPECT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(close_framegrabber(handle), H_MSG_OK);

    // With nothing open a registration starts from clean slots again.
    ASSERT_EQ(init_(nullptr, &again), H_MSG_OK);
    EXPECT_EQ(again.num_instances, 0);
    EXPECT_EQ(again.OpenRequest(nullptr, &fresh), &again.instance[0]);
}

// Registering again while one camera is open wipes every free slot as the first registration
// does: a slot freed before it keeps nothing of its last instance, such as its output states.
TEST_F(Registration, RepeatedInitWipesTheFreeSlots) {
    FGClass* standin = nullptr;
    ASSERT_NO_FATAL_FAILURE(RegisterStandinRecord(&standin));

    auto open = [](const char* device, int32_t* handle) {
        return open_framegrabber(kbtest::kInterfaceName, 1, 1, 0, 0, 0, 0, "default", -1, "default",
                                 nullptr, 0, "default", "default", device, -1, -1, handle);
    };
    int32_t first = -1, second = -1;
    ASSERT_EQ(open("default", &first), H_MSG_OK);
    ASSERT_EQ(open("KB-GE-500M@ETH192.0.2.10", &second), H_MSG_OK);
    Hcpar value{};
    value.par.l = 1;
    value.type = LONG_PAR;
    ASSERT_EQ(set_framegrabber_param(second, "GPO0", &value, 1), H_MSG_OK);
    value.par.l = 123;
    ASSERT_EQ(set_framegrabber_param(second, "grab_timeout", &value, 1), H_MSG_OK);
    void* freedSlot = HStandinInstance(second)->gen_pointer;
    ASSERT_EQ(close_framegrabber(second), H_MSG_OK);

    ASSERT_EQ(init_(nullptr, standin), H_MSG_OK);
    EXPECT_EQ(standin->num_instances, 1);
    ASSERT_EQ(open("KB-GE-500M@ETH192.0.2.10", &second), H_MSG_OK);
    EXPECT_EQ(HStandinInstance(second)->gen_pointer, freedSlot);
    Hcpar read[8]{};
    int32_t count = 0;
    ASSERT_EQ(get_framegrabber_param(second, "GPO0", read, &count), H_MSG_OK);
    EXPECT_EQ(read[0].par.l, 0);
    EXPECT_EQ(close_framegrabber(second), H_MSG_OK);
    EXPECT_EQ(close_framegrabber(first), H_MSG_OK);
}

TEST_F(Registration, InitWithoutRecordIsRefused) { EXPECT_NE(init_(nullptr, nullptr), H_MSG_OK); }

// Cases that depend on what the module did at load time run in a process of their own.
struct LoadCase {
    const char* name;
    std::string registry;
    std::string expected;
};

class LoadInOwnProcess : public ::testing::TestWithParam<LoadCase> {};

// What a load without the SDK leaves: Windows refuses the load itself; POSIX loads the library,
// whose FGInit then registers nothing and leaves the record as it was.
const char* const kRefusedLoad =
    platform::kAttachFailureFailsLoad ? "load=0 init=0 untouched=1" : "load=1 init=5 untouched=1";

std::string RunProbe(const std::string& registryPath, const std::string& name) {
    std::string output = kbtest::WorkPath("probe-" + name + ".txt");
    std::string command = "\"" KB_BIN_DIR "/kb_load_probe" KB_EXE_SUFFIX "\" \"" + kInterfacePath +
                          "\" > \"" + output + "\"";
    std::string previous = std::getenv(platform::kRegistryFileVariable) != nullptr
                               ? std::getenv(platform::kRegistryFileVariable)
                               : "";
    kbtest::SetEnvironment(platform::kRegistryFileVariable, registryPath);
    int status = std::system(kbtest::SystemCommand(command).c_str());
    kbtest::SetEnvironment(platform::kRegistryFileVariable, previous);
    EXPECT_EQ(status, 0) << command;
    std::string text;
    if (FILE* file = std::fopen(output.c_str(), "rb")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, file) != nullptr) text = line;
        std::fclose(file);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST_P(LoadInOwnProcess, ReportsWhatTheLoadLeft) {
    std::string path = kbtest::WriteRegistryFile(std::string("probe-") + GetParam().name + ".reg",
                                                 GetParam().registry);
    EXPECT_EQ(RunProbe(path, GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Module, LoadInOwnProcess,
    ::testing::Values(
        // The camera query's text follows the language read at load: "Cameras available:" and
        // the count of the built-in set, in English, GB2312 and Big5.
        LoadCase{"Loaded", kbtest::StandardRegistry(),
                 "load=1 init=1 untouched=0 cameras=43616D6572617320617661696C61626C653A" +
                     kbtest::DefaultCameraCountHex()},
        LoadCase{"Chinese", kbtest::StandardRegistry("Chinese"),
                 "load=1 init=1 untouched=0 cameras=BFC9D3C3B5C4CFE0BBFAB8F6CAFD3A" +
                     kbtest::DefaultCameraCountHex()},
        LoadCase{"TradChinese", kbtest::StandardRegistry("TradChinese"),
                 "load=1 init=1 untouched=0 cameras=A569A5CEAABAACDBBEF7ADD3BCC63A" +
                     kbtest::DefaultCameraCountHex()},
        // Without the SDK the interface registers nothing and leaves the record as it was.
        LoadCase{"NoBaseKey",
                 "[HKEY_LOCAL_MACHINE\\Software\\Korbelanti\\Settings]\r\n\"SdkPath\"=\"" KB_BIN_DIR
                 "\"\r\n",
                 kRefusedLoad},
        LoadCase{"NoSdkLibrary",
                 "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\r\n\"Company\"=\"Kb\"\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Kb\\Settings]\r\n\"SdkPath\"=\"" KB_TEST_WORK_DIR
                 "\"\r\n",
                 kRefusedLoad}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
