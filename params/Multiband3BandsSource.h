#pragma once
// The band display's view of a multiband processor: its layout's curves, the
// band count and monitor flags of its record, and the layout the display
// makes itself (without a frame) when the settings changed.

#include "params/DisplaySources.h"

class Multiband3;

/// Adapter over one multiband block (not owned; it outlives the adapter).
/// Interface and web threads; the curves are read without a lock.
class Multiband3BandsSource final : public MultibandDisplaySource {
public:
    explicit Multiband3BandsSource(Multiband3& block) : block_(block) {}

    /// Lays out for the last block's size and rate when the settings changed.
    void updateBandLayout() override;
    bool takeDisplayChanged() override;
    std::int32_t bandCount() const override;
    bool bandHighlighted(int band) const override;
    std::int32_t curvePointCount() const override;
    float frequencyScale() const override;
    float curveNormaliser() const override;
    bool optionOn() const override;
    const float* bandCurve(int band) const override;
    const float* bandGainCurve(int band) const override;

private:
    Multiband3& block_;
};
