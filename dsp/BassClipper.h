#pragma once
// The bass clipper: clips the driven bass band of each channel at a
// threshold and puts it back in place of the band.
//
// Per channel the frame is split in the frequency domain into the driven
// bass band and its complement. The band is clipped with one of four curves,
// what the clipping removed is optionally softened, the result is optionally
// clipped again, the valleys between clipped peaks are filled, an output
// low-pass keeps only the lower harmonics, the harmonic clean-up removes the
// odd harmonics no lower component accounts for, and the processed band is
// added back to the complement. With the clean-up on, a clipper of the
// clipper family finally limits the frame against the output it had before
// the clean-up.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"
#include "dsp/SharedFilters.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;
class Clip;
namespace chain {
class HelperJobs;
}

/// The bass clipper's settings (one record in the live settings; the block
/// only reads it). Levels shown in dB are held as linear factors.
struct BassClipperSettings {
    std::uint8_t enabled = 0;
    std::uint8_t difference = 0;      ///< difference listening (read by the chain)
    float threshold = 0.71f;          ///< clip level max(1, threshold x 32768)
    float inputLowpassHz = 70.0f;
    float inputLowpassSlope = 12.0f;  ///< dB/oct
    float outputLowpassHz = 125.0f;
    float outputLowpassSlope = 12.0f; ///< dB/oct
    std::int32_t shape = 1;           ///< 0 hard, 1 cubic, 2 sine, 3 asymptotic
    float drive = 1.0f;               ///< gain of the band before clipping
    std::uint8_t reduceValleys = 1;   ///< fill the valleys between clipped peaks
    float overshootSoftness = 2.0f;   ///< softening exponent; 0 off
    std::uint8_t postClipper = 0;     ///< clip again after the softening
    float postClipperLevel = 1.42f;   ///< post clip level, x the clip level
    std::int32_t location = 0;        ///< chain place (0 or 1, read by the chain)
    float deformFactor = 1.13f;       ///< D of the asymptotic shape
    float cleanupAmount = 0.0f;       ///< share of unwanted harmonics removed
    std::int32_t configurableLevels = 1; ///< judge against `cleanup` (else pull to the band)
    /// Maximum level in dB per harmonic number (the odd entries 3 to 19).
    float cleanup[20] = {0.0f, 0.0f,   0.0f, -19.0f, 0.0f, -40.0f, 0.0f, -42.0f, 0.0f, -54.0f,
                         0.0f, -50.0f, 0.0f, -62.0f, 0.0f, -66.0f, 0.0f, -73.0f, 0.0f, -80.0f};
    std::uint8_t cleanupFilterBypass = 0;
    float cleanupOffsetDb = 0.0f;     ///< dB added to every harmonic level
    std::uint8_t postClipAfterHarmonics = 0; ///< the post clip after the clean-up
};

/// Gain reduction of the bass clipper per channel (clipped RMS over band
/// RMS); the display reader sets it back to 1.0.
struct BassClipperDisplay {
    DisplayFloat gain[2] = {1.0f, 1.0f};
};

/// The bass clipper block. Used by one chain thread at a time; allocates
/// nothing (its buffers come from the frame's scratch pool).
class BassClipper : public Audio {
public:
    static constexpr int kBins = 4224;

    /// `settings` is not owned.
    explicit BassClipper(const BassClipperSettings* settings);

    /// Clears the meters and invalidates every table, so the next frame
    /// rebuilds them.
    void reset() override;

    /// Processes `channels` planes (4,224 floats apart) in place. `jobs` and
    /// `filterRing` go to `clip`, the chain's clipper for this block, which
    /// limits the frame when the clean-up is on (none: no final limit).
    /// Without its scratch buffers the block passes the frame through,
    /// counted in `passThroughCount`.
    void process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                 float* filterRing, float* samples, int channels,
                 std::uint8_t* channelOrderToggle, Clip* clip);

    const BassClipperSettings* settings;
    float bandLevel[2] = {};
    float clippedLevel[2] = {};
    BassClipperDisplay display; ///< clipRatio per channel
    SharedFilters sharedFilters;
    alignas(64) float inputGain[kBins];
    alignas(64) float outputGain[kBins];
    alignas(64) float complementGain[kBins];
    float softTable[34];
    /// The frame's windows while the band is worked on: the block turns the
    /// frame's analysis window a into the square root of the overlap-added
    /// product a·v (× sqrt(v / a), `toBandWindow`) and back after
    /// (× sqrt(a / v), `fromBandWindow`), and clips against that root
    /// (`bandWindow`). The frame so weighs its processed band the same on both
    /// sides of the transform, so a band gain that varies along the spectrum
    /// leaves next to no ripple at the rate the frames advance.
    alignas(64) float bandWindow[kBins];
    alignas(64) float toBandWindow[kBins];
    alignas(64) float fromBandWindow[kBins];

    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed

private:
    struct TableKey {
        float inputHz = -1.0f, outputHz = -1.0f, inputSlope = -1.0f, outputSlope = -1.0f;
        float drive = -1.0f, rate = -1.0f;
        int n = -1;
    };
    void rebuildTables(int n, float rate);
    /// Rebuilds the three band windows from the frame's analysis and
    /// synthesis windows when the frame's geometry or tables changed.
    void rebuildBandWindows(const OverlapFrame& frame);
    /// Multiplies the first n_ samples of `x` by `w`.
    void weigh(float* x, const float* w) const;
    /// Scales the frame's bins 0 .. N/2 of a packed spectrum by `gains`.
    void scaleSpectrum(float* bins, const float* gains) const;
    /// The inverse FFT of FFT(src) x gains, left unscaled, with `bins` (N + 2
    /// floats) as its work space; src is kept. Returns where the samples are
    /// (`bins` or the thread's inverse scratch, until its next inverse), each
    /// to be multiplied by platform::fftInverseScale().
    const float* filterUnscaled(const float* src, float* bins, const float* gains);
    /// Raises the valleys between clipped peaks of `d` (low-passed `c`),
    /// where the band `b` lies beyond the level; `d` is then rebuilt from
    /// `c`, its inverse left unscaled as filterUnscaled() leaves it. With
    /// `raw` (an unscaled inverse as filterUnscaled() returns it, which may
    /// be `d`) each sample of `d` is raw × `g`, formed as the scan reaches it;
    /// when no valley was raised and `raw` lies apart from `d`, `c` is what
    /// `raw` was filtered from and `raw` is returned in place of the same
    /// transforms run again.
    const float* fillValleys(const float* b, float* c, float* d, float level, const float* raw,
                             float g);

    TableKey key_;
    struct WindowKey {
        const void* windows = nullptr;
        int n = -1, overlap = -1;
        float a = -1.0f, v = -1.0f; ///< a and v a quarter into the frame
    };
    WindowKey windowKey_;
    float softKey_ = -1.0f;
    bool squareTable_ = false; ///< softTable holds k² / 1,024 (a softness of 2)
    int n_ = 0;
    int half_ = 0;
    const float* window_ = nullptr;
};
