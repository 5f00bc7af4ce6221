#pragma once
// The PortAudio calls the sound-card layer makes, behind one interface, so that
// tests can put a fake host in place of the real library (device errors,
// back-off, host-API description branches that this machine cannot show).
//
// The layer reaches PortAudio only through portAudioHost(). The real host
// forwards to the library, except for the devices of a JACK server, which it
// serves itself (JackHost.h) after the library's own; a test installs its own
// host with setPortAudioHost().
// Calls come from the sound-card layer's own threads, never from a callback.

#include <portaudio.h>

#include <atomic>
#include <cstdint>

class PortAudioHost {
public:
    virtual ~PortAudioHost() = default;
    virtual PaError initialize() = 0;
    virtual PaError terminate() = 0;
    virtual PaDeviceIndex getDeviceCount() = 0;
    virtual const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) = 0;
    virtual const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) = 0;
    virtual PaError isFormatSupported(const PaStreamParameters* input,
                                      const PaStreamParameters* output, double sampleRate) = 0;
    virtual PaError openStream(PaStream** stream, const PaStreamParameters* input,
                               const PaStreamParameters* output, double sampleRate,
                               unsigned long framesPerBuffer, PaStreamFlags flags,
                               PaStreamCallback* callback, void* userData) = 0;
    virtual PaError startStream(PaStream* stream) = 0;
    virtual PaError stopStream(PaStream* stream) = 0;
    virtual PaError closeStream(PaStream* stream) = 0;
    virtual const char* getErrorText(PaError error) = 0;
    virtual const PaHostErrorInfo* getLastHostErrorInfo() = 0;
    /// False when PortAudio's own host for an audio server (JACK, found at
    /// the library's start) has lost the server it connected to (even when
    /// another one runs under the same name now): the library must not be
    /// ended then. May ask the server (a few milliseconds). True without
    /// such a host.
    virtual bool audioServerRunning() { return true; }
    /// True when the audio server of the JACK devices answered at the last
    /// contact (asks nothing).
    virtual bool audioServerAnswers() { return true; }
    /// True when streams on `device` can have ports of their own beside
    /// another stream's on the same channels (a JACK device: the server sums
    /// them), asked by a `PortSetInfo` on the stream's parameters.
    virtual bool servesPortSets(PaDeviceIndex) { return false; }
    /// Moves on as soon as the audio server tells of ports registered or
    /// unregistered (any thread): the devices are worth looking at again now
    /// rather than at the next periodic look. 0 for hosts that tell nothing.
    virtual std::uint64_t deviceChanges() { return 0; }
};

/// Hung on PaStreamParameters::hostApiSpecificStreamInfo for a device whose
/// host serves port sets: the set the stream's ports belong to (0: the
/// device's own ports, which every other stream shares).
struct PortSetInfo {
    int set = 0;
};

/// What the sound-card layer knows about the library's health, process-wide
/// like the library itself. Written by the overseer, read anywhere.
struct PortAudioHealth {
    /// A call into the library (its end) never returned: it is not used again.
    std::atomic<bool> unusable{false};
    /// Streams given up so far (their stop or close did not return in time).
    /// The library is not ended after one: its end would close the stream.
    std::atomic<int> abandonedStreams{0};
};
PortAudioHealth& portAudioHealth();

/// Moves on whenever the devices the sound-card layer sees change (one
/// appearing or going, the library started again): lists built from the
/// devices are built again when it differs from the value they were built at.
/// Written by the overseer, read anywhere.
std::atomic<std::uint32_t>& deviceListGeneration();

/// The host in use: the real library unless a test installed another.
PortAudioHost& portAudioHost();

/// Installs `host` (null: back to the real library). The caller keeps ownership
/// and must restore the real host before destroying its own. Not thread-safe:
/// call while the sound-card threads are stopped.
void setPortAudioHost(PortAudioHost* host);
