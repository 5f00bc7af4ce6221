#pragma once
// The one entry through which every audio block reaches the processing instance.

#include <cstdint>
#include <vector>

class Lumivox;
struct LatencyValues;

/// Per-block state of the entry, kept in the application object. Audio worker
/// (and the application thread during the warm-up, while the worker idles).
struct BlockEntryState {
    /// Seconds of audio between two display refreshes (43.75 per second).
    static constexpr float kDisplayInterval = 0.022857142857142857f;

    std::uint8_t displayFlag = 0;
    float displayTime = 0.0f;
    std::int32_t displayRate = 0;
    std::uint64_t lastClock = 0;
    std::int32_t muteRate = -1;
    float muteQuality = 0.0f;
    std::uint32_t muteCountdown = 0;
    /// Copy of the block the instance processes in place; sized at start for
    /// the largest ring block (2 × 32,768 floats) so the audio path never grows it.
    std::vector<float> inputCopy;

    BlockEntryState();

    /// Works out the display flag of a block of `frames` at `sampleRate`:
    /// set every 1/43.75 s of audio, on a change of rate, and when `forced`.
    void decideDisplay(int frames, int sampleRate, bool forced);

    /// Loads the mute countdown with `processingDelay` when the rate or the
    /// quality setting changed since the last load (or a reload was forced
    /// with muteRate = −1), then zeroes the first samples of `out` while the
    /// countdown lasts.
    void applyMute(float* out, int samples, int sampleRate, float quality,
                   std::uint32_t processingDelay);
};

/// The latency readouts (main, second) from the instance's latency values.
struct LatencyReadouts {
    float main = 0.0f;
    float second = 0.0f;
};
LatencyReadouts computeLatencyReadouts(const LatencyValues& values);

/// Processes one block in place: `in` and `out` hold `frames` × `channels`
/// interleaved samples (they may be the same buffer); `second` is the second
/// input's block or null. Returns `frames`. Audio worker and warm-up only.
int processBlock(Lumivox& app, float* in, float* out, int frames, int channels, int sampleRate,
                 float* second);
