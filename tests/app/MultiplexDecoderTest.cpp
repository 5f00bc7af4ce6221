/*
 * Feeds synthetic 19 kHz pilot blocks at 192 kHz through MultiplexDecoder and checks the samples,
 * the return value and what reaches the analyser's displays. The fixture puts a pass-through in
 * each filter slot, so the results rest on the decoding arithmetic alone, while TappedInstance
 * counts display feeds and tilt corrections per input. The decoder's run() works in place on
 * interleaved stereo, so a test compares the block with a copy taken before or with a reference
 * decoded sample by sample.
 */
#include "app/MultiplexDecoder.h"

#include "app/PassThroughInstance.h"
#include "app/StreamFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

/// A filter that passes every sample through at once.
class Identity : public StreamFilter {
public:
    void setSampleRate(float) override {}
    float process(float x) override { return x; }
    int frameLength() const override { return 0; }
};

/// The analyser's displays of one input, counting what they were given.
class CountingTaps : public FmAnalyserTaps {
public:
    // Adds up the counts handed over, so 600 frames must total 600 however the decoder splits
    // them.
    void feedRfAnalyser(float, const float*, int count) override { rf += count; }
    int waveformMode() const override { return 0; }
    void feedWaveformDirect(const float*, int count) override { wave += count; }
    // With no interpolator and waveform mode 0, the waveform samples arrive through
    // feedWaveformDirect, where they are counted.
    MpxWaveInterpolator* waveformInterpolator() override { return nullptr; }
    void pushDecoded(float) override { ++decoded; }
    int rf = 0, wave = 0, decoded = 0;
};

// Gives each input its own counters, indexed by input number; only 0 and 1 are valid.
class TappedInstance : public PassThroughInstance {
public:
    FmAnalyserTaps* fmAnalyserTaps(int input) override { return &taps[input]; }
    // Returns the sample unchanged, so counting the corrections does not alter the decoded audio.
    float tiltSample(int source, float x) override {
        ++tilted[source];
        return x;
    }
    CountingTaps taps[2];
    int tilted[2] = {0, 0};
};

class MultiplexDecoderTest : public ::testing::Test {
protected:
    MultiplexDecoderTest() {
        // Each slot needs a filter: with one empty, run() feeds the displays but decodes nothing.
        for (auto& f : decoder.filters) {
            f = std::make_unique<Identity>();
        }
    }
    /// A stereo block whose first channel is a 19 kHz pilot at 192 kHz.
    static std::vector<float> pilotBlock(int frames, int offset) {
        std::vector<float> block(static_cast<std::size_t>(2 * frames));
        for (int n = 0; n < frames; ++n) {
            // The offset shifts the pilot's phase: 7 samples are 7 x 19000 / 192000 = 0.69 of a
            // cycle, which tells a second input from the first.
            const double t = static_cast<double>(n + offset) / 192000.0;
            block[static_cast<std::size_t>(2 * n)] =
                static_cast<float>(3000.0 * std::sin(2.0 * std::numbers::pi * 19000.0 * t));
            // The silent second channel makes equal output channels a result of the decoding,
            // since the input's differ.
            block[static_cast<std::size_t>(2 * n + 1)] = 0.0f;
        }
        return block;
    }
    MultiplexDecoder decoder;
    TappedInstance inst;
};

TEST_F(MultiplexDecoderTest, PilotTrackerLocksOntoThePilot) {
    // The pilot's step in cycles per sample, about 0.099; the loop below runs it for one second,
    // 19,000 cycles.
    const double inc = 19000.0 / 192000.0;
    for (int n = 0; n < 192000; ++n) {
        const double t = n / 192000.0;
        decoder.decode(0,
                       static_cast<float>(3000.0 * std::sin(2.0 * std::numbers::pi * 19000.0 * t)),
                       inc, 0, 0.0f);
    }
    const PilotTracker& t = decoder.trackers[0];
    // Locked: the sine correlation carries the pilot, the cosine none.
    EXPECT_GT(t.sumS, 0.0);
    // A cosine share below 0.05 of the whole is a phase error under about 3 degrees; the sign
    // check on sumS rules out a lock half a cycle off.
    EXPECT_LT(std::abs(t.sumC) / std::hypot(t.sumS, t.sumC), 0.05);
}

TEST_F(MultiplexDecoderTest, DifferenceAndQuadratureModesGiveBothChannelsTheSameSignal) {
    FmAnalyserSettings s;
    s.on = true;
    s.demodulate = true;
    for (int mode : {1, 2}) {
        s.decoderMode = mode;
        auto block = pilotBlock(1000, 0);
        EXPECT_TRUE(decoder.run(inst, s, block.data(), 1000, 2, 192000, nullptr));
        for (int n = 0; n < 1000; ++n) {
            ASSERT_EQ(block[static_cast<std::size_t>(2 * n)],
                      block[static_cast<std::size_t>(2 * n + 1)])
                << "mode " << mode << " frame " << n;
        }
    }
}

TEST_F(MultiplexDecoderTest, OneInputReplacesTheBlockOnlyWhenDemodulating) {
    FmAnalyserSettings s;
    s.on = true;
    s.demodulate = false;
    auto block = pilotBlock(600, 0);
    const auto original = block;
    // False tells the caller that the block was left as it came.
    EXPECT_FALSE(decoder.run(inst, s, block.data(), 600, 2, 192000, nullptr));
    EXPECT_EQ(block, original);
    EXPECT_EQ(inst.taps[0].rf, 600); // the displays are fed all the same
    EXPECT_EQ(inst.taps[0].wave, 600);
    EXPECT_EQ(inst.taps[0].decoded, 0);
}

TEST_F(MultiplexDecoderTest, WithTwoInputsTheListenedOneGoesLastAndFeedsTheAudio) {
    FmAnalyserSettings s;
    s.on = true;
    s.secondOn = true;
    s.inputCount = 2;
    s.listenTo = 0;
    s.selectInput = 1;       // input 0 reads the main input
    s.secondSelectInput = 0; // input 1 reads the second block
    s.tiltSecond = true;
    auto block = pilotBlock(300, 0);
    auto second = pilotBlock(300, 7);
    EXPECT_TRUE(decoder.run(inst, s, block.data(), 300, 2, 192000, second.data()));
    EXPECT_EQ(inst.taps[0].decoded, 300);
    EXPECT_EQ(inst.taps[1].decoded, 300);
    EXPECT_EQ(inst.tilted[1], 300); // the second input's tilt correction
    EXPECT_EQ(inst.tilted[0], 0);
    // Input 1 is handled first and only feeds its displays; input 0 decodes
    // the untouched main block into it.
    MultiplexDecoder reference;
    for (auto& f : reference.filters) {
        f = std::make_unique<Identity>();
    }
    // A new copy is needed because run() has overwritten the block with audio.
    const auto fresh = pilotBlock(300, 0);
    for (int n = 0; n < 300; ++n) {
        const StereoSample lr = reference.decode(0, fresh[static_cast<std::size_t>(2 * n)],
                                                 19000.0 / 192000.0, 0, 0.0f);
        // Exact equality holds only if input 1 neither wrote to the main block nor disturbed input
        // 0's decoding state.
        ASSERT_EQ(block[static_cast<std::size_t>(2 * n)], lr.left) << n;
        ASSERT_EQ(block[static_cast<std::size_t>(2 * n + 1)], lr.right) << n;
    }
}

TEST_F(MultiplexDecoderTest, WithoutFiltersOnlyTheDisplaysAreFed) {
    // One missing filter is enough to stop the decoding, even with demodulation on.
    decoder.filters[3].reset();
    FmAnalyserSettings s;
    s.on = true;
    s.demodulate = true;
    auto block = pilotBlock(100, 0);
    const auto original = block;
    EXPECT_FALSE(decoder.run(inst, s, block.data(), 100, 2, 192000, nullptr));
    EXPECT_EQ(block, original);
    EXPECT_EQ(inst.taps[0].rf, 100);
}

} // namespace
