// The wideband compressor stage ("SB2") of the main chain, end to end: its
// factory record, switched on by its parameter record, compresses a loud
// passage and lets a quiet one through, on the output and on its meters.
#include "ProcessingChainRig.h"

#include "engine/ChainSwitchDerivation.h"
#include "engine/DisplayHistories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using chaintest::ChainRig;
using chaintest::kPlaneFloats;

TEST(ProcessingChainCompressorTest, StageSb2CompressesTheLoudPartOfALoudThenQuietSignal) {
    ChainRig rig; // order 10, overlap 512, 48 kHz, stereo
    chain::ChainSettings& s = *rig.settings;
    CompressorCommonSettings& params = s.singlebandCompressorCommon;
    s.singlebandCompressor.prepare(&params, 0, false);
    s.singlebandCompressor.setDefaults();
    ASSERT_FLOAT_EQ(params.threshold, 16384.0f);
    ASSERT_FLOAT_EQ(params.ratio, 6.0f);
    params.enabled = true;
    params.i1 = 1;
    EXPECT_TRUE(deriveChainSwitches(chain::ChainSwitches{}, s, ChainSwitchInputs{}).useSb2);
    rig.sw.useSb2 = true;

    auto histories = std::make_unique<DisplayHistories>();
    histories->baseRate = 48000.0f;
    DisplayUpdateArgs update;
    update.frames = 512;
    update.processingChain = rig.chain.get();

    // RMS 12 dB above the threshold for two seconds, then 12 dB below it.
    const float rms = 16384.0f;
    const float amplitude[2] = {rms * 4.0f * std::sqrt(2.0f), rms * 0.25f * std::sqrt(2.0f)};
    const int hop = rig.length() - 512;
    const int blocksPerPart = 2 * 48000 / hop;
    std::vector<float> stream[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (2 * blocksPerPart + 2) * hop; ++i) {
            const float a = amplitude[i < blocksPerPart * hop ? 0 : 1];
            stream[c].push_back(
                a * std::sin(2.0f * float(M_PI) * (c ? 1100.0f : 700.0f) * i / 48000.0f));
        }

    // Frames windowed by the analysis window, as the framework cuts them.
    const float* a = rig.windows[0]->outputWindow();
    double in[2][2] = {}, out[2][2] = {}; // [part][channel], sums of squares
    float meter[2][2] = {};
    for (int k = 0; k < 2 * blocksPerPart; ++k) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kPlaneFloats; ++i)
                rig.planes[0][c][i] = i < rig.length() ? a[i] * stream[c][k * hop + i] : 0.0f;
        rig.runBlock(0);
        histories->update(update);
        const int part = k < blocksPerPart ? 0 : 1;
        // The last quarter second of each part: the gain has settled.
        if (k % blocksPerPart >= blocksPerPart - 24) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < hop; ++i) {
                    const double x = double(a[i]) * stream[c][k * hop + i];
                    in[part][c] += x * x;
                    out[part][c] += double(rig.planes[0][c][i]) * rig.planes[0][c][i];
                }
                meter[part][c] = histories->meters[94 + c].newest(0);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const double loudDb = 10.0 * std::log10(out[0][c] / in[0][c]);
        const double quietDb = 10.0 * std::log10(out[1][c] / in[1][c]);
        EXPECT_LE(loudDb - quietDb, -6.0) << loudDb << " " << quietDb;
        EXPECT_NEAR(quietDb, 0.0, 0.5);
        const double meterDb = 20.0 * std::log10(meter[0][c] / meter[1][c]);
        EXPECT_LE(meterDb, -6.0) << meter[0][c] << " " << meter[1][c];
    }
}

} // namespace
