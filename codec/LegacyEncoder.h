#pragma once
// The older stream format's encoder. Each block's three signals are coded
// sample by sample in a closed loop, all on the calling thread: channel 0,
// then channel 1, each predicted from its own 16 most recent reconstructed
// samples and quantised with a step from its own state; then channel 2,
// predicted from 6 samples, with a step from the two channels' steps at the
// same sample. A receiver applying the same arithmetic to the codes follows
// the encoder exactly. A stream reset exports channels 0 and 1 (16 history
// bytes and 2 quantiser bytes each, 36 bytes); channel 2's history restarts
// from zeros and its quantiser state carries on.
//
// All operations run on the codec's encode thread; nothing is allocated per
// block.

#include "codec/CodecState.h"
#include "codec/LegacyPredictor.h"
#include "codec/LegacyQuantizer.h"
#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace codec {

class QuadrelContext;

class LegacyEncoder : public AlignedNew<LegacyEncoder> {
public:
    static constexpr std::size_t kMaxBlock = 4096;
    static constexpr std::size_t kResetRecordBytes = 36;

    /// Fails with std::bad_alloc when a channel quantiser cannot be allocated
    /// (the allocator has printed the size). Not for the per-block path.
    explicit LegacyEncoder(QuadrelContext& context);
    ~LegacyEncoder();
    LegacyEncoder(const LegacyEncoder&) = delete;
    LegacyEncoder& operator=(const LegacyEncoder&) = delete;

    /// Codes a block of n ≤ 4,096 samples per channel: `input` holds three
    /// planes 4,096 floats apart (not changed), `output` receives three planes
    /// of codes. A sample that is not finite is coded as 0 and counted.
    /// `energy` is the sum of squares of channels 0 and 1's reconstruction,
    /// `count` 2 × n. Returns true when every channel-2 code is 0. Before a
    /// successful configure it codes nothing (all codes 0).
    bool encode(const float* input, std::int32_t* output, std::uint64_t n, float& energy,
                std::uint64_t& count);
    /// Sets the bit rate (kbit/s) and configures the three quantisers;
    /// returns their escape width, or 0 for a rate outside 64 … 671 kbit/s,
    /// which leaves the encoder unconfigured.
    std::uint32_t configure(std::uint32_t bitRate);
    bool configured() const { return configured_; }
    /// Writes the 36-byte reset record, restarts channels 0 and 1 from it,
    /// clears channel 2's history and the bit reservoir.
    void resetState(std::uint8_t* record);
    /// Adapts channels 0 and 1's quality scale after a written packet:
    /// `duration` in µs, `bytesUsed` the packet's bytes without the reset
    /// record, `count` and `energy` as encode returned them.
    void updateRateControl(std::uint64_t duration, std::uint64_t bytesUsed, std::uint64_t count,
                           float energy);

    CodecState& state() { return state_; }
    /// Non-finite input samples coded as 0 so far.
    std::uint64_t nonFiniteInputs() const { return nonFiniteInputs_.load(std::memory_order_relaxed); }

private:
    void codeChannel(int c, const float* samples, std::int32_t* codes, std::uint64_t n, float& energy);

    QuadrelContext& context_;
    CodecState state_;
    alignas(64) double sampleStep_[2][kMaxBlock] = {};
    LegacyPredictor<16> predictor01_[2];
    LegacyPredictor<6> predictor2_;
    std::shared_ptr<LegacyQuantizer<true>> quantizer_[2];
    LegacyQuantizer<false> quantizer2_;
    bool configured_ = false;
    std::atomic<std::uint64_t> nonFiniteInputs_{0};
};

} // namespace codec
