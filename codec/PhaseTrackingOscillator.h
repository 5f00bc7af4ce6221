#pragma once
// Tracks the clock of a biphase-coded data signal.
//
// Two phase-locked oscillators run side by side: loop 0 at the clock
// frequency on the signal itself, loop 1 at twice the clock frequency on the
// squared signal. Squaring removes the data (a biphase symbol squared is the
// same whatever its sign), so loop 1 is precise but knows the clock phase only
// up to half a cycle; loop 0 removes the polarity of each cycle before it
// sums, so it locks to a signal whose sign changes from cycle to cycle as
// firmly as to a plain sine. phase() returns the point of loop 1's
// quarter-cycle grid nearest to loop 0.
//
// Each loop correlates its input with the sine and cosine of its phase over
// a cycle, keeps the last 64 cycles in a moving sum and corrects its phase by
// the sine of the phase error, at most 2^-18 cycle per sample; it locks where
// the cosine sum is 0 and the sine sum positive.
//
// One owner, one thread (the codec's encode thread); no allocation.

#include <cstdint>

namespace codec {

class PhaseTrackingOscillator {
public:
    static constexpr int kHistory = 64;

    /// Every field zero: the phases do not advance until a frequency is set.
    PhaseTrackingOscillator() = default;

    /// Clock frequency `hz` at `sampleRate`; the loops' phases are kept.
    void setFrequency(std::uint32_t sampleRate, float hz) {
        frequency = hz / static_cast<float>(sampleRate);
    }
    void setFrequencyRatio(std::int32_t numerator, std::uint32_t denominator) {
        frequency = static_cast<float>(numerator) / static_cast<float>(denominator);
    }

    /// One step of both loops. A sample that is not finite counts as 0, so
    /// the sums and phases stay usable.
    void process(float sample);
    /// The clock phase after the last step, in [0, 1).
    float phase() const;
    /// The clock phase expected at the next sample (phase() + frequency, not
    /// reduced below 1).
    float nextPhase() const { return phase() + frequency; }

    float accSin[2] = {};
    float accCos[2] = {};
    bool wrapped[2] = {};
    float loopPhase[2] = {};
    float frequency = 0.0f; ///< cycles per sample of the clock (loop 1 runs at twice it)
    float sumSin[2] = {};
    float sumCos[2] = {};
    float historySin[2][kHistory] = {};
    float historyCos[2][kHistory] = {};
    std::uint64_t historyPos[2] = {};

private:
    void step(int k, float u);
};

} // namespace codec
