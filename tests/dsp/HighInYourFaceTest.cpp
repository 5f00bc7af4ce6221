// The highs engine: the generator's new top octave, the shape collection's
// pass-through, the hole filler's cut-off detector, the Bass Exciter's
// products, the analyses' edge cases and the band and curve helpers.
#include "dsp/HighInYourFace.h"

#include "dsp/HelperJobs.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"

#include "DspTestSupport.h"
#include "FrameTestSupport.h"
#include "support/BandEnergy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kPlane = 4224;

/// The forms a comparison runs: the plain one first, then the four-lane
/// vector form and, where the processor has AVX2, the eight-lane one.
struct CodePath {
    const char* name;
    bool vector, avx2;
};
std::vector<CodePath> codePaths() {
    std::vector<CodePath> paths = {{"plain", false, false}, {"vector", true, false}};
    if (dsptest::Avx2PathScope::available())
        paths.push_back({"AVX2", true, true});
    return paths;
}

/// One form for a scope; the vector setting and the AVX2 form as they were after it.
class CodePathScope {
public:
    explicit CodePathScope(const CodePath& path)
        : vectors_(vectorPaths()), avx2_(path.avx2) {
        applyVectorSetting(path.vector);
    }
    ~CodePathScope() { applyVectorSetting(vectors_); }

private:
    bool vectors_;
    dsptest::Avx2PathScope avx2_;
};

/// A zero-filled shared ring on the heap.
struct Ring {
    Ring() : memory(platform::alignedAllocZeroed(sizeof(HighsSharedRing))) {
        ring = new (memory) HighsSharedRing;
    }
    ~Ring() { platform::alignedFree(memory); }
    void* memory;
    HighsSharedRing* ring;
};

/// Music-like test signal: three voices with harmonics up to `top` Hz, with
/// random phases and slowly moving levels, continuous across blocks.
class Music {
public:
    explicit Music(float top, unsigned seed = 7) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 6.2831853f);
        for (float f0 : {110.0f, 164.8f, 246.9f}) {
            for (int h = 1; f0 * h < top; ++h) {
                partials.push_back({f0 * h, 3000.0f / h, u(rng)});
            }
        }
    }
    void fill(float* x, int n, long start) const {
        for (int i = 0; i < n; ++i) {
            const double t = double(start + i) / kRate;
            double v = 0.0;
            for (const Partial& p : partials)
                v += p.amp * std::sin(2.0 * M_PI * p.f * t + p.phase);
            x[i] = float(v * (0.8 + 0.2 * std::sin(2.0 * M_PI * 0.7 * t)));
        }
    }

private:
    struct Partial {
        float f, amp, phase;
    };
    std::vector<Partial> partials;
};

/// Energy of bins whose frequency lies in [lo, hi) Hz, over n samples of x
/// (Hann-windowed; n a power of two).
double bandEnergy(const float* x, int n, float lo, float hi) {
    return testsupport::bandEnergy(x, static_cast<int>(std::lround(std::log2(n))), kRate, lo, hi);
}

/// A helper thread that runs channel 1's part of each call handed to it, and
/// holds every other one back 3 ms so that its part ends last. A looking
/// helper takes its job without sleeping, so its part starts with the
/// caller's and their frames interleave.
class PartOneHelper {
public:
    PartOneHelper(chain::HelperSlot& slot, HighInYourFace& block, bool looks) : slot_(slot) {
        slot_.running = true;
        thread_ = std::thread([this, &block, looks] {
            for (;;) {
                const bool job = looks ? slot_.jobReady.tryWait()
                                       : slot_.jobReady.waitFor(std::chrono::milliseconds(5000));
                if (stop_ || (!job && !looks))
                    break;
                if (!job)
                    continue;
                if (served_.fetch_add(1) % 2 == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                block.processPart(1);
                slot_.jobDone.signal();
            }
        });
    }
    PartOneHelper(const PartOneHelper&) = delete;
    PartOneHelper& operator=(const PartOneHelper&) = delete;
    ~PartOneHelper() { stop(); }
    /// Ends the thread; the parts it ran.
    int stop() {
        if (thread_.joinable()) {
            stop_ = true;
            slot_.jobReady.signal();
            thread_.join();
            slot_.running = false;
        }
        return served_.load();
    }

private:
    chain::HelperSlot& slot_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

class HighInYourFaceTest : public ::testing::Test {
protected:
    void use(int order, int overlap) {
        n = 1 << order;
        t.useRealWindows(order, n, overlap, kRate);
    }
    void make(const HighsSettings& s, HighsSharedRing* ring = nullptr, int code = 70) {
        settings = s;
        block.reset(new HighInYourFace(&settings, code, ring));
        block->parallel = false;
    }
    /// One call on `x` (planar, `channels` planes) in place; returns the output.
    std::vector<float> run(std::vector<float> x, int channels, int nested = 0,
                           bool difference = false) {
        return runOn(*block, std::move(x), channels, nested, difference);
    }
    std::vector<float> runOn(HighInYourFace& b, std::vector<float> x, int channels, int nested = 0,
                             bool difference = false) {
        reset_ss(t.pool);
        std::vector<float> aux(2 * kPlane, 0.0f);
        b.process(t.buffers, work.data(), jobs, t.frame, x.data(), x.data(),
                       nested ? aux.data() : nullptr, difference, channels, &toggle, nested,
                       nested ? 0 : 1, nullptr, -1, -1);
        return x;
    }
    std::vector<float> musicBlock(const Music& m, long start, int channels) {
        std::vector<float> x(channels * kPlane, 0.0f);
        for (int c = 0; c < channels; ++c)
            m.fill(x.data() + c * kPlane, n, start + 37 * c);
        return x;
    }
    static bool same(const std::vector<float>& a, const std::vector<float>& b, int n, int ch) {
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                if (a[c * kPlane + i] != b[c * kPlane + i])
                    return false;
        return true;
    }

    frametest::ThreadFrame t;
    chain::HelperJobs jobs;
    std::vector<float> work = std::vector<float>(2 * kPlane, 0.0f);
    HighsSettings settings;
    std::unique_ptr<HighInYourFace> block;
    std::uint8_t toggle = 0;
    int n = 4096;
};

TEST_F(HighInYourFaceTest, MusicLowPassedNear9kHzGainsHighsAboveTheWorkingFrequencyOnly) {
    use(12, 1024);
    HighsSettings s = HighsSettings::highs();
    s.blockDuringShapeCollection = 1;
    make(s);
    block->upperFrequency = 16000.0f;
    const Music music(8800.0f);
    std::vector<float> in, out;
    for (int k = 0; k < 4; ++k) {
        in = musicBlock(music, 3072L * k, 1);
        out = run(in, 1);
    }
    std::vector<float> added(n);
    for (int i = 0; i < n; ++i)
        added[i] = out[i] - in[i];
    const double inBelow = bandEnergy(in.data(), n, 0.0f, 8800.0f);
    const double addedAbove = bandEnergy(added.data(), n, 9400.0f, 16000.0f);
    const double addedBelow = bandEnergy(added.data(), n, 0.0f, 8800.0f);
    const double inAbove = bandEnergy(in.data(), n, 9400.0f, 24000.0f);
    EXPECT_GT(addedAbove, 1e-5 * inBelow);     // new content above the working frequency
    EXPECT_GT(addedAbove, 1e3 * (inAbove + 1)); // where the input had none
    EXPECT_LT(addedBelow, 1e-6 * inBelow);     // and nothing changed below it
}

TEST_F(HighInYourFaceTest, AnUpperFrequencyBelowTheWorkingFrequencyReturnsTheInput) {
    use(12, 1024);
    HighsSettings s = HighsSettings::highs();
    s.blockDuringShapeCollection = 1;
    make(s);
    block->upperFrequency = 6000.0f; // last band start below the first
    const Music music(8800.0f);
    const std::vector<float> in = musicBlock(music, 0, 2);
    const std::vector<float> out = run(in, 2);
    ASSERT_LT(block->startBin, block->topBin);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], in[i], 1e-2f) << i;
}

TEST_F(HighInYourFaceTest, ShapeCollectionPassesTheBlockThroughUntilTheShapeIsReady) {
    struct Case {
        int channels;
        bool blockDuring;
        int passedCalls; // calls that return the input unchanged
    };
    use(10, 256);
    const Music music(8800.0f);
    for (const Case c : {Case{2, false, 65}, Case{1, false, 129}, Case{2, true, 0}}) {
        HighsSettings s = HighsSettings::highs();
        s.maximumWorkingAbove = 4000.0f;
        s.blockDuringShapeCollection = c.blockDuring;
        make(s);
        int passed = 0;
        for (int call = 0; call < c.passedCalls + 2; ++call) {
            const std::vector<float> in = musicBlock(music, 768L * call, c.channels);
            if (same(run(in, c.channels), in, n, c.channels))
                ++passed;
            else
                break;
        }
        EXPECT_EQ(passed, c.passedCalls) << c.channels << " channels";
        EXPECT_EQ(block->shapeCounter, -1);
    }
}

TEST_F(HighInYourFaceTest, ALayoutChangeRestartsCollectionButANestedCallNeverCollects) {
    use(10, 256);
    HighsSettings s = HighsSettings::highs();
    s.maximumWorkingAbove = 4000.0f;
    s.blockDuringShapeCollection = 1;
    make(s);
    const Music music(8800.0f);
    const std::vector<float> in = musicBlock(music, 0, 1);
    run(in, 1);
    ASSERT_EQ(block->shapeCounter, -1);
    settings.maximumWorkingAbove = 5000.0f; // a new layout
    const std::vector<float> raw = run(in, 1, 1);
    EXPECT_EQ(block->shapeCounter, 0); // changed, but not collected by the nested call
    EXPECT_FALSE(same(raw, in, n, 1)); // the raw product, no pass-through
    settings.blockDuringShapeCollection = 0;
    EXPECT_TRUE(same(run(in, 1), in, n, 1)); // the top-level call collects again
    EXPECT_EQ(block->shapeCounter, 1);       // one run of one channel
}

TEST_F(HighInYourFaceTest, OneChannelWithParallelSetWakesNoHelper) {
    use(10, 256);
    HighsSettings s = HighsSettings::highs();
    s.maximumWorkingAbove = 4000.0f;
    s.blockDuringShapeCollection = 1;
    make(s);
    block->parallel = true;
    jobs.slot[1].running = true; // a helper that would take a job
    const Music music(8800.0f);
    run(musicBlock(music, 0, 1), 1);
    EXPECT_FALSE(jobs.slot[1].jobReady.tryWait());
}

TEST_F(HighInYourFaceTest, WithoutItsBuffersOrItsHelperAChannelPassesThroughAndIsCounted) {
    use(10, 256);
    HighsSettings s = HighsSettings::highs();
    s.maximumWorkingAbove = 4000.0f;
    s.blockDuringShapeCollection = 1;
    make(s);
    const Music music(8800.0f);
    const std::vector<float> in = musicBlock(music, 0, 2);
    run(in, 2); // shape collected
    // An empty scratch pool: the whole block passes.
    std::vector<float> x = in;
    reset_ss(t.pool);
    while (claim_ss(t.pool)) {
    }
    block->process(t.buffers, work.data(), jobs, t.frame, x.data(), x.data(), nullptr, false, 2,
                   &toggle, 0, 1, nullptr, -1, -1);
    EXPECT_TRUE(same(x, in, n, 2));
    EXPECT_EQ(block->passedThrough.load(), 1u);
    // A helper that takes the job and never answers: channel 1 passes, channel 0 is processed.
    block->parallel = true;
    jobs.slot[1].running = true;
    const std::vector<float> out = run(in, 2);
    EXPECT_EQ(block->helperFailures.load(), 1u);
    EXPECT_FALSE(same(out, in, n, 1));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[kPlane + i], in[kPlane + i]) << i;
}

// With channel 1 on a helper thread every feature gives the serial output
// and ring records, block after block: the calling thread takes the helper's
// channel only once the helper has answered, whether the helper ends first
// or last (it is held back in every other block).
TEST_F(HighInYourFaceTest, AHelperThreadGivesTheSerialOutputWhicheverPartEndsFirst) {
    use(12, 1024);
    for (const auto& [name, settings, code] :
         {std::tuple{"the highs generator", HighsSettings::highs(), 70},
          std::tuple{"the hole filler", HighsSettings::holeFiller(), 75},
          std::tuple{"the Bass Exciter", HighsSettings::bassExciter(), 120}}) {
        SCOPED_TRACE(name);
        const Music music(9000.0f);
        std::vector<std::vector<float>> inputs;
        for (int k = 0; k < 7; ++k)
            inputs.push_back(musicBlock(music, 3072L * k, 2));
        Ring rings[2];
        std::vector<std::vector<float>> outputs[2];
        for (int parallel = 0; parallel < 2; ++parallel) {
            HighsSettings s = settings;
            s.blockDuringShapeCollection = 1;
            make(s, settings.bassExciterMode ? nullptr : rings[parallel].ring, code);
            // The shape is collected serially in both: the channel order of
            // its noise follows the serial passes.
            outputs[parallel].push_back(run(inputs[0], 2));
            block->parallel = parallel == 1;
            std::optional<PartOneHelper> helper;
            if (parallel)
                helper.emplace(jobs.slot[1], *block, false);
            for (int k = 1; k < 7; ++k) {
                // A copy as the call returns: what the helper writes later is not seen.
                const std::vector<float> out = run(inputs[k], 2);
                outputs[parallel].push_back(std::vector<float>(out.begin(), out.end()));
            }
            if (helper) {
                EXPECT_GE(helper->stop(), 6);
                EXPECT_EQ(block->helperFailures.load(), 0u);
            }
        }
        for (int k = 1; k < 7; ++k)
            EXPECT_TRUE(same(outputs[0][k], outputs[1][k], n, 2)) << "block " << k;
        EXPECT_EQ(std::memcmp(rings[0].ring->input, rings[1].ring->input, sizeof(rings[0].ring->input)), 0);
        EXPECT_EQ(std::memcmp(rings[0].ring->combined, rings[1].ring->combined,
                              sizeof(rings[0].ring->combined)),
                  0);
    }
}

// The hole filler's detected cut-off with its channels' parts side by side
// is channel 1's, as in a serial call that runs channel 1 last, block after
// block: channel 0's lower cut-off never leaks into it, whether the parts
// overlap or the helper's part ends last.
TEST_F(HighInYourFaceTest, TheHoleFillersCutOffOfAParallelCallIsTheSecondChannels) {
    use(12, 1024);
    const Music low(12000.0f), high(16000.0f);
    std::vector<std::vector<float>> inputs;
    for (int k = 0; k < 9; ++k) {
        std::vector<float> x(2 * kPlane, 0.0f);
        low.fill(x.data(), n, 3072L * k);
        high.fill(x.data() + kPlane, n, 3072L * k);
        inputs.push_back(x);
    }
    std::vector<float> cutoffs[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        Ring r;
        // Each channel's tracked top starts at its own cut-off's bin.
        r.ring->trackedTop[0] = 12000.0f * 1024.0f / kRate;
        r.ring->trackedTop[1] = 16000.0f * 1024.0f / kRate;
        HighsSettings s = HighsSettings::holeFiller();
        s.blockDuringShapeCollection = 1;
        make(s, r.ring, 75);
        run(inputs[0], 2);
        block->parallel = parallel == 1;
        std::optional<PartOneHelper> helper;
        if (parallel)
            helper.emplace(jobs.slot[1], *block, true);
        for (int k = 1; k < 9; ++k) {
            toggle = 0; // serially, channel 1 runs last
            run(inputs[k], 2);
            cutoffs[parallel].push_back(block->detectedCutoff);
        }
        if (helper) {
            EXPECT_GE(helper->stop(), 8);
            EXPECT_EQ(block->helperFailures.load(), 0u);
        }
    }
    EXPECT_EQ(cutoffs[0], cutoffs[1]);
    for (const float f : cutoffs[0])
        EXPECT_GT(f, 14000.0f);
}

TEST_F(HighInYourFaceTest, ShortOrdersTakeTheFullFramePathAndLongOnesRecordShortFrames) {
    struct Case {
        int order, overlap, recorded;
    };
    // 4,096 points, overlap 1,024: frames at 512 to 2,560 are recorded, those
    // at 0 and 3,072 are processed only.
    for (const Case c : {Case{10, 256, 1}, Case{9, 128, 1}, Case{12, 1024, 5}}) {
        use(c.order, c.overlap);
        Ring r;
        HighsSettings s = HighsSettings::highs();
        s.maximumWorkingAbove = 4000.0f;
        s.blockDuringShapeCollection = 1;
        make(s, r.ring);
        const Music music(8800.0f);
        run(musicBlock(music, 0, 2), 2);
        EXPECT_EQ(block->framesWritten, c.recorded) << "order " << c.order;
        run(musicBlock(music, 1000, 2), 2);
        EXPECT_EQ(r.ring->writeIndex.load(), c.recorded);
        EXPECT_GT(r.ring->peak[1][0], 0.0f); // both parts record
    }
}

TEST_F(HighInYourFaceTest, HoleFillerSettlesAtTheCutOffOfMusicLowPassedAt16kHz) {
    use(12, 1024);
    Ring r;
    HighsSettings s = HighsSettings::holeFiller();
    s.blockDuringShapeCollection = 1;
    make(s, r.ring, 75);
    const Music music(16000.0f);
    float cutoff = -1.0f;
    for (int k = 0; k < 45; ++k) {
        run(musicBlock(music, 3072L * k, 1), 1);
        cutoff = block->detectedCutoff;
    }
    EXPECT_NEAR(cutoff, 16000.0f, 800.0f);
    EXPECT_EQ(block->holeGain[0], 1.0f); // the detector does not set the gain
}

// A hole filler runs no peak analysis, so it has no shape gains of its own:
// with them switched on it must give what it gives with them off, even when
// its memory held something else before it was built (a reused heap block).
TEST_F(HighInYourFaceTest, AHoleFillersShapeGainsWithoutAPeakAnalysisAreOne) {
    const struct {
        int order, overlap;
    } cases[] = {{10, 256}, {12, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        use(c.order, c.overlap);
        Ring plainRing, shapedRing;
        HighsSettings plain = HighsSettings::holeFiller();
        plain.blockDuringShapeCollection = 1;
        plain.holeTopMode = 0;
        HighsSettings shaped = plain;
        make(plain, plainRing.ring, 75);
        constexpr std::align_val_t align{alignof(HighInYourFace)};
        void* memory = ::operator new(sizeof(HighInYourFace), align);
        std::memset(memory, 0x40, sizeof(HighInYourFace)); // floats of about 3
        HighInYourFace* other = ::new (memory) HighInYourFace(&shaped, 75, shapedRing.ring);
        other->forms.useShapeGains = true;
        other->parallel = false;
        const Music music(12000.0f);
        bool filled = false;
        for (int k = 0; k < 6; ++k) {
            const std::vector<float> in = musicBlock(music, static_cast<long>(n) * k, 1);
            const std::vector<float> expected = run(in, 1);
            const std::vector<float> got = runOn(*other, in, 1);
            filled = filled || !same(expected, in, n, 1);
            ASSERT_TRUE(same(got, expected, n, 1)) << "block " << k;
        }
        EXPECT_TRUE(filled); // the filler did work on the music
        other->~HighInYourFace();
        ::operator delete(memory, align);
    }
}

TEST_F(HighInYourFaceTest, SilenceSortsToNoCutOff) {
    use(12, 1024);
    Ring r;
    HighsSettings s = HighsSettings::holeFiller();
    s.blockDuringShapeCollection = 1;
    s.holeDetector = 1;
    make(s, r.ring, 75);
    const std::vector<float> silence(kPlane, 0.0f);
    const std::vector<float> out = run(silence, 1);
    EXPECT_EQ(block->lastPosition[0], 510);
    EXPECT_EQ(block->detectedCutoff, -1.0f);
    EXPECT_TRUE(same(out, silence, n, 1));
    EXPECT_EQ(block->holeGain[0], 0.0f); // no movement, no fill
}

/// Bass Exciter on a 100 Hz tone with its band range around it.
class BassExciterTest : public HighInYourFaceTest {
protected:
    void SetUp() override {
        use(12, 1024);
        HighsSettings s = HighsSettings::bassExciter();
        s.maximumWorkingAbove = 60.0f;
        s.rangeLow = 300.0f;
        s.rangeHigh = 400.0f;
        s.blockDuringShapeCollection = 1;
        make(s, nullptr, 120);
    }
    std::vector<float> tone(long start) const {
        std::vector<float> x(kPlane, 0.0f);
        for (int i = 0; i < n; ++i)
            x[i] = 8000.0f * float(std::sin(2.0 * M_PI * 100.0 * double(start + i) / kRate));
        return x;
    }
    std::vector<float> addedAfter(int blocks) {
        std::vector<float> in, out;
        for (int k = 0; k < blocks; ++k) {
            in = tone(3072L * k);
            out = run(in, 1);
        }
        std::vector<float> d(n);
        for (int i = 0; i < n; ++i)
            d[i] = out[i] - in[i];
        return d;
    }
};

TEST_F(BassExciterTest, ABassToneGainsItsSecondAndThirdHarmonics) {
    const std::vector<float> d = addedAfter(3);
    const double second = bandEnergy(d.data(), n, 180.0f, 220.0f);
    const double third = bandEnergy(d.data(), n, 280.0f, 320.0f);
    const double between = bandEnergy(d.data(), n, 230.0f, 270.0f);
    const double tone = bandEnergy(this->tone(0).data(), n, 80.0f, 120.0f);
    EXPECT_GT(second, 1e-6 * tone);
    EXPECT_GT(third, 1e-7 * tone);
    EXPECT_GT(second, 10.0 * between);
    EXPECT_GT(third, 10.0 * between);
}

TEST_F(BassExciterTest, FullSpeechWithFullReductionAddsNothing) {
    settings.reduceOnSpeech = 1.0f;
    block->speechLevel = 1.0f;
    const std::vector<float> d = addedAfter(2);
    for (float v : d)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(BassExciterTest, WithoutWeightsTheThirdProductHasNoBandsAndNoRingIsRead) {
    Ring r;
    settings.shapeWeightA = settings.shapeWeightB = 0.0f;
    block.reset(new HighInYourFace(&settings, 120, r.ring));
    r.ring->writeIndex = 17;
    addedAfter(2);
    EXPECT_EQ(block->floorBin, 0);
    // k = 1.5: base = trunc((1 - 1/3)^2 x 8 x 1.5 + 0.5) = 5, L = 2 x 5
    EXPECT_EQ(block->bandWidth, 10);
    EXPECT_EQ(r.ring->writeIndex.load(), 17);
    EXPECT_EQ(r.ring->previousWriteIndex.load(), 0);
}

TEST_F(HighInYourFaceTest, PeakAnalysisEdgeCases) {
    struct Case {
        const char* name;
        bool silent;
        float workingAbove;
        float multiplier;
        float speechCut; // speechLevel with reduceOnSpeech 1
    };
    use(10, 256);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 100.0f);
    for (const Case c : {Case{"silent frame", true, 9200.0f, 2.5f, 0.0f},
                         Case{"working above 0", false, 0.0f, 2.5f, 0.0f},
                         Case{"multiplier 0", false, 9200.0f, 0.0f, 0.0f},
                         Case{"full speech", false, 9200.0f, 2.5f, 1.0f}}) {
        HighsSettings s = HighsSettings::highs();
        s.peakDistanceMultiplier = c.multiplier;
        s.reduceOnSpeech = 1.0f;
        make(s);
        block->setAnalysisRate(kRate);
        block->workingAbove = c.workingAbove;
        block->speechLevel = c.speechCut;
        std::vector<float> x(1026), y(1026), ga(1056), gb(1056);
        for (int i = 0; i < 1026; ++i) {
            x[i] = c.silent ? 0.0f : noise(rng);
            y[i] = c.silent ? 0.0f : noise(rng);
        }
        block->analyseFramePeaks(x.data(), y.data(), 512, ga.data(), gb.data(), 0);
        for (int k = 0; k < 512; ++k) {
            ASSERT_TRUE(std::isfinite(y[2 * k])) << c.name;
            ASSERT_LE(ga[k], 1.0f) << c.name;
            ASSERT_GE(gb[k], 1.0f) << c.name;
            ASSERT_LE(gb[k], 2.0f) << c.name;
        }
        if (c.silent) {
            for (int k = 0; k < 512; ++k) {
                ASSERT_EQ(ga[k], 1.0f);
                ASSERT_EQ(gb[k], 2.0f);
                ASSERT_EQ(y[2 * k], 0.0f);
            }
        }
        if (c.speechCut == 1.0f) {
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ(y[2 * k], 0.0f);
        }
    }
}

// The lag scores run a vector's lags side by side; each must be the plain
// rule's to the bit: lag w's peak envelope at bin j (1 <= j <= min(kk, n -
// w)) is the largest log power of bins j .. j + w - 1 below kk, 0 elsewhere,
// and its score is the sum, in bin order, of the envelope's steps from bin
// w + 1 to kk - 1, times sqrt(w), at every width. Frames where n - w cuts
// the envelope short, few bins or none, zero runs, repeated levels, and
// infinite and denormal levels.
TEST(HighsLagScores, EachLagScoresAsTheLagTakenAlone) {
    initialiseVectorPaths(true); // a test process has not probed the processor
    constexpr int kCap = HighInYourFace::kAnalysisFloats;
    std::vector<float> power(kCap + HighInYourFace::kLagPadding), runMax(kCap + 1), lp(kCap + 1);
    float scores[40], plain[40];
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> level(0.0f, 12.0f);
    const struct {
        int n, kk;
    } frames[] = {{512, 192}, {512, 511}, {512, 512}, {513, 500}, {300, 299}, {64, 40},
                  {45, 41},   {41, 41},   {1054, 1054}, {512, 3}, {512, 1}, {512, 0}};
    for (const auto& f : frames) {
        for (int fill = 0; fill < 4; ++fill) {
            SCOPED_TRACE(testing::Message() << "n " << f.n << " kk " << f.kk << " fill " << fill);
            for (int k = 0; k < f.kk; ++k) {
                const float v = level(rng);
                power[k] = fill == 1 && k % 3 == 0 ? 0.0f : fill == 2 ? std::floor(v) : v;
                if (fill == 3 && k % 9 == 4)
                    power[k] = k % 4 == 0 ? std::numeric_limits<float>::infinity()
                                          : std::numeric_limits<float>::denorm_min();
            }
            std::vector<float> logPower(power.begin(), power.begin() + f.kk);
            std::fill(runMax.begin(), runMax.end(), 0.0f);
            for (int w = 1; w <= 39; ++w) {
                const int jEnd = std::min(f.kk, f.n - w);
                std::fill(lp.begin(), lp.end(), 0.0f);
                for (int j = 1; j <= jEnd; ++j) {
                    if (j + w - 1 <= f.kk - 1)
                        runMax[j] = std::max(runMax[j], logPower[j + w - 1]);
                    lp[j] = runMax[j];
                }
                float v = 0.0f;
                for (int j = w + 1; j <= f.kk - 1; ++j)
                    v += std::fabs(lp[j] - lp[j - 1]);
                plain[w] = v * std::sqrt(static_cast<float>(w));
            }
            for (const CodePath& path : codePaths()) {
                SCOPED_TRACE(path.name);
                const CodePathScope scope(path);
                HighInYourFace::lagScores(power.data(), runMax.data(), scores, f.n, f.kk);
                for (int w = 1; w <= 39; ++w)
                    ASSERT_EQ(std::memcmp(&scores[w], &plain[w], sizeof(float)), 0)
                        << "lag " << w << ": " << scores[w] << " against " << plain[w];
            }
        }
    }
}

TEST_F(HighInYourFaceTest, HoleAnalysisWithoutACutOffFillsNothing) {
    use(10, 256);
    Ring r;
    make(HighsSettings::holeFiller(), r.ring, 75);
    block->setAnalysisRate(kRate);
    block->workingAbove = 600.0f;
    std::vector<float> x(1026), y(1026, 50.0f), ga(1056), gb(1056, 1.0f), w(544, -1.0f);
    for (int i = 0; i < 1026; ++i)
        x[i] = i % 14 < 2 ? 0.0f : 200.0f; // silent bins too (0/0 without a level)
    std::int32_t count = -1;
    block->analyseFrameHoles(x.data(), y.data(), 512, ga.data(), gb.data(), w.data(), 0, count,
                             0.0f, 1.0f);
    for (int k = 0; k < 512; ++k) {
        // Full weight only where the source is silent.
        ASSERT_EQ(w[k], x[2 * k] == 0.0f ? 1.0f : 0.0f) << k;
        ASSERT_EQ(y[2 * k], 0.0f) << k;
        ASSERT_EQ(y[2 * k + 1], 0.0f) << k;
    }
    EXPECT_EQ(r.ring->trackedTop[0], 0.0f); // the top bin did not move
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block->cutoffEstimate[0], -1.0f);
}

// The frame analyses' vector forms (magnitudes, the gain windows four and
// eight bins side by side, the gains made ahead of their windows, the hole
// weights, the peak analysis's gains and limits) give the plain forms'
// gains, weights and spectra to the bit. Window spans of 0, 1, 21 bins and wider than the
// frame, frame sizes with every remainder of four, silent and huge bins, the
// cut-off level absent, zero or set, both top modes, flat weights, the
// shape gains and a gain limit below -1 (negative gains).
TEST(HighsFrameAnalyses, TheVectorFormsGiveThePlainResults) {
    struct Case {
        const char* name;
        bool holes;
        int n;
        float rate;        // sets the gain window: 1 kHz for the holes
        float workingAbove;
        float level;       // hole analysis: the cut-off level (-1 none)
        int topMode;
        bool flat, shapeGains;
        int input; // 0 low-passed music, 1 silent bins, 2 huge bins, 3 silence, 4 faint bins,
                   // 5 flat noise under a product of four times its level
        float capFactor = 5.0f; // hole analysis: below 0 the gains' limit lies below -1
    };
    const Case cases[] = {
        {"holes", true, 512, 48000.0f, 600.0f, 300.0f, 1, false, false, 0},
        {"holes, no cut-off, top from above", true, 512, 48000.0f, 600.0f, -1.0f, 0, true, false, 0},
        {"holes, odd frame, shape gains", true, 511, 48000.0f, 600.0f, 50.0f, 1, false, true, 0},
        {"holes, frame of 4n + 2", true, 258, 48000.0f, 2000.0f, 80.0f, 1, false, false, 1},
        {"holes, one-bin window", true, 512, 1e6f, 600.0f, 300.0f, 1, false, false, 0},
        {"holes, one-bin window, no cut-off", true, 512, 1e6f, 6e5f, -1.0f, 0, false, false, 4},
        {"holes, empty window", true, 512, 3e6f, 600.0f, 300.0f, 1, false, false, 0},
        {"holes, window wider than the frame", true, 100, 2000.0f, 200.0f, 30.0f, 1, false, true, 0},
        {"holes, level 0 with silent bins", true, 512, 48000.0f, 600.0f, 0.0f, 1, false, false, 1},
        {"holes, huge bins", true, 512, 48000.0f, 600.0f, 300.0f, 0, false, true, 2},
        {"holes, silence", true, 512, 48000.0f, 600.0f, 0.0f, 1, false, false, 3},
        {"holes, limit below -1", true, 512, 48000.0f, 600.0f, 300.0f, 1, false, true, 0, -2.0f},
        {"holes, limit below -1, huge bins", true, 512, 48000.0f, 600.0f, 300.0f, 1, false, true, 2,
         -2.0f},
        {"peaks", false, 512, 48000.0f, 9200.0f, 0.0f, 1, false, false, 0},
        {"peaks, odd frame", false, 509, 48000.0f, 9200.0f, 0.0f, 1, false, false, 1},
        {"peaks, working above 0", false, 512, 48000.0f, 0.0f, 0.0f, 1, false, false, 0},
        {"peaks, wide spacing", false, 300, 8000.0f, 3000.0f, 0.0f, 1, false, false, 0},
        {"peaks, huge bins", false, 512, 48000.0f, 9200.0f, 0.0f, 1, false, false, 2},
        {"peaks, silence", false, 512, 48000.0f, 9200.0f, 0.0f, 1, false, false, 3},
        {"peaks, flat noise under a louder product", false, 512, 48000.0f, 24000.0f, 0.0f, 1,
         false, false, 5},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const std::vector<CodePath> paths = codePaths();
    constexpr int kFloats = HighInYourFace::kAnalysisFloats;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HighsSettings s = c.holes ? HighsSettings::holeFiller() : HighsSettings::highs();
        s.holeTopMode = c.topMode;
        s.holeCapFactor = c.capFactor;
        s.peakDistanceMultiplier = c.rate < 10000.0f && !c.holes ? 40.0f : s.peakDistanceMultiplier;
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> x(2 * c.n + 2), y(2 * c.n + 2);
        const int cutoff = c.n * 2 / 3;
        for (int k = 0; k <= c.n; ++k) {
            const float shape = k < cutoff ? 3000.0f / (1.0f + 0.05f * k) : 0.5f;
            for (int part = 0; part < 2; ++part) {
                float v = shape * noise(rng), g = 400.0f * noise(rng);
                if (c.input == 1 && k % 7 < 2)
                    v = 0.0f;
                if (c.input == 2 && k % 29 == 3)
                    v = g = 3e18f;
                if (c.input == 3)
                    v = g = 0.0f;
                if (c.input == 4) {
                    v = 0.5f * noise(rng);
                    g = 0.01f * noise(rng);
                }
                if (c.input == 5) {
                    v = 1000.0f * noise(rng);
                    g = 4000.0f * noise(rng);
                }
                x[2 * k + part] = v;
                y[2 * k + part] = g;
            }
        }
        struct Result {
            std::vector<float> y, gainsA, gainsB, weights;
            std::int32_t count = -1;
            float estimate = 0.0f, top = 0.0f;
        };
        std::vector<Result> result(paths.size());
        for (std::size_t path = 0; path < paths.size(); ++path) {
            const CodePathScope scope(paths[path]);
            Ring r;
            r.ring->trackedTop[0] = static_cast<float>(c.n); // the fill reaches the top bin
            HighInYourFace block(&s, c.holes ? 75 : 70, r.ring);
            block.forms.holeWeightsFlat = c.flat;
            block.forms.useShapeGains = c.shapeGains;
            block.setAnalysisRate(c.rate);
            block.workingAbove = c.workingAbove;
            Result& out = result[path];
            out.y = y;
            out.gainsA.assign(kFloats, -7.0f);
            out.gainsB.assign(kFloats, 1.0f);
            out.weights.assign(kFloats, -1.0f);
            if (c.holes)
                block.analyseFrameHoles(x.data(), out.y.data(), c.n, out.gainsA.data(),
                                        out.gainsB.data(), out.weights.data(), 0, out.count,
                                        c.level, 1.0f);
            else
                block.analyseFramePeaks(x.data(), out.y.data(), c.n, out.gainsA.data(),
                                        out.gainsB.data(), 0);
            out.estimate = block.cutoffEstimate[0];
            out.top = r.ring->trackedTop[0];
        }
        const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b,
                                 const char* what) {
            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
                    ADD_FAILURE() << what << " " << i << ": plain " << a[i] << ", vector " << b[i];
                    return;
                }
        };
        for (std::size_t path = 1; path < paths.size(); ++path) {
            SCOPED_TRACE(paths[path].name);
            sameBits(result[0].y, result[path].y, "spectrum value");
            sameBits(result[0].gainsA, result[path].gainsA, "gain A");
            sameBits(result[0].gainsB, result[path].gainsB, "gain B");
            sameBits(result[0].weights, result[path].weights, "weight");
            EXPECT_EQ(result[0].count, result[path].count);
            EXPECT_EQ(result[0].estimate, result[path].estimate);
            EXPECT_EQ(result[0].top, result[path].top);
        }
    }
}

TEST_F(HighInYourFaceTest, ProductCurvesKeepTheirCornersInOrder) {
    struct Case {
        const char* name;
        float corners[4];  // the three corners and the range's fourth
        int firstL3;       // first bin at level 4 (the last level)
        bool taming;       // with a taming ratio of 0 only the curve remains
    };
    use(12, 1024);
    for (const Case c : {Case{"at 0", {0, 0, 0, 0}, 4, false},
                         Case{"decreasing", {1000, 500, 200, 100}, 0, false},
                         Case{"taming ratio 0", {0, 0, 0, 0}, 4, true}}) {
        HighsSettings s = HighsSettings::bassExciter();
        for (int i = 0; i < 4; ++i)
            s.curveLevel[i][0] = float(i + 1);
        for (int i = 0; i < 3; ++i)
            s.curveCorner[i][0] = c.corners[i];
        s.rangeLow = c.corners[3];
        make(s, nullptr, 120);
        block->forms.peakTaming = c.taming;
        block->forms.peakTamingRatio = 0.0f;
        block->setAnalysisRate(kRate);
        std::vector<float> spec(4098, 1.0f), scratch(kPlane);
        block->shapeProductSpectrum(spec.data(), 0, 12, 2048, scratch.data());
        if (c.firstL3 == 4) {
            EXPECT_EQ(spec[0], 1.0f) << c.name;
            EXPECT_EQ(spec[2], 1.0f) << c.name;
            EXPECT_EQ(spec[4], 2.0f) << c.name;
            EXPECT_EQ(spec[6], 3.0f) << c.name;
            EXPECT_EQ(spec[8], 4.0f) << c.name;
        } else {
            // Each corner at least one bin above the one before: the curve
            // rises without a step back and reaches the last level.
            const int b1 = int(1000.0f * 4096 / kRate);
            for (int k = 1; k <= 2048; ++k)
                ASSERT_GE(spec[2 * k], spec[2 * k - 2]) << k;
            EXPECT_EQ(spec[2 * (b1 + 4)], 4.0f);
            EXPECT_LT(spec[2 * (b1 + 3)], 4.0f);
        }
        EXPECT_EQ(spec[8], spec[9]) << c.name; // both parts of a bin alike
    }
}

// The third-harmonic product keeps at each bin only what the input does not
// already hold in phase there. Each case is one bin (input x, product p) and
// what the product becomes; every case also runs in a row of bins, at every
// place of a four- and an eight-bin step and in the tail, on every form,
// which must give the same bits.
TEST(HighsInPhaseContent, TheProductKeepsWhatTheInputLacks) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x[2], p[2];
        float expect[2]; // NaN: the plain form's value is not stated, only matched
    };
    const Case cases[] = {
        {"the input holds the product whole", {3, 4}, {3, 4}, {0, 0}},
        {"the input holds more, in phase", {6, 8}, {3, 4}, {0, 0}},
        {"the input is silent", {0, 0}, {3, 4}, {3, 4}},
        {"opposite phase: nothing held", {-3, -4}, {3, 4}, {3, 4}},
        {"at right angles: nothing held", {4, -3}, {3, 4}, {3, 4}},
        // |x| = 5, |x - p| = |(0, 5) - (3, 4)|... held = 5 - sqrt(10), r = held / 5.
        {"partly held", {0, 5}, {3, 4},
         {3.0f * (1.0f - (5.0f - std::sqrt(10.0f)) / (5.0f + 1e-9f)),
          4.0f * (1.0f - (5.0f - std::sqrt(10.0f)) / (5.0f + 1e-9f))}},
        {"a silent product stays silent", {3, 4}, {0, 0}, {0, 0}},
        {"negative zeros", {-0.0f, -0.0f}, {-0.0f, -0.0f}, {-0.0f, -0.0f}},
        {"squares beyond the float range", {3e20f, 4e20f}, {3e20f, 4e20f}, {nan, nan}},
        {"an infinite input", {inf, 0}, {1, 1}, {nan, nan}},
        {"a NaN in the product", {1, 1}, {nan, 1}, {nan, nan}},
        {"a NaN in the input", {nan, 0}, {1, 2}, {nan, nan}},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    const std::vector<CodePath> paths = codePaths();
    const auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case alone, on the plain form.
        applyVectorSetting(false);
        float one[2] = {c.p[0], c.p[1]};
        HighInYourFace::removeInPhaseContent(c.x, one, 1);
        for (int i = 0; i < 2; ++i) {
            if (!std::isnan(c.expect[i])) {
                EXPECT_EQ(bits(one[i]), bits(c.expect[i])) << "part " << i << ": " << one[i];
            }
        }
        // Rows of 1 to 13 bins with the case at each place among random bins.
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 100.0f);
        for (int half = 1; half <= 13; ++half) {
            for (int at = 0; at < half; ++at) {
                std::vector<float> x(2 * half), p(2 * half);
                for (int i = 0; i < 2 * half; ++i) {
                    x[i] = noise(rng);
                    p[i] = noise(rng);
                }
                x[2 * at] = c.x[0], x[2 * at + 1] = c.x[1];
                p[2 * at] = c.p[0], p[2 * at + 1] = c.p[1];
                std::vector<std::vector<float>> out(paths.size(), p);
                for (std::size_t path = 0; path < paths.size(); ++path) {
                    const CodePathScope scope(paths[path]);
                    HighInYourFace::removeInPhaseContent(x.data(), out[path].data(), half);
                }
                EXPECT_EQ(bits(out[0][2 * at]), bits(one[0])) << half << " bins, at " << at;
                for (std::size_t path = 1; path < paths.size(); ++path)
                    for (int i = 0; i < 2 * half; ++i)
                        ASSERT_EQ(bits(out[0][i]), bits(out[path][i]))
                            << half << " bins, case at " << at << ", float " << i << ": plain "
                            << out[0][i] << ", " << paths[path].name << " " << out[path][i];
            }
        }
    }
    applyVectorSetting(vectors);
}

TEST(TaperSpectrumBand, RampsAndClearsTheBins) {
    struct Case {
        int lowStart, lowEnd, highStart, highEnd;
        std::vector<float> expect; // bins 0..8
    };
    for (const Case& c : {Case{2, 4, 5, 7, {0, 0, 0, 0.5f, 1, 1, 0.5f, 0, 0}},
                          Case{0, 0, 8, 8, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
                          Case{0, 4, 2, 6, {0, 0.25f, 0.5f, 0.5625f, 0.5f, 0.25f, 0, 0, 0}}}) {
        std::vector<float> s(18, 1.0f);
        taperSpectrumBand(8, s.data(), c.lowStart, c.lowEnd, c.highStart, c.highEnd);
        for (int k = 0; k <= 8; ++k) {
            EXPECT_FLOAT_EQ(s[2 * k], c.expect[k]) << k;
            EXPECT_FLOAT_EQ(s[2 * k + 1], c.expect[k]) << k;
        }
    }
}

} // namespace

// Each feature on a fixed two-channel input, its products' energy per band
// and channel after a few blocks (the hole filler's detector settles first),
// held at figures recorded from an earlier form of the block that made more
// transforms (every product went back to the time domain between its steps):
// the order of the steps may change, what the block adds may not, beyond
// float rounding. The plain and vector forms give the same output.
TEST_F(HighInYourFaceTest, EachFeatureKeepsItsProductsOnAFixedInput) {
    use(12, 1024);
    const float edges[] = {0.0f, 150.0f, 250.0f, 350.0f, 2000.0f, 9000.0f, 16000.0f, 24000.0f};
    constexpr int kBands = 7;
    const struct {
        const char* name;
        HighsSettings settings;
        int code;
        bool ring;
        float top;
        int blocks;
        double figures[2][kBands];
    } features[] = {
        {"the highs generator",
         HighsSettings::highs(),
         70,
         false,
         8800.0f,
         4,
         {{0.00016763687, 0.000145090977, 0.000235502259, 0.00191157749, 0.0107951204,
           9.6129572e+09, 3.20755919e+09},
          {0.000357461316, 0.00019705396, 0.000190323484, 0.00374137812, 0.0103215754,
           1.13254609e+10, 3.40812948e+09}}},
        {"the hole filler",
         HighsSettings::holeFiller(),
         75,
         true,
         9000.0f,
         48,
         // Over its 48 blocks the filler's detector carries a change of one
         // unit in the last place of the input to some tenths of a percent
         // in channel 1 above 2 kHz, so these figures hold the rounding of
         // the transforms as they run now (recorded when the in-place
         // forward took the out-of-place plan; before, channel 1 gave
         // 1.48578382e+10 and 217226.221 from 2 kHz to 16 kHz).
         {{0.000116395251, 9.76876607e-05, 0.000176170623, 147670438, 1.30236537e+10, 180356.35,
           31.9667753},
          {0.000222400492, 0.000181075677, 0.000325474969, 401673706, 1.47296556e+10, 216899.872,
           6.82959599}}},
        {"the Bass Exciter",
         [] {
             HighsSettings s = HighsSettings::bassExciter();
             s.maximumWorkingAbove = 60.0f;
             s.rangeLow = 300.0f;
             s.rangeHigh = 400.0f;
             return s;
         }(),
         120,
         false,
         400.0f,
         4,
         {{532576288, 2.03369648e+11, 1.16235184e+11, 7.35053847e+10, 0.127906063, 0.207698111,
           0.200520644},
          {770425200, 2.00109904e+11, 1.18629527e+11, 7.56295971e+10, 0.134941256, 0.178507338,
           0.183278768}}},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const auto& f : features) {
        SCOPED_TRACE(f.name);
        std::vector<float> in, out[2];
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            Ring r;
            HighsSettings s = f.settings;
            s.blockDuringShapeCollection = 1;
            make(s, f.ring ? r.ring : nullptr, f.code);
            block->upperFrequency = 16000.0f;
            const Music music(f.top);
            for (int k = 0; k < f.blocks; ++k) {
                in = musicBlock(music, 3072L * k, 2);
                out[path] = run(in, 2);
            }
        }
        applyVectorSetting(vectors);
        EXPECT_TRUE(same(out[0], out[1], n, 2)) << "the plain and vector forms differ";
        for (int c = 0; c < 2; ++c) {
            std::vector<float> added(n);
            for (int i = 0; i < n; ++i)
                added[i] = out[1][c * kPlane + i] - in[c * kPlane + i];
            const double whole = bandEnergy(in.data() + c * kPlane, n, 0.0f, 24000.0f);
            for (int b = 0; b < kBands; ++b) {
                const double e = bandEnergy(added.data(), n, edges[b], edges[b + 1]);
                EXPECT_NEAR(e, f.figures[c][b], 1e-4 * f.figures[c][b] + 1e-12 * whole)
                    << "channel " << c << ", " << edges[b] << "-" << edges[b + 1] << " Hz";
            }
        }
    }
}

// What the blocks leave in the shared ring for the other instances (every
// frame's magnitudes, those of the frame with its product, their peaks) and
// their outputs are the same on the plain, the vector and the AVX2 forms:
// the highs generator's frames, both of the hole filler's passes, and the
// Bass Exciter's two products (no ring) with its product's phase turned.
TEST_F(HighInYourFaceTest, TheVectorFormsWriteThePlainRingRecords) {
    use(12, 1024);
    initialiseVectorPaths(true); // a test process has not probed the processor
    const std::vector<CodePath> paths = codePaths();
    HighsSettings bass = HighsSettings::bassExciter();
    bass.maximumWorkingAbove = 60.0f;
    bass.rangeLow = 300.0f;
    bass.rangeHigh = 400.0f;
    bass.productPhase[1] = 0.5f;
    // Tracked from bin 400 down, the hole filler's weights take more than its
    // budget, and the fill is scaled down.
    HighsSettings spent = HighsSettings::holeFiller();
    spent.holeBudget = 0.35f;
    for (const auto& [name, settings, code, top] :
         {std::tuple{"the highs generator", HighsSettings::highs(), 70, 0.0f},
          std::tuple{"the hole filler", HighsSettings::holeFiller(), 75, 0.0f},
          std::tuple{"the hole filler over its budget", spent, 75, 400.0f},
          std::tuple{"the Bass Exciter", bass, 120, 0.0f}}) {
        SCOPED_TRACE(name);
        const bool ringed = !settings.bassExciterMode;
        const std::unique_ptr<Ring[]> rings(new Ring[paths.size()]);
        std::vector<std::vector<float>> outputs(paths.size());
        for (std::size_t path = 0; path < paths.size(); ++path) {
            const CodePathScope scope(paths[path]);
            rings[path].ring->trackedTop[0] = rings[path].ring->trackedTop[1] = top;
            HighsSettings s = settings;
            s.blockDuringShapeCollection = 1;
            make(s, ringed ? rings[path].ring : nullptr, code);
            block->upperFrequency = 16000.0f;
            const Music music(ringed ? 9000.0f : 400.0f);
            for (int k = 0; k < 3; ++k)
                outputs[path] = run(musicBlock(music, 3072L * k, 2), 2);
        }
        const HighsSharedRing& plain = *rings[0].ring;
        EXPECT_EQ(plain.peak[0][0] > 0.0f, ringed) << "recorded: " << plain.peak[0][0];
        for (std::size_t path = 1; path < paths.size(); ++path) {
            SCOPED_TRACE(paths[path].name);
            EXPECT_TRUE(same(outputs[0], outputs[path], n, 2));
            const HighsSharedRing& vector = *rings[path].ring;
            EXPECT_EQ(std::memcmp(plain.input, vector.input, sizeof(plain.input)), 0);
            EXPECT_EQ(std::memcmp(plain.combined, vector.combined, sizeof(plain.combined)), 0);
            EXPECT_EQ(std::memcmp(plain.peak, vector.peak, sizeof(plain.peak)), 0);
        }
    }
}
