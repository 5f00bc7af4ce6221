#pragma once
// FFT-domain multiband processor with a law per band.
//
// One class template serves three blocks. Each block transforms the two
// channels of a frame, cuts N − 1 overlapping bands out of the spectra by
// per-bin weights, brings each band back to the time domain, runs a law on it
// sample by sample and sums the bands again (or subtracts them from the
// input):
//   Multiband2<6, true, false, false>   five bands, per-band stereo width;
//   Multiband2<8, false, true, false>   seven bands, per-band noise gate or
//                                       the highs' split (limiter law, mode 1
//                                       keeps the input minus the bands);
//   Multiband2<11, true, true, true>    ten bands: stereo and limiter law,
//                                       band frequencies from the record, the
//                                       neighbour-aware limiter, band
//                                       coupling, notch lifting, the low-band
//                                       link and the total cap.
// The band laws continue from the hop point of the previous frame: every
// frame restores the state committed at that point, so the overlapping samples
// are processed twice from the same state.

#include "dsp/Audio.h"
#include "dsp/Compressor2Display.h"
#include "dsp/DisplayValue.h"
#include "dsp/Multiband2Settings.h"

#include <cstdint>

#include <xmmintrin.h>

struct FftBuffers;
struct OverlapFrame;

/// What the FFT multibands publish: per band (index band − 1) and channel the
/// limiter gain (`bandReduction` and `bandGain`), its output factor
/// (`bandScale`), the two clip maxima (`bandLevel` only rises, `bandInfo` is
/// cleared when the reader has set `bandTaken`), a gain histogram; and the
/// stereo law's level sums (restarted when the reader sets `sumsTaken`).
/// Written by the block's chain thread, read by the meters without a lock.
struct Multiband2Display {
    static constexpr int kBands = 11;
    DisplayFloat bandReduction[kBands][2] = {};
    DisplayFloat bandLevel[kBands][2] = {};
    DisplayFloat bandGain[kBands][2] = {};
    DisplayFloat bandScale[kBands][2] = {};
    DisplayFloat bandInfo[kBands][2] = {};
    DisplayByte bandTaken[kBands][2] = {};
    DisplayFloat stereoSumA{0.0f}, stereoSumB{0.0f}, stereoSumC{0.0f};
    DisplayInt sumCount{0};
    DisplayByte sumsTaken[2] = {0, 0};
    DisplayInt clipCount[kBands] = {}; ///< clipped samples of the last frame
    GainHistogram<128> histogram[kBands][2];

    Multiband2Display() {
        for (auto& band : bandGain) {
            for (DisplayFloat& g : band) {
                g.set(1.0f);
            }
        }
        for (auto& band : bandScale) {
            for (DisplayFloat& s : band) {
                s.set(1.0f);
            }
        }
    }
};

/// Notch lifting of the ten-band limiter: the cap of band k from the limiter
/// gains g[0 … 4] of bands k − 2 … k + 2 (the smaller of the bands two away
/// and the larger direct neighbour, never below the band's own gain) ...
inline float notchCap(const float g[5]) {
    const float far = g[0] < g[4] ? g[0] : g[4];
    const float near = g[1] > g[3] ? g[1] : g[3];
    const float cap = far < near ? far : near;
    return cap > g[2] ? cap : g[2];
}
/// ... and the effective gain e lifted towards it by at most `limit`.
inline float liftNotch(float e, float cap, float limit) {
    const float lifted = e * limit < cap ? e * limit : cap;
    return lifted > e ? lifted : e;
}

/// The multiband block. `N` is the array size (N − 1 bands); `kStereoLaw`
/// runs the stereo width law, `kLimiterLaw` the limiter law with its hard
/// clip, re-filter path and mode, `kTenBand` the record's band frequencies
/// and the ten-band features. Construct with `new` (the object is large and
/// 64-byte aligned, and its storage comes zeroed: the band buffers take
/// memory only once the block runs); used by one chain thread at a time.
template <int N, bool kStereoLaw, bool kLimiterLaw, bool kTenBand> class Multiband2 : public Audio {
public:
    static constexpr int kBands = N - 1;
    static constexpr int kMaxFrame = 4096;
    static constexpr int kMaxBins = kMaxFrame / 2 + 1;
    using Settings = Multiband2Record<N>;

    explicit Multiband2(const Settings* settings);
    ~Multiband2() override;

    /// Clears the band buffers and meters, rebuilds the layout at the next
    /// frame, keeps a running gain reduction (gains clamped to at most 1).
    void reset() override;

    /// Processes one frame of `planes` (left at 0, right kPlaneFloats further,
    /// frame.length samples) in place. `mode` false returns the processed
    /// bands, true the input minus them (limiter law only). `output` (2 × 4,096
    /// floats or null) takes the re-filter path's inverse transforms. A frame
    /// without windows, FFT area or a transform of its order passes unchanged
    /// and is counted in `skippedFrames`. Chain thread; no allocation.
    void process(const FftBuffers& fft, float* output, const OverlapFrame& frame, float* planes,
                 bool mode = false);

    /// Band b's weight of bin i (b = 1 … N − 1, i = 0 … N/2) in the current layout.
    float weight(int band, int bin) const { return weights_[band][bin]; }
    /// Band b's normalisation factor (limiter law; 0 before the first layout).
    float normalisation(int band) const { return normalisation_[band]; }
    /// The flat gain the band was last laid out with.
    float flatGain(int band) const { return flatGain_[band]; }
    /// The limiter law's gain of band b and channel c at the frame's hop point.
    float limiterGain(int band, int c) const { return committed_.gain[band][c]; }
    /// The gain band b applied to channel c at the frame's hop point (ten bands).
    float effectiveGain(int band, int c) const { return committed_.kept[band][c]; }

    const Settings* settings;
    Multiband2Display display;
    std::uint8_t done = 0;           ///< set at the end of every frame
    std::uint32_t skippedFrames = 0; ///< frames passed unprocessed

private:
    struct Meter {
        float midSum = 0.0f, sideSum = 0.0f, outSideSum = 0.0f;
        std::int32_t count = 0;
        bool first = true;
    };
    /// Everything the band laws carry from frame to frame.
    struct LawState {
        float gain[N][2];       ///< limiter law gains (left, right)
        float hold[N][2];       ///< limiter law hold counters
        float stereoGain[N][2]; ///< stereo law gains (mid, side)
        float stereoHold[N][2];
        float peak[N];         ///< stereo law peak hold
        float factor[N][2];    ///< output factor of each band and channel
        float increment[N][2]; ///< per-sample step of the output factor
        float kept[N][2];      ///< effective gain of the last sample
        float lowMin[N][2], lowMax[N][2], highMin[N][2], highMax[N][2];
        float clipMax[N][2];    ///< only rises
        float clipRecent[N][2]; ///< cleared when the reader asks
        bool clearRecent[N][2];
        std::int32_t couplingCounter;
        Meter meter;
    };

    void layoutIfChanged();
    void layout();
    void setBandEdges();
    void lowpass();
    void splitBands();
    void runLaws(bool mode);
    float stereoLaw(int k, int t, float& left, float& right, float& dl, float& dr, float v);
    float limit(int k, int c, float level, float tEff);
    void clip(int k, int c, int t, float& y);
    /// The coupling counter's step, with the coupling step every 16th sample
    /// (`lanes`: in its vector form).
    void advanceCoupling(bool lanes);
    /// What a ten-band sample of the plain form does first: the coupling
    /// step, the output factors' steps, the low link's gains and the notch
    /// caps (from the gains before the sample). Returns whether the low link
    /// is on.
    bool startTenBandSample(float (&linked)[3][2], float (&cap)[N][2], bool (&capped)[N]);
    /// The bands the notch lifting reaches, first … last; false when it is off.
    bool notchRange(int& first, int& last) const;
    void tenBandSample(int t, float v);
    /// The ten-band laws of the whole frame with the bands and channels four
    /// at a time (vector paths; the same values). `wide`: the stereo law, the
    /// limiter and the effective gains eight at a time (AVX2 paths; the same
    /// values).
    void tenBandLanes(bool wide);
    /// What the passes of one run of tenBandLanes() hand each other.
    struct LaneRun;
    /// The stereo law's level sums as the lane forms carry them.
    struct LevelSums;
    /// The stereo law's passes over one run, its eight bands at once (AVX2).
    void stereoRunWide(LaneRun& run, int t0, int count);
    /// The sample a lane form clips and its output window's value there,
    /// read once per sample (the band outputs' stores would make every clip
    /// read it again).
    struct ClipSample {
        int t;
        float w4;
    };
    /// A lane vector's output in the effective gains' pass, and the end of
    /// one of its samples.
    void bandPairOut(int j, ClipSample at, __m128 y, bool clipOn, bool summing, __m128 (&Y)[5]);
    void endLaneSample(LaneRun& run, int r, int t, LevelSums& sums);
    /// The effective gains' pass over one run, eight lanes at once (AVX2).
    void effectiveRunWide(LaneRun& run, int t0, int count);
    /// The commit at the hop point of tenBandLanes(): the live state of the
    /// last pass with the limiter's (and the stereo law's, `stereo`, with
    /// its level sums `meter`) state as the earlier passes kept it there.
    void commitLanesAtHop(const LawState& passes, bool stereo, const Meter& meter);
    /// The per-band values the lanes read, once per frame.
    void prepareLanes();
    /// The limiter law and its clip of a frame without the ten-band
    /// features, the bands and channels eight or four at a time (vector
    /// paths; the same values).
    void limiterLawLanes();
    /// The ten-band lane forms' output y of lane vector j (bands 2j + 1 and
    /// 2j + 2) at sample t, clipped with `clipOn`, into the band outputs.
    void clipAndStoreLanes(int j, ClipSample at, __m128 y, bool clipOn);
    /// What the frame hands to the next at its hop point: the law state and
    /// the gain histogram.
    void commitAtHop();
    /// Clears the recent clip maxima the reader asked to have cleared.
    void serveClearRequests();
    /// The clip of one lane vector of the lane forms.
    __m128 clipLanes(int j, ClipSample at, __m128 y, bool pair);
    void couplingStep();
    /// The coupling step with the bands and channels four at a time (vector
    /// paths, after prepareLanes; the same values).
    void couplingStepLanes();
    void totalCap(int t);
    void recombine(float* planes, bool mode, float* output);
    void publish();

    // Geometry and bound buffers of the current frame.
    const float* w4_ = nullptr;
    const float* w5_ = nullptr;
    const float* w6_ = nullptr;
    int frameOverlap_ = 0;
    bool longOverlap_ = false;
    /// A frame ran since construction or the last reset: the band buffers
    /// may hold samples (until then they are the zeros new gave them).
    bool framesSinceReset_ = false;

    // Band layout (bins of the current FFT size).
    int riseStart_[N] = {}, riseEnd_[N] = {}, fallStart_[N] = {}, fallEnd_[N] = {};
    float riseStep_[N] = {}, fallStep_[N] = {};
    float normalisation_[N] = {};
    float flatGain_[N];
    float seenFrequency_[N];
    bool seenShape_ = false;
    float layoutRate_ = -1.0f;
    int lowpassCut_ = -1;
    float thresholds_[N] = {};
    float thresholdSum_ = 0.0f;
    int clipCount_[N] = {};
    bool bandsSummed_ = false; ///< the frame's band sum is in band 0's output buffer
    std::int32_t marker_[2] = {-1, -1};

    LawState live_;
    LawState committed_;

    /// The (band, channel) pairs of bands 1 … N − 1 as lanes, left first:
    /// the order of LawState's [N][2] arrays from band 1 on.
    static constexpr int kLanes = 2 * (N - 1);
    static constexpr int kLaneFloats = (kLanes + 3) / 4 * 4;
    /// The lane arrays hold whole eight-lane vectors (lanes past kLanes 0).
    static constexpr int kWideFloats = (kLanes + 7) / 8 * 8;
    alignas(32) float laneAttack_[kWideFloats] = {};
    alignas(32) float laneKeep_[kWideFloats] = {};    ///< 1 − attack
    alignas(32) float laneRelease_[kWideFloats] = {};
    alignas(32) float laneHoldStep_[kWideFloats] = {}; ///< 4 × release
    alignas(32) float laneThreshold_[kWideFloats] = {};
    alignas(32) float laneNeighbour_[kWideFloats] = {};
    /// Threshold × clip level; infinity where the band never clips and past the last lane.
    alignas(32) float laneClipLevel_[kWideFloats] = {};
    alignas(32) std::uint32_t laneCapped_[kWideFloats] = {}; ///< all ones where notches lift
    alignas(32) float laneBandGain_[kWideFloats] = {}; ///< the coupling's band gain
    alignas(32) float laneSpread_[kWideFloats] = {};   ///< the coupling's spread per band step
    /// The same values per band (index band − 1), for the stereo law.
    static constexpr int kBandFloats = (N + 3) / 4 * 4;
    float bandThreshold_[kBandFloats] = {};
    float bandAttack_[kBandFloats] = {};
    float bandKeep_[kBandFloats] = {};
    float bandRelease_[kBandFloats] = {};
    float bandHoldStep_[kBandFloats] = {};
    float bandPeakKeep_[kBandFloats] = {}; ///< 1 − release

    alignas(64) float weights_[N][2560];
    /// The limiter law's power-shaped refilter by bin, of each band's rise
    /// (0) and fall (1), made by layout() for recombine().
    alignas(64) float refilter_[kLimiterLaw ? N : 1][2][kMaxBins];
    alignas(64) float spectrum_[2][4352];
    alignas(64) float bandSpectrum_[2][9216];
    /// Floats from one band's buffer to the next: a whole frame pair plus
    /// one cache line, so the bands' samples t fall into different cache
    /// sets (the band law reads thirty of them at every sample; at a stride
    /// of 32 KiB they would all compete for one set).
    static constexpr int kBandStride = 2 * kMaxFrame + 16;
    alignas(64) float frame_[N][kBandStride];   ///< the band's new frame F (interleaved)
    alignas(64) float synth_[N][kBandStride];   ///< the band's overlap-added signal S
    alignas(64) float bandOut_[N][kBandStride]; ///< the band law's output y
};

/// The three instances.
using Multiband2x6 = Multiband2<6, true, false, false>;
using Multiband2x8 = Multiband2<8, false, true, false>;
using Multiband2x11 = Multiband2<11, true, true, true>;
