#include "codec/LegacyPredictor.h"

#include <cmath>

namespace codec {

namespace {

// The window as the older format's receivers hold it: 25/46 − 21/46 ·
// cos(2πn / 15), off from the formula by up to 6.3e-8. Six-sample windows
// take every third value.
constexpr double kWindow16[16] = {
    0.08695652173913043, 0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
    0.5911977976236654,  0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
    0.9900238889714945,  0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
    0.40240522700807324, 0.23800553057504736, 0.12642485810362775, 0.08695652173913043};

// Keeps a zero error from dividing by zero: the smallest normal double.
constexpr double kErrorFloor = 2.2250738585072014e-308;

} // namespace

template <int N>
HammingWindowFilter<N>::HammingWindowFilter() {
    constexpr int stride = 15 / (N - 1);
    for (int n = 0; n < N; ++n)
        window_[n] = kWindow16[n * stride];
}

template <int N>
void HammingWindowFilter<N>::apply(float* values) const {
    for (int n = 0; n < N; ++n)
        values[n] = static_cast<float>(static_cast<double>(values[n]) * window_[n]);
}

template <int N>
void HammingWindowFilter<N>::apply(double* values) const {
    for (int n = 0; n < N; ++n)
        values[n] *= window_[n];
}

template <int N>
LegacyPredictor<N>::LegacyPredictor() = default;

template <int N>
void LegacyPredictor<N>::analyse(const PredictorHistory<double>& history) {
    const std::uint64_t w = history.writeIndex;
    for (int i = 0; i < N; ++i)
        work_[i] = history.samples[(w + static_cast<std::uint64_t>(i)) % N];
    windowFilter_.apply(work_);
    for (int k = 0; k < N; ++k) {
        double sum = 0.0;
        for (int i = 0; i + k < N; ++i)
            sum += work_[i] * work_[i + k];
        autocorrelation_[k] = sum * lagScale_;
    }
    const double* r = autocorrelation_;
    error_[0] = r[0];
    for (int m = 1; m < N; ++m) {
        const double* previous = levinson_[m - 1];
        double* row = levinson_[m];
        double acc = 0.0;
        for (int j = 1; j < m; ++j)
            acc += previous[j] * r[m - j];
        const double k = (r[m] - acc) / (error_[m - 1] + kErrorFloor);
        for (int j = 1; j < m; ++j)
            row[j] = previous[j] - k * previous[m - j];
        row[m] = k;
        error_[m] = (1.0 - k * k) * error_[m - 1];
    }
}

template <int N>
double LegacyPredictor<N>::predict(const PredictorHistory<double>& history) {
    analyse(history);
    int o = 0;
    for (int m = 1; m < N; ++m)
        if (error_[m] < error_[o])
            o = m;
    order_ = o;
    // a[o][0] is 0 and meets the oldest sample: the sum is a1·x[−1] + … + ao·x[−o].
    const std::uint64_t w = history.writeIndex;
    double p = 0.0;
    for (int j = 0; j <= o; ++j)
        p += levinson_[o][j] * history.samples[(w + N - static_cast<std::uint64_t>(j)) % N];
    return std::clamp(p, -1.5, 1.5);
}

template <int N>
void LegacyPredictor<N>::exportHistory(std::uint8_t* bytes, PredictorHistory<double>& history) const {
    const std::uint64_t w = history.writeIndex;
    for (int i = 0; i < N; ++i) {
        double v = history.samples[(w + static_cast<std::uint64_t>(i)) % N];
        // A sample that is not a number leaves as the lowest byte.
        v = v >= -1.0 ? std::min(v, 1.0) : -1.0;
        bytes[i] = static_cast<std::uint8_t>(std::min(std::floor(v * 128.0 + 128.0), 255.0));
    }
    importHistory(bytes, history);
}

template <int N>
void LegacyPredictor<N>::importHistory(const std::uint8_t* bytes, PredictorHistory<double>& history) {
    for (int i = 0; i < N; ++i)
        history.samples[i] = (static_cast<double>(bytes[i]) - 128.0) * 0.0078125;
    history.writeIndex = 0;
}

template <int N>
void LegacyPredictor<N>::clearHistory(PredictorHistory<double>& history) {
    for (int i = 0; i < N; ++i)
        history.samples[i] = 0.0;
    history.writeIndex = 0;
}

template class HammingWindowFilter<16>;
template class HammingWindowFilter<6>;
template class LegacyPredictor<16>;
template class LegacyPredictor<6>;

} // namespace codec
