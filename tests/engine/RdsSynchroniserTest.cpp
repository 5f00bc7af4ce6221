// Locking onto the RDS of a received multiplex.
#include "engine/RdsSynchroniser.h"

#include "platform/Fft.h"
#include "support/RdsMultiplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Records : RdsSyncSink {
    void appendSyncRecord(const RdsSyncRecord& r) override { records.push_back(r); }
    std::vector<RdsSyncRecord> records;
};

TEST(RdsSynchroniserTest, OneRecordPerSampleThatFollowsItsOwnClockPhase) {
    ASSERT_TRUE(platform::initFftSpecs());
    auto sync = std::make_unique<RdsSynchroniser>();
    Records out;
    const auto x = testsupport::rdsMultiplex(192000);
    for (int i = 0; i < 192000; i += 2048) {
        sync->process(x.data() + i, std::min(2048, 192000 - i), 1, 192000.0f, 4096, 4096, &out);
    }
    // The carrier search found the subcarrier's phase: the demodulated RDS is
    // in phase, next to nothing in quadrature.
    EXPECT_GT(sync->inPhaseLevel, 50.0f * sync->quadratureLevel);
    EXPECT_LT(sync->lockRatio, 0.5f);
    ASSERT_EQ(out.records.size(), 192000u);
    EXPECT_EQ(sync->windowLength, 81);
    for (std::size_t i = 100; i < out.records.size(); i += 997) {
        const RdsSyncRecord& r = out.records[i];
        EXPECT_NEAR(r.pilot, std::sin(2 * M_PI * r.pilotPhase), 2e-3);
        EXPECT_NEAR(r.sub38Sin * r.sub38Sin + r.sub38Cos * r.sub38Cos, 1.0f, 1e-4);
    }
    // The clock phase advances 2,375 / rate a sample: the pilot phase by 8 times that.
    const float step = out.records[5001].pilotPhase - out.records[5000].pilotPhase;
    EXPECT_NEAR(std::fmod(step + 8.0f, 8.0f), 8.0f * 2375.0f / 192000.0f, 1e-3);
}

TEST(RdsSynchroniserTest, ReducedInternalRatesResampleTheRecordsAndHighRatesStayInTheRing) {
    ASSERT_TRUE(platform::initFftSpecs());
    auto sync = std::make_unique<RdsSynchroniser>();
    Records out;
    const auto x = testsupport::rdsMultiplex(48000);
    // Internal frames of 4,096 for blocks of 4,704: 4,096 records per 4,704 samples.
    for (int i = 0; i < 48000; i += 1000)
        sync->process(x.data() + i, 1000, 1, 192000.0f, 4096, 4704, &out);
    EXPECT_NEAR(static_cast<double>(out.records.size()), 48000.0 * 4096 / 4704, 2.0);
    for (const auto& r : out.records)
        ASSERT_TRUE(std::isfinite(r.data));
    // 400 kHz would need a ring of 168 entries: the ring of 81 is used whole.
    sync->process(x.data(), 1000, 1, 400000.0f, 4096, 4096, nullptr);
    EXPECT_EQ(sync->windowLength, RdsSynchroniser::kRing);
}

} // namespace
