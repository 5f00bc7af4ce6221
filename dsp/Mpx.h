#pragma once
// The FM stereo multiplex generator.
//
// Turns a stereo block into the multiplex (composite) signal at the
// multiplex rate and, for the composite clippers, a processed multiplex back
// into left and right:
//
//   multiplex = (L + R) + (L - R) x sin + S
//
// where sin is the stereo subcarrier (38 kHz, in phase with twice the pilot
// phase) and S the stored component (pilot, in-block RDS and any external
// composite input, already scaled and windowed). The generator does not make
// carriers itself: before the block's stages run, the chain thread fills
// the reference arrays from the RDS encoder's oscillator. Besides double
// sideband it makes mono, three filtered single-sideband variants and a pure
// Hilbert single sideband, and it can carry the quadrature part of the
// difference signal (which a synchronous decoder discards) through a clip,
// decode and generate cycle.
//
// Parts of a block: 0 the whole block with the first work buffer; 1 the first
// half (samples 0 .. N/2 - 1, FFT order - 1, the half arrays, first work
// buffer); 2 the second half (N/2 .. N - 1, the second work buffer and its own
// spectrum areas); 3 the whole block with the second work buffer. Parts 1 and
// 2 may run at the same time on two threads; they write disjoint halves.
//
// Threads: the arrays are written by the chain thread that prepares the
// block, before the block's stages read them. Processing calls never
// allocate; everything is part of the object or made at construction.

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>

class LowpassStream;
struct OverlapFrame;

class Mpx : public AlignedNew<Mpx> {
public:
    /// Largest block at the multiplex rate (four times the largest frame).
    static constexpr int kMaxSamples = 16384;
    static constexpr int kMaxRamp = 256;
    /// Spectrum area: N + 2 floats of the packed real transform, with slack.
    static constexpr int kSpectrumFloats = kMaxSamples + 64;
    /// Cutoff of the RDS baseband low-pass, Hz.
    static constexpr float kRdsCutoff = 2430.0f;
    /// Hilbert sideband type.
    static constexpr std::uint32_t kHilbert = 4;

    /// `firstWork` and `secondWork` are FFT work buffers of at least
    /// platform::fftWorkSize() floats (null: the generator makes its own).
    /// Makes the RDS low-pass; without it in-block RDS is dropped and counted.
    /// Not for the audio threads.
    explicit Mpx(float* firstWork = nullptr, float* secondWork = nullptr);
    virtual ~Mpx();
    Mpx(const Mpx&) = delete;
    Mpx& operator=(const Mpx&) = delete;

    /// Back to the constructed state except the filters, their keys and the
    /// RDS low-pass.
    virtual void reset();

    /// `io` holds the left channel on entry and the multiplex on return (only
    /// the part's samples are written); `right` is read (null: mono, right =
    /// left). N = frames x factor. Values that are not finite become 0, counted.
    void generate(int part, float* io, const float* right, int frames, int factor,
                  bool keepQuadrature);
    /// Filters the multiplex in `samples` by the sideband filter of the part
    /// (whole block, or the part's half).
    void applySidebandFilter(int part, float* samples, int length);
    /// `io` holds the multiplex on entry and the left channel on return;
    /// `rightOut` receives the right channel. The products at twice the
    /// subcarrier are left in (a later low-pass removes them).
    void decode(int part, float* io, float* rightOut, int frames, int factor, bool keepQuadrature,
                bool quadratureOnly, float quadratureLimit);
    /// Low-passes the part of the quadrature difference in place; N is that of
    /// the latest generate or decode (the frame's length before any).
    void lowpassDifference(int part);
    /// Whole-block low-pass of the quadrature difference and its overlap-add
    /// with the previous block into `overlapOutput`, `fadeIn` and `fadeOut`
    /// being the block's fade curves (`length` entries).
    void filterDifferenceOverlap(const float* fadeIn, const float* fadeOut);

    /// Hands the block to the composite codec. The generator alone has no
    /// codec glue and does nothing; the processing instance's derived
    /// generator feeds its codec in block order.
    virtual void feedCodec(const float* left, const float* right, int length, int overlap,
                           bool moreThanHalf, const float* crossfade);

    // ---- Settings fields, written per block by the chain thread ----
    float pilotLevel = 0.0f; ///< percent
    float rdsLevel = 0.0f;   ///< percent
    bool sidebandOn = false;
    bool multipathClipperOn = false;
    std::uint32_t sidebandType = 3; ///< 1 standard, 2 optimal, 3 steep optimal, 4 Hilbert
    bool maskClipperOn = false;
    bool stereoOn = false;
    /// In-block RDS: the chain thread modulates the RDS baseband itself.
    bool thirdComponent = false;
    bool sidebandAllowed = false;
    bool clipperQuadrature = false;
    /// The chain flag (the composite clippers read it).
    bool compositeActive = false;
    bool mono = false;
    bool monoOverride = true;          ///< set: mono has no effect
    float differenceCutoff = 16000.0f; ///< Hz, upper edge of lowpassDifference

    // ---- Written by the block preparation ----
    const OverlapFrame* frame = nullptr; ///< the block's frame at the multiplex rate
    std::int32_t fftSize = 0, fftMask = 0, fftHalf = 0, fftHalfMask = 0;
    const float* window = nullptr; ///< the block window
    float rate = 0.0f;             ///< multiplex rate, Hz
    bool rdsOn = false;
    bool windowSwitch = false;
    bool secondSubSwitch = false;
    bool codecOn = false;
    bool compositeOn = false;
    bool active = false;
    float rdsValues[5] = {};          ///< the encoder's running values y0 .. y4
    float previousPilotLevel = -1.0f; ///< negative: no block yet
    double rdsCarrierPhase = 0.0;     ///< pilot phase at the block's end, cycles

    // Reference arrays (index 0 = the block's first sample), whole and half
    // versions: the half ones serve parts 1 and 2.
    float sine38[kMaxSamples] = {};            ///< subcarrier, sine phase
    float cosine38[kMaxSamples] = {};          ///< subcarrier, cosine phase
    float composite[kMaxSamples] = {};         ///< stored component, unscaled
    float rdsData[kMaxSamples] = {};           ///< RDS signal for the codec
    float windowedComposite[kMaxSamples] = {}; ///< stored component S
    float sine38Half[kMaxSamples] = {};
    float cosine38Half[kMaxSamples] = {};
    float windowedCompositeHalf[kMaxSamples] = {};
    /// The tail of the previous block's arrays, for its overlap with this one.
    float carried[5][kMaxSamples] = {};
    std::int32_t carriedLength = 0;
    float crossfadeRamp[kMaxRamp] = {};
    std::int32_t crossfadeLength = 0;
    std::int32_t crossfadeOffset = 0;

    // Quadrature difference.
    float quadrature[kMaxSamples] = {};
    float overlapTail[kMaxSamples] = {};
    float overlapOutput[kMaxSamples] = {};
    std::atomic<bool> quadraturePresent{false};

    /// Sideband filter gains per FFT bin, whole block and half block.
    float wholeFilter[kMaxSamples] = {};
    float halfFilter[kMaxSamples / 2] = {};
    struct FilterKey {
        float rate = -1.0f;
        std::int32_t type = -1;
        std::int32_t length = -1;
    };
    FilterKey wholeKey, halfKey;

    /// The RDS baseband low-pass (2,430 Hz; null when it could not be made).
    LowpassStream* rdsLowpass = nullptr;

    // ---- Counters (any thread reads) ----
    std::atomic<std::uint64_t> generateCalls{0};
    std::atomic<std::uint64_t> nonFiniteSamples{0};
    /// Samples of in-block RDS dropped for want of the low-pass.
    std::atomic<std::uint64_t> rdsDropped{0};
    /// Calls whose transform size has no prepared FFT (the part passes through).
    std::atomic<std::uint64_t> missingTransforms{0};

private:
    struct Range {
        int s, e, n, order;
        int lane; ///< 0: first work buffer and spectrum areas, 1: second
    };
    bool range(int part, int total, Range& r) const;
    const float* sineFor(int part) const { return part == 1 || part == 2 ? sine38Half : sine38; }
    const float* cosineFor(int part) const {
        return part == 1 || part == 2 ? cosine38Half : cosine38;
    }
    const float* storedFor(int part) const {
        return part == 1 || part == 2 ? windowedCompositeHalf : windowedComposite;
    }
    float* work(int lane) const { return lane ? work_[1] : work_[0]; }
    void buildSidebandFilter(float* filter, int n) const;
    void hilbert(const Range& r, const float* in, float* area);
    int blockLength() const;

    float* work_[2] = {};
    bool ownsWork_[2] = {};
    std::atomic<int> lastLength_{0}; ///< N of the latest generate or decode
    alignas(64) float spectrumA_[2][kSpectrumFloats];
    alignas(64) float spectrumB_[2][kSpectrumFloats];
};
