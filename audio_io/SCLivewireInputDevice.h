#pragma once
// One audio-over-IP stream (AES67 or Livewire) as a two-channel sound-card
// input: it owns a timed RTP receiver, joins the stream's multicast group when
// the device opens, and writes the received samples into the same channel
// rings a PortAudio input fills, so routes and the processing thread treat it
// like any other input device.
//
// The receiver's threads call the audio handler (with the receiver's mutex
// held); the sound-card threads open, start and close the device.

#include "audio_io/SCInputDevice.h"
#include "audio_io/TimedAes67Receiver.h"

#include <memory>

class SCLivewireInputDevice : public SCInputDevice {
public:
    static constexpr int kRingFloats = 65536;
    static constexpr std::uint32_t kHostTag = 0x67676767u; // "gggg": never a sound card's

    /// Builds the device and its receiver (session on port 5004 on
    /// `interfaceAddress`, extra delay `bufferTime`, maximum gap 4 x that).
    SCLivewireInputDevice(SCManager* manager, std::uint32_t interfaceAddress, int addressScheme,
                          int secondOctet, int streamNumber, int rateFactor, float bufferTime);
    ~SCLivewireInputDevice() override;

    const char* getDeviceName() override { return "LiveWire"; }
    bool fetchErrorText() override;
    void updateHostTag() override { hostTag = kHostTag; }
    bool openStream() override;
    bool startStream() override;
    bool closeStream() override;
    SCLivewireInputDevice* asLivewireInputDevice() override { return this; }
    bool getLatency(int instance, bool minusBlock, int route, float& outRingSeconds,
                    float& outFillSeconds) override;

    /// The receiver's consumer: writes `frames` interleaved frames of
    /// `channels` channels into the active rings, each sample `rateFactor`
    /// times, and reports frames x rateFactor.
    void onStreamAudio(const float* samples, int frames, int channels, bool fromPacket);

    /// The multicast group of a stream (host order); 0 for an unknown scheme.
    /// Scheme 0: 239.(octet).hi.lo; 1: 239.192.hi.lo; 2: 239.69.hi.lo; 3: 239.1.hi.lo.
    static std::uint32_t groupAddress(int addressScheme, int secondOctet, int streamNumber);

    /// True when the device was made for these values.
    bool matches(std::uint32_t interfaceAddress, int addressScheme, int secondOctet,
                 int streamNumber, int rateFactor, float bufferTime) const;

    Aes67::TimedAes67Receiver* receiver() { return receiver_.get(); }

    const std::uint32_t interfaceAddress;
    const std::int32_t addressScheme;
    const std::int32_t secondOctet;
    const std::int32_t streamNumber;
    const std::int32_t rateFactor;
    const float bufferTime;

private:
    std::unique_ptr<Aes67::TimedAes67Receiver> receiver_;
};
