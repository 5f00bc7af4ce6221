// The FFT multiband blocks: band layout, identity with neutral bands, the
// limiter (gate) law, hard clip, stereo width law and the ten-band features.
#include "dsp/Multiband2.h"

#include "ClipTestSignals.h"
#include "DspTestSupport.h"
#include "MultibandTestSupport.h"

#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using mbtest::kBandFrequencies;

/// A record under which every band passes unchanged: no attack (the frame's
/// tail, where the threshold weight falls to 0, would attack otherwise), no
/// clipping, the stereo law off, unit band gains.
template <int N> Multiband2Record<N> neutral() {
    Multiband2Record<N> r;
    mbtest::setLimiter(r, 1e9f, 0.0f);
    return r;
}

/// One block on a chain thread's frame with the framework's windows.
template <class Block> struct Rig {
    explicit Rig(int order = 11, int overlap = 512, float rate = 48000.0f) {
        configure(order, overlap, rate);
        block.reset(new Block(&settings));
    }
    void configure(int order, int overlap, float rate) {
        tf.useRealWindows(order, 1 << order, overlap, rate);
    }
    /// Runs `frames` overlapping frames of the two streams; returns the first
    /// hop samples of each frame's output per channel.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& in, int frames,
                                        bool mode) {
        return frametest::runFrames(tf.frame, 2, in, frames, [&](float* planar) {
            block->process(tf.buffers, output.data(), tf.frame, planar, mode);
        });
    }
    int hop() const { return tf.frame.length - tf.frame.overlap; }

    frametest::ThreadFrame tf;
    typename Block::Settings settings = neutral<Block::kBands + 1>();
    std::unique_ptr<Block> block;
    std::vector<float> output = std::vector<float>(2 * 4096);
};

std::vector<std::vector<float>> stereoProgramme(int n, float rate) {
    auto left = cliptest::speech(n, rate, 12000.0f);
    auto right = mbtest::pinkNoise(n, 11, 3000.0f);
    for (int i = 0; i < n; ++i)
        right[i] += 0.5f * left[i];
    return {left, right};
}

/// The programme three times as loud, where the limiters and clips work hard.
std::vector<std::vector<float>> loudProgramme(int n) {
    auto in = stereoProgramme(n, 48000.0f);
    for (auto& ch : in)
        for (float& x : ch)
            x *= 3.0f;
    return in;
}

template <class Block> void expectWeightsSumToOne(Rig<Block>& rig, float power) {
    const int half = rig.tf.frame.length / 2;
    for (int i = 0; i <= half; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= Block::kBands; ++k)
            sum += std::pow(rig.block->weight(k, i), power);
        ASSERT_NEAR(sum, 1.0, 2e-5) << "bin " << i << " of " << half;
    }
}

template <class Block> void layoutCases() {
    Rig<Block> rig;
    std::vector<std::vector<float>> in(2, std::vector<float>(8192, 0.0f));
    // One object through order and rate changes: each rebuilds the layout.
    for (auto [order, rate] : {std::pair{11, 48000.0f}, {9, 44100.0f}, {12, 32000.0f}}) {
        SCOPED_TRACE(order);
        rig.configure(order, (1 << order) / 4, rate);
        rig.run(in, 1, false);
        expectWeightsSumToOne(rig, 1.0f);
    }
    rig.settings.powerShape = true; // fourth roots: their fourth powers add up
    rig.run(in, 1, false);
    expectWeightsSumToOne(rig, 4.0f);
    rig.settings.powerShape = false;

    // Changing one band gain rebuilds before the same frame is split.
    rig.settings.bandGainsOn = true;
    rig.settings.bandGain[2] = 0.5f;
    rig.run(in, 1, false);
    EXPECT_FLOAT_EQ(rig.block->flatGain(3), 0.5f);
    EXPECT_FLOAT_EQ(rig.block->flatGain(2), 1.0f);
    float largest = 0.0f;
    for (int i = 0; i <= rig.tf.frame.length / 2; ++i)
        largest = std::max(largest, rig.block->weight(3, i));
    EXPECT_FLOAT_EQ(largest, 0.5f);
}

TEST(Multiband2Layout, WeightsSumToOneAtEveryBinThroughOrderAndRateChanges) {
    layoutCases<Multiband2x6>();
    layoutCases<Multiband2x8>();
    layoutCases<Multiband2x11>();
}

TEST(Multiband2Layout, TenBandEdgesFollowTheBandFrequencies) {
    Rig<Multiband2x11> rig(12, 1024, 48000.0f);
    std::vector<std::vector<float>> in(2, std::vector<float>(8192, 0.0f));
    rig.run(in, 1, false);
    // Each band frequency lies in its band's flat part.
    const float binHz = 48000.0f / 4096.0f;
    for (int k = 1; k <= 10; ++k) {
        const int bin = static_cast<int>(kBandFrequencies[k - 1] / binHz);
        EXPECT_FLOAT_EQ(rig.block->weight(k, bin), 1.0f) << k;
    }
    // Not ascending: band 5 above band 6 inverts its fall (4,740 Hz down to
    // 2,920 Hz), and the band is empty from its fall end up.
    rig.settings.bandFrequency[4] = 5000.0f;
    rig.run(in, 1, false);
    for (float hz : {3000.0f, 4500.0f, 5000.0f, 8000.0f})
        EXPECT_EQ(rig.block->weight(5, static_cast<int>(hz / binHz)), 0.0f) << hz;
}

/// Signal path variants that must all return the input with neutral bands.
enum class Path { plain, refilter, powerShape, clipNever, coupling, stereoNeutral };

struct IdentityCase {
    int bands; ///< 5, 7 or 10
    Path path;
};

class Multiband2Identity : public ::testing::TestWithParam<IdentityCase> {};

template <class Block> void identity(Path path, bool limiter) {
    Rig<Block> rig;
    auto& s = rig.settings;
    s.refilterOn = path == Path::refilter;
    s.powerShape = path == Path::powerShape;
    s.clipOn = path == Path::clipNever; // clip level 20: never clips, still re-filters
    s.couplingOn = path == Path::coupling;
    s.couplingStrength = 0.3f;
    s.stereoOn = path == Path::stereoNeutral; // ratio 1, width 1
    const int frames = 12;
    auto in = stereoProgramme(frames * rig.hop() + 4096, 48000.0f);
    for (bool mode : limiter ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        SCOPED_TRACE(mode);
        auto out = rig.run(in, frames, mode);
        for (int c = 0; c < 2; ++c) {
            std::vector<float> expected(in[c].begin(), in[c].begin() + out[c].size());
            if (mode)
                std::fill(expected.begin(), expected.end(), 0.0f);
            EXPECT_LT(mbtest::maxDifference(out[c], expected), 0.05f) << "channel " << c;
        }
    }
    EXPECT_EQ(rig.block->skippedFrames, 0u);
}

TEST_P(Multiband2Identity, NeutralBandsReturnTheInputAndModeOneAboutZero) {
    const IdentityCase c = GetParam();
    if (c.bands == 5)
        identity<Multiband2x6>(c.path, false);
    else if (c.bands == 7)
        identity<Multiband2x8>(c.path, true);
    else
        identity<Multiband2x11>(c.path, true);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Multiband2Identity,
    ::testing::Values(IdentityCase{5, Path::plain}, IdentityCase{5, Path::stereoNeutral},
                      IdentityCase{7, Path::plain}, IdentityCase{7, Path::refilter},
                      IdentityCase{7, Path::powerShape}, IdentityCase{7, Path::clipNever},
                      IdentityCase{10, Path::plain}, IdentityCase{10, Path::refilter},
                      IdentityCase{10, Path::powerShape}, IdentityCase{10, Path::coupling},
                      IdentityCase{10, Path::stereoNeutral}));

// The re-filter path's inverse transforms, scaled as they join the sum: the
// same samples bit for bit whether they run out of place into the caller's
// output pair or in the block's own spectrum (the two use different
// transforms), and the output pair holds them scaled. With every band
// re-filtered nothing is summed in the time domain, so the block's output
// is the output pair's samples; mode 1 subtracts them from the input.
template <class Block> void refilterOutputCases() {
    struct Case {
        const char* name;
        bool refilter, powerShape, mode;
    };
    const Case cases[] = {
        {"re-filter", true, false, false},
        {"re-filter, subtracting", true, false, true},
        {"power shape", false, true, false},
        {"clip through the re-filter", false, false, true},
    };
    const int frames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> out[2];
        std::vector<float> pair;
        for (int withOutput = 0; withOutput < 2; ++withOutput) {
            Rig<Block> rig(11, 512);
            const float clipLevel = c.refilter || c.powerShape ? 20.0f : 1.2f;
            mbtest::setLimiter(rig.settings, 800.0f, 0.05f, 0.0002f, clipLevel);
            rig.settings.refilterOn = c.refilter;
            rig.settings.powerShape = c.powerShape;
            rig.settings.clipOn = !c.refilter && !c.powerShape;
            const auto in = loudProgramme(frames * rig.hop() + 2048);
            std::fill(rig.output.begin(), rig.output.end(), -7.0f);
            out[withOutput] = frametest::runFrames(rig.tf.frame, 2, in, frames, [&](float* planar) {
                rig.block->process(rig.tf.buffers, withOutput ? rig.output.data() : nullptr,
                                   rig.tf.frame, planar, c.mode);
            });
            if (withOutput) {
                pair = rig.output;
            } else {
                EXPECT_TRUE(std::all_of(rig.output.begin(), rig.output.end(),
                                        [](float x) { return x == -7.0f; }));
            }
            if (withOutput && c.refilter && !c.mode) {
                // The last frame's first hop samples are the pair's.
                const int hop = rig.hop();
                for (int ch = 0; ch < 2; ++ch) {
                    const float* last = out[1][ch].data() + (frames - 1) * hop;
                    for (int t = 0; t < hop; ++t)
                        ASSERT_EQ(last[t], pair[ch * 4096 + t]) << "channel " << ch << ", " << t;
                }
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(testsupport::sameBits(out[0][ch], out[1][ch])) << "channel " << ch;
        EXPECT_FALSE(std::all_of(pair.begin(), pair.end(), [](float x) { return x == -7.0f; }));
    }
}

TEST(Multiband2, TheRefilterPathGivesTheSameSamplesWithOrWithoutTheOutputPair) {
    refilterOutputCases<Multiband2x8>();
    refilterOutputCases<Multiband2x11>();
}

TEST(Multiband2, SampleRateZeroSilencesTheBands) {
    Rig<Multiband2x8> rig(11, 512, 0.0f);
    auto in = stereoProgramme(4 * rig.hop() + 2048, 48000.0f);
    auto bands = rig.run(in, 4, false);
    auto rest = rig.run(in, 4, true);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(mbtest::rms(bands[c]), 0.0f);
        std::vector<float> expected(in[c].begin(), in[c].begin() + rest[c].size());
        EXPECT_EQ(mbtest::maxDifference(rest[c], expected), 0.0f);
    }
}

TEST(Multiband2, AFrameWithoutWindowsPassesUnchangedAndIsCounted) {
    Rig<Multiband2x11> rig;
    rig.tf.frame.windows = nullptr;
    auto in = stereoProgramme(2 * rig.hop() + 2048, 48000.0f);
    auto out = rig.run(in, 2, false);
    std::vector<float> expected(in[0].begin(), in[0].begin() + out[0].size());
    EXPECT_EQ(mbtest::maxDifference(out[0], expected), 0.0f);
    EXPECT_EQ(rig.block->skippedFrames, 2u);
}

// The spectral low-pass before the split: a tone above the cut goes, one
// below stays; at half the rate nothing changes; a cut below the transition
// width reaches bin 0 and scales the pending DC offsets by the ramp there.
TEST(Multiband2, TheLowPassCutsAboveItsFrequencyAndScalesThePendingDcAtTheBottom) {
    struct Case {
        float cut;
        float lowKept, highKept; ///< RMS ratios of a 300 Hz and an 8 kHz tone
    };
    for (Case c : {Case{4000.0f, 1.0f, 0.0f}, Case{24000.0f, 1.0f, 1.0f}}) {
        SCOPED_TRACE(c.cut);
        for (float tone : {300.0f, 8000.0f}) {
            Rig<Multiband2x8> rig;
            rig.settings.lowpassOn = true;
            rig.settings.lowpassFrequency = c.cut;
            auto x = mbtest::sines(6 * rig.hop() + 2048, 48000.0f, {{tone, 5000.0f}});
            auto out = rig.run({x, x}, 6, false);
            std::vector<float> ref(x.begin(), x.begin() + out[0].size());
            const float expected = tone < 1000.0f ? c.lowKept : c.highKept;
            EXPECT_NEAR(mbtest::rms(out[0], rig.hop()) / mbtest::rms(ref, rig.hop()), expected,
                        0.02f)
                << tone;
        }
    }
    Rig<Multiband2x8> rig;
    rig.settings.lowpassOn = true;
    rig.settings.lowpassFrequency = 100.0f; // a transition of 10 bins at 2,048 points
    rig.block->pendingDc[0] = 8.0f;
    rig.block->pendingDc[1] = -4.0f;
    std::vector<std::vector<float>> silence(2, std::vector<float>(4096, 0.0f));
    rig.run(silence, 1, false);
    // Cut bin trunc(4.27) = 4, start bin trunc(4.27 - 10 x 44,100 / 48,000) = -4:
    // the ramp at bin 0 is 1 - 4 / 8.
    const float atZero = 1.0f - 4.0f / 8.00001f;
    EXPECT_NEAR(rig.block->pendingDc[0], 8.0f * atZero, 1e-4f);
    EXPECT_NEAR(rig.block->pendingDc[1], -4.0f * atZero, 1e-4f);
}

// The gate: each band's limiter gain falls while the band is above its
// threshold, and mode 1 keeps the input minus the limited bands, so loud
// bands pass and quiet ones are removed, band by band.
TEST(Multiband2, TheGateRemovesQuietBandsAndKeepsLoudOnes) {
    Rig<Multiband2x8> rig;
    for (int k = 0; k < 8; ++k) {
        rig.settings.threshold[k] = 300.0f;
        rig.settings.attack[k] = 0.2f;
        rig.settings.release[k] = 0.00015f;
    }
    const int frames = 30;
    const int n = frames * rig.hop() + 2048;
    struct Case {
        float frequency, amplitude;
        bool kept;
    };
    for (Case c : {Case{1000.0f, 8000.0f, true}, Case{1000.0f, 30.0f, false},
                   Case{8000.0f, 8000.0f, true}, Case{8000.0f, 30.0f, false}}) {
        SCOPED_TRACE(c.frequency);
        SCOPED_TRACE(c.amplitude);
        rig.block->reset();
        auto tone = mbtest::sines(n, 48000.0f, {{c.frequency, c.amplitude}});
        auto out = rig.run({tone, tone}, frames, true);
        const int settled = 10 * rig.hop();
        std::vector<float> ref(tone.begin(), tone.begin() + out[0].size());
        const float ratio = mbtest::rms(out[0], settled) / mbtest::rms(ref, settled);
        if (c.kept)
            EXPECT_GT(ratio, 0.9f);
        else
            EXPECT_LT(ratio, 0.1f);
    }
}

// A block that ran and was reset carries nothing of what it ran into the
// next frames, although a fresh block's band buffers are only the zeros its
// storage came with: one block runs loud programme under neutral bands (its
// gains stay at 1, as a fresh block's), is reset, and then both run the
// same programme under a gate whose detector reads the previous frame's
// tail; they give the same samples bit for bit.
template <class Block> void resetCases() {
    Rig<Block> fresh;
    Rig<Block> used;
    const int frames = 6;
    const int n = frames * fresh.hop() + 2048;
    used.run(loudProgramme(n), frames, true);
    used.block->reset();
    for (auto* rig : {&fresh, &used}) {
        for (int k = 0; k < Block::kBands + 1; ++k) {
            rig->settings.threshold[k] = 300.0f;
            rig->settings.attack[k] = 0.2f;
            rig->settings.release[k] = 0.00015f;
        }
    }
    const auto programme = stereoProgramme(n, 48000.0f);
    const auto expected = fresh.run(programme, frames, true);
    const auto got = used.run(programme, frames, true);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t c = 0; c < got.size(); ++c)
        EXPECT_TRUE(testsupport::sameBits(got[c], expected[c])) << "channel " << c;
}

TEST(Multiband2, AResetBlockGivesAFreshBlocksSamples) {
    resetCases<Multiband2x6>();
    resetCases<Multiband2x8>();
    resetCases<Multiband2x11>();
}

// 60 cycles in every 2,048-sample frame: no leakage into other bands.
constexpr float kPeriodicTone = 60.0f * 48000.0f / 2048.0f;

TEST(Multiband2, HardClipCountsOnlyTheLoudBandAndLevelTwentyNeverClips) {
    for (float level : {1.5f, 20.0f}) {
        SCOPED_TRACE(level);
        Rig<Multiband2x8> rig;
        rig.settings.clipOn = true;
        for (int k = 0; k < 8; ++k) {
            rig.settings.threshold[k] = 1000.0f; // no attack: only the clip acts
            rig.settings.clipLevel[k] = level;
        }
        auto tone = mbtest::sines(6 * rig.hop() + 2048, 48000.0f, {{kPeriodicTone, 10000.0f}});
        auto out = rig.run({tone, tone}, 6, false);
        // 1,406 Hz lies in band 3's flat part (1,240 … 1,516 Hz).
        for (int b = 0; b < 7; ++b) {
            const bool clips = level < 20.0f && b == 2;
            EXPECT_EQ(rig.block->display.clipCount[b].get() > 0, clips) << b;
            EXPECT_EQ(rig.block->display.bandLevel[b][0].get() > 0.0f, clips) << b;
        }
        if (level >= 20.0f) {
            std::vector<float> ref(tone.begin(), tone.begin() + out[0].size());
            EXPECT_LT(mbtest::maxDifference(out[0], ref), 0.05f);
        } else {
            EXPECT_LT(mbtest::rms(out[0], 2 * rig.hop()), 0.5f * mbtest::rms(tone));
        }
    }
}

struct WidthCase {
    float widthFactor;
    bool widenOnly;
    float sideRatio; ///< output side RMS / input side RMS
};

template <class Block> void widthCases(float lowestTone) {
    for (WidthCase w :
         {WidthCase{0.5f, false, 0.5f}, WidthCase{0.5f, true, 1.0f}, WidthCase{2.0f, true, 2.0f}}) {
        SCOPED_TRACE(w.widthFactor);
        SCOPED_TRACE(w.widenOnly);
        Rig<Block> rig;
        rig.settings.stereoOn = true;
        rig.settings.widthFactor = w.widthFactor;
        rig.settings.widenOnly = w.widenOnly;
        const int frames = 8;
        const int n = frames * rig.hop() + 2048;
        auto left = mbtest::sines(n, 48000.0f, {{lowestTone, 5000.0f}, {5000.0f, 3000.0f}});
        auto right = mbtest::sines(n, 48000.0f, {{lowestTone, 5000.0f}, {5000.0f, 3000.0f}}, 1.0f);
        auto out = rig.run({left, right}, frames, false);
        std::vector<float> sideIn, sideOut, midIn, midOut;
        for (std::size_t i = 0; i < out[0].size(); ++i) {
            sideIn.push_back(left[i] - right[i]);
            sideOut.push_back(out[0][i] - out[1][i]);
            midIn.push_back(left[i] + right[i]);
            midOut.push_back(out[0][i] + out[1][i]);
        }
        EXPECT_NEAR(mbtest::rms(sideOut) / mbtest::rms(sideIn), w.sideRatio, 0.01f);
        EXPECT_LT(mbtest::maxDifference(midOut, midIn), 0.05f);
    }
}

TEST(Multiband2, TheStereoLawScalesTheSideAndWidenOnlyNeverNarrows) {
    widthCases<Multiband2x6>(1000.0f); // bands 2 to 5 (band 1 passes)
    widthCases<Multiband2x11>(700.0f); // bands 3 to 10
}

// The band split, the frames' interleaving and crossfade and the band sum
// on the four-lane and (where the processor has AVX2) the eight-lane
// paths, for each block and through overlaps whose carried part is odd or
// longer than the hop, and a hop of four (too short for eight samples at a
// time): the plain paths' samples, bit for bit.
template <class Block>
void expectBothPathsAlike(int overlap, bool mode,
                          const std::function<void(typename Block::Settings&)>& set) {
    std::vector<std::vector<float>> out[3];
    const int pathCount = dsptest::Avx2PathScope::available() ? 3 : 2;
    for (int path = 0; path < pathCount; ++path) {
        const dsptest::VectorPathScope paths(path >= 1);
        const dsptest::Avx2PathScope widePaths(path == 2);
        Rig<Block> rig(11, overlap);
        mbtest::setLimiter(rig.settings, 800.0f, 0.05f, 0.0002f);
        set(rig.settings);
        const int frames = 8;
        out[path] = rig.run(stereoProgramme(frames * rig.hop() + 2048, 48000.0f), frames, mode);
    }
    for (int path = 1; path < pathCount; ++path) {
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(out[0][ch].size(), out[path][ch].size());
            EXPECT_EQ(std::memcmp(out[0][ch].data(), out[path][ch].data(),
                                  out[0][ch].size() * sizeof(float)),
                      0)
                << "path " << path << ", channel " << ch;
        }
    }
}

TEST(Multiband2, TheVectorPathsSplitAndSumTheBandsAsThePlainOnes) {
    for (int overlap : {512, 301, 1536, 2044}) {
        SCOPED_TRACE(overlap);
        expectBothPathsAlike<Multiband2x6>(overlap, false, [](auto& s) {
            s.stereoOn = true;
            s.widthFactor = 1.3f;
        });
        expectBothPathsAlike<Multiband2x8>(overlap, false, [](auto&) {});
        expectBothPathsAlike<Multiband2x8>(overlap, true, [](auto&) {});
        expectBothPathsAlike<Multiband2x8>(overlap, false, [](auto& s) {
            s.clipOn = s.refilterOn = true;
            for (int k = 0; k < 8; ++k)
                s.clipLevel[k] = 1.5f;
        });
        expectBothPathsAlike<Multiband2x11>(overlap, false, [](auto& s) {
            s.stereoOn = true;
            s.totalLevel = 0.6f;
        });
    }
}

// The ten-band limiter: a loud band 1 and a quiet band 2. Unlinked, band 1
// is held down further; a low link of 1 gives both the harmonic mean.
TEST(Multiband2TenBand, LowLinkOfOneGivesTheTwoLowestBandsOneGain) {
    float unlinked[2] = {}, linked[2] = {};
    for (float link : {0.0f, 1.0f}) {
        Rig<Multiband2x11> rig;
        rig.settings.lowLink = link;
        for (int k = 0; k < 11; ++k) {
            rig.settings.threshold[k] = 500.0f;
            rig.settings.attack[k] = 0.2f;
            rig.settings.release[k] = 0.00001f;
        }
        auto tone =
            mbtest::sines(10 * rig.hop() + 2048, 48000.0f, {{40.0f, 8000.0f}, {150.0f, 300.0f}});
        rig.run({tone, tone}, 10, false);
        float* into = link > 0.0f ? linked : unlinked;
        into[0] = rig.block->effectiveGain(1, 0);
        into[1] = rig.block->effectiveGain(2, 0);
    }
    EXPECT_LT(unlinked[0], 0.5f * unlinked[1]);
    EXPECT_NEAR(linked[0], linked[1], 1e-6f);
    EXPECT_LT(linked[1], unlinked[1]);
}

TEST(Multiband2TenBand, NotchLiftingStaysUnderItsCapAndFactor) {
    struct Case {
        float g[5];
        float e, limit, expected;
    };
    const Case cases[] = {
        // A notch between higher bands: lifted by the full factor.
        {{0.9f, 0.8f, 0.5f, 0.7f, 0.9f}, 0.5f, 1.2f, 0.6f},
        // ... but never above the smaller far band or the larger neighbour.
        {{0.55f, 0.8f, 0.5f, 0.7f, 0.9f}, 0.5f, 2.0f, 0.55f},
        {{0.9f, 0.6f, 0.5f, 0.52f, 0.9f}, 0.5f, 2.0f, 0.6f},
        // No notch: a band above its surroundings keeps its gain.
        {{0.3f, 0.4f, 0.8f, 0.4f, 0.3f}, 0.8f, 2.0f, 0.8f},
        // The smoothed gain below the cap floor (the own limiter gain).
        {{0.2f, 0.2f, 0.5f, 0.2f, 0.2f}, 0.3f, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const float cap = notchCap(c.g);
        EXPECT_FLOAT_EQ(liftNotch(c.e, cap, c.limit), c.expected) << c.g[0] << " " << c.g[1];
    }
}

// Every ten-band feature at once, with the notch range out of bounds (it is
// held to bands 2 … 8): the output stays finite and the total cap holds the
// band sum within the share of the threshold sum.
TEST(Multiband2TenBand, TotalCapHoldsWithEveryFeatureOnAndTheSpreadRangeClamped) {
    Rig<Multiband2x11> rig;
    auto& s = rig.settings;
    s.stereoOn = s.couplingOn = true;
    s.couplingStrength = 0.3f;
    s.lowLink = 0.5f;
    s.spreadLimit = 1.5f;
    s.spreadFirstBand = -3;
    s.spreadLastBand = 40;
    mbtest::setLimiter(s, 1000.0f, 0.05f);
    s.spreadLimit = 1.5f;
    s.spreadFirstBand = -3;
    s.spreadLastBand = 40;
    s.totalLevel = 0.5f;
    s.knee = 1.0f;
    const int frames = 12;
    auto in = stereoProgramme(frames * rig.hop() + 2048, 48000.0f);
    for (auto& ch : in)
        for (float& x : ch)
            x *= 2.0f;
    auto out = rig.run(in, frames, false);
    for (int c = 0; c < 2; ++c) {
        float peak = 0.0f;
        for (float x : out[c]) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_LE(peak, 0.5f * 10 * 1000.0f * 1.0001f);
        EXPECT_GT(peak, 1000.0f);
    }
}

// The ten-band laws on the vector paths, each feature alone and all at once
// (the clip and the notch lifting on a loud programme, the stereo law with
// and without widening only, the coupling, the low link in part and in
// full, the total cap), everything at once with and without the clip (the
// total cap then goes with the band sum), everything with the hop point inside a
// run of the vector form's samples, without overlap, at the 512-point
// order and with the reader restarting the stereo law's level sums now and
// then: every output sample, every gain, meter and histogram count are
// those of the plain paths, bit for bit, on the four-lane and (where the
// processor has AVX2) on the eight-lane form.
TEST(Multiband2TenBand, TheVectorPathsGiveThePlainPathsSamplesGainsAndMeters) {
    struct Case {
        const char* name;
        std::function<void(Multiband2x11::Settings&)> set;
        int overlap = 512;
        int order = 11;
        bool takeSums = false; ///< the reader restarts the level sums at some frames
    };
    const auto everything = [](Multiband2x11::Settings& s) {
        s.stereoOn = s.couplingOn = s.clipOn = true;
        s.couplingStrength = 0.3f;
        s.lowLink = 0.5f;
        s.spreadLimit = 1.5f;
        s.totalLevel = 0.5f;
        s.knee = 1.0f;
        for (int k = 0; k < 11; ++k)
            s.clipLevel[k] = 1.5f;
    };
    const Case cases[] = {
        {"limiter alone", [](auto&) {}},
        {"clip", [](auto& s) {
             s.clipOn = true;
             for (int k = 0; k < 11; ++k)
                 s.clipLevel[k] = k == 4 ? 30.0f : 1.2f; // band 5 never clips
         }},
        {"notch lifting over a clamped range", [](auto& s) {
             s.spreadLimit = 1.5f;
             s.spreadFirstBand = -3;
             s.spreadLastBand = 40;
         }},
        {"stereo law", [](auto& s) {
             s.stereoOn = true;
             s.maxRatio = 3.0f;
             s.widthFactor = 1.2f;
         }},
        {"stereo law widening only", [](auto& s) {
             s.stereoOn = s.widenOnly = true;
             s.widthFactor = 0.7f;
         }},
        {"coupling", [](auto& s) {
             s.couplingOn = true;
             s.couplingStrength = 0.002f;
         }},
        {"low link in part", [](auto& s) { s.lowLink = 0.5f; }},
        {"low link in full", [](auto& s) { s.lowLink = 1.0f; }},
        {"every feature", everything},
        {"every feature but the clip, the total cap at work", [&](auto& s) {
             everything(s);
             s.clipOn = false;
             s.totalLevel = 0.2f;
         }},
        {"every feature, the hop inside a run", everything, 301},
        {"every feature, no overlap", everything, 0},
        {"every feature, 512 points", everything, 128, 9},
        {"every feature, the level sums restarted", everything, 512, 11, true},
    };
    const int frames = 10;
    struct Result {
        std::vector<std::vector<float>> out;
        std::vector<float> values;
    };
    std::vector<float> alone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = [&](bool vector, bool wide) {
            const dsptest::VectorPathScope paths(vector);
            const dsptest::Avx2PathScope widePaths(wide);
            Rig<Multiband2x11> rig(c.order, c.overlap);
            mbtest::setLimiter(rig.settings, 800.0f, 0.05f, 0.0002f);
            c.set(rig.settings);
            const auto in = loudProgramme(frames * rig.hop() + 2048);
            Result r;
            Multiband2Display& d = rig.block->display;
            int frame = 0;
            r.out = frametest::runFrames(rig.tf.frame, 2, in, frames, [&](float* planar) {
                if (c.takeSums && frame % 3 == 1)
                    d.sumsTaken[frame % 2].set(1);
                ++frame;
                rig.block->process(rig.tf.buffers, rig.output.data(), rig.tf.frame, planar, false);
            });
            for (int k = 1; k <= 10; ++k) {
                r.values.push_back(static_cast<float>(d.clipCount[k - 1].get()));
                for (int ch = 0; ch < 2; ++ch) {
                    r.values.push_back(rig.block->limiterGain(k, ch));
                    r.values.push_back(rig.block->effectiveGain(k, ch));
                    r.values.push_back(d.bandScale[k - 1][ch].get());
                    r.values.push_back(d.bandLevel[k - 1][ch].get());
                    r.values.push_back(d.bandInfo[k - 1][ch].get());
                    for (const DisplayInt& count : d.histogram[k - 1][ch].counts)
                        r.values.push_back(static_cast<float>(count.get()));
                }
            }
            r.values.push_back(d.stereoSumA.get());
            r.values.push_back(d.stereoSumB.get());
            r.values.push_back(d.stereoSumC.get());
            r.values.push_back(static_cast<float>(d.sumCount.get()));
            return r;
        };
        const Result plain = result(false, false);
        // Each feature changes what the limiter alone gives.
        if (alone.empty()) {
            alone = plain.values;
            alone.insert(alone.end(), plain.out[0].begin(), plain.out[0].end());
        } else {
            std::vector<float> mine = plain.values;
            mine.insert(mine.end(), plain.out[0].begin(), plain.out[0].end());
            EXPECT_TRUE(mine.size() != alone.size() ||
                        std::memcmp(mine.data(), alone.data(), mine.size() * sizeof(float)) != 0);
        }
        for (const bool wide : {false, true}) {
            if (wide && !dsptest::Avx2PathScope::available())
                continue;
            SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
            const Result vector = result(true, wide);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(plain.out[ch].size(), vector.out[ch].size());
                EXPECT_EQ(std::memcmp(plain.out[ch].data(), vector.out[ch].data(),
                                      plain.out[ch].size() * sizeof(float)),
                          0)
                    << "channel " << ch;
            }
            ASSERT_EQ(plain.values.size(), vector.values.size());
            EXPECT_EQ(std::memcmp(plain.values.data(), vector.values.data(),
                                  plain.values.size() * sizeof(float)),
                      0);
        }
    }
}


// The seven-band limiter law and its clip on the vector paths (the bands
// and channels four at a time over the whole frame): with a knee and the
// subtracting mode, with the clip where one band never clips, with the
// reader's requests to clear the recent clip maxima, and without overlap,
// every output sample, gain, clip count, meter and histogram count is the
// plain path's, bit for bit, on the four-lane and (where the processor has
// AVX2) the eight-lane form; each case changes what the first gives.
TEST(Multiband2, TheSevenBandVectorLawGivesThePlainSamplesGainsAndMeters) {
    struct Case {
        const char* name;
        int overlap;
        bool mode;
        bool requests;
        std::function<void(Multiband2x8::Settings&)> set;
    };
    const auto clipping = [](Multiband2x8::Settings& s) {
        s.clipOn = true;
        for (int k = 0; k < 8; ++k)
            s.clipLevel[k] = k == 3 ? 30.0f : 1.2f; // band 4 never clips
    };
    const Case cases[] = {
        {"limiter", 512, false, false, [](auto&) {}},
        {"knee, subtracting", 301, true, false, [](auto& s) { s.knee = 1.0f; }},
        {"clip", 1536, false, false, clipping},
        {"clip, the reader's requests", 512, false, true, clipping},
        {"no overlap", 0, false, false, clipping},
    };
    const int frames = 10;
    std::vector<float> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> results[3];
        const int pathCount = dsptest::Avx2PathScope::available() ? 3 : 2;
        for (int path = 0; path < pathCount; ++path) {
            const dsptest::VectorPathScope paths(path >= 1);
            const dsptest::Avx2PathScope widePaths(path == 2);
            Rig<Multiband2x8> rig(11, c.overlap);
            mbtest::setLimiter(rig.settings, 800.0f, 0.05f, 0.0002f);
            c.set(rig.settings);
            const auto in = loudProgramme(frames * rig.hop() + 2048);
            Multiband2Display& d = rig.block->display;
            int frame = 0;
            const auto out = frametest::runFrames(rig.tf.frame, 2, in, frames, [&](float* planar) {
                if (c.requests)
                    for (int k : {0, 2, 6})
                        d.bandTaken[k][frame % 2].set(1);
                ++frame;
                rig.block->process(rig.tf.buffers, rig.output.data(), rig.tf.frame, planar,
                                   c.mode);
            });
            std::vector<float>& r = results[path];
            for (const auto& ch : out)
                r.insert(r.end(), ch.begin(), ch.end());
            for (int k = 1; k <= 7; ++k) {
                r.push_back(static_cast<float>(d.clipCount[k - 1].get()));
                for (int ch = 0; ch < 2; ++ch) {
                    r.push_back(rig.block->limiterGain(k, ch));
                    r.push_back(d.bandScale[k - 1][ch].get());
                    r.push_back(d.bandLevel[k - 1][ch].get());
                    r.push_back(d.bandInfo[k - 1][ch].get());
                    for (const DisplayInt& n : d.histogram[k - 1][ch].counts)
                        r.push_back(static_cast<float>(n.get()));
                }
            }
        }
        for (int path = 1; path < pathCount; ++path)
            EXPECT_TRUE(testsupport::sameBits(results[0], results[path])) << "path " << path;
        if (first.empty()) {
            first = results[0];
        } else if (first.size() == results[0].size()) {
            EXPECT_NE(std::memcmp(first.data(), results[0].data(), first.size() * sizeof(float)),
                      0);
        }
    }
}

} // namespace
