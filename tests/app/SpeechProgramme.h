#pragma once
// Programme material for the default preset's runs, shared by the runs in
// process and through the program on JACK: speech spoken by espeak-ng, its
// loudness measured by libebur128, and the speech-over-hiss programme with
// its pauses and what its output shows in them.

#include "support/TempDir.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace speechprogramme {

constexpr int kRate = 48000;
constexpr float kFullScale = 32768.0f; // the instance's sample scale

/// Interleaved stereo at kRate, in the instance's scale.
using Stereo = std::vector<float>;

/// What libebur128 measures of a stretch of interleaved stereo.
struct Loudness {
    double integrated = -HUGE_VAL; ///< LUFS
    double range = 0.0;            ///< LU
    double truePeak = -HUGE_VAL;   ///< dBTP
};

/// The loudness of `x` from frame `fromFrame` on.
Loudness measure(const Stereo& x, std::size_t fromFrame = 0);

/// Scales `x` so that its integrated loudness is `lufs`.
void scaleTo(Stereo& x, double lufs);

/// A few sentences spoken by espeak-ng, repeated to `seconds` at kRate
/// (linear interpolation from the voice's own rate), the same in both
/// channels; empty when espeak-ng cannot run.
Stereo speech(const testsupport::TempDir& dir, double seconds);

/// Speech at -23 LUFS in passages of 8 s with 5 s pauses between them, a
/// -60 dBFS pink hiss (RMS, different in each channel) under all of it.
struct HissProgramme {
    static constexpr double kSpeech = 8.0, kPause = 5.0;
    static constexpr int kPassages = 5;
    static constexpr std::size_t kSpeechFrames = std::size_t(kSpeech * kRate);
    static constexpr std::size_t kPauseFrames = std::size_t(kPause * kRate);
    static constexpr std::size_t kPeriod = kSpeechFrames + kPauseFrames;
    Stereo x;
};

/// Empty when espeak-ng cannot run.
HissProgramme hissProgramme(const testsupport::TempDir& dir);

/// What the output of a hiss programme shows: the speech's loudness over
/// the passages after the first, and per pause the hiss's level from 1 s in
/// (the last syllable and the chain's release gone) and the loudest 0.5 s
/// after it up to 0.5 s before the pause's end (the next syllable left out
/// whatever the chain's delay).
struct HissFigures {
    double speechLoudness = -HUGE_VAL;
    double start[HissProgramme::kPassages] = {}, loudest[HissProgramme::kPassages] = {};
};

/// The figures of `x`, the output of a hiss programme lagging it by `lag`
/// frames.
HissFigures hissFigures(const Stereo& x, std::size_t lag);

/// Prints the figures under `name`.
void printHiss(const char* name, const HissFigures& h);

} // namespace speechprogramme
