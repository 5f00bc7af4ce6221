#pragma once
// The sound-card layer on a fake PortAudio host and a fake clock, driven step
// by step without threads: the overseer's ticks, the processing thread's
// passes, the loopback instance's worker and the device callbacks run in one
// simulated time line, so timing behaviour (watchdogs, back-off, drift) is
// exact and repeatable.

#include "FakePortAudioHost.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/OverseerThread.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCLoopbackInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCProcessingThread.h"
#include "audio_io/SoundCardLayer.h"
#include "platform/Clock.h"

#include <cmath>
#include <functional>
#include <vector>

class FakeRig {
public:
    /// A device's stream clock in the simulation.
    struct StreamClock {
        int device = -1;
        bool input = false;
        int frames = 256;
        /// The device's real rate (nominal x (1 + ppm)).
        double rate = 44100.0;
        double next = 0.0;
    };

    FakeRig() : manager(clock), layer(manager) { clock.setMicros(1000000000LL); }
    ~FakeRig() {
        overseerFinish(manager);
        layer.stop();
    }

    /// Connects the loopback instance; the caller has added devices and set
    /// the instance's selections first.
    void attach() {
        layer.createConnection();
        overseerStart(manager);
        layer.attachInstance(instance, nullptr, false);
        io().slowFadeIn = false;
        startSeconds = clock.nowSeconds();
    }

    InstanceIo& io() { return instance.io(); }
    SCConnection& connection() { return *layer.connection(); }
    double now() const { return clock.nowSeconds() - startSeconds; }

    void overseer() { overseerTick(manager); }
    void process() {
        if (processingHeld) {
            return;
        }
        scProcessingStep(manager);
        instance.processAvailable();
    }
    /// While set, the processing side does nothing (a stalled machine): the
    /// devices go on calling back, and what arrived meanwhile is processed
    /// at once when it is cleared.
    bool processingHeld = false;
    /// Overseer ticks and processing passes for `seconds` without audio.
    void idle(double seconds) {
        const double end = now() + seconds;
        while (now() < end) {
            clock.advanceMillis(100);
            overseer();
            process();
        }
    }

    /// Runs the time line for `seconds`: the streams' callbacks at their
    /// rates (input streams get `source(channel, frameIndex)`; output frames
    /// go to `sink(channel, frameIndex, sample)`), a processing pass after
    /// every input callback, an overseer tick every 100 ms.
    void run(double seconds, std::vector<StreamClock>& clocks,
             const std::function<float(int, long)>& source,
             const std::function<void(int, long, float)>& sink,
             const std::function<void()>& everyTick = {}) {
        const double end = now() + seconds;
        double nextTick = now() + 0.1;
        for (StreamClock& c : clocks) {
            if (c.next < now()) {
                c.next = now();
            }
        }
        while (true) {
            StreamClock* due = nullptr;
            for (StreamClock& c : clocks) {
                if (!due || c.next < due->next) {
                    due = &c;
                }
            }
            const double t = std::min(nextTick, due ? due->next : nextTick);
            if (t >= end) {
                break;
            }
            clock.setMicros(static_cast<std::int64_t>(std::llround((startSeconds + t) * 1e6)));
            if (t == nextTick) {
                overseer();
                process();
                if (everyTick) {
                    everyTick();
                }
                nextTick += 0.1;
                continue;
            }
            runCallback(*due, source, sink);
            due->next += due->frames / due->rate;
        }
    }

    long inputFrames = 0;
    long outputFrames = 0;
    platform::FakeClock clock;
    ScopedFakeHost fake;
    SCManager manager;
    SoundCardLayer layer;
    SCLoopbackInstance instance;
    double startSeconds = 0.0;

private:
    void runCallback(StreamClock& c, const std::function<float(int, long)>& source,
                     const std::function<void(int, long, float)>& sink) {
        FakePortAudioHost::Stream* s = fake.host.openStreamOf(c.device, c.input);
        if (!s || !s->started) {
            return;
        }
        std::vector<float> data(static_cast<std::size_t>(c.frames) * s->channels, 0.0f);
        if (c.input) {
            for (int j = 0; j < c.frames; ++j) {
                for (int ch = 0; ch < s->channels; ++ch) {
                    data[j * s->channels + ch] = source ? source(ch, inputFrames + j) : 0.0f;
                }
            }
            s->run(c.frames, data.data());
            inputFrames += c.frames;
            process();
        } else {
            s->run(c.frames, data.data());
            for (int j = 0; j < c.frames; ++j) {
                for (int ch = 0; ch < s->channels; ++ch) {
                    if (sink) {
                        sink(ch, outputFrames + j, data[j * s->channels + ch]);
                    }
                }
            }
            outputFrames += c.frames;
        }
    }
};

/// A rig with one duplex card that carries the main input and the normal
/// output, with one stream clock per direction. `serverBased` puts the card
/// on a host API of an audio server (JACK); `deviceRate` is the rate the card
/// says it runs at.
struct DuplexCardRig : FakeRig {
    int dev = -1;
    std::vector<StreamClock> clocks;

    explicit DuplexCardRig(bool serverBased = false, double deviceRate = 44100) {
        FakePortAudioHost::Device d;
        d.name = "Fake Duplex (A)";
        d.defaultRate = deviceRate;
        if (serverBased) {
            d.hostApi = fake.host.addHostApi(paJACK, "JACK Audio Connection Kit");
        }
        dev = fake.host.addDevice(d);
        io().deviceSelection[2] = dev;
        io().deviceSelection[4] = dev;
        io().routeLatency[4] = 0.1f;
        clocks.resize(2);
        clocks[0].device = dev;
        clocks[0].input = true;
        clocks[1].device = dev;
    }
    SCDeviceBase* device() { return manager.devices[0].load(); }
    /// Both directions call back for `seconds`.
    void audio(double seconds) { run(seconds, clocks, nullptr, nullptr); }
};
