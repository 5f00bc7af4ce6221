#pragma once
// The settings record of the FFT multiband blocks (dsp/Multiband2.h).

#include <cstdint>

/// The fields of a multiband record that the block reads, in record order.
/// Per-band arrays are indexed by band − 1; `N` is the block's array size
/// (bands 1 … N − 1). Written by the parameter passes, read by the block
/// once per frame without a lock.
template <int N> struct Multiband2Record {
    static constexpr int kArraySize = N;

    bool enabled = false;          ///< the chain runs the block only when set
    bool hearRemoved = false;      ///< listening to what the block removes (the chain's mode)
    float threshold[N] = {};       ///< band law threshold in sample units (full scale 32,768)
    float release[N] = {};         ///< release per sample (and the peak hold's decay)
    float attack[N] = {};          ///< attack coefficient
    float clipLevel[N] = {};       ///< hard-clip level as a multiple of the threshold; ≥ 20: none
    bool bandGainsOn = false;      ///< scale the band weights by bandGain[]
    bool thresholdsScaled = false; ///< with bandGainsOn: thresholds times the band gain
    float knee = 0.0f;             ///< factor of the threshold added to the band level
    float totalLevel = 0.0f; ///< ten bands: cap of the band sum per threshold sum; ≥ 0.991: none
    bool clipOn = false;           ///< hard clip of the band outputs and the re-filter path
    bool refilterOn = false;       ///< the re-filter path without clipping
    bool lowpassOn = false;        ///< spectral low-pass before the band split
    float lowpassFrequency = 0.0f; ///< Hz
    bool stereoOn = false;         ///< the stereo width law runs
    float levelReference = 0.0f;   ///< scale of the stereo law's level normaliser (≥ 0.001)
    float maxRatio = 0.0f;         ///< largest side-to-mid gain ratio; negative: no limit
    float widthFactor = 0.0f;      ///< factor on the side signal
    bool widenOnly = false;        ///< the stereo law never narrows a band
    bool powerShape = false;       ///< crossovers of fourth-root raised cosines
    bool couplingOn = false;       ///< ten bands: band coupling
    float couplingStrength = 0.0f; ///< ten bands: spread of the coupling envelopes
    float lowLink = 0.0f;          ///< ten bands: link of bands 1 and 2 (0 … 1)
    float bandFrequency[N - 1] = {};  ///< Hz; the ten-band block's band layout
    float bandGain[N - 1] = {};       ///< linear gain of each band
    float spreadLimit = 0.0f;         ///< ten bands: notch lifting factor; ≤ 1.05: off
    std::int32_t spreadFirstBand = 0; ///< ten bands: first band of notch lifting (2 … 8)
    std::int32_t spreadLastBand = 0;  ///< ten bands: last band of notch lifting (2 … 8)
};
