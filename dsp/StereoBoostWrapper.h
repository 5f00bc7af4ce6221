#pragma once
// Multiband stereo enhancer: widens the stereo image band by band with the
// five-band FFT multiband's stereo width law. With its reverb protection on,
// the enhanced block is afterwards held, bin by bin, below the spectral
// envelope of the input raised by 1.175 (about +1.4 dB), so the widening
// cannot make the reverb of a recording stand out.
//
// The band values are handed in with every call (the chain derives them per
// block from the eleven-band multiband's record); the block copies them into
// its splitter's own record, which nobody else reads.

#include "dsp/Audio.h"
#include "dsp/Multiband2.h"

#include <atomic>
#include <cstdint>

class StereoBoost2;
struct FftBuffers;
struct OverlapFrame;

/// One block's values of the enhancer: per band (1 … 5, index band − 1) the
/// three law values by column, and the stereo law's shared values.
struct StereoBoostSettings {
    static constexpr int kBands = 5;
    static constexpr int kMaximumVolume = 0; ///< column: the band law's threshold (sample units)
    static constexpr int kAttackSpeed = 1;   ///< column: per-sample recovery of the band gains
    static constexpr int kDecaySpeed = 2;    ///< column: the gains' fall while above the threshold
    float bands[kBands][3] = {};
    float strength = 1.0f;        ///< scale of the law's level normaliser ("Effect strength")
    float maxIncrease = 3.0f;     ///< largest side-to-mid gain ratio; negative: no limit
    float multiply = 1.0f;        ///< factor on the widened side signal
    bool notBelowOriginal = true; ///< never narrow a band below its input width
};

/// The enhancer of one chain: its splitter, the splitter's record and the
/// protection's envelope limiter. Called by one chain thread at a time.
class StereoBoostWrapper : public Audio {
public:
    using Splitter = Multiband2x6;
    static constexpr float kReverbHeadroom = 1.175f; ///< the protection's reference gain

    /// `reverbProtection` points at the protection's switch in the settings
    /// (null: protection off); it is read once per call.
    explicit StereoBoostWrapper(const std::uint8_t* reverbProtection);
    ~StereoBoostWrapper() override;
    StereoBoostWrapper(const StereoBoostWrapper&) = delete;
    StereoBoostWrapper& operator=(const StereoBoostWrapper&) = delete;

    /// Clears the base counters and writes the splitter record's defaults:
    /// neutral bands, the stereo width law on, no clipping or band gains.
    void reset() override;

    /// Runs the enhancer on the frame's planar stereo block in place (planes
    /// kPlaneFloats apart, frame.length samples) with this block's `values`.
    /// `work` is the thread's work buffer (2 × 4,096 floats or more). Without
    /// a scratch buffer for its reference the protection is skipped for the
    /// block and counted in `unprotectedBlocks`. No allocation, no lock.
    virtual void process(const FftBuffers& fft, float* work, const OverlapFrame& frame,
                         float* planes, const StereoBoostSettings& values);

    /// The splitter's record as the last call left it.
    const Splitter::Settings& bandRecord() const { return record_; }

    Splitter* splitter = nullptr; ///< null when it could not be allocated
    StereoBoost2* guard = nullptr;
    const std::uint8_t* reverbProtection = nullptr;
    std::atomic<std::uint32_t> unprotectedBlocks{0};

private:
    Splitter::Settings record_;
};
