#pragma once
// Carries the station's RDS as data bits, not as a waveform.
//
// Per block the encoder takes the RDS baseband (the biphase data at 1,187.5
// bit/s before it is modulated onto 57 kHz, value 4 of each six-value input
// frame), tracks its bit clock with a PhaseTrackingOscillator, decides every
// half bit by integrating the signal against the clock's sine between two
// of its zero crossings, pairs the half bits into bits (the alignment with
// more equal pairs wins: both halves of a biphase bit agree) and writes the
// block's record:
//
//   byte 0   bits 0-5  data bits that follow, modulo 64
//            bit 6     the clock passes a half-cycle boundary (0 or 0.5)
//                      between the block's last sample and the next
//            bit 7     one unpaired half bit is held over into the next block
//   byte 1-2           clock phase expected at the next sample, 1/65,536 cycle,
//                      big-endian
//   byte 3..           the data bits, most significant bit first, zero-padded
//
// It also measures the RDS level and watches whether the channel carries
// RDS at all: a block with the wrong number of half bits counts against the
// lock, and without lock no bits are written.
//
// One owner and one thread, the codec's encode thread; reset() comes from
// that owner between blocks. Nothing is allocated per block.

#include "codec/MpxOscillatorTable.h"
#include "codec/PhaseTrackingOscillator.h"

#include <cstddef>
#include <cstdint>

namespace codec {

class QuadrelContext;

class RdsStreamEncoder {
public:
    static constexpr float kBitRate = 1187.5f;
    static constexpr int kMaxHalfBits = 4096;
    /// Values per input frame; the RDS signal is value 4.
    static constexpr int kFrameValues = 6;
    static constexpr int kRdsValue = 4;
    /// Bits a record can announce, and the longest record.
    static constexpr int kMaxRecordBits = 63;
    static constexpr std::size_t kMaxRecordBytes = 3 + (kMaxRecordBits + 7) / 8;

    /// Keeps `context` for its logger. `present` starts true.
    explicit RdsStreamEncoder(QuadrelContext& context);

    /// Sets the clock to the bit rate at `sampleRate`; keeps the clock's phases.
    void setSampleRate(std::uint32_t sampleRate);
    /// Codes one block of `count` frames into `out`, which needs room for
    /// 3 + ceil(bits / 8) bytes (at most kMaxRecordBytes); returns the bytes
    /// written. The count field holds at most 63 bits (about 53 ms of
    /// signal): the pairs of a longer block beyond those are dropped and
    /// counted in `overflows`. A sample that is not finite counts as 0
    /// (counted in `nonFiniteSamples`).
    std::size_t encodeBlock(const float* frames, std::size_t count, std::uint8_t* out);
    /// Twice the peak amplitude of a sine of the measured mean square.
    float level() const;
    /// Starts the half-bit and pairing state afresh (after the owner emptied
    /// its input); level, lock and clock are kept.
    void reset();

    float rdsBitRate = kBitRate;
    std::uint64_t bytePos = 0;
    std::uint64_t bitPos = 0;
    float power = 0.0f;
    MpxOscillatorTable table;
    PhaseTrackingOscillator clock;
    float lastCarrier = 0.0f;
    std::int32_t halfBits[kMaxHalfBits] = {};
    std::int32_t halfBitCount = 0;
    std::int32_t pairOffset = 0;
    std::int32_t shiftCount = 0;
    float integral = 0.0f;
    float bitsPerSample = 0.0f;
    std::int32_t lockCounter = 0;
    bool present = true;
    /// Half-bit decisions that found the array full, and bits beyond what the
    /// count field carries (both dropped).
    std::uint64_t overflows = 0;
    /// Input samples that were NaN or infinite (taken as 0).
    std::uint64_t nonFiniteSamples = 0;

private:
    void putBit(std::uint8_t* out, int bit);

    QuadrelContext& context_;
};

} // namespace codec
