#pragma once
// The band-limiting filter most blocks share, and its spectral length change.

#include "dsp/Audio.h"

#include <cstdint>

struct FftBuffers;

/// Parameters of one OutputFilter; the owning block writes them before each use.
struct OutputFilterSettings {
    float cutoffHz = 20000.0f;        ///< low-pass cut-off
    float transitionHz = -1.0f;       ///< start of the linear transition; negative: automatic
    std::uint8_t noTransition = 0;    ///< 1: brick wall at the cut-off
    float highPassHz = 30.0f;         ///< high-pass corner
    std::uint8_t highPassOn = 0;      ///< 1: apply the high-pass taper
    std::uint8_t highPassSteep = 0;   ///< 1: steep variant
    std::int8_t steepBinOffset = 1;   ///< bins by which the steep variant moves the corner down
    std::uint8_t highPassSmooth = 1;  ///< 1: smooth variant (processChannels only)
};

/// High-pass taper and low-pass with a linear transition, applied by scaling
/// the bins of a real transform. Used on demand on one stereo frame
/// (process, bandLimitFrame), in place on planar blocks (processChannels), or
/// streaming through Audio::streamSample (onAnalysisWindowFull). It also
/// holds the spectra of the length-changing transforms (upsampleByFft*).
///
/// Owned by one block and used by that block's thread only. Construction
/// allocates (not for audio threads); no operation allocates afterwards. A
/// buffer whose allocation failed is absent and the operations that need it
/// do nothing.
class OutputFilter : public Audio {
public:
    /// `order` sizes the buffers by 2^|order|: a positive order allocates the
    /// stereo spectrum and the streaming buffers, a negative one only the
    /// channel and input slots, 0 nothing. `inputCount` 0 or 1, `channelCount`
    /// 0..3 slots for the length change; `extra` adds the parking spectrum of
    /// process(). Geometry starts at order 11.
    OutputFilter(int order, int inputCount, int channelCount, bool extra);
    ~OutputFilter() override;

    void reset() override;
    /// Streaming analysis and synthesis of one full accumulation window.
    void onAnalysisWindowFull() override;

    /// Frame geometry for N = 2^order (H = (N/2) >> oversamplingShift) and the
    /// streaming state restarted; rebuilds the crossfade ramp.
    void setFftOrder(int order);

    /// Band-limits the planar channels (4,224 floats apart, N samples each)
    /// in place; order by `*channelOrderToggle`, which is inverted. Where
    /// `fromSlots[c]` is set and channel slot c holds the forward transform
    /// of N points the last length change took of channel c's very samples,
    /// that spectrum is used in place of a transform. With `toSlots` each
    /// channel's filtered spectrum is left in slot c as well, for a length
    /// change of the filtered samples (upsampleByFftUnscaled with `inSlot`).
    void processChannels(const FftBuffers& buffers, float* planar, int channels,
                         std::uint8_t* channelOrderToggle, const bool* fromSlots = nullptr,
                         bool toSlots = false);

    /// On-demand filtering of one interleaved stereo frame of N frames with
    /// outputs chosen by the mode codes (0 unchanged, 1 unused, 2 filtered,
    /// 3 input − filtered, 4/5 frame holds a spectrum, 7 unfiltered spectrum).
    void process(const FftBuffers& buffers, float* filtered, float* spectrum, float* frame,
                 float* second, float* third, int frames, int frameMode, int secondMode,
                 int thirdMode);

    /// Band-limited copy of `frame` (2N floats, unchanged) into `work` (2N + 2
    /// floats) through one transform of 2N points. FFT buffers must be bound.
    void bandLimitFrame(const float* frame, float* work);

    /// The bin-gain rule on a two-channel spectrum of 16-byte bins, in place.
    void shapeStereoSpectrum(float* spectrum);

    /// Changes the length of one signal by a power of two through channel
    /// slot `slot`: forward transform of 2^source points, bins from s − 1 up
    /// to the target's half size zeroed, inverse of 2^target points.
    void upsampleByFft(const FftBuffers& buffers, const float* in, int sourceOrder, float* out,
                       int targetOrder, int slot);
    /// Whether the spectrum processChannels left in `slot` is, bin for bin,
    /// the one the slot's last length change (from `sourceOrder`) took: the
    /// filter took it and changed no bin below s - 1 (the bins the length
    /// change keeps). Taking it clears the slot's mark.
    bool takeRepeatedSpectrum(int sourceOrder, int slot);
    /// Whether upsampleByFft of these orders through `slot` writes its output.
    bool upsamples(int sourceOrder, int targetOrder, int slot) const;
    /// upsampleByFft without the inverse transform's division by N, for a
    /// caller that folds that scale into a pass of its own: sample k times
    /// platform::fftInverseScale of the target order is sample k of
    /// upsampleByFft, bit for bit. Writes nothing where upsampleByFft would not.
    /// With `inSlot` set, a spectrum processChannels left in the slot since
    /// (of `in`, the caller vouches) stands for the forward transform.
    void upsampleByFftUnscaled(const FftBuffers& buffers, const float* in, int sourceOrder,
                               float* out, int targetOrder, int slot, bool inSlot = false);
    /// As upsampleByFft through the input slot, in either direction, with an
    /// optional cut above `cutoffHz` (highest kept bin 2^source·cut/rate + 12).
    void upsampleByFftWithCutoff(const FftBuffers& buffers, const float* in, int sourceOrder,
                                 float* out, int targetOrder, bool cut, int slot, float cutoffHz,
                                 float rate);

    std::int32_t analysisShift = 0;   ///< streaming analysis takes every 2^shift-th frame
    std::int32_t synthesisShift = 0;  ///< shift handed to inverseFftOverlapAdd
    float* stereoSpectrum = nullptr;  ///< 4N + 8 floats
    float* channelSpectra[3] = {};    ///< length-change slots, 4N + 8 floats each
    float* inputSpectrum = nullptr;   ///< length-change input slot
    std::int32_t channelZeroedFrom[3] = {};
    std::int32_t channelZeroedTo[3] = {};
    std::int32_t inputZeroedFrom = 0;
    std::int32_t inputZeroedTo = 0;
    float* overlapStore = nullptr;    ///< last H frames of the previous window
    float* overlapTail = nullptr;     ///< synthesis tail
    float* extraSpectrum = nullptr;   ///< parks an unfiltered spectrum in process()
    std::uint8_t shortRing = 0;       ///< 1: ring 2 floats shorter, read from 0
    float* filteredOut = nullptr;     ///< the caller's filtered-frame buffer of the last process()
    std::int32_t inputCount;
    std::int32_t channelCount;
    OutputFilterSettings* settings;
    std::uint8_t ownsSettings = 1;

private:
    /// The forward transform of upsampleByFft into slot's spectrum, with the
    /// bins up to the target's half size zeroed; null where it runs nothing.
    float* paddedSpectrum(const FftBuffers& buffers, const float* in, int sourceOrder,
                          int targetOrder, int slot, bool inSlot = false);
    enum class Layout { Stereo, Planar, Interleaved };
    void applyRule(float* bins, Layout layout, bool smooth);
    void applyComplementary(float* bins);
    void singleTransform(float* data, bool complementary);
    void lowPassRange(int& s, int& end, float& g, float& step);
    void lowPassBins(int& s, int& end, float& g, float& step, float& atZero) const;

    /// Per slot: the order of the forward transform its spectrum holds (0:
    /// none), bins s − 1 and s of that transform as they were before the
    /// length change cleared them, and whether processChannels left it.
    int slotOrder_[3] = {};
    float slotEdge_[3][4] = {};
    bool slotFiltered_[3] = {};
    bool slotRepeats_[3] = {}; ///< processChannels left the slot's spectrum as it took it
    int capacityOrder_ = 0;  ///< |constructed order|
    int capacityHalf_ = 0;   ///< floats of the crossfade ramp
};
