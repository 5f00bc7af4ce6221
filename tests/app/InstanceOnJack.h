#pragma once
// The processing instance on the sound-card layer of a JACK server (dummy
// driver) with a JACK peer that plays a test signal into its inputs and
// records its outputs; the instance ring is drained by a worker of the
// test's own, as the application's audio worker drains it, and may hand the
// instance a second input (the microphone console's) with every block.
#ifdef LUMIVOX_HAVE_JACK
#include "app/CommonInstance.h"
#include "app/RingReader.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/InstanceRing.h"
#include "audio_io/SCManager.h"
#include "audio_io/SoundCardLayer.h"
#include "platform/Fft.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"
#include "../audio_io/JackHarness.h"
#include "../audio_io/LayerOnJack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jacktest {

inline constexpr int kRate = 44100; ///< the instance's factory processing rate

/// Energy of the recording between `lo` and `hi` Hz over a Hann-windowed
/// stretch of 2^15 frames from `from` on.
inline double bandEnergy(const std::vector<float>& x, long from, float lo, float hi) {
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

class InstanceOnJack {
public:
    /// A sample of a channel at a frame.
    using Source = std::function<float(int channel, long frame)>;

    /// Whether a recording holds what a test needs (polled while it records).
    using Enough = std::function<bool(const JackPeer&)>;

    /// Runs the instance with `source` on the main inputs and `second` (when
    /// given) on the second input, recording `seconds`, or less once
    /// `enough` (when given) holds: peer.recorded() tells how much. `configure`
    /// sets the instance up before its settings are published. False with
    /// `why` when no server could be started or reached.
    bool run(const std::function<void(CommonInstance&)>& configure, Source source, double seconds,
             std::string& why, Source second = {}, const Enough& enough = {}) {
        if (!platform::initFftSpecs() || !server_.start(kRate, 1024, why)) {
            return false;
        }
        InstanceSetup setup;
        setup.ring = &ring_;
        instance_ = std::make_unique<CommonInstance>(setup, false, false);
        if (!instance_->valid()) {
            ADD_FAILURE() << "the processing instance could not be made";
            why = "no instance";
            return false;
        }
        configure(*instance_);
        instance_->applyInstanceSettings();
        instance_->updateBlockConfiguration(float(kRate));
        if (!peer.open(server_.name, seconds)) {
            why = "the test's JACK client could not connect";
            return false;
        }
        peer.source = std::move(source);
        second_ = std::move(second);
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
        EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_"))
            << "the processor's JACK ports did not appear";
        peer.arm(0.1);
        const long wanted = long(peer.capture[0].size());
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(int(seconds * 1000) + 10000);
        while (peer.recorded() < wanted && std::chrono::steady_clock::now() < end &&
               !(enough && enough(peer)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
        stop_ = true;
        worker_.join();
        closePeerThenStopLayer(peer, layer);
        server_.stop();
        return true;
    }

    /// The instance's folder (its HOME and working directory).
    const std::filesystem::path& folder() const { return dir_.path(); }

    JackPeer peer;

private:
    void drain() {
        std::vector<float> block(2 * 32768);
        std::vector<float> second(2 * 32768);
        long framesSinceDisplay = 0;
        long frame = 0;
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
                if (second_) {
                    for (long i = 0; i < count; ++i)
                        second[std::size_t(i)] =
                            second_(int(i % header.channels), frame + i / header.channels);
                }
                frame += header.frames;
                instance_->setChannelCount(header.channels);
                // The display flag as the block entry raises it, 43.75 times a second.
                framesSinceDisplay += header.frames;
                const bool display = framesSinceDisplay * 43.75 >= header.sampleRate;
                if (display)
                    framesSinceDisplay = 0;
                instance_->processInterleaved(block.data(), display, header.frames,
                                              second_ ? second.data() : nullptr,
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
    Source second_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
};

} // namespace jacktest
#endif
