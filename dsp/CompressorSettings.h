#pragma once
// Settings record of the first-generation compressor (Compressor).
//
// Plain data in the field order the compressor reads it. The default routine
// only writes values: it reads nothing but the construction values (kind,
// direct-gain flag, parameter-record pointer) the caller stored in the record
// beforehand. Construction time only (application thread); never called
// while audio runs.

#include "dsp/CompressorCommonSettings.h"

#include <cstdint>

/// First-generation compressor record. Before setDefaults the caller stores
/// the parameter-record pointer, the kind and the direct-gain flag (prepare
/// does all three).
struct CompressorSettings {
    CompressorCommonSettings* params = nullptr; ///< the stage's parameter record (caller)
    /// Caller: 0 wideband compressor, 1 post-AGC compressor, 2 multiband band,
    /// -1 multiband band in direct-gain mode (3 takes the limiter defaults).
    std::int32_t instanceKind = 0;
    float releaseHoldMs = 0.0f;      ///< release ramp-in time after an attack
    float dynamicRise = 0.0f;        ///< share of the level-dependent release
    float constantTo1 = 0.0f;        ///< blend of the release target toward 1.0
    bool fastAttackOn = false;       ///< two stages: a fast-attack stage steers the main one
    float fastAttackRatio = 0.0f;    ///< the fast stage's gain factor in the combined gain
    float fastAttackMs = 0.0f;       ///< the fast stage's attack time
    float fastReleaseSpeedup = 0.0f; ///< divides the fast stage's release time
    float fastMinimumDrop = 0.0f;    ///< fall of the fast stage that counts as activity
    float lookaheadMs = 0.0f;        ///< limiter look-ahead; spreading time in direct-gain mode
    float attackGamma = 0.0f;        ///< shape exponent of the attack tables
    float releaseGamma = 0.0f;       ///< shape exponent of the release tables
    float upTravelFactor = 0.0f;     ///< speeds a release up the longer it lasts
    float limiterAttackDistortion =
        0.0f;                       ///< release per sample (at 44.1 kHz) of the look-ahead envelope
    float rmsBlockSizeMs = 0.0f;    ///< window of the RMS detection types
    float peakSmoothingMs = 0.0f;   ///< smoothing of the peak envelope
    float peakBassHz = 0.0f;        ///< corner of the peak envelope's bass brake
    std::int32_t peakBassPow = 0;   ///< power of the bass brake (0 .. 5)
    float clipReleaseMs = 0.0f;     ///< limiter release, ms for 10 dB
    float continuousRelease = 0.0f; ///< share (0 .. 1) of the release that is constant
    float attackSpeed = 0.0f;       ///< divides the attack time (multiband, per band)
    float holdTimeScale = 0.0f;     ///< multiplies the release hold time (multiband, per band)
    bool slewLimitOn = false;       ///< general path with slew-limited final gains
    bool directGain = false;        ///< caller: the direct-gain mode (multiband bands)
    // The direct-gain mode.
    float steadinessOffset = 0.0f;
    float directGainDepth = 0.0f;
    bool useRiseLevel = false; ///< the gain follows the rise level (off: 1)
    float riseScale = 0.0f;    ///< scale of the rise above the level
    float riseOffset = 0.0f;
    float windowSeconds = 0.0f;
    float spreadFactor = 0.0f;
    float backwardSlopeDb = 0.0f;
    float forwardSlopeDb = 0.0f;
    float peakWeight = 0.0f; ///< weight of the peak in the direct gain
    float baseReduction = 0.0f;
    float maxBoost = 0.0f;  ///< the direct gain's highest boost above 1
    float trackRate = 0.0f; ///< the per-sample tracking rate of the band level
    float riseLimit = 0.0f; ///< cap of the rise level (10 or more: none)
    float bandDepth = 0.0f; ///< factor of the depth; the multiband writes it per band

    /// Writes the record's defaults and, by kind and direct-gain flag, part of
    /// its parameter record (when the pointer is set).
    void setDefaults();
    /// Stores what the caller of setDefaults stores: the parameter record,
    /// the kind, the direct-gain flag, and the last flag on.
    void prepare(CompressorCommonSettings* paramsRecord, int kind, bool direct);
};
