#pragma once
// Minimal device kinds and a connection without threads, for the tests of the
// device, route and instance records.

#include "audio_io/InstanceIo.h"
#include "audio_io/SCCombiner.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCLoopbackInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCOutputDevice.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SCText.h"
#include "platform/Clock.h"

/// An input device whose stream is always fine.
class TestInputDevice : public SCInputDevice {
public:
    explicit TestInputDevice(SCManager* m, int channels = 2) : SCDeviceBase(m), SCInputDevice(m) {
        deviceChannels = channels;
    }
    const char* getDeviceName() override { return "test input"; }
    bool fetchErrorText() override {
        copyText(statusText, sizeof(statusText), streamError);
        return showsStatus();
    }
    void updateHostTag() override {}
    bool openStream() override { return true; }
    bool startStream() override { return true; }
    bool closeStream() override { return true; }
    /// Puts the device into the running state with rings of `frames` floats.
    void run(int frames = 1048576) {
        openState.reset(true);
        startState.reset(true);
        ringSize = frames;
        for (int c = 0; c < deviceChannels; ++c) {
            ensureRing(c);
            channelOpen[c] = true;
        }
    }
    const char* streamError = "";
};

class TestOutputDevice : public SCOutputDevice {
public:
    explicit TestOutputDevice(SCManager* m, int channels = 2)
        : SCDeviceBase(m), SCOutputDevice(m) {
        deviceChannels = channels;
    }
    const char* getDeviceName() override { return "test output"; }
    bool fetchErrorText() override { return showsStatus(); }
    void updateHostTag() override {}
    bool openStream() override { return true; }
    bool startStream() override { return true; }
    bool closeStream() override { return true; }
    void resetRingState(int rate, SCSampleBuffers& b, float latency) override {
        SCOutputDevice::resetRingState(rate, b, latency);
        b.size = ringFrames;
        b.offset = targetFrames;
    }
    void run() {
        openState.reset(true);
        startState.reset(true);
        transferReset = true;
    }
    int ringFrames = 50176;
    int targetFrames = 4864;
};

/// A connection of instance 0 with its six routes on a fake clock, and a
/// loopback instance behind it; devices go into the manager's slots.
struct ConnectionRig {
    platform::FakeClock clock;
    SCManager manager{clock};
    SCConnection connection{manager, 0};
    SCLoopbackInstance instance;

    ConnectionRig() {
        clock.setMicros(1000000000LL);
        connection.buildRoutes();
        manager.connections[0] = &connection;
        connection.instance = &instance;
        connection.state = SCConnection::Running;
        instance.io().connection = &connection;
        instance.io().manager = &manager;
    }
    ~ConnectionRig() {
        manager.connections[0] = nullptr;
        manager.deleteAllDevices();
    }
    template <typename T> T* add(T* device) {
        const int slot = manager.deviceCount;
        manager.devices[slot] = device;
        manager.deviceCount = slot + 1;
        return device;
    }
    SCCombiner& input(int slot) { return *connection.combiner(slot); }
    SCSplitter& output(int slot) { return *connection.splitter(slot); }
};
