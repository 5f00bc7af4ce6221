// The RDS encoder's signal core: oscillator tables, bit clock, differential
// and biphase coding, the accumulator fallback and the replay ring.
#include "engine/RDS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

/// A bit source that plays a fixed pattern.
class PatternBits : public RdsBitSource {
public:
    explicit PatternBits(std::vector<int> bits) : bits_(std::move(bits)) {}
    int nextBit() override { return bits_[n_++ % bits_.size()]; }
    std::size_t drawn() const { return n_; }

private:
    std::vector<int> bits_;
    std::size_t n_ = 0;
};

struct Sample {
    float pilot, sin, carrier, baseband, cos;
};

Sample next(RDS& rds) {
    Sample s{};
    rds.nextSample(s.pilot, s.sin, s.carrier, s.baseband, s.cos);
    return s;
}

struct TableCase {
    float rate;
    bool polar;
    int length;
    int ticks; ///< pilot periods per table
};

TEST(RDS, TablesHoldWholePilotPeriodsOrFallBackToTheAccumulator) {
    const TableCase cases[] = {{192000.0f, false, 192, 19}, {44100.0f, false, 441, 190},
                               {48000.0f, false, 48, 19},   {192000.0f, true, 768, 125},
                               {176400.5f, false, 0, 0},    {191999.0f, false, 191999, 19000}};
    for (const TableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.polar ? " polar" : ""));
        auto rds = std::make_unique<RDS>();
        rds->configure(true, true, c.polar, c.rate);
        ASSERT_EQ(rds->tableLength, c.length);
        int ticks = 0;
        for (int i = 0; i < rds->tableLength; ++i)
            ticks += rds->tickTable[i];
        EXPECT_EQ(ticks, c.ticks);
        if (c.length > 0) {
            EXPECT_EQ(rds->tickTable[0], 1); // position 0 starts a period
        }
    }
}

// Pilot, subcarrier and carrier against the standards' phase relations:
// the 38 kHz subcarrier is sin(2p) (rising through zero with the pilot), the
// 57 kHz carrier sin(3p) (in phase with the pilot's third harmonic), or
// cos(3p) in the quadrature mode the settings pass switches on (taken at the
// generator's next block). Checked in both generation modes.
TEST(RDS, CarriersKeepTheirPhaseToThePilotInBothModes) {
    for (const float rate : {192000.0f, 192000.25f}) {
        for (const bool quarter : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << (quarter ? " quarter" : ""));
            auto rds = std::make_unique<RDS>();
            rds->configure(true, true, false, rate);
            rds->quadrature = quarter;
            rds->adoptRequest();
            double phase = 0.0; // pilot cycles of the first sample
            for (int i = 0; i < 5000; ++i) {
                const Sample s = next(*rds);
                const double p = 2 * M_PI * rds->pilotPhase();
                if (i == 0)
                    phase = rds->pilotPhase();
                ASSERT_NEAR(s.pilot, std::sin(p), 2e-3) << i;
                ASSERT_NEAR(s.sin, std::sin(2 * p), 4e-3) << i;
                ASSERT_NEAR(s.cos, std::cos(2 * p), 4e-3) << i;
                ASSERT_NEAR(s.carrier, quarter ? std::cos(3 * p) : std::sin(3 * p), 6e-3) << i;
            }
            EXPECT_EQ(rds->outputMode, rate == std::floor(rate) ? 1 : 0);
            // Table mode starts at position 1 (the index moves before use).
            if (rds->outputMode == 1) {
                EXPECT_NEAR(phase, 19000.0 / 192000.0, 1e-9);
            }
        }
    }
}

// The polar subcarrier is the 31.25 kHz base itself, from the tables and
// from the accumulator alike.
TEST(RDS, ThePolarSubcarrierIsTheBaseFrequencyInBothModes) {
    for (const float rate : {192000.0f, 192000.25f}) {
        SCOPED_TRACE(rate);
        auto rds = std::make_unique<RDS>();
        rds->configure(true, false, true, rate);
        for (int i = 0; i < 3000; ++i) {
            const Sample s = next(*rds);
            ASSERT_NEAR(s.sin, s.pilot, 1e-5) << i;
        }
        EXPECT_EQ(rds->pilotHz, 31250);
    }
}

// 16 pilot periods a bit, each bit one sine period whose sign is the
// differentially coded state; the bit clock runs with RDS off too, whose
// carrier and baseband are then exactly 0.
TEST(RDS, BitsAreSixteenPilotPeriodsDifferentialAndBiphase) {
    const std::vector<int> pattern = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1};
    for (const float rate : {192000.0f, 192000.25f, 44100.0f}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << rate << (enabled ? "" : " RDS off"));
            PatternBits bits(pattern);
            auto rds = std::make_unique<RDS>(&bits);
            rds->configure(false, enabled, false, rate);
            const double perBit = 16.0 * rate / 19000.0;
            const int samples = static_cast<int>(perBit * 48 + 0.5);
            std::vector<float> baseband(samples);
            std::vector<int> bitStart;
            std::size_t seen = 0;
            for (int i = 0; i < samples; ++i) {
                const Sample s = next(*rds);
                baseband[i] = s.baseband;
                if (!enabled) {
                    ASSERT_EQ(s.carrier, 0.0f);
                    ASSERT_EQ(s.baseband, 0.0f);
                }
                if (bits.drawn() != seen) {
                    seen = bits.drawn();
                    bitStart.push_back(i);
                }
            }
            ASSERT_GE(bitStart.size(), 47u);
            // Bits start 16 pilot periods apart (to the sample).
            for (std::size_t k = 1; k < bitStart.size(); ++k) {
                const double expected = bitStart[0] + perBit * static_cast<double>(k);
                ASSERT_NEAR(bitStart[k], expected, 1.0) << k;
            }
            if (!enabled)
                continue;
            int state = 0;
            for (std::size_t k = 0; k + 1 < bitStart.size(); ++k) {
                state ^= pattern[k % pattern.size()];
                const int quarter = bitStart[k] + static_cast<int>(perBit / 4);
                const int threeQuarters = bitStart[k] + static_cast<int>(3 * perBit / 4);
                const float sign = state ? 1.0f : -1.0f;
                EXPECT_NEAR(baseband[quarter], sign, 0.02f) << k;
                EXPECT_NEAR(baseband[threeQuarters], -sign, 0.02f) << k;
            }
        }
    }
}

TEST(RDS, ReplayedEntriesPlayOutBeforeAnyBitIsDrawn) {
    PatternBits bits({1});
    auto rds = std::make_unique<RDS>(&bits);
    rds->configure(true, true, false, 192000.0f);
    for (int i = 0; i < 400; ++i) {
        RdsSyncRecord r;
        r.pilot = 0.001f * i;
        r.sub38Sin = 1.0f;
        r.sub38Cos = 2.0f;
        r.carrier57 = 3.0f;
        r.data = 4.0f;
        r.pilotPhase = 0.25f;
        rds->appendSyncRecord(r);
    }
    EXPECT_EQ(rds->replayPending(), 400);
    for (int i = 0; i < 400; ++i) {
        const Sample s = next(*rds);
        ASSERT_FLOAT_EQ(s.pilot, 0.001f * i);
        ASSERT_EQ(s.sin, 1.0f);
        ASSERT_EQ(s.cos, 2.0f);
        ASSERT_EQ(s.carrier, 3.0f);
        ASSERT_EQ(s.baseband, 4.0f);
    }
    EXPECT_EQ(rds->outputMode, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(rds->pilotPhase()), 0.25f);
    EXPECT_EQ(bits.drawn(), 0u);
    next(*rds);
    EXPECT_EQ(rds->outputMode, 1);
    // A full ring drops and counts.
    RdsSyncRecord r;
    for (int i = 0; i < RDS::kReplayEntries + 5; ++i)
        rds->appendSyncRecord(r);
    EXPECT_EQ(rds->replayPending(), RDS::kReplayEntries - 1);
    EXPECT_EQ(rds->replayDropped.load(), 6u);
    EXPECT_EQ(rds->carrier57Offset(), 0.0f);
}

TEST(RDS, OnlyAChangedRateBaseOrPhaseOptionRebuildsTheTables) {
    auto rds = std::make_unique<RDS>();
    rds->configure(true, true, false, 192000.0f);
    for (int i = 0; i < 50; ++i)
        next(*rds);
    rds->setSampleRate(192000.0f);
    EXPECT_EQ(rds->tableIndex, 50); // unchanged values: tables kept
    rds->quarterPhase = true;
    rds->setSampleRate(192000.0f);
    EXPECT_EQ(rds->tableIndex, 0);
    EXPECT_FLOAT_EQ(rds->carrierTable[0], 1.0f);
    EXPECT_FLOAT_EQ(rds->carrier57Offset(), RDS::kQuarterPhase);
    EXPECT_EQ(rds->samplesPerBit, 162);
    // A set-up asked for from another thread waits for the generating
    // thread's next block.
    rds->request(true, true, true, 192000.0f);
    EXPECT_EQ(rds->pilotHz, 19000);
    EXPECT_EQ(rds->tableLength, 192);
    rds->adoptRequest();
    EXPECT_EQ(rds->pilotHz, 31250);
    EXPECT_EQ(rds->tableLength, 768);
}

} // namespace
