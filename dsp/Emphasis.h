#pragma once
// FM/AM pre- and de-emphasis and loudspeaker curves as per-bin gains.

#include "dsp/Audio.h"
#include "dsp/EqCurve.h"
#include "platform/RelaxedAtomic.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The emphasis settings shared by reference: type 0 = 50 µs, 1 = 75 µs, any
/// other value = none; the EQ-on byte and the curve it switches.
struct EmphasisSettings {
    /// Rewritten by a chain thread while other threads' emphasis blocks read it.
    platform::RelaxedAtomic<std::int32_t> type = 0;
    std::uint8_t eqOn = 0;
    EqCurve curve;
};

/// Shared implementation of the three Emphasis<A, B> instantiations. Turns
/// the configured response (analytic emphasis |H(f)| = sqrt(1 + a f²) /
/// sqrt(1 + b f²), or the piecewise curves, times an optional equaliser
/// curve, optionally flattened above a frequency) into per-bin gains for the
/// block's N and rate, rebuilt only when an input changed. With
/// `filterResponse` it also builds the complex response of the matching
/// first-order digital filter for phase-correct emphasis of planar blocks.
///
/// Used by one thread at a time; construction allocates (not for audio
/// threads), processing does not.
class EmphasisP : public Audio {
public:
    ~EmphasisP() override;

    void reset() override;

    /// Rebuilds binGains (and filterSpectrum when the filter response is
    /// active) for the current N and rate when an input changed; `curve` is
    /// the equaliser curve to use (the settings' when null).
    void designResponse(EqCurve* curve);

    /// One interleaved stereo block of N frames from `in` to `out` (may be the
    /// same); `spectrumWork` receives the block's stereo spectrum (2N + 8
    /// floats), or with `spectrumWanted` false is work space only, left as
    /// it is where nothing needs it. The Nyquist bin is left as it is.
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* spectrumWork,
                 const float* in, float* out, EqCurve* curve, bool spectrumWanted = true);

    /// Planar channels (4,224 floats apart) through the gains and, when the
    /// filter response is active, the filter's complex response; into
    /// `outPlanes` or in place when it is null. Channel order by
    /// `*channelOrderToggle`, which is inverted.
    void processPlanar(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                       int channels, float* outPlanes, std::uint8_t* channelOrderToggle,
                       EqCurve* curve);

    /// Largest transform length the per-bin arrays take.
    int maxFftSize() const { return 1 << maxOrder_; }

    // The chain sets the mode fields of a shared emphasis block once per
    // block, while the block may still be running for an earlier block on
    // another chain thread: those fields are relaxed atomics.
    platform::RelaxedAtomic<std::uint8_t> curveMode = 0; ///< piecewise curves instead of the analytic emphasis
    std::uint8_t trebleCurve = 0;
    std::uint8_t bassCurve = 0;
    std::uint8_t bassCurveSquared = 0;
    std::uint8_t curveWithEmphasis = 0;
    float peakReduction = 0.0f;          ///< 0..1 strength of the tonal-peak reduction
    platform::RelaxedAtomic<std::uint8_t> nrscAm = 0; ///< NRSC-1 AM pre-emphasis
    /// Use timeConstantUs instead of the settings' type.
    platform::RelaxedAtomic<std::uint8_t> customTimeConstant = 0;
    platform::RelaxedAtomic<float> timeConstantUs = 25.0f;
    float flattenAboveHz = -1.0f;        ///< gains above this are held; negative: off
    std::uint8_t filterResponse = 0;     ///< also build the digital filter's response
    std::uint8_t filterResponseActive = 0;
    float* binGains = nullptr;           ///< real gain per bin, 0 .. N/2
    /// Every gain of the last design below N/2 is exactly 1; set by
    /// designResponse only, so a caller that writes binGains itself forces
    /// a new design (designKey.a = −1) before processing.
    std::uint8_t gainsFlat = 0;
    float* binMagnitudes = nullptr;      ///< (left, right) per bin, peak-reduction scratch
    float* eqGainsDb = nullptr;          ///< equaliser gains per bin
    std::uint8_t preEmphasis;            ///< 1: analytic curve as designed; 0: inverted
    float* filterSpectrum = nullptr;     ///< packed spectrum of the filter response (N + 2)
    EmphasisSettings* settings;

    /// Design inputs of the last design; a: −1 forces the next design.
    struct DesignKey {
        double a = -1.0, b = -1.0;
        float rate = -1.0f;
        std::uint8_t eqOn = 0;
        std::int32_t curveVersion = 0, externalVersion = 0;
        std::int32_t fftSize = 0;
        float flattenAboveHz = -1.0f;
        std::uint8_t curveBytes[4] = {};
        std::uint8_t curveMode = 0;
        std::uint8_t filterActive = 0;
        bool operator==(const DesignKey&) const = default;
    } designKey;

protected:
    /// `kernelOrder` is the instantiation's process-wide filter length order
    /// (0 until the first filter-response design fixes it).
    EmphasisP(bool pre, int maxOrder, std::atomic<int>* kernelOrder, EmphasisSettings* settings);

private:
    void designFilterSpectrum(double fc);
    void reducePeaks(float* spectrum);
    bool fitsArrays() const { return fftOrder <= maxOrder_; }

    int maxOrder_;
    std::atomic<int>* kernelOrder_;
    float* designBuffer_ = nullptr;  ///< 8 × 4,096 + 8 floats for the oversampled kernel
};

/// The three instantiations share one layout and differ in their array
/// capacity and in `preEmphasis`: <false, false> N ≤ 4,096 (the multiband
/// AGC, BS.412 limiter, clipper and chain stages), <false, true> N ≤ 32,768
/// (one per chain), <true, true> N ≤ 65,536 with preEmphasis 1 (the
/// framework's output stage). Each keeps its own filter length.
template <bool A, bool B>
class Emphasis : public EmphasisP {
public:
    explicit Emphasis(EmphasisSettings* settings)
        : EmphasisP(A, B ? (A ? 16 : 15) : 12, &kernelOrder, settings) {}

    static inline std::atomic<int> kernelOrder{0};
};
