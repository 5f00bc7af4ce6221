#pragma once
// The codec's adaptive quantiser. A residual is coded as a signed index into
// a level table (uniform steps up to `direct`, a geometric grid above it) in
// units of a step that follows a smoothed energy of the reconstruction and a
// quality scale factor. The receiver-side operations rebuild the encoder's
// reconstruction, interval width and energy exactly from the same state and
// code. The precision and order of every operation are part of the stream
// format: change none of them.
//
// `StateStep` true: the step comes from the channel's state (channels 0, 1);
// false: the caller supplies it (the third signal). One thread uses an object
// and the state it is given at a time.

#include "dsp/AlignedNew.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace codec {

/// The per-channel state of a quantiser.
template <class T>
struct QuantizerState {
    T energy = 0;                 ///< smoothed mean square of the reconstruction
    T scale = 0;                  ///< quality scale factor; step = sqrt(energy) × scale
    std::uint64_t classIndex = 0; ///< level table in use, 0 … 7
    std::int32_t levelCount = 0;  ///< the older format's level count; not used here
};

template <class T>
struct alignas(64) QuantizerClassTable {
    T levels[4096];
    std::int32_t count; ///< 2^bits levels
    std::int32_t bits;  ///< 5 + class index
    std::int32_t direct; ///< magnitudes up to this reconstruct to themselves
};

template <class T, bool StateStep>
class Quantizer : public AlignedNew<Quantizer<T, StateStep>> {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);

public:
    static constexpr int kClasses = 8;
    static constexpr T kInitialMinScale = T(100000);
    static constexpr T kInitialMinStep = T(3.0517578125e-05); // 2^-15

    Quantizer();

    /// Selects the class for `rate` (kbit/s) and sets the lower bounds; the
    /// single-precision instances also raise the state's scale to the new
    /// floor. Between blocks only.
    void configure(std::uint64_t rate, bool modeFlag, std::int32_t stepFactor, QuantizerState<T>& state);
    /// Code width of the state's class.
    std::int32_t codeBits(const QuantizerState<T>& state) const { return classes_[state.classIndex].bits; }

    /// Codes `sample` (replaced by its reconstruction); `step` receives the
    /// width of the chosen level's interval (with a caller step it also
    /// supplies the step). Updates the state's energy.
    std::int32_t quantize(T& sample, T& step, QuantizerState<T>& state) const;
    /// The state-derived step, never below minStep.
    T stepSize(T energy, T scale) const {
        const T product = std::sqrt(energy) * scale;
        return product > minStep_ ? product : minStep_;
    }
    /// Receiver side: the reconstruction of `code` with the caller's step.
    T dequantize(std::int32_t code, T& step, QuantizerState<T>& state) const;
    /// Receiver side: as dequantize with the state-derived step (with a caller
    /// step exactly as dequantize).
    T dequantizeAdaptive(std::int32_t code, T& step, QuantizerState<T>& state) const {
        if constexpr (StateStep)
            step = stepSize(state.energy, state.scale);
        return dequantize(code, step, state);
    }
    /// Rate control after a block: scale × 2^((used − target) / samples),
    /// shrinking by at most a quarter, floored. Between blocks only.
    void adaptScale(std::uint32_t bitsUsed, std::int32_t bitsTarget, std::uint32_t samples,
                    QuantizerState<T>& state, float level) const;
    /// 2^x from a 64-step table with linear interpolation (|x| < 32).
    static T fastExp2(T x);

    /// Writes energy and scale as two bytes and continues from what they stand for.
    static void writeState(std::uint8_t* bytes, QuantizerState<T>& state);
    /// Receiver side: energy and scale from two bytes.
    static void readState(const std::uint8_t* bytes, QuantizerState<T>& state);
    /// The third signal's step from the two channels' interval widths.
    static T jointStep(T a, T b) {
        T m = a > b ? a : b;
        m = m / static_cast<T>(1.4142f);
        return m > static_cast<T>(0.02) ? m : static_cast<T>(0.02);
    }

    const QuantizerClassTable<T>& classTable(int k) const { return classes_[k]; }
    T minScale() const { return minScale_; }
    T minStep() const { return minStep_; }

private:
    /// Reconstruction of level j (sign of `code`) and the interval width.
    T reconstruct(std::int32_t code, std::int32_t j, T s, T& step, const QuantizerClassTable<T>& table) const;
    static void updateEnergy(QuantizerState<T>& state, T v);

    T minScale_ = kInitialMinScale;
    QuantizerClassTable<T> classes_[kClasses];
    T minStep_ = kInitialMinStep;
};

extern template class Quantizer<double, true>;
extern template class Quantizer<double, false>;
extern template class Quantizer<float, true>;
extern template class Quantizer<float, false>;

} // namespace codec
