/*
 * Stands in for the PortAudio library from memory: devices and host APIs sit in lists whose
 * positions serve as PortAudio's indices, and opening a stream merely records its parameters.
 * Sound moves when a caller invokes run on a stream, which calls the recorded callback on that
 * same thread. Errors set on a device or on the host are looked up at the moment of the open,
 * start or stop. Closed streams stay in the list, so a stream pointer remains valid until the host
 * is destroyed.
 */
#include "FakePortAudioHost.h"

#include "audio_io/BoundedCall.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The started and closed flags are not consulted, so the caller decides whether the stream may
// run.
void FakePortAudioHost::Stream::run(int frames, float* data, PaStreamCallbackFlags status) {
    if (!data) {
        // Sized in samples: 256 frames of 2 channels give 512 zeros. Assigning anew also wipes
        // what the last callback left there.
        scratch.assign(static_cast<std::size_t>(frames) * std::max(channels, 1), 0.0f);
        data = scratch.data();
    }
    PaStreamCallbackTimeInfo time{};
    if (input) {
        // The callback's result is dropped, so returning paComplete or paAbort does not end the
        // stream.
        callback(data, nullptr, frames, &time, status, userData);
    } else {
        callback(nullptr, data, frames, &time, status, userData);
    }
}

FakePortAudioHost::FakePortAudioHost() { addHostApi(paInDevelopment, "Fake"); }
FakePortAudioHost::~FakePortAudioHost() {
    // A stop left hanging by a test, and the close after it on the thread
    // the layer gave up on, must be over before the host and its streams go.
    stopsHang = false;
    // stopsHang has to be cleared before this wait, since a hanging stop leaves its loop only once
    // it reads false.
    while (hangingStops.load() > 0 || overrunCallsInProgress() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int FakePortAudioHost::addHostApi(PaHostApiTypeId type, const char* name) {
    // The record below keeps a bare pointer to this string. A deque leaves its elements in place
    // when it grows at the end, so earlier names stay valid.
    apiNames_.emplace_back(name);
    PaHostApiInfo info{};
    info.structVersion = 1;
    info.type = type;
    info.name = apiNames_.back().c_str();
    apis_.push_back(info);
    return static_cast<int>(apis_.size()) - 1;
}

int FakePortAudioHost::addDevice(const Device& device) {
    devices_.push_back(device);
    infos_.emplace_back();
    // Every record is refilled, as push_back may have moved the devices and with them the
    // characters of their names.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        PaDeviceInfo& info = infos_[i];
        const Device& d = devices_[i];
        info = PaDeviceInfo{};
        info.structVersion = 2;
        info.name = d.name.c_str();
        info.hostApi = d.hostApi;
        info.maxInputChannels = d.maxInputs;
        info.maxOutputChannels = d.maxOutputs;
        info.defaultLowInputLatency = d.lowInputLatency;
        info.defaultLowOutputLatency = d.lowOutputLatency;
        info.defaultSampleRate = d.defaultRate;
    }
    return static_cast<int>(devices_.size()) - 1;
}

FakePortAudioHost::Stream* FakePortAudioHost::openStreamOf(int device, bool input) {
    // Backwards, so that after a reopen the newest stream is found first.
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
        if ((*it)->device == device && (*it)->input == input && !(*it)->closed) {
            return it->get();
        }
    }
    return nullptr;
}

PaError FakePortAudioHost::initialize() {
    ++initializeCount;
    return paNoError;
}

PaError FakePortAudioHost::terminate() {
    ++terminateCount;
    return paNoError;
}

PaDeviceIndex FakePortAudioHost::getDeviceCount() { return static_cast<int>(devices_.size()); }

const PaDeviceInfo* FakePortAudioHost::getDeviceInfo(PaDeviceIndex device) {
    if (device < 0 || device >= static_cast<int>(infos_.size())) {
        return nullptr;
    }
    // Tests change devices after adding them. Only what changed is written:
    // the layer's threads read the same record at once, as they may the
    // library's own, which does not change while it runs.
    const Device& d = devices_[device];
    PaDeviceInfo& info = infos_[device];
    // For the name this compares pointers, not text: it is rewritten only when the device's string
    // has moved its characters.
    const auto set = [](auto& field, auto value) {
        if (field != value)
            field = value;
    };
    set(info.name, d.name.c_str());
    set(info.hostApi, d.hostApi);
    set(info.maxInputChannels, d.maxInputs);
    set(info.maxOutputChannels, d.maxOutputs);
    set(info.defaultLowInputLatency, d.lowInputLatency);
    set(info.defaultLowOutputLatency, d.lowOutputLatency);
    set(info.defaultSampleRate, d.defaultRate);
    return &info;
}

const PaHostApiInfo* FakePortAudioHost::getHostApiInfo(PaHostApiIndex hostApi) {
    if (hostApi < 0 || hostApi >= static_cast<int>(apis_.size())) {
        return nullptr;
    }
    return &apis_[hostApi];
}

PaError FakePortAudioHost::isFormatSupported(const PaStreamParameters* input,
                                             const PaStreamParameters* output,
                                             double sampleRate) {
    ++formatQueries;
    const PaStreamParameters* p = input ? input : output;
    if (!p || p->device < 0 || p->device >= static_cast<int>(devices_.size())) {
        return paInvalidDevice;
    }
    // The rate is cut to a whole number, so 44100.7 counts as 44100. Channel count and sample
    // format play no part.
    return devices_[p->device].rates.count(static_cast<int>(sampleRate)) ? paFormatIsSupported
                                                                          : paInvalidSampleRate;
}

PaError FakePortAudioHost::openStream(PaStream** stream, const PaStreamParameters* input,
                                      const PaStreamParameters* output, double sampleRate,
                                      unsigned long framesPerBuffer, PaStreamFlags flags,
                                      PaStreamCallback* callback, void* userData) {
    const PaStreamParameters* p = input ? input : output;
    if (!p || p->device < 0 || p->device >= static_cast<int>(devices_.size())) {
        return paInvalidDevice;
    }
    Device& d = devices_[p->device];
    ++openCalls[input ? 0 : 1];
    // Checked ahead of openError, so an open refused here uses up none of failingOpens.
    if (!serverUp.load() && apis_[d.hostApi].type == paJACK) {
        serverWentAway = true; // the host's own client hears of it too
        return paDeviceUnavailable;
    }
    // With failingOpens at 2, two opens fail and the third succeeds; -1 is never counted down, and
    // at 0 openError is ignored.
    if (d.openError != paNoError && d.failingOpens != 0) {
        if (d.failingOpens > 0) {
            --d.failingOpens;
        }
        return d.openError;
    }
    auto s = std::make_unique<Stream>();
    s->device = p->device;
    s->input = input != nullptr;
    s->channels = p->channelCount;
    s->rate = sampleRate;
    s->framesPerBuffer = framesPerBuffer;
    s->suggestedLatency = p->suggestedLatency;
    s->flags = flags;
    s->callback = callback;
    s->userData = userData;
    *stream = s.get();
    // The caller's pointer is taken before the move, which empties s; the stream itself stays put
    // when the list grows.
    streams_.push_back(std::move(s));
    return paNoError;
}

PaError FakePortAudioHost::startStream(PaStream* stream) {
    auto* s = static_cast<Stream*>(stream);
    const PaError error = devices_[s->device].startError;
    if (error != paNoError) {
        return error;
    }
    s->started = true;
    return paNoError;
}

PaError FakePortAudioHost::stopStream(PaStream* stream) {
    ++hangingStops;
    while (stopsHang.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    --hangingStops;
    // A failed stop leaves the stream marked as started; closing it clears the flag.
    if (stopError != paNoError) {
        return stopError;
    }
    static_cast<Stream*>(stream)->started = false;
    return paNoError;
}

PaError FakePortAudioHost::closeStream(PaStream* stream) {
    auto* s = static_cast<Stream*>(stream);
    s->closed = true;
    s->started = false;
    return paNoError;
}

// The answer latches: if serverUp is false during one call and true by the next, both return
// false.
bool FakePortAudioHost::audioServerRunning() {
    if (!serverUp.load()) {
        serverWentAway = true;
    }
    return !serverWentAway.load();
}

const char* FakePortAudioHost::getErrorText(PaError error) {
    switch (error) {
    case paInvalidDevice:
        return "Invalid device";
    case paInvalidSampleRate:
        return "Invalid sample rate";
    case paDeviceUnavailable:
        return "Device unavailable";
    case paTimedOut:
        return "Wait timed out";
    default:
        return "Fake error";
    }
}
