#pragma once
// A PortAudio host in memory: devices and host APIs as a test describes them,
// streams whose callbacks the test runs itself, and failures on demand.

#include "audio_io/PortAudioHost.h"

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FakePortAudioHost : public PortAudioHost {
public:
    struct Device {
        std::string name;
        int hostApi = 0;
        int maxInputs = 2;
        int maxOutputs = 2;
        double lowInputLatency = 0.01;
        double lowOutputLatency = 0.01;
        std::set<int> rates{44100, 48000};
        /// The rate the device runs at by its own account.
        double defaultRate = 44100;
        /// Open fails with this error while above 0 opens are left to fail
        /// (-1: every open fails).
        PaError openError = paNoError;
        int failingOpens = 0;
        PaError startError = paNoError;
    };

    struct Stream {
        int device = -1;
        bool input = false;
        int channels = 0;
        double rate = 0;
        unsigned long framesPerBuffer = 0;
        double suggestedLatency = 0;
        PaStreamFlags flags = 0;
        PaStreamCallback* callback = nullptr;
        void* userData = nullptr;
        /// Atomic: a stop or close may still finish on the thread it was
        /// given up on while the test runs the callbacks.
        std::atomic<bool> started{false};
        std::atomic<bool> closed{false};
        /// Runs one callback of `frames` frames; `data` interleaved (input) or
        /// receives the output (may be null: a scratch buffer is used).
        void run(int frames, float* data = nullptr, PaStreamCallbackFlags status = 0);
        std::vector<float> scratch;
    };

    FakePortAudioHost();
    ~FakePortAudioHost() override;

    /// Adds a host API (type, name); returns its index. One ALSA-like host
    /// API "Fake" (type paInDevelopment) exists from the start.
    int addHostApi(PaHostApiTypeId type, const char* name);
    /// Adds a device; returns its index.
    int addDevice(const Device& device);
    Device& device(int index) { return devices_[index]; }

    /// The streams opened so far, in order (closed ones included).
    std::vector<std::unique_ptr<Stream>>& streams() { return streams_; }
    /// The newest open (not closed) stream of `device` in a direction.
    Stream* openStreamOf(int device, bool input);

    PaHostErrorInfo lastHostError{paInDevelopment, 0, ""};
    PaError stopError = paNoError;
    /// While set, stopStream does not return (an audio server that went away
    /// in the middle of a stop); cleared by the destructor at the latest.
    std::atomic<bool> stopsHang{false};
    /// Stops inside stopStream now.
    std::atomic<int> hangingStops{0};
    /// Whether a server answers: while not, opens on a device of a JACK host
    /// fail as unavailable. Once it did not, the host's own server counts as
    /// gone for good (a server that comes back is a new one).
    std::atomic<bool> serverUp{true};
    std::atomic<bool> serverWentAway{false};
    int initializeCount = 0;
    int terminateCount = 0;
    int formatQueries = 0;
    /// openStream calls per direction (input, output), failed ones included.
    int openCalls[2] = {0, 0};

    PaError initialize() override;
    PaError terminate() override;
    PaDeviceIndex getDeviceCount() override;
    const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override;
    const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override;
    PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                              double sampleRate) override;
    PaError openStream(PaStream** stream, const PaStreamParameters* input,
                       const PaStreamParameters* output, double sampleRate,
                       unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback* callback, void* userData) override;
    PaError startStream(PaStream* stream) override;
    PaError stopStream(PaStream* stream) override;
    PaError closeStream(PaStream* stream) override;
    const char* getErrorText(PaError error) override;
    const PaHostErrorInfo* getLastHostErrorInfo() override { return &lastHostError; }
    bool audioServerRunning() override;
    bool audioServerAnswers() override { return serverUp.load(); }
    /// What deviceChanges() answers: a test moves it on with the devices it
    /// adds, as a server telling of registered ports.
    std::uint64_t changes = 0;
    std::uint64_t deviceChanges() override { return changes; }

private:
    std::vector<Device> devices_;
    std::deque<PaDeviceInfo> infos_;
    std::vector<PaHostApiInfo> apis_;
    std::deque<std::string> apiNames_;
    std::vector<std::unique_ptr<Stream>> streams_;
};

/// Installs a fake host for the lifetime of the object.
/// Installs a fake host for the lifetime of the object; the layer's
/// process-wide record of the library's health starts and ends clean.
class ScopedFakeHost {
public:
    ScopedFakeHost() {
        resetHealth();
        setPortAudioHost(&host);
    }
    ~ScopedFakeHost() {
        setPortAudioHost(nullptr);
        resetHealth();
    }
    static void resetHealth() {
        PortAudioHealth& health = portAudioHealth();
        health.unusable = false;
        health.abandonedStreams = 0;
    }
    FakePortAudioHost host;
};
