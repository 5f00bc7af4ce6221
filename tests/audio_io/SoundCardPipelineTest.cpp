// The whole layer on a fake host: input device -> input route -> instance ring
// -> loopback instance -> output route -> output device.

#include "FakeRig.h"

#include "audio_io/SCSplitter.h"

#include <gtest/gtest.h>

#include <cstdint>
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
};

/// Input device A at 44.1 kHz, output device B whose clock runs `ppm` fast,
/// for `seconds` of audio; the main input's drift mode is `mode`.
DriftRun runDrift(double ppm, double seconds, int mode) {
    FakeRig rig;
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
    // Uncorrected, the same clocks drain the ring steadily (the test can tell).
    EXPECT_LT(uncorrected.lastFill, 0.38f);
    EXPECT_LT(uncorrected.worstResidual, 1e-3);
}
