// The highs generator and the Bass Exciter heard end to end: the processing
// instance on the sound-card layer of a JACK server (dummy driver), the rest
// of the chain at factory settings and the features' records written
// directly. Music low-passed near 9 kHz comes back with new content above
// the working frequency and as it was below it; a bass tone comes back with
// its second and third harmonics.
#ifdef LUMIVOX_HAVE_JACK
#include "app/CommonInstance.h"
#include "app/RingReader.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/InstanceRing.h"
#include "audio_io/SCManager.h"
#include "audio_io/SoundCardLayer.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"
#include "../audio_io/JackHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100; ///< the instance's factory processing rate

/// Energy of the recording between `lo` and `hi` Hz over a Hann-windowed
/// stretch of 2^15 frames from `from` on.
double bandEnergy(const std::vector<float>& x, long from, float lo, float hi) {
    constexpr int kOrder = 15, kN = 1 << kOrder;
    std::vector<float> buf(kN + 2, 0.0f);
    for (int i = 0; i < kN && from + i < static_cast<long>(x.size()); ++i)
        buf[i] = x[from + i] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kN));
    platform::fftForwardInPlace(platform::fftSpec(kOrder), buf.data(), nullptr);
    double e = 0.0;
    for (int k = 0; k <= kN / 2; ++k) {
        const float f = float(k) * kRate / kN;
        if (f >= lo && f < hi)
            e += double(buf[2 * k]) * buf[2 * k] + double(buf[2 * k + 1]) * buf[2 * k + 1];
    }
    return e;
}

/// A stretch of 2^15 frames in the second half of the recording that no
/// xrun cut (a loaded machine drops periods, which would take energy out of
/// every band); -1 when there is none.
long cleanStretch(const JackPeer& peer) {
    const long n = long(peer.capture[0].size());
    return stretchWithoutXrun(peer, peer.cycles(), n / 2, n - 1000, 1L << 15);
}

/// The instance on a JACK server with a peer that plays `source` and records
/// the normal output, the instance ring drained by a worker of the test's own
/// as the application's audio worker drains it.
class HighsOnJack {
public:
    /// False with `why` when no server could be started or reached.
    bool run(const std::function<void(chain::ChainSettings&)>& configure,
             std::function<float(int, long)> source, double seconds, std::string& why) {
        if (!platform::initFftSpecs() || !server_.start(kRate, 1024, why)) {
            return false;
        }
        InstanceSetup setup;
        setup.ring = &ring_;
        instance_ = std::make_unique<CommonInstance>(setup, false, false);
        if (!instance_->valid()) {
            why = "no instance";
            return false;
        }
        configure(*instance_->common()->processingSettings);
        instance_->applyInstanceSettings();
        instance_->updateBlockConfiguration(float(kRate));
        if (!peer.open(server_.name, seconds)) {
            why = "the test's JACK client could not connect";
            return false;
        }
        peer.source = std::move(source);
        SCManager manager;
        SoundCardLayer layer(manager);
        EXPECT_TRUE(layer.start());
        worker_ = std::thread([this] { drain(); });
        SCInstance* sc = instance_->soundCardInstance();
        EXPECT_NE(sc, nullptr);
        EXPECT_TRUE(sc && layer.attachInstance(*sc, nullptr));
        if (sc) {
            sc->io().slowFadeIn = false;
        }
        bool connected = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!connected && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connected = peer.connect("lumivox:in_", "lumivox:out_");
        }
        EXPECT_TRUE(connected) << "the processor's JACK ports did not appear";
        peer.arm(0.1);
        const long wanted = long(peer.capture[0].size());
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(int(seconds * 1000) + 10000);
        while (peer.recorded() < wanted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
        stop_ = true;
        worker_.join();
        layer.stop();
        peer.close();
        server_.stop();
        return true;
    }

    JackPeer peer;

private:
    void drain() {
        std::vector<float> block(2 * 32768);
        long framesSinceDisplay = 0;
        while (!stop_) {
            if (ring_.unread(kAudioReader) == 0) {
                ring_.workerWake[kAudioReader].waitFor(std::chrono::milliseconds(50));
                continue;
            }
            const int read = ring_.readPos[kAudioReader].load(std::memory_order_acquire);
            const int unread = ring_.unread(kAudioReader);
            const InstanceRing::BlockInfo header = ring_.blockInfo[read];
            const long count = long(header.frames) * header.channels;
            if (header.frames > 0 && count <= unread && count <= long(block.size())) {
                copyRingSamples(ring_, read, int(count), block.data(), nullptr);
                instance_->setChannelCount(header.channels);
                // The display flag as the block entry raises it, 43.75 times a second.
                framesSinceDisplay += header.frames;
                const bool display = framesSinceDisplay * 43.75 >= header.sampleRate;
                if (display)
                    framesSinceDisplay = 0;
                instance_->processInterleaved(block.data(), display, header.frames, nullptr,
                                              float(header.sampleRate));
                ring_.readPos[kAudioReader].store((read + int(count)) & InstanceRing::kMask,
                                                  std::memory_order_release);
            } else {
                ring_.readPos[kAudioReader].store((read + unread) & InstanceRing::kMask,
                                                  std::memory_order_release);
            }
            ring_.room.signal();
            ring_.workerDrained[kAudioReader].signal();
        }
    }

    testsupport::TempDir dir_;
    testsupport::ScopedWorkingDirectory cwd_{dir_.path()};
    testsupport::ScopedHome home_{dir_.path().string()};
    JackServer server_;
    InstanceRing ring_;
    std::unique_ptr<CommonInstance> instance_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
};

/// Steady partials of three voices below `top` Hz, about -10 dBFS in all.
float music(long t, float top) {
    double v = 0.0;
    for (double f0 : {110.0, 164.8, 246.9}) {
        for (int h = 1; f0 * h < top; ++h)
            v += 0.03 / h * std::sin(2.0 * M_PI * f0 * h * t / kRate + 0.7 * h);
    }
    return float(v);
}

TEST(HighsEnhancersPeer, LowPassedMusicGainsHighsAboveTheWorkingFrequencyAndKeepsTheRest) {
    HighsOnJack run;
    std::string why;
    const double seconds = 8.0;
    if (!run.run(
            [](chain::ChainSettings& s) {
                s.highs.on = 1;
                s.highs.blockDuringShapeCollection = 1;
            },
            [](int, long t) { return music(t, 8800.0f); }, seconds, why)) {
        GTEST_SKIP() << why;
    }
    const std::vector<float>& out = run.peer.capture[0];
    std::vector<float> in(out.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = music(long(i), 8800.0f);
    const long from = cleanStretch(run.peer);
    if (from < 0)
        GTEST_SKIP() << "every stretch was cut by an xrun (" << run.peer.xruns << "): too loaded for real time";
    const double inBelow = bandEnergy(in, from, 100.0f, 8500.0f);
    const double outBelow = bandEnergy(out, from, 100.0f, 8500.0f);
    const double inAbove = bandEnergy(in, from, 9400.0f, 20000.0f);
    const double outAbove = bandEnergy(out, from, 9400.0f, 20000.0f);
    EXPECT_NEAR(10.0 * std::log10(outBelow / inBelow), 0.0, 1.0);
    EXPECT_GT(outAbove, 1e3 * inAbove);
    EXPECT_GT(outAbove, 1e-5 * inBelow);
}

TEST(HighsEnhancersPeer, ABassToneGainsItsSecondAndThirdHarmonicsFromTheBassExciter) {
    HighsOnJack run;
    std::string why;
    const auto tone = [](int, long t) {
        return 0.3f * float(std::sin(2.0 * M_PI * 100.0 * t / kRate));
    };
    if (!run.run(
            [](chain::ChainSettings& s) {
                s.endHighs.on = 1;
                s.endHighs.maximumWorkingAbove = 60.0f;
                s.endHighs.rangeLow = 300.0f;
                s.endHighs.rangeHigh = 400.0f;
                s.endHighs.blockDuringShapeCollection = 1;
            },
            tone, 5.0, why)) {
        GTEST_SKIP() << why;
    }
    const std::vector<float>& out = run.peer.capture[0];
    const long from = cleanStretch(run.peer);
    if (from < 0)
        GTEST_SKIP() << "every stretch was cut by an xrun (" << run.peer.xruns << "): too loaded for real time";
    const double fundamental = bandEnergy(out, from, 90.0f, 110.0f);
    const double second = bandEnergy(out, from, 190.0f, 210.0f);
    const double third = bandEnergy(out, from, 290.0f, 310.0f);
    const double between = bandEnergy(out, from, 230.0f, 270.0f);
    EXPECT_GT(fundamental, 0.0);
    EXPECT_GT(second, 1e-6 * fundamental);
    EXPECT_GT(third, 1e-7 * fundamental);
    EXPECT_GT(second, 100.0 * between);
    EXPECT_GT(third, 100.0 * between);
}

} // namespace
#endif
