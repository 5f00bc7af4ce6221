#pragma once
// The dehummer's spectrum history as the spectrum display reads it.

#include "dsp/Pnr.h"
#include "params/DisplaySources.h"

static_assert(SpectrumHistorySource::kColumns == SpectrumHistoryRing::kColumns);
static_assert(SpectrumHistorySource::kColumnFloats == SpectrumHistoryRecord::kValues);

/// Layer 0 is the spectrum before filtering, layer 1 after it. The frame
/// counter is one past the ring's last complete column (the display reads
/// the column before its counter as the newest), so the display never reads
/// the column the chain thread is writing. Without a ring (a block that could not
/// make one) every column is null and every peak 0. Read by the interface
/// threads without a lock.
class DehummerHistorySource : public SpectrumHistorySource {
public:
    explicit DehummerHistorySource(const SpectrumHistoryRing* ring) : ring_(ring) {}

    const float* column(int layer, int channel, int index) const override {
        if (!ring_ || channel < 0 || channel > 1 || index < 0 || index >= kColumns)
            return nullptr;
        return (layer == 0 ? ring_->before : ring_->after)[channel][index].values;
    }
    float peak(int channel, int index) const override {
        if (!ring_ || channel < 0 || channel > 1 || index < 0 || index >= kColumns)
            return 0.0f;
        return ring_->peak[channel][index];
    }
    std::int32_t frameCounter() const override {
        return ring_ ? (ring_->published.load(std::memory_order_acquire) + 1) % kColumns : 0;
    }

private:
    const SpectrumHistoryRing* ring_;
};
