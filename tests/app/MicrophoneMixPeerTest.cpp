// The microphone chain's mix heard end to end: the processing instance on the
// sound-card layer of a JACK server (dummy driver), its settings from a
// settings file through the parameter set and the publish step. A tone on the
// second input (the microphone console's) comes out of the main output while
// microphone 1 is on, scaled by microphone 1's level, and is gone with
// microphone 1 off.
#ifdef LUMIVOX_HAVE_JACK
#include "app/CommonInstance.h"
#include "app/RingReader.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/InstanceRing.h"
#include "audio_io/SCManager.h"
#include "audio_io/SoundCardLayer.h"
#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/sync/SettingsPasses.h"
#include "platform/Fft.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"
#include "../audio_io/JackHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTone = 1000.0; ///< Hz, on the second input only

float tone(long t) { return 0.25f * float(std::sin(2.0 * M_PI * kTone * t / kRate)); }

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

/// One run: silence on the main input from the JACK peer, the tone on the
/// second input (handed to the instance with every block as the application
/// hands input 2's samples), the main output recorded.
class MicrophoneRun {
public:
    /// `settings`: the microphone section of the settings file. False with
    /// `why` when no server could be started or reached.
    bool run(const std::string& settings, double seconds, std::string& why) {
        if (!platform::initFftSpecs() || !server_.start(kRate, 1024, why))
            return false;
        InstanceSetup setup;
        setup.ring = &ring_;
        instance_ = std::make_unique<CommonInstance>(setup, false, false);
        if (!instance_->valid()) {
            why = "no instance";
            return false;
        }
        Common& common = *instance_->common();
        ParSet set(&common, nullptr);
        const std::string file = (dir_.path() / "mic.qks").string();
        std::ofstream(file) << settings;
        EXPECT_TRUE(loadSettings(set, false, file.c_str(), ID_SAVE_TOTALINI));
        setParamNumber(set.param(PARAM_INPUT2_Enabled), 1);
        setParamNumber(set.param(PARAM_INPUT2_Mode), 0); // the microphone console
        paramsToModel(set, common);
        instance_->applyInstanceSettings();
        instance_->updateBlockConfiguration(float(kRate));
        if (!peer.open(server_.name, seconds)) {
            why = "the test's JACK client could not connect";
            return false;
        }
        peer.source = [](int, long) { return 0.0f; };
        SCManager manager;
        SoundCardLayer layer(manager);
        EXPECT_TRUE(layer.start());
        worker_ = std::thread([this] { drain(); });
        SCInstance* sc = instance_->soundCardInstance();
        EXPECT_NE(sc, nullptr);
        EXPECT_TRUE(sc && layer.attachInstance(*sc, nullptr));
        if (sc)
            sc->io().slowFadeIn = false;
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

    /// The tone's level at the main output (left), relative to full scale.
    double toneEnergy() const {
        const std::vector<float>& out = peer.capture[0];
        const long from = long(out.size()) - (1L << 15) - 1000;
        EXPECT_GT(from, kRate);
        return bandEnergy(out, std::max(from, 0L), 950.0f, 1050.0f);
    }

    JackPeer peer;

private:
    void drain() {
        std::vector<float> block(2 * 32768);
        std::vector<float> second(2 * 32768);
        long framesSinceDisplay = 0;
        long t = 0;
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
                for (long i = 0; i < count; ++i)
                    second[std::size_t(i)] = tone(t + i / header.channels);
                t += header.frames;
                instance_->setChannelCount(header.channels);
                framesSinceDisplay += header.frames;
                const bool display = framesSinceDisplay * 43.75 >= header.sampleRate;
                if (display)
                    framesSinceDisplay = 0;
                instance_->processInterleaved(block.data(), display, header.frames, second.data(),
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

std::string microphoneSection(bool on, double level) {
    return std::string("[Microphone]\nUse channels=Stereo\nMic 1 enabled=") + (on ? "1" : "0") +
           "\nMic 1 level=" + std::to_string(level) + "\nMic 2 enabled=0\n";
}

TEST(MicrophoneMixPeer, MicrophoneOneCarriesTheSecondInputAtItsLevel) {
    struct Case {
        bool on;
        double level;
        double energy = 0.0;
    } cases[] = {{true, 1.0}, {true, 0.5}, {false, 1.0}};
    for (Case& c : cases) {
        MicrophoneRun run;
        std::string why;
        if (!run.run(microphoneSection(c.on, c.level), 4.0, why))
            GTEST_SKIP() << why;
        c.energy = run.toneEnergy();
    }
    const double full = cases[0].energy;
    ASSERT_GT(full, 0.0) << "no tone at the main output";
    // Half the level is half the amplitude: -6 dB.
    EXPECT_NEAR(10.0 * std::log10(cases[1].energy / full), 20.0 * std::log10(0.5), 0.5);
    // Microphone 1 off removes the tone.
    EXPECT_LT(cases[2].energy, 1e-6 * full);
}

} // namespace
#endif
