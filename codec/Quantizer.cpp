#include "codec/Quantizer.h"

#include <algorithm>
#include <limits>

namespace codec {

namespace {

struct ClassShape {
    std::int32_t count;
    std::int32_t direct;
    double ratio;
};

constexpr ClassShape kShapes[8] = {{32, 3, 1.42},      {64, 6, 1.175},      {128, 13, 1.0775},
                                   {256, 29, 1.03475}, {512, 65, 1.0156},   {1024, 144, 1.00698},
                                   {2048, 325, 1.003085}, {4096, 748, 1.00133725}};

template <class T> struct Smoothing;
template <> struct Smoothing<double> {
    static constexpr double keep = 0.9;
    static constexpr double add = 0.1;
};
template <> struct Smoothing<float> {
    static constexpr float keep = 0.97f;
    static constexpr float add = 0.03f;
};

/// 2^(i/64), i = 0 … 65, in the precision of T.
template <class T>
const std::array<T, 66>& powerTable() {
    static const std::array<T, 66> table = [] {
        std::array<T, 66> t{};
        for (int i = 0; i < 66; ++i)
            t[i] = static_cast<T>(std::exp2(static_cast<double>(i) / 64.0));
        return t;
    }();
    return table;
}

/// The rounded ratio as a code index. Halves go away from zero. The clamp
/// keeps the conversion defined for any ratio (a NaN gives 0) without
/// changing a result: everything beyond the largest level (below 65,526
/// steps) is clamped to the top index anyway.
template <class T>
std::int32_t roundedRatio(T ratio) {
    const T r = std::round(ratio);
    if (!(r == r))
        return 0;
    constexpr T limit = T(1 << 30);
    return static_cast<std::int32_t>(r > limit ? limit : (r < -limit ? -limit : r));
}

/// A byte from a value in 0 … 255, truncated, saturated (a NaN gives 0).
std::uint8_t saturatedByte(double value) {
    if (!(value >= 0))
        return 0;
    return static_cast<std::uint8_t>(value >= 255 ? 255 : value);
}

} // namespace

template <class T, bool StateStep>
Quantizer<T, StateStep>::Quantizer() {
    for (int k = 0; k < kClasses; ++k) {
        QuantizerClassTable<T>& table = classes_[k];
        const ClassShape& shape = kShapes[k];
        table.count = shape.count;
        table.bits = 5 + k;
        table.direct = shape.direct;
        // A running product in double precision gives the levels bit for bit.
        double level = 0;
        for (int i = 0; i < 4096; ++i) {
            if (i <= shape.direct)
                level = i;
            else if (i < shape.count)
                level = level * shape.ratio;
            else
                level = 0;
            table.levels[i] = static_cast<T>(level);
        }
    }
}

template <class T, bool StateStep>
T Quantizer<T, StateStep>::fastExp2(T x) {
    // Exponents must stay within the shift of one 32-bit integer; a NaN counts as 0.
    const T bound = std::nextafter(T(32), T(0));
    if (!(x == x))
        x = 0;
    x = x > bound ? bound : (x < -bound ? -bound : x);
    const auto n = static_cast<std::int32_t>(x);
    T p = 1;
    T f = x;
    if (n > 0) {
        p = static_cast<T>(std::uint64_t{1} << n);
        f = x - static_cast<T>(n);
    } else if (n < 0) {
        p = T(1) / static_cast<T>(std::uint64_t{1} << -n);
        f = x - static_cast<T>(n);
    }
    if (f < 0) {
        p = p * T(0.5);
        f = f + T(1);
    }
    const T y = f * T(64);
    const auto i = static_cast<std::int32_t>(y);
    const T t = y - static_cast<T>(i);
    const auto& table = powerTable<T>();
    if constexpr (std::is_same_v<T, double>) {
        const double ts = static_cast<float>(t);
        return (ts * table[i + 1] + (1 - ts) * table[i]) * p;
    } else {
        const double low = (1.0 - static_cast<double>(t)) * static_cast<double>(table[i]);
        const double high = static_cast<double>(t * table[i + 1]);
        const float sum = static_cast<float>(high + low);
        return sum * p;
    }
}

template <class T, bool StateStep>
void Quantizer<T, StateStep>::configure(std::uint64_t rate, bool modeFlag, std::int32_t stepFactor,
                                        QuantizerState<T>& state) {
    state.classIndex = rate < 200 ? 0 : rate < 264 ? 1 : rate < 328 ? 2 : rate < 424 ? 3
                     : rate < 528 ? 4 : rate < 616 ? 5 : rate <= 711 ? 6 : 7;
    if constexpr (std::is_same_v<T, double>) {
        minStep_ = kInitialMinStep;
    } else {
        const float R = static_cast<float>(rate);
        const float x = ((1000.0f * R) / 38400.0f) * 0.5f + (-0.35f);
        const float E = fastExp2(x);
        const auto rate32 = static_cast<std::int32_t>(rate);
        const float u1 = std::max(0.0f, static_cast<float>(rate32 - 320) * 0.2f / 480.0f);
        const float u2 = std::max(0.0f, static_cast<float>(rate32 - 576) * 0.25f / 224.0f);
        const float u3 = std::max(0.0f, static_cast<float>(rate32 - 688) * 0.3f / 112.0f);
        float m = (4.0f / E) * (((1.0f + u1) + u2) + u3);
        if (rate < 320) {
            // The low-rate factor: a cubic in the rate fitted to the listening
            // tests, evaluated in mixed precision exactly as the receivers do.
            const double c1 = static_cast<double>(R * -0.872836f);
            const double c2 = static_cast<double>(static_cast<float>(rate * rate)) * 0.00291719;
            const double c3 = static_cast<double>(static_cast<float>(rate * rate * rate) * -3.25849e-6f);
            float p = static_cast<float>(((c1 + (c2 + c3)) + static_cast<double>(90.353f) +
                                          static_cast<double>(-1.0162706f)) / 100.0 + 1.0);
            if (modeFlag)
                p = p + static_cast<float>(std::max(rate32 - 77, 0)) * 0.065f / 211.0f;
            m = m * p;
        }
        minScale_ = m;
        state.scale = state.scale > m ? state.scale : m;
        minStep_ = modeFlag ? kInitialMinStep * static_cast<float>(stepFactor) : kInitialMinStep;
    }
}

template <class T, bool StateStep>
void Quantizer<T, StateStep>::updateEnergy(QuantizerState<T>& state, T v) {
    state.energy = Smoothing<T>::keep * state.energy + (Smoothing<T>::add * v) * v;
}

template <class T, bool StateStep>
T Quantizer<T, StateStep>::reconstruct(std::int32_t code, std::int32_t j, T s, T& step,
                                       const QuantizerClassTable<T>& table) const {
    if (j > table.direct) {
        const T* L = table.levels;
        T below = L[j - 1];
        if constexpr (std::is_same_v<T, double>)
            below = static_cast<float>(below);
        step = (L[j] - below) * s;
        const T v = L[j] * s;
        return code < 0 ? -v : v;
    }
    return static_cast<T>(code) * s;
}

template <class T, bool StateStep>
std::int32_t Quantizer<T, StateStep>::quantize(T& sample, T& step, QuantizerState<T>& state) const {
    T s;
    if constexpr (StateStep) {
        s = stepSize(state.energy, state.scale);
        step = s;
    } else {
        s = step;
    }
    const std::int32_t q = roundedRatio(sample / s);
    const std::int32_t a = q < 0 ? -q : q;
    const QuantizerClassTable<T>& table = classes_[state.classIndex];
    const T* L = table.levels;
    const std::int32_t n = table.count;
    const std::int32_t d = table.direct;
    const T magnitude = static_cast<T>(a);
    std::int32_t j;
    if (magnitude >= L[n - 1]) {
        j = n - 1;
    } else if (a <= d) {
        j = a;
    } else {
        std::int32_t lo = d, hi = n - 1;
        while (hi - lo >= 2) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            if (L[mid] >= magnitude)
                hi = mid;
            else
                lo = mid;
        }
        j = (L[hi] - magnitude <= magnitude - L[lo]) ? hi : lo;
    }
    const std::int32_t code = q >= 0 ? j : -j;
    const T v = reconstruct(code, j, s, step, table);
    updateEnergy(state, v);
    sample = v;
    return code;
}

template <class T, bool StateStep>
T Quantizer<T, StateStep>::dequantize(std::int32_t code, T& step, QuantizerState<T>& state) const {
    const QuantizerClassTable<T>& table = classes_[state.classIndex];
    const std::int32_t j = code < 0 ? -code : code;
    const T v = reconstruct(code, j, step, step, table);
    updateEnergy(state, v);
    return v;
}

template <class T, bool StateStep>
void Quantizer<T, StateStep>::adaptScale(std::uint32_t bitsUsed, std::int32_t bitsTarget,
                                         std::uint32_t samples, QuantizerState<T>& state,
                                         float level) const {
    const auto difference = static_cast<std::int32_t>(static_cast<std::int64_t>(bitsUsed) - bitsTarget);
    const T d = static_cast<T>(difference) / static_cast<T>(samples > 0 ? samples : 1);
    T g = fastExp2(d);
    g = g > T(0.75) ? g : T(0.75);
    g = g + std::max(g - T(6), T(0));
    const T floor = std::is_same_v<T, double> ? minStep_ : minScale_;
    const T scaled = g * state.scale;
    if (level >= 0.0001f || g > 1) {
        state.scale = scaled > floor ? scaled : floor;
    } else if (std::sqrt(state.energy) * state.scale > minStep_) {
        // A silent block lowers the scale only while the step is above its bound.
        state.scale = scaled > floor ? scaled : floor;
    }
}

template <class T, bool StateStep>
void Quantizer<T, StateStep>::writeState(std::uint8_t* bytes, QuantizerState<T>& state) {
    const std::uint8_t b0 = saturatedByte(static_cast<double>(std::sqrt(state.energy) * T(255)));
    const std::uint8_t b1 = saturatedByte(static_cast<double>(std::sqrt(state.scale / T(2)) * T(255)));
    bytes[0] = b0;
    bytes[1] = b1;
    readState(bytes, state);
}

template <class T, bool StateStep>
void Quantizer<T, StateStep>::readState(const std::uint8_t* bytes, QuantizerState<T>& state) {
    const T e = static_cast<T>(bytes[0]) / T(255);
    const T s = static_cast<T>(bytes[1]) / T(255);
    state.energy = e * e;
    state.scale = T(2) * (s * s);
}

template class Quantizer<double, true>;
template class Quantizer<double, false>;
template class Quantizer<float, true>;
template class Quantizer<float, false>;

} // namespace codec
