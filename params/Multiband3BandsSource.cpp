/*
 * Answers the band display's questions straight from a multiband block's settings and layout,
 * keeping no state of its own. updateBandLayout brings the curves up to date, takeDisplayChanged
 * tells whether the layout was redone, and the curve getters then point into the result. Without
 * settings the getters fall back to fixed values.
 */
#include "params/Multiband3BandsSource.h"

#include "dsp/Multiband3.h"

#include <algorithm>

namespace {

// Checks against the capacity of the arrays, not the current bandCount, so a band beyond the count
// in use still has a curve.
bool validBand(int band) {
    return band >= 0 && band < Multiband3::kBands;
}

} // namespace

void Multiband3BandsSource::updateBandLayout() {
    const int size = block_.displayFftSize.load(std::memory_order_relaxed);
    const float rate = block_.displayRate.load(std::memory_order_relaxed);
    block_.layout().update(block_.layoutInputs(size, rate), false);
}

bool Multiband3BandsSource::takeDisplayChanged() {
    // Reads and clears the flag in one step, so a change is reported to one caller only.
    return block_.layout().layoutDirty.exchange(false);
}

std::int32_t Multiband3BandsSource::bandCount() const {
    return block_.settings ? std::clamp(block_.settings->bandCount, 0, Multiband3::kBands) : 0;
}

bool Multiband3BandsSource::bandHighlighted(int band) const {
    return block_.settings && validBand(band) && block_.settings->monitor[band];
}

std::int32_t Multiband3BandsSource::curvePointCount() const {
    return block_.layout().curves().fftSize;
}

float Multiband3BandsSource::frequencyScale() const {
    return block_.displayRate.load(std::memory_order_relaxed);
}

float Multiband3BandsSource::curveNormaliser() const {
    // The floor keeps the result above zero even when the curve scale is 0.
    return block_.settings ? std::max(block_.settings->curveScale, 0.0001f) : 1.0f;
}

bool Multiband3BandsSource::optionOn() const {
    return block_.settings && block_.settings->curveSharpening > 0.0f;
}

const float* Multiband3BandsSource::bandCurve(int band) const {
    // Points into the live layout rather than at a copy, so a later layout update can change the
    // values behind it.
    return validBand(band) ? block_.layout().curves().response[band] : nullptr;
}

const float* Multiband3BandsSource::bandGainCurve(int band) const {
    return validBand(band) ? block_.layout().curves().gain[band] : nullptr;
}
