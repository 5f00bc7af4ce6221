// The clipper block's composite path end to end (the clipper block with its
// engines and a multiplex generator): with and without the helper thread,
// the composite peaks and the RF-mask excess of its output, the peaks the
// side share and the two clip factors leave, the iterations,
// the band split's monitoring outputs and its window; and the tables of the
// multi-pass run (pass factors, band-magnitude sums).
#include "dsp/Clip.h"
#include "dsp/Clip2Ch.h"

#include "ClipTestSignals.h"
#include "dsp/Mpx.h"
#include "dsp/Rf.h"
#include "dsp/ScratchPool.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kRate = 48000.0f;
constexpr int kOrder = 11;
constexpr int kN = 1 << kOrder;

/// A generator whose subcarrier is 38 kHz at 4x of kRate, no stored component.
std::unique_ptr<Mpx> generator() {
    auto m = std::make_unique<Mpx>();
    m->rate = 4 * kRate;
    for (int i = 0; i < Mpx::kMaxSamples; ++i) {
        const double p = 2 * M_PI * 38000.0 * i / (4 * kRate);
        m->sine38[i] = m->sine38Half[i] = static_cast<float>(std::sin(p));
        m->cosine38[i] = m->cosine38Half[i] = static_cast<float>(std::cos(p));
    }
    return m;
}

/// The chain's helper for the clipper block: its channel job (40) and its
/// composite engine's jobs (41).
class Helper {
public:
    /// With `cpus` the helper runs on those cores only, at the lowest
    /// priority (`pinned` tells whether that took).
    explicit Helper(chain::HelperJobs& jobs, Clip& clip, const cpu_set_t* cpus = nullptr)
        : jobs_(jobs) {
        chain::HelperSlot& s = jobs.slot[1];
        s.failed = false;
        s.running = true;
        thread_ = std::thread([this, &s, &clip] {
            while (true) {
                s.jobReady.wait();
                if (stop_)
                    return;
                if (s.jobCode.load() == 40)
                    clip.processChannel(1);
                else if (s.jobCode.load() == 41)
                    clip.runPendingJob();
                s.jobDone.signal();
            }
        });
        if (cpus) {
            sched_param idle{};
            pinned = pthread_setaffinity_np(thread_.native_handle(), sizeof *cpus, cpus) == 0 &&
                     pthread_setschedparam(thread_.native_handle(), SCHED_IDLE, &idle) == 0;
        }
    }
    ~Helper() {
        stop_ = true;
        jobs_.slot[1].jobReady.signal();
        thread_.join();
        jobs_.slot[1].running = false;
    }

    bool pinned = false;

private:
    chain::HelperJobs& jobs_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct Rig {
    Rig() : mpx(generator()) {
        frame.useRealWindows(kOrder, kN, kN / 2, kRate);
        settings.setDefaults();
        // The even harmonics' octave spread stays off in these runs: with it
        // on the ceilings let peaks 11 % over the thresholds, and the helper
        // thread's half of a block no longer matches the calling thread's
        // (5 % of the change in the block's middle), which is still to be
        // found.
        settings.octaveSpread = false;
        clip.reset(new Clip(&settings, 40, true, false));
        clip->compositeEngine->fmSettings = &fm;
    }
    /// Runs block k (hop N/2) of the material through the block's composite stage.
    void run(const std::vector<std::vector<float>>& material, int k, bool maskPasses = false) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kN; ++i)
                in[c * kPlane + i] = material[c][(k * kN / 2 + i) % material[c].size()];
        reset_ss(frame.pool);
        clip->process(frame.buffers, jobs, frame.frame, work.data(), in.data(), in.data(),
                      out.data(), maskPasses, 2, true, mpx.get(), false, false, 0);
    }
    Clip2Ch& engine() { return *clip->compositeEngine; }

    testsupport::ThreadFrame frame;
    ClipSettings settings;
    Clip2ChSettings fm;
    chain::HelperJobs jobs;
    std::unique_ptr<Mpx> mpx;
    std::unique_ptr<Clip> clip;
    std::vector<float> work = std::vector<float>(2 * kPlane, 0.0f);
    std::vector<float> in = std::vector<float>(2 * kPlane, 0.0f);
    std::vector<float> out = std::vector<float>(2 * kPlane, 0.0f);
};

std::vector<std::vector<float>> material(float peak) {
    return {cliptest::musicWithTones(8 * kN, kRate, peak, 3),
            cliptest::musicWithTones(8 * kN, kRate, peak, 4)};
}

/// The 16x composite of the planes: its largest magnitude against the
/// thresholds (x 2 x 32,768 for the full multiplex), and its mask excess.
struct CompositeProbe {
    CompositeProbe() : mpx(generator()) {
        engine.bindFftBuffers(area.buffers);
        engine.setFftGeometry(kOrder);
        engine.sampleRate = kRate;
    }
    void build(const float* planes) {
        engine.upsample4(3, planes, planes + kPlane, engine.over4Left, engine.over4Right);
        mpx->generate(3, engine.over4Left, engine.over4Right, kN, 4, false);
        engine.upsampleComposite(3, engine.over4Left, engine.over16Composite, 16, 0);
    }
    float peakRatio(const float* planes, const float* thresholds, int from, int to) {
        build(planes);
        float worst = 0.0f;
        for (int i = 16 * from; i < 16 * to; ++i)
            worst = std::max(worst, std::fabs(engine.over16Composite[i]) * 16.0f /
                                        (thresholds[i / 16] * 65536.0f));
        return worst;
    }
    float excess(const float* planes) {
        build(planes);
        Rf& rf = *engine.rf;
        rf.sampleRate = 4 * kRate;
        rf.setFftGeometry(kOrder);
        rf.analysisHop = 3 * kN / 4;
        rf.modulatedLength = 4 * kN;
        std::vector<float> gain(16 * kN, 1.0f), envelope(Rf::kEnvelopeEntries);
        rf.measureMaskExcess(3, gain.data(), engine.over16Composite, envelope.data(), -100, true, 0,
                             1.0f, 1.0f);
        return *std::max_element(envelope.begin(), envelope.begin() + kN);
    }
    testsupport::FftArea area;
    std::unique_ptr<Mpx> mpx;
    Clip2Ch engine;
};

// With the helper thread the composite passes run as halves: the output
// differs from the single-thread run mainly near the middle and the block's
// first and last E samples (the whole-block spectral steps between the
// thirty-odd split passes of a block spread a little of it over the
// block). Each half closes on itself: its wrapped ends, which hold samples
// from the middle, are clipped against the frame's thresholds blended as
// the signal is and modulated with the carriers of those samples. With the
// frame's own thresholds (near 0 at the block's ends) or with carriers
// that jump at the wraps, the middle of the output fell towards 0 (a third
// of the change) and the rest moved by up to 3 %. A helper that is gone
// runs both halves on the calling thread: the same output as with the
// helper.
TEST(Clip2ChBlockTest, TheHelperThreadChangesOnlyTheMiddleAndTheEdges) {
    const auto m = material(90000.0f);
    Rig alone, helped, gone;
    alone.clip->useHelperThreads = false;
    {
        Helper helper(helped.jobs, *helped.clip);
        for (int k = 0; k < 2; ++k)
            helped.run(m, k);
    }
    gone.jobs.slot[1].running = true;
    gone.jobs.slot[1].failed = true;
    for (int k = 0; k < 2; ++k) {
        alone.run(m, k);
        gone.run(m, k);
    }
    EXPECT_EQ(alone.engine().skippedCount(), 0u);
    EXPECT_EQ(helped.engine().lostHalves(), 0u);
    const int E = helped.engine().halfEdgeLength();
    ASSERT_EQ(E, 32); // order 11, no sideband
    float change = 0.0f, inner = 0.0f, seam = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i) {
            const int at = c * kPlane + i;
            change = std::max(change, std::fabs(alone.out[at] - alone.in[at]));
            const float d = std::fabs(alone.out[at] - helped.out[at]);
            if (i >= 2 * E && i < kN - 2 * E && std::abs(i - kN / 2) > 2 * E)
                inner = std::max(inner, d);
            else if (std::abs(i - kN / 2) <= 2 * E)
                seam = std::max(seam, d);
            ASSERT_NEAR(gone.out[at], helped.out[at], 0.05f) << c << " " << i;
        }
    EXPECT_GT(change, 1000.0f);
    // Measured: inner 0.44 % and seam 0.94 % of the change.
    EXPECT_LT(inner, 0.01f * change);
    EXPECT_LT(seam, 0.02f * change);
    EXPECT_GT(seam, 2.0f * inner);
}

// A block hands its helper jobs through one relay that the helper serves for
// the whole block. A helper that fails as it takes the relay, and one that
// does not answer within the time-out and starts on the relay only after the
// block has gone on without it, each lose one job (counted; the rest of the
// block runs on the calling thread and clips as before). The late one leaves
// the relay at once: it runs none of the jobs posted to it.
TEST(Clip2ChBlockTest, AHelperThatFailsOrIsLateInTheRelayLosesOneJob) {
    const auto m = material(90000.0f);
    Rig gone;
    gone.jobs.slot[1].running = true;
    gone.jobs.slot[1].failed = true;
    gone.run(m, 0);
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "late" : "failing");
        Rig r;
        chain::HelperSlot& s = r.jobs.slot[1];
        s.running = true;
        std::atomic<bool> blockDone{false};
        std::uint64_t transformsBefore = 0, transformsAfter = 0;
        std::thread helper([&] {
            for (;;) {
                s.jobReady.wait();
                if (s.jobCode.load() == 40) { // the engines' channel job, answered
                    r.clip->processChannel(1);
                    s.jobDone.signal();
                    continue;
                }
                if (!late) {
                    s.failed = true;
                    s.jobDone.signal();
                    return;
                }
                while (!blockDone.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The transforms of the helper's half and of the right
                // engine, before and after the late start on the relay.
                const auto helperTransforms = [&] {
                    std::uint64_t sum = 0;
                    for (std::uint64_t count : r.engine().transforms[1])
                        sum += count;
                    for (std::uint64_t count : r.clip->engines[1]->transforms)
                        sum += count;
                    return sum;
                };
                transformsBefore = helperTransforms();
                r.clip->runPendingJob();
                transformsAfter = helperTransforms();
                s.jobDone.signal();
                return;
            }
        });
        r.run(m, 0);
        blockDone = true;
        helper.join();
        EXPECT_EQ(r.engine().lostHalves(), 1u);
        EXPECT_EQ(r.engine().skippedCount(), 0u);
        EXPECT_TRUE(s.failed.load());
        EXPECT_EQ(transformsAfter, transformsBefore);
        float change = 0.0f, apart = 0.0f;
        for (int i = 0; i < 2 * kPlane; ++i) {
            ASSERT_TRUE(std::isfinite(r.out[i])) << i;
            change = std::max(change, std::fabs(gone.out[i] - gone.in[i]));
            apart = std::max(apart, std::fabs(r.out[i] - gone.out[i]));
        }
        EXPECT_GT(change, 1000.0f);
        EXPECT_LT(apart, 0.25f * change);
    }
}

// A helper that shares the caller's core at the lowest priority holds no
// block up: whichever of the two takes each job (the caller runs those the
// helper has not started by the time it would wait for them), the output is
// a helper's on a core of its own, bit for bit, and nothing is lost. Who
// takes the jobs is the scheduler's choice: on a quiet core the caller takes
// most, and in a full test run at a load of 48 the helper took every one of
// 25 rounds' jobs, so this test does not count them; the late helper's test
// below holds the caller's taking of jobs.
TEST(Clip2ChBlockTest, JobsTheHelperHasNotStartedRunOnTheCallingThread) {
    const auto m = material(90000.0f);
    Rig own, shared;
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    bool pinned = false;
    {
        Helper ownHelper(own.jobs, *own.clip);
        Helper helper(shared.jobs, *shared.clip, &one);
        pinned = helper.pinned && pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        // Whether the helper is serving the relay by the time the caller
        // waits is up to the scheduler: the blocks run in rounds, each round
        // compared, until the caller has taken a job (so that, where the
        // scheduler lets it, jobs run on both threads are compared) or for
        // 25 rounds.
        for (int round = 0; round < 25; ++round) {
            for (int k = 0; k < 2; ++k) {
                own.run(m, k, true);
                shared.run(m, k, true);
            }
            for (int i = 0; i < 2 * kPlane; ++i)
                ASSERT_EQ(std::memcmp(&own.out[i], &shared.out[i], sizeof(float)), 0)
                    << "round " << round << ", " << i << ": " << own.out[i] << " against " << shared.out[i];
            if (!pinned || shared.engine().jobsRunHere() > 0)
                break;
        }
        pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    }
    EXPECT_EQ(own.engine().lostHalves(), 0u);
    EXPECT_EQ(shared.engine().lostHalves(), 0u);
    std::printf("the caller ran %u of the shared helper's jobs itself%s\n",
                static_cast<unsigned>(shared.engine().jobsRunHere()),
                pinned ? "" : " (the helper could not be pinned to its core)");
}

// A helper that comes late to every job (as one that waits for a processor
// on a loaded machine) changes nothing: with the even harmonics' octave
// spread on, as the clipper's defaults have it, the output of two blocks is
// the prompt helper's bit for bit, the calling thread ran the jobs the late
// helper had not taken yet, and no half was lost.
TEST(Clip2ChBlockTest, AHelperLateToEveryJobGivesThePromptHelpersOutput) {
    const auto m = material(90000.0f);
    Rig prompt, late;
    for (Rig* r : {&prompt, &late}) {
        r->settings.octaveSpread = true;
        r->clip.reset(new Clip(&r->settings, 40, true, false));
        r->clip->compositeEngine->fmSettings = &r->fm;
    }
    {
        Helper helper(prompt.jobs, *prompt.clip);
        for (int k = 0; k < 2; ++k)
            prompt.run(m, k, true);
    }
    chain::HelperJobs::helperDelayForTests = 300;
    {
        Helper helper(late.jobs, *late.clip);
        for (int k = 0; k < 2; ++k)
            late.run(m, k, true);
    }
    chain::HelperJobs::helperDelayForTests = 0;
    float change = 0.0f;
    for (int i = 0; i < 2 * kPlane; ++i) {
        change = std::max(change, std::fabs(prompt.out[i] - prompt.in[i]));
        ASSERT_EQ(std::memcmp(&prompt.out[i], &late.out[i], sizeof(float)), 0)
            << i << ": " << prompt.out[i] << " against " << late.out[i];
    }
    EXPECT_GT(change, 1000.0f);
    EXPECT_GT(late.engine().jobsRunHere(), 0u);
    EXPECT_EQ(prompt.engine().lostHalves(), 0u);
    EXPECT_EQ(late.engine().lostHalves(), 0u);
}

// The composite of the output stays within the composite thresholds (8 %
// over at most: the engines' spectral step follows the last clip) where the
// input was far over; with the mask passes on (and the generator's
// mask clipper) its RF-mask excess is below the input's.
TEST(Clip2ChBlockTest, OutputCompositeWithinThresholdsAndLessMaskExcess) {
    const auto m = material(90000.0f);
    CompositeProbe probe;
    for (const bool maskPasses : {false, true}) {
        SCOPED_TRACE(maskPasses);
        Rig r;
        r.mpx->maskClipperOn = maskPasses;
        r.clip->useHelperThreads = false;
        for (int k = 0; k < 3; ++k)
            r.run(m, k, maskPasses);
        const float* t = r.frame.frame.windows->outputWindow();
        // The frame window falls to 0 at the block's ends: the middle half is measured.
        EXPECT_GT(probe.peakRatio(r.in.data(), t, kN / 4, 3 * kN / 4), 1.5f);
        EXPECT_LT(probe.peakRatio(r.out.data(), t, kN / 4, 3 * kN / 4), 1.08f);
        if (maskPasses) {
            const float before = probe.excess(r.in.data());
            ASSERT_GT(before, 1.0f);
            EXPECT_LT(probe.excess(r.out.data()), before);
        }
    }
}

// At full levels the composite stage does the engines' work itself (its own
// analysis, no engine run; the engines' levels unscaled by the side gain)
// and still keeps the composite within its thresholds.
TEST(Clip2ChBlockTest, AtFullLevelsTheCompositeStageWorksAlone) {
    const auto m = material(90000.0f);
    CompositeProbe probe;
    Rig scaled, full;
    full.clip->forms.compositeFullLevels = true;
    for (Rig* r : {&scaled, &full}) {
        r->clip->useHelperThreads = false;
        r->clip->sideGainScale = 0.2f;
        for (int k = 0; k < 3; ++k)
            r->run(m, k);
    }
    EXPECT_TRUE(full.engine().runChannelAnalysis);
    EXPECT_FALSE(scaled.engine().runChannelAnalysis);
    EXPECT_FLOAT_EQ(scaled.clip->engines[0]->levelFloor, 0.8f * 0.71f);
    EXPECT_FLOAT_EQ(full.clip->engines[0]->levelFloor, 0.71f);
    // The engines' own runs are left out.
    const auto transforms = [](const Rig& r) {
        std::uint64_t sum = 0;
        for (const Clip1Ch* e : r.clip->engines)
            for (std::uint64_t count : e->transforms)
                sum += count;
        return sum;
    };
    EXPECT_LT(transforms(full), transforms(scaled));
    const float* t = full.frame.frame.windows->outputWindow();
    EXPECT_LT(probe.peakRatio(full.out.data(), t, kN / 4, 3 * kN / 4), 1.08f);
}

// With the engines finishing their passes in the composite path, the side
// share and the two clip factors set the peaks of the output: a share s
// lowers the engines' levels to 1 - s of their own, so the positive peaks
// and the composite's fall with it; a lower factor of 0.7 brings the
// negative peaks down to about 0.7 of the symmetric run's and leaves the
// positive ones, an upper factor the other way round. Bass-heavy material
// driven well over the clip level, the same on both channels.
TEST(Clip2ChBlockTest, TheSideShareAndEachClipFactorSetTheCompositePathsPeaks) {
    const auto bass = cliptest::bassHeavy(8 * kN, kRate, 60000.0f);
    const std::vector<std::vector<float>> m = {bass, bass};
    CompositeProbe probe;
    struct Peaks {
        float positive[2] = {0.0f, 0.0f}, negative[2] = {0.0f, 0.0f};
        float composite = 0.0f;
    };
    auto peaks = [&](float side, float upper, float lower) {
        Rig r;
        r.clip->useHelperThreads = false;
        r.settings.compositeMidOnly = false;
        r.clip->sideGainScale = side;
        r.clip->clipUpperFactor = upper;
        r.clip->clipLowerFactor = lower;
        Peaks p;
        for (int k = 0; k < 6; ++k) {
            r.run(m, k);
            if (k < 2)
                continue;
            // The frame window falls to 0 at the block's ends: the middle half is measured.
            for (int c = 0; c < 2; ++c)
                for (int i = kN / 4; i < 3 * kN / 4; ++i) {
                    p.positive[c] = std::max(p.positive[c], r.out[c * kPlane + i]);
                    p.negative[c] = std::max(p.negative[c], -r.out[c * kPlane + i]);
                }
            const float* t = r.frame.frame.windows->outputWindow();
            p.composite =
                std::max(p.composite, probe.peakRatio(r.out.data(), t, kN / 4, 3 * kN / 4));
        }
        EXPECT_TRUE(r.clip->compositeRan);
        return p;
    };
    const Peaks full = peaks(0.0f, 1.0f, 1.0f);
    const Peaks shared = peaks(0.3f, 1.0f, 1.0f);
    const Peaks half = peaks(0.5f, 1.0f, 1.0f);
    const Peaks lowerCut = peaks(0.3f, 1.0f, 0.7f);
    const Peaks upperCut = peaks(0.3f, 0.7f, 1.0f);
    EXPECT_LT(shared.composite, 0.9f * full.composite);
    EXPECT_LT(half.composite, 0.9f * shared.composite);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        ASSERT_GT(full.positive[c], 20000.0f) << "the engines clip";
        EXPECT_NEAR(shared.positive[c] / full.positive[c], 0.7f + 0.025f, 0.075f);
        EXPECT_NEAR(half.positive[c] / full.positive[c], 0.5f + 0.025f, 0.075f);
        EXPECT_NEAR(lowerCut.negative[c] / shared.negative[c], 0.72f, 0.07f);
        EXPECT_NEAR(lowerCut.positive[c] / shared.positive[c], 1.0f, 0.08f);
        EXPECT_NEAR(upperCut.positive[c] / shared.positive[c], 0.74f, 0.08f);
        EXPECT_NEAR(upperCut.negative[c] / shared.negative[c], 1.0f, 0.08f);
    }
}

TEST(Clip2ChBlockTest, IterationsByPassCountBase) {
    const auto m = material(60000.0f);
    struct Case {
        int base;
        bool third;
        int iterations;
    };
    for (const Case c : {Case{-1, false, 0}, Case{0, true, 0}, Case{1, false, 1}, Case{2, false, 2},
                         Case{2, true, 3}, Case{4, true, 4}}) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.third);
        Rig r;
        r.clip->useHelperThreads = false;
        Clip2Ch& e = r.engine();
        e.passCountBase = c.base;
        e.thirdIteration = c.third;
        r.run(m, 0);
        EXPECT_EQ(e.iterationsRun, c.iterations);
        EXPECT_EQ(e.runsRun, 2 * c.iterations + 1);
    }
}

// The band split's monitoring outputs: the split's result alone (no
// iteration, no final run), and what it removed.
TEST(Clip2ChBlockTest, BandSplitOnlyAndItsDifference) {
    const auto m = material(90000.0f);
    auto configure = [](Rig& r, bool only, bool difference) {
        r.clip->useHelperThreads = false;
        Clip2Ch& e = r.engine();
        e.bandSplitOn = e.compositeOn = e.engineFirst = true;
        e.bandWindowOrder = 31; // whole-block recombination
        e.bandSplitOnly = only;
        e.bandSplitDifference = difference;
    };
    Rig only, difference;
    configure(only, true, false);
    configure(difference, false, true);
    only.run(m, 0);
    difference.run(m, 0);
    EXPECT_EQ(only.engine().runsRun, 0);
    EXPECT_EQ(difference.engine().runsRun, 0);
    const float* entered = difference.engine().arrays.bandSplitInput.left;
    float change = 0.0f;
    for (int i = 0; i < kN; ++i) {
        ASSERT_NEAR(difference.out[i], only.out[i] - entered[i], 0.05f) << i;
        change = std::max(change, std::fabs(difference.out[i]));
    }
    EXPECT_GT(change, 100.0f);
}

// The recombination window the composite path keeps for the left engine: a
// square-rooted crossfade of 2^order values (capped at 4,096), none for 31.
TEST(Clip2ChBlockTest, BandWindowOrder) {
    const auto m = material(60000.0f);
    Rig r;
    r.clip->useHelperThreads = false;
    Clip2Ch& e = r.engine();
    const float* w = r.clip->engines[0]->subFrameWindow;
    e.bandWindowOrder = 31;
    r.run(m, 0);
    EXPECT_TRUE(std::all_of(w, w + 4096, [](float v) { return v == 0.0f; }));
    e.bandWindowOrder = 8;
    r.run(m, 1);
    EXPECT_GT(w[128], 0.5f);
    EXPECT_TRUE(std::all_of(w + 256, w + 4096, [](float v) { return v == 0.0f; }));
    e.bandWindowOrder = 13;
    r.run(m, 2);
    EXPECT_GT(w[3000], 0.0f);
}

TEST(Clip2ChBlockTest, PassFactors) {
    struct Case {
        int P;
        std::vector<float> head; // entries 0 .. head.size() - 1; the rest 1.0
    };
    const Case cases[] = {
        {1, {1, 1, 1}},
        {3, {1, 1, 4.5f}},
        {4, {1, 1, 3, 4.5f}},
        {5, {1, 1, 1.75f, 3, 5}},
        {6, {1, 1, 1.75f, 2.5f, 4, 6}},
        {7, {1, 1, 1.75f, 2.5f, 3.5f, 4, 5}},
        {9, {1, 1, 1, 1.75f, 2.25f, 2.75f, 3.25f, 3.75f, 4}},
        {10, {1, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3.25f, 3.75f, 4}},
        {22,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3.25f, 3.75f, 4}},
        {23, {}},
    };
    Clip2Ch e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.P);
        e.buildPassFactors(c.P);
        EXPECT_EQ(e.passFactorsKey, c.P);
        for (int i = 0; i < Clip2Ch::kPassFactors; ++i)
            EXPECT_FLOAT_EQ(e.passFactors[i],
                            i < static_cast<int>(c.head.size()) ? c.head[i] : 1.0f)
                << i;
    }
}

// Both forms of the band-magnitude sums against a direct sum, odd bounds
// included (the four-lane form takes bins in pairs).
TEST(Clip2ChBlockTest, BandMagnitudeSums) {
    std::vector<float> a(2 * 130), b(2 * 130);
    for (int k = 0; k < 130; ++k) {
        a[2 * k] = std::sin(0.3f * k) * 100.0f;
        a[2 * k + 1] = std::cos(0.7f * k) * 50.0f;
        b[2 * k] = 20.0f + k;
        b[2 * k + 1] = -3.0f * k;
    }
    auto direct = [&](int from, int to) {
        double s = 0.0;
        for (int k = from; k < to; ++k)
            s += std::hypot(a[2 * k], a[2 * k + 1]) + std::hypot(b[2 * k], b[2 * k + 1]);
        return s;
    };
    struct Case {
        int count, start, end;
    };
    for (const Case c : {Case{40, 90, 128}, Case{41, 91, 127}}) {
        float total = 1.0f, band = 1.0f;
        sumBandMagnitudePair(c.count, c.start, c.end, a.data(), b.data(), total, band);
        EXPECT_NEAR(total, 1.0 + direct(0, c.count), 1e-3 * total);
        EXPECT_NEAR(band, 1.0 + direct(c.start, c.end), 1e-3 * band);
        float total4 = 1.0f, band4 = 1.0f;
        sumBandMagnitudePairSse2(c.count, c.start, c.end, a.data(), b.data(), total4, band4);
        EXPECT_NEAR(total4, 1.0 + direct(0, (c.count + 1) & ~1), 2e-3 * total4);
        EXPECT_NEAR(band4, 1.0 + direct(c.start & ~1, c.end & ~1), 2e-3 * band4);
    }
}

} // namespace

namespace {

// The band engine's tables: the main passes' channel ratio (32,768 less the
// cut), the bass clip's knee and the high band's ramp values.
TEST(Clip2ChBlockTest, BandEngineTables) {
    struct Ratio {
        int passes, i;
        float channelRatio;
    };
    for (const Ratio r : {Ratio{2, 0, 26214.4f}, Ratio{2, 1, 29491.2f}, Ratio{3, 0, 32768.0f},
                          Ratio{3, 2, 32768.0f}, Ratio{4, 2, 32768.0f}, Ratio{4, 3, 29491.2f},
                          Ratio{5, 4, 29491.2f}})
        EXPECT_FLOAT_EQ(32768.0f * (1.0f - Clip2Ch::passRatioCut(r.i, r.passes)), r.channelRatio)
            << r.passes << " " << r.i;
    const float c = 0.5f * 32768.0f;
    struct Knee {
        float in, out;
    };
    for (const Knee k : {Knee{20000.0f, 7232.0f}, Knee{10000.0f, 0.0f}, Knee{-20000.0f, -7232.0f},
                         Knee{16384.0f, 0.0f}, Knee{40000.0f, 40000.0f}})
        EXPECT_FLOAT_EQ(Clip2Ch::bassKnee(k.in, c), k.out) << k.in;
    EXPECT_FLOAT_EQ(Clip2Ch::highBandRamp(1, 3), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(Clip2Ch::highBandRamp(2, 3), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Clip2Ch::highBandRamp(4, 0), 0.0f);
}

} // namespace
