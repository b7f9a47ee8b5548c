// The rest between grabs of a camera that does not answer (the live view's grab loop and
// `kbacq grab`): only time-outs that come much sooner than the grab's time-out count.
#include <gtest/gtest.h>

#include "core/GrabRest.h"

namespace kbacq {
namespace {

using std::chrono::milliseconds;

struct RestCase {
    const char* label;
    Herror status;
    milliseconds took;
    int32_t timeoutMs;
    milliseconds rest;  // after the first such grab
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.label; }

const RestCase kRestCases[] = {
    {"LostCamera", kStatusTimeout, milliseconds{0}, 1000, GrabRest::kFirst},
    {"JustUnderHalfTheTimeOut", kStatusTimeout, milliseconds{499}, 1000, GrabRest::kFirst},
    // A camera that waited out its time-out answered as a camera should.
    {"HalfTheTimeOut", kStatusTimeout, milliseconds{500}, 1000, milliseconds{0}},
    {"WholeTimeOut", kStatusTimeout, milliseconds{1000}, 1000, milliseconds{0}},
    // Without a time-out a grab can only end with one when it fails.
    {"NoTimeOut", kStatusTimeout, milliseconds{3000}, -1, GrabRest::kFirst},
    // A time-out of 0 takes only a frame already there: none is early.
    {"ZeroTimeOut", kStatusTimeout, milliseconds{0}, 0, milliseconds{0}},
    {"Frame", H_MSG_OK, milliseconds{0}, 1000, milliseconds{0}},
    {"OtherFailure", kStatusValueRefused, milliseconds{0}, 1000, milliseconds{0}},
    {"Aborted", kStatusAborted, milliseconds{0}, 1000, milliseconds{0}},
};

class GrabRestCases : public testing::TestWithParam<RestCase> {};

TEST_P(GrabRestCases, RestsOnlyAfterAnEarlyTimeOut) {
    const RestCase& c = GetParam();
    GrabRest rest;
    EXPECT_EQ(rest.After(c.status, c.took, c.timeoutMs), c.rest);
    EXPECT_EQ(rest.InARow(), c.rest.count() > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(GrabRest, GrabRestCases, testing::ValuesIn(kRestCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GrabRest, GrowsToItsBoundAndEndsWithAFrame) {
    struct Bound {
        int32_t timeoutMs;
        milliseconds longest;
    };
    // A second at most; no longer than the time-out, which an answering camera waits out anyway.
    for (const Bound bound : {Bound{1000, milliseconds{1000}}, Bound{5000, milliseconds{1000}},
                              Bound{-1, milliseconds{1000}}, Bound{100, milliseconds{100}}}) {
        GrabRest rest;
        milliseconds before{0};
        for (int i = 1; i <= 12; ++i) {
            const milliseconds now = rest.After(kStatusTimeout, milliseconds{0}, bound.timeoutMs);
            EXPECT_GE(now, before);
            EXPECT_LE(now, bound.longest);
            before = now;
        }
        EXPECT_EQ(before, bound.longest) << bound.timeoutMs;
        EXPECT_EQ(rest.InARow(), 12);
        // An abort (a command cut the grab short) neither ends the run of time-outs nor adds one.
        EXPECT_EQ(rest.After(kStatusAborted, milliseconds{0}, bound.timeoutMs), milliseconds{0});
        EXPECT_EQ(rest.InARow(), 12);
        EXPECT_EQ(rest.After(H_MSG_OK, milliseconds{3}, bound.timeoutMs), milliseconds{0});
        EXPECT_EQ(rest.InARow(), 0);
        // The next lost camera starts short again.
        EXPECT_EQ(rest.After(kStatusTimeout, milliseconds{0}, bound.timeoutMs),
                  std::min(GrabRest::kFirst, bound.longest));
    }
}

}  // namespace
}  // namespace kbacq
