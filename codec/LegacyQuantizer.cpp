/*
 * Turns residuals into signed level indices and back, with a step that follows the energy of its
 * own reconstructions. Configuring fills the table in the object and the level count in the
 * caller's state, so it comes before coding and the two belong together. Coding and decoding end
 * in the same reconstruction, which updates the energy behind the next state-derived step. Between
 * blocks the scale is adapted, and a reset rounds energy and scale to two bytes.
 */
#include "codec/LegacyQuantizer.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace codec {

namespace {

constexpr double kByteUnit = 0.00392156862745098; // 1 / 255

// The comparison also fails for a value that is not a number, so that becomes 0 as well. The cast
// truncates: 0.125 gives 31.875, stored as 31.
std::uint8_t stateByte(double fraction) {
    return fraction > 0.0 ? static_cast<std::uint8_t>(std::min(1.0, fraction) * 255.0) : 0;
}

} // namespace

template <bool StateStep>
LegacyQuantizer<StateStep>::LegacyQuantizer(QuadrelContext& context) : context_(context) {}

// Adding a half puts the changes of exponent midway between multiples of 64: 95 kbit/s gives 0, 96
// gives 1, 671 gives 9.
template <bool StateStep>
std::uint32_t LegacyQuantizer<StateStep>::levelExponent(std::uint32_t bitRate) {
    const float x = static_cast<float>(bitRate - 64u) * 0.015625f + 0.5f;
    return static_cast<std::uint32_t>(x);
}

template <bool StateStep>
std::uint32_t LegacyQuantizer<StateStep>::configure(std::uint32_t bitRate, QuantizerState<double>& state) {
    // Below 64 kbit/s the rule has no exponent; above 671 the table would
    // need more than its 4,096 levels (5,285 from 672 on).
    if (bitRate < kLowestRate || bitRate > kHighestRate)
        return 0;
    const double s = std::ldexp(1.0, static_cast<int>(levelExponent(bitRate)));
    std::int32_t count = 0;
    double level = 0.0;
    // At 64 kbit/s s is 1 and the levels are 0, 1, 2, 4 … 65,536: 18 entries, hence an escape
    // width of 5.
    do {
        levels_[count++] = level;
        level = level < s ? level + 1.0 : level + level / s;
    } while (level <= 65536.0);
    state.levelCount = count;
    std::uint32_t b = 0;
    while ((std::int64_t{1} << b) < count)
        ++b;
    return b;
}

template <bool StateStep>
double LegacyQuantizer<StateStep>::stepSize(std::uint32_t bitRate, const QuantizerState<double>& state) const {
    const double s = static_cast<double>(1u << (levelExponent(bitRate) % 32));
    const double step = std::sqrt(state.energy) * state.scale / s;
    return step < kMinStep ? kMinStep : step;
}

template <bool StateStep>
std::int32_t LegacyQuantizer<StateStep>::levelIndex(std::int32_t a, std::int32_t count, std::int32_t direct) const {
    // Up to s every magnitude is its own level.
    if (a <= direct)
        return std::min(a, count - 1);
    // With s = 1 and a = 5 the scan stops at level 8; 5 lies nearer to the level 4 below it, so
    // index 3 is returned.
    std::int32_t k = direct + 1;
    while (k < count && a > levels_[k])
        ++k;
    if (k >= count)
        return count - 1;
    const double x = a;
    return x - levels_[k - 1] >= levels_[k] - x ? k : k - 1; // a tie goes up
}

// Encoder and receiver both smooth the energy here, so it must run exactly once per sample. Code 0
// lets the energy decay to nine tenths.
template <bool StateStep>
double LegacyQuantizer<StateStep>::reconstruct(std::int32_t code, double step, QuantizerState<double>& state) const {
    double v = step * levels_[code < 0 ? -code : code];
    if (code < 0)
        v = -v;
    updateEnergy(v, state.energy);
    return v;
}

template <bool StateStep>
std::int32_t LegacyQuantizer<StateStep>::quantize(double& sample, double& step, std::uint32_t bitRate,
                                                  QuantizerState<double>& state) const {
    double t = step;
    if constexpr (StateStep) {
        // Taken before reconstruct changes the energy, because the receiver also derives its step
        // from the energy the previous sample left.
        t = stepSize(bitRate, state);
        step = t;
    }
    // Rounded halves away from zero. A quotient beyond the 32-bit range (a
    // huge residual) is beyond the table's top level anyway: it saturates
    // rather than overflow the conversion; one that is not a number codes as 0.
    const double rounded = std::round(sample / t);
    std::int32_t q = 0;
    if (rounded >= 2147483647.0)
        q = INT_MAX;
    else if (rounded <= -2147483647.0)
        q = -INT_MAX;
    else if (rounded == rounded)
        q = static_cast<std::int32_t>(rounded);
    const std::int32_t direct = static_cast<std::int32_t>(1u << (levelExponent(bitRate) % 32));
    const std::int32_t j = levelIndex(q < 0 ? -q : q, state.levelCount, direct);
    const std::int32_t code = q >= 0 ? j : -j;
    sample = reconstruct(code, t, state);
    return code;
}

template <bool StateStep>
double LegacyQuantizer<StateStep>::dequantize(std::int32_t code, double& step, std::uint32_t bitRate,
                                              QuantizerState<double>& state) const {
    if constexpr (StateStep)
        step = stepSize(bitRate, state);
    // Widened so that even the most negative 32-bit code can be negated.
    const std::int64_t wide = code;
    const std::int64_t top = std::max<std::int64_t>(state.levelCount - 1, 0);
    const auto j = static_cast<std::int32_t>(std::min<std::int64_t>(wide < 0 ? -wide : wide, top));
    return reconstruct(code < 0 ? -j : j, step, state);
}

template <bool StateStep>
void LegacyQuantizer<StateStep>::adaptScale(std::uint64_t budget, std::uint64_t target,
                                            QuantizerState<double>& state, float level) {
    if (target == 0) // no target to compare with (no bit rate): the scale stays
        return;
    const double ratio = static_cast<double>(budget) / static_cast<double>(target);
    double& scale = state.scale;
    // From scale 1 and target 1,000, a budget of 1,200 gives 0.7 + 0.5 = 1.2, and one of 800 gives
    // 0.4 + 0.5 = 0.9.
    if (budget >= target)
        scale = (2.0 * (ratio - 1.0) + scale) * 0.5 + scale * 0.5;
    else if (static_cast<double>(level) >= 0.0001)
        scale = std::max(0.0, (scale - (1.0 - ratio)) * 0.5 + scale * 0.5);
}

template <bool StateStep>
void LegacyQuantizer<StateStep>::exportState(std::uint8_t* bytes, QuantizerState<double>& state) const {
    bytes[0] = stateByte(state.energy * 20.0);
    bytes[1] = stateByte(std::sqrt(state.scale) * 0.125);
    context_.logger().log(QuadrelLogger::Trace, "1 rR {}, qS {}", state.energy, state.scale);
    // Scale 1 is stored as 31 and reads back as about 0.946; the encoder must go on from that
    // value too, or its steps would part from the receiver's.
    importState(bytes, state);
    context_.logger().log(QuadrelLogger::Trace, "2 rR {}, qS {}", state.energy, state.scale);
}

template <bool StateStep>
void LegacyQuantizer<StateStep>::importState(const std::uint8_t* bytes, QuantizerState<double>& state) {
    state.energy = (bytes[0] * kByteUnit) * 0.05;
    const double root = (bytes[1] * 8) * kByteUnit;
    state.scale = root * root;
}

template class LegacyQuantizer<true>;
template class LegacyQuantizer<false>;

} // namespace codec
