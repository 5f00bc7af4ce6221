/*
 * Adapts a LowpassStream to the StreamFilter interface: make() sets the band edges, and later
 * calls forward to that one filter, which the wrapper owns.
 */
#include "app/LowpassStreamFilter.h"

#include "dsp/LowpassStream.h"

std::unique_ptr<StreamFilter> LowpassStreamFilter::make(float lower, float upper, float* fftWork) {
    // The filter transforms in its own frames; only the work buffer is shared.
    auto* filter = new LowpassStream(nullptr, fftWork);
    if (filter == nullptr)
        return nullptr;
    filter->lowerHz = lower;
    filter->upperHz = upper;
    return std::unique_ptr<StreamFilter>(new LowpassStreamFilter(filter));
}

// Defined here because the header only forward-declares LowpassStream; deleting it as an
// incomplete type could skip its destructor.
LowpassStreamFilter::~LowpassStreamFilter() {
    delete filter_;
}

void LowpassStreamFilter::setSampleRate(float rate) {
    filter_->streamRate = rate;
}

float LowpassStreamFilter::process(float sample) {
    return filter_->process(sample);
}

int LowpassStreamFilter::frameLength() const {
    return 2 * LowpassStream::kDelay;
}
