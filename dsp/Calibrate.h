#pragma once
// Test-tone generator of the output stage.
//
// One sample per call: sines at a chosen frequency, at 400 Hz or at the
// Bessel-null frequencies used to set FM deviation, a square wave (a
// trapezoid at very low frequencies, band-limited in the middle range, a sine
// above), two logarithmic sweeps and two sawtooth shapes with separate
// positive and negative levels for AM transmitters. The object also keeps the
// state of the output stage's own calibration tones.

#include "dsp/Audio.h"

#include <cstdint>

/// The generator's part of the processing settings record.
struct TestToneSettings {
    std::int32_t toneType = 0;     ///< signal, 0..12 (2 is never used)
    std::uint8_t toneOn = 0;       ///< the output stage replaces the output by the tone
    float toneFrequency = 1000.0f; ///< Hz, for the types that use it
};

/// The signal types of `TestToneSettings::toneType`.
enum TestToneType : std::int32_t {
    kToneSine = 0,
    kToneSquare = 1,
    kTone400 = 3,
    kToneBessel1 = 4,
    kToneBessel2 = 5,
    kToneBessel3 = 6,
    kToneBessel4 = 7,
    kToneBessel5 = 8,
    kToneSawtoothPause = 9,
    kToneSawtoothFlatBottom = 10,
    kToneSweep30To60k = 11,
    kToneSweep10To80k = 12,
};

/// The system's one test-tone generator, owned by the main chain's framework
/// and used by the thread that runs the output stage of a frame. The
/// processing instance writes the level fields at the start of each block.
class Calibrate : public Audio {
public:
    Calibrate();

    /// Base reset; calibration phase and share 0, the sweep back to 400 Hz
    /// going up. The phase and the levels are kept.
    void reset() override;

    /// Next sample of the signal `tone` selects (the tone part of the block's
    /// settings) at rate R (> 0), in −32,768..32,767; advances `phase` and,
    /// for the sweeps, `sweepFrequency`/`sweepFactor`.
    float nextSample(float rate, const TestToneSettings& tone);

    float phase = 0.0f;            ///< position in the current period, 0..1
    float positiveLevel = 1.0f;    ///< A: upper level of the sawtooth shapes
    float negativeLevel = 1.0f;    ///< B: magnitude of their lower level
    float outputGain = 1.0f;       ///< gain of the output stage while levelsOn
    float calibrationShare = 0.0f; ///< value of the output stage's calibration tones
    std::uint8_t levelsOn = 0;     ///< the instance's level switch
    double calibrationPhase = 0.0; ///< phase of the output stage's calibration tones
    float sweepFrequency = 400.0f; ///< current sweep frequency, Hz
    float sweepFactor = 1.0f;      ///< per-sample sweep factor; 1 before the first sweep sample

private:
    float bandLimitedSquare(float rate, float toneFrequency) const;
    float sawtooth(int type) const;
};
