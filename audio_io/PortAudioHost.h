#pragma once
// The PortAudio calls the sound-card layer makes, behind one interface, so that
// tests can put a fake host in place of the real library (device errors,
// back-off, host-API description branches that this machine cannot show).
//
// The layer reaches PortAudio only through portAudioHost(). The real host
// forwards to the library; a test installs its own with setPortAudioHost().
// Calls come from the sound-card layer's own threads, never from a callback.

#include <portaudio.h>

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
};

/// The host in use: the real library unless a test installed another.
PortAudioHost& portAudioHost();

/// Installs `host` (null: back to the real library). The caller keeps ownership
/// and must restore the real host before destroying its own. Not thread-safe:
/// call while the sound-card threads are stopped.
void setPortAudioHost(PortAudioHost* host);
