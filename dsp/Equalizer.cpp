/*
 * Applies the equaliser by transforming each plane, scaling its bins and transforming back. Each
 * process call first copies the shared record into this block's own bands_ and curve_, then asks
 * curve_ for dB gains and converts them to linear only when new ones were written. Otherwise the
 * linear gains of the previous design stay in use.
 */
#include "dsp/Equalizer.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "platform/Fft.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace {

constexpr int kSlots[8][2] = {{36, 43},  {50, 57},  {92, 99}, {134, 113},
                              {141, 120}, {148, 127}, {64, 71}, {78, 85}};

} // namespace

Equalizer::Equalizer(const EqualizerSettings* settings, int position_, bool altSlots_)
    : altSlots(altSlots_ ? 1 : 0), position(position_), eqSettings(settings) {
    // Points the curve at the private copy, so the values takeSettings stores are the ones
    // computeBinGains reads.
    curve_.bandSettings = &bands_;
    setFftGeometry(12);
    std::fill(std::begin(eqGainsDbBins), std::end(eqGainsDbBins), 0.0f);
    std::fill(std::begin(eqGainsLinear), std::end(eqGainsLinear), 1.0f);
    reset();
}

bool Equalizer::takeSettings(const EqualizerSettings& s) {
    bands_ = s.bands;
    // A drawn curve is taken as it stands; a parametric one is rebuilt from
    // the band values by computeBinGains.
    if (bands_.curveEnabled != 0)
        return false;
    // The points are compared as well as the version: a parametric redraw overwrites them without
    // changing externalVersion, so returning to the drawing must copy it again.
    if (curve_.externalVersion == s.curve.externalVersion &&
        std::equal(std::begin(curve_.curve), std::end(curve_.curve), std::begin(s.curve.curve)))
        return false;
    std::copy(std::begin(s.curve.curve), std::end(s.curve.curve), std::begin(curve_.curve));
    curve_.externalVersion = s.curve.externalVersion;
    return true;
}

int Equalizer::slotFor(int position, bool altSlots) {
    // Out-of-range positions use the nearest row: position 9 with altSlots gives 85.
    return kSlots[std::clamp(position, 0, 7)][altSlots ? 1 : 0];
}

void Equalizer::process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                        int channels, std::uint8_t* channelOrderToggle) {
    bindFftBuffers(buffers);
    sampleRate = frame.sampleRate;
    // The per-bin arrays hold N ≤ 4,096; a larger frame would overrun them.
    if (frame.order != fftOrder && frame.order <= 12) {
        setFftGeometry(frame.order);
    }
    bool force = forceRebuild != 0;
    forceRebuild = 0;
    const int n = fftSize;
    // takeSettings stands first because || would skip the copy whenever force was already set.
    if (eqSettings)
        force = takeSettings(*eqSettings) || force;
    if (eqSettings && curve_.computeBinGains(n, eqGainsDbBins, false, slotFor(position, altSlots),
                                             force, sampleRate)) {
        float largest = 0.0f;
        for (int k = 0; k <= n / 2; ++k) {
            eqGainsLinear[k] = std::pow(10.0f, 0.05f * eqGainsDbBins[k]);
            largest = std::max(largest, eqGainsLinear[k]);
        }
        maxGain.store(largest, std::memory_order_relaxed);
        ++designCount;
    }

    // Without a spec the channel count passed is 0, so no plane is transformed.
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    forEachPlane(planar, spec ? channels : 0, channelOrderToggle, [&](float* plane, int) {
        platform::fftForwardInPlace(spec, plane, fftWork);
        // Bins 0 to n/2 are pairs of floats; one real gain on both changes the level and keeps the
        // phase.
        for (int k = 0; k <= n / 2; ++k) {
            plane[2 * k] *= eqGainsLinear[k];
            plane[2 * k + 1] *= eqGainsLinear[k];
        }
        platform::fftInverseInPlace(spec, plane, fftWork);
    });
}
