// The whole layer on a fake host: input device -> input route -> instance ring
// -> loopback instance -> output route -> output device.

#include "FakeRig.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCSplitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

/// A repeatable noise sample in -0.5 .. 0.5 for frame `i`.
float noise(long i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xFFFF) / 65535.0f - 0.5f;
}

/// The lag at which `out` repeats `signal` exactly from frame `from` on, -1 if none.
long findLag(const std::vector<float>& out, long from, long maxLag,
             const std::function<float(long)>& signal) {
    for (long lag = 0; lag < maxLag; ++lag) {
        bool match = true;
        for (long i = from; i < from + 2000 && match; ++i) {
            match = std::fabs(out[i] - signal(i - lag)) < 1e-5f;
        }
        if (match) {
            return lag;
        }
    }
    return -1;
}

} // namespace

TEST(SoundCardPipeline, PassesAudioThroughWithTheChannelMappingAndAFixedLatency) {
    struct Case {
        int left;
        int right;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(testing::Message() << "output pair " << c.left << "," << c.right);
        FakeRig rig;
        FakePortAudioHost::Device d;
        d.name = "Fake Duplex (A)";
        const int dev = rig.fake.host.addDevice(d);
        rig.io().deviceSelection[2] = dev;
        rig.io().deviceSelection[4] = dev;
        rig.io().channelPairs[4][0] = c.left;
        rig.io().channelPairs[4][1] = c.right;
        rig.io().routeLatency[4] = 0.1f;
        rig.attach();

        std::vector<float> out[2];
        std::vector<FakeRig::StreamClock> clocks(2);
        clocks[0].device = dev;
        clocks[0].input = true;
        clocks[1].device = dev;
        rig.run(
            3.0, clocks,
            [](int ch, long i) { return ch == 0 ? noise(i) : -0.5f * noise(i); },
            [&](int ch, long i, float v) {
                out[ch].resize(std::max<std::size_t>(out[ch].size(), i + 1));
                out[ch][i] = v;
            });

        ASSERT_GT(out[0].size(), 100000u);
        auto left = [](long i) { return i < 0 ? 0.0f : noise(i); };
        auto right = [](long i) { return i < 0 ? 0.0f : -0.5f * noise(i); };
        // Output channel c.left carries the instance's left signal.
        const long lag = findLag(out[c.left], 88200, 20000, left);
        ASSERT_GE(lag, 0) << "the left signal is not on output channel " << c.left;
        EXPECT_EQ(findLag(out[c.right], 88200, 20000, right), lag);
        // The output ring holds its target fill; the input block that is being
        // read while the ring syncs is already counted in it.
        SCSampleBuffers* set = rig.connection().splitter(2)->target(0).active();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->offset, 4864); // 0.1 s rounded up to whole 256-frame callbacks, plus one
        EXPECT_GE(lag, set->offset - 2 * 256);
        EXPECT_LE(lag, set->offset + 256);
        // The output's delay as the displays take it is the lag the audio
        // has, within a callback; an output that does not play has none.
        EXPECT_NEAR(rig.io().outputDelay(4) * 44100.0f, static_cast<float>(lag), 256.0f);
        EXPECT_EQ(rig.io().outputDelay(0), -1.0f);
        // Displays in step with the normal output lag by its delay; with the
        // input, the FM or the monitoring output (neither plays), not at all.
        EXPECT_EQ(rig.io().displaySyncDelay(1), rig.io().outputDelay(4));
        for (int setting : {0, 2, 3, 4})
            EXPECT_EQ(rig.io().displaySyncDelay(setting), 0.0f) << setting;
    }
}

namespace {

struct DriftRun {
    float minFill = 10.0f;
    float maxFill = -10.0f;
    float firstFill = -1.0f;
    float lastFill = -1.0f;
    double worstResidual = 0.0;
    long outputSamples = 0;
    float correction = 1.0f;
    bool following = false; ///< the main input's follow ran in the last cycle
};

/// Input device A at 44.1 kHz, output device B whose clock runs `ppm` fast,
/// for `seconds` of audio; the main input's drift mode is `mode`. The
/// instance counts `queued` frames more than it holds, as a chain holds its
/// block and look-ahead: the output ring is placed that much below its target.
DriftRun runDrift(double ppm, double seconds, int mode, int queued = 0) {
    FakeRig rig;
    rig.instance.framework().addQueuedFrames(queued);
    FakePortAudioHost::Device in;
    in.name = "Fake In (A)";
    in.maxOutputs = 0;
    FakePortAudioHost::Device out;
    out.name = "Fake Out (B)";
    out.maxInputs = 0;
    const int inDev = rig.fake.host.addDevice(in);
    const int outDev = rig.fake.host.addDevice(out);
    rig.io().deviceSelection[2] = inDev;
    rig.io().deviceSelection[4] = outDev;
    rig.io().routeLatency[4] = 0.1f;
    rig.instance.ioState().routeControl[0].mode = mode;
    rig.attach();

    std::vector<FakeRig::StreamClock> clocks(2);
    clocks[0].device = inDev;
    clocks[0].input = true;
    clocks[1].device = outDev;
    clocks[1].rate = 44100.0 * (1.0 + ppm * 1e-6);

    DriftRun result;
    const double w = 2.0 * M_PI * 441.0 / 44100.0;
    // For a sine, x[n-1] + x[n+1] = 2 cos(w) x[n]; a glitch breaks that.
    float history[2] = {0.0f, 0.0f};
    rig.run(
        seconds, clocks, [&](int, long i) { return 0.5f * static_cast<float>(std::sin(w * i)); },
        [&](int ch, long i, float v) {
            if (ch != 0) {
                return;
            }
            ++result.outputSamples;
            if (rig.now() > 5.0) {
                const double residual = history[0] + v - 2.0 * std::cos(w) * history[1];
                result.worstResidual = std::max(result.worstResidual, std::fabs(residual));
            }
            history[0] = history[1];
            history[1] = v;
            (void)i;
        },
        [&] {
            if (rig.now() < 20.0) {
                return;
            }
            float fill = 0.0f;
            int status = 0;
            rig.io().outputFillLevel(4, fill, status);
            result.minFill = std::min(result.minFill, fill);
            result.maxFill = std::max(result.maxFill, fill);
            if (result.firstFill < 0.0f) {
                result.firstFill = fill;
            }
            result.lastFill = fill;
        });
    result.correction = rig.instance.ioState().routeStatus[0].correction;
    result.following = rig.io().followRunning[InstanceIo::kFollowMainInput];
    return result;
}

} // namespace

TEST(SoundCardPipeline, DriftControlHoldsTheOutputFillAgainstAClockHundredPpmOff) {
    const DriftRun corrected = runDrift(100.0, 300.0, 0);
    const DriftRun uncorrected = runDrift(100.0, 300.0, 2);
    // Corrected: the output ring stays near its target (0.5) and the signal
    // has no discontinuity; the correction stays inside its clamps.
    EXPECT_GT(corrected.minFill, 0.43f);
    EXPECT_LT(corrected.maxFill, 0.57f);
    EXPECT_LT(corrected.worstResidual, 1e-3);
    EXPECT_GE(corrected.correction, 1.0f / 1.01f);
    EXPECT_LE(corrected.correction, 1.01f);
    EXPECT_LT(corrected.correction, 1.0f); // the output runs fast: produce more
    // The settings pages see which follow acts.
    EXPECT_TRUE(corrected.following);
    EXPECT_FALSE(uncorrected.following);
    // Uncorrected, the same clocks drain the ring steadily (the test can tell).
    EXPECT_LT(uncorrected.lastFill, 0.38f);
    EXPECT_LT(uncorrected.worstResidual, 1e-3);
}

// A chain ahead of the output ring (its block and look-ahead, here 50 ms of
// the ring's 100 ms) places the ring below its target by what it holds. The
// input's correction steers the path to what it held at that placement, so
// the ring keeps its placed fill (0.5 shown). Steered to the ring's whole
// target instead, it would resample the chain's share into the ring on top:
// the delay grows by it and the ring reads near twice its fill (0.9), where
// "Restart if above" would restart it.
TEST(SoundCardPipeline, DriftControlKeepsTheFillThePlacementGaveWithAChainAhead) {
    const DriftRun run = runDrift(100.0, 120.0, 0, 2205);
    EXPECT_GT(run.minFill, 0.43f);
    EXPECT_LT(run.maxFill, 0.57f);
    EXPECT_LT(run.worstResidual, 1e-3);
    EXPECT_LT(run.correction, 1.0f); // the output's clock is still followed
}

// The processing side stalls for longer than the output ring holds, as on a
// loaded machine, then catches up. Nothing is counted while the ring holds
// enough; each callback that finds it empty counts an output underflow. The
// output fades out where the ring runs empty and stays silent; the layer then
// starts the output over (a fresh ring, its fade-in), and the switch to the
// fresh ring makes no step either; the programme comes back at its latency.
TEST(SoundCardPipeline, AStalledProcessingSideIsCountedAndFadesOutAndBackIn) {
    DuplexCardRig rig;
    rig.attach();
    // Never near zero, so a step to silence shows; no repeat within the lags
    // searched.
    auto programme = [](long i) {
        const double t = static_cast<double>(i) / 44100.0;
        return i < 0 ? 0.0f
                     : 0.6f + 0.15f * static_cast<float>(std::sin(2.0 * M_PI * 50.0 * t)) +
                           0.15f * static_cast<float>(std::sin(2.0 * M_PI * 37.0 * t));
    };
    const float programmeStep =
        0.15f * 2.0f * static_cast<float>(M_PI) * (50.0f + 37.0f) / 44100.0f;
    std::vector<float> out;
    auto pass = [&](double seconds) {
        rig.run(
            seconds, rig.clocks, [&](int ch, long i) { return ch == 0 ? programme(i) : 0.0f; },
            [&](int ch, long i, float v) {
                if (ch == 0) {
                    out.resize(std::max<std::size_t>(out.size(), i + 1));
                    out[i] = v;
                }
            });
    };
    pass(3.0);
    SCPortAudioDevice* card = rig.device() ? rig.device()->asPortAudioDevice() : nullptr;
    ASSERT_NE(card, nullptr);
    auto underflows = [&] { return card->outputRecord->underflows.load(); };
    EXPECT_EQ(underflows(), 0);
    const long lag = findLag(out, 88200, 20000, programme);
    ASSERT_GT(lag, 0);

    const long stallAt = static_cast<long>(out.size());
    rig.processingHeld = true;
    pass(0.4);
    rig.processingHeld = false;
    const long backAt = static_cast<long>(out.size());
    // The ring held the latency's frames when the stall began: every callback
    // that began after them found it empty.
    const int frames = rig.clocks[1].frames;
    const long emptyFrom = stallAt + lag;
    EXPECT_NEAR(underflows(), (backAt - emptyFrom + frames - 1) / frames, 1);
    // A few more while the processing catches up; the layer then starts the
    // output over, and the stream's close reports what it counted.
    testing::internal::CaptureStderr();
    pass(1.0);
    const std::string said = testing::internal::GetCapturedStderr();
    int reported = -1;
    const std::size_t at = said.find("Soundcard output saw ");
    ASSERT_NE(at, std::string::npos) << said;
    std::sscanf(said.c_str() + at, "Soundcard output saw %d underflows", &reported);
    EXPECT_GE(reported, (backAt - emptyFrom) / frames);
    EXPECT_LE(reported, (backAt - emptyFrom) / frames + 0.1 * 44100 / frames);
    // None in the stream that runs after it.
    pass(2.0);
    EXPECT_EQ(underflows(), 0);

    // Silent within the dropout; the programme back at its latency once the
    // fresh ring's fade-in is over.
    for (long j = emptyFrom + 200; j < backAt; ++j) {
        ASSERT_EQ(out[j], 0.0f) << "frame " << j;
    }
    EXPECT_EQ(findLag(out, backAt + 66150, 20000, programme), lag);
    // No step beyond the programme's own and a fade's slope.
    const float fadeStep = 0.9f / static_cast<float>(std::lround(kRingFadeSeconds * 44100.0));
    float worst = 0.0f;
    long worstAt = -1;
    for (long j = lag + 1; j < static_cast<long>(out.size()); ++j) {
        if (std::fabs(out[j] - out[j - 1]) > worst) {
            worst = std::fabs(out[j] - out[j - 1]);
            worstAt = j;
        }
    }
    EXPECT_LE(worst, programmeStep + fadeStep + 1e-5f) << "at frame " << worstAt;
}
