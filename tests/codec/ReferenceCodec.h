/*
 * Each sample is predicted from its channel's history, the remainder is coded, and prediction plus
 * quantised remainder goes back into that history. Sender and receiver share this loop, so the
 * same codes move both through the same steps. Histories and quantiser states sit in one
 * CodecState, while the reservoir is kept here. A stream starts with a reset (resetState or
 * importState) followed by configure, which works on the restored states. After each block
 * updateRateControl has to run on both sides with matching figures, because the next block is
 * quantised with the states it adapts.
 */
#pragma once
// One channel set of the current stream format run on one thread, built from
// the codec's own predictor, quantiser and pre-filter operations: as a sender
// (the steps of an encoder without its worker) or as a receiver (the
// receiver-side operations on decoded codes, then the pre-filter's inverse).
// The reservoir rules of the rate control are written out again here, as a
// receiver has to.

#include "codec/CodecState.h"
#include "codec/Encoder.h"
#include "codec/LinearPredictor.h"
#include "codec/PreFilter.h"
#include "codec/Quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace testsupport {

// T is the precision of histories, predictors and quantiser states; the planes passed in and out
// stay float.
template <class T, int N>
class ReferenceCodec {
public:
    using Long = codec::LinearPredictor<typename codec::EncoderMembers<T>::Long>;
    using Short = codec::LinearPredictor<typename codec::EncoderMembers<T>::Short>;
    // Distance in elements between planes: channel c starts at c * kPlane, so three planes take
    // 12,288 elements and n must not exceed 4096.
    static constexpr std::size_t kPlane = 4096;

    ReferenceCodec()
        : q_{std::make_unique<codec::Quantizer<T, true>>(), std::make_unique<codec::Quantizer<T, true>>()},
          q2_(std::make_unique<codec::Quantizer<T, false>>()), state_(std::make_unique<codec::CodecState>()) {}

    /// Sender side of a reset: the snapshot, as the encoder writes it.
    void resetState(std::uint8_t* record) {
        auto& s0 = state_->template quantizerStateOf<T>(0);
        auto& s1 = state_->template quantizerStateOf<T>(1);
        // Unequal scales are replaced in all three channels by the larger one, limited to twice
        // the smaller: 1 and 3 give 2, 1 and 1.5 give 1.5. Equal scales leave channel 2's scale as
        // it was.
        if (!(s0.scale == s1.scale)) {
            const T v = std::min(T(2) * std::min(s0.scale, s1.scale), std::max(s0.scale, s1.scale));
            for (int c = 0; c < 3; ++c)
                state_->template quantizerStateOf<T>(c).scale = v;
        }
        // Two 18-byte parts, one per channel: history from byte 0, quantiser state from byte 16.
        std::memset(record, 0, 36);
        for (int c = 0; c < 2; ++c) {
            long_[c].exportHistory(record + 18 * c, state_->template historyOf<T>(c));
            codec::Quantizer<T, true>::writeState(record + 18 * c + 16, state_->template quantizerStateOf<T>(c));
        }
        // The record has no room for channel 2's history, so both ends restart it through the same
        // reset.
        short_.reset(state_->template historyOf<T>(2));
        reservoir_ = 0;
    }

    /// Receiver side of a reset: restart from the snapshot bytes.
    void importState(const std::uint8_t* record) {
        for (int c = 0; c < 2; ++c) {
            long_[c].importHistory(record + 18 * c, state_->template historyOf<T>(c));
            codec::Quantizer<T, true>::readState(record + 18 * c + 16, state_->template quantizerStateOf<T>(c));
        }
        short_.reset(state_->template historyOf<T>(2));
        // The reservoir is not in the record either; both ends must count from zero again or their
        // scales drift apart.
        reservoir_ = 0;
    }

    void configure(std::uint32_t bitRate, bool lowRate, bool modeFlag, std::uint32_t stepFactor,
                   std::uint32_t rateBitRate, bool mono, std::int32_t rateControlMode) {
        // The lowest rate is 320, or 160 with lowRate, and half of that for mono (160 or 80). The
        // floor is applied after the ceiling, so a rate of 0 becomes the floor.
        const std::uint32_t floor = (lowRate ? 160u : 320u) >> (mono ? 1 : 0);
        const std::uint32_t ceiling = codec::EncoderMembers<T>::kBitRateCeiling;
        bitRate_ = std::max(floor, std::min(bitRate, ceiling));
        rateBitRate_ = std::max(floor, std::min(rateBitRate, ceiling));
        modeFlag_ = modeFlag;
        mono_ = mono;
        mode_ = rateControlMode;
        // In mono both planes carry the same signal, so each quantiser is set up for twice the
        // rate.
        for (int c = 0; c < 2; ++c)
            q_[c]->configure((mono ? 2u : 1u) * bitRate_, modeFlag, static_cast<std::int32_t>(stepFactor),
                             state_->template quantizerStateOf<T>(c));
    }
    std::uint32_t bitRate() const { return bitRate_; }
    /// The entropy coders' escape bit count after configure (channel 0's code width).
    unsigned escapeBits() { return static_cast<unsigned>(q_[0]->codeBits(state_->template quantizerStateOf<T>(0))); }

    /// Sender: codes three planes (changing planes 0 and 1 as the encoder
    /// does) into `codes`; the reconstruction into `recon`.
    bool encodeBlock(float* input, std::int32_t* codes, std::size_t n, float* recon, float& energy) {
        // Averaging comes before the pre-filter, so both filters get identical input; plane 2 is
        // left alone.
        if (mono_)
            for (std::size_t i = 0; i < n; ++i)
                input[i] = input[kPlane + i] = (input[i] + input[kPlane + i]) * 0.5f;
        for (int c = 0; c < 2; ++c)
            forward_[c].process(input + kPlane * c, n);
        return run(input, codes, n, recon, energy, true);
    }

    /// Receiver: rebuilds the reconstruction from the codes.
    void decodeBlock(const std::int32_t* codes, std::size_t n, float* recon, float& energy) {
        // The const_cast holds because run writes codes only when sending; the null input is
        // likewise read only then.
        run(nullptr, const_cast<std::int32_t*>(codes), n, recon, energy, false);
    }

    /// Receiver: undoes the pre-filter on the reconstruction of channels 0 and 1.
    void invertPreFilter(float* recon, std::size_t n) {
        for (int c = 0; c < 2; ++c)
            inverse_[c].invert(recon + kPlane * c, n);
    }

    void updateRateControl(std::uint64_t duration, std::uint64_t bytes, std::uint32_t samples,
                           std::uint64_t count, float energy) {
        const std::int64_t B = modeFlag_ ? rateBitRate_ : bitRate_;
        // Bit budget of the block: a rate of 320 over 10,625 microseconds (408 samples at 38,400
        // Hz) gives 3,400 bits.
        const auto T_ = static_cast<std::int32_t>(B * static_cast<std::int64_t>(duration) / 1000);
        const auto U = static_cast<std::int32_t>(bytes * 8);
        // Positive X is unspent bits, capped at 10 * B; negative X is overspending and has no
        // lower limit here.
        std::int32_t X = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{T_} - U + reservoir_, 10 * B));
        std::int32_t Q;
        if (mode_ < 2) {
            reservoir_ = X;
            // With T_ = 3400, 400 bytes (U = 3200) and an empty reservoir, X is 200 and Q is 3000.
            // Q never falls below three quarters of U.
            Q = std::max(U - X, static_cast<std::int32_t>(6 * bytes));
        } else {
            // With modeFlag_ set, credit is dropped and only debt carries over.
            if (modeFlag_ && X >= 0)
                X = 0;
            reservoir_ = X;
            // Debt is cut into slices of at most T_, each weighted twice as heavily as the one
            // before; anything past five slices is ignored. With T_ = 3400 and X = -5000, the
            // slices are -3400 and -1600, so C = -106 - 100 = -206 and Q = U + 206. A positive X
            // lands whole in c1.
            const std::int32_t c1 = std::max(X, -T_);
            std::int32_t m = X - c1;
            const std::int32_t c2 = std::max(m, -T_);
            m -= c2;
            const std::int32_t c3 = std::max(m, -T_);
            m -= c3;
            const std::int32_t c4 = std::max(m, -T_);
            m -= c4;
            const std::int32_t c5 = std::max(m, -T_);
            const std::int32_t C = c1 / 32 + c2 / 16 + c3 / 8 + c4 / 4 + c5 / 2;
            if (U <= T_ || X <= 0)
                Q = X < 0 ? U - C : U;
            else
                Q = std::max(U - C, T_);
        }
        // Root mean square over channels 0 and 1 together, hence callers count 2 * n; a count of 0
        // is raised to 1.
        const float level = std::sqrt(energy / static_cast<float>(std::max<std::uint64_t>(count, 1)));
        for (int c = 0; c < 2; ++c)
            q_[c]->adaptScale(static_cast<std::uint32_t>(Q), T_, samples, state_->template quantizerStateOf<T>(c), level);
    }

    codec::CodecState& state() { return *state_; }

private:
    bool run(const float* input, std::int32_t* codes, std::size_t n, float* recon, float& energy, bool sending) {
        std::vector<T> widths[2] = {std::vector<T>(n), std::vector<T>(n)};
        energy = 0;
        float e[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            auto& h = state_->template historyOf<T>(c);
            auto& qs = state_->template quantizerStateOf<T>(c);
            for (std::size_t i = 0; i < n; ++i) {
                const T p = long_[c].predict(h);
                T v;
                if (sending) {
                    v = static_cast<T>(input[kPlane * c + i]) - p;
                    codes[kPlane * c + i] = q_[c]->quantize(v, widths[c][i], qs);
                } else {
                    v = q_[c]->dequantizeAdaptive(codes[kPlane * c + i], widths[c][i], qs);
                }
                // The history takes the rebuilt value, not the input, since the receiver can only
                // predict from that.
                const T y = p + v;
                h.push(y, Long::kWindow);
                recon[kPlane * c + i] = static_cast<float>(y);
                // The double sum is rounded to float after every sample; rounding once at the end
                // could give a different energy and so a different level.
                if constexpr (sizeof(T) == 8)
                    e[c] = static_cast<float>(static_cast<double>(e[c]) + y * y);
                else
                    e[c] = e[c] + y * y;
            }
        }
        bool silent = true;
        auto& h = state_->template historyOf<T>(2);
        auto& qs = state_->template quantizerStateOf<T>(2);
        for (std::size_t i = 0; i < n; ++i) {
            const T p = short_.predict(h);
            // Channel 2's step comes from the widths of the other two, so their loop must finish
            // first.
            T s = codec::Quantizer<T, false>::jointStep(widths[0][i], widths[1][i]);
            T v;
            if (sending) {
                v = static_cast<T>(input[2 * kPlane + i]) - p;
                codes[2 * kPlane + i] = q2_->quantize(v, s, qs);
            } else {
                v = q2_->dequantize(codes[2 * kPlane + i], s, qs);
            }
            // True when all of channel 2's codes are zero, also for n = 0. The history is still
            // pushed, so a receiver has to run a silent channel with zero codes.
            silent = silent && codes[2 * kPlane + i] == 0;
            h.push(p + v, Short::kWindow);
            recon[2 * kPlane + i] = static_cast<float>(p + v);
        }
        energy = e[0] + e[1];
        return silent;
    }

    Long long_[2];
    Short short_;
    std::unique_ptr<codec::Quantizer<T, true>> q_[2];
    std::unique_ptr<codec::Quantizer<T, false>> q2_;
    std::unique_ptr<codec::CodecState> state_;
    codec::PreFilter forward_[2];
    codec::PreFilter inverse_[2];
    std::uint32_t bitRate_ = 0, rateBitRate_ = 0;
    bool modeFlag_ = false, mono_ = false;
    std::int32_t mode_ = -1;
    std::int32_t reservoir_ = 0;
};

} // namespace testsupport
