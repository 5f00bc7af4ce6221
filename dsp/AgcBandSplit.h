#pragma once
// The complementary band split the band AGC blocks share.

struct FftBuffers;
struct OverlapFrame;
class OutputFilter;

/// Gives `filter` the block's rate and order and a linear transition from
/// `transitionHz` to `cutoffHz`, then writes the FFT low-pass of the
/// interleaved stereo `frame` (2^order frames, unchanged) into `low` (2 x
/// 2^order + 2 floats); the rest of the frame is frame − low. False, with
/// nothing written, when the order is outside 1 .. 12 (a longer frame does
/// not fit a scratch buffer). Owner thread; no allocation.
bool splitAgcBand(OutputFilter& filter, const FftBuffers& fft, const OverlapFrame& block,
                  float transitionHz, float cutoffHz, const float* frame, float* low);

/// Claims a scratch buffer from the block's pool and splits `frame` into it
/// as splitAgcBand does. Null, with nothing claimed, when the pool has no
/// free buffer or the frame cannot be split.
float* claimAgcBand(OutputFilter& filter, const FftBuffers& fft, const OverlapFrame& block,
                    float transitionHz, float cutoffHz, const float* frame);
