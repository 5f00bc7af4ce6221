#include "audio_io/PortAudioHost.h"

#include "audio_io/BoundedCall.h"

#include <jack/jack.h>

#include <chrono>
#include <memory>

namespace {

/// Set when the JACK server the library's JACK host connected to shut down:
/// that host's client is dead from then on, whatever server runs later.
std::atomic<bool> jackServerWent{false};
jack_client_t* watcher = nullptr;

void onJackShutdown(void*) { jackServerWent = true; }

/// A client of our own beside the library's, on the same server, that only
/// listens for the server's end.
void watchJackServer() {
    jackServerWent = false;
    if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) {
        return;
    }
    jack_status_t status{};
    watcher = jack_client_open("lumivox-watch", static_cast<jack_options_t>(JackNoStartServer),
                               &status);
    if (!watcher) {
        jackServerWent = true;
        return;
    }
    // Not activated: it takes no part in the server's cycles, and the server
    // still tells it of its end.
    jack_on_shutdown(watcher, onJackShutdown, nullptr);
}

/// Connects a client to the JACK server the library's JACK host uses (the
/// same defaults: JACK_DEFAULT_SERVER or "default"), without starting one.
bool jackServerAnswers() {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const bool finished = runBounded(
        [answered] {
            jack_status_t status{};
            jack_client_t* probe = jack_client_open(
                "lumivox-probe", static_cast<jack_options_t>(JackNoStartServer), &status);
            if (probe) {
                jack_client_close(probe);
                answered->store(true);
            }
        },
        std::chrono::milliseconds(2000));
    return finished && answered->load();
}

class RealPortAudioHost final : public PortAudioHost {
public:
    PaError initialize() override {
        const PaError error = Pa_Initialize();
        if (error == paNoError) {
            watchJackServer();
        }
        return error;
    }
    PaError terminate() override {
        // Ended only while its server runs (the layer ends the library only
        // then), so its threads are joined here.
        if (watcher) {
            jack_client_close(watcher);
            watcher = nullptr;
        }
        return Pa_Terminate();
    }
    PaDeviceIndex getDeviceCount() override { return Pa_GetDeviceCount(); }
    const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override {
        return Pa_GetDeviceInfo(device);
    }
    const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override {
        return Pa_GetHostApiInfo(hostApi);
    }
    PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                              double sampleRate) override {
        return Pa_IsFormatSupported(input, output, sampleRate);
    }
    PaError openStream(PaStream** stream, const PaStreamParameters* input,
                       const PaStreamParameters* output, double sampleRate,
                       unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback* callback, void* userData) override {
        return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback,
                             userData);
    }
    PaError startStream(PaStream* stream) override { return Pa_StartStream(stream); }
    PaError stopStream(PaStream* stream) override { return Pa_StopStream(stream); }
    PaError closeStream(PaStream* stream) override { return Pa_CloseStream(stream); }
    const char* getErrorText(PaError error) override { return Pa_GetErrorText(error); }
    const PaHostErrorInfo* getLastHostErrorInfo() override { return Pa_GetLastHostErrorInfo(); }
    bool audioServerRunning() override {
        // Only a JACK host found at the library's start depends on a server.
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) {
            return true;
        }
        return !jackServerWent.load() && jackServerAnswers();
    }
    bool audioServerAnswers() override {
        return Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0 || jackServerAnswers();
    }
};

RealPortAudioHost realHost;
PortAudioHost* currentHost = &realHost;

} // namespace

PortAudioHost& portAudioHost() { return *currentHost; }

PortAudioHealth& portAudioHealth() {
    static PortAudioHealth health;
    return health;
}

void setPortAudioHost(PortAudioHost* host) { currentHost = host ? host : &realHost; }
