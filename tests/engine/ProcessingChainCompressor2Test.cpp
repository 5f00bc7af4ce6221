// The second-generation compressor stages of the main chain, end to end: the
// single-band stage ("ICN2") with its factory record (variant A) and with the
// release-index mix that selects variant D, and the microphone AGC
// ("AGC2-MIC", its factory attack limit selecting variant B) compress a loud
// passage against a quiet one, on the output and on their meters.
#include "ProcessingChainRig.h"

#include "engine/ChainSwitchDerivation.h"
#include "engine/DisplayHistories.h"
#include "engine/settings/ProcessingSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using chaintest::ChainRig;
using chaintest::kPlaneFloats;

struct Parts {
    double inDb[2][2];  ///< [part][channel] level of the settled ends, in and out
    double outDb[2][2];
    float meterGain[2][2];
};

/// A measured stage: its record in the chain settings and in a fresh
/// instance's settings, whether it runs on the microphone planes (else on
/// the main ones), its first meter, and the seconds each part lasts for the
/// stage to settle (the microphone AGC attacks and releases over seconds).
struct Stage {
    Compressor2Settings chain::ChainSettings::*record;
    Compressor2Settings ProcessingSettings::*fresh;
    bool microphone;
    int meter;
    int seconds;
};

const Stage kIcn2{&chain::ChainSettings::singlebandCompressor2,
                  &ProcessingSettings::singlebandCompressor2, false, 96, 2};
const Stage kAgc2Mic{&chain::ChainSettings::micAgc, &ProcessingSettings::micAgc, true, 277, 12};

/// Gives `stage`'s record and controls in `s` the values of a fresh
/// instance's settings (the stage still off).
Compressor2Settings& takeFreshRecord(chain::ChainSettings& s, const Stage& stage) {
    Compressor2Settings& r = s.*stage.record;
    auto fresh = std::make_unique<ProcessingSettings>();
    EXPECT_TRUE(fresh->applyDefaults());
    const Compressor2Settings& f = (*fresh).*stage.fresh;
    CompressorCommonSettings* controls = r.common;
    r = f;
    r.common = controls;
    *controls = *f.common;
    // The weighting curve reads the band settings it holds itself.
    EXPECT_EQ(f.common->weightingCurve.bandSettings, &f.common->weightingCurve.defaultSettings);
    controls->weightingCurve.bandSettings = &controls->weightingCurve.defaultSettings;
    return r;
}

/// Mid and side sines whose RMS is 12 dB above the record's threshold for
/// the stage's seconds, then 12 dB below it, through the main chain with `stage` on.
/// The stage's record and controls are those of a fresh instance's
/// settings; only the stage's switch (and the microphone input's) and, when
/// given, the release-index mix and the attack limit are changed.
Parts loudThenQuiet(const Stage& stage, std::optional<float> releaseIndexMix,
                    std::optional<float> attackLimitDb = std::nullopt) {
    ChainRig rig; // order 10, overlap 512, 48 kHz, stereo
    chain::ChainSettings& s = *rig.settings;
    Compressor2Settings& r = takeFreshRecord(s, stage);
    EXPECT_EQ(r.releaseIndexMix, 0.0f);
    if (releaseIndexMix) {
        r.releaseIndexMix = *releaseIndexMix;
    }
    if (attackLimitDb) {
        r.attackLimitDb = *attackLimitDb;
    }
    EXPECT_TRUE(r.midSide);
    CompressorCommonSettings& controls = *r.common;
    EXPECT_FALSE(controls.enabled) << "the factory records switch no stage on";
    controls.enabled = true;
    if (stage.microphone) {
        ChainSwitchInputs in;
        in.microphoneInput = true;
        EXPECT_TRUE(deriveChainSwitches(chain::ChainSwitches{}, s, in).useMicChain);
        rig.sw.useMicChain = true;
    } else {
        EXPECT_TRUE(deriveChainSwitches(chain::ChainSwitches{}, s, ChainSwitchInputs{}).useIcn2);
        rig.sw.useIcn2 = true;
    }
    auto& planes = stage.microphone ? rig.mic[0] : rig.planes[0];

    auto histories = std::make_unique<DisplayHistories>();
    histories->baseRate = 48000.0f;
    DisplayUpdateArgs update;
    update.frames = 512;
    update.processingChain = rig.chain.get();

    // RMS 12 dB above the threshold, then 12 dB below it.
    const float rms = controls.threshold;
    const float amplitude[2] = {rms * 4.0f * std::sqrt(2.0f), rms * 0.25f * std::sqrt(2.0f)};
    const int hop = rig.length() - 512;
    const int blocksPerPart = stage.seconds * 48000 / hop;
    // The factory record compresses mid and side: both carry the level,
    // a 700 Hz sine in the mid and an 1100 Hz one in the side.
    std::vector<float> stream[2];
    for (int i = 0; i < (2 * blocksPerPart + 2) * hop; ++i) {
        const float level = amplitude[i < blocksPerPart * hop ? 0 : 1];
        const float mid = level * std::sin(2.0f * float(M_PI) * 700.0f * i / 48000.0f);
        const float side = level * std::sin(2.0f * float(M_PI) * 1100.0f * i / 48000.0f);
        stream[0].push_back(mid + side);
        stream[1].push_back(mid - side);
    }

    const float* a = rig.windows[0]->outputWindow();
    double in[2][2] = {}, out[2][2] = {};
    Parts p{};
    for (int k = 0; k < 2 * blocksPerPart; ++k) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kPlaneFloats; ++i)
                planes[c][i] = i < rig.length() ? a[i] * stream[c][k * hop + i] : 0.0f;
        rig.runBlock(0);
        histories->update(update);
        const int part = k < blocksPerPart ? 0 : 1;
        if (k % blocksPerPart >= blocksPerPart - 24) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < hop; ++i) {
                    const double x = double(a[i]) * stream[c][k * hop + i];
                    in[part][c] += x * x;
                    out[part][c] += double(planes[c][i]) * planes[c][i];
                }
                // The stage's two meters carry the reduction as their fourth value.
                p.meterGain[part][c] = 1.0f - histories->meters[stage.meter + c].newest(3);
            }
        }
    }
    for (int part = 0; part < 2; ++part)
        for (int c = 0; c < 2; ++c) {
            p.inDb[part][c] = 10.0 * std::log10(in[part][c]);
            p.outDb[part][c] = 10.0 * std::log10(out[part][c]);
        }
    return p;
}

void expectLoudPartCompressed(const Parts& p) {
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const double loudDb = p.outDb[0][c] - p.inDb[0][c];
        const double quietDb = p.outDb[1][c] - p.inDb[1][c];
        EXPECT_LE(loudDb - quietDb, -6.0) << loudDb << " " << quietDb;
        EXPECT_GT(p.meterGain[1][c], 0.0f);
        const double meterDb = 20.0 * std::log10(p.meterGain[0][c] / p.meterGain[1][c]);
        EXPECT_LE(meterDb, -6.0) << p.meterGain[0][c] << " " << p.meterGain[1][c];
    }
}

TEST(ProcessingChainCompressor2Test, StageIcn2WithItsFactoryCoreCompressesTheLoudPart) {
    expectLoudPartCompressed(loudThenQuiet(kIcn2, std::nullopt));
}

TEST(ProcessingChainCompressor2Test, StageIcn2WithAReleaseIndexMixCompressesTheLoudPart) {
    expectLoudPartCompressed(loudThenQuiet(kIcn2, 0.5f));
}

TEST(ProcessingChainCompressor2Test, StageAgc2MicWithItsAttackLimitCompressesTheLoudPart) {
    {
        auto fresh = std::make_unique<ProcessingSettings>();
        ASSERT_TRUE(fresh->applyDefaults());
        ASSERT_LT(fresh->micAgc.attackLimitDb, 49.0f) << "the record selects variant B";
    }
    expectLoudPartCompressed(loudThenQuiet(kAgc2Mic, std::nullopt));
}

TEST(ProcessingChainCompressor2Test, StageIcn2WithAMixAndAnAttackLimitCompressesTheLoudPart) {
    expectLoudPartCompressed(loudThenQuiet(kIcn2, 0.5f, 48.9f));
}

// A chain that builds its stage compressors on demand has none until a
// record switches one on; built then, each gives the output of the
// compressor of a chain built whole, which sat unused until then, bit for bit.
TEST(ProcessingChainCompressor2Test, AStageBuiltOnDemandGivesTheOutputOfAChainBuiltWhole) {
    for (const Stage* stage : {&kIcn2, &kAgc2Mic}) {
        SCOPED_TRACE(stage->meter);
        ChainRig whole;
        ChainRig onDemand(chain::ChainLayout::main(), 10, 512, 2, 48000.0f, true);
        ChainRig* rigs[2] = {&whole, &onDemand};
        const auto block = [](const ProcessingChain& c, const Stage& st) {
            return st.microphone ? c.micAgc.get() : c.singlebandCompressor2.get();
        };
        ASSERT_NE(block(*whole.chain, *stage), nullptr);
        ASSERT_EQ(block(*onDemand.chain, *stage), nullptr);
        for (ChainRig* rig : rigs) {
            const float t = takeFreshRecord(*rig->settings, *stage).common->threshold;
            rig->sw.useMicChain = stage->microphone;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kPlaneFloats; ++i)
                    (stage->microphone ? rig->mic : rig->planes)[0][c][i] =
                        4.0f * t * std::sin(0.02f * (i + 1) * (c + 1));
        }
        for (int k = 0; k < 12; ++k) {
            if (k == 4) {
                for (ChainRig* rig : rigs) {
                    (rig->settings.get()->*stage->record).common->enabled = true;
                    rig->sw.useIcn2 = !stage->microphone;
                }
                onDemand.chain->provideEngines(*onDemand.settings);
                ASSERT_NE(block(*onDemand.chain, *stage), nullptr);
            }
            const std::vector<float> in = whole.snapshot();
            whole.runBlock(0);
            onDemand.runBlock(0);
            auto& a = stage->microphone ? whole.mic[0] : whole.planes[0];
            auto& b = stage->microphone ? onDemand.mic[0] : onDemand.planes[0];
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(std::memcmp(a[c], b[c], kPlaneFloats * sizeof(float)), 0) << k << " " << c;
            if (k >= 8 && !stage->microphone) {
                EXPECT_GT(whole.worstDifference(0, in), 1.0f) << "the stage never acted";
            }
        }
        EXPECT_GT(block(*onDemand.chain, *stage)->callCount(), 0u);
        EXPECT_EQ(block(*onDemand.chain, *stage)->callCount(),
                  block(*whole.chain, *stage)->callCount());
    }
}

} // namespace
