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
