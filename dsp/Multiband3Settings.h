#pragma once
// Settings record of the multiband processor (Multiband3) and its per-band
// compressor records.

#include "dsp/Compressor2Settings.h"
#include "dsp/CompressorSettings.h"

#include <cstdint>

/// Construction values of a Multiband3Settings record (see init).
struct Multiband3Construction {
    bool nd;
    std::int32_t firstInt;
    std::int32_t kinds;
    bool sevenBand;
    bool e;
    bool f;
    bool g;
};

/// The construction values of the processing settings' multiband records.
inline constexpr Multiband3Construction kLowMultiband3Construction{false, 2,     2,   false,
                                                                   false, false, true};
inline constexpr Multiband3Construction kMainMultiband3Construction{false, 1,     3,    false,
                                                                    false, false, false};
inline constexpr Multiband3Construction kLateMultiband3Construction{false, 2,     2,    true,
                                                                    false, false, false};
inline constexpr Multiband3Construction kPeMultiband3Construction{false, 2,     2,    false,
                                                                  true,  false, false};
inline constexpr Multiband3Construction kAgcSectionMultiband3Construction{false, 2,    2,    false,
                                                                          true,  true, false};
inline constexpr Multiband3Construction kNdMultiband3Construction{true,  1,     1,    false,
                                                                  false, false, false};
inline constexpr Multiband3Construction kMicMultiband3Construction{false, 2,     2,    false,
                                                                   false, false, false};

/// The band records of a Multiband3Settings record (its item 30). Assigning
/// copies the records' values into this owner's own records, never the
/// pointers: the band compressors keep pointing at this owner's common
/// records. A band record either side lacks is skipped. Allocates nothing
/// (any thread that may write the target).
struct Multiband3BandRecords {
    static constexpr int kBands = 9;

    CompressorCommonSettings* commonBands[kBands] = {};
    CompressorSettings* compressorBands[kBands] = {};   ///< construction kinds bit 0
    Compressor2Settings* compressor2Bands[kBands] = {}; ///< construction kinds bit 1

    Multiband3BandRecords() = default;
    Multiband3BandRecords(const Multiband3BandRecords&) = delete;
    Multiband3BandRecords& operator=(const Multiband3BandRecords& from);
};

/// Multiband processor record. Its nine bands each own a common record and,
/// by the construction kinds, a first-generation record (bit 0) and a Compressor2Settings
/// record (bit 1), all 64-byte aligned and built by init. The record's owner
/// frees them with release(). The record cannot be copy-constructed (the
/// copy would share them); assignment copies values, band records included,
/// into the target's own storage (Multiband3BandRecords), so copies made
/// the same way (init with the same construction values) can be assigned on
/// any thread. A band record that could not be allocated stays null: every
/// routine and the chain skip it. init and release: construction time only
/// (application thread), before the chains that read the records are built.
struct Multiband3Settings : Multiband3BandRecords {
    static constexpr int kBands = Multiband3BandRecords::kBands;

    // 1: three flags
    bool enabled = false;
    bool difference = false; ///< the chain's difference listening for this stage
    /// "Compensate steepness for band distances": each slope's steepness is
    /// per octave of the spacing of the two bands it joins, and the band
    /// curves are not renormalised (off: per octave of the response).
    bool slopeRelativeToSpacing = false;
    /// The construction values init stored: the record's defaults follow
    /// them; `kinds` bit 0 built the first-generation band records, bit 1 the
    /// Compressor2 ones; `e` marks the auto and bass equalisers.
    Multiband3Construction construction{};
    /// 1: first-generation engines run the bands; 2: Compressor2 engines with
    /// band coupling available; other values: Compressor2 engines. 2 with
    /// kinds bit 1, else the construction's firstInt.
    std::int32_t engineMode = 0;
    std::int32_t bandCount = 0;
    /// The low multiband's second band gain: from a negative value -n the
    /// root sum of squares of bands 1 … n - 2 (no page sets it).
    std::int32_t bandOneGainSpan = 0;
    // 8
    float curveScale = 0.0f;    ///< factor of every band curve (the display divides by it)
    float drive = 0.0f;         ///< common factor of every band engine's input gain
    float amplification = 0.0f; ///< factor of every band in the sum
    float curveSharpening = 0.0f; ///< 9: above 0 the band curves are sharpened
    float steepnessLeft[kBands] = {};  ///< 10: dB per octave below the band frequency
    float steepnessRight[kBands] = {}; ///< 10: dB per octave above it
    float crossoverFrequencies[kBands] = {}; ///< Hz [preset]
    bool monitor[kBands] = {};               ///< 12: the band is monitored
    // 13: the band input and second gains: the block derives both per block
    // from the band frequencies and tiltGains and keeps them itself
    // (Multiband3::bandInputGain), so that the audio thread writes no field
    // the settings passes own.
    // 14
    float attackMultiplier = 0.0f;
    float releaseMultiplier = 0.0f;
    float totalMultiplier = 0.0f;
    /// First-generation engines: the factor of every band's release hold
    /// time ("Release Hold multiplier"; divided by totalMultiplier as the
    /// other times are).
    float releaseHoldMultiplier = 0.0f;
    float inputGainFactor = 0.0f;  ///< common factor of every band engine's input gain
    /// Pairs of factors at 35 Hz, 330 Hz, 2,200 Hz and 10 kHz (the first of
    /// a pair for the band's input gain, the second for its second gain).
    float tiltGains[8] = {};
    float couplingDecay = 0.0f; ///< 15: coupling weight per octave; automatic coupling above 0
    bool onlyPullDown = false;  ///< 16: a coupled gain never exceeds the band's own gain
    /// The neighbour links in the gain domain: a linked band's gain is at
    /// most 1 + (g - 1) x amount of the gain g it is linked to (off: it moves
    /// towards the lower of the two by the amount).
    bool linkMethod = false;
    float loosenLowest = 0.0f;  ///< 17: looser coupling of the lowest band (0 off)
    float loosenHighest = 0.0f; ///< 17: looser coupling of the highest band (0 off)
    float lowLinkAmount = 0.0f;      ///< 18: link of the two lowest bands
    float lowLinkVoiceFactor = 0.0f; ///< 18: how strongly the voice value drives it
    float lowLink2Amount = 0.0f;     ///< 19: the second lowest link
    float highLink2Amount = 0.0f;    ///< 19: the second highest link
    float highLinkAmount = 0.0f;     ///< 19: the highest link
    /// 20: per band, lower and upper limit of the band's detector relative to
    /// the extra full band (0.25 and 4.0: off; otherwise the low multiband
    /// gets its extra band).
    float ratioLimitLow[kBands] = {};
    float ratioLimitHigh[kBands] = {};
    /// 21: flat mode ("Flat band tops"): the band curves are shaped so that
    /// their sum is flat and the summed output is filtered by the layout's
    /// correction curve.
    bool flatResponse = false;
    /// 22: flat mode: scale of a band curve around its half points and cap of
    /// its response (at least 0.1).
    float flatSlopeFactor[kBands] = {};
    /// 23: flat mode ("Protect weird shapes"): the curves rise beyond their
    /// half points no faster than they reach them.
    bool flatSlopeLimit = false;
    // 25: the construction flags (construction)
    // 26
    /// "RMS size (ms)" of the band compressors of the auto and bass
    /// equalisers (construction flag e), which the block sets per block.
    std::int32_t rmsSize = 0;
    /// 27: coupling weights, row b = what band b gives to bands 0 … 8; read
    /// by the block for the rows that are not automatic. The automatic rows
    /// the block computes go to the pages through its display
    /// (Multiband3Display::offerCoupling, which also stands for the
    /// record's "matrix changed" flag), and the pages' cells come back here.
    float couplingMatrix[kBands][kBands] = {};
    // 28
    bool couplingRowAutomatic[kBands] = {}; ///< the row follows couplingDecay
    bool couplingRowNormalise[kBands] = {}; ///< the row is scaled to a sum of 1
    float item29[3] = {};
    // 30: band records [init]: commonBands, compressorBands, compressor2Bands
    // (Multiband3BandRecords)
    /// "Immediate attack" of the auto equaliser (off: "Legacy attack"): its
    /// band compressors speed up the start of an attack fully, else not at
    /// all (the block sets the bands' own "Speedup start of attack").
    bool immediateAttack = true;
    // 32: per band, the coupled-band dynamics law: a band whose own curve
    // gain stands x times above the bands' mean (x beyond the block's knee,
    // Multiband3::kCouplingThreshold) releases ((x - 1) x couplingAmount +
    // 1) ^ Multiband3::kCouplingExponent times faster.
    float couplingAmount[kBands] = {};
    /// Second-generation bands (engine mode 2) run their dynamics under the
    /// coupled-band law, in segments of 64 samples, instead of over the block.
    bool bandCoupling = false;
    // per band, the gain normalisation of the second detector
    float normaliseAmount[kBands] = {}; ///< how strongly the gain follows the normalised gain
    float gainFloorDb[kBands] = {};     ///< lowest gain (dB)
    float maxBoostDb[kBands] = {};      ///< highest gain (dB), cap of the gate memory
    float gateVoiceWeight[kBands] = {}; ///< how strongly the voice value lowers the ceiling
    /// How strongly the voice value lowers the bands: every band's ceiling
    /// follows the larger of this and its own gateVoiceWeight, and in the
    /// direct-gain mode every band's depth is 1 - this x the voice value.
    float voiceWeightAllBands = 0.0f;
    /// The direct-gain mode's factor of every band's depth (the natural
    /// dynamics' total strength; 0 in the other records).
    float engineVoiceScale = 0.0f;
    // 34
    /// "Abrupt change protection" ("Sudden Jump Protection") of the band
    /// compressors of the auto and bass equalisers, set by the block.
    bool suddenJumpProtection = false;
    /// "Legacy mode" of the auto and bass equalisers: their band compressors
    /// detect by RMS (detection type 5; off: symmetrical RMS, type 9).
    bool singleBandFlag = false; ///< handed to a single band's wideband compressor (no page sets it)
    bool legacyMode = false;
    /// "Low CPU": every band compressor may run its averaging detection at
    /// the reduced rate (the block sets the bands' own switch per block).
    bool lowCpu = true;
    float bandGains[kBands] = {};
    // 36: per band, the gate memory of the gain normalisation
    float gateThreshold[kBands] = {};    ///< relative level below which it rises (on above 0.016)
    float gateRecoveryRate[kBands] = {}; ///< its fall, dB per second of audio
    float gateRiseRate[kBands] = {};     ///< its rise per second of audio
    /// The second-generation bands' gains are normalised against each other
    /// instead of coupled and linked: each band's gain follows the level
    /// balance of all bands towards their targets by its normaliseAmount,
    /// between its gainFloorDb and maxBoostDb, and the sum keeps the
    /// programme's level (the auto EQ records, construction flag e).
    /// Automatic coupling is then off.
    bool secondDetector = false;
    /// The normalised gains are not fed back into the band engines: a band
    /// held at its ceiling then leaves the engine's own gain winding on
    /// beyond it (off: the engine's level is raised by the overshoot).
    bool noGainFeedback = false;
    /// The band display shows no median markers (a display choice the block
    /// mirrors into its display record; never saved).
    bool hideMedian = false;

    // ---- read and written by the processing chain only ----
    float emphasisAmount = 0.0f;   ///< emphasis time constant (us); the pair runs when above 0
    float emphasisLimit = -1.0f;   ///< Hz above which the emphasis is held flat (negative: off)
    std::int32_t location = 0;     ///< place of the AGC-section multiband (0, 1)

    Multiband3Settings() = default;
    Multiband3Settings(const Multiband3Settings&) = delete;
    Multiband3Settings& operator=(const Multiband3Settings&) = default;

    /// Stores the construction values, builds the band records (reusing the
    /// ones an earlier init built, freeing those its kinds no longer ask
    /// for) and applies setDefaults. Returns false when an allocation failed:
    /// "Memory allocation of size %d failed.\n" went to standard error, the
    /// band records that could not be allocated stay null and the record is
    /// incomplete (every other value is written).
    bool init(bool ndFlag, int firstInt, int kinds, bool sevenBandFlag, bool eFlag, bool fFlag,
              bool gFlag);
    bool init(const Multiband3Construction& c) {
        return init(c.nd, c.firstInt, c.kinds, c.sevenBand, c.e, c.f, c.g);
    }
    /// Writes the defaults from the construction values: band layout, the
    /// remaining fields, the band compressors' defaults and the ND preset.
    void setDefaults();
    /// The microphone chain's layout over what setDefaults wrote: four bands.
    void applyMicrophonePreset();
    /// Frees every band record (the owner calls it once, before the record goes).
    void release();
    /// Whether every band record that the construction kinds ask for exists.
    bool complete() const;
    /// Whether one of the first `bands` bands limits its detector against
    /// the extra full band (a ratio limit away from its off value 0.25 or
    /// 4.0): the low multiband then runs its extra band.
    bool anyRatioLimit(int bands) const {
        for (int k = 0; k < bands && k < kBands; ++k) {
            if (ratioLimitLow[k] > 0.25f || ratioLimitHigh[k] < 4.0f)
                return true;
        }
        return false;
    }
};
