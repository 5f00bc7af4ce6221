#pragma once
// The current stream formats' encoders. Each block's three signals are coded
// sample by sample in a closed loop: the predictor forecasts the sample from
// the reconstruction so far, the quantiser codes the forecast error and hands
// back its reconstruction, and the reconstructed sample goes back into the
// history. A receiver running the same predictors and quantisers on the
// codes rebuilds exactly this reconstruction; only a stream reset exports a
// small snapshot of the state (recent samples and quantiser state) so that a
// receiver can start in step.
//
// Encoder<double, 0> (coding modes 1 and 2) and Encoder<float, 4> (mode 3)
// differ in precision, predictor sizes, the snapshot's padding (N zero bytes
// per channel) and the ceiling of the bit rate. Channel 1 is coded on the
// encoder's own worker thread while the caller codes channel 0; channel 2,
// whose step comes from both channels' interval widths, follows.
//
// All operations are called from one thread, the codec's encode thread.
// Nothing is allocated per block.

#include "codec/CodecState.h"
#include "codec/CountingSemaphore.h"
#include "codec/LinearPredictor.h"
#include "codec/PreFilter.h"
#include "codec/Quantizer.h"
#include "dsp/AlignedNew.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace codec {

class QuadrelContext;

template <class T> struct EncoderMembers;
template <> struct EncoderMembers<double> {
    using Long = predictor_members::DoubleLong;
    using Short = predictor_members::DoubleShort;
    static constexpr std::uint32_t kBitRateCeiling = 576;
};
template <> struct EncoderMembers<float> {
    using Long = predictor_members::FloatLong;
    using Short = predictor_members::FloatShort;
    static constexpr std::uint32_t kBitRateCeiling = 1000;
};

/// The coding state an encoder is made of: predictors, quantisers,
/// pre-filters and the codec state block.
template <class T, int N>
class Codec {
public:
    using LongPredictor = LinearPredictor<typename EncoderMembers<T>::Long>;
    using ShortPredictor = LinearPredictor<typename EncoderMembers<T>::Short>;

    /// Fails with std::bad_alloc when a channel quantiser cannot be allocated
    /// (the allocator has printed the size).
    explicit Codec(QuadrelContext& context);
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

protected:
    QuadrelContext& context_;
    LongPredictor predictor01_[2];
    ShortPredictor predictor2_;
    Quantizer<T, false> quantizer2_;
    PreFilter preFilter_[2];
    std::shared_ptr<Quantizer<T, true>> quantizer_[2];
    CodecState state_;
};

template <class T, int N>
class Encoder : public AlignedNew<Encoder<T, N>>, public Codec<T, N> {
public:
    static constexpr std::size_t kMaxBlock = 4096;
    static constexpr std::size_t kSnapshotBytes = 36;
    static constexpr std::uint32_t kBitRateCeiling = EncoderMembers<T>::kBitRateCeiling;

    /// Builds the coding state and starts the worker (priority from user
    /// integer 17 when 4 or less). Throws std::system_error ("thread
    /// constructor failed") when the worker cannot start. Not for the encode
    /// thread's per-block path.
    explicit Encoder(QuadrelContext& context);
    /// Stops and joins the worker, whether it waits for work or has just
    /// finished a block.
    ~Encoder() override;

    /// Codes a block of n ≤ 4,096 samples per channel. `input` holds three
    /// planes 4,096 floats apart; planes 0 and 1 are changed in place (mono
    /// mean, plane 0 pre-filtered). `output` receives three planes of codes.
    /// A sample that is not finite is coded as 0 and counted. Returns true
    /// when every channel-2 code is 0; `energy` is the sum of squares of the
    /// reconstructed channels 0 and 1, `count` 2 × n.
    bool encode(float* input, std::int32_t* output, std::uint64_t n, float& energy, std::uint64_t& count);
    /// Writes the 36-byte state snapshot and restarts the histories from it;
    /// clears the bit reservoir.
    void resetState(std::uint8_t* record);
    /// Below 2 the simple reservoir rule, from 2 the graded rule.
    void setRateControlMode(std::int32_t mode) { this->state_.setRateControlMode(mode); }
    /// Sets the stream parameters; returns the code width of channel 0's
    /// class (the entropy coders' escape bit count).
    std::uint32_t configure(std::uint32_t bitRate, bool lowRate, bool modeFlag, std::uint32_t stepFactor,
                            std::uint32_t rateBitRate, bool mono);
    /// Adapts both channels' quality scale after a written packet.
    void updateRateControl(std::uint64_t duration, std::uint64_t bytesUsed, std::uint32_t samples,
                           std::uint64_t count, float energy);

    CodecState& state() { return this->state_; }
    /// Non-finite input samples coded as 0 so far.
    std::uint64_t nonFiniteInputs() const { return nonFiniteInputs_.load(std::memory_order_relaxed); }
    /// Blocks given up because the worker did not finish in time.
    std::uint64_t workerTimeouts() const { return workerTimeouts_; }
    /// How long encode waits for the worker's half of a block (tests shorten it).
    void setWorkerTimeout(std::chrono::milliseconds timeout) { workerTimeout_ = timeout; }

private:
    void workerLoop();
    /// Codes one of channels 0 and 1; the sum of squares of its reconstruction.
    float codeChannel(int c, const float* samples, std::uint64_t n);
    std::uint64_t sanitise(float* samples, std::uint64_t n);
    void giveUpBlock(std::int32_t* output, std::uint64_t n, float& energy, std::uint64_t& count);

    CountingSemaphore workReady_;
    CountingSemaphore workDone_;
    std::atomic<bool> running_{true};
    bool donePending_ = false; // a block whose worker half has not been collected
    std::chrono::milliseconds workerTimeout_{2000};
    std::uint64_t workerTimeouts_ = 0;
    std::atomic<std::uint64_t> nonFiniteInputs_{0};
    alignas(64) float workerInput_[kMaxBlock] = {};
    alignas(64) std::int32_t codes_[2][kMaxBlock] = {};
    std::uint64_t workerCount_ = 0;
    float workerEnergy_ = 0;
    alignas(64) T intervalWidth_[2][kMaxBlock] = {};
    platform::Thread worker_;
};

extern template class Codec<double, 0>;
extern template class Codec<float, 4>;
extern template class Encoder<double, 0>;
extern template class Encoder<float, 4>;

} // namespace codec
