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
    CompressorSettings* compressorBands[kBands] = {};   ///< kindMask bit 0
    Compressor2Settings* compressor2Bands[kBands] = {}; ///< kindMask bit 1

    Multiband3BandRecords() = default;
    Multiband3BandRecords(const Multiband3BandRecords&) = delete;
    Multiband3BandRecords& operator=(const Multiband3BandRecords& from);
};

/// Multiband processor record. Its nine bands each own a common record and,
/// by kindMask, a first-generation record (bit 0) and a Compressor2Settings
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
    bool difference = false;
    bool item1c = false;
    std::int32_t kindMask = 0; ///< 2 [init]: bit 0 first generation, bit 1 Compressor2
    std::int32_t item3 = 0;    ///< 2 with kindMask bit 1, else item4
    std::int32_t item4 = 0;    ///< [init]
    bool sevenBand = false;    ///< 5 [init]
    std::int32_t bandCount = 0;
    std::int32_t bandOneGainSpan = 0;
    float item8[3] = {};
    float item9 = 0.0f;
    float item10A[kBands] = {};
    float item10B[kBands] = {};
    float crossoverFrequencies[kBands] = {}; ///< Hz [preset]
    bool item12[kBands] = {};
    float item13A[kBands] = {};
    float item13B[kBands] = {};
    float item14[15] = {};
    float item15 = 0.0f;
    bool item16 = false;
    float item17[2] = {};
    float item18[2] = {};
    float item19[3] = {};
    float arrayA[kBands] = {}; ///< 20: 0.25 each; above 0.25 adds the low multiband's extra band
    float arrayB[kBands] = {}; ///< 20: 4.0 each; below 4.0 adds the low multiband's extra band
    bool item21[3] = {};
    float item22[kBands] = {};
    bool item23 = false;
    float item24 = 0.0f; ///< written only by the ND preset
    // 25: construction flags [init]
    bool nd = false;
    bool e = false;
    bool f = false;
    bool fourth = false; ///< always off from init
    bool g = false;
    // 26
    std::int32_t item26Ints[2] = {};
    bool item26Flag = false;
    std::int32_t item26Last = 0;
    float item27[kBands][kBands] = {};
    bool item28[19] = {};
    float item29[3] = {};
    // 30: band records [init]: commonBands, compressorBands, compressor2Bands
    // (Multiband3BandRecords)
    bool item31[4] = {};                                ///< item31[1] [init]
    // 32
    float item32A[kBands] = {};
    float item32B[kBands] = {};
    float item32C[kBands] = {};
    bool item32Flag = false;
    float item32D[kBands] = {};
    float item32E[kBands] = {};
    float item32F[kBands] = {};
    float item32G[kBands] = {};
    float item33 = 0.0f;
    // 34
    bool item34A = false;
    float item34B = 0.0f;
    bool item34C = false;
    float item34D = 0.0f;
    float item34E = 0.0f;
    bool singleBandFlag = false;
    bool item34F = false;
    bool item34G = false;
    float bandGains[kBands] = {};
    float item36A[kBands] = {};
    float item36B[kBands] = {};
    float item36C[kBands] = {};
    /// The band display shows no median markers (a display choice the block
    /// mirrors into its display record; never saved).
    bool hideMedian = false;

    // ---- read and written by the processing chain only ----
    float bandGainDb[kBands] = {}; ///< per-band make-up in dB (AGC-section multiband)
    float emphasisAmount = 0.0f;   ///< emphasis time constant (us); the pair runs when above 0
    float emphasisLimit = -1.0f;   ///< Hz above which the emphasis is held flat (negative: off)
    std::int32_t location = 0;     ///< place of the AGC-section multiband (0, 1)
    float gainSettings[2] = {1.0f, 1.0f}; ///< the two gain settings of the gain model
    bool wideFlag = false;                ///< taken from the wideband compressor (several bands)
    float wideValues[3] = {};             ///< taken from the wideband compressor (several bands)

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
    /// Whether every band record that kindMask asks for exists.
    bool complete() const;
};
