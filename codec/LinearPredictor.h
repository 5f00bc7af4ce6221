#pragma once
// Backward-adaptive linear prediction from a channel's own reconstructed
// past. Before every prediction the window of the most recent reconstructed
// samples is tapered at its edges, its autocorrelation formed and the
// Levinson–Durbin recursion run; the coefficients are applied to the newest
// samples. A receiver running the same predictor on its reconstruction gets
// the same coefficients, so none is ever sent. At a stream reset the last few
// samples go out as bytes, and both sides restart from exactly those values.
//
// Four members: double precision (order 15 over 128 samples, order 5 over 64)
// for the double-precision encoder, single precision (order 11 over 320,
// order 3 over 32) for the single-precision one. The long single-precision
// member keeps the sums of its window's untapered interior running, so a
// sample costs only the edges. The arithmetic and its order are part of the
// stream format. One thread uses a predictor at a time; nothing allocates.

#include "codec/CodecState.h"

#include <cstddef>
#include <cstdint>

namespace codec {

namespace predictor_members {
struct DoubleLong {
    using T = double;
    static constexpr int kOrder = 15, kWindow = 128, kSnapshot = 16;
    static int taperRow(std::uint64_t m) {
        return (m >= 32 || m < 16) ? 16 : static_cast<int>((((m - 16) | 1u) + 15) / 2);
    }
};
struct DoubleShort {
    using T = double;
    static constexpr int kOrder = 5, kWindow = 64, kSnapshot = 6;
    static int taperRow(std::uint64_t m) {
        return (m >= 22 || m < 6) ? 11 : static_cast<int>((((m - 6) & ~std::uint64_t{1}) + 6) / 2);
    }
};
struct FloatLong {
    using T = float;
    static constexpr int kOrder = 11, kWindow = 320, kSnapshot = 12;
    static int taperRow(std::uint64_t) { return 8; }
};
struct FloatShort {
    using T = float;
    static constexpr int kOrder = 3, kWindow = 32, kSnapshot = 4;
    static int taperRow(std::uint64_t) { return 4; }
};
} // namespace predictor_members

/// The edge taper: row r holds the rising half of a Hamming window of length
/// 2r in values 0 … 15 (1 from value r on; row 0 all ones) and the same
/// values reversed in 16 … 31.
double edgeTaper(int row, int index);

template <class Member>
class LinearPredictor {
public:
    using T = typename Member::T;
    static constexpr int kOrder = Member::kOrder;
    static constexpr int kWindow = Member::kWindow;
    static constexpr int kSnapshot = Member::kSnapshot;
    static constexpr bool kSingle = sizeof(T) == sizeof(float);
    static constexpr bool kInteriorSums = kSingle && kOrder == 11;

    LinearPredictor();

    /// The clamped prediction of the next sample from `history`.
    T predict(PredictorHistory<T>& history);
    /// The coefficients of the current window.
    void analyse(PredictorHistory<T>& history);
    /// Writes kSnapshot bytes of the most recent samples and restarts
    /// predictor and history from what the bytes stand for.
    void exportHistory(std::uint8_t* bytes, PredictorHistory<T>& history);
    /// Receiver side: restarts predictor and history from snapshot bytes.
    void importHistory(const std::uint8_t* bytes, PredictorHistory<T>& history);
    /// Clears predictor and history: kSnapshot zero samples.
    void reset(PredictorHistory<T>& history);

    /// The bounds of a raw prediction `p` (single precision: the
    /// extrapolation of a value beyond ±3; then the clamp to ±1.5); records
    /// the returned value in the single-precision history.
    static T limit(T p, PredictorHistory<T>& history);
    /// A sample's snapshot byte: trunc(x × 128 + 128.5), limited to 0 … 255.
    static std::uint8_t snapshotByte(T x);
    static int taperRow(std::uint64_t recorded) { return Member::taperRow(recorded); }

    const T* coefficients() const { return levinson_[kOrder]; }
    /// The autocorrelation the last analysis used, lags 0 … kOrder.
    const T* autocorrelation() const { return r_; }
    T taper(int row, int index) const { return taper_[row][index]; }

private:
    static constexpr int kInteriorEnd = 307;  // last later position of the interior
    static constexpr int kHighEdge = 308;     // first later position of the high edge
    static constexpr int kLowEdgeLimit = 20;  // highest first interior position
    static int interiorStart(int lag) { return 12 + 4 * (lag / 4); }

    void assembleWindow(const PredictorHistory<T>& history, std::uint64_t m, bool edgesOnly);
    void fullAutocorrelation(std::uint64_t m);
    void interiorAutocorrelation(PredictorHistory<T>& history);
    void levinsonDurbin();
    void clearWork();
    void restart(PredictorHistory<T>& history);

    // The window, followed by kOrder zeros so every lag can read kOrder past its end.
    T work_[kWindow + kOrder + 1];
    T levinson_[kOrder + 1][kOrder + 1];
    T r_[kOrder + 1];
    std::int32_t snapshotScale_;
    T taper_[17][32];
};

extern template class LinearPredictor<predictor_members::DoubleLong>;
extern template class LinearPredictor<predictor_members::DoubleShort>;
extern template class LinearPredictor<predictor_members::FloatLong>;
extern template class LinearPredictor<predictor_members::FloatShort>;

} // namespace codec
