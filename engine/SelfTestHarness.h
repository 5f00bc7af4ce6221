#pragma once
// The framework's sound-card self test: the sending half plays the test
// script on the collected output parts, the checking half recognises the
// script's steps in each block's input and measures them into the report.
//
// The script, the durations and the report belong to the SelfTest block; the
// harness makes the signals and keeps the recognition state. Sending runs on
// the collect thread, checking on the chain threads, one block at a time in
// block order (the caller passes the block's order point).

#include "dsp/SelfTest.h"

#include <memory>

struct OverlapFrame;
namespace platform {
class RealDft;
}

class SelfTestHarness {
public:
    static constexpr int kParts = 4;

    SelfTestHarness();
    ~SelfTestHarness();
    SelfTestHarness(const SelfTestHarness&) = delete;
    SelfTestHarness& operator=(const SelfTestHarness&) = delete;

    /// Sending, for part `part` of a collected block (frame length L, overlap
    /// O, rate `rate`): when the part plays a signal, writes its L - O frames
    /// into `planes` (25,088 floats apart) and returns true; the caller then
    /// stores them in place of the overlap-add and clears the next O frames.
    /// Returns false when the part is collected normally.
    bool send(SelfTest& test, int part, float* planes, int channels, int L, int O, float rate);

    /// Checking, for one block of input (planes 25,088 floats apart) described
    /// by `inputFrame` (its length is the transform size). `now` stamps
    /// glitch rows. Allocates only when the transform size changes.
    void check(SelfTest& test, const float* planes, int channels, const OverlapFrame& inputFrame,
               const std::tm& now);

    /// The signal of `code` for part `part` at sample `i` of channel `c`
    /// (time `t` in the code, duration `D`, rate `rate`, frame length `L`);
    /// advances the part's oscillator when c is the last channel.
    float sample(SelfTest& test, int part, int code, int c, int channels, double t, double D,
                 float rate, int L);

    /// Per analysed channel: the recognition state.
    struct Channel {
        int markerCount = 0;
        float markerLevel = 0.0f;
        bool markerSeen = false;
        float keptMarkerLevel = 0.0f;
        float markerTimer = 0.0f;
        int toneCount = 0;
        float toneLevelSum = 0.0f;
        float toneFrequency = 0.0f;
        float toneLevel = 0.0f;
        bool toneSeen = false;
        float quietReference = 0.0f;
        float toneTimer = 0.0f;
        int quietCount = 0;
    };
    Channel state[SelfTest::kMeasuredChannels];
    std::int32_t printedStep = 0;

private:
    double phase_[kParts] = {};
    int lastItem_[kParts] = {};
    int lastStep_[kParts] = {};
    platform::RealDft* dft_ = nullptr;
    int dftLength_ = 0;
    std::unique_ptr<float[]> buffer_;
    std::unique_ptr<float[]> spectrum_;
    std::unique_ptr<float[]> magnitude_[SelfTest::kMeasuredChannels];
};
