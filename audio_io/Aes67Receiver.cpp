/*
 * Turns each ordered L24 payload into float samples and passes them on in pieces that fit one
 * fixed buffer. The base receiver calls onOrderedPayload, which converts through convertSample and
 * hands each piece to onAudio; the default onAudio passes it to the consumer, or drops it when
 * none is set.
 */
#include "audio_io/Aes67Receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Aes67 {

namespace {
/// The single-precision value nearest to 1 / 8,388,607.
const float kScale = std::bit_cast<float>(0x34000001u);
} // namespace

Aes67Receiver::~Aes67Receiver() { RtpReceiver::stop(); }

float Aes67Receiver::convertSample(const std::uint8_t* b) {
    // The top bit weighs -8,388,608: FF FF FF gives 8,388,607 - 8,388,608 = -1.
    std::int32_t v = ((b[0] & 0x7F) << 16) | (b[1] << 8) | b[2];
    if (b[0] & 0x80) {
        v -= 8388608;
    }
    return static_cast<float>(v) * kScale;
}

std::uint32_t Aes67Receiver::timestampWindow() const {
    const double frames = std::floor(std::max(sampleRate.load(), 1) * maximumGapSeconds());
    return frames >= 1.0 ? static_cast<std::uint32_t>(std::min(frames, 1.0e9)) : 1u;
}

void Aes67Receiver::setChannelCount(int channels) {
    channels_ = std::clamp(channels, 1, kMaxChannels);
}

void Aes67Receiver::onOrderedPayload(const std::uint8_t* payload, std::size_t length,
                                     std::uint32_t timestamp, bool) {
    ++packetCount;
    const int channels = channels_;
    int frames = static_cast<int>(length / static_cast<std::size_t>(channels) / 3);
    if (frames < 1) {
        return;
    }
    // Whole frames only: 6 channels give 341 frames, which fill 2,046 of the 2,048 floats.
    const int chunk = kConversionFloats / channels;
    const std::uint8_t* p = payload;
    while (frames > 0) {
        const int n = std::min(frames, chunk);
        for (int i = 0; i < n * channels; ++i, p += 3) {
            conversion_[i] = convertSample(p);
        }
        // Each chunk at its own place on the time line.
        onAudio(conversion_, n, timestamp);
        timestamp += static_cast<std::uint32_t>(n);
        frames -= n;
    }
}

void Aes67Receiver::onAudio(const float* samples, int frames, std::uint32_t) {
    if (consumer) {
        consumer(samples, frames, channels_, true);
    }
}

} // namespace Aes67
