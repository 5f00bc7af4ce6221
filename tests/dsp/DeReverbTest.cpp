#include "dsp/DeReverb.h"

#include "DspTestSupport.h"
#include "dsp/OverlapWindows.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kPlane = Audio::kPlaneFloats;

/// Records what the block hands its clipper.
struct RecordingClipper : DeReverbClipper {
    void clipSignal(int order, float*, float* planes, const float* reference,
                    int channels) override {
        ++calls;
        lastOrder = order;
        lastChannels = channels;
        lastReference.assign(reference, reference + kPlane * channels);
        lastPlanes.assign(planes, planes + kPlane * channels);
    }
    int calls = 0, lastOrder = 0, lastChannels = 0;
    std::vector<float> lastReference, lastPlanes;
};

class DeReverbTest : public ::testing::Test {
protected:
    void geometry(int order, int overlap) {
        n = 1 << order;
        tf.useRealWindows(order, n, overlap, kRate);
    }
    void SetUp() override {
        geometry(12, 2048);
        planes.assign(2 * kPlane + 64, 0.0f);
        spectrum.assign(1024, 0.0f);
    }
    void run(int channels, DeReverbClipper* clipper = nullptr) {
        reset_ss(tf.pool);
        block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), channels, &toggle,
                      clipper);
    }
    void fillNoise(int channels, unsigned seed) {
        for (int c = 0; c < channels; ++c) {
            dsptest::fillNoise(planes.data() + c * kPlane, n, seed + c);
            for (int i = 0; i < n; ++i)
                planes[c * kPlane + i] *= 8000.0f * tf.windows->outputWindow()[i];
        }
    }

    testsupport::ThreadFrame tf;
    DeReverbSettings settings;
    DeReverb block{&settings};
    std::vector<float> planes, spectrum;
    std::uint8_t toggle = 0;
    int n = 4096;
};

TEST_F(DeReverbTest, ZeroReverbLevelIsTransparent) {
    settings.reverbLevel = 0.0f;
    for (int order : {12, 9}) {
        SCOPED_TRACE(order);
        geometry(order, (1 << order) / 2);
        fillNoise(2, 5);
        const std::vector<float> before(planes);
        run(2);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(planes[c * kPlane + i] - before[c * kPlane + i]));
        EXPECT_LT(worst, 0.2f); // of a signal of ±8,000
    }
}

TEST_F(DeReverbTest, TheEnvelopeOfAnImpulseFallsSixDecibelsPerDropTime) {
    EXPECT_NEAR(block.decay(kRate, 2048.0f), 0.90612f, 1e-5f);
    EXPECT_NEAR(block.decay(kRate, 128.0f), 0.99386f, 1e-5f);
    planes[1000] = 10000.0f;
    run(1);
    const int bin = 100;
    const float first = block.frameEnvelope[0][bin];
    // The envelope is the level times the impulse's flat magnitude.
    EXPECT_NEAR(first, settings.reverbLevel * 10000.0f, 1.0f);
    float previous = first;
    for (int frame = 1; frame <= 4; ++frame) {
        std::fill(planes.begin(), planes.end(), 0.0f);
        run(1);
        const float e = block.frameEnvelope[0][bin];
        EXPECT_NEAR(e / previous, 0.90612f, 1e-4f) << frame;
        previous = e;
    }
    // A later bin at the envelope's level is silenced: a second, quieter
    // impulse under the decayed envelope comes out (almost) empty.
    planes[2000] = 0.5f * previous;
    run(1);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(planes[i]));
    EXPECT_LT(peak, 0.02f * 0.5f * previous);
}

TEST_F(DeReverbTest, LongFramesRunTheClipperOnTheWholeFrameResult) {
    struct Case {
        int order;
        bool clipped;
    };
    for (const Case tc : {Case{12, true}, Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(tc.order);
        geometry(tc.order, (1 << tc.order) / 2);
        fillNoise(2, 9);
        RecordingClipper clipper;
        // Short frames work without scratch: an empty pool must not matter.
        reset_ss(tf.pool);
        if (!tc.clipped)
            while (claim_ss(tf.pool)) {
            }
        const std::vector<float> before(planes);
        block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), 2, &toggle, &clipper);
        EXPECT_EQ(clipper.calls, tc.clipped ? 1 : 0);
        EXPECT_NE(planes, before);
        EXPECT_EQ(block.passThroughCount.load(), 0u);
        if (tc.clipped) {
            EXPECT_EQ(clipper.lastOrder, tc.order);
            EXPECT_EQ(clipper.lastChannels, 2);
            // The reference is the whole-frame pass, close to the output.
            double diff = 0.0, energy = 0.0;
            for (int i = 0; i < (1 << tc.order); ++i) {
                diff += std::pow(clipper.lastReference[i] - clipper.lastPlanes[i], 2.0);
                energy += std::pow(clipper.lastPlanes[i], 2.0);
            }
            EXPECT_LT(diff, 0.1 * energy);
        }
    }
}

// Without a clipper the whole-frame pass only carries its envelope on: the
// frames, the envelopes and, once a clipper comes, its reference are those
// of a block that had a clipper (one leaving the planes alone) all along.
TEST_F(DeReverbTest, WithoutAClipperLongFramesCarryTheSameEnvelopesOn) {
    settings.reverbLevel = 0.6f;
    for (int order : {12, 10}) {
        SCOPED_TRACE(order);
        geometry(order, (1 << order) / 2);
        DeReverb clipped{&settings};
        block.reset();
        RecordingClipper always, late;
        std::vector<float> other;
        std::uint8_t otherToggle = toggle;
        for (int frame = 0; frame < 4; ++frame) {
            fillNoise(2, 60 + frame);
            other = planes;
            const bool last = frame == 3;
            run(2, last ? &late : nullptr);
            reset_ss(tf.pool);
            clipped.process(tf.buffers, tf.frame, spectrum.data(), other.data(), 2, &otherToggle,
                            &always);
            ASSERT_EQ(planes, other) << "frame " << frame;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k <= (1 << order) / 2; ++k)
                    ASSERT_EQ(block.frameEnvelope[c][k], clipped.frameEnvelope[c][k])
                        << "frame " << frame << " channel " << c << " bin " << k;
        }
        ASSERT_EQ(late.calls, 1);
        EXPECT_EQ(late.lastReference, always.lastReference);
    }
}

TEST_F(DeReverbTest, ALongFrameWithoutScratchBuffersPassesThroughCounted) {
    fillNoise(1, 2);
    const std::vector<float> before(planes);
    reset_ss(tf.pool);
    while (claim_ss(tf.pool)) {
    }
    RecordingClipper clipper;
    block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), 1, &toggle, &clipper);
    EXPECT_EQ(planes, before);
    EXPECT_EQ(clipper.calls, 0);
    EXPECT_EQ(block.passThroughCount.load(), 1u);
}

TEST_F(DeReverbTest, ResultsDoNotDependOnTheChannelOrder) {
    std::vector<float> results[2];
    for (std::uint8_t order : {0, 1}) {
        block.reset();
        toggle = order;
        for (int frame = 0; frame < 3; ++frame) {
            fillNoise(2, 20 + frame);
            run(2);
            EXPECT_EQ(toggle, frame % 2 == 0 ? 1 - order : order);
        }
        results[order] = planes;
    }
    EXPECT_EQ(results[0], results[1]);
}

// Long and short frames with the reverb level up, over frames that carry the
// envelopes on: each frame's output RMS and two of its samples per channel
// against the figures the block gave before its envelope subtraction ran four
// bins at a time (the same operations, so the same values up to the
// transforms' rounding on another machine).
TEST_F(DeReverbTest, TheSubtractionKeepsItsResultsOverCarriedFrames) {
    struct Case {
        int order, overlap;
        float reference[3][2][3]; ///< frame, channel: RMS, samples n/4 and n/2 + 7
    };
    const Case cases[] = {
        {12, 2048,
         {{{697.567932f, -484.744019f, 748.143677f}, {706.073792f, -230.149429f, -99.4568329f}},
          {{623.506531f, -277.516968f, 161.366913f}, {629.998291f, 728.485535f, -745.774475f}},
          {{606.99353f, 639.385925f, -753.55896f}, {604.843323f, 127.447777f, -135.719559f}}}},
        {9, 256,
         {{{1156.48718f, -1453.34009f, -844.95105f}, {1098.88025f, -1522.57471f, 2222.52417f}},
          {{994.501282f, -759.328979f, 1972.11353f}, {1015.08185f, -1182.52808f, 1241.27881f}},
          {{949.605042f, -1563.56909f, 1252.35913f}, {1015.82233f, 471.594879f, 2479.59741f}}}},
    };
    settings.reverbLevel = 0.6f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        geometry(c.order, c.overlap);
        block.reset();
        for (int frame = 0; frame < 3; ++frame) {
            fillNoise(2, 40 + frame);
            run(2);
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = planes.data() + ch * kPlane;
                double sum = 0.0;
                for (int i = 0; i < n; ++i) sum += double(x[i]) * x[i];
                const float got[3] = {static_cast<float>(std::sqrt(sum / n)), x[n / 4], x[n / 2 + 7]};
                for (int v = 0; v < 3; ++v) {
                    const float want = c.reference[frame][ch][v];
                    EXPECT_NEAR(got[v], want, 1e-5f * std::fabs(want) + 1e-3f)
                        << "frame " << frame << " channel " << ch << " value " << v;
                }
            }
        }
    }
}

// The plain path, the four-lane and the eight-lane forms give the same
// floats: long frames with and without a clipper and short frames, over
// frames that carry the envelopes on, outputs and the clipper's reference
// compared bit for bit.
TEST_F(DeReverbTest, EveryWidthGivesThePlainResultsBitForBit) {
    initialiseVectorPaths(true, true);
    const int widths = dsptest::Avx2PathScope::available() ? 3 : 2;
    struct Case {
        int order;
        bool clipper;
    };
    settings.reverbLevel = 0.6f;
    for (const Case c : {Case{12, false}, Case{12, true}, Case{9, false}}) {
        SCOPED_TRACE(c.order);
        geometry(c.order, (1 << c.order) / 2);
        std::vector<std::uint32_t> results[3];
        for (int width = 0; width < widths; ++width) {
            const dsptest::VectorPathScope vector(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            block.reset();
            RecordingClipper clipper;
            std::vector<float> got;
            for (int frame = 0; frame < 3; ++frame) {
                fillNoise(2, 80 + frame);
                run(2, c.clipper ? &clipper : nullptr);
                got.insert(got.end(), planes.begin(), planes.begin() + 2 * kPlane);
                got.insert(got.end(), clipper.lastReference.begin(), clipper.lastReference.end());
            }
            results[width] = dsptest::bitsOf(got);
        }
        dsptest::expectWidthsGivePlainBits(results, widths);
    }
}

} // namespace
