// The clipper block: engine runs on one and two channels with and without the
// helper thread, the joint stereo pass, the mode caps, scratch use, the
// output guard and the shared clipping entry.
#include "dsp/Clip.h"
#include "ClipEngineSupport.h"
#include "ClipTestSignals.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cliptest::kRate;
// Distance in floats between the two channels of a planar buffer: channel c starts at c * kPlane
// whatever the block length, so a block of kN or kN / 2 samples fills only the front of its plane.
constexpr int kPlane = Clip::kPlaneFloats;
constexpr int kOrder = 12;
// 4096 samples; Rig steps by half of that, 2048, from block to block.
constexpr int kN = 1 << kOrder;

/// A helper thread serving slot 1 the way the chain's does: it runs the
/// block's channel job, or answers as failed when asked to.
class Helper {
public:
    // Holds references to the jobs and the clip, so both must outlive the helper. The tests
    // declare it after the Rig, which makes it the first to be destroyed. The slot flags are set
    // before the thread starts.
    Helper(chain::HelperJobs& jobs, Clip& clip, bool fail = false) : jobs_(jobs) {
        chain::HelperSlot& s = jobs.slot[1];
        s.failed = false;
        s.running = true;
        // Started in the constructor body rather than the initialiser list: thread_ is declared
        // before stop_ and jobs_run_, and the lambda reads both, so they have to be initialised
        // first.
        thread_ = std::thread([this, &s, &clip, fail] {
            while (true) {
                s.jobReady.wait();
                // The destructor wakes the thread through the same jobReady signal as a real job,
                // so the stop flag is checked after every wake-up and before any channel work.
                if (stop_)
                    return;
                // A failing helper never touches channel 1; it only marks the slot. jobDone is
                // still signalled below, so whoever waits for the job is released in both cases.
                if (fail)
                    s.failed = true;
                else
                    clip.processChannel(1);
                // Counted before jobDone is signalled, so a thread that has seen the job finish
                // also finds it in jobsRun().
                jobs_run_.fetch_add(1);
                s.jobDone.signal();
            }
        });
    }
    // The order matters: stop_ has to be set before the signal, or the woken thread would take it
    // for a job and process a channel. The slot stays marked as running until the thread has been
    // joined. No block may be in progress at this point.
    ~Helper() {
        stop_ = true;
        jobs_.slot[1].jobReady.signal();
        thread_.join();
        jobs_.slot[1].running = false;
    }
    int jobsRun() const { return jobs_run_.load(); }

private:
    chain::HelperJobs& jobs_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> jobs_run_{0};
};

/// A block, its thread resources and planar buffers for two channels.
struct Rig {
    // The two last constructor flags of Clip are opposites here, both taken from plainOnly. The
    // clip gets a pointer to this Rig's settings, so defaults are set first, and tests may still
    // change the settings between construction and the first run.
    explicit Rig(bool plainOnly = false, std::int32_t jobCode = 40) {
        frame.useRealWindows(kOrder, kN, kN / 2, kRate);
        settings.setDefaults();
        clip.reset(new Clip(&settings, jobCode, !plainOnly, plainOnly));
    }
    /// Clips `blocks` consecutive frames (hop N/2) of the channels into `out`
    /// (channel c of block k at out[k][c]).
    std::vector<std::vector<std::vector<float>>>
    run(const std::vector<std::vector<float>>& material, int blocks, int channels,
        bool composite = false) {
        std::vector<std::vector<std::vector<float>>> result;
        for (int k = 0; k < blocks; ++k) {
            // Frame k starts at sample k * 2048 and the index wraps at the end of the material.
            // Each call of run() begins at the start of the material again, while the clip keeps
            // its state from earlier calls.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < kN; ++i)
                    in[c * kPlane + i] = material[c][(k * kN / 2 + i) % material[c].size()];
            // The pool is reset before a block and not after it, so claimedBuffers() called after
            // run() still sees whatever the last block failed to give back.
            reset_ss(frame.pool);
            // The same buffer serves as both inputs. The last argument, the emphasis index, is
            // fixed at 0, so a test that needs different inputs, another index or a pre-claimed
            // pool calls process() itself.
            clip->process(frame.buffers, jobs, frame.frame, work.data(), in.data(), in.data(),
                          out.data(), false, channels, composite, nullptr, false, false, 0);
            std::vector<std::vector<float>> b(channels);
            // Copied out at once because `out` is reused by the next block. Only the kN samples of
            // the block are taken, not the whole plane.
            for (int c = 0; c < channels; ++c)
                b[c].assign(out.begin() + c * kPlane, out.begin() + c * kPlane + kN);
            result.push_back(b);
        }
        return result;
    }
    int claimedBuffers() const {
        int used = 0;
        for (int i = 0; i < ScratchPool::kBufferCount; ++i)
            used += frame.pool->ss_inuse[i] ? 1 : 0;
        return used;
    }

    // Members are destroyed in reverse order, so the clip goes before the jobs, settings and frame
    // it was given.
    testsupport::ThreadFrame frame;
    ClipSettings settings;
    chain::HelperJobs jobs;
    std::unique_ptr<Clip> clip;
    std::vector<float> work = std::vector<float>(2 * kPlane, 0.0f);
    std::vector<float> in = std::vector<float>(2 * kPlane, 0.0f);
    std::vector<float> out = std::vector<float>(2 * kPlane, 0.0f);
};

// 8 * kN is 32768 samples, enough for 15 half-overlapping frames before run() wraps; the tests
// here use at most 4.
std::vector<std::vector<float>> stereoMaterial(float peak) {
    return {cliptest::musicWithTones(8 * kN, kRate, peak, 3),
            cliptest::musicWithTones(8 * kN, kRate, peak, 4)};
}

float peakOf(const std::vector<float>& x) {
    return cliptest::peakOf(x.data(), static_cast<int>(x.size()));
}

TEST(ClipTest, ClipsRealMaterialAndTheHelperThreadGivesTheSameOutput) {
    // The first rig has no Helper and handles both channels by itself; its output is the reference
    // for the threaded run.
    const auto material = stereoMaterial(90000.0f);
    Rig alone;
    const auto expected = alone.run(material, 4, 2);
    Rig helped;
    std::vector<std::vector<std::vector<float>>> got;
    {
        // Scoped so that the thread is joined before the outputs are compared. Four blocks must
        // give exactly four jobs, which proves that channel 1 really went through the helper and
        // was not handled by the caller.
        Helper helper(helped.jobs, *helped.clip);
        got = helped.run(material, 4, 2);
        EXPECT_EQ(helper.jobsRun(), 4);
    }
    // Exact float equality, without a tolerance: the split over two threads must not change a
    // single sample.
    ASSERT_EQ(got, expected);
    for (const auto& block : expected)
        for (const auto& channel : block) {
            EXPECT_LT(peakOf(channel), 60000.0f); // driven at 90,000 and clipped
            EXPECT_GT(peakOf(channel), 5000.0f);
        }
    EXPECT_EQ(alone.clip->helperFailures, 0u);
    EXPECT_EQ(alone.clip->passThroughBlocks, 0u);
    EXPECT_LT(alone.clip->engineLevels[0], 1.0f);
    // Mono: one engine, channel 1 of the output untouched.
    Rig mono;
    // 7.0 is a marker: the rig clears its buffers to 0, so finding 7 after the run shows that the
    // second plane was not written.
    std::fill(mono.out.begin(), mono.out.end(), 7.0f);
    const auto m = mono.run({material[0]}, 2, 1);
    EXPECT_EQ(m[1][0], expected[1][0]); // same engine state after the same two blocks
    EXPECT_EQ(mono.out[kPlane + 5], 7.0f);
}

TEST(ClipTest, ABlockOfAnotherOrderReDimensionsTheEngines) {
    const auto material = stereoMaterial(90000.0f);
    Rig r;
    r.run(material, 1, 2);
    testsupport::ThreadFrame shorter;
    // Order 11, 2048 samples, hop 1024. The same clip has already run one block of order 12, so
    // its engines must change size between two blocks without refusing the run.
    shorter.useRealWindows(kOrder - 1, kN / 2, kN / 4, kRate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN / 2; ++i)
            r.in[c * kPlane + i] = material[c][i];
    r.clip->process(shorter.buffers, r.jobs, shorter.frame, r.work.data(), r.in.data(), r.in.data(),
                    r.out.data(), false, 2, false, nullptr, false, false, 0);
    for (Clip1Ch* e : r.clip->engines) {
        EXPECT_EQ(e->fftSize, kN / 2);
        EXPECT_EQ(e->refusedRuns, 0u);
    }
    EXPECT_EQ(r.clip->passThroughBlocks, 0u);
    // Only the first kN / 2 samples belong to this block; what lies behind them in the plane may
    // be left from the longer one.
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(cliptest::peakOf(r.out.data() + c * kPlane, kN / 2), 60000.0f);
}

TEST(ClipTest, AFailedHelperPassesItsChannelThrough) {
    const auto material = stereoMaterial(90000.0f);
    Rig r;
    Helper helper(r.jobs, *r.clip, true);
    // With a single block r.in still holds exactly the samples that were processed, which lets the
    // loop below compare the output with the input directly.
    const auto got = r.run(material, 1, 2);
    EXPECT_EQ(r.clip->helperFailures, 1u);
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(got[0][1][i], Clip::outputSample(r.in[kPlane + i])) << i;
    EXPECT_LT(peakOf(got[0][0]), 60000.0f); // channel 0 was clipped
}

TEST(ClipTest, MonoCompositeBlockRunsTwoEnginesOnChannelZero) {
    const auto material = stereoMaterial(90000.0f);
    Rig r;
    // Clearing the counters first ties any later count to this one block. They are indexed by
    // transform order, so entry kOrder counts the 4096-point transforms.
    for (Clip1Ch* e : r.clip->engines)
        std::fill(std::begin(e->transforms), std::end(e->transforms), 0u);
    std::fill(r.out.begin(), r.out.end(), 7.0f);
    r.run({material[0]}, 1, 1, true);
    EXPECT_TRUE(r.clip->compositeRan);
    EXPECT_TRUE(r.clip->compositeMode);
    for (Clip1Ch* e : r.clip->engines) {
        EXPECT_GT(e->transforms[kOrder], 0u);
        EXPECT_TRUE(e->compositeMode);
    }
    EXPECT_EQ(r.out[kPlane + 5], 7.0f); // the caller's block has one channel
}

TEST(ClipTest, ModeCapsTheExtraPasses) {
    const auto material = stereoMaterial(50000.0f);
    struct Row {
        int mode, asked, passes;
    };
    // Each row gives the mode, the passes asked for and the passes expected. The mode sets an
    // upper bound only: mode 1 cuts 12 to 10 and mode 2 cuts 10 to 6, but mode 3, which cuts 10 to
    // 3, leaves a request for 1 at 1.
    for (const Row& row : {Row{0, 10, 10}, Row{1, 12, 10}, Row{2, 10, 6}, Row{3, 10, 3},
                           Row{4, 10, 2}, Row{3, 1, 1}}) {
        SCOPED_TRACE(row.mode);
        Rig r;
        r.settings.extraPassesNormal = row.asked;
        r.clip->clipMode = row.mode;
        r.run(material, 1, 2);
        for (Clip1Ch* e : r.clip->engines) {
            EXPECT_EQ(e->extraPasses, row.passes);
            // Two passes run on top of the extra ones, so mode 2 with 10 asked ends at 6 + 2 = 8.
            EXPECT_EQ(e->lastPassCount, row.passes + 2);
        }
    }
}

/// Energy of x (n samples) between two frequencies, by direct DFT.
double bandEnergy(const float* x, int n, double loHz, double hiHz) {
    double sum = 0.0;
    for (int k = static_cast<int>(std::ceil(loHz * n / kRate));
         k <= static_cast<int>(hiHz * n / kRate); ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            // Evaluated from the left in double, so the product k * i is never formed as an int
            // and cannot overflow.
            const double a = 2.0 * M_PI * k * i / n;
            re += x[i] * std::cos(a);
            im -= x[i] * std::sin(a);
        }
        sum += re * re + im * im;
    }
    return sum;
}

// The record's settings reach the engines, each with a measurement that shows
// it acts: bass material with a deep tone, driven over the clip level.
TEST(ClipTest, TheRecordsSettingsActOnTheBlock) {
    auto bass = cliptest::bassHeavy(8 * kN, kRate, 60000.0f);
    // The tone comes on top of material made for a peak of 60000, so the sum can reach well over
    // 100000 and the low band is driven hard.
    for (std::size_t i = 0; i < bass.size(); ++i)
        bass[i] += static_cast<float>(50000.0 * std::sin(2.0 * M_PI * 35.0 * i / kRate));
    const std::vector<std::vector<float>> material = {bass, bass};
    Rig plain;
    const auto reference = plain.run(material, 3, 2);
    // Points into `reference`, which must stay alive and unchanged for all rows. The third block
    // is measured, after two blocks have built up the engines' state.
    const float* ref = reference[2][0].data();
    struct Row {
        const char* name;
        // Plain function pointers, so the lambdas in the table cannot capture anything; output,
        // reference and clip all arrive as arguments.
        void (*change)(ClipSettings&, Clip::Forms&);
        /// The measurement on the last block against the default run.
        bool (*acts)(const float* out, const float* ref, const Clip& clip);
    };
    const Row rows[] = {
        {"the deep-bass clip before the bands lowers the band below 55 Hz",
         [](ClipSettings& s, Clip::Forms&) { s.preClipEnabled = true; },
         [](const float* out, const float* ref, const Clip&) {
             return bandEnergy(out, kN, 20.0, 55.0) < 0.95 * bandEnergy(ref, kN, 20.0, 55.0);
         }},
        {"a lower clip level of that stage lowers it further (the later passes restore most)",
         [](ClipSettings& s, Clip::Forms&) {
             s.preClipEnabled = true;
             s.preClipLevel = 0.02f;
         },
         [](const float* out, const float* ref, const Clip&) {
             // The limit is 0.88 of the reference against 0.95 in the row above, so this row fails
             // if the level is ignored and only the enable flag acts.
             return bandEnergy(out, kN, 20.0, 55.0) < 0.88 * bandEnergy(ref, kN, 20.0, 55.0);
         }},
        {"the bass clip after the bands",
         [](ClipSettings& s, Clip::Forms&) {
             s.postClipEnabled = true;
             s.postClipLevel = 0.2f;
         },
         [](const float* out, const float* ref, const Clip&) {
             return bandEnergy(out, kN, 20.0, 300.0) < 0.5 * bandEnergy(ref, kN, 20.0, 300.0);
         }},
        {"short sub-frames", [](ClipSettings& s, Clip::Forms&) { s.shortFrames = true; },
         [](const float* out, const float* ref, const Clip& c) {
             // Checks the derived engine values as well as the output: a changed output alone
             // would not show that the 128-sample frames and their 20 passes were chosen.
             return c.engines[0]->shortFrameLength == 128 &&
                    c.engines[0]->mediumFramePasses == 20 && !std::equal(out, out + kN, ref);
         }},
        {"the snapshot pass blends with the emphasis response",
         [](ClipSettings& s, Clip::Forms&) { s.snapshotPass = true; },
         [](const float* out, const float* ref, const Clip& c) {
             // Compares addresses, not contents: the engine has to use the filter's own gain
             // array. Engine 1 is checked against filter 0 because both channels share the
             // response of the block's emphasis index.
             return c.engines[1]->snapshotPass &&
                    c.engines[1]->snapshotWeights == c.emphasisFilters[0]->binGains &&
                    !std::equal(out, out + kN, ref);
         }},
        {"a lower level ceiling holds the level factor down",
         [](ClipSettings& s, Clip::Forms&) { s.levelCeiling = 0.5f; },
         [](const float* out, const float* ref, const Clip& c) {
             return c.engines[0]->lastBassLevel <= 0.5f &&
                    bandEnergy(out, kN, 20.0, 150.0) < bandEnergy(ref, kN, 20.0, 150.0);
         }},
        {"one pass on the low band", [](ClipSettings& s, Clip::Forms&) { s.fullBandPasses = 1; },
         [](const float* out, const float* ref, const Clip& c) {
             return c.engines[0]->fullBandPasses == 1 && !std::equal(out, out + kN, ref);
         }},
        {"the asymptotic clipper's soft saturation lowers the bass",
         [](ClipSettings& s, Clip::Forms&) { s.softSaturationLevel = 1.0f; },
         [](const float* out, const float* ref, const Clip&) {
             return bandEnergy(out, kN, 20.0, 150.0) < 0.9 * bandEnergy(ref, kN, 20.0, 150.0);
         }},
        {"at its off level (3.91 and above) the soft saturation does not run",
         [](ClipSettings& s, Clip::Forms&) { s.softSaturationLevel = 3.91f; },
         [](const float* out, const float* ref, const Clip& c) {
             // The level is turned into 0 in the engine, and the output must equal the default run
             // sample for sample. A threshold on energy would let a faint saturation slip by.
             return c.engines[0]->softSaturationLevel == 0.0f && std::equal(out, out + kN, ref);
         }},
        {"the bass shape's harmonic allowance lets more of the bass harmonics through",
         [](ClipSettings& s, Clip::Forms&) { s.harmonicMaskGain = 1.0f; },
         [](const float* out, const float* ref, const Clip&) {
             return bandEnergy(out, kN, 160.0, 320.0) > 2.0 * bandEnergy(ref, kN, 160.0, 320.0);
         }},
        {"without the even harmonics' octave spread less of the bass passes",
         [](ClipSettings& s, Clip::Forms&) { s.octaveSpread = false; },
         [](const float* out, const float* ref, const Clip&) {
             return bandEnergy(out, kN, 20.0, 400.0) < 0.95 * bandEnergy(ref, kN, 20.0, 400.0);
         }},
        {"the fade edges from their base frequency",
         [](ClipSettings&, Clip::Forms& f) {
             f.fixedTrebleFade = false;
             f.trebleFadeBaseHz = 4000.0f;
         },
         [](const float* out, const float* ref, const Clip& c) {
             const Clip1Ch& e = *c.engines[0];
             // The three edges are compared exactly: a base of 4000 has to give a sweep end of
             // 9700 and an offset of 650.
             return e.trebleFadeStartHz == 4000.0f && e.trebleFadeEndSweepHz == 9700.0f &&
                    e.trebleFadeOffsetHz == 650.0f && !std::equal(out, out + kN, ref);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row, so neither settings nor engine state carry over; the material
        // and block count match the reference run, leaving the row's change as the only
        // difference.
        Rig r;
        row.change(r.settings, r.clip->forms);
        const auto got = r.run(material, 3, 2);
        EXPECT_TRUE(row.acts(got[2][0].data(), ref, *r.clip));
    }
    // The low band's drive is the engines' own word (the record has none):
    // the block's set-up leaves it as the engines hold it.
    Rig driven;
    // Set on the engines directly and before the first block. The value must still be there after
    // three blocks, which would fail if the per-block set-up wrote its own.
    for (Clip1Ch* e : driven.clip->engines)
        e->driveLevel = 0.05f;
    const auto got = driven.run(material, 3, 2);
    const double ratio =
        bandEnergy(got[2][0].data(), kN, 20.0, 150.0) / bandEnergy(ref, kN, 20.0, 150.0);
    EXPECT_EQ(driven.clip->engines[0]->driveLevel, 0.05f);
    // Either direction counts: the band's energy only has to move by more than 5 percent.
    EXPECT_GT(std::fabs(ratio - 1.0), 0.05) << "the low band's drive";
}

// The emphasis response the engines blend with: the squared bass curve, 0 at
// DC rising to 1 at 300 Hz and 1 above; each emphasis index has its own object
// and record, keyed by the block's emphasis type.
TEST(ClipTest, EachEmphasisIndexDesignsItsOwnResponse) {
    const auto material = stereoMaterial(50000.0f);
    Rig r;
    r.clip->emphasisKey = 1;
    r.run(material, 1, 2);
    const float* v = r.clip->emphasisFilters[0]->binGains;
    // Truncation picks the bin at or below the asked frequency, so a probe close to 300 Hz can
    // land somewhat lower than its number says.
    const auto bin = [](double hz) { return static_cast<int>(hz * kN / kRate); };
    EXPECT_LT(v[0], 0.01f);
    EXPECT_LT(v[bin(50.0)], 0.5f);
    EXPECT_GT(v[bin(100.0)], v[bin(50.0)]);
    for (double hz : {310.0, 1000.0, 5000.0, 20000.0})
        EXPECT_EQ(v[bin(hz)], 1.0f) << hz;
    EXPECT_EQ(r.clip->emphasisResponses[0].type.load(), 1);
    // A transform size of 0 in the design key marks a filter that has not been designed; run() has
    // used index 0 only.
    EXPECT_EQ(r.clip->emphasisFilters[1]->designKey.fftSize, 0); // not designed yet
    r.clip->emphasisKey = 0;
    for (int c = 0; c < 2; ++c)
        std::copy(material[c].begin(), material[c].begin() + kN, r.in.begin() + c * kPlane);
    // Called directly because run() always passes emphasis index 0, and this block needs index 1.
    r.clip->process(r.frame.buffers, r.jobs, r.frame.frame, r.work.data(), r.in.data(), r.in.data(),
                    r.out.data(), false, 2, false, nullptr, false, false, 1);
    EXPECT_EQ(r.clip->emphasisFilters[1]->designKey.fftSize, kN);
    EXPECT_EQ(r.clip->emphasisResponses[1].type.load(), 0);
    EXPECT_EQ(r.clip->emphasisResponses[0].type.load(), 1); // the other record kept its key
}

// The meters go to the display record; a pair the meter update took starts
// again from the next block's values.
TEST(ClipTest, TheMetersReachTheDisplayRecord) {
    const auto material = stereoMaterial(90000.0f);
    Rig r;
    ClipDisplay display;
    r.clip->display = &display;
    r.run(material, 3, 2);
    for (int ch = 0; ch < 2; ++ch) {
        // The display must carry the clip's own values unchanged, hence the exact comparison.
        EXPECT_EQ(display.loudness[ch].get(), r.clip->engineLevels[ch]);
        EXPECT_LT(display.loudness[ch].get(), 1.0f);
        EXPECT_EQ(display.bassClipA[ch].get(), r.clip->meterMin[ch]);
        EXPECT_EQ(display.bassClipB[ch].get(), r.clip->meterMax[ch]);
        // The running minimum over three blocks cannot lie above the value of the last one.
        EXPECT_LE(display.bassClipA[ch].get(), r.clip->engines[ch]->lastBassLevel);
    }
    // Channel 1 taken: it restarts from this block's engine values, channel 0 keeps its extremes.
    display.taken[1].set(1);
    const float min0 = r.clip->meterMin[0];
    r.run(material, 1, 2);
    EXPECT_EQ(display.taken[1].get(), 0);
    // After a restart the pair has seen one block only, so it equals that block's engine values
    // exactly instead of merely bounding them.
    EXPECT_EQ(display.bassClipA[1].get(), r.clip->engines[1]->lastBassLevel);
    EXPECT_EQ(display.bassClipB[1].get(), r.clip->engines[1]->lastLimitLevel);
    // Channel 0 was not taken, so its minimum can stay or fall but not rise.
    EXPECT_LE(display.bassClipA[0].get(), min0);
    // Meters off: the record keeps what it had.
    const float kept = display.loudness[0].get();
    r.clip->metersEnabled = false;
    // The channels are swapped so that the block differs from the last one; a meter that was still
    // updated would be likely to show another loudness.
    r.run({material[1], material[0]}, 1, 2);
    EXPECT_EQ(display.loudness[0].get(), kept);
}

TEST(ClipTest, JointStereoPassActsOnlyOnAWideSide) {
    // Mid only (L = R): no side to limit, the engines' output stands. A wide
    // side (L = −R) over the allowance: the pass scales it down.
    const auto music = cliptest::musicWithTones(8 * kN, kRate, 40000.0f);
    std::vector<float> inverted(music.size());
    // With R = -L the mid is zero and the side L - R is twice L, the widest case possible.
    for (std::size_t i = 0; i < music.size(); ++i)
        inverted[i] = -music[i];
    struct Row {
        const char* name;
        std::vector<std::vector<float>> material;
        bool changed;
    };
    for (const Row& row :
         {Row{"mid", {music, music}, false}, Row{"side", {music, inverted}, true}}) {
        SCOPED_TRACE(row.name);
        Rig plain, linked;
        linked.clip->stereoLink = true;
        linked.clip->sideLimitLevel = 1.0f;
        const auto a = plain.run(row.material, 2, 2);
        const auto b = linked.run(row.material, 2, 2);
        // Compares whole runs exactly: for the mid-only row the linked pass must leave every
        // sample as the plain engines made it.
        EXPECT_EQ(a != b, row.changed);
        EXPECT_LE(linked.clip->scratchHeld, Clip::kMostScratch);
        EXPECT_EQ(linked.claimedBuffers(), 0);
        if (row.changed) {
            // Energy of L - R over the second block, in double because squares of samples around
            // 40000 add up over 4096 terms.
            double sideA = 0.0, sideB = 0.0;
            for (int i = 0; i < kN; ++i) {
                sideA += std::pow(a[1][0][i] - a[1][1][i], 2.0);
                sideB += std::pow(b[1][0][i] - b[1][1][i], 2.0);
            }
            EXPECT_LT(sideB, sideA);
        }
    }
}

TEST(ClipTest, ScratchIsGivenBackAndADryPoolPassesTheBlockThrough) {
    const auto material = stereoMaterial(90000.0f);
    Rig r;
    r.run(material, 1, 2);
    // scratchHeld keeps its figure after the block has returned its buffers, so it can be read
    // here although the pool already counts zero claimed.
    EXPECT_EQ(r.clip->scratchHeld, 4 + Clip::kLentArrays);
    EXPECT_EQ(r.claimedBuffers(), 0);
    // Only ten buffers left: the block claims what it can, gives it back and
    // passes its input on.
    for (int i = 0; i < ScratchPool::kBufferCount - 10; ++i)
        claim_ss(r.frame.pool);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i)
            r.in[c * kPlane + i] = material[c][i];
    // Not through run(), which would reset the pool and hand back the buffers just claimed.
    r.clip->process(r.frame.buffers, r.jobs, r.frame.frame, r.work.data(), r.in.data(), r.in.data(),
                    r.out.data(), false, 2, false, nullptr, false, false, 0);
    // Exactly the buffers claimed by the test remain in use: the block returned its partial claim
    // and did not release any that were not its own.
    EXPECT_EQ(r.claimedBuffers(), ScratchPool::kBufferCount - 10);
    EXPECT_EQ(r.clip->passThroughBlocks, 1u);
    EXPECT_EQ(r.out, r.in);
}

TEST(ClipTest, ANonFiniteInputIsPassedOnUnprocessed) {
    const auto material = stereoMaterial(90000.0f);
    // Either input, at the first sample, inside a group of four and at the
    // last sample, on both paths.
    struct Case {
        int at;
        float value;
        bool second;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        // The positions cover the first and last sample of channel 0 and, in channel 1, samples
        // 100 and 102, which are the first and third of a group of four.
        for (const Case& c : {Case{kPlane + 100, nan, false}, Case{0, inf, false},
                              Case{kN - 1, -inf, true}, Case{kPlane + 102, nan, true}}) {
            SCOPED_TRACE(testing::Message() << vector << " " << c.at);
            Rig r;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kN; ++i)
                    r.in[ch * kPlane + i] = material[ch][i];
            // Copied before the bad value goes in, so only one of the two inputs carries it.
            std::vector<float> side = r.in;
            (c.second ? side : r.in)[c.at] = c.value;
            r.clip->process(r.frame.buffers, r.jobs, r.frame.frame, r.work.data(), r.in.data(),
                            side.data(), r.out.data(), false, 2, false, nullptr, false, false, 0);
            EXPECT_EQ(r.clip->refusedInputs, 1u);
            // Compared as bytes, since a NaN never equals itself. The bad sample must come out
            // unchanged too, so this path does not go through the output guard, which would turn
            // it into 0.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ(std::memcmp(&r.out[ch * kPlane], &r.in[ch * kPlane], sizeof(float) * kN),
                          0);
        }
    }
}

TEST(ClipTest, OutputGuard) {
    struct Row {
        float in, out;
    };
    // The bound of 400000 is exclusive. Floats of this size are 1/32 apart, so 399999.97 is the
    // last value below it and must pass, while 400000 itself becomes 0.
    for (const Row& row : {Row{399999.97f, 399999.97f}, Row{-399999.97f, -399999.97f},
                           Row{400000.0f, 0.0f}, Row{-400000.0f, 0.0f}, Row{1e30f, 0.0f},
                           Row{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                           Row{-std::numeric_limits<float>::infinity(), 0.0f}})
        EXPECT_EQ(Clip::outputSample(row.in), row.out) << row.in;
    // The block's guard gives those samples on both paths, in a group of
    // four and in the tail, a cleared sample as +0.
    const std::vector<float> in = {399999.97f,
                                   -399999.97f,
                                   400000.0f,
                                   -400000.0f,
                                   1e30f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   -std::numeric_limits<float>::infinity(),
                                   -0.0f,
                                   12.5f};
    for (bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        std::vector<float> out(in.size(), 7.0f);
        // Nine samples make two groups of four and a tail of one, so the vector path runs both its
        // group step and its remainder.
        Clip::guardOutput(in.data(), out.data(), static_cast<int>(in.size()));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float want = Clip::outputSample(in[i]);
            // A byte comparison tells +0 from -0, which == does not.
            EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << vector << " " << i;
        }
    }
}

// Calls the shared clipping entry directly, without a full block around it. The signal is changed
// in place and limited against a reference, both planar with channel 1 at kPlane.
class ClipSignalTest : public ::testing::Test {
protected:
    Rig rig{true, -1};
    // Bound to the rig's clip, so rig has to stay declared before it.
    Clip& clip = *rig.clip;
    std::vector<float> signal = std::vector<float>(2 * kPlane, 0.0f);
    std::vector<float> reference = std::vector<float>(2 * kPlane, 0.0f);

    // Signal and reference are the same material at two gains, so their ratio is the same at every
    // sample: 0.5 and 1.0 put the signal at half its reference, 1.0 and 0.1 at ten times it.
    // Samples past n keep their old content, and n must match the order passed to clipSignal, 1 <<
    // order.
    void fill(float signalGain, float referenceGain, int n) {
        const auto a = cliptest::musicWithTones(n, kRate, 20000.0f, 3);
        const auto b = cliptest::speech(n, kRate, 20000.0f);
        for (int i = 0; i < n; ++i) {
            signal[i] = signalGain * a[i];
            signal[kPlane + i] = signalGain * b[i];
            reference[i] = referenceGain * a[i];
            reference[kPlane + i] = referenceGain * b[i];
        }
    }
    void clipSignal(int order, bool singleStep, bool spectral, float factor, float maxReduction) {
        clip.clipSignal(rig.frame.buffers, rig.jobs, order, rig.work.data(), signal.data(),
                        reference.data(), singleStep, 1, 2, -1, -1, spectral, factor, 1.0f, 1.0f,
                        maxReduction);
    }
};

TEST_F(ClipSignalTest, ASignalUnderItsReferenceIsKeptAndASilentReferenceSilences) {
    for (bool singleStep : {true, false}) {
        SCOPED_TRACE(singleStep);
        fill(0.5f, 1.0f, kN);
        const auto before = signal;
        const auto referenceBefore = reference;
        clipSignal(kOrder, singleStep, false, 1.0f, -1.0f);
        for (int i = 0; i < kN; ++i)
            ASSERT_NEAR(signal[kPlane + i], before[kPlane + i], 0.05f) << i;
        EXPECT_EQ(reference, referenceBefore); // the caller's reference is left alone
        // The previous call worked in place, so both buffers are filled again before the silent
        // reference is tried.
        fill(1.0f, 0.0f, kN);
        clipSignal(kOrder, singleStep, false, 1.0f, -1.0f);
        EXPECT_LT(peakOf(signal), 1e-3f);
    }
}

TEST_F(ClipSignalTest, ShortOrdersChangeNothingUnlessTheSpectralPathMayReduce) {
    // The length for order 9.
    const int n = 512;
    struct Row {
        bool spectral;
        float maxReduction;
        bool changes;
    };
    // The reduction takes effect only when the spectral path is on and maxReduction is above 0; a
    // maximum of 0 or -1 leaves the signal alone, as does a maximum of 100 without the spectral
    // path.
    for (const Row& row : {Row{false, 100.0f, false}, Row{true, 0.0f, false},
                           Row{true, -1.0f, false}, Row{true, 100.0f, true}}) {
        SCOPED_TRACE(testing::Message() << row.spectral << " " << row.maxReduction);
        fill(1.0f, 0.1f, n); // the signal is far over its reference
        const auto before = signal;
        clipSignal(9, false, row.spectral, 1.0f, row.maxReduction);
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                largest =
                    std::max(largest, std::fabs(signal[c * kPlane + i] - before[c * kPlane + i]));
        // The two limits lie far apart on material made for a peak of 20000: rounding stays below
        // 0.05, while a real reduction has to exceed 10.
        if (row.changes)
            EXPECT_GT(largest, 10.0f);
        else
            EXPECT_LT(largest, 0.05f);
    }
    // Overflowed samples are dropped on every path: 4e8 and more become 0,
    // in the vector steps and in the samples after them.
    for (const auto& [vector, eightLanes] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(testing::Message() << vector << eightLanes);
        dsptest::VectorPathScope scope(vector);
        dsptest::Avx2PathScope lanes(eightLanes);
        std::fill(signal.begin(), signal.end(), 0.0f);
        // A reference above every sample, together with a maximum reduction of 0, leaves the drop
        // of overflowed samples as the only expected change.
        std::fill(reference.begin(), reference.end(), 1e9f);
        signal[3] = 4.5e8f;
        signal[4] = 3.0e8f;
        signal[kPlane + 509] = -4.0e8f;
        clipSignal(9, false, true, 1.0f, 0.0f);
        EXPECT_EQ(signal[3], 0.0f);
        // Below 4e8 the sample must survive. Neighbouring floats are 32 apart at this size, so the
        // tolerance of 1000 covers a few rounding steps.
        EXPECT_NEAR(signal[4], 3.0e8f, 1e3f);
        EXPECT_EQ(signal[kPlane + 509], 0.0f);
    }
}

// The whole-block step transforms a reference on the 64-byte alignment where
// it lies and one off it from a copy: both give the same floats, and the
// reference is kept either way.
TEST_F(ClipSignalTest, AReferenceOffTheAlignmentGivesTheSameLimit) {
    fill(1.0f, 0.5f, kN);
    const auto input = signal;
    std::vector<float> storage(2 * kPlane + 32);
    // How far the storage lies past a 64-byte boundary, in floats, from 0 to 15. With 4, the start
    // moves 12 floats forward; with 0 it moves a full 16, which is aligned as well. Start and
    // offset use at most 17 of the 32 spare floats.
    const auto past = reinterpret_cast<std::uintptr_t>(storage.data()) % 64 / sizeof(float);
    float* aligned = storage.data() + (16 - past); // the next 64-byte boundary (floats are 4 bytes)
    std::vector<float> results[2];
    for (const int offset : {0, 1}) {
        SCOPED_TRACE(offset);
        float* r = aligned + offset;
        std::copy(reference.begin(), reference.end(), r);
        // The call below overwrites the signal, so each offset starts from the saved input.
        signal = input;
        clip.clipSignal(rig.frame.buffers, rig.jobs, kOrder, rig.work.data(), signal.data(), r,
                        false, 1, 2, -1, -1, false, 1.0f, 1.125f, 1.25f, -1.0f);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), r));
        results[offset] = signal;
    }
    // Without this, two runs that both did nothing would pass the comparison that follows.
    EXPECT_NE(results[0], input);
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)),
              0);
}

} // namespace
