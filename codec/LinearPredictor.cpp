/*
 * Predicts each sample from the channel's past by deriving fresh coefficients from a tapered
 * window of it. A prediction copies the ring into a linear window, forms the autocorrelation,
 * solves for the coefficients, applies them to the newest samples and bounds the result. The
 * signal and the running sums live in the caller's history, while the object holds the taper table
 * and the results of the last analysis. Export and import both rebuild the history from the same
 * bytes, which keeps the two sides identical.
 */
#include "codec/LinearPredictor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace codec {

// Indices 16 to 31 mirror 15 to 0, so one formula serves both edges. In row 8, indices 0 and 31
// both give 0.54 − 0.46 = 0.08, and indices 8 to 23 give 1.
double edgeTaper(int row, int index) {
    const int k = index < 16 ? index : 31 - index;
    if (k >= row)
        return 1.0;
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / (2.0 * row - 1.0));
}

namespace {
// Smallest divisor the recursion accepts. With a silent window all lags are 0, and dividing by
// this instead of 0 makes the coefficients 0 rather than not-a-number.
template <class T> constexpr T levinsonFloor();
template <> constexpr double levinsonFloor<double>() { return 2.2250738585072014e-308; }
template <> constexpr float levinsonFloor<float>() { return 4.814825e-35f; }
} // namespace

template <class Member>
LinearPredictor<Member>::LinearPredictor() : snapshotScale_(128) {
    clearWork();
    for (int row = 0; row < 17; ++row)
        for (int i = 0; i < 32; ++i)
            taper_[row][i] = static_cast<T>(edgeTaper(row, i));
}

// This also zeroes the positions past the window. assembleWindow does not write there, so they
// stay zero for the lag loops that read beyond the end.
template <class Member>
void LinearPredictor<Member>::clearWork() {
    std::fill(std::begin(work_), std::end(work_), T(0));
    for (auto& row : levinson_)
        std::fill(std::begin(row), std::end(row), T(0));
    std::fill(std::begin(r_), std::end(r_), T(0));
}

template <class Member>
void LinearPredictor<Member>::assembleWindow(const PredictorHistory<T>& history, std::uint64_t m,
                                             bool edgesOnly) {
    const std::size_t W = kWindow;
    const std::size_t first = W - m;
    // The newest sample lands at position W − 1 whatever the count. Just after a restart with 16
    // samples and W = 128, slot 0 is the oldest and goes to position 112.
    const std::size_t oldest = (history.writeIndex + W - m) % W;
    auto copy = [&](std::size_t from, std::size_t to) { // window positions [from, to)
        for (std::size_t p = from; p < to; ++p)
            work_[p] = history.samples[(oldest + (p - first)) % W];
    };
    // Only the positions the edge sums and the interior update read are refreshed: up to 20 for
    // the largest interior start, and from 296 for the products at 308 and later. Those between
    // keep old values and must not be read.
    if (edgesOnly) {
        copy(0, kLowEdgeLimit + 1);
        copy(kHighEdge - kOrder - 1, W);
    } else {
        std::fill(work_, work_ + first, T(0));
        copy(first, W);
    }
    const int row = Member::taperRow(m);
    // A window shorter than 16 samples ends before the taper row does, hence the second bound.
    for (std::size_t j = 0; j < 16 && first + j < W; ++j)
        work_[first + j] *= taper_[row][j];
    for (std::size_t j = 0; j < 16; ++j)
        work_[W - 16 + j] *= taper_[row][16 + j];
}

template <class Member>
void LinearPredictor<Member>::fullAutocorrelation(std::uint64_t m) {
    // Lags in the inner loop: every lag's sum still runs over the window in
    // order, and the window's zero tail lets all lags share one loop.
    T acc[kOrder + 1] = {};
    for (std::size_t k = kWindow - m; k < static_cast<std::size_t>(kWindow); ++k) {
        const T wk = work_[k];
        for (int l = 0; l <= kOrder; ++l)
            acc[l] += wk * work_[k + l];
    }
    std::copy(std::begin(acc), std::end(acc), r_);
}

// Splits each lag's sum into two tapered edges, computed anew, and an interior whose products
// involve only samples of weight 1. Such products keep their value as the window slides, so one
// product enters and one leaves per sample. The sums are left ready for the next window, so
// exactly one sample must be pushed between two analyses of a full window.
template <class Member>
void LinearPredictor<Member>::interiorAutocorrelation(PredictorHistory<T>& history) {
    if constexpr (kInteriorSums) {
        if (history.needsFullAnalysis) {
            for (int l = 0; l <= kOrder; ++l) {
                float sum = 0;
                for (int j = interiorStart(l); j <= kInteriorEnd; ++j)
                    sum += work_[j - l] * work_[j];
                history.interiorSums[l] = sum;
            }
        }
        for (int l = 0; l <= kOrder; ++l) {
            const int start = interiorStart(l);
            float sum = 0;
            for (int j = l; j < start; ++j)
                sum += work_[j - l] * work_[j];
            for (int j = kHighEdge; j < kWindow; ++j)
                sum += work_[j - l] * work_[j];
            r_[l] = sum + static_cast<float>(history.interiorSums[l]);
            // Move the interior on by the one sample the next push shifts in.
            const float entering = work_[kHighEdge - l] * work_[kHighEdge];
            const float leaving = work_[start - l] * work_[start];
            history.interiorSums[l] += static_cast<double>(entering - leaving);
        }
    }
}

// Builds the coefficients of order m from those of order m − 1. For lags 1, 0.5, 0.25 the first
// order gives 0.5 and leaves an error of 0.75; then s = 0.25, so k = 0 and the second order
// changes nothing.
template <class Member>
void LinearPredictor<Member>::levinsonDurbin() {
    constexpr T floor = levinsonFloor<T>();
    const T k1 = r_[1] / std::max(r_[0], floor);
    levinson_[1][1] = k1;
    T E = (T(1) - k1 * k1) * r_[0];
    for (int m = 2; m <= kOrder; ++m) {
        T s = 0;
        for (int j = 1; j < m; ++j)
            s += levinson_[m - 1][j] * r_[m - j];
        const T k = (r_[m] - s) / std::max(E, floor);
        for (int j = 1; j < m; ++j)
            levinson_[m][j] = levinson_[m - 1][j] - k * levinson_[m - 1][m - j];
        levinson_[m][m] = k;
        E = E * (T(1) - k * k);
    }
}

template <class Member>
void LinearPredictor<Member>::analyse(PredictorHistory<T>& history) {
    const std::uint64_t m = std::min<std::uint64_t>(history.count, kWindow);
    if constexpr (kInteriorSums) {
        if (m == static_cast<std::uint64_t>(kWindow)) {
            assembleWindow(history, m, !history.needsFullAnalysis);
            interiorAutocorrelation(history);
            levinsonDurbin();
            history.needsFullAnalysis = false;
            return;
        }
        // Running sums are of no use until the window is full, so the first full window has to
        // compute them from scratch. This also covers a restart, which clears the flag but leaves
        // the count below the window length.
        history.needsFullAnalysis = true;
    }
    assembleWindow(history, m, false);
    fullAutocorrelation(m);
    levinsonDurbin();
}

template <class Member>
typename LinearPredictor<Member>::T LinearPredictor<Member>::predict(PredictorHistory<T>& history) {
    analyse(history);
    const T* a = levinson_[kOrder];
    T p = 0;
    for (int k = 1; k <= kOrder; ++k)
        p += a[k] * history.recent(static_cast<std::size_t>(k), kWindow);
    return limit(p, history);
}

template <class Member>
typename LinearPredictor<Member>::T LinearPredictor<Member>::limit(T p, PredictorHistory<T>& history) {
    if constexpr (kSingle) {
        // A wild prediction is replaced by an extrapolation of the last two.
        if (std::fabs(p) > T(3)) {
            // With last = 0.5, a previous value of 0.8 extrapolates to 0.2, which is used; 0.2
            // extrapolates to 0.8, which would grow, so 0.5 is held; 1.2 extrapolates to −0.2, a
            // change of sign, so 0 is used.
            const T e = T(2) * history.last - history.previous;
            if (history.last * e < 0)
                p = 0;
            else if (std::fabs(e) <= std::fabs(history.last))
                p = e;
            else
                p = history.last;
        }
    }
    // Must precede the clamp, whose comparisons would let such a value through into the history.
    if (!(p == p)) // a window that overflowed predicts nothing
        p = 0;
    const T bound = T(1.5);
    p = p > bound ? bound : (p < -bound ? -bound : p);
    if constexpr (kSingle) {
        history.previous = history.last;
        history.last = p;
    }
    return p;
}

// 0 becomes 128, 0.5 becomes 192 and 1 is held to 255, which reads back as 127/128. The negated
// test also sends a value that is not a number to 0.
template <class Member>
std::uint8_t LinearPredictor<Member>::snapshotByte(T x) {
    const T t = x * T(128) + T(128.5);
    if (!(t >= T(1)))
        return 0;
    if (t >= T(256))
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(t));
}

// Leaves last and previous alone, so each caller has to set them.
template <class Member>
void LinearPredictor<Member>::restart(PredictorHistory<T>& history) {
    clearWork();
    std::fill(std::begin(history.samples), std::end(history.samples), T(0));
    std::fill(std::begin(history.interiorSums), std::end(history.interiorSums), 0.0);
    history.writeIndex = kSnapshot;
    history.count = kSnapshot;
    history.needsFullAnalysis = false;
}

template <class Member>
void LinearPredictor<Member>::exportHistory(std::uint8_t* bytes, PredictorHistory<T>& history) {
    // All bytes are taken, oldest first, before importHistory clears the samples they come from.
    for (int k = 0; k < kSnapshot; ++k)
        bytes[k] = snapshotByte(history.recent(static_cast<std::size_t>(kSnapshot - k), kWindow));
    importHistory(bytes, history);
}

template <class Member>
void LinearPredictor<Member>::importHistory(const std::uint8_t* bytes, PredictorHistory<T>& history) {
    restart(history);
    for (int k = 0; k < kSnapshot; ++k)
        history.samples[k] = static_cast<T>(static_cast<int>(bytes[k]) - 128) / static_cast<T>(snapshotScale_);
    if constexpr (kSingle) {
        history.last = history.samples[kSnapshot - 1];
        history.previous = history.samples[kSnapshot - 2];
    }
}

template <class Member>
void LinearPredictor<Member>::reset(PredictorHistory<T>& history) {
    restart(history);
    history.last = 0;
    history.previous = 0;
}

template class LinearPredictor<predictor_members::DoubleLong>;
template class LinearPredictor<predictor_members::DoubleShort>;
template class LinearPredictor<predictor_members::FloatLong>;
template class LinearPredictor<predictor_members::FloatShort>;

} // namespace codec
