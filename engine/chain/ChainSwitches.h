#pragma once
// The per-block switches and values of a processing chain.
//
// The processing instance derives these from the processing settings at the
// start of every block and publishes them into the chain; each chain thread
// takes one consistent copy when it binds to its next block, so a block sees
// one set of switches from its input stage to its end stage. One field list
// generates the plain record (what the stages read) and the shared record
// (what the instance writes and the threads load), so the two never drift.

#include <atomic>
#include <cstdint>

namespace chain {

// X(type, name, initial value). Names follow the chain's own vocabulary; the
// instance fills them from its settings (the low-latency chain's instance
// writes 0 for every switch whose block it does not build).
#define LUMIVOX_CHAIN_SWITCHES(X)                                                                  \
    /* whole block */                                                                              \
    X(bool, bypass, false)                                                                         \
    X(std::int32_t, outputMode, 3)                                                                 \
    X(bool, differenceAllowed, true)                                                               \
    X(bool, frameMismatch, false)                                                                  \
    X(bool, multibandFlag, false)                                                                  \
    X(std::int32_t, sharedDynamicsSetting, 0)                                                      \
    X(bool, startupPeriodActive, false)                                                            \
    X(bool, rateReduced, false)                                                                    \
    X(float, blockGain, 1.0f)                                                                      \
    X(std::int32_t, heardPlace, 99) /* first heard place of the hear record; 99 none */            \
    /* input stage */                                                                              \
    X(bool, useFmDeemphasis, false)                                                                \
    X(std::int32_t, fmDeemphasisType, -1)                                                          \
    X(bool, usePnr, false)                                                                         \
    X(bool, pnrAfterDeclip, false)                                                                 \
    X(bool, useDeclip, false)                                                                      \
    X(bool, repairPassThrough, false)                                                              \
    X(bool, repairAlternateWindows, false)                                                         \
    X(bool, useDequantizer, false)                                                                 \
    X(bool, useDeLossifier, false)                                                                 \
    X(bool, useHighsRestoration, false)                                                            \
    X(bool, highsRestorationAllowed, false)                                                        \
    X(bool, useFmHiss, false)                                                                      \
    X(bool, useNoiseGate, false)                                                                   \
    /* output band limits and outputs */                                                           \
    X(bool, mainBandLimitOn, false)                                                                \
    X(bool, useExtraOutputA, false)                                                                \
    X(bool, useExtraOutputB, false)                                                                \
    X(bool, forceSecondOutput, false)                                                              \
    X(bool, deEmphasizeOutputs, false)                                                             \
    X(bool, deEmphasisKeepsCopy, false)                                                            \
    X(bool, usePreEmphasis, false)                                                                 \
    X(bool, useBandLimitFilter, false)                                                             \
    X(bool, useFrequencyLimits, false)                                                             \
    X(bool, frequencyLimitByBlock, false)                                                          \
    X(bool, frequencyLimitOn, false)                                                               \
    X(float, frequencyFactorA, 0.0f)                                                               \
    X(float, frequencyFactorB, 0.0f)                                                               \
    /* front stages */                                                                             \
    X(bool, useInputIir, false)                                                                    \
    X(bool, useLinearHighpass, false) /* the band filters' high-pass taper (phase linear) */       \
    X(bool, usePhaseRotationIir, false)                                                            \
    X(bool, usePhaseRotationEarly, false)                                                          \
    X(bool, useFinalPhaseRotation, false)                                                          \
    X(bool, usePhaseFilter, false)                                                                 \
    X(bool, useStereo, false)                                                                      \
    X(bool, useStereo2, false)                                                                     \
    X(bool, useStereoBoost, false)                                                                 \
    X(bool, useStereoDelay, false)                                                                 \
    X(bool, useReverb, false)                                                                      \
    X(bool, useChannelDelay, false)                                                                \
    X(bool, useNdMultiband, false)                                                                 \
    X(bool, usePhaseEqualizer, false)                                                              \
    X(bool, usePeMultiband, false)                                                                 \
    X(bool, useBassHarmonics, false)                                                               \
    /* microphone chain and the steps before the AGC */                                            \
    X(bool, useMicChain, false)                                                                    \
    X(bool, useStereoCompressor, false)                                                            \
    X(bool, useLowMultiband, false)                                                                \
    /* AGC section */                                                                              \
    X(bool, useAgc, false)                                                                         \
    X(bool, useAgcFirstPass, false)                                                                \
    X(bool, useAgcBass, false)                                                                     \
    X(bool, useCompressor, false)                                                                  \
    X(bool, useCompressor2, false)                                                                 \
    X(bool, useEqualizer, false)                                                                   \
    X(bool, useAgcSectionMultiband3, false)                                                        \
    /* bass, highs and multiband stages */                                                         \
    X(std::int32_t, bassPosition, 0)                                                               \
    X(bool, useBassPart1, false)                                                                   \
    X(bool, useBassPart2, false)                                                                   \
    X(bool, useBassEqualizer, false)                                                               \
    X(bool, useHighsEnhancer, false)                                                               \
    X(std::int32_t, highsPosition, 0)                                                              \
    X(bool, useHighsExciter, false)                                                                \
    X(std::int32_t, highsExciterPosition, 0)                                                       \
    X(bool, useBassBoost, false)                                                                   \
    X(bool, useBassBoostSplit, false)                                                              \
    X(bool, useMultiband2, false)                                                                  \
    X(bool, useMultiband3, false)                                                                  \
    X(bool, useLateMultiband3, false)                                                              \
    /* low-pass, single-band, ICN, BS.412, ILDP */                                                 \
    X(bool, finalLowpassHighpass, false)                                                           \
    X(bool, useBassClipper, false)                                                                 \
    X(bool, useSb1, false)                                                                         \
    X(bool, sb1UsesFinalAgc, false)                                                                \
    X(bool, useSb2, false)                                                                         \
    X(bool, useIcn2, false)                                                                        \
    X(bool, useBs412, false)                                                                       \
    X(bool, bs412Flag, false)                                                                      \
    X(bool, useIldp, false)                                                                        \
    X(float, lateLevelValue, 0.0f)                                                                 \
    X(bool, stereoInLp2A, false)                                                                   \
    X(bool, stereoInLp2B, false)                                                                   \
    X(bool, useLateStereo, false)                                                                  \
    X(bool, useSmartDeesser, false)                                                                \
    X(bool, smartDeesserPartner, false)                                                            \
    X(bool, emphasisOn, false)                                                                     \
    X(float, emphasisTimeConstant, 50.0f)                                                          \
    X(bool, streamEmphasisOn, false)                                                               \
    /* final clipping and limiting */                                                              \
    X(bool, useFinalClipping, false)                                                               \
    X(bool, fcModeSwitch, false)                                                                   \
    X(float, outputTrim, 1.0f)                                                                     \
    X(float, clipRatioA, 1.0f)                                                                     \
    X(float, clipRatioB, 1.0f)                                                                     \
    X(bool, usePassEmphasis, false)                                                                \
    X(float, passEmphasisTimeConstant, 50.0f)                                                      \
    X(bool, useHardLimit, false)                                                                   \
    X(bool, useMultipathStereo, false)                                                             \
    X(bool, useStreamingStereo, false)                                                             \
    X(bool, clipSwitch, false)                                                                     \
    X(float, clipValue, 0.0f)                                                                      \
    X(std::int32_t, clipInteger, 0)                                                                \
    X(bool, clipDriveSwitch, false)                                                                \
    X(bool, secondLimiterSwitch, false)

/// The chain's options that no page or settings pass sets: the stages run
/// them at these values.
namespace fixed {
constexpr float kLimiterReduction = 0.0f;           ///< limiter gain 1
constexpr bool kLimiterPreScaleOn = false;          ///< no pre-scaled first pass
constexpr float kLimiterPreScale = 1.0f;            ///< its factor
constexpr bool kFirstPassClipOption = false;        ///< no first-pass stereo pass
constexpr bool kSecondClipOption = false;           ///< the clippers refine no further
constexpr bool kFcSecondSwitch = false;             ///< the final clipper's second control byte
constexpr float kFinalGain = 1.0f;                  ///< unity gain at the end of the chain
constexpr std::int8_t kHighpassSteepBins = 0;       ///< the output filters' own steep bins
constexpr bool kEmphasisShaping = false;            ///< the plain output de-emphasis curve
constexpr bool kInputEmphasisOn = false;            ///< no input de-emphasis
constexpr float kInputEmphasisTimeConstant = 50.0f; ///< its time constant (microseconds)
constexpr float kBs412EmphasisBlend = 0.0f;         ///< no BS.412 emphasis compensation
constexpr bool kStereoHalve = false;                ///< no halving after the limiters
constexpr bool kStereoPreClip = false;              ///< no stereo pre-clip
constexpr bool kClipBandFilter = false;             ///< no band filter after the clippers
} // namespace fixed

/// One block's switches, as the stages read them. Plain values: a chain
/// thread owns its copy for the whole block.
struct ChainSwitches {
#define LUMIVOX_CHAIN_SWITCH_FIELD(type, name, initial) type name = initial;
    LUMIVOX_CHAIN_SWITCHES(LUMIVOX_CHAIN_SWITCH_FIELD)
#undef LUMIVOX_CHAIN_SWITCH_FIELD
};

/// The switches as published to the chain: written by the processing
/// instance's per-sample entry at every block start, loaded by the chain
/// threads when they bind to a block. Every field is a relaxed atomic; a
/// block may see a publication that is in progress, which is the same as
/// seeing the switches of the previous or the next block start.
class SharedChainSwitches {
public:
    SharedChainSwitches() { store(ChainSwitches{}); }

    /// Publishes a whole set (instance thread).
    void store(const ChainSwitches& s) {
#define LUMIVOX_CHAIN_SWITCH_STORE(type, name, initial)                                            \
    name##_.store(s.name, std::memory_order_relaxed);
        LUMIVOX_CHAIN_SWITCHES(LUMIVOX_CHAIN_SWITCH_STORE)
#undef LUMIVOX_CHAIN_SWITCH_STORE
    }

    /// A copy of the current set (chain threads).
    ChainSwitches load() const {
        ChainSwitches s;
#define LUMIVOX_CHAIN_SWITCH_LOAD(type, name, initial)                                             \
    s.name = name##_.load(std::memory_order_relaxed);
        LUMIVOX_CHAIN_SWITCHES(LUMIVOX_CHAIN_SWITCH_LOAD)
#undef LUMIVOX_CHAIN_SWITCH_LOAD
        return s;
    }

private:
#define LUMIVOX_CHAIN_SWITCH_ATOMIC(type, name, initial)                                           \
    std::atomic<type> name##_{initial};                                                            \
    static_assert(std::atomic<type>::is_always_lock_free);
    LUMIVOX_CHAIN_SWITCHES(LUMIVOX_CHAIN_SWITCH_ATOMIC)
#undef LUMIVOX_CHAIN_SWITCH_ATOMIC
};

} // namespace chain
