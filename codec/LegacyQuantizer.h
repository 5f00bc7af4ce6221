#pragma once
// The older stream format's quantiser. A residual becomes a signed index into
// one level table built from the bit rate: magnitudes up to s = 2^e (e from
// the rate) are their own levels, above them each level is the previous one
// times 1 + 1/s, up to 65,536 steps. The step is the square root of a smoothed
// energy of the reconstruction times a quality scale factor, divided by s, so
// a receiver that sees only the codes follows the same steps. The scale is
// adapted once per block by the rate control; at a stream reset energy and
// scale travel as two bytes. The precision and order of every operation are
// part of the stream format.
//
// StateStep true: the step comes from the channel's state (channels 0, 1);
// false: the caller supplies it (channel 2). One thread uses an object and
// the state it is given at a time; only configure changes the object.

#include "codec/Quantizer.h"
#include "dsp/AlignedNew.h"

#include <cstdint>

namespace codec {

class QuadrelContext;

template <bool StateStep>
class LegacyQuantizer : public AlignedNew<LegacyQuantizer<StateStep>> {
public:
    static constexpr int kMaxLevels = 4096;
    /// The bit rates (kbit/s) whose level table fits kMaxLevels.
    static constexpr std::uint32_t kLowestRate = 64;
    static constexpr std::uint32_t kHighestRate = 671;
    static constexpr double kEnergyAdd = 0.1;
    static constexpr double kEnergyKeep = 0.9;
    static constexpr double kMinStep = 3.0517578125e-05; // 2^-15

    /// `context` gives the logger; the table stays empty until configure.
    explicit LegacyQuantizer(QuadrelContext& context);

    /// Builds the level table for `bitRate` and the state's level count;
    /// returns the escape width (the smallest b with 2^b ≥ level count).
    /// Rates outside kLowestRate … kHighestRate are refused: 0, nothing
    /// changed (the caller reports it). Between blocks only.
    std::uint32_t configure(std::uint32_t bitRate, QuantizerState<double>& state);

    /// Codes `sample` (replaced by its reconstruction). State-derived
    /// variant: `step` receives the step used; caller-step variant: `step`
    /// is the step to use. Updates the state's energy.
    std::int32_t quantize(double& sample, double& step, std::uint32_t bitRate,
                          QuantizerState<double>& state) const;
    /// The state-derived step: sqrt(energy) · scale / s, at least 2^-15.
    double stepSize(std::uint32_t bitRate, const QuantizerState<double>& state) const;
    /// Receiver side: the reconstruction of `code`, with the step as in
    /// quantize; updates the energy as quantize does. A code beyond the
    /// table (damaged data) reconstructs as the top level.
    double dequantize(std::int32_t code, double& step, std::uint32_t bitRate,
                      QuantizerState<double>& state) const;
    static void updateEnergy(double value, double& energy) {
        energy = kEnergyKeep * energy + (kEnergyAdd * value) * value;
    }
    /// Per-block change of the scale: up by budget / target − 1 when the
    /// block used at least its target, down by half the shortfall ratio
    /// (never below 0) when it used less and was not silent. Between blocks only.
    static void adaptScale(std::uint64_t budget, std::uint64_t target, QuantizerState<double>& state,
                           float level);
    /// Writes energy and scale as two bytes and continues from what they stand for.
    void exportState(std::uint8_t* bytes, QuantizerState<double>& state) const;
    /// Receiver side: energy and scale from two bytes.
    static void importState(const std::uint8_t* bytes, QuantizerState<double>& state);

    /// e of the level rule for `bitRate`: ⌊(R − 32) / 64⌋ in single precision.
    static std::uint32_t levelExponent(std::uint32_t bitRate);
    double level(int j) const { return levels_[j]; }

private:
    std::int32_t levelIndex(std::int32_t a, std::int32_t count, std::int32_t direct) const;
    double reconstruct(std::int32_t code, double step, QuantizerState<double>& state) const;

    QuadrelContext& context_;
    alignas(64) double levels_[kMaxLevels] = {};
};

extern template class LegacyQuantizer<true>;
extern template class LegacyQuantizer<false>;

} // namespace codec
