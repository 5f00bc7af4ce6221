#pragma once
// Audio-over-IP reception, third stage: the L24 payload to float samples.
//
// An L24 payload is a sequence of frames, one 3-byte big-endian two's
// complement sample per channel, channels interleaved; the channel count is
// the receiver's own setting (1 to 8). 7F FF FF converts to 1.0. Runs on the
// poll thread; allocation-free.

#include "audio_io/OrderedRtpAudioReceiver.h"

#include <functional>

namespace Aes67 {

class Aes67Receiver : public OrderedRtpAudioReceiver {
public:
    /// (samples, frame count, channel count, from-packet flag).
    using Consumer = std::function<void(const float*, int, int, bool)>;
    static constexpr int kMaxChannels = 8;
    static constexpr int kConversionFloats = 2048;

    ~Aes67Receiver() override;

    void onOrderedPayload(const std::uint8_t* payload, std::size_t length,
                          std::uint32_t timestamp, bool gap) override;
    /// One converted chunk of a packet (every chunk carries the packet's timestamp).
    virtual void onAudio(const float* samples, int frames, std::uint32_t timestamp);

    /// L24 has no static payload type: it travels under a dynamic one (96 to
    /// 127). Types 0 to 95 name fixed formats (0 PCMU, 8 PCMA, 10 and 11 L16,
    /// ...), whose bytes read as 24-bit samples would be noise on air.
    bool playablePayloadType(std::uint8_t payloadType) const override {
        return payloadType >= 96 && payloadType <= 127;
    }
    /// Whole frames in a payload of `length` bytes.
    std::uint32_t payloadFrames(std::size_t length) const override {
        return static_cast<std::uint32_t>(length / static_cast<std::size_t>(channels_) / 3);
    }
    /// The frames of the maximum gap at the sample rate.
    std::uint32_t timestampWindow() const override;

    /// Sets the channel count (clamped to 1 .. 8). Not while receiving.
    void setChannelCount(int channels);
    int channelCount() const { return channels_; }

    /// Converts one 24-bit big-endian sample.
    static float convertSample(const std::uint8_t* b);

    Consumer consumer;
    std::atomic<int> sampleRate{48000};
    /// Payloads converted since the last open.
    std::atomic<std::uint64_t> packetCount{0};

protected:
    int channels_ = 2;
    float conversion_[kConversionFloats] = {};
};

} // namespace Aes67
