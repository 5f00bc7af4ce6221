#pragma once
// The multiplex decoder's band filter: a StreamFilter over LowpassStream.

#include "app/StreamFilter.h"

#include <memory>

class LowpassStream;

/// Passes `lower` to `upper` Hz (lower 0: a low-pass) over 8,192-point
/// transforms. Audio worker only; process() never allocates.
class LowpassStreamFilter : public StreamFilter {
public:
    /// Null when the filter could not be allocated (the decoder then stays off).
    static std::unique_ptr<StreamFilter> make(float lower, float upper, float* fftWork);
    ~LowpassStreamFilter() override;

    void setSampleRate(float rate) override;
    float process(float sample) override;
    /// Twice the filter's delay: the decoder takes half of it as the delay.
    int frameLength() const override;

private:
    explicit LowpassStreamFilter(LowpassStream* filter) : filter_(filter) {}
    LowpassStream* filter_;
};
