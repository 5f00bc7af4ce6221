#include "audio_io/PortAudioHost.h"

#include "audio_io/BoundedCall.h"
#include "audio_io/JackHost.h"

#include <jack/jack.h>

#include <chrono>
#include <memory>
#include <vector>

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

/// PortAudio's devices that are not on its JACK host, by PortAudio index; the
/// JACK devices come after them (see JackHost.h). Each list is kept for good,
/// as readers on other threads may still hold one.
std::atomic<const std::vector<PaDeviceIndex>*> portAudioDevices{nullptr};

void listPortAudioDevices() {
    auto* list = new std::vector<PaDeviceIndex>();
    const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info && (jack < 0 || info->hostApi != jack)) {
            list->push_back(d);
        }
    }
    static auto* kept = new std::vector<const std::vector<PaDeviceIndex>*>();
    kept->push_back(list);
    portAudioDevices.store(list);
}

int portAudioDeviceCount() {
    const auto* list = portAudioDevices.load();
    return list ? static_cast<int>(list->size()) : 0;
}

/// The JACK device of a device index, or -1 for one of PortAudio's.
int jackDevice(PaDeviceIndex device) {
    const int count = portAudioDeviceCount();
    return device >= count ? device - count : -1;
}

/// PortAudio's own index of a device index that is not a JACK one.
PaDeviceIndex portAudioIndex(PaDeviceIndex device) {
    const auto* list = portAudioDevices.load();
    return list && device >= 0 && device < static_cast<int>(list->size())
               ? (*list)[static_cast<std::size_t>(device)]
               : paNoDevice;
}

/// Parameters with the device index translated to PortAudio's.
PaStreamParameters forPortAudio(const PaStreamParameters& params) {
    PaStreamParameters copy = params;
    copy.device = portAudioIndex(params.device);
    copy.hostApiSpecificStreamInfo = nullptr; // only this program's JACK host reads one
    return copy;
}

class RealPortAudioHost final : public PortAudioHost {
public:
    PaError initialize() override {
        const PaError error = Pa_Initialize();
        if (error == paNoError) {
            listPortAudioDevices();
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
        jackhost::end();
        portAudioDevices.store(nullptr);
        return Pa_Terminate();
    }
    PaDeviceIndex getDeviceCount() override {
        // Like the library's own, the JACK devices are there only between the
        // library's start and end.
        return portAudioDevices.load() ? portAudioDeviceCount() + jackhost::deviceCount() : 0;
    }
    const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override {
        const int jack = jackDevice(device);
        return jack >= 0 ? jackhost::deviceInfo(jack) : Pa_GetDeviceInfo(portAudioIndex(device));
    }
    const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override {
        return hostApi == jackhost::kHostApiIndex ? jackhost::hostApiInfo()
                                                   : Pa_GetHostApiInfo(hostApi);
    }
    PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                              double sampleRate) override {
        const PaStreamParameters* one = input ? input : output;
        if (one && !(input && output) && jackDevice(one->device) >= 0) {
            return jackhost::isFormatSupported(jackDevice(one->device), input != nullptr,
                                               one->channelCount, sampleRate);
        }
        const PaStreamParameters in = input ? forPortAudio(*input) : PaStreamParameters{};
        const PaStreamParameters out = output ? forPortAudio(*output) : PaStreamParameters{};
        return Pa_IsFormatSupported(input ? &in : nullptr, output ? &out : nullptr, sampleRate);
    }
    PaError openStream(PaStream** stream, const PaStreamParameters* input,
                       const PaStreamParameters* output, double sampleRate,
                       unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback* callback, void* userData) override {
        const PaStreamParameters* one = input ? input : output;
        if (one && jackDevice(one->device) >= 0) {
            if (input && output) {
                return paBadIODeviceCombination;
            }
            const auto* ports = static_cast<const PortSetInfo*>(one->hostApiSpecificStreamInfo);
            return jackhost::openStream(stream, jackDevice(one->device), input != nullptr,
                                        one->channelCount, sampleRate, callback, userData,
                                        ports ? ports->set : 0);
        }
        const PaStreamParameters in = input ? forPortAudio(*input) : PaStreamParameters{};
        const PaStreamParameters out = output ? forPortAudio(*output) : PaStreamParameters{};
        return Pa_OpenStream(stream, input ? &in : nullptr, output ? &out : nullptr, sampleRate,
                             framesPerBuffer, flags, callback, userData);
    }
    bool servesPortSets(PaDeviceIndex device) override { return jackDevice(device) >= 0; }
    PaError startStream(PaStream* stream) override {
        return jackhost::owns(stream) ? jackhost::startStream(stream) : Pa_StartStream(stream);
    }
    PaError stopStream(PaStream* stream) override {
        return jackhost::owns(stream) ? jackhost::stopStream(stream) : Pa_StopStream(stream);
    }
    PaError closeStream(PaStream* stream) override {
        return jackhost::owns(stream) ? jackhost::closeStream(stream) : Pa_CloseStream(stream);
    }
    const char* getErrorText(PaError error) override { return Pa_GetErrorText(error); }
    const PaHostErrorInfo* getLastHostErrorInfo() override { return Pa_GetLastHostErrorInfo(); }
    bool audioServerRunning() override {
        // Only PortAudio's own JACK host, found at the library's start, depends
        // on the server it connected to.
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) {
            return true;
        }
        return !jackServerWent.load() && jackServerAnswers();
    }
    bool audioServerAnswers() override { return jackhost::serverAnswers(); }
    std::uint64_t deviceChanges() override { return jackhost::portChanges(); }
};

RealPortAudioHost realHost;
PortAudioHost* currentHost = &realHost;

} // namespace

PortAudioHost& portAudioHost() { return *currentHost; }

PortAudioHealth& portAudioHealth() {
    static PortAudioHealth health;
    return health;
}

std::atomic<std::uint32_t>& deviceListGeneration() {
    static std::atomic<std::uint32_t> generation{0};
    return generation;
}

void setPortAudioHost(PortAudioHost* host) { currentHost = host ? host : &realHost; }
