#pragma once
// The older stream format's predictors. Before every prediction the N most
// recent reconstructed samples of the channel are weighted by a Hamming
// window, their autocorrelation formed and the Levinson–Durbin recursion run
// up to order N − 1; the order that leaves the smallest error predicts. A
// receiver doing the same arithmetic on its own reconstruction derives the
// same coefficients, so none is sent. At a stream reset the N samples go out
// as bytes and both sides continue from the byte values.
//
// N = 16 serves channels 0 and 1, N = 6 channel 2. The samples live in the
// first N positions of the channel's PredictorHistory (as a ring with its
// writeIndex); the predictor itself keeps no signal memory. Every operation
// and its order is part of the stream format. One thread uses a predictor at
// a time; nothing allocates.

#include "codec/CodecState.h"

#include <algorithm>
#include <cstdint>

namespace codec {

/// A Hamming window with the coefficients 25/46 and 21/46, held to the digits
/// the older format's receivers use (they differ from the formula in the
/// last places).
template <int N>
class HammingWindowFilter {
    static_assert(N == 16 || N == 6, "the older format has two predictor sizes");

public:
    HammingWindowFilter();
    virtual ~HammingWindowFilter() = default;

    /// values[n] ×= w[n], rounded back to single precision.
    virtual void apply(float* values) const;
    /// values[n] ×= w[n].
    virtual void apply(double* values) const;
    double window(int n) const { return window_[n]; }

private:
    double window_[N];
};

template <int N>
class LegacyPredictor {
public:
    LegacyPredictor();

    /// Analyses the history and returns the prediction of the next sample,
    /// from the order of smallest error, clamped to ±1.5.
    double predict(const PredictorHistory<double>& history);
    /// Recomputes the windowed copy, the autocorrelation, the errors and the
    /// coefficients of every order from the history.
    void analyse(const PredictorHistory<double>& history);

    /// Writes the N samples as bytes (oldest first, clamped to ±1, 128 + 128·v
    /// truncated) and restarts the ring from the byte values, oldest in slot 0.
    void exportHistory(std::uint8_t* bytes, PredictorHistory<double>& history) const;
    /// Receiver side: the ring from N bytes.
    static void importHistory(const std::uint8_t* bytes, PredictorHistory<double>& history);
    /// All N samples 0, ring position 0.
    static void clearHistory(PredictorHistory<double>& history);
    /// Appends a reconstructed sample to the N-position ring (its count is left alone).
    static void push(PredictorHistory<double>& history, double value) {
        history.samples[history.writeIndex] = value;
        history.writeIndex = (history.writeIndex + 1) % N;
    }

    /// The last analysis: error of order m, coefficient j of order m, lag k.
    double error(int m) const { return error_[m]; }
    double coefficient(int m, int j) const { return levinson_[m][j]; }
    double autocorrelation(int k) const { return autocorrelation_[k]; }
    /// The order the last prediction used.
    int order() const { return order_; }

private:
    double work_[N] = {};
    double autocorrelation_[N] = {};
    double error_[N] = {};
    double levinson_[N][N] = {};
    HammingWindowFilter<N> windowFilter_;
    double lagScale_ = 1.0 / N;
    int order_ = 0;
};

extern template class HammingWindowFilter<16>;
extern template class HammingWindowFilter<6>;
extern template class LegacyPredictor<16>;
extern template class LegacyPredictor<6>;

} // namespace codec
