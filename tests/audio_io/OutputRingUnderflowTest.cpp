// An output ring whose writer falls behind the sound card: the real writer
// (InstanceIo::writeOutputBlock) and the real output callback on the fake host,
// driven by hand, block by block.

#include "FakePortAudioHost.h"
#include "TestDevices.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCPortAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;

/// The left channel's programme: never near zero, so a step to silence shows.
float programme(long i) {
    return 0.6f + 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 50.0 * i / kRate));
}
/// The largest step the programme itself makes from one frame to the next.
constexpr float kProgrammeStep = 0.3f * 2.0f * static_cast<float>(M_PI) * 50.0f / kRate;
/// The programme lies between 0.3 and 0.9 (kProgrammePeak).
constexpr float kProgrammePeak = 0.9f;

/// A duplex card on the fake host whose output pair 0/1 is fed by output
/// route 2 of instance 0; the right channel carries half the left.
struct RingRig {
    ScopedFakeHost fake;
    ConnectionRig rig;
    SCPortAudioDevice* device = nullptr;
    SCSplitter::Subtarget* target = nullptr;
    FakePortAudioHost::Stream* stream = nullptr;
    std::unique_ptr<float[]> planes{new float[2 * InstanceIo::kPlaneStride]()};
    long written = 0;
    /// The programme's sign: a rig of the other sign plays a far-away signal.
    float sign = 1.0f;
    std::vector<float> left, right;

    explicit RingRig(float latencySeconds) {
        FakePortAudioHost::Device d;
        d.name = "Card";
        d.defaultRate = kRate;
        const int index = fake.host.addDevice(d);
        device = rig.add(new SCPortAudioDevice(&rig.manager));
        device->createStream(index, 0, 1, 0, 1024);
        device->sampleRate.reset(kRate);
        device->openState.reset(true);
        device->startState.reset(true);
        device->SCOutputDevice::transferReset = true;
        for (int c = 0; c < 2; ++c) {
            device->channelOwner[c].pending = SCChannelOwner{0, 2, 0};
        }
        device->commitOwners();
        target = &rig.output(2).target(0);
        target->device = device;
        target->valid = true;
        target->leftChannel.reset(0);
        target->rightChannel.reset(1);
        target->latency.pending = latencySeconds;
        target->needsPrepare = true;
        rig.output(2).prepareBuffers(rig.connection);
        EXPECT_TRUE(openPortAudioOutput(*device->outputRecord, kRate, 2, 0, 1024));
        EXPECT_TRUE(startPortAudioOutput(*device->outputRecord));
        stream = fake.host.streams().back().get();
    }
    SCSampleBuffers& set() { return *target->active(); }
    int underflows() { return device->outputRecord->underflows.load(); }

    /// The collect side hands over the next `frames` frames of the programme.
    void write(int frames) {
        float* l = planes.get();
        float* r = l + InstanceIo::kPlaneStride;
        for (int i = 0; i < frames; ++i) {
            l[i] = sign * programme(written + i) * 32768.0f;
            r[i] = 0.5f * l[i];
        }
        rig.instance.io().writeOutputBlock(4, 2, planes.get(), frames, frames, 0);
        written += frames;
    }
    /// One callback of the card.
    void play(int frames) {
        std::vector<float> data(2 * static_cast<std::size_t>(frames));
        stream->run(frames, data.data());
        for (int j = 0; j < frames; ++j) {
            left.push_back(data[2 * j]);
            right.push_back(data[2 * j + 1]);
        }
    }
};

} // namespace

// The writer stops for some callbacks, then hands over every block it owes at
// once, as the collect side does after a stall. Each callback that runs the
// ring empty counts one underflow; the output fades out where the ring runs
// empty, stays silent, and fades back in on the programme, which goes on in
// time (the frames due during the dropout are lost, not delayed).
TEST(OutputRingUnderflow, AnEmptyRingIsCountedFadesOutAndFadesBackIn) {
    struct Case {
        const char* what;
        int frames;  ///< per callback, and per block of the writer
        int stalled; ///< callbacks the writer misses
    };
    const Case cases[] = {
        {"runs empty late in a callback: the fade ends on the ring's last sample", 256, 3},
        {"runs empty early in a callback: its last sample fades out after it", 431, 4},
        {"drained exactly at every callback's end, then empty for whole callbacks", 481, 3},
        {"empty for only the end of one callback", 256, 1},
        {"callbacks shorter than the fade: the writer is back before it ends", 64, 8},
        {"a long dropout", 128, 40},
    };
    const int fade = static_cast<int>(std::lround(kRingFadeSeconds * kRate));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingRig ring(0.01f);
        // Steady running: a block before each callback. The first callback
        // places the write position a target fill ahead of the reader.
        ring.set().enabled = true;
        ring.play(c.frames);
        const long lag = ring.set().offset;
        ASSERT_EQ(ring.set().writePos.load(), lag);
        ASSERT_GE(lag, c.frames);
        for (int i = 0; i < 20; ++i) {
            ring.write(c.frames);
            ring.play(c.frames);
        }
        EXPECT_EQ(ring.underflows(), 0) << "counted while the ring held enough";

        const long stopAt = static_cast<long>(ring.left.size());
        int held = ring.set().dataEnd.load() - ring.set().readPos.load();
        if (held < 0) {
            held += ring.set().size;
        }
        EXPECT_EQ(held, lag - c.frames);
        for (int i = 0; i < c.stalled; ++i) {
            ring.play(c.frames);
        }
        const long backAt = static_cast<long>(ring.left.size());
        ring.write(c.frames * c.stalled);
        for (int i = 0; i < 20 + fade / c.frames; ++i) {
            ring.write(c.frames);
            ring.play(c.frames);
        }

        // Every stalled callback that went past what the ring held ran empty,
        // and only those.
        int empty = 0;
        for (int i = 1; i <= c.stalled; ++i) {
            empty += i * c.frames > held ? 1 : 0;
        }
        EXPECT_EQ(ring.underflows(), empty);

        const std::vector<float>& out = ring.left;
        const long emptyAt = stopAt + held;
        // The callback in which the ring ran empty, and where its fade ends.
        const long emptyCallback = stopAt + held / c.frames * c.frames;
        const long silentFrom = std::max(emptyAt, emptyCallback + fade);
        // The programme fades in from the target fill's silence ahead of it.
        for (long j = lag; j < static_cast<long>(out.size()); ++j) {
            const bool programmeDue = (j >= lag + fade && j < emptyAt - fade) || j >= backAt + fade;
            if (programmeDue) {
                ASSERT_EQ(out[j], programme(j - lag)) << "frame " << j;
            } else if (j >= silentFrom && j < backAt) {
                ASSERT_EQ(out[j], 0.0f) << "frame " << j;
            }
            ASSERT_EQ(ring.right[j], 0.5f * out[j]) << "the pair fades apart at frame " << j;
        }
        // No step beyond the programme's own and the fade's slope (from the
        // programme's first frame on: the target fill before it is silence).
        float worst = 0.0f;
        for (std::size_t j = lag + 1; j < out.size(); ++j) {
            worst = std::max(worst, std::fabs(out[j] - out[j - 1]));
        }
        EXPECT_LE(worst, kProgrammeStep + kProgrammePeak / fade + 1e-5f);
    }
}

// A channel whose ring is taken from it mid-programme (its owner gone for a
// few callbacks) fades out to silence instead of stepping there, and fades in
// when it has its ring again; none of it is an empty ring.
TEST(OutputRingUnderflow, AChannelThatLosesItsRingFadesOutAndBackIn) {
    const int frames = 256;
    const int fade = static_cast<int>(std::lround(kRingFadeSeconds * kRate));
    RingRig ring(0.01f);
    ring.set().enabled = true;
    ring.play(frames);
    const long lag = ring.set().offset;
    for (int i = 0; i < 20; ++i) {
        ring.write(frames);
        ring.play(frames);
    }
    const long goneAt = static_cast<long>(ring.left.size());
    for (int c = 0; c < 2; ++c) {
        ring.device->liveOwnerInstance[c] = -1;
    }
    for (int i = 0; i < 3; ++i) {
        ring.play(frames);
    }
    const long backAt = static_cast<long>(ring.left.size());
    ring.device->commitOwners();
    for (int i = 0; i < 10; ++i) {
        ring.write(frames);
        ring.play(frames);
    }
    EXPECT_EQ(ring.underflows(), 0);
    const std::vector<float>& out = ring.left;
    // Unread while it was away, the ring goes on where it was left.
    const long gap = backAt - goneAt;
    for (long j = lag; j < static_cast<long>(out.size()); ++j) {
        if (j >= lag + fade && j < goneAt) {
            ASSERT_EQ(out[j], programme(j - lag)) << "frame " << j;
        } else if (j >= goneAt + fade && j < backAt) {
            ASSERT_EQ(out[j], 0.0f) << "frame " << j;
        } else if (j >= backAt + fade) {
            ASSERT_EQ(out[j], programme(j - lag - gap)) << "frame " << j;
        }
        ASSERT_EQ(ring.right[j], 0.5f * out[j]) << "frame " << j;
    }
    float worst = 0.0f;
    for (std::size_t j = lag + 1; j < out.size(); ++j) {
        worst = std::max(worst, std::fabs(out[j] - out[j - 1]));
    }
    EXPECT_LE(worst, kProgrammeStep + kProgrammePeak / fade + 1e-5f);
}

/// The largest step between two frames of `out` from `from` on.
float worstStep(const std::vector<float>& out, std::size_t from) {
    float worst = 0.0f;
    for (std::size_t j = from + 1; j < out.size(); ++j) {
        worst = std::max(worst, std::fabs(out[j] - out[j - 1]));
    }
    return worst;
}

// A channel whose ring is swapped for another ring while the old one still
// holds samples, with no step anywhere: handed to another ring that already
// plays, the old ring's sound fades out on its last sample while the new
// ring's fades in; handed to the route's buffers prepared again (a longer
// ring), the old sound fades out into the new ring's target fill of silence
// and the programme fades in where the first block begins. Once the fade is
// over the channel plays the new ring at its full level.
TEST(OutputRingUnderflow, ARingSwappedForAnotherFadesFromOneToTheOther) {
    const int frames = 256;
    const int fade = static_cast<int>(std::lround(kRingFadeSeconds * kRate));
    enum class Swap { ToARingThatPlays, ToAFreshRingOfTheRoute };
    const struct {
        const char* what;
        Swap swap;
        int fades; ///< fades that run at once at the swap: each adds its slope
    } cases[] = {
        {"to another ring that holds the programme of the other sign", Swap::ToARingThatPlays, 2},
        {"to the route's buffers prepared again with a longer ring", Swap::ToAFreshRingOfTheRoute, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RingRig ring(0.01f);
        RingRig other(0.01f);
        other.sign = -1.0f;
        for (RingRig* r : {&ring, &other}) {
            r->set().enabled = true;
            r->play(frames);
            for (int i = 0; i < 20; ++i) {
                r->write(frames);
                r->play(frames);
            }
        }
        const long lag = ring.set().offset;
        const std::size_t swapAt = ring.left.size();
        RingRig* writer = &ring;
        if (c.swap == Swap::ToARingThatPlays) {
            for (int ch = 0; ch < 2; ++ch) {
                ring.device->channelRing[ch].store(&other.set());
            }
            writer = &other;
        } else {
            ring.target->latency.pending = 0.05f;
            ring.target->needsPrepare = true;
            ring.rig.output(2).prepareBuffers(ring.rig.connection);
            ASSERT_FALSE(ring.target->needsPrepare) << "the buffers were prepared again";
        }
        EXPECT_GT(ring.set().size, 0);
        // The old ring still holds what was written ahead of the reader.
        for (int i = 0; i < 40; ++i) {
            writer->write(frames);
            ring.play(frames);
        }
        const std::vector<float>& out = ring.left;
        EXPECT_LE(worstStep(out, lag), kProgrammeStep + c.fades * kProgrammePeak / fade + 1e-5f)
            << "a step at the swap (frame " << swapAt << ")";
        EXPECT_NE(out[swapAt], writer->sign * programme(static_cast<long>(swapAt) - lag))
            << "the swap is faded";
        for (std::size_t j = out.size() - 4 * frames; j < out.size(); ++j) {
            const float level = writer->sign * out[j];
            ASSERT_GE(level, 0.3f - 1e-6f) << "the new ring at its full level, frame " << j;
            ASSERT_LE(level, 0.9f + 1e-6f) << "frame " << j;
            ASSERT_EQ(ring.right[j], 0.5f * out[j]) << "frame " << j;
        }
    }
}

// A ring read while it is not synchronised (the collect lock held elsewhere,
// so the first channel's attempt misses and the second channel reads the
// ring as it stands) with its writer stopped: each sample is played once,
// and a slot read again, one ring length on or at the same place, is silent
// rather than audio from a ring ago.
TEST(OutputRingUnderflow, AnUnsynchronisedRingPlaysEachTakenSampleOnce) {
    const int frames = 1024;
    RingRig ring(0.05f);
    ring.set().enabled = true;
    ring.play(frames);
    for (int i = 0; i < 20; ++i) {
        ring.write(frames);
        ring.play(frames);
    }
    const int size = ring.set().size;
    ASSERT_GT(size, 0);
    auto& framework = static_cast<SCFrameworkState&>(*ring.rig.instance.mainFramework());
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        framework.collectLock.lock();
        held = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        framework.collectLock.unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    ring.set().synced = false;
    const std::size_t stopAt = ring.right.size();
    const int callbacks = size / frames + 3;
    for (int i = 0; i < callbacks; ++i) {
        ring.play(frames);
    }
    release = true;
    holder.join();

    // Each slot the reader took is played once: the second look at a slot
    // finds silence. The first unsynchronised callback may still find
    // samples ahead of the reader; none after it may repeat them.
    int sounding = 0;
    for (std::size_t j = stopAt; j < stopAt + frames; ++j) {
        sounding += ring.right[j] != 0.0f ? 1 : 0;
    }
    EXPECT_GT(sounding, 0) << "the rig reads the ring unsynchronised";
    for (std::size_t j = stopAt + frames; j < ring.right.size(); ++j) {
        ASSERT_EQ(ring.right[j], 0.0f) << "frame " << j - stopAt << " after the writer stopped";
    }
}
