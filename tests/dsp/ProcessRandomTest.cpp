// The shared generator of the processing paths: range, restart from a seed,
// and an even spread of the low bits the blocks mask off.
#include "dsp/ProcessRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProcessRandom, SeededSequenceRepeatsAndSpreadsEvenly) {
    seedProcessRandom(42);
    std::vector<std::int32_t> first(100000);
    for (auto& v : first) v = processRandom();
    seedProcessRandom(42);
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(processRandom(), first[i]) << i;

    int buckets[16] = {};
    for (std::int32_t v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kProcessRandomMax);
        ++buckets[(v & 65535) >> 12]; // the reverb's dispersion takes the low 16 bits
    }
    for (int b : buckets) EXPECT_NEAR(b, 100000 / 16, 300);
}

} // namespace
