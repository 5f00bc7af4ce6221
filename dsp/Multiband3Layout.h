#pragma once
// Band layout of the FFT multiband compressor: from the operator's band
// frequencies and slopes to the per-bin band curves.
//
// Each band gets a response curve (the weights that cut the band out of a
// channel spectrum, and the curve the band display draws) and a gain curve
// (the weights that filter the processed band again), plus one correction
// curve for flat mode. The curves are designed on the 8,193 bins of a
// 16,384-point transform at the current rate, shaped, resampled to the frame's
// transform size and normalised so that the bands sum to the curve scale.
//
// The processing thread lays out at the start of a frame; the band display
// lays out from its own thread when it finds the settings changed. Layouts are
// serialised by a recursive mutex; the curves are written into a second record
// and published by swapping an atomic index, so a reader never sees a record
// that is being written.

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>
#include <mutex>

/// What a layout depends on (the multiband record's layout fields and the
/// frame's transform size and rate). Compared as a whole to decide whether a
/// layout must run.
struct Multiband3LayoutInputs {
    static constexpr int kBands = 9;

    std::int32_t fftSize = 0;            ///< points of the frame's transform (≤ 16,384)
    std::int32_t bandCount = 0;          ///< bands the operator set (0 … 9)
    float curveScale = 1.0f;             ///< the bands sum to this
    float sampleRate = 0.0f;             ///< Hz
    bool slopeRelativeToSpacing = false; ///< slopes per octave of band spacing; no renormalising
    float curveSharpening = 0.0f;        ///< above 0: curves sharpened, gains carry the rest
    bool flatResponse = false;           ///< flat mode: correction curve on the summed output
    bool flatSlopeLimit = false;         ///< flat mode: limit the rise beyond the half points
    float frequency[kBands] = {};      ///< Hz
    float steepnessLeft[kBands] = {};  ///< dB per octave below the band frequency
    float steepnessRight[kBands] = {}; ///< dB per octave above it
    float flatSlopeFactor[kBands] = {};
    bool bandEnabled[kBands] = {};

    bool operator==(const Multiband3LayoutInputs&) const = default;
};

/// One published layout: per band the response and gain curve (bins 0 … N/2
/// of the transform size the layout was made for) and the flat-mode
/// correction curve.
struct Multiband3Curves {
    static constexpr int kBands = 9;
    static constexpr int kCurveFloats = 2144; ///< N/2 + 1 for N up to 4,096, with slack
    std::int32_t fftSize = 0;
    std::int32_t bandCount = 0;
    // Zero until a layout writes them: the curves live only in a
    // Multiband3Layout, whose storage comes zeroed from the system, so a
    // layout never made (a block that is off) takes no memory for them.
    float response[kBands][kCurveFloats];
    float gain[kBands][kCurveFloats];
    float correction[kCurveFloats];
};

/// The layout of one multiband block. Construct with `new` (large): its
/// storage comes zeroed (see Multiband3Curves).
class Multiband3Layout : public AlignedNew<Multiband3Layout> {
public:
    static constexpr int kBands = Multiband3LayoutInputs::kBands;
    static constexpr int kDesignPoints = 8193; ///< bins 0 … 8,192 of a 16,384-point transform
    static constexpr int kMaxFftSize = 4096;

    Multiband3Layout();

    /// Lays out when `in` differs from the inputs of the last layout, or when
    /// `withFrame` is set and the last layout was made without a frame (by the
    /// display). Returns true when it laid out. Any thread; the processing
    /// calls it with `withFrame` set and then never waits: while another
    /// thread lays out it returns false and the published curves stay. The
    /// display calls it without a frame and may wait.
    bool update(const Multiband3LayoutInputs& in, bool withFrame);

    /// The published curves (any thread, no lock).
    const Multiband3Curves& curves() const {
        return records_[published_.load(std::memory_order_acquire)];
    }

    /// The centre bin of band b in the 16,384-point design.
    int centreBin(int band) const { return centre_[band]; }

    /// Designs band b's curve on the 8,193 design points (before shaping),
    /// with the centre bins `bins` of `count` bands.
    static void designBand(const Multiband3LayoutInputs& in, const int* bins, int count, int b,
                           float* curve);
    /// round(frequency × 16,384 / max(rate, 1)), 0 … 8,192.
    static int centreBinOf(float frequency, float rate);

    /// Exponent of a band's engine window: the steeper slope per Hz, 0 … 1.
    static float engineWindowExponent(float steepnessLeft, float steepnessRight, float frequency);
    /// The band engine's window arrays from the frame's analysis window:
    /// full[i] = window[i]^e, then the running maximum from the end divided by
    /// the largest value, and reduced[j] the mean of full over 16 values.
    static void shapeEngineWindow(float exponent, const float* window, int length, float* full,
                                  float* reduced);

    /// Set by every layout; the band display clears it when it has redrawn.
    std::atomic<bool> layoutDirty{false};
    std::uint32_t layouts = 0; ///< layouts made (under the mutex)

private:
    void layout(const Multiband3LayoutInputs& in);
    void shape(const Multiband3LayoutInputs& in, int b, float* curve) const;

    std::recursive_mutex mutex_;
    Multiband3LayoutInputs cached_;
    bool valid_ = false;      ///< cached_ holds the inputs of a layout
    bool forceLayout_ = true; ///< the last layout ran without a frame
    int nesting_ = 0;
    int centre_[kBands] = {};
    float design_[kDesignPoints]; ///< zero from the storage, written before it is read
    Multiband3Curves records_[2];
    std::atomic<int> published_{0};
};
static_assert(sizeof(Multiband3Layout) >= platform::kZeroedMappedFrom,
              "a layout's storage is zeroed only from this size on");
