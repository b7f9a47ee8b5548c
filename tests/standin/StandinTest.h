// The fixture every stand-in test starts from: switches and faults cleared, counts taken.
#pragma once

#include <gtest/gtest.h>

#include "halcon/standin.h"

// Each delta is a fresh count minus the one SetUp took after its reset, so a negative result means
// more was released than allocated since then. A derived fixture with its own SetUp must call this
// one first.
class StandinTest : public testing::Test {
protected:
    void SetUp() override {
        HStandinReset();
        before_ = Counts();
    }
    void TearDown() override { HStandinReset(); }

    static HStandinCounts Counts() {
        HStandinCounts counts{};
        HStandinGetCounts(&counts);
        return counts;
    }
    int64_t LiveDelta() const { return Counts().live_allocations - before_.live_allocations; }
    int64_t BytesDelta() const { return Counts().live_bytes - before_.live_bytes; }

    HStandinCounts before_{};
    int procToken_ = 0;
    Hproc_handle proc_ = &procToken_;
};
