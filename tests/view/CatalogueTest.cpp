// The page's catalogue: the interface's metadata with the camera model's groups, units, notes and
// names of numbered modes, on each simulated camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Catalogue.h"
#include "core/Interface.h"
#include "fixtures/DefaultCameras.h"
#include "halcon/halcon.h"
#include "interface/InterfaceFixture.h"

namespace kbacq::view {
namespace {

// Checks the JSON that CatalogueJson builds from parameter descriptions. Two tests make bare
// descriptions from a name and a type, so they need no camera; the third opens each camera the
// interface lists and passes its real parameters through the same function. The lookups by entry
// name and by field return a value even when nothing is found, so a missing entry or key ends in a
// failed expectation that names the parameter and not in an exception.
ParamInfo Param(const char* name, int32_t type) {
    ParamInfo param;
    param.name = name;
    param.type = type;
    return param;
}

// Searches the array from the front and returns a copy of the first match. Null stands for no
// match, which the caller's is_object() assertion turns into a failure.
Json EntryOf(const Json& catalogue, const std::string& name) {
    for (const Json& entry : catalogue)
        if (entry["name"] == name) return entry;
    return nullptr;
}

// A field of an entry; {"absent": true} when the entry has none.
Json Field(const Json& entry, const char* key) {
    // The marker keeps a missing key apart from a key that holds null: a case that expects a null
    // unit fails if the entry has no unit key at all.
    return entry.contains(key) ? entry.at(key) : Json{{"absent", true}};
}

// A null in one of the Json members means that the entry must carry the key with the value null.
struct FactsCase {
    const char* name;
    Json group;
    Json unit;
    Json note;
    Json modes;
};

TEST(ViewCatalogue, CarriesTheModelsFacts) {
    const FactsCase cases[] = {
        {"shutter", "exposure", "\xC2\xB5s", nullptr, nullptr},
        {"gain", "exposure", nullptr, nullptr, nullptr},
        {"grab_timeout", "trigger", "ms", "or -1: no limit", nullptr},
        {"exposure_mode", "exposure", nullptr, nullptr,
         Json::parse(R"([{"number": 0, "name": "manual"}, {"number": 1, "name": "auto"}])")},
        {"trigger_mode", "trigger", nullptr, nullptr,
         Json::parse(
             R"([{"number": 0, "name": "continuous"}, {"number": 1, "name": "software trigger"},
                         {"number": 2, "name": "hardware trigger"}])")},
        {"offsetX", "region", nullptr, nullptr, nullptr},
        {"strobe_delay_time", "strobe", "\xC2\xB5s", nullptr, nullptr},
        {"GPO0", "lines", nullptr, nullptr, nullptr},
        // The model places no read-only parameter and no name it does not know.
        {"frames_grabbed", nullptr, nullptr, nullptr, nullptr},
        {"some_new_parameter", nullptr, nullptr, nullptr, nullptr},
    };
    std::vector<ParamInfo> params;
    for (const FactsCase& c : cases) params.push_back(Param(c.name, LONG_PAR));
    // All the names go through one call, and the empty second argument passes no current values.
    const Json catalogue = CatalogueJson(params, {});
    for (const FactsCase& c : cases) {
        const Json entry = EntryOf(catalogue, c.name);
        ASSERT_TRUE(entry.is_object()) << c.name;
        EXPECT_EQ(Field(entry, "group"), c.group) << c.name;
        EXPECT_EQ(Field(entry, "unit"), c.unit) << c.name;
        EXPECT_EQ(Field(entry, "note"), c.note) << c.name;
        EXPECT_EQ(Field(entry, "modes"), c.modes) << c.name;
        // The rank has to be null where the group is null, as for frames_grabbed.
        EXPECT_EQ(Field(entry, "groupRank").is_null(), c.group.is_null()) << c.name;
    }
}

// The page heads its groups in the model's order, which it reads from the ranks.
TEST(ViewCatalogue, RanksTheGroupsInTheModelsOrder) {
    // One parameter stands for each group, and the index is the expected rank: grab_timeout is at
    // 4, so "trigger" must have rank 4.
    const char* const inOrder[] = {"shutter",      "rotate",          "width", "saturation",
                                   "grab_timeout", "strobe_polarity", "GPO1"};
    const char* const groups[] = {"exposure", "image",  "region", "colour",
                                  "trigger",  "strobe", "lines"};
    std::vector<ParamInfo> params;
    for (const char* name : inOrder) params.push_back(Param(name, LONG_PAR));
    const Json catalogue = CatalogueJson(params, {});
    for (size_t i = 0; i < std::size(inOrder); ++i) {
        // Indexing by position relies on the catalogue keeping the order of the parameters passed
        // in.
        EXPECT_EQ(Field(catalogue[i], "group"), groups[i]) << inOrder[i];
        EXPECT_EQ(Field(catalogue[i], "groupRank"), static_cast<int>(i)) << inOrder[i];
    }
}

// A parameter without a group would sit among "other" on the page, apart from its kind.
TEST(ViewCatalogue, EveryReadWriteParameterOfEachCameraHasAGroup) {
    kbtest::EnsureInterfaceEnvironment();
    std::vector<std::string> cameras;
    ASSERT_EQ(QueryNames(kDefaultInterface, H_INFO_CAMERAS, &cameras), H_MSG_OK);
    EXPECT_EQ(cameras.size(), static_cast<size_t>(kbtest::kDefaultCameraCount));
    for (const std::string& camera : cameras) {
        SCOPED_TRACE(camera);
        OpenRequest request;
        request.device = camera;
        int32_t handle = -1;
        ASSERT_EQ(OpenCamera(request, &handle), H_MSG_OK);
        std::vector<ParamInfo> params;
        // The status is kept and asserted only after CloseCamera, because a failed ASSERT leaves
        // the test at once and would leave the handle open.
        const Herror status = ReadCatalogue(request.iface, handle, &params);
        std::vector<std::vector<Value>> values(params.size());
        const Json catalogue = CatalogueJson(params, values);
        CloseCamera(handle, 0);
        ASSERT_EQ(status, H_MSG_OK);
        size_t readWrite = 0;
        for (const Json& entry : catalogue) {
            if (entry["access"] != "rw") continue;
            ++readWrite;
            EXPECT_TRUE(Field(entry, "group").is_string()) << entry["name"] << " has no group";
            EXPECT_TRUE(Field(entry, "groupRank").is_number_integer()) << entry["name"];
        }
        // Without this count, a catalogue with no "rw" entry would pass the loop above without
        // checking anything.
        EXPECT_GT(readWrite, 40u);
    }
}

}  // namespace
}  // namespace kbacq::view
