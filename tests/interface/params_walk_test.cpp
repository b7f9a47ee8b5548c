// A walk over the catalogue through the real interface: every name is readable and writable as
// its access says, round-trips a value of its type, refuses a wrong type and a wrong word, and
// answers its metadata identically with and without a camera.
#include "interface/params_fixture.h"

namespace paramtest {
namespace {

// A value of the row's type that the colour camera takes and reports back unchanged.
Hcpar SampleOf(const ParamRow& row) {
    // Each value must be legal for its row, because the walk expects the write to succeed and the
    // same value to be read back.
    switch (row.type) {
        case ValueKind::Any: return Int(1);
        case ValueKind::Real: return Real(row.range.present ? row.range.initial : 1.0);
        case ValueKind::Integer:
            // Accepted words win over the range. Without them the range's initial value is cut to
            // a whole number, so 2.5 would give 2.
            if (row.accepted.count > 0) return Int(row.accepted.words[0].code);
            return Int(row.range.present ? static_cast<int32_t>(row.range.initial) : 1);
        case ValueKind::String:
            // A String row needs a word in at least one of the two lists, as the second is read
            // without a look at its count.
            return Text(row.accepted.count > 0 ? row.accepted.words[0].text
                                               : row.values.words[0].text);
    }
    return Int(0);
}

// The names of g_ParamsList and bits_per_channel.
std::vector<size_t> WalkedRows() {
    // Indices are kept rather than rows, since the test parameter is a size_t that row() looks up
    // in kParamTable.
    std::vector<size_t> rows;
    for (size_t i = 0; i < kParamCount; ++i)
        if (kParamTable[i].listed || kParamTable[i].id == ParamId::BitsPerChannel)
            rows.push_back(i);
    return rows;
}

class CatalogueWalk : public ParamsFixture, public testing::WithParamInterface<size_t> {
protected:
    const ParamRow& row() const { return kParamTable[GetParam()]; }
};

TEST_P(CatalogueWalk, AccessTypeWordAndRoundTrip) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    const char* name = row().name;
    Hcpar values[8]{};
    int32_t count = 0;
    // A row that cannot be read answers like an unknown name, so count and type are checked only
    // for readable ones.
    EXPECT_EQ(Get(name, values, &count),
              IsReadable(row()) ? Herror{H_MSG_OK} : Herror{kStatusUnknownParam});
    if (IsReadable(row())) {
        EXPECT_EQ(count, 1);
        // An Any row is expected to read as LONG_PAR, just like an Integer one.
        EXPECT_EQ(values[0].type, row().type == ValueKind::Real     ? DOUBLE_PAR
                                  : row().type == ValueKind::String ? STRING_PAR
                                                                    : LONG_PAR);
    }

    Hcpar sample = SampleOf(row());
    EXPECT_EQ(Set(name, sample), IsWritable(row()) ? Herror{H_MSG_OK} : Herror{kStatusUnknownParam})
        << Describe(sample);
    if (IsWritable(row()) && IsReadable(row())) {
        Hcpar got = Read(name);
        EXPECT_TRUE(SameValue(got, sample))
            << "read " << Describe(got) << " after " << Describe(sample);
    }
    // A row that is not writable refuses with kStatusUnknownParam, so the type and word refusals
    // below cannot be told apart there.
    if (!IsWritable(row())) return;

    switch (row().type) {
        case ValueKind::Any: break;
        case ValueKind::String:
            EXPECT_EQ(Set(name, Int(1)), kStatusWrongType);
            EXPECT_EQ(Set(name, Real(1.0)), kStatusWrongType);
            if (row().id != ParamId::ResolutionMod) {
                EXPECT_EQ(Set(name, Text("no-such-word")), kStatusValueRefused);
            }
            break;
        case ValueKind::Integer:
        case ValueKind::Real:
            EXPECT_EQ(Set(name, Text("1")), kStatusWrongType);
            // A writable Real row had to accept a Real sample above, so it could not pass this
            // check as well if it were enforced.
            if (row().enforced) {
                EXPECT_EQ(Set(name, Real(1.0)), kStatusWrongType);
            }
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryName, CatalogueWalk, testing::ValuesIn(WalkedRows()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // GoogleTest takes only letters, digits and underscores here, and no
                             // duplicates, so every walked name must fit that.
                             return std::string(kParamTable[info.param].name);
                         });

using MetadataWithAndWithoutCamera = ParamsFixture;

TEST_F(MetadataWithAndWithoutCamera, AnswersAreIdentical) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Camera::Colour));
    FGInstance bare{};
    // OpenRequest gives the instance a slot but opens no camera, hence the zero handle checked
    // next.
    ASSERT_NE(fgClass_->OpenRequest(nullptr, &bare), nullptr);
    ASSERT_EQ(static_cast<InstanceSlot*>(bare.gen_pointer)->cameraHandle, 0);
    for (const ParamRow& row : kParamTable) {
        for (const char* suffix : {kRangeSuffix, kValuesSuffix, kDescriptionSuffix}) {
            std::string query = std::string(row.name) + suffix;
            Hcpar withCamera[8]{}, without[8]{};
            // The counts start apart, so two calls that both left them unwritten would fail the
            // comparison as 0 against 8.
            int32_t withCount = 0, withoutCount = 8;
            Herror withStatus = Get(query.c_str(), withCamera, &withCount);
            Herror withoutStatus =
                fgClass_->GetParam(nullptr, &bare, query.c_str(), without, &withoutCount);
            ASSERT_EQ(withStatus, withoutStatus) << query;
            if (withStatus != H_MSG_OK) continue;
            // This must be fatal, because the loop indexes both arrays by withCount.
            ASSERT_EQ(withCount, withoutCount) << query;
            for (int32_t i = 0; i < withCount; ++i)
                EXPECT_TRUE(SameValue(withCamera[i], without[i])) << query << " record " << i;
        }
    }
    EXPECT_EQ(Journal(), std::vector<std::string>{}) << "metadata never asks the camera";
}

}  // namespace
}  // namespace paramtest
