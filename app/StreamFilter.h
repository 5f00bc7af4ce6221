#pragma once
// A streaming FFT band filter as the multiplex decoder uses it.

/// Filters a stream sample by sample, one filter frame behind. The decoder's
/// six filters (pilot band, mono and difference signals of both inputs) are
/// built through AppServices::makeDecoderFilter. Audio worker only.
class StreamFilter {
public:
    virtual ~StreamFilter() = default;
    /// The sample rate the next samples run at.
    virtual void setSampleRate(float rate) = 0;
    /// One sample in; the filtered sample one frame earlier out.
    virtual float process(float sample) = 0;
    /// The filter frame in samples: twice the filter's delay (the decoder
    /// compensates half of it).
    virtual int frameLength() const = 0;
};
