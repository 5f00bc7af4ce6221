// The shared generator of the processing paths: range, restart from a seed,
// an even spread of the low bits the blocks mask off, and runs of draws.
#include "dsp/ProcessRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// A run of draws is the values as many single draws give, and leaves the
// sequence where they leave it.
TEST(ProcessRandom, ARunOfDrawsIsTheSingleDrawsInOrder) {
    for (const int count : {0, 1, 5, 48}) {
        SCOPED_TRACE(count);
        seedProcessRandom(12345);
        std::vector<std::int32_t> one(count + 1);
        for (std::int32_t& v : one)
            v = processRandom();
        seedProcessRandom(12345);
        std::vector<std::int32_t> run(count + 1, -1);
        processRandomRun(run.data(), count);
        run[count] = processRandom();
        EXPECT_EQ(run, one);
    }
}

} // namespace
