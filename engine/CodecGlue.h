#pragma once
// The processing instance's composite codec: the codec object, its settings
// sync, and the feed that the multiplex stage calls in block order. A block's
// left, right and quadrature signals are overlap-added into the feed's own
// buffers; once the settings sync says the encoder is on, the finished part
// goes to the codec in chunks of 256 samples with the pilot phase of each
// chunk, the pilot level and the RDS signal.
//
// Threads: feed runs on the chain thread whose turn it is (the generator
// takes the feed's order points around it), so one block at a time; the
// codec's feedback, bit rate and key operations are called from host
// threads. The feed path allocates nothing unless a setting changed.

#include "engine/EncoderSettingsSync.h"
#include "engine/Mpx.h"

#include "codec/KorvanQuadrel.h"
#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CodecGlue : public CompositeCodecFeed, public AlignedNew<CodecGlue> {
public:
    static constexpr int kChunk = 256;
    static constexpr float kPilotFrequency = 19000.0f;

    /// Creates and initialises the codec. Its log goes to `callbacks`, or
    /// without them to the console and rotating files in `logFolder`.
    CodecGlue(CodecSettingsRecord& record, codec::KorvanExternalCallbacks* callbacks,
              std::uint64_t hostValue, const char* logFolder);
    ~CodecGlue() override;

    void feed(const Mpx& mpx, const float* left, const float* right, int length, int overlap,
              bool moreThanHalf, const float* crossfade) override;

    codec::KorvanQuadrel& codec() { return *codec_; }
    EncoderSettingsSync& settingsSync() { return sync_; }
    /// Chunks handed to the codec, and chunks it refused.
    std::uint64_t fedChunks() const { return fed_.load(); }
    std::uint64_t refusedChunks() const { return refused_.load(); }

private:
    std::unique_ptr<codec::KorvanQuadrel> codec_;
    EncoderSettingsSync sync_;
    double storedPhase_ = 0.0; // the pilot phase at the next block's first sample
    bool phaseKnown_ = false;
    std::atomic<std::uint64_t> fed_{0};
    std::atomic<std::uint64_t> refused_{0};
    alignas(64) float overlapped_[3][Mpx::kMaxSamples] = {};
    alignas(64) float staging_[3][kChunk] = {};
};
