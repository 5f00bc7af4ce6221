#include "audio_io/PortAudioHost.h"

namespace {

class RealPortAudioHost final : public PortAudioHost {
public:
    PaError initialize() override { return Pa_Initialize(); }
    PaError terminate() override { return Pa_Terminate(); }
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
};

RealPortAudioHost realHost;
PortAudioHost* currentHost = &realHost;

} // namespace

PortAudioHost& portAudioHost() { return *currentHost; }

void setPortAudioHost(PortAudioHost* host) { currentHost = host ? host : &realHost; }
