#pragma once
// Base of the single-channel clipper engine: the buffers that the plain
// limiter variant of the clipper block needs as well (ceiling rows of the
// short sub-frames, the sub-frame limit window and the two frame buffers).

#include "dsp/Audio.h"

#include <cstdint>

/// The plain single-channel clipper engine. Clip1Ch (dsp/Clip1Ch.h) derives
/// from it; the clipper block's limiter variant owns one on its own. Used by
/// one thread at a time (the chain thread, or the helper that serves its
/// channel); owns no memory outside itself.
class Clean1Ch : public Audio {
public:
    /// Largest frame the engine takes (FFT order 12).
    static constexpr int kMaxFrame = 4096;
    static constexpr int kMaxOrder = 12;
    /// Short sub-frame ceiling rows: 134 rows of 544 floats.
    static constexpr int kShortRowFloats = 544;
    static constexpr int kShortRows = 134;
    /// Frame buffers: four times the largest frame plus slack, so that a
    /// 4-times oversampled frame and its spectrum fit.
    static constexpr int kFrameBufferFloats = 16392;

    /// Order 13 base geometry, rows filled with −1, then reset(); the frame
    /// buffers and the limit window are the zeros of the storage new gives
    /// (construct with `new`).
    Clean1Ch();
    ~Clean1Ch() override = default;

    /// Audio's reset, the pass level 4.0, `useGainSmoother` off, the pass index −1.
    void reset() override;

    /// Pulls `signal` (N samples, replaced) under the spectrum of `reference`
    /// on sub-frames of L = 2^subOrder at hop L − crossfade, cut with
    /// `limitWindow`: per-bin ceiling rows from the reference (rebuilt with
    /// buildCeilings), the sub-frame limit with `factor`, then unless
    /// singleStep a whole-block limit with wholeFactor against the
    /// reference's spectrum, which it writes into `referenceSpectrum` (N + 2
    /// floats: `reference` itself, or a buffer that keeps the reference), and
    /// a second sub-frame limit with secondFactor. firstBin ≤ lastBin (both
    /// ≥ 0) selects the soft rule with `floor` on that bin range. Nothing
    /// happens when N < L. `work` holds N + 2 floats (at least 544), 64-byte
    /// aligned.
    void limitToReference(float* work, int subOrder, int length, int crossfade, bool singleStep,
                          float* signal, const float* reference, float* referenceSpectrum,
                          bool buildCeilings, int firstBin, int lastBin, float factor,
                          float wholeFactor, float secondFactor, float floor);

    // --- transforms (counted in `transforms`) ---

    void forward(float* data, int order);
    void forward(const float* in, float* out, int order);
    /// Where the pass that makes the samples of forward(data, order) may
    /// write them instead of `data`: the thread's forward scratch when the
    /// in-place forward would copy them there, else `data`. Nothing but
    /// that pass and forwardStaged may come between.
    float* forwardInput(float* data, int order);
    /// forward(data, order) of the samples written at `staged`
    /// (forwardInput(data, order)): the same spectrum in `data`, bit for
    /// bit, without the in-place forward's copy.
    void forwardStaged(const float* staged, float* data, int order);
    /// forward(out, order) after copying N samples of `in` into `out`, bit
    /// for bit, without the copies where the in-place forward's plan is the
    /// out-of-place one and `in` is aligned as its copy would be.
    void forwardCopy(const float* in, float* out, int order);
    /// The spectrum of the `length` samples of src, windowed at the edges
    /// copyWithEdgeWindows windows, into out (N + 2 floats), the samples
    /// made where the forward takes them from.
    void windowedForward(float* out, const float* src, int length, int edge, bool windowHead,
                         bool windowTail, const float* window, int order);
    void inverse(float* data, int order);
    void inverse(const float* in, float* out, int order);
    /// The in-place inverse less its 1/N scale, for a caller that folds the
    /// scale into the pass that reads the samples: returns where the N
    /// samples are (`data`, or the thread's inverse scratch until its next
    /// inverse transform) and sets `scale`; sample k times `scale` is sample
    /// k of inverse(data, order), bit for bit.
    const float* inverseUnscaled(float* data, int order, float& scale);
    /// The frame `data` (N = 2^order samples) at four times its rate, as
    /// forward(data, order), padding the spectrum with zeros and
    /// inverse(data, order + 2) give it, to rounding (N-point transforms of
    /// the sample phases): the 4N samples in `data`, which holds 4N + 2 floats.
    /// `known`, when given, is the frame's forward transform already in hand
    /// (N + 2 floats, the imaginary parts of bins 0 and N/2 zero; it may not
    /// be `data`), used in place of transforming the frame again.
    void upsampleFourTimes(float* data, int order, const float* known = nullptr);
    /// upsampleFourTimes less its 1/(4N) scale: returns where the 4N samples
    /// are (the thread's inverse scratch until its next inverse transform,
    /// or `data`) and sets `scale`; `data` keeps the frame, or holds its
    /// padded spectrum when the 4N-point inverse ran instead.
    const float* upsampleFourTimesUnscaled(float* data, int order, float& scale,
                                           const float* known = nullptr);
    /// upsampleFourTimesUnscaled with the 4N samples left as their four
    /// phases (sample 4q + r at [r·N + q]; the thread's inverse scratch until
    /// its next inverse transform), the same floats; null, with nothing done,
    /// when the phases cannot be made (then upsampleFourTimesUnscaled's
    /// 4N-point inverse serves).
    /// With `nyquist` given, phase 0 is the caller's to form from `data`
    /// (platform::fftUpsampleFourTimesPhasesUnscaled).
    const float* upsampleFourTimesPhasesUnscaled(const float* data, int order, float& scale,
                                                 const float* known = nullptr,
                                                 float* nyquist = nullptr);
    /// forwardFourTimesLow of 4N samples held as their four phases (as
    /// upsampleFourTimesPhasesUnscaled leaves them), the same floats.
    void forwardFourTimesLowPhases(float* data, int order);
    /// Bins 0..N/2 of the 4N-point forward of `data` (4N samples), as
    /// forward(data, order + 2) gives them, to rounding, into data's first
    /// N + 2 floats; what follows them is not the rest of that spectrum.
    void forwardFourTimesLow(float* data, int order);
    /// The in-place inverse of `data` (N = 2^order samples) handing each
    /// sample to `each(i, v)` instead of storing it: v is sample i of
    /// inverse(data, order), bit for bit, and `data` holds no samples after
    /// (`each` may store them there). For a pass that reads the samples once.
    template <class Each> void inverseEach(float* data, int order, Each&& each) {
        float scale;
        const float* t = inverseUnscaled(data, order, scale);
        const int n = 1 << order;
        for (int i = 0; i < n; ++i)
            each(i, t[i] * scale);
    }

    /// Transforms run, per order (0..16): the benchmarks' FFT floor.
    std::uint64_t transforms[17] = {};

    alignas(64) float shortCeilingRows[kShortRows * kShortRowFloats];
    /// Square-rooted crossfade window of the sub-frame limit; written by the owner.
    alignas(16) float limitWindow[448];
    /// Each bin's magnitude of the sub-frame whose ceiling row is being built
    /// (up to 129 bins of a 256-sample sub-frame).
    float rowMagnitudes[136];
    /// Level word of the clip loop (4.0 after reset).
    float passLevel = 4.0f;
    /// The owner sets it every block: the engine's second stage uses the gain
    /// smoother instead of hard clamps.
    bool useGainSmoother = false;
    /// Index word of the clip loop (−1 after reset).
    std::int32_t passIndex = -1;
    /// Buffer 0 and buffer 1 of the clip passes (time signals or spectra).
    alignas(64) float frameSignal[kFrameBufferFloats];
    alignas(64) float frameSignalAlt[kFrameBufferFloats];
};
