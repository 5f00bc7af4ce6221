#include "dsp/AgcMultiband.h"

#include "dsp/Emphasis.h"
#include "dsp/VectorPaths.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kN = 4096;

std::vector<float> programme(int frames, float amplitude) {
    std::vector<float> s(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float v = amplitude * (0.5f * std::sin(2.0f * 3.14159265f * 90.0f * t) +
                                     0.3f * std::sin(2.0f * 3.14159265f * 700.0f * t) +
                                     0.2f * std::sin(2.0f * 3.14159265f * 6500.0f * t));
        s[2 * i] = v;
        s[2 * i + 1] = -0.6f * v;
    }
    return s;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

class AgcMultibandTest : public ::testing::Test {
protected:
    AgcMultibandTest() {
        settings.levels = &levels;
        settings.emphasisSettings = &emphasisSettings;
        settings.bandCount = 1; // one band unless a test splits it
        tf.useRealWindows(12, kN, 0, kRate);
    }
    void firstPass(AgcMultiband& agc, const std::vector<float>& in, std::vector<float>& out) {
        out.assign(2 * kN, 0.0f);
        agc.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in.data(), in.data(), out.data());
    }
    void secondPass(AgcMultiband& agc, const std::vector<float>& in, std::vector<float>& out) {
        out.assign(2 * kN, 0.0f);
        agc.process(tf.buffers, filterWork.data(), tf.frame, spectrum.data(), in.data(), in.data(),
                    out.data(), nullptr);
    }
    /// Every scratch buffer is back in the pool.
    bool poolIsFree() const {
        for (int i = 0; i < ScratchPool::kBufferCount; ++i)
            if (tf.pool->ss_inuse[i]) return false;
        return true;
    }

    AgcLevelSettings levels;
    EmphasisSettings emphasisSettings;
    AgcMultibandSettings settings;
    AgcMultiband::Forms forms;
    testsupport::ThreadFrame tf;
    std::vector<float> spectrum = std::vector<float>(4 * kN + 16);
    std::vector<float> filterWork = std::vector<float>(65536);
};

TEST_F(AgcMultibandTest, WithBothDetectionsOffTheFirstPassCopiesItsReferenceAndStillMeasures) {
    AgcMultiband agc(&settings, forms);
    const auto in = programme(kN, 25000.0f);
    std::vector<float> out;
    firstPass(agc, in, out);
    EXPECT_EQ(out, in);
    EXPECT_GT(agc.agc[4]->blockLevel[0], 0.0f); // engine 5 ran
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(agc.tiltGainPeak[i], 0.0f);
        EXPECT_EQ(agc.shelfGainPeak[i], 0.0f);
    }
    EXPECT_TRUE(poolIsFree());
}

TEST_F(AgcMultibandTest, AtUnityGainEveryBandCountReturnsTheGainSource) {
    levels.smoothingLength = 1.0f; // loop factor 1: every engine's gain is exactly 1
    const auto in = programme(kN, 25000.0f);
    for (int bands : {1, 2, 3}) {
        for (float expansion : {0.0f, 1.0f}) {
            settings.bandCount = bands;
            settings.expansion = expansion;
            AgcMultiband agc(&settings, forms);
            std::vector<float> out;
            for (int k = 0; k < 3; ++k) secondPass(agc, in, out);
            // The bands are filtered apart by separate transforms: what is left
            // is their rounding, about 1e-4 of full scale.
            EXPECT_LT(largestDifference(out, in), 3.0f) << bands << " bands, expansion " << expansion;
            EXPECT_TRUE(poolIsFree()) << bands << " bands";
            EXPECT_EQ(agc.passThroughCount.load(), 0u);
        }
    }
}

// The spectrum area is work space of the second pass: nothing it held before
// a block, NaNs included, reaches the block's output or the engines.
TEST_F(AgcMultibandTest, TheSecondPassReadsNothingItsSpectrumAreaHeldBefore) {
    const auto in = programme(kN, 25000.0f);
    for (int bands : {1, 2, 3}) {
        for (float dynamics : {0.0f, 0.5f}) {
            settings.bandCount = bands;
            settings.emphasisDynamics = dynamics;
            AgcMultiband clean(&settings, forms), stale(&settings, forms);
            std::vector<float> a, b;
            for (int k = 0; k < 2; ++k) {
                std::fill(spectrum.begin(), spectrum.end(), 0.0f);
                secondPass(clean, in, a);
                std::fill(spectrum.begin(), spectrum.end(), std::nanf(""));
                secondPass(stale, in, b);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0)
                    << bands << " bands, dynamics " << dynamics << ", block " << k;
            }
            EXPECT_EQ(clean.agc[0]->combinedGain[0], stale.agc[0]->combinedGain[0]);
        }
    }
}

TEST_F(AgcMultibandTest, ALoudProgrammeIsBroughtDownInEveryBandAndTheHighBandNeverRisesAboveTheMid) {
    settings.bandCount = 3;
    levels.targetLevel = 5000.0f; // every band of the programme is above its target
    const auto in = programme(kN, 30000.0f);
    AgcMultiband agc(&settings, forms);
    std::vector<float> out;
    for (int k = 0; k < 10; ++k) secondPass(agc, in, out);
    for (int e : {0, 2, 3}) EXPECT_LT(agc.agc[e]->combinedGain[0], 0.01f) << "engine " << e + 1;
    EXPECT_LE(agc.agc[3]->currentGain[0], agc.agc[2]->peakLogA[0][0] * 1.0001f);
    EXPECT_GT(agc.bandOutputLevel[0], 0.0f);
    EXPECT_LE(agc.bandOutputLevel[0], 1.0f);
    EXPECT_EQ(agc.display.ratio.get(), levels.smoothingLength);
}

// The display shows the engine of each band the AGC rides, and only those:
// the bass engine always, the mid engine from two bands, the high engine
// from three (a count above three rides three), and the upper band's gains
// from two bands. An engine not shown keeps a fresh display's values.
TEST_F(AgcMultibandTest, TheDisplayShowsTheEnginesOfTheBandsItRides) {
    levels.targetLevel = 5000.0f; // every band is brought down, away from a gain of 1
    const auto in = programme(kN, 30000.0f);
    const int engineOf[3] = {0, 2, 3}; // the engines of the display's three rows
    for (int bands : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        settings.bandCount = bands;
        AgcMultiband agc(&settings, forms);
        std::vector<float> out;
        for (int k = 0; k < 3; ++k) secondPass(agc, in, out);
        const int ridden = std::min(bands, 3);
        for (int row = 0; row < 3; ++row) {
            const AgcDisplay& d = agc.display.engines[row];
            const float gain = agc.agc[engineOf[row]]->combinedGain[0];
            if (row < ridden) {
                ASSERT_LT(gain, 0.5f) << "row " << row;
                EXPECT_EQ(d.displayLevel[0].get(), gain) << "row " << row;
            } else {
                EXPECT_EQ(d.displayLevel[0].get(), 0.0f) << "row " << row;
                EXPECT_EQ(d.displayGain[0].get(), 1.0f) << "row " << row;
            }
        }
        if (ridden >= 2) {
            EXPECT_EQ(agc.display.bandDisplay[2].get(),
                      AgcMultiband::bandBarLevel(agc.agc[2]->combinedGain[0]));
        } else {
            EXPECT_EQ(agc.display.bandDisplay[2].get(), 1.0f);
        }
    }
}

// The gate compares the level before the drive: the drive's gain scales the
// engines' reference with it, and, while the gate follows the chain's gain
// too, so does the chain's factor. A programme played 20 dB hotter through a
// drive 20 dB lower meets the gate as the same programme without the drive.
TEST_F(AgcMultibandTest, TheGateComparesTheLevelBeforeTheDriveAndTheChainsGain) {
    settings.bandCount = 1;
    settings.speedLevelRef = 2000.0f;
    levels.targetLevel = 30000.0f;
    struct Case {
        float drive, chainFactor;
        bool followChain;
        float reference;
    } cases[] = {{1.0f, 1.0f, false, 2000.0f},
                 {10.0f, 1.0f, false, 20000.0f},
                 {10.0f, 0.5f, false, 20000.0f},
                 {10.0f, 0.5f, true, 10000.0f}};
    float factors[4] = {};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        levels.inputGain = cases[c].drive;
        settings.useChainSpeedFactor = cases[c].followChain;
        AgcMultiband agc(&settings, forms);
        agc.speedLevelRefFactor = cases[c].chainFactor;
        // The block as the chain hands it over: after the drive.
        const auto in = programme(kN, 100.0f * cases[c].drive);
        std::vector<float> out;
        secondPass(agc, in, out);
        EXPECT_FLOAT_EQ(agc.agc[0]->speedLevelRef, cases[c].reference);
        factors[c] = agc.agc[0]->speedLevelFactor;
        EXPECT_LT(factors[c], 1.0f); // the programme is under the gate
    }
    EXPECT_NEAR(factors[1], factors[0], 1e-5f);
    EXPECT_NEAR(factors[2], factors[0], 1e-5f);
    EXPECT_NEAR(factors[3], 2.0f * factors[0], 1e-5f);
}

TEST_F(AgcMultibandTest, BandLevelsOfZeroOrLessKeepEveryGainFinite) {
    settings.bandCount = 3;
    const auto in = programme(kN, 25000.0f);
    for (float level : {0.0f, -1.0f}) {
        settings.midBandLevel = settings.highBandLevel = level;
        AgcMultiband agc(&settings, forms);
        std::vector<float> out;
        for (int k = 0; k < 3; ++k) secondPass(agc, in, out);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << level;
        for (int e = 0; e < 4; ++e) EXPECT_TRUE(std::isfinite(agc.agc[e]->combinedGain[0])) << level;
    }
}

TEST_F(AgcMultibandTest, WithoutScratchBuffersBothPassesCopyTheirInputThroughAndCountIt) {
    settings.bandCount = 3;
    forms.tiltDetection = forms.shelfDetection = 1;
    AgcMultiband agc(&settings, forms);
    const auto in = programme(kN, 25000.0f);
    std::vector<float*> taken;
    while (float* b = claim_ss(tf.pool)) taken.push_back(b);
    std::vector<float> out;
    firstPass(agc, in, out);
    EXPECT_EQ(out, in);
    secondPass(agc, in, out);
    EXPECT_EQ(out, in);
    EXPECT_EQ(agc.passThroughCount.load(), 2u);
    for (float* b : taken) release_ss(tf.pool, b);
}

TEST_F(AgcMultibandTest, TheBalanceGainsCarryFromTheCommitPointOrFromTheEndWithoutOverlap) {
    forms.tiltDetection = 1;
    forms.tiltDepth = 6.0f;
    forms.balanceOffset[0] = -1.0f; // the wanted balance gain sits at its ceiling
    forms.balanceMax[0] = 2.0f;
    forms.balanceRise[0] = 0.1f; // a slow rise: still rising at the end of the block
    const auto in = programme(kN, 20000.0f);
    for (int q : {0, kN / 2}) {
        AgcMultiband agc(&settings, forms);
        tf.frame.normOverlap = q;
        std::vector<float> out;
        firstPass(agc, in, out);
        const float peak = agc.tiltGainPeak[0];
        EXPECT_GT(peak, 1.01f) << q;
        if (q == 0) {
            EXPECT_EQ(agc.dynamicEqGain[0], peak); // committed at the end of the block
        } else {
            EXPECT_GT(agc.dynamicEqGain[0], 1.0f);
            EXPECT_LT(agc.dynamicEqGain[0], peak); // committed half way
        }
        EXPECT_EQ(agc.dynamicEqGain[2], 1.0f); // the shelf lane is off
        EXPECT_TRUE(poolIsFree());
    }
    tf.frame.normOverlap = 0;
}

// The balance lanes rising and held, each alone and both together, with and
// without offsets: the vector first pass gives the plain one's samples,
// carried gains and peaks bit for bit, with and without an overlap (the
// commit point inside the block or at its end).
TEST_F(AgcMultibandTest, TheVectorFirstPassGivesThePlainResultsBitForBit) {
    struct Lanes {
        bool tilt, shelf;
        float offset[2];
    };
    const Lanes cases[] = {{true, true, {-1.0f, 0.5f}}, {true, true, {0.0f, 0.0f}},
                           {true, false, {0.0f, 0.0f}}, {false, true, {0.0f, 0.5f}}};
    forms.tiltDepth = forms.shelfDepth = 6.0f;
    forms.balanceMax[0] = forms.balanceMax[1] = 2.0f;
    forms.balanceRise[0] = forms.balanceRise[1] = 0.1f;
    initialiseVectorPaths(true);
    for (const Lanes& lanes : cases) {
        forms.tiltDetection = lanes.tilt;
        forms.shelfDetection = lanes.shelf;
        forms.balanceOffset[0] = lanes.offset[0];
        forms.balanceOffset[1] = lanes.offset[1];
        for (int q : {0, kN / 2}) {
            SCOPED_TRACE(testing::Message() << "tilt " << lanes.tilt << " shelf " << lanes.shelf
                                            << " offsets " << lanes.offset[0] << ", "
                                            << lanes.offset[1] << " overlap " << q);
            tf.frame.normOverlap = q;
            std::vector<float> out[2];
            float carried[2][4], peaks[2][2];
            for (int path = 0; path < 2; ++path) {
                applyVectorSetting(path == 1);
                AgcMultiband agc(&settings, forms);
                for (int k = 0; k < 4; ++k) {
                    const auto in = programme(kN, k % 2 ? 20000.0f : 2000.0f);
                    std::vector<float> o;
                    firstPass(agc, in, o);
                    out[path].insert(out[path].end(), o.begin(), o.end());
                }
                std::memcpy(carried[path], agc.dynamicEqGain, sizeof carried[path]);
                peaks[path][0] = agc.tiltGainPeak[0];
                peaks[path][1] = agc.shelfGainPeak[1];
                EXPECT_GT(lanes.tilt ? peaks[path][0] : peaks[path][1], 1.0f) << "the lane rose";
            }
            applyVectorSetting(true);
            EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()), 0);
            EXPECT_EQ(std::memcmp(carried[0], carried[1], sizeof carried[0]), 0);
            EXPECT_EQ(std::memcmp(peaks[0], peaks[1], sizeof peaks[0]), 0);
        }
    }
    tf.frame.normOverlap = 0;
}

// The balance gains follow the input and shape the reference. A reference
// at the input's own address reuses the input's spectrum: it must give what
// a separate copy of the input gives, bit for bit; and a separate reference
// (half the input) must be shaped from its own spectrum, not the input's,
// giving half the output, to the transforms' rounding.
TEST_F(AgcMultibandTest, TheFirstPassShapesItsOwnReferenceWhetherOrNotItIsTheInput) {
    struct Lanes {
        bool tilt, shelf;
    };
    forms.tiltDepth = forms.shelfDepth = 6.0f;
    forms.balanceMax[0] = forms.balanceMax[1] = 2.0f;
    forms.balanceRise[0] = forms.balanceRise[1] = 0.1f;
    forms.balanceOffset[0] = -1.0f;
    forms.balanceOffset[1] = -1.0f;
    for (const Lanes lanes : {Lanes{true, true}, Lanes{true, false}, Lanes{false, true}}) {
        SCOPED_TRACE(testing::Message() << "tilt " << lanes.tilt << " shelf " << lanes.shelf);
        forms.tiltDetection = lanes.tilt;
        forms.shelfDetection = lanes.shelf;
        AgcMultiband aliased(&settings, forms), copied(&settings, forms), halved(&settings, forms);
        for (int k = 0; k < 3; ++k) {
            const auto in = programme(kN, k == 1 ? 2000.0f : 20000.0f);
            std::vector<float> copy = in, half(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) half[i] = 0.5f * in[i];
            std::vector<float> a(2 * kN), c(2 * kN), h(2 * kN);
            aliased.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in.data(), in.data(), a.data());
            copied.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in.data(), copy.data(), c.data());
            halved.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in.data(), half.data(), h.data());
            EXPECT_EQ(std::memcmp(a.data(), c.data(), sizeof(float) * a.size()), 0) << "block " << k;
            float peak = 0.0f, shaped = 0.0f;
            for (std::size_t i = 0; i < a.size(); ++i) {
                peak = std::max(peak, std::fabs(a[i]));
                shaped = std::max(shaped, std::fabs(a[i] - in[i]));
                EXPECT_NEAR(h[i], 0.5f * a[i], 1e-5f * peak) << "block " << k << " float " << i;
            }
            EXPECT_GT(shaped, 1e-3f * peak) << "the lanes shaped the reference in block " << k;
        }
        EXPECT_GT(lanes.tilt ? aliased.tiltGainPeak[0] : aliased.shelfGainPeak[0], 1.0f);
    }
}

TEST_F(AgcMultibandTest, TheGainPresetIsAdoptedAtTheNextBlockEvenWhenSetFromAnotherThread) {
    AgcMultiband agc(&settings, forms);
    const auto in = programme(kN, 200.0f);
    std::vector<float> out;
    std::atomic<bool> stop{false};
    std::thread parameters([&] {
        float g = 0.0f;
        while (!stop.load()) {
            agc.setBandGains(g);
            g = g >= 0.01f ? 0.0f : g + 0.001f;
        }
    });
    for (int k = 0; k < 20; ++k) {
        firstPass(agc, in, out);
        secondPass(agc, out, out);
    }
    stop = true;
    parameters.join();

    agc.dynamicEqGain[0] = 3.0f;
    agc.setBandGains(0.004f);
    EXPECT_EQ(agc.requestedBandGain(), 0.004f);
    firstPass(agc, in, out);
    EXPECT_EQ(agc.dynamicEqGain[0], 1.0f);
    // Engine 5 started at 0.004 and rose from there, never to unity (0.01) within one block.
    EXPECT_GT(agc.agc[4]->gainLogA[0][0], 0.004f);
    EXPECT_LT(agc.agc[4]->gainLogA[0][0], 0.009f);
    // The second pass's engines took the gain too.
    EXPECT_EQ(agc.agc[0]->currentGain[3], 0.004f);
}

} // namespace

// Both passes with three bands and both balance lanes over overlapping blocks
// of a programme that steps 20 dB down and back up, so that every engine
// falls, releases and rises: each block's output RMS per channel against the
// figures the engines gave before their level sums and release steps were
// reordered for speed (the same arithmetic up to float rounding); the plain
// and the vector passes give the same samples bit for bit.
TEST_F(AgcMultibandTest, BothPassesKeepTheirOutputLevelsOnASteppedProgramme) {
    constexpr int kHop = kN / 2;
    constexpr int kBlocks = 12;
    static const float kReference[kBlocks][2] = {
        {7716.622f, 4768.635f}, {5971.965f, 4597.855f}, {5196.166f, 4008.797f},
        {4412.119f, 3373.806f}, {2844.981f, 2128.74f},  {707.7898f, 510.2938f},
        {748.6929f, 510.9718f}, {997.9091f, 793.5385f}, {5056.774f, 3472.162f},
        {5591.075f, 4009.473f}, {5209.759f, 3972.463f}, {5103.58f, 4039.157f}};
    testsupport::ThreadFrame frame;
    frame.useRealWindows(12, kN, kN - kHop, 48000.0f);
    settings.bandCount = 3;
    forms.tiltDetection = forms.shelfDetection = 1;
    forms.tiltDepth = forms.shelfDepth = 6.0f;
    settings.subBlockLength = 1024;
    const int frames = (kBlocks + 1) * kHop;
    std::vector<float> stream;
    for (int part = 0; part < 3; ++part) {
        const auto p = programme(frames / 3 + 1, part == 1 ? 2000.0f : 20000.0f);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    std::vector<float> outputs[2];
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector);
        initialiseVectorPaths(true);
        applyVectorSetting(vector);
        AgcMultiband agc(&settings, forms);
        std::vector<float> in(2 * kN), first(2 * kN), out(2 * kN);
        for (int b = 0; b < kBlocks; ++b) {
            std::copy(stream.begin() + 2 * b * kHop, stream.begin() + 2 * (b * kHop + kN), in.begin());
            agc.processFirstPass(frame.buffers, frame.frame, spectrum.data(), in.data(), in.data(),
                                 first.data());
            agc.process(frame.buffers, filterWork.data(), frame.frame, spectrum.data(), first.data(),
                        first.data(), out.data(), nullptr);
            for (int c = 0; c < 2; ++c) {
                double sum = 0.0;
                for (int i = 0; i < kN; ++i) sum += double(out[2 * i + c]) * out[2 * i + c];
                const float level = static_cast<float>(std::sqrt(sum / kN));
                EXPECT_NEAR(level, kReference[b][c], 2e-4f * kReference[b][c] + 1e-3f)
                    << "block " << b << " channel " << c;
            }
            outputs[vector].insert(outputs[vector].end(), out.begin(), out.end());
        }
    }
    applyVectorSetting(true);
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), sizeof(float) * outputs[0].size()), 0);
}

// The detector measures through the emphasis record's curve when its switch
// is on: a curve that cuts the lows keeps a loud 45 Hz burst from pulling
// the gain down, while the 700 Hz tone it rides above still sets it. Drawn
// points and the curve's parametric slope shelf both reach it.
TEST_F(AgcMultibandTest, TheDetectorCurveKeepsABassBurstFromPullingTheGainDown) {
    settings.bandCount = 1;
    levels.targetLevel = 3000.0f;
    settings.speedB[1] = 0.15f; // a fall fast enough to show within a few blocks
    auto block = [](bool burst) {
        std::vector<float> s(2 * kN);
        for (int i = 0; i < kN; ++i) {
            const float t = static_cast<float>(i) / kRate;
            float v = 3000.0f * std::sin(2.0f * 3.14159265f * 700.0f * t);
            if (burst) v += 25000.0f * std::sin(2.0f * 3.14159265f * 45.0f * t);
            s[2 * i] = s[2 * i + 1] = v;
        }
        return s;
    };
    enum class Curve { Off, Drawn, Parametric };
    auto gainAfter = [&](Curve curve, bool burst) {
        emphasisSettings = EmphasisSettings{};
        emphasisSettings.curve.init();
        if (curve == Curve::Drawn) {
            // Point i lies at 10 x 2400^(i/256) Hz: -40 dB below 120 Hz.
            for (int i = 0; i < EqCurve::kPoints; ++i)
                emphasisSettings.curve.curve[i] =
                    10.0 * std::pow(2400.0, i / 256.0) < 120.0 ? -40.0f : 0.0f;
            ++emphasisSettings.curve.externalVersion;
        } else if (curve == Curve::Parametric) {
            EqBandSettings& bands = *emphasisSettings.curve.bandSettings;
            bands.curveEnabled = 1;
            bands.bandGains[12] = -12.0f; // the slope shelf at 150 Hz, 24 dB/oct
            bands.bandFrequencies[12] = 150.0f;
            bands.band13WidthTimesSix = 24.0f;
            bands.bandGains[10] = -6.0f; // and the low shelf at 100 Hz
            bands.bandFrequencies[10] = 100.0f;
        }
        emphasisSettings.eqOn = curve != Curve::Off;
        AgcMultiband agc(&settings, forms);
        const auto in = block(burst);
        std::vector<float> out;
        for (int k = 0; k < 8; ++k) secondPass(agc, in, out);
        return 20.0f * std::log10(agc.agc[0]->combinedGain[0] / 0.01f);
    };
    // Without the curve the burst takes the gain far below the tone's; the
    // curve's bins fall by at most 2 dB a bin towards 0 Hz, so it cuts the
    // 45 Hz burst by some 16 dB at this block size, not by all of its -40.
    const float toneAlone = gainAfter(Curve::Off, false);
    EXPECT_LT(toneAlone, -3.0f); // the tone alone is above the target
    const float pullAlone = toneAlone - gainAfter(Curve::Off, true);
    EXPECT_GT(pullAlone, 12.0f);
    for (Curve c : {Curve::Drawn, Curve::Parametric}) {
        SCOPED_TRACE(static_cast<int>(c));
        const float tone = gainAfter(c, false);
        EXPECT_NEAR(tone, toneAlone, 1.0f); // 700 Hz passes the curve
        EXPECT_LT(tone - gainAfter(c, true), 0.35f * pullAlone);
    }
}

// The record's peak removal levels are the engines' level weights: the
// full-band engines take the first as it is, the band engines the second
// over their band's level. The band links come from the record too: the
// weight of the full-band peaks that cap the mid band, the low band's lock
// to the mid band (coupling, its expander ratio and threshold), the shared
// peak bound of the channels and the multiplicative rise, on every engine
// either pass configures, and the detector emphasis's tonal-peak reduction.
TEST_F(AgcMultibandTest, TheEnginesRideWithTheRecordsPeakRemovalLevelsAndBandLinks) {
    settings.bandCount = 3;
    settings.levelWeight = 1.5f;
    settings.bandLevelWeight = 1.2f;
    settings.midBandLevel = 0.5f;
    settings.highBandLevel = 0.25f;
    settings.couplingWeight = 2.5f;
    settings.expansion = 0.5f;
    settings.linkPaths = 1;
    settings.releaseAccel = 3.0f;
    settings.emphasisDynamics = 0.2f;
    forms.tiltDetection = 1;
    AgcMultiband agc(&settings, forms);
    const auto in = programme(kN, 25000.0f);
    std::vector<float> out;
    firstPass(agc, in, out);
    secondPass(agc, in, out);
    for (int e : {0, 1, 4, 5, 6}) EXPECT_FLOAT_EQ(agc.agc[e]->levelWeight[0], 1.5f) << e + 1;
    EXPECT_FLOAT_EQ(agc.agc[2]->levelWeight[0], 1.2f / 0.5f);
    EXPECT_FLOAT_EQ(agc.agc[3]->levelWeight[1], 1.2f / 0.25f);
    for (int e : {0, 1, 2, 3, 4, 5}) {
        EXPECT_EQ(agc.agc[e]->linkPaths, 1) << e + 1;
        EXPECT_FLOAT_EQ(agc.agc[e]->releaseAccel, 3.0f) << e + 1;
    }
    const Agc& full = *agc.agc[1]; // coupled: the twin measures the full band
    const Agc& mid = *agc.agc[2];
    bool measured = false;
    for (int j = 0; j < Agc::kSubBlocks; ++j)
        for (int c = 0; c < 2; ++c) {
            EXPECT_FLOAT_EQ(mid.ceilingInA[j][c], 2.5f * full.peakLogA[j][c]) << j;
            EXPECT_FLOAT_EQ(mid.ceilingInB[j][c], 2.5f * full.peakLogB[j][c]) << j;
            measured = measured || full.peakLogA[j][c] != 0.0f;
        }
    EXPECT_TRUE(measured);
    EXPECT_FLOAT_EQ(agc.agc[0]->expanderRatio, 1.5f);
    EXPECT_FLOAT_EQ(agc.agc[0]->expanderThreshold, 2.5f);
    EXPECT_EQ(agc.agc[0]->expanderOn, 1);
    EXPECT_FLOAT_EQ(agc.emphasis->peakReduction, 0.2f); // the detector's tonal-peak reduction

    // Mid/side mode keeps the channels' bounds apart.
    settings.midSideMode = 1;
    secondPass(agc, in, out);
    for (int e : {0, 2, 3}) EXPECT_EQ(agc.agc[e]->linkPaths, 0) << e + 1;
}

// The record's channel separation is the engines' link: after a passage in
// the left channel alone, a mono tone comes out leaning towards the silent
// channel as far as the separation lets the channels ride apart (the loud
// channel's gain is still bound by its own level over the peak removal), in
// both passes' engines. Mid/side mode rides its engines apart.
TEST_F(AgcMultibandTest, TheChannelSeparationLinksTheChannelsGains) {
    levels.targetLevel = 2000.0f; // both gains ride well below unity
    settings.speedA[1] = 2e-6f;   // and rise slowly
    forms.tiltDetection = 1;
    auto block = [](float left, float right) {
        std::vector<float> s(2 * kN);
        for (int i = 0; i < kN; ++i) {
            const float v = std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / kRate);
            s[2 * i] = left * v;
            s[2 * i + 1] = right * v;
        }
        return s;
    };
    struct Case {
        float separation;
        std::uint8_t midSide;
        float leastDb, mostDb; // the mono tone's right over left (not with mid/side)
    };
    for (const Case& c : {Case{1.0f, 0, 20.0f, 60.0f}, Case{0.3f, 0, 3.0f, 6.0f},
                          Case{0.0f, 0, -0.1f, 0.1f}, Case{0.0f, 1, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message()
                     << "separation " << c.separation << ", mid/side " << int(c.midSide));
        settings.linkMix = c.separation;
        settings.midSideMode = c.midSide;
        AgcMultiband agc(&settings, forms);
        std::vector<float> first, out;
        const auto oneSided = block(20000.0f, 0.0f);
        for (int k = 0; k < 30; ++k) {
            firstPass(agc, oneSided, first);
            secondPass(agc, oneSided, out);
        }
        for (int e : {0, 4})
            EXPECT_FLOAT_EQ(agc.agc[e]->linkMix, c.midSide ? 1.0f : c.separation);
        if (c.midSide)
            continue;                            // its detector's two values are not the channels'
        const auto mono = block(100.0f, 100.0f); // under the target: both gains rise
        secondPass(agc, mono, out);
        double power[2] = {};
        for (int i = 0; i < kN; ++i)
            for (int ch = 0; ch < 2; ++ch)
                power[ch] += double(out[2 * i + ch]) * out[2 * i + ch];
        const double lean = 10.0 * std::log10(power[1] / power[0]);
        EXPECT_GT(lean, c.leastDb);
        EXPECT_LT(lean, c.mostDb);
    }
}

// The level record's two loudness weightings reach the detector: the bass
// curve lets a deep tone through at less of its level (0.53 at 40 Hz), the
// presence curve weighs a high one up (1.57 from 4 kHz), and each leaves the
// other's range alone. A steady tone above the target then settles at a
// gain higher or lower by the curve's weight there.
TEST_F(AgcMultibandTest, TheLoudnessWeightingsMoveTheGainByTheirCurve) {
    settings.bandCount = 1;
    levels.targetLevel = 2000.0f;
    settings.speedB[1] = 0.15f; // a fall fast enough to settle within a few blocks
    auto settledGainDb = [&](bool head, bool bass, float hz) {
        levels.headWeighting = head;
        levels.bassWeighting = bass;
        std::vector<float> in(2 * kN);
        for (int i = 0; i < kN; ++i)
            in[2 * i] = in[2 * i + 1] =
                20000.0f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / kRate);
        AgcMultiband agc(&settings, forms);
        std::vector<float> out;
        for (int k = 0; k < 12; ++k) secondPass(agc, in, out);
        return 20.0f * std::log10(agc.agc[0]->combinedGain[0] / 0.01f);
    };
    struct Case {
        bool head, bass;
        float hz;
        float shiftDb; // the settled gain against both weightings off
    };
    const Case cases[] = {
        {false, true, 40.0f, 5.5f},    // 20 log10(1 / 0.53)
        {false, true, 1000.0f, 0.0f},  // the bass curve is 1 from 300 Hz
        {true, false, 5000.0f, -3.9f}, // 20 log10(1 / 1.57)
        {true, false, 200.0f, 0.0f},   // the presence curve starts at 400 Hz
        {true, true, 40.0f, 5.5f},
        {true, true, 5000.0f, -3.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "head " << c.head << " bass " << c.bass << ", " << c.hz
                                        << " Hz");
        const float plain = settledGainDb(false, false, c.hz);
        EXPECT_LT(plain, -12.0f); // the tone is well above the target
        EXPECT_NEAR(settledGainDb(c.head, c.bass, c.hz) - plain, c.shiftDb, 0.5f);
    }
}

// A band bar stands where its engine's gain stands on the 36 dB below the
// engines' unity (0.01): full at unity and above it, empty from 36 dB down.
TEST(AgcMultibandBandBar, TheBarStandsWhereTheGainStandsOnItsSpan) {
    const struct {
        float db; ///< the gain against unity; below -200: a gain of 0
        float bar;
    } rows[] = {{6.0f, 2.0f},   {0.0f, 2.0f},   {-9.0f, 1.75f}, {-18.0f, 1.5f},
                {-35.0f, 1.0f + 1.0f / 36.0f},  {-36.0f, 1.0f}, {-60.0f, 1.0f}, {-300.0f, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.db);
        const float gain = row.db < -200.0f ? 0.0f : 0.01f * std::pow(10.0f, row.db / 20.0f);
        EXPECT_NEAR(AgcMultiband::bandBarLevel(gain), row.bar, 1e-5f);
    }
}
