#pragma once
// What a framework's collect thread needs of the sound-card side and of the
// processing instance.
//
// FrameworkOutputs is the narrow view of the instance's sound-card record
// (route codes 0..5 as the instance names them; the main framework writes
// codes 0, 4 and 5, the low-latency framework code 1). CollectListener is
// where the instance's meters and rings of past output take the collected
// audio. Both are called on the collect thread (or inline on the submitting
// thread with a thread count of 0), inside the collect lock.

struct OverlapFrame;

class FrameworkOutputs {
public:
    virtual ~FrameworkOutputs() = default;
    /// The route of `code` is active (it gets blocks and is watched).
    virtual bool routeActive(int code) const = 0;
    /// Route 0 may be written at a reduced rate (only every 2^k-th frame).
    virtual bool route0RateReduction() const { return false; }
    /// One processed block for route `code`: planes 25,088 floats apart,
    /// samples scaled to +-32768, `frames` frames of which `span` count for
    /// the fill watch, `latency` the block's hop.
    virtual void writeOutputBlock(int code, int channels, float* planes, int frames, int span,
                                  int latency) = 0;
    /// The fill watch of route `code`, once per collected block.
    virtual void monitorOutputFill(int code, float elapsedSeconds) = 0;
    /// Level applied to the values of the FM output tilt rings.
    virtual float historyLevel() const { return 1.0f; }
};

/// Consumers of collected audio (meters, loudness, rings of past output).
/// Every call gets one finished hop of audio, planes 25,088 floats apart.
class CollectListener {
public:
    virtual ~CollectListener() = default;
    /// The output-rate block (before any tilt stage), with its frame.
    virtual void outputRateBlock(float* planes, int frames, int channels, const OverlapFrame& frame,
                                 int sequence) {}
    /// The input-rate output block, after the output gain.
    virtual void inputRateBlock(float* planes, int frames, int channels, const OverlapFrame& frame,
                                int sequence) {}
    /// The meter block (made from the chain's second extra output, else the block).
    virtual void meterBlock(float* planes, int frames, int channels, const OverlapFrame& frame,
                            int sequence) {}
    /// On the submitting thread, when the block with `sequence` was handed to a chain thread.
    virtual void blockSubmitted(int sequence) {}
    /// After the collect lock was released: the processing frame of the block.
    virtual void blockCollected(const OverlapFrame& processingFrame, int sequence) {}
};
