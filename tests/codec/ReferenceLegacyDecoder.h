#pragma once
// A receiver of the older stream format built from the receiver-side
// operations alone: the reset record through importHistory and importState,
// the codes through the predictors' arithmetic and dequantize, the rate
// control's reservoir rule written out again (a receiver has to follow the
// encoder's quality scale). It keeps its own CodecState, so a test compares
// it with the encoder's state after every block.

#include "codec/CodecState.h"
#include "codec/LegacyPredictor.h"
#include "codec/LegacyQuantizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace testsupport {

class ReferenceLegacyDecoder {
public:
    static constexpr std::size_t kPlane = 4096;

    explicit ReferenceLegacyDecoder(codec::QuadrelContext& context)
        : q_{std::make_unique<codec::LegacyQuantizer<true>>(context),
             std::make_unique<codec::LegacyQuantizer<true>>(context)},
          q2_(std::make_unique<codec::LegacyQuantizer<false>>(context)),
          state_(std::make_unique<codec::CodecState>()) {
        state_->clear();
    }

    /// A reset record: channels 0 and 1 restart from its bytes, channel 2's
    /// history from zeros; channel 2's quantiser state carries on.
    void importState(const std::uint8_t* record) {
        for (int c = 0; c < 2; ++c) {
            codec::LegacyPredictor<16>::importHistory(record + 18 * c, state_->history(c));
            codec::LegacyQuantizer<true>::importState(record + 18 * c + 16, state_->quantizerState(c));
        }
        codec::LegacyPredictor<6>::clearHistory(state_->history(2));
        state_->setReservoir(0);
    }
    /// The escape width for `bitRate`.
    std::uint32_t configure(std::uint32_t bitRate) {
        state_->setBitRate(bitRate);
        std::uint32_t b = q2_->configure(bitRate, state_->quantizerState(2));
        for (int c = 0; c < 2; ++c)
            b = std::max(b, q_[c]->configure(bitRate, state_->quantizerState(c)));
        return b;
    }

    /// Three planes of codes to three planes of reconstruction; `energy` as
    /// the encoder sums it.
    void decodeBlock(const std::int32_t* codes, std::size_t n, double* recon, float& energy) {
        std::vector<double> steps[2] = {std::vector<double>(n), std::vector<double>(n)};
        const std::uint32_t rate = state_->bitRate();
        energy = 0.0f;
        for (int c = 0; c < 2; ++c) {
            auto& h = state_->history(c);
            auto& qs = state_->quantizerState(c);
            for (std::size_t i = 0; i < n; ++i) {
                const double p = predictor_[c].predict(h);
                const double x = p + q_[c]->dequantize(codes[kPlane * c + i], steps[c][i], rate, qs);
                codec::LegacyPredictor<16>::push(h, x);
                recon[kPlane * c + i] = x;
                energy = static_cast<float>(static_cast<double>(energy) + x * x);
            }
        }
        auto& h = state_->history(2);
        auto& qs = state_->quantizerState(2);
        for (std::size_t i = 0; i < n; ++i) {
            const double p = predictor2_.predict(h);
            double t = std::max(steps[0][i], steps[1][i]) / 1.414199948310852;
            t = t > 0.02 ? t : 0.02;
            const double x = p + q2_->dequantize(codes[2 * kPlane + i], t, rate, qs);
            codec::LegacyPredictor<6>::push(h, x);
            recon[2 * kPlane + i] = x;
        }
    }

    /// The encoder's rate control after a packet of `bytesUsed` bytes (reset record left out).
    void updateRateControl(std::uint64_t duration, std::uint64_t bytesUsed, std::uint64_t count, float energy) {
        const std::int64_t B = state_->bitRate();
        const std::int64_t T = B * static_cast<std::int64_t>(duration) / 1000;
        const auto U = static_cast<std::int64_t>(8 * bytesUsed);
        std::int64_t R = static_cast<std::int32_t>(state_->reservoir() + U - T);
        R = std::max(R, -10 * B);
        state_->setReservoir(static_cast<std::int32_t>(R));
        const std::int64_t Q = std::max({U + R, std::int64_t{0}, static_cast<std::int64_t>(6 * bytesUsed)});
        const float level = std::sqrt(energy / static_cast<float>(count));
        for (int c = 0; c < 2; ++c)
            codec::LegacyQuantizer<true>::adaptScale(static_cast<std::uint64_t>(Q), static_cast<std::uint64_t>(T),
                                                     state_->quantizerState(c), level);
    }

    codec::CodecState& state() { return *state_; }

private:
    std::unique_ptr<codec::LegacyQuantizer<true>> q_[2];
    std::unique_ptr<codec::LegacyQuantizer<false>> q2_;
    std::unique_ptr<codec::CodecState> state_;
    codec::LegacyPredictor<16> predictor_[2];
    codec::LegacyPredictor<6> predictor2_;
};

} // namespace testsupport
