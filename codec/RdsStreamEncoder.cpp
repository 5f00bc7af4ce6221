#include "codec/RdsStreamEncoder.h"

#include "codec/QuadrelContext.h"

#include <cmath>

namespace codec {

namespace {
/// Mean square below which the channel counts as silent: no decisions.
constexpr float kSilence = 1.25e-5f;
constexpr std::int32_t kLockLimit = 192;
/// Shifted blocks tolerated after a reset before each further one is reported.
constexpr std::int32_t kShiftGrace = 6;
} // namespace

RdsStreamEncoder::RdsStreamEncoder(QuadrelContext& context) : context_(context) {}

void RdsStreamEncoder::setSampleRate(std::uint32_t sampleRate) {
    clock.setFrequency(sampleRate, rdsBitRate);
    bitsPerSample = rdsBitRate / static_cast<float>(sampleRate);
}

float RdsStreamEncoder::level() const {
    return 2.0f * std::sqrt(2.0f * power);
}

void RdsStreamEncoder::reset() {
    lastCarrier = 0.0f;
    halfBitCount = 0;
    pairOffset = 0;
    shiftCount = 0;
    integral = 0.0f;
}

void RdsStreamEncoder::putBit(std::uint8_t* out, int bit) {
    if (bitPos == 8) {
        ++bytePos;
        out[bytePos] = 0;
        bitPos = 0;
    }
    if (bit)
        out[bytePos] = static_cast<std::uint8_t>(out[bytePos] | (0x80u >> bitPos));
    ++bitPos;
}

std::size_t RdsStreamEncoder::encodeBlock(const float* frames, std::size_t count,
                                          std::uint8_t* out) {
    // 1. Room for the header: 24 zero bits.
    bytePos = 0;
    bitPos = 0;
    out[0] = 0;
    for (int i = 0; i < 24; ++i)
        putBit(out, 0);

    // 2. Half-bit decisions at every zero crossing of the clock's sine.
    for (std::size_t n = 0; n < count; ++n) {
        float x = frames[n * kFrameValues + kRdsValue];
        if (!std::isfinite(x)) {
            // One bad sample must not poison the level and the clock loops
            // for good (nor make the phase a table index out of range).
            x = 0.0f;
            ++nonFiniteSamples;
        }
        const float p = 0.9999f * power + 0.0001f * (x * x);
        power = p;
        clock.process(x);
        float phi = clock.phase();
        if (phi < 0.0f)
            phi += 1.0f;
        const float c = table.lookup(0, phi);
        if (p >= kSilence) {
            if (std::signbit(c) != std::signbit(lastCarrier)) {
                if (halfBitCount < kMaxHalfBits)
                    halfBits[halfBitCount++] = integral > 0.0f ? 1 : 0;
                else
                    ++overflows;
                integral = 0.0f;
            }
            lastCarrier = c;
            integral += x * c;
        }
    }

    // 3. Lock: a block in range counts +1, any other -4.
    const float expected = static_cast<float>(count) * bitsPerSample * 2.0f;
    const auto lower = static_cast<std::int32_t>(expected - 1.5f);
    const auto upper = static_cast<std::int32_t>(expected + 4.5f);
    bool inRange = false;
    if (halfBitCount < lower) {
        lockCounter -= 4;
    } else {
        inRange = halfBitCount <= upper;
        lockCounter += inRange ? 1 : -4;
    }
    if (lockCounter > kLockLimit - 1) {
        lockCounter = kLockLimit;
        present = true;
    } else if (lockCounter <= -kLockLimit) {
        lockCounter = -kLockLimit;
        present = false;
    }

    // 4. Pairing: the alignment with more equal pairs; a tie keeps the last.
    if (halfBitCount >= 2) {
        int even = 0, odd = 0;
        for (int i = 0; i < halfBitCount - 1; i += 2)
            even += halfBits[i] == halfBits[i + 1];
        for (int i = 1; i < halfBitCount - 1; i += 2)
            odd += halfBits[i] == halfBits[i + 1];
        if (even != odd)
            pairOffset = even < odd ? 1 : 0;
    }

    // 5.
    if (pairOffset == 1) {
        if (shiftCount++ >= kShiftGrace) {
            if (present)
                context_.logger().log(QuadrelLogger::Warning, "RDS encoder: bits shifted");
            else if (level() > 0.01f && !inRange)
                context_.logger().log(
                    QuadrelLogger::Warning,
                    "There appears to be non-RDS data in the RDS frequency range");
        }
    }

    // 6. One bit per pair, while the signal counts as RDS; what the count
    // field cannot announce is dropped rather than written unannounced.
    std::int32_t pairs = 0, written = 0;
    if (present) {
        for (int i = pairOffset; i < halfBitCount - 1; i += 2, ++pairs) {
            if (written < kMaxRecordBits) {
                putBit(out, halfBits[i]);
                ++written;
            } else {
                ++overflows;
            }
        }
    }

    // 7. Carry the unpaired last half bit, if any.
    const std::int32_t last = halfBitCount >= 1 ? halfBits[halfBitCount - 1] : 0;
    if (present) {
        const std::int32_t left = halfBitCount - pairOffset - 2 * pairs;
        halfBitCount = left > 0 ? left : 0;
    } else {
        halfBitCount = 0;
    }
    halfBits[0] = last;

    // 8. Header: count, the half-cycle crossing, the carry and the phase.
    const float p0 = fmodf(clock.phase() + 1.0f, 1.0f);
    float next = fmodf(clock.nextPhase() + 1.0f, 1.0f);
    next = next < 0.0f ? 0.0f : (next > 1.0f ? 1.0f : next);
    const auto q = static_cast<std::uint32_t>(next * 65536.0f + 0.5f);
    const float qf = static_cast<float>(q) / 65536.0f;
    const bool crossing = (static_cast<double>(p0) >= 0.8 && static_cast<double>(qf) <= 0.2) ||
                          (p0 < 0.5f && qf >= 0.5f);
    out[0] =
        static_cast<std::uint8_t>(written | (crossing ? 64 : 0) | (halfBitCount == 1 ? 128 : 0));
    out[1] = static_cast<std::uint8_t>((q >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(q & 0xFF);

    // 9.
    return static_cast<std::size_t>(bitPos > 0 ? bytePos + 1 : bytePos);
}

} // namespace codec
