#pragma once
// Rate conversion of a block between the two ends of the processing chain.
//
// Before the chain, convertInput turns the block as it arrived (input rate,
// planes 25,088 floats apart) into one internal frame (planes 4,224 floats
// apart); after the chain, processOutput turns the processed internal frame
// into the block the collect thread overlap-adds (output or input rate). All
// conversions work on whole frames in the frequency domain: a forward real
// transform, the spectrum truncated or padded with zeros, an inverse real
// transform of the other size. Power-of-two sizes use the shared FFT
// setups; other sizes (a reduced internal rate, for example 4,704 or
// 9,408 points) use a real DFT set-up that the framework's planning thread
// makes (DftPlans): a converter holds the set-up of its length until the
// length changes, and skips the conversion (silence) until the set-up of a
// new length is there.
//
// Each chain thread owns its blocks; nothing here is shared or locked. The
// FM parts of the output stage run on the main output when the block carries
// a multiplex at four times the processing rate: the calibration tone, the
// codec feed and the multiplex generation (through the Mpx interface), the
// test signal, then the tilt correction and the transmitter calibration into
// the second output.

#include "dsp/Audio.h"
#include "dsp/Calibrate.h"
#include "dsp/FftBuffers.h"

#include <cstdint>

struct OverlapFrame;
class Calibrate;
class DftPlans;
class Mpx;
class OutputFilter;
struct BlockDescriptor;
class TiltCorrection;
namespace platform {
class RealDft;
}

/// Per-frequency corrections of an FM transmitter (phase in units of pi,
/// volume linear) at the 19 calibration frequencies 20 Hz .. 57 kHz, and the
/// test modes of the calibration page. Written by the settings passes.
struct CalibrateSettings {
    float phase[19] = {};
    float volume[19] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::int32_t testFrequencyIndex = 0;
    std::int32_t mode = 0;
};

/// A published version of the calibration is a plain copy of its values.
inline void copyValues(CalibrateSettings& to, const CalibrateSettings& from) { to = from; }

/// Calibration frequency of table index `index` (0..19; any other index:
/// 192 kHz, above every rate's Nyquist frequency).
float calibrationToneFrequency(int index);

/// The optional parts of an output-stage run: the FM tilt correction and the
/// transmitter calibration, each into a second output.
struct OutputStageOptions {
    float* secondOutput = nullptr; ///< planes 25,088 floats apart
    bool tiltOn = false;           ///< a tilt RC above 0 and no reduced internal rate
    TiltCorrection* tilt[2] = {};  ///< run in this order when their RC is above 0
    bool calibrationOn = false;    ///< transmitter calibration and no reduced internal rate
    const CalibrateSettings* calibration = nullptr;
    /// The block carries FM: the multiplex output is in use and stereo or
    /// RDS encoding is on. Made only at four times the processing rate.
    bool multiplexOn = false;
    Mpx* mpx = nullptr;         ///< the chain thread's own generator
    bool multiplexFlag = false; ///< passed on to Mpx::generate
    /// The calibration tone and test-signal generator (its state carries
    /// over from block to block; null: neither runs).
    Calibrate* calibrate = nullptr;
    /// The test signal's switch and choice for this block, copied from the
    /// settings by its chain thread (the generator plays it while it runs).
    TestToneSettings tone;
};

/// Multiplies the packed spectrum of a frame of 2^order points at `rate` by
/// the calibration curve: volume and phase interpolated linearly between the
/// calibration frequencies (and 192 kHz), with the settings' test mode
/// applied; the Nyquist bin is cleared.
void applyCalibrationCurve(float* spectrum, int order, float rate, const CalibrateSettings& s);

class DownsampleBlock : public Audio {
public:
    /// Floats of the padded copy: twice the largest input-rate transform
    /// (2 x 2^14) with slack, for input frames that are not a power of two.
    static constexpr int kPaddedFloats = 33792;

    DownsampleBlock() = default;
    ~DownsampleBlock() override;
    DownsampleBlock(const DownsampleBlock&) = delete;
    DownsampleBlock& operator=(const DownsampleBlock&) = delete;

    /// Binds the thread's FFT work set (its channel-0 area holds the DFT
    /// spectra) and the set-ups of the lengths that are not powers of two,
    /// and makes the band filter that changes lengths by powers of two, when
    /// there is none yet. Not for audio threads (allocates once).
    void bindBuffers(FftBuffers* buffers, DftPlans* plans);

    /// Asks `plans` for the DFT lengths the converters of a thread need for
    /// blocks of geometry `d` (none without a reduced internal rate).
    static void requestDfts(DftPlans& plans, const BlockDescriptor& d);

    /// Input conversion: the first `source.length` samples of each input plane
    /// (25,088 floats apart; windowed in place) become `target.length` samples
    /// in the output planes (4,224 floats apart). `dftLength` is the block
    /// length at the processing rate.
    void convertInput(const OverlapFrame& source, int dftLength, const OverlapFrame& target,
                      float* input, int channels, float* output);

    /// Output conversion of the processed internal frame `internal` (planes
    /// 4,224 floats apart, left unchanged) into `target.length` samples of
    /// `output` (25,088 floats apart), including the gain, the synthesis window
    /// of the target frame and the scale the collect's overlap-add expects.
    void processOutput(const OverlapFrame& internal, const OverlapFrame& processing,
                       const OverlapFrame& internalOutput, const OverlapFrame& target,
                       const float* input, float gain, float* output, int channels,
                       const OutputStageOptions* options = nullptr);

    /// Length the DFT set-up was last asked for (0: none yet).
    int dftLength() const { return dftLength_; }
    /// True when a usable DFT set-up for dftLength() exists.
    bool hasDft() const;

private:
    /// Steps of the multiplex path on the interpolated output (channel 0
    /// and 1 planes; `right` is `left` for mono).
    void calibrationTone(const OverlapFrame& A, const OverlapFrame& D, float* output, int channels,
                         Calibrate& tone, const CalibrateSettings& cs);
    void testSignal(const OverlapFrame& D, float* output, int channels, Calibrate& tone,
                    const TestToneSettings& settings);

    /// The DFT set-up for `length`, taken from the plans when the length
    /// changed; null until it has been made, or when it could not be made
    /// (reported once per length).
    const platform::RealDft* dftFor(int length);

    FftBuffers* fft_ = nullptr;
    DftPlans* plans_ = nullptr;
    OutputFilter* bandFilter_ = nullptr;
    const platform::RealDft* dft_ = nullptr; ///< held from plans_
    int dftLength_ = 0;
    bool dftReported_ = false;
    std::uint8_t reverseChannels_ = 0;
    alignas(64) float padded_[kPaddedFloats] = {};
};
