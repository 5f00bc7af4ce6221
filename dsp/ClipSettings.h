#pragma once
// Settings record of the clipper (Clip), as far as its default routine
// writes it. Fields whose meaning the clipper block reads are named; the
// others keep names by their position in the default routine.

#include "dsp/EqCurve.h"

#include <cstdint>

/// Clipper record. The instance writes the record's head fields and its
/// equaliser curve itself; setDefaults writes the rest, the fields marked
/// "tail" only when its tail flag is set. Construction time only.
struct ClipSettings {
    // 1
    std::int32_t extraPassesNormal = 0; ///< clip passes beyond two (the clipping strictness)
    std::int32_t item1Tail = 0;         ///< 15, written only with the tail flag
    // 2
    float item2 = 0.0f;
    bool item2Flags[2] = {};
    float item2Zeros[3] = {};
    bool item2Flags2[3] = {};
    // 3
    float levelFloor = 0.0f; ///< lower bound of the low-band level factor
    bool item3Flag = false;
    // 4
    float item4[3] = {};
    std::int32_t item4Int = 0;
    bool item4Flags[2] = {};
    // 5: the clip of the band after the multiband pass
    float postClipLowHz = 0.0f;
    float postClipHighHz = 0.0f;
    float postClipLevel = 0.0f;
    std::int32_t postClipPasses = 0;
    float item6[10] = {};
    float item7[8] = {};
    // 8
    bool item8Flag = false;
    float item8[2] = {};
    bool item8Flags[3] = {};
    float item9[13] = {};
    // 10
    std::int32_t item10Ints[2] = {};
    bool item10Flag = false;
    std::int32_t item10Ints2[2] = {};
    // 11
    float item11[2] = {};
    bool item11Flag = false;
    float item11B[2] = {};
    bool item11Flags[3] = {}; ///< item11Flags[1] is not written by the defaults
    float item11C[3] = {};
    // 12
    std::int32_t item12Ints[3] = {};
    float item12 = 0.0f;
    bool item12Flags[2] = {};
    float item13[5] = {};
    // 14: the record's equaliser curve (initialised by its constructor)
    EqCurve curve;
    // 15: the tail
    bool tailFlags[2] = {}; ///< written only with the tail flag
    bool tailFlag = false;
    std::int32_t tailInt = 0;
    float tailA[3] = {};
    float tailZeros[2] = {};
    float tailB = 0.0f;
    bool tailFlagsB[3] = {};
    std::uint32_t subFrameOrder = 0;     ///< largest order merged in one piece
    std::int32_t distortionAnalysis = 0; ///< passes that split off the treble
    bool tailFlagsC[4] = {};
    float tailC[7] = {};
    bool tailFlagsD[2] = {};
    std::int32_t tailIntD = 0;
    float tailD = 0.0f;
    std::int32_t tailIntE = 0;
    float tailE = 0.0f;
    bool tailFlagsE[2] = {};
    float tailF[4] = {};
    bool tailLastFlag = false;

    /// Writes the defaults; `tail` adds the integer of item 1 and the first
    /// two tail flags, which a later call without it keeps.
    void setDefaults(bool tail);
};
