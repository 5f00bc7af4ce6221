#pragma once
// The bass enhancer ("Duve Zozo"): restores the fundamentals of the bass.
//
// Each of its two bands takes the bass band of a channel, squares it with
// its sign kept (which creates the sum and difference tones, among them the
// missing fundamentals), low-passes the result above a peak frequency, takes
// the signed square root to return to the input's scale, limits how far the
// result may depart from the band per sample (against the band's envelope,
// and less where the band below the voices is quiet), and outputs only what
// it adds, scaled by the band's strength and reduced during speech. The
// chain sums both bands' output, high-passes it and adds it to the frame.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// One band of the bass enhancer.
struct TrueBassBandSettings {
    std::uint8_t on = 1;                ///< the band runs
    std::uint8_t difference = 0;        ///< the chain outputs only the added signal
    float volume = 1.0f;                ///< gain of the added signal
    float dropSteepness = 1.5f;         ///< downward limit of the added spectrum (0 off)
    float peakFrequency = 50.0f;        ///< Hz: the upper slope starts here
    float upperSlope = 48.0f;           ///< dB/oct above the peak
    float lookUpTo = 6.0f;              ///< upper edge of the analysed band, x peak
    float preRingingLevel = 0.3f;       ///< allowed change per sample, x band envelope
    float voiceStartFrequency = 160.0f; ///< Hz: split of the below-voice band
    float voiceRumble = 1.0f;           ///< factor on the below-voice envelope
    float levelScale = 1.0f;            ///< factor on `volume` (instance-wide level)

    /// The second band's defaults.
    static TrueBassBandSettings secondBand() {
        TrueBassBandSettings b;
        b.volume = 0.5f;
        b.peakFrequency = 85.0f;
        b.upperSlope = 96.0f;
        b.lookUpTo = 4.0f;
        return b;
    }
};

/// The bass enhancer's record: its place, the high-pass of the added
/// signal, the speech reduction and its two bands (the chain reads all but
/// the bands).
struct ZiduVoVizaVeruSettings {
    std::uint8_t enabled = 0;
    std::int32_t location = 0;      ///< 0, 1 or 2: stage BIYF0, BIYF1 or BIYF2
    float relativeHighpass = 0.67f; ///< high-pass of the sum, x the chain's main high-pass
    float reduceOnSpeech = 1.0f;    ///< share removed at full speech level
    TrueBassBandSettings band1;
    TrueBassBandSettings band2 = TrueBassBandSettings::secondBand();
    /// "Legacy level calculation": the chain then applies the side signal's
    /// gain to what the enhancer adds to the main signal too.
    std::uint8_t legacyLevel = 0;
};

/// What one band adds, per channel; `taken` (set by the display reader)
/// restarts the hold.
struct WidebandPartDisplay {
    DisplayFloat level[2] = {0.0f, 0.0f};
    DisplayByte taken[2] = {0, 0};
};

/// One band of the bass enhancer. Used by one chain thread at a time;
/// allocates nothing (its buffers come from the frame's scratch pool).
class ZiduVoVizaVeruWideband : public Audio {
public:
    /// `band` is the band's record (not owned; null: the part adds nothing).
    explicit ZiduVoVizaVeruWideband(const TrueBassBandSettings* band);

    /// Envelopes to 1, histories cleared, chain inputs and meters cleared.
    void reset() override;

    /// Writes what the band adds to each of `channels` planes of `input`
    /// (4,224 floats apart, read only) into the same planes of `output`.
    /// Without its scratch buffers it writes zeros, counted in
    /// `passThroughCount`.
    void process(const FftBuffers& fft, const OverlapFrame& frame, const float* input,
                 float* output, int channels, std::uint8_t* channelOrderToggle);

    /// Forward transforms both buffers, scales bins first .. N/2 by
    /// startGain x ratio^(k − first), and transforms both back.
    void taperPair(float* a, float* b, int first, float startGain, float ratio);

    float reduceOnSpeech = 0.0f; ///< written by the chain before every call
    float speechLevel = 0.0f;    ///< written by the chain before every call
    WidebandPartDisplay display; ///< the added level and its restart flags
    float envelopes[2][2];       ///< per channel: analysed band, below-voice band
    alignas(64) float historyLook[2][kPlaneFloats];
    alignas(64) float historyVoice[2][kPlaneFloats];
    alignas(64) float changeLimit[kPlaneFloats];
    const TrueBassBandSettings* band;

    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames that added nothing for want of buffers

private:
    void channel(const OverlapFrame& frame, const float* x, float* p, float* q, float* out, int c);
};

/// The bass enhancer: two bands on one record (band 1 in part1, band 2 in
/// part2). The chain drives the parts itself.
class ZiduVoVizaVeru : public Audio {
public:
    explicit ZiduVoVizaVeru(const ZiduVoVizaVeruSettings* settings);
    /// Resets both parts.
    void reset() override;

    const ZiduVoVizaVeruSettings* settings;
    ZiduVoVizaVeruWideband part1;
    ZiduVoVizaVeruWideband part2;
};
