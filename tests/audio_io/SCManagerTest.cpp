// Finding and creating devices, and the default device choice.

#include "FakeRig.h"
#include "NetNamespace.h"
#include "TestDevices.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCSplitter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST(SCManager, RoutesWithTheSameStreamSettingsShareOneDuplexDevice) {
    ScopedFakeHost fake;
    FakePortAudioHost::Device d;
    d.name = "Card";
    fake.host.addDevice(d);
    SCManager m;
    const int a = scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), a);
    const int b = scFindOrCreateDevice(m, true, 0, 0, 1, 0, 0, 1024, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(a, b) << "another channel pair is another stream";
    EXPECT_EQ(scFindOrCreateDevice(m, false, 0, 0, 2, 3, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    // Kinds without a device class get none.
    EXPECT_EQ(scFindOrCreateDevice(m, true, 4, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 1, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    // After a deletion the same settings come back in the lowest free slot.
    m.deleteDevice(a);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), a);
    // There are 1,024 slots.
    for (int i = 2; i < SCManager::kMaxDevices; ++i) {
        ASSERT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 2000 + i, 0, 0, 0, 0, 0, 0), i);
    }
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 9999, 0, 0, 0, 0, 0, 0), -1);
}

TEST(SCManager, TheDefaultDeviceIsTheFirstUsableOneUnlessAHifiberryIsFound) {
    ScopedFakeHost fake;
    auto add = [&](const char* name, int inputs, int outputs) {
        FakePortAudioHost::Device d;
        d.name = name;
        d.maxInputs = inputs;
        d.maxOutputs = outputs;
        return fake.host.addDevice(d);
    };
    EXPECT_EQ(findDefaultPortAudioDevice(true), -1);
    add("Playback only", 0, 2);
    add("USB", 2, 2);
    add("snd_rpi_hifiberry_dac", 0, 2);
    add("snd_rpi_hifiberry_dacplusadc", 2, 2);
    EXPECT_EQ(findDefaultPortAudioDevice(true), 3);
    EXPECT_EQ(findDefaultPortAudioDevice(false), 2);
}

TEST(SCManager, ConfigurationFollowsTheInstanceSettings) {
    FakeRig rig;
    FakePortAudioHost::Device d;
    d.name = "Card";
    const int dev = rig.fake.host.addDevice(d);
    rig.io().deviceSelection[2] = dev;
    rig.io().deviceSelection[4] = dev;
    rig.attach();
    rig.idle(0.5);
    SCConnection& c = rig.connection();
    SubtargetBase& in = c.route(0)->getSubtarget(0);
    SCSplitter::Subtarget& out = c.splitter(2)->target(0);
    EXPECT_TRUE(in.enabled.current);
    EXPECT_TRUE(out.enabled.current);
    EXPECT_EQ(in.device.load(), out.device.load()) << "one duplex device";
    EXPECT_FLOAT_EQ(out.latency.pending, 1.0f);
    EXPECT_FALSE(c.route(1)->getSubtarget(0).enabled.current) << "input 2 is not available";
    EXPECT_EQ(rig.io().appliedSelection[4], dev);
    EXPECT_TRUE(rig.io().ioChanged);

    // The instance's I/O block reset (as a fresh instance's is) with the same
    // settings: its applied copies name nothing in force, so the routes are
    // configured again though the connection applied these settings before.
    rig.io().ioChanged = false;
    rig.io().reset();
    rig.io().deviceSelection[2] = dev;
    rig.io().deviceSelection[4] = dev;
    rig.idle(0.5);
    EXPECT_TRUE(rig.io().ioChanged) << "the routes were configured again";
    EXPECT_EQ(rig.io().appliedSelection[4], dev);
    EXPECT_EQ(rig.io().appliedRate[4], rig.io().routeRate[4]);
    EXPECT_TRUE(out.enabled.current);
    EXPECT_NE(out.device.load(), nullptr);
    // Nothing changed since: the next passes leave the routes alone.
    rig.io().ioChanged = false;
    rig.idle(0.5);
    EXPECT_FALSE(rig.io().ioChanged);

    // A device that does not exist: the route says so and nothing opens.
    rig.io().deviceSelection[4] = 7;
    rig.idle(0.5);
    EXPECT_STREQ(out.statusText, "");
    char text[128];
    ASSERT_TRUE(rig.io().routeStatusText(4, text));
    EXPECT_STREQ(text, "Could not fetch PortAudio device information");
}

namespace {

/// Everything written to a status stream so far.
std::string statusLines(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, stream)) {
        text += buffer;
    }
    return text;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

// A JACK client runs at its server's rate only: the routes open there and the
// processing follows, while a plain card keeps refusing a rate it lacks, and
// the FM multiplex route stays closed on a server slower than the multiplex.
// The multiplex route says so only once the processing runs at the server's
// rate and has handed the routes their rates for it; on a server at the
// multiplex's rate it then opens, without a line about the rate it asked for
// before.
TEST(SCManager, RoutesOnAJackServerOpenAtTheServersRate) {
    struct Case {
        const char* what;
        bool jack;
        int server;
        int multiplexAsked; // 0: no multiplex route
        int multiplexThen;  // the rate it asks once the processing runs at the server's rate
    } cases[] = {{"JACK device", true, 48000, 0, 0},
                 {"plain card", false, 48000, 0, 0},
                 {"FM multiplex on JACK", true, 48000, 176400, 192000},
                 {"FM multiplex at the server's rate", true, 192000, 176400, 192000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRig rig;
        std::FILE* status = std::tmpfile();
        ASSERT_NE(status, nullptr);
        rig.manager.statusStream = status;
        FakePortAudioHost::Device d;
        d.name = "system";
        d.rates = {c.server};
        d.defaultRate = c.server;
        d.hostApi = c.jack ? rig.fake.host.addHostApi(paJACK, "JACK Audio Connection Kit") : 0;
        if (!c.jack) {
            d.openError = paInvalidSampleRate;
            d.failingOpens = -1;
        }
        const int dev = rig.fake.host.addDevice(d);
        rig.io().deviceSelection[2] = dev;
        rig.io().deviceSelection[4] = dev;
        if (c.multiplexAsked > 0) {
            rig.io().routeAvailable[0] = true;
            rig.io().deviceSelection[0] = dev;
            rig.io().routeRate[0] = c.multiplexAsked;
        }
        rig.attach();
        rig.idle(2.0);
        if (c.multiplexAsked > 0) {
            // What the processing then hands out: its rate to the other
            // routes, the multiplex's own to the multiplex route.
            EXPECT_EQ(statusLines(status).find("FM multiplex"), std::string::npos)
                << "the multiplex's rate is not its own yet";
            for (int code : {2, 3, 4, 5})
                rig.io().routeRate[code] = rig.instance.ioState().processingRate.load();
            rig.io().routeRate[0] = c.multiplexThen;
            rig.idle(1.0);
        }
        SCConnection& conn = rig.connection();
        SubtargetBase& in = conn.route(0)->getSubtarget(0);
        const std::string said = statusLines(status);
        FakePortAudioHost::Stream* input = rig.fake.host.openStreamOf(dev, true);
        const std::string server = std::to_string(c.server);
        if (c.jack) {
            EXPECT_EQ(in.sampleRate.current, c.server);
            ASSERT_NE(input, nullptr) << said;
            EXPECT_EQ(input->rate, c.server);
            EXPECT_EQ(rig.instance.ioState().processingRate.load(), c.server)
                << "the processing takes the opened rate";
            for (const char* direction : {"input", "output"}) {
                EXPECT_EQ(occurrences(said, std::string("Sound card ") + direction +
                                                " asked for 44100 Hz; the JACK server runs at " +
                                                server + " Hz: opened at " + server + " Hz\n"),
                          1)
                    << said;
            }
        } else {
            EXPECT_EQ(input, nullptr) << "a card without the rate does not open";
            EXPECT_EQ(rig.instance.ioState().processingRate.load(), 44100);
            EXPECT_EQ(said.find("JACK server"), std::string::npos) << said;
            EXPECT_NE(said.find("2 channels at 44100 Hz asked for, the device runs at 48000 Hz"),
                      std::string::npos)
                << said;
        }
        if (c.multiplexAsked > 0) {
            const bool opens = c.multiplexThen == c.server;
            EXPECT_EQ(conn.route(InstanceIo::codeToSlot[0])->getSubtarget(0).enabled.current,
                      opens);
            EXPECT_EQ(occurrences(said, "FM multiplex output asked for"), opens ? 0 : 1) << said;
            if (!opens) {
                EXPECT_EQ(occurrences(said, "FM multiplex output asked for 192000 Hz; the JACK "
                                            "server runs at 48000 Hz: not opened (the multiplex "
                                            "needs at least 120000 Hz)\n"),
                          1)
                    << said;
            }
        }
        rig.manager.statusStream = nullptr;
        std::fclose(status);
    }
}

// A LiveWire+ stream runs at 48 kHz: its input opens there and the
// processing follows, whatever rate the processing asked for.
TEST(SCManager, ALiveWireInputOpensAt48kHz) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        FakeRig rig;
        std::FILE* status = std::tmpfile();
        ASSERT_NE(status, nullptr);
        rig.manager.statusStream = status;
        rig.io().deviceSelection[2] = InstanceIo::kSelectStreamBase + 2;
        rig.io().addressScheme[2] = 1;
        rig.io().streamNumber[2] = 1234;
        rig.io().routeAvailable[4] = false;
        EXPECT_FALSE(rig.io().livewireMainInput.load());
        rig.attach();
        rig.idle(1.0);
        SubtargetBase& in = rig.connection().route(0)->getSubtarget(0);
        EXPECT_EQ(in.sampleRate.current, 48000);
        // Reported to the settings pages, which then offer no rate.
        EXPECT_TRUE(rig.io().livewireMainInput.load());
        ASSERT_NE(in.device.load(), nullptr);
        EXPECT_NE(in.device.load()->asLivewireInputDevice(), nullptr);
        EXPECT_EQ(rig.instance.ioState().processingRate.load(), 48000);
        const std::string said = statusLines(status);
        EXPECT_EQ(occurrences(said, "Network input asked for 44100 Hz; a LiveWire+ stream runs at "
                                    "48000 Hz: opened at 48000 Hz\n"),
                  1)
            << said;
        rig.manager.statusStream = nullptr;
        std::fclose(status);
    });
}

namespace {

/// An output device that marks its number in `destroyed` when it goes.
class CountedDevice : public TestOutputDevice {
public:
    CountedDevice(SCManager* m, int number, std::vector<std::atomic<bool>>& destroyed)
        : SCDeviceBase(m), TestOutputDevice(m), number(number), destroyed_(destroyed) {}
    ~CountedDevice() override { destroyed_[static_cast<std::size_t>(number)] = true; }
    const int number;

private:
    std::vector<std::atomic<bool>>& destroyed_;
};

} // namespace

TEST(SCManager, ADeletedDeviceOutlivesEveryCallerThatMayHaveSeenIt) {
    SCManager m;
    std::vector<std::atomic<bool>> destroyed(8);
    auto place = [&](int number) { m.devices[0] = new CountedDevice(&m, number, destroyed); };
    m.deviceCount = 1;

    // No caller inside: destroyed at once.
    place(0);
    m.deleteDevice(0);
    EXPECT_TRUE(destroyed[0]);
    EXPECT_EQ(m.retiredDeviceCount(), 0);

    // A caller that entered before the deletion keeps it, over any number of
    // passes, until it leaves.
    place(1);
    auto early = std::make_unique<SCManager::DeviceUse>(&m);
    m.deleteDevice(0);
    EXPECT_FALSE(m.reclaimDevices());
    EXPECT_FALSE(m.reclaimDevices());
    EXPECT_FALSE(destroyed[1]);
    // A device deleted while the first still waits waits for that caller too.
    place(2);
    m.deviceCount = 1;
    m.deleteDevice(0);
    EXPECT_FALSE(destroyed[2]);
    EXPECT_EQ(m.retiredDeviceCount(), 2);
    // A caller entering after the first deletion cannot reach that device
    // and does not hold it back; once it leaves too, nothing is left.
    auto late = std::make_unique<SCManager::DeviceUse>(&m);
    early.reset();
    m.reclaimDevices();
    EXPECT_TRUE(destroyed[1]);
    late.reset();
    EXPECT_TRUE(m.reclaimDevices());
    EXPECT_TRUE(destroyed[2]);
    EXPECT_EQ(m.retiredDeviceCount(), 0);

    // The end of the run destroys what is left, waiting or not.
    place(3);
    m.deviceCount = 1;
    m.deleteDevice(0);
    place(4);
    m.deviceCount = 1;
    m.deleteAllDevices();
    EXPECT_TRUE(destroyed[3]);
    EXPECT_TRUE(destroyed[4]);
}

TEST(SCManager, ACallerRacingTheDeletionsNeverReachesADestroyedDevice) {
    // One thread calls into whatever device is in the slot, as the displays'
    // fill queries do, while the overseer's deletions and new devices follow
    // each other. Under ThreadSanitizer a device destroyed under a caller is
    // a report; here the caller also sees the device's mark.
    SCManager m;
    constexpr int kDevices = 2000;
    std::vector<std::atomic<bool>> destroyed(kDevices);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> reachedDestroyed{0};
    std::thread caller([&] {
        while (!stop) {
            const SCManager::DeviceUse use(&m);
            SCDeviceBase* d = m.devices[0].load();
            auto* counted = d ? dynamic_cast<CountedDevice*>(d) : nullptr;
            if (!counted) {
                continue;
            }
            if (counted->asOutputDevice() == nullptr || destroyed[static_cast<std::size_t>(counted->number)]) {
                reachedDestroyed.fetch_add(1);
            }
            calls.fetch_add(1);
        }
    });
    for (int i = 0; i < kDevices; ++i) {
        m.devices[0] = new CountedDevice(&m, i, destroyed);
        m.deviceCount = 1;
        // Let the caller in now and then.
        for (int spin = 0; spin < 200; ++spin) {
            std::this_thread::yield();
        }
        m.deleteDevice(0);
        m.reclaimDevices();
    }
    stop = true;
    caller.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(reachedDestroyed.load(), 0);
    EXPECT_TRUE(m.reclaimDevices());
    for (int i = 0; i < kDevices; ++i) {
        ASSERT_TRUE(destroyed[static_cast<std::size_t>(i)]) << "device " << i << " was never destroyed";
    }
}

// The epoch moves on between a caller reading it and counting itself in (a
// deletion on the overseer at that moment, which finds no caller and
// destroys its device at once): the caller counts itself on the side that
// is current by then, so a device deleted while it is inside waits for it.
TEST(SCManager, ACallerTheEpochPassedWhileItCountedItselfInStillHoldsLaterDeletions) {
    SCManager m;
    std::vector<std::atomic<bool>> destroyed(3);
    auto place = [&](int number) {
        m.devices[0] = new CountedDevice(&m, number, destroyed);
        m.deviceCount = 1;
    };
    place(0);
    static SCManager* racing = nullptr;
    racing = &m;
    SCManager::DeviceUse::afterEpochRead = [](SCManager* manager) {
        if (manager == racing) {
            racing = nullptr; // once
            manager->deleteDevice(0);
        }
    };
    auto use = std::make_unique<SCManager::DeviceUse>(&m);
    SCManager::DeviceUse::afterEpochRead = nullptr;
    ASSERT_TRUE(destroyed[0]) << "the deletion ran between the read and the count";
    place(1);
    m.deleteDevice(0);
    EXPECT_FALSE(destroyed[1]) << "destroyed under a caller that may have seen it";
    EXPECT_EQ(m.retiredDeviceCount(), 1);
    use.reset();
    EXPECT_TRUE(m.reclaimDevices());
    EXPECT_TRUE(destroyed[1]);
}
