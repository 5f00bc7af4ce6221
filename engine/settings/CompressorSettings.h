#pragma once
// Settings record of the first-generation compressor (Compressor).
//
// The compressor records are plain data in the field order the compressor blocks read
// them; fields that carry no name of their own are named after their place
// in the record (item N, values in item order). The default routines only
// write values: they read nothing but the construction values (kind, ND
// flag, common-record pointer) the caller stored in the record beforehand.
// Construction time only (application thread); never called while audio runs.

#include "engine/settings/CompressorCommonSettings.h"

#include <cstdint>

/// First-generation compressor record. Before setDefaults the caller stores
/// the common-record pointer, the kind, the ND flag and sets lastFlag.
struct CompressorSettings {
    CompressorCommonSettings* common = nullptr; ///< 1 (caller)
    std::int32_t kind = 0;                      ///< 2 (caller): 0, 1, 2, 3 or -1
    bool item3[3] = {};
    float item4 = 0.0f;
    float item5[2] = {};
    bool item6 = false;
    float item7[4] = {};
    float item8 = 0.0f;
    float item9[2] = {};
    float item10 = 0.0f;
    float item11[4] = {};
    std::int32_t item12 = 0;
    float item13[4] = {};
    bool item14 = false;
    bool ndFlag = false; ///< caller
    float item15[4] = {};
    bool item16 = false;
    float item17[5] = {};
    float item18[4] = {};
    float item19[2] = {};
    float item20 = 0.0f;
    bool lastFlag = false; ///< caller: on

    /// Writes the record's defaults and, by kind and ND flag, part of its
    /// common record (when the pointer is set).
    void setDefaults();
    /// Stores what the caller of setDefaults stores: the common record, the
    /// kind, the ND flag, and the last flag on.
    void prepare(CompressorCommonSettings* commonRecord, int kindValue, bool nd);
};
