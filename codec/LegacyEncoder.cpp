#include "codec/LegacyEncoder.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace codec {

namespace {

/// A sample that is not finite is coded as 0 (and counted by the caller).
float finiteOrZero(float x, std::uint64_t& replaced) {
    if (std::isfinite(x))
        return x;
    ++replaced;
    return 0.0f;
}

} // namespace

LegacyEncoder::LegacyEncoder(QuadrelContext& context) : context_(context), quantizer2_(context) {
    state_.clear();
    for (auto& q : quantizer_) {
        auto* made = new LegacyQuantizer<true>(context); // aligned; null (size printed) on failure
        if (made == nullptr)
            throw std::bad_alloc();
        q.reset(made);
    }
}

LegacyEncoder::~LegacyEncoder() {
    quantizer_[1].reset();
    quantizer_[0].reset();
}

std::uint32_t LegacyEncoder::configure(std::uint32_t bitRate) {
    state_.setBitRate(bitRate);
    std::uint32_t b = 0;
    for (int c = 0; c < 2; ++c)
        b = std::max(b, quantizer_[c]->configure(bitRate, state_.quantizerState(c)));
    b = std::max(b, quantizer2_.configure(bitRate, state_.quantizerState(2)));
    configured_ = b != 0;
    return b;
}

void LegacyEncoder::resetState(std::uint8_t* record) {
    context_.logger().log(QuadrelLogger::Trace, "Encoder state reset");
    for (int c = 0; c < 2; ++c) {
        std::uint8_t* at = record + 18 * c;
        predictor01_[c].exportHistory(at, state_.history(c));
        quantizer_[c]->exportState(at + 16, state_.quantizerState(c));
    }
    LegacyPredictor<6>::clearHistory(state_.history(2));
    state_.setReservoir(0);
}

void LegacyEncoder::codeChannel(int c, const float* samples, std::int32_t* codes, std::uint64_t n,
                                float& energy) {
    LegacyPredictor<16>& predictor = predictor01_[c];
    const LegacyQuantizer<true>& quantizer = *quantizer_[c];
    PredictorHistory<double>& history = state_.history(c);
    QuantizerState<double>& qs = state_.quantizerState(c);
    const std::uint32_t bitRate = state_.bitRate();
    std::uint64_t replaced = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float x = finiteOrZero(samples[i], replaced);
        const double p = predictor.predict(history);
        double r = static_cast<double>(x) - p;
        double t = 0.0;
        codes[i] = quantizer.quantize(r, t, bitRate, qs);
        sampleStep_[c][i] = t;
        const double reconstructed = p + r;
        LegacyPredictor<16>::push(history, reconstructed);
        // Summed in double precision, rounded back to single precision every sample.
        energy = static_cast<float>(static_cast<double>(energy) + reconstructed * reconstructed);
    }
    if (replaced != 0)
        nonFiniteInputs_.fetch_add(replaced, std::memory_order_relaxed);
}

bool LegacyEncoder::encode(const float* input, std::int32_t* output, std::uint64_t n, float& energy,
                           std::uint64_t& count) {
    n = std::min<std::uint64_t>(n, kMaxBlock);
    energy = 0.0f;
    count = 2 * n;
    if (!configured_) {
        for (int c = 0; c < 3; ++c)
            std::fill_n(output + kMaxBlock * c, n, 0);
        return true;
    }
    // Channel 0 completes before channel 1 starts: channel 2 reads both steps.
    codeChannel(0, input, output, n, energy);
    codeChannel(1, input + kMaxBlock, output + kMaxBlock, n, energy);

    const float* in2 = input + 2 * kMaxBlock;
    std::int32_t* out2 = output + 2 * kMaxBlock;
    PredictorHistory<double>& history = state_.history(2);
    QuantizerState<double>& qs = state_.quantizerState(2);
    const std::uint32_t bitRate = state_.bitRate();
    bool allZero = true;
    std::uint64_t replaced = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float x = finiteOrZero(in2[i], replaced);
        const double p = predictor2_.predict(history);
        double r = static_cast<double>(x) - p;
        double t = Quantizer<double, false>::jointStep(sampleStep_[0][i], sampleStep_[1][i]);
        const std::int32_t code = quantizer2_.quantize(r, t, bitRate, qs);
        allZero = allZero && code == 0;
        LegacyPredictor<6>::push(history, p + r);
        out2[i] = code;
    }
    if (replaced != 0)
        nonFiniteInputs_.fetch_add(replaced, std::memory_order_relaxed);
    return allZero;
}

void LegacyEncoder::updateRateControl(std::uint64_t duration, std::uint64_t bytesUsed, std::uint64_t count,
                                      float energy) {
    const std::int64_t B = state_.bitRate();
    const std::int64_t T = B * static_cast<std::int64_t>(duration) / 1000; // bits the block was allowed
    const auto U = static_cast<std::int64_t>(8 * bytesUsed);               // bits it used
    // The reservoir counts bits overspent; at most 10 ms of bits may be saved up.
    auto R = static_cast<std::int32_t>(state_.reservoir() + U - T);
    R = static_cast<std::int32_t>(std::max<std::int64_t>(R, -10 * B));
    state_.setReservoir(R);
    std::int64_t Q = std::max<std::int64_t>(U + R, 0);
    // What the quantisers are told never falls below three quarters of what was used.
    Q = std::max<std::int64_t>(Q, static_cast<std::int64_t>(6 * bytesUsed));
    const float level = std::sqrt(energy / static_cast<float>(count));
    for (int c = 0; c < 2; ++c)
        LegacyQuantizer<true>::adaptScale(static_cast<std::uint64_t>(Q), static_cast<std::uint64_t>(T),
                                          state_.quantizerState(c), level);
}

} // namespace codec
