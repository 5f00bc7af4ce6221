// RF analyser: display geometry, the carrier of a silent composite, FM
// sidebands, the mask curve and the mask measurement.
#include "dsp/Rf.h"
#include "DspTestSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class RfTest : public dsptest::FftSuite {
protected:
    static constexpr float kRate = 192000.0f;
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        second.reset(new dsptest::AlignedFloats(platform::fftWorkSize()));
        rf.reset(new Rf(buffers.data, buffers.work, second->p));
        rf->sampleRate = kRate;
    }
    void TearDown() override {
        rf.reset();
        buffers.release();
    }
    std::vector<float> display(const std::vector<float>& composite) {
        for (float x : composite) rf->pushSample(x);
        std::vector<float> current(Rf::kDisplayPoints), hold(Rf::kDisplayPoints);
        rf->takeSpectrum(current.data(), hold.data());
        EXPECT_EQ(current, hold);
        return current;
    }
    FftBuffers buffers;
    std::unique_ptr<dsptest::AlignedFloats> second;
    std::unique_ptr<Rf> rf;
};

TEST_F(RfTest, SilenceShowsOnlyTheCarrier) {
    EXPECT_EQ(rf->fftSize, 4096);
    EXPECT_EQ(rf->analysisHop, 3072);
    EXPECT_EQ(rf->modulatedLength, 16384);
    const auto d = display(std::vector<float>(3072, 0.0f));
    EXPECT_EQ(rf->analysisCount(), 1 - 2); // one analysis, then taken
    EXPECT_NEAR(d[122], 1.0f, 0.02f);
    EXPECT_LT(d[0], 1e-3f);
    EXPECT_LT(d[244], 1e-3f);
    // Display geometry: point p at (p − 122) × 1.25 kHz, carrier at bin n/4.
    EXPECT_EQ(rf->displayIndex[122], 64);
    EXPECT_EQ(rf->displayFraction[122], 0.0f);
    const float binHz = 4.0f * kRate / 256.0f;
    EXPECT_NEAR((rf->displayIndex[0] + rf->displayFraction[0] - 64) * binHz, -152500.0f, 1.0f);
    EXPECT_NEAR((rf->displayIndex[244] + rf->displayFraction[244] - 64) * binHz, 152500.0f, 1.0f);
}

TEST_F(RfTest, ToneModulationGivesBesselSidebands) {
    // 19 kHz at 19 kHz deviation (β = 1): carrier J0(1) = 0.765, first pair J1(1) = 0.440.
    std::vector<float> composite(2 * 3072);
    const float amp = 32768.0f * 19.0f / 75.0f;
    for (size_t i = 0; i < composite.size(); ++i)
        composite[i] = amp * float(std::sin(2 * M_PI * 19000.0 * i / kRate));
    const auto d = display(composite);
    EXPECT_NEAR(d[122], 0.765f, 0.05f);
    EXPECT_NEAR(d[122 + 15], 0.44f, 0.1f); // 18.75 kHz, the nearest point to 19 kHz
    EXPECT_NEAR(d[122 - 15], 0.44f, 0.1f);
    EXPECT_LT(d[122 + 8], 0.2f);           // between carrier and sideband
}

TEST_F(RfTest, MaskCurve) {
    struct Case {
        double khz;
        float db;
    } cases[] = {{50, -100}, {100, -100}, {107.5, -100}, {108, 15.4546}, {124, 30}, {152.5, 40}, {160, 40}, {171, -100}};
    for (const Case& c : cases)
        EXPECT_NEAR(Rf::maskAttenuationDb(c.khz * 1000, 40.0f), c.db, 0.01) << c.khz;
    EXPECT_NEAR(Rf::maskAttenuationDb(165000, 55.0f), 55.0f, 1e-6);
}

TEST_F(RfTest, MaskMeasurementFindsOverDeviationOnly) {
    const int total = 4 * rf->modulatedLength;
    std::vector<float> gain(total, 1.0f), quiet(total, 0.0f), loud(total), envelope(Rf::kEnvelopeEntries, -1.0f);
    rf->measureMaskExcess(3, gain.data(), quiet.data(), envelope.data(), 0, true, 1, 1.0f, 1.0f);
    for (int i = 0; i < total / 16; ++i) ASSERT_EQ(envelope[i], 0.04f) << i; // the whole range
    EXPECT_GT(rf->maskBands[1], rf->maskBands[0]);

    // A 57 kHz composite at full scale spreads far beyond the mask.
    for (int i = 0; i < total; ++i) loud[i] = 32767.0f * float(std::sin(2 * M_PI * 57000.0 * i / kRate));
    std::fill(envelope.begin(), envelope.end(), -1.0f);
    rf->measureMaskExcess(3, gain.data(), loud.data(), envelope.data(), 0, true, 1, 1.0f, 1.0f);
    float worst = 0;
    for (int i = 0; i < total / 16; ++i) worst = std::max(worst, envelope[i]);
    EXPECT_GT(worst, 1.0f);

    // With s = 0 nothing is measured (empty range around the middle).
    std::fill(envelope.begin(), envelope.end(), -1.0f);
    rf->measureMaskExcess(3, gain.data(), loud.data(), envelope.data(), 0, true, 1, 0.0f, 1.0f);
    int touched = 0;
    for (float v : envelope) touched += v > 0.04f;
    EXPECT_EQ(touched, 0);

    // The two halves together cover what the whole measurement covers.
    std::vector<float> halves(Rf::kEnvelopeEntries, -1.0f), whole(Rf::kEnvelopeEntries, -1.0f);
    rf->measureMaskExcess(1, gain.data(), loud.data(), halves.data(), 0, true, 1, 0.5f, 1.0f);
    rf->measureMaskExcess(2, gain.data(), loud.data(), halves.data(), 0, true, 1, 0.5f, 1.0f);
    rf->measureMaskExcess(3, gain.data(), loud.data(), whole.data(), 0, true, 1, 0.5f, 1.0f);
    for (int i = 1100; i < 3000; ++i) {
        ASSERT_GT(whole[i], 0.0f) << i;
        ASSERT_NEAR(halves[i], whole[i], whole[i] * 0.05f + 1e-3f) << i;
    }
}

// The four-lane parts of the mask measurement (the carrier's phase steps and
// the weighted band maxima) give the plain envelope bit for bit: the whole
// block and both halves, each way the halves read their extensions, dense
// and sparse hops, on a composite far over the mask with a changing gain
// (and with one NaN sample, whose phase step converts out of range).
TEST_F(RfTest, TheVectorMaskMeasurementGivesThePlainEnvelope) {
    const int total = 4 * rf->modulatedLength;
    std::vector<float> gain(total), loud(total);
    for (int i = 0; i < total; ++i) {
        gain[i] = 0.6f + 0.8f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
        loud[i] = 30000.0f * float(std::sin(2 * M_PI * 57000.0 * i / kRate)) +
                  9000.0f * float(std::sin(2 * M_PI * 1900.0 * i / kRate + 0.001 * i));
    }
    struct Case {
        const char* name;
        bool halves, separate, fine;
        int phase;
        bool nan;
    };
    const Case cases[] = {{"whole, dense", false, false, true, 0, false},
                          {"whole, sparse", false, false, false, 2, false},
                          {"halves", true, false, true, 0, false},
                          {"circular halves, sparse", true, true, false, 1, false},
                          {"whole with a NaN", false, false, true, 0, true}};
    const bool before = vectorPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal = loud;
        if (c.nan)
            signal[total / 2 + 5] = NAN;
        rf->separateHalfEnvelopes = c.separate;
        std::vector<float> envelope[2];
        for (int v = 0; v < 2; ++v) {
            initialiseVectorPaths(v == 1);
            envelope[v].assign(Rf::kEnvelopeEntries, -1.0f);
            for (int mode : c.halves ? std::vector<int>{1, 2} : std::vector<int>{3})
                rf->measureMaskExcess(mode, gain.data(), signal.data(), envelope[v].data(), c.phase,
                                      c.fine, 1, 0.9f, 0.7f);
        }
        EXPECT_GT(*std::max_element(envelope[0].begin(), envelope[0].end()), 1.0f);
        for (int i = 0; i < Rf::kEnvelopeEntries; ++i)
            ASSERT_EQ(std::memcmp(&envelope[0][i], &envelope[1][i], sizeof(float)), 0)
                << i << ": " << envelope[0][i] << " against " << envelope[1][i];
    }
    initialiseVectorPaths(before);
}

} // namespace
