// The failure rule of threads that are restarted after failing.
#include "dsp/FailureRing.h"

#include <gtest/gtest.h>

namespace {

// Times are multiples of the spacing. Eleven failures 59,000,000 apart span 590,000,000 and the
// eleventh is refused; at 70,000,000 they span 700,000,000 and it counts.
TEST(FailureRingTest, QuickFailuresStopRaisingTheCountAfterTenSpacedOnesAlwaysDo) {
    struct Case {
        std::uint64_t spacing;
        int failures;
        int counted;
    };
    for (const Case& c :
         {Case{1000, 11, 10}, Case{1000, 25, 10}, Case{70000000, 25, 25}, Case{59000000, 12, 10}}) {
        chain::FailureRing ring;
        ring.fill(0);
        int counted = 0;
        for (int i = 1; i <= c.failures; ++i)
            counted += ring.record(i * c.spacing) ? 1 : 0;
        EXPECT_EQ(counted, c.counted) << c.spacing << " " << c.failures;
        // The ring's own count rises with each failure, including those for which record()
        // returned false.
        EXPECT_EQ(ring.count(), std::uint32_t(c.failures));
    }
}

} // namespace
