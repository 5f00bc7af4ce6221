#pragma once
// The older bass boost: saturates the bass band of a stereo frame.
//
// The bass band below the input low-pass is taken out of the frame,
// optionally hard-clipped first so that peaks above the clip level stay in
// the frame, saturated with a sine curve at the clip level, low-passed again
// so that only the lowest harmonics survive, and put back scaled by the
// strength. Frames shorter than 1,024 samples are un-windowed, extended by
// their mirror image and filtered at twice their length, so the filters see a
// smooth signal across the frame's end.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct FftBuffers;
struct OverlapFrame;
struct ScratchPool;
class OutputFilter;

/// The bass boost's settings (one record in the live settings; the block
/// only reads it).
struct BassBoostSettings {
    std::uint8_t enabled = 0;          ///< the chain runs the block
    float strength = 1.0f;             ///< share of the bass band replaced (1.0 = 100 %)
    float drive = 0.5f;                ///< pre-gain 2 x max(0.01, drive)
    float inputFilterStart = 0.0f;     ///< Hz: input low-pass full gain up to here
    float inputFilterEnd = 120.0f;     ///< Hz: input low-pass zero gain from here
    float outputFilterStart = 120.0f;  ///< Hz: harmonics kept fully up to here
    float outputFilterEnd = 250.0f;    ///< Hz: no harmonics from here
    float clipLevelFactor = 1.5f;      ///< saturation level as a factor of the reference level
    std::uint8_t clipLevelRelative = 1; ///< reference is the detected peak level, else 32768
    std::uint8_t preserveLouderPeaks = 1; ///< hard-clip the band before it is subtracted
    std::uint8_t difference = 0;       ///< output only the processed bass
    float levelScale = 1.0f;           ///< factor on `strength` (instance-wide level)
    std::int32_t location = 1;         ///< chain place (1 or 2)
};

/// The bass boost block. Used by one chain thread at a time; allocates only
/// in its constructor.
class BassBoost : public Audio {
public:
    /// `settings` is not owned. Builds both filters (not for audio threads);
    /// a filter whose allocation fails is missing and the block then passes
    /// its frames through.
    explicit BassBoost(const BassBoostSettings* settings);
    ~BassBoost() override;

    /// Clears the meters and re-arms their restart, restores `clipLevel`.
    void reset() override;

    /// Processes one interleaved stereo frame (`samples`, 2N floats, left
    /// first; 4N floats of room below FFT order 10) in place. `filterContext`
    /// and `filterRing` are the thread's filter buffers (the filters here
    /// need neither). Takes one scratch buffer from `pool`; without it the
    /// frame passes through, counted in `passThroughCount`.
    void process(const FftBuffers& fft, float* filterContext, const OverlapFrame& frame,
                 float* filterRing, ScratchPool* pool, float* samples);

    const BassBoostSettings* settings;
    std::unique_ptr<OutputFilter> inputFilter;
    std::unique_ptr<OutputFilter> outputFilter;

    float clipLevel = 32768.0f;   ///< the saturation level T, written by the chain per call
    bool differenceAllowed = false; ///< the chain's difference-listening permission

    // Meters, as fractions of T, left then right.
    float bassInPeak[2] = {};
    float bassOutPeak[2] = {};
    std::uint8_t metersUpdated[2] = {};
    /// valueA = the bass-in hold, valueB = the bass-out hold; `taken` is the
    /// restart flag of the holds (set by reset and by the display reader).
    PairDisplay display;

    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed

private:
    int filterOrder_ = -1;
};
