#include "engine/HearPositions.h"

#include "engine/settings/HearRecord.h"

namespace {

using Use = bool chain::ChainSwitches::*;
using chain::ChainSwitches;

/// Blocks that keep one place. Places without a hear switch of their own
/// (5, 8 to 10, 12, 23, 59, 60, 62) hold the blocks that run between the
/// switched ones; two blocks that run side by side share a place.
struct FixedPlace {
    int place;
    Use use;
};

constexpr FixedPlace kFixedPlaces[] = {
    {0, &ChainSwitches::usePnr},
    {1, &ChainSwitches::useDeclip},
    {2, &ChainSwitches::useDequantizer},
    {3, &ChainSwitches::useDeLossifier},
    {4, &ChainSwitches::useHighsRestoration},
    {5, &ChainSwitches::useFmHiss},
    {6, &ChainSwitches::useStereo},
    {7, &ChainSwitches::useNoiseGate},
    {8, &ChainSwitches::useStereo2},
    {9, &ChainSwitches::useStereoBoost},
    {11, &ChainSwitches::useStereoDelay},
    {12, &ChainSwitches::useChannelDelay},
    {13, &ChainSwitches::useReverb},
    {14, &ChainSwitches::useNdMultiband},
    {17, &ChainSwitches::usePhaseRotationIir},
    {17, &ChainSwitches::usePhaseRotationEarly},
    {17, &ChainSwitches::useFinalPhaseRotation},
    {18, &ChainSwitches::usePhaseEqualizer},
    {19, &ChainSwitches::usePeMultiband},
    {21, &ChainSwitches::useLowMultiband},
    {22, &ChainSwitches::useStereoCompressor},
    {23, &ChainSwitches::useMicChain},
    {24, &ChainSwitches::useAgc},
    {24, &ChainSwitches::useAgcFirstPass},
    {24, &ChainSwitches::useAgcBass},
    {25, &ChainSwitches::useCompressor},
    {25, &ChainSwitches::useCompressor2},
    {26, &ChainSwitches::useEqualizer},
    {26, &ChainSwitches::useAgcSectionMultiband3},
    {34, &ChainSwitches::useHighsEnhancer},
    {38, &ChainSwitches::useMultiband2},
    {38, &ChainSwitches::useMultiband3},
    {48, &ChainSwitches::useLateMultiband3},
    // The bandpass: its high-pass (either form), its band limit and its band
    // filter before the processing.
    // Some of them run early in the chain, but the bandpass is heard at its
    // own place, so a block heard before it is heard unfiltered.
    {55, &ChainSwitches::useInputIir},
    {55, &ChainSwitches::useLinearHighpass},
    {55, &ChainSwitches::mainBandLimitOn},
    {55, &ChainSwitches::usePhaseFilter},
    {58, &ChainSwitches::useSb1},
    {58, &ChainSwitches::useSb2},
    {58, &ChainSwitches::useIcn2},
    {59, &ChainSwitches::useIldp},
    {60, &ChainSwitches::useBs412},
    {62, &ChainSwitches::useFinalClipping},
    {62, &ChainSwitches::useHardLimit},
    {62, &ChainSwitches::useSmartDeesser},
};

void setAsideAt(ChainSwitches& sw, int place, std::int32_t heard, Use use) {
    if (place >= 0 && place > heard)
        sw.*use = false;
}

} // namespace

void setAsideBehindHeard(chain::ChainSwitches& sw, const chain::ChainSettings& s,
                         std::int32_t heard) {
    if (heard < 0 || heard >= HearRecord::kPositions)
        return;
    for (const FixedPlace& f : kFixedPlaces)
        setAsideAt(sw, f.place, heard, f.use);
    // The movable blocks, by the source place of their hear switch.
    setAsideAt(sw, hearPlaceOf(15, s.bassHarmonics.placeInChain), heard,
               &ChainSwitches::useBassHarmonics);
    const int enhancer = hearPlaceOf(30, sw.bassPosition);
    setAsideAt(sw, enhancer, heard, &ChainSwitches::useBassPart1);
    setAsideAt(sw, enhancer, heard, &ChainSwitches::useBassPart2);
    setAsideAt(sw, hearPlaceOf(32, sw.bassPosition), heard, &ChainSwitches::useBassEqualizer);
    setAsideAt(sw, hearPlaceOf(35, sw.highsExciterPosition), heard,
               &ChainSwitches::useHighsExciter);
    const int boost = hearPlaceOf(45, s.bassBoost.location);
    setAsideAt(sw, boost, heard, &ChainSwitches::useBassBoost);
    setAsideAt(sw, boost, heard, &ChainSwitches::useBassBoostSplit);
    setAsideAt(sw, hearPlaceOf(56, s.bassClipper.location), heard,
               &ChainSwitches::useBassClipper);
}
