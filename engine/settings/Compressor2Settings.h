#pragma once
// Settings record of the second-generation compressor (Compressor2).

#include "dsp/CompressorSettings.h"

#include <cstdint>

inline constexpr int kCompressorCurvePoints = 256;

/// Second-generation compressor record. A new record is cleared; before
/// setDefaults the caller stores the common-record pointer, sets the fifth
/// flag of item 1, writes the four preset bytes and clears the flag after
/// them. Construction time only.
struct Compressor2Settings {
    bool item1[10] = {}; ///< item1[4]: caller (on)
    // 2: the preset bytes, then a flag (caller: off)
    bool presetA = false;
    bool presetB = false;
    bool presetC = false;
    bool presetD = false;
    bool presetFlag = false;
    bool item3[13] = {};
    float item4[3] = {};
    float item5[4] = {};
    float item6[3] = {};
    float item7[4] = {};
    float item8[5] = {};
    float item9[2] = {};
    std::int32_t item9Int = 0;
    float item10 = 0.0f;
    float item11[4] = {};
    float item12 = 0.0f;
    float item13[2] = {};
    float item14[2] = {};
    float item15[3] = {};
    float item16[2] = {};
    float item17[2] = {};
    float item18[4] = {};
    float item19[3] = {};
    float item20[4] = {};
    float item21[3] = {};
    float item22[4] = {};
    float item23[2] = {};
    float item24[4] = {};
    float item25[3] = {};
    CompressorCommonSettings* common = nullptr; ///< 26 (caller)
    float item27[2] = {};

    // ---- read and written by the processing chain only ----
    float levelFactor = 1.0f; ///< x of the stereo compressor pair
    float ownGain = 1.0f;     ///< the gain the mirror compressor takes as its gain field
    bool follow = false;      ///< the mirror compressor follows the wideband one
    bool singleBandFlag = false;
    bool sideChainFlag = false;
    std::int32_t mode = 0;
    // The fields that mirror and band compressors take over from a wideband one.
    bool switches[16] = {};
    float detector[6][4] = {};
    float timing[5] = {};
    bool linkFlag = false;
    float shape[21] = {};
    std::uint32_t curveVersion[2] = {};
    float curveTable[kCompressorCurvePoints] = {}; ///< also the AGC's side-chain data

    /// Writes the record's defaults by its preset bytes, then, for presets a,
    /// b and d (in that order, a later one overwriting), part of its common
    /// record (when the pointer is set).
    void setDefaults();
    /// Stores what the caller of setDefaults stores: the common record, the
    /// fifth flag on, the preset bytes, the flag after them off.
    void prepare(CompressorCommonSettings* commonRecord, bool a, bool b, bool c, bool d);
};
