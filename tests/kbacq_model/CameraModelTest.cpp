// The camera model places every read-write parameter the interface has, and its rules.
#include <gtest/gtest.h>

#include <string>

#include "core/SettingsFile.h"
#include "model/CameraModel.h"
#include "parameters/ParamCatalogue.h"

namespace {

using namespace kbacq;

// A parameter the model does not place would be applied where it happens to fall and shown in
// no group of the page.
TEST(CameraModelTest, PlacesEveryReadWriteParameterOfTheCatalogue) {
    for (const ParamRow& row : kParamTable) {
        if (row.access != ParamAccess::ReadWrite || !row.listed) continue;
        const model::ParamFacts* facts = model::FactsOf(row.name);
        ASSERT_NE(facts, nullptr) << row.name << " has no place in the camera model";
        EXPECT_STRNE(model::GroupName(facts->group), "") << row.name;
    }
    // And names none the interface does not have, so that the order holds no stale name.
    for (const model::ParamFacts& facts : model::KnownParams()) {
        bool found = false;
        for (const ParamRow& row : kParamTable)
            found =
                found || (row.access == ParamAccess::ReadWrite && SameWord(row.name, facts.name));
        EXPECT_TRUE(found) << facts.name << " is no read-write parameter of the interface";
    }
}

// Each numbered mode has a name for every number its range offers.
TEST(CameraModelTest, NamesEveryNumberOfANumberedMode) {
    for (const char* name :
         {"exposure_mode", "trigger_mode", "anti_flick", "frame_speed", "color_temperature"}) {
        bool found = false;
        for (const ParamRow& row : kParamTable) {
            if (!SameWord(row.name, name)) continue;
            found = true;
            ASSERT_TRUE(row.range.present) << name;
            for (auto n = static_cast<int32_t>(row.range.minimum); n <= row.range.maximum; ++n)
                EXPECT_NE(model::ModeNameOf(name, n), nullptr) << name << " " << n;
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(CameraModelTest, OrderAppliesTheRegionAsItFitsAndTheTriggerLast) {
    const char* const before[][2] = {
        {"color_space", "resolution"},
        {"resolution", "resolution_mod"},
        {"resolution_mod", "width"},
        {"width", "offsetX"},
        {"height", "offsetY"},
        {"exposure_mode", "shutter"},
        {"exposure_mode", "gain"},
        {"In0Mod", "GPO0"},
        {"strobe_mode", "trigger_mode"},
        // A name the model does not know goes before the trigger's settings.
        {"some_new_parameter", "trigger_level_jitter_time"},
        {"strobe_pulse_width", "some_new_parameter"},
    };
    for (const auto& pair : before)
        EXPECT_LT(model::ApplyRank(pair[0]), model::ApplyRank(pair[1]))
            << pair[0] << " before " << pair[1];
    EXPECT_EQ(model::ApplyRank("TRIGGER_MODE"), model::ApplyRank("trigger_mode"));
}

Value Integer(int32_t n) {
    Value v;
    v.type = LONG_PAR;
    v.integer = n;
    return v;
}

Value Real(double x) {
    Value v;
    v.type = DOUBLE_PAR;
    v.real = x;
    return v;
}

TEST(CameraModelTest, SendsWhatTheCameraReadsBackAsItself) {
    // A binned size is the sensor window it bins; offsets are not binned.
    EXPECT_EQ(model::SendForm("width", Integer(320), model::BinningFactor("BINSUM2X")).integer,
              640);
    EXPECT_EQ(model::SendForm("height", Integer(240), model::BinningFactor("binavr2x")).integer,
              480);
    EXPECT_EQ(model::SendForm("offsetX", Integer(16), 2).integer, 16);
    EXPECT_EQ(model::SendForm("width", Integer(320), model::BinningFactor("Normal")).integer, 320);
    // Truncating value × 100 gives back the hundredth.
    const double red = model::SendForm("red_gain", Real(1.14), 1).real;
    EXPECT_EQ(static_cast<int>(red * 100.0), 114);
    // Truncating value / a 32-bit step gives back the code.
    const double gain = model::SendForm("gain", Real(1.2), 1).real;
    EXPECT_EQ(static_cast<int>(gain / static_cast<double>(0.1f)), 12);
}

}  // namespace
