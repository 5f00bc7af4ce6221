// The main chain's per-block switches: the derivation rules and their way
// from the instance's settings into a running chain thread.
#include "engine/ChainSwitchDerivation.h"

#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// One rule as a table row: `set` moves a few inputs or settings away from their defaults and
// `check` judges the derived switches. Both are plain function pointers, so the lambdas in the
// table cannot capture anything; whatever a row needs has to go through the two arguments.
struct RuleCase {
    const char* name;
    void (*set)(ChainSwitchInputs&, chain::ChainSettings&);
    bool (*check)(const chain::ChainSwitches&);
};

// Each row starts from default-constructed inputs and settings and changes only what it names, so
// a row also rests on every default it leaves alone. Changing a default can turn a row red
// although its rule still holds. A row proves only the switches its check mentions.
const RuleCase kRules[] = {
    {"bypass", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.bypass = true; },
     [](const chain::ChainSwitches& s) { return s.bypass; }},
    {"differenceButtonsOff",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.differenceButtons = false; },
     [](const chain::ChainSwitches& s) { return !s.differenceAllowed; }},
    {"multibandFlagAboveOrder8",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.stageSwitch = true; in.fftOrder = 9; },
     [](const chain::ChainSwitches& s) { return s.multibandFlag; }},
    {"multibandFlagNotAtOrder8",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.stageSwitch = true; in.fftOrder = 8; },
     [](const chain::ChainSwitches& s) { return !s.multibandFlag; }},
    {"deLossifierNeedsLongFrames",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // This row and the next differ in the order alone, 11 against 12, so together they pin
         // the threshold: with the setting on, 2,048-sample frames leave the stage off and
         // 4,096-sample frames let it run.
         s.deLossifier.enabled = true;
         in.fftOrder = 11;
     },
     [](const chain::ChainSwitches& s) { return !s.useDeLossifier; }},
    {"deLossifierAtOrder12",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.deLossifier.enabled = true;
         in.fftOrder = 12;
     },
     [](const chain::ChainSwitches& s) { return s.useDeLossifier; }},
    {"resampled", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.decimation = 2; },
     [](const chain::ChainSwitches& s) { return s.rateReduced && !s.frameMismatch; }},
    {"reducedInternalRate", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.sameFrame = false; },
     [](const chain::ChainSwitches& s) { return s.frameMismatch && !s.rateReduced; }},
    {"outputModeWithOverrideOnFm",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // The requested mode gets through with the override and the FM path both active. Mode 5
         // differs from the fallback value of 1, so the check can tell a mode passed on from one
         // that was dropped.
         in.overrideActive = true;
         in.fmPathActive = true;
         in.processingMode = 5;
     },
     [](const chain::ChainSwitches& s) { return s.outputMode == 5; }},
    {"outputModeWithoutFm",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // The same request with the FM path left out: mode 5 is dropped and the result is 1, the
         // value the derivation also gives for untouched inputs.
         in.overrideActive = true;
         in.processingMode = 5;
     },
     [](const chain::ChainSwitches& s) { return s.outputMode == 1; }},
    {"declipHeld",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // The hold wins over the setting. The row after this one is its counterpart, with the
         // same setting and no hold, and shows that the setting alone switches the stage on.
         s.declipper.enabled = 1;
         in.declipHold = true;
     },
     [](const chain::ChainSwitches& s) { return !s.useDeclip; }},
    {"declip", [](ChainSwitchInputs&, chain::ChainSettings& s) { s.declipper.enabled = 1; },
     [](const chain::ChainSwitches& s) { return s.useDeclip; }},
    {"fmAnalysis",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.fmAnalysisInput = true;
         in.fmAnalysisType = 1;
     },
     [](const chain::ChainSwitches& s) { return s.useFmDeemphasis && s.fmDeemphasisType == 1; }},
    {"startup", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.startupPeriod = true; },
     [](const chain::ChainSwitches& s) { return s.startupPeriodActive; }},
    {"singlebandHeld",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // As with the declipper, the stage is asked for by its setting, so the off result can
         // only come from the hold.
         s.singleband.enabled = true;
         in.singlebandHold = true;
     },
     [](const chain::ChainSwitches& s) { return !s.useSb1; }},
    {"bassEnhancerParts",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         // The two bands get opposite values so that a mix-up between them would show: band 1 off
         // and band 2 on must arrive as part 1 off and part 2 on. The location is passed on
         // unchanged, here 2.
         s.bassEnhancer.enabled = true;
         s.bassEnhancer.band1.on = false;
         s.bassEnhancer.band2.on = true;
         s.bassEnhancer.location = 2;
     },
     [](const chain::ChainSwitches& s) {
         return !s.useBassPart1 && s.useBassPart2 && s.bassPosition == 2;
     }},
    {"bassEffectsSwitchedOff",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // All the bass stages are asked for in their records, so the off results come from
         // `allBassHighs` and not from a setting left at its default.
         in.allBassHighs = false;
         s.bassEnhancer.enabled = true;
         s.bassHarmonics.enabled = true;
         s.bassBoost.enabled = true;
         s.bassClipper.enabled = true;
     },
     [](const chain::ChainSwitches& s) {
         return !s.useBassPart1 && !s.useBassPart2 && !s.useBassHarmonics && !s.useBassBoost &&
                !s.useBassBoostSplit && s.useBassClipper; // the clipper has its own switch only
     }},
    {"immersiveBass",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.bassHarmonics.enabled = true; },
     [](const chain::ChainSwitches& s) {
         // The harmonics setting must start its own stage only. Both forms of the bass boost stay
         // off, because they follow the boost's record.
         return s.useBassHarmonics && !s.useBassBoost && !s.useBassBoostSplit;
     }},
    {"bassBoostRunsTheClassicHarmonics",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.bassBoost.enabled = true; },
     [](const chain::ChainSwitches& s) { return s.useBassBoostSplit && !s.useBassBoost; }},
    {"bassBoostInLegacyMode",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         // The boost has two forms and one of them runs at a time. With `legacyEnable` set it is
         // `useBassBoost`; the row before leaves the flag at its default and gets
         // `useBassBoostSplit` instead.
         s.bassBoost.enabled = true;
         s.bassBoostHarmonics.legacyEnable = true;
     },
     [](const chain::ChainSwitches& s) { return s.useBassBoost && !s.useBassBoostSplit; }},
    {"microphoneInput",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.microphoneInput = true; },
     [](const chain::ChainSwitches& s) { return s.useMicChain; }},
    {"noMicrophoneChainWithoutTheMicrophoneInput",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.micPnr.enabled = true; },
     [](const chain::ChainSwitches& s) { return !s.useMicChain; }},
    {"smartDeesserOnAPreEmphasisedFmPath",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // Three conditions must hold together: the FM path, the pre-emphasis switch and a time
         // selection that is not negative. Selection 0 is a valid time, so a test for "non-zero"
         // in the derivation would break this row. The two rows that follow take away one
         // condition each.
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 0;
     },
     [](const chain::ChainSwitches& s) { return s.useSmartDeesser && s.bs412Flag; }},
    {"noSmartDeesserWithoutAPreEmphasisTime",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // Everything is in place except the time: -1 stands for none, and both the smart de-esser
         // and `bs412Flag` go off with it.
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = -1;
     },
     [](const chain::ChainSwitches& s) { return !s.useSmartDeesser && !s.bs412Flag; }},
    {"noSmartDeesserWithoutFm",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // Selection 1 is a valid time and the pre-emphasis is on, so only the inactive FM path
         // can hold the stage off here.
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 1;
     },
     [](const chain::ChainSwitches& s) { return !s.useSmartDeesser && !s.bs412Flag; }},
    {"dehummerAfterTheDeclipper",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // `pnrAfterDeclipper` moves the stage and does not switch it. The dehummer runs in this
         // row and in the next, and only the reported place differs.
         s.pnr.enabled = true;
         in.pnrAfterDeclipper = 1;
     },
     [](const chain::ChainSwitches& s) { return s.usePnr && s.pnrAfterDeclip; }},
    {"dehummerBeforeTheDeclipper",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.pnr.enabled = true; },
     [](const chain::ChainSwitches& s) { return s.usePnr && !s.pnrAfterDeclip; }},
    {"holeFillerOnlyBehindTheDeLossifier",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.fftOrder = 12; },
     [](const chain::ChainSwitches& s) {
         // Two switches work together here. `useHighsRestoration` is already on without any
         // setting of its own, while `highsRestorationAllowed` waits for the de-lossifier's
         // record. A stage that looked at the first switch alone would take the hole filler as on.
         return s.useHighsRestoration && !s.highsRestorationAllowed;
     }},
    {"holeFillerBehindTheDeLossifier",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.deLossifier.enabled = true;
         in.fftOrder = 12;
     },
     [](const chain::ChainSwitches& s) { return s.highsRestorationAllowed; }},
    {"holeFillerWithTheDeLossifiersSwitchFromOrder11",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // The permission follows the de-lossifier's setting and not its running state. At order
         // 11 the setting is on, so the hole filler is allowed, while the de-lossifier itself
         // stays off until order 12. Deriving the one from `useDeLossifier` would break this row.
         s.deLossifier.enabled = true;
         in.fftOrder = 11;
     },
     [](const chain::ChainSwitches& s) {
         return s.highsRestorationAllowed && !s.useDeLossifier;
     }},
    {"noHoleFillerBelowOrder11",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // One order below the row above: with the same setting, order 10 withdraws the
         // permission, which puts the hole filler's threshold at 11.
         s.deLossifier.enabled = true;
         in.fftOrder = 10;
     },
     [](const chain::ChainSwitches& s) { return !s.highsRestorationAllowed; }},
    {"highsPlaceFromTheRecord",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.highs.beforeMultibands = 1; },
     [](const chain::ChainSwitches& s) { return s.highsPosition == 1; }},
    {"highsPlaceHeldInRange",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.highs.beforeMultibands = 7; },
     [](const chain::ChainSwitches& s) { return s.highsPosition == 2; }},
    {"bandpassPutsTheMainBandLimitInForce",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.bandpass = true; },
     [](const chain::ChainSwitches& s) { return s.mainBandLimitOn; }},
    {"recordsSwitchStages",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.multiband3.enabled = true;
         s.noiseGate.enabled = true;
         in.advancedClipper = true;
     },
     [](const chain::ChainSwitches& s) {
         // The clipping section is switched by the `advancedClipper` input, the other two stages
         // by their records. Enabling the multiband must not start its late form as well.
         return s.useMultiband3 && s.useNoiseGate && s.useFinalClipping && !s.useLateMultiband3;
     }},
    // Emphasis: the FM route pre-emphasises inside the chain and the other
    // outputs take the de-emphasised copy.
    {"fmRoutePreEmphasises",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 1;
     },
     [](const chain::ChainSwitches& s) {
         // The FM route switches pre-emphasis and the de-emphasised outputs on as a pair.
         // `deEmphasisKeepsCopy` stays off in this case; the low-latency row further down, fed the
         // same three FM inputs, expects it on.
         return s.usePreEmphasis && s.deEmphasizeOutputs && !s.smartDeesserPartner &&
                !s.emphasisOn && !s.deEmphasisKeepsCopy;
     }},
    {"noPreEmphasisWithItsSwitchOff",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // This row and the two after it each drop one of the three conditions of the FM route:
         // first the switch, then the time, then the route itself. Time 0 is valid, so the off
         // result here is due to the switch.
         in.fmPathActive = true;
         in.fmPreemphasis = false;
         in.fmPreemphasisTime = 0;
     },
     [](const chain::ChainSwitches& s) { return !s.usePreEmphasis && !s.deEmphasizeOutputs; }},
    {"noPreEmphasisWithoutATime",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = -1;
     },
     [](const chain::ChainSwitches& s) { return !s.usePreEmphasis; }},
    {"noPreEmphasisWithoutTheFmRoute",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 0;
     },
     [](const chain::ChainSwitches& s) { return !s.usePreEmphasis; }},
    {"amOutputTakesTheFixedNrscCurve",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         // The AM record is enough on its own; no FM input is touched. `smartDeesserPartner` tells
         // this case apart from the FM route, which leaves it off, and the smart de-esser stays
         // off as it needs the FM path.
         s.am.enabled = true;
         s.am.preemphasis = true;
     },
     [](const chain::ChainSwitches& s) {
         return s.usePreEmphasis && s.smartDeesserPartner && !s.useSmartDeesser;
     }},
    {"streamHighsCutDeEmphasisesTheOutputs",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // De-emphasis of the outputs can run without any pre-emphasis in the chain. The time goes
         // through unchanged as 20. The next row sets the switch but leaves the time at its
         // default, which counts as no time, and everything stays off.
         in.streamDeemphasis = true;
         in.streamDeemphasisUs = 20.0f;
     },
     [](const chain::ChainSwitches& s) {
         return !s.usePreEmphasis && s.deEmphasizeOutputs && s.emphasisOn &&
                s.emphasisTimeConstant == 20.0f;
     }},
    {"streamHighsCutNeedsATime",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.streamDeemphasis = true; },
     [](const chain::ChainSwitches& s) { return !s.deEmphasizeOutputs && !s.emphasisOn; }},
    {"preEmphasisedStreamClippingOnAnEmphasisedRoute",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // Stream pre-emphasis and stream de-emphasis are both asked for, with different times, so
         // that the check can see which one wins. The shared time constant becomes 15, from the
         // pre-emphasis, and `emphasisOn` stays off although its own switch and time of 20 are
         // given.
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 0;
         in.streamPreemphasis = true;
         in.streamPreemphasisUs = 15.0f;
         in.streamDeemphasis = true;
         in.streamDeemphasisUs = 20.0f;
     },
     [](const chain::ChainSwitches& s) {
         return s.streamEmphasisOn && s.emphasisTimeConstant == 15.0f && !s.emphasisOn;
     }},
    {"fmPassEmphasisPair",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // The pair needs its switch and a time; the 25 arrives unchanged. The row after it leaves
         // the time at its default and expects the pair to stay off.
         in.fmPassEmphasis = true;
         in.fmPassEmphasisUs = 25.0f;
     },
     [](const chain::ChainSwitches& s) {
         return s.usePassEmphasis && s.passEmphasisTimeConstant == 25.0f;
     }},
    {"fmPassEmphasisNeedsATime",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.fmPassEmphasis = true; },
     [](const chain::ChainSwitches& s) { return !s.usePassEmphasis; }},
    {"separateLeftRightFmOutputsTakeTheSecondPass",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         // This row and the next differ in the mode alone. With the override and the FM path
         // active, mode 4 forces the second pass and mode 6 does not.
         in.overrideActive = true;
         in.fmPathActive = true;
         in.processingMode = 4;
     },
     [](const chain::ChainSwitches& s) { return s.forceSecondOutput; }},
    {"streamingOutputNeedsNoForcedPass",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.overrideActive = true;
         in.fmPathActive = true;
         in.processingMode = 6;
     },
     [](const chain::ChainSwitches& s) { return !s.forceSecondOutput; }},
    // The bandpass high-pass's refinements.
    {"highpassRefinements",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // The linearity, precise and post-filter inputs stay at their defaults, so this row shows
         // what the bandpass and a corner above 0 Hz bring into force by themselves, including the
         // two fixed factors of 10 and 3.5.
         in.bandpass = true;
         s.lowpass.iirFrequency = 150.0f;
     },
     [](const chain::ChainSwitches& s) {
         return s.useBandLimitFilter && s.useFrequencyLimits && s.finalLowpassHighpass &&
                s.frequencyLimitByBlock && s.frequencyLimitOn && s.frequencyFactorA == 10.0f &&
                s.frequencyFactorB == 3.5f;
     }},
    {"highpassOffLeavesItsRefinementsOff",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // A corner of 0 means the high-pass is off even though the bandpass is on. The
         // refinements that depend on the corner go off with it, while `useBandLimitFilter` stays
         // on because it does not look at the corner.
         in.bandpass = true;
         s.lowpass.iirFrequency = 0.0f;
     },
     [](const chain::ChainSwitches& s) {
         return s.useBandLimitFilter && !s.useFrequencyLimits && !s.finalLowpassHighpass &&
                !s.frequencyLimitByBlock && !s.frequencyLimitOn;
     }},
    {"iirHighpassKeepsTheSideChainsAsTheyAre",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // Linearity 2 rules out the phase-linear form. The high-pass still takes part at the
         // final low-pass, but `frequencyLimitOn`, which is on in the first refinements row, must
         // drop.
         in.bandpass = true;
         in.highpassLinearity = 2;
         s.lowpass.iirFrequency = 150.0f;
     },
     [](const chain::ChainSwitches& s) { return s.finalLowpassHighpass && !s.frequencyLimitOn; }},
    {"highpassWithoutPostFilterOrLegacyFilter",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // Both options are taken away together, so the row does not say which of them holds which
         // switch. `useFrequencyLimits` survives because the bandpass is on and the corner is
         // above 0 Hz.
         in.bandpass = true;
         in.highpassPrecise = false;
         in.highpassPostFilter = false;
         s.lowpass.iirFrequency = 150.0f;
     },
     [](const chain::ChainSwitches& s) {
         return !s.useBandLimitFilter && !s.finalLowpassHighpass && !s.frequencyLimitByBlock &&
                s.useFrequencyLimits;
     }},
    // Single-band and clipping options from their pages.
    {"singlebandAgcStyle",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.singlebandAgcStyle = true; },
     [](const chain::ChainSwitches& s) { return s.sb1UsesFinalAgc; }},
    {"clipperFactoryOptions", [](ChainSwitchInputs&, chain::ChainSettings&) {},
     [](const chain::ChainSwitches& s) {
         // Nothing is set, so this row pins the defaults themselves: the three clipping switches
         // are on and the AGC style is off. The next row changes two clipper inputs at once and
         // expects all three clipping switches off.
         return s.clipSwitch && s.clipDriveSwitch && s.secondLimiterSwitch && !s.sb1UsesFinalAgc;
     }},
    {"clipperRemovesDcWithoutOversampling",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.clipperRemoveDc = true;
         in.clipperOversampling = false;
     },
     [](const chain::ChainSwitches& s) {
         return !s.clipSwitch && !s.clipDriveSwitch && !s.secondLimiterSwitch;
     }},
    {"amAsymmetryRaisesOnePolarity",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         // Only one polarity may rise: with direction 1, ratio B takes the strength of 1.25 while
         // ratio A stays at 1.
         s.am.enabled = true;
         s.am.asymmetryOn = true;
         s.am.asymmetryDirection = 1;
         s.am.asymmetryStrength = 1.25f;
     },
     [](const chain::ChainSwitches& s) { return s.clipRatioA == 1.0f && s.clipRatioB == 1.25f; }},
    {"amAsymmetryOnlyOnAnAmOutput",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // With the FM path active the output counts as FM even though the AM record is on, so the
         // asymmetry is ignored and both ratios stay at 1.
         s.am.enabled = true;
         s.am.asymmetryOn = true;
         in.fmPathActive = true;
     },
     [](const chain::ChainSwitches& s) { return s.clipRatioA == 1.0f && s.clipRatioB == 1.0f; }},
    {"amMonoFoldDownBeforeTheClipping",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         s.am.enabled = true;
         s.am.downmix = true;
     },
     [](const chain::ChainSwitches& s) { return s.useLateStereo && s.stereoInLp2A; }},
    // The low-latency chain's stages that it never runs stay off.
    {"lowLatencyChainRules",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         // Most of these stages would run in the normal chain with the same settings, which makes
         // the off results below a matter of `lowLatency`. The exception is `stageSwitch`: order 8
         // is enough to hold `multibandFlag` off.
         in.lowLatency = true;
         in.fftOrder = 8;
         in.bs412 = true;
         in.advancedClipper = true;
         in.stageSwitch = true;
         in.fmPathActive = true;
         in.fmPreemphasis = true;
         in.fmPreemphasisTime = 0;
         s.hardLimit.enabled = true;
         s.ildp.enabled = 1;
         s.multiband3.enabled = true;
         s.equalizer.enabled = true;
     },
     [](const chain::ChainSwitches& s) {
         // The low-latency chain does not switch everything off: the multiband, the equalizer and
         // the emphasis pair still follow their settings. It also fixes two values, the late level
         // at 0 and the shared dynamics setting at 4, and keeps a copy for the de-emphasis.
         return !s.useBs412 && !s.useFinalClipping && !s.useHardLimit && !s.useIldp &&
                s.lateLevelValue == 0.0f && s.sharedDynamicsSetting == 4 && !s.multibandFlag &&
                s.usePreEmphasis && s.deEmphasizeOutputs && s.deEmphasisKeepsCopy &&
                s.useMultiband3 && s.useEqualizer;
     }},
};

TEST(ChainSwitchDerivation, EachRuleSetsItsSwitches) {
    // Inputs and settings are built anew for each row, so nothing one rule sets can leak into the
    // next, and the rows can be reordered or extended freely. The trace puts the row's name into a
    // failure message, which otherwise would only say that a check was false.
    for (const RuleCase& rule : kRules) {
        SCOPED_TRACE(rule.name);
        ChainSwitchInputs in;
        auto settings = std::make_unique<chain::ChainSettings>();
        rule.set(in, *settings);
        EXPECT_TRUE(rule.check(deriveChainSwitches(chain::ChainSwitches{}, *settings, in)));
    }
}

// The phase and stereo stages follow their records' switches; the rotator
// takes its time-domain form on short frames and the FFT form, early or
// late, from order 11; the all-phase and all-stereo switches hold them off.
TEST(ChainSwitchDerivation, PhaseAndStereoStagesFollowTheirRecords) {
    // Entries of `want` that a row leaves out are false, since aggregate initialisation zero-fills
    // them. So `{}` expects all ten switches off, and `{false, true}` expects the early rotation
    // and nothing else. Every row therefore also checks that its setting starts no neighbouring
    // stage.
    struct Case {
        const char* name;
        void (*set)(ChainSwitchInputs&, chain::ChainSettings&);
        // Expected: IIR, early, late rotation, phase equaliser, stereo, stereo 2, boost,
        // multipath, streaming, late stereo.
        bool want[10];
    };
    const Case cases[] = {
        {"nothing on", [](ChainSwitchInputs&, chain::ChainSettings&) {}, {}},
        {"rotator on short frames",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // Order 10 is the longest frame that still takes the time-domain form; the next row
             // raises the order to 11 and moves the same setting to the early FFT form.
             s.phaseRotation.enabled = 1;
             in.fftOrder = 10;
         },
         {true}},
        {"rotator early on long frames",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             s.phaseRotation.enabled = 1;
             in.fftOrder = 11;
         },
         {false, true}},
        {"rotator late",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // The order is not set here, so the row rests on the default order. Only the early
             // flag changes, and the rotation must move to the late place without leaving the
             // early one on.
             s.phaseRotation.enabled = 1;
             in.phaseRotationEarly = false;
         },
         {false, false, true}},
        {"all phase off",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // Both phase stages are asked for, so the master switch is shown to hold off each of
             // them and not just the rotator.
             s.phaseRotation.enabled = 1;
             s.phaseEqualizer.enabled = true;
             in.allPhase = false;
         },
         {}},
        {"phase equaliser", [](ChainSwitchInputs&, chain::ChainSettings& s) {
             s.phaseEqualizer.enabled = true;
         },
         {false, false, false, true}},
        {"phase issues by the inversion fix alone",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.stereo.inversionFix = 1; },
         {false, false, false, false, true}},
        {"phase issues by azimuth",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.stereo.azimuthOn = 1; },
         {false, false, false, false, true}},
        {"stereo image with its enhancer",
         [](ChainSwitchInputs&, chain::ChainSettings& s) {
             // With the image on, the enhancer runs in the stereo stage even though the
             // eleven-band stage is running too. The next row asks for the enhancer alone and gets
             // nothing here.
             s.stereo2.imageOn = 1;
             s.stereo2.boostOn = 1;
         },
         {false, false, false, false, false, true, true}},
        {"enhancer left to the running eleven-band stage",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.stereo2.boostOn = 1; },
         {}},
        {"enhancer for its reverb protection",
         [](ChainSwitchInputs&, chain::ChainSettings& s) {
             // The reverb protection is the second thing that brings the enhancer in: it runs
             // without the image stage, so `useStereo2` stays off while `useStereoBoost` comes on.
             s.stereo2.boostOn = 1;
             s.stereoBoostReverbProtection = 1;
         },
         {false, false, false, false, false, false, true}},
        {"all stereo off",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // One setting from each of the stereo records plus the enhancer, all overruled by the
             // master switch.
             s.stereo.phaseLimitOn = 1;
             s.stereo2.imageOn = 1;
             s.stereo2.boostOn = 1;
             in.allStereo = false;
         },
         {}},
        {"FM and streaming reductions, AM fold-down",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // These two and the AM fold-down come from three different records and are
             // independent of each other, so one row can ask for them together and expect the last
             // three switches.
             s.threadStereoA.imageOn = 1;
             s.threadStereoB.imageOn = 1;
             s.am.enabled = true; // its mono fold-down is on by default
         },
         {false, false, false, false, false, false, false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSwitchInputs in;
        auto settings = std::make_unique<chain::ChainSettings>();
        c.set(in, *settings);
        // Set after the row's own changes, so it holds in each case and no row can undo it. The
        // row that leaves the enhancer to this stage depends on it.
        settings->multiband2.enabled = true; // the eleven-band stage runs
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, in);
        // The order must match the list beside `want`, because the two arrays are compared by
        // index. A failure names the index counted from 0, so "switch 6" is `useStereoBoost`.
        const bool got[10] = {sw.usePhaseRotationIir, sw.usePhaseRotationEarly,
                              sw.useFinalPhaseRotation, sw.usePhaseEqualizer,
                              sw.useStereo,           sw.useStereo2,
                              sw.useStereoBoost,      sw.useMultipathStereo,
                              sw.useStreamingStereo,  sw.useLateStereo};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(got[i], c.want[i]) << "switch " << i;
    }
}

// The post-AGC and wideband stages of each generation run while their
// parameter record is on and its compressor type names that generation.
TEST(ChainSwitchDerivation, CompressorStagesFollowTheirSwitchAndType) {
    struct Case {
        bool on;
        int type;
        bool firstGeneration, secondGeneration;
    };
    // The type must match exactly: 1 selects the first generation and 2 the second, while 0 and 3
    // select neither even with the record on. A record that is off keeps both stages off whatever
    // its type.
    const Case cases[] = {
        {true, 1, true, false}, {true, 2, false, true}, {false, 1, false, false},
        {false, 2, false, false}, {true, 0, false, false}, {true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " type " << c.type);
        auto settings = std::make_unique<chain::ChainSettings>();
        // All four records get the same values here, so this loop proves the rule but cannot tell
        // whether a stage reads a neighbour's record. The block after the loop covers that.
        for (CompressorCommonSettings* p :
             {settings->agcCompressor.params, settings->agcCompressor2.common,
              settings->singlebandCompressor.params, settings->singlebandCompressor2.common}) {
            p->enabled = c.on;
            p->i1 = c.type;
        }
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, ChainSwitchInputs{});
        // The digit in a switch's name is no guide to its generation: `useSb2` goes with
        // `useCompressor` in the first one, and `useIcn2` with `useCompressor2` in the second.
        EXPECT_EQ(sw.useCompressor, c.firstGeneration);
        EXPECT_EQ(sw.useSb2, c.firstGeneration);
        EXPECT_EQ(sw.useCompressor2, c.secondGeneration);
        EXPECT_EQ(sw.useIcn2, c.secondGeneration);
    }
    // Each stage reads its own record.
    auto settings = std::make_unique<chain::ChainSettings>();
    // A single record is switched on, so a stage that read the wrong one would either miss its
    // start or start along with `useSb2`.
    settings->singlebandCompressor.params->enabled = true;
    settings->singlebandCompressor.params->i1 = 1;
    const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, ChainSwitchInputs{});
    EXPECT_TRUE(sw.useSb2);
    EXPECT_FALSE(sw.useCompressor || sw.useCompressor2 || sw.useIcn2);
}

/// The AGC page switched on with generation `type`.
void agcOn(chain::ChainSettings& s, int type) {
    // The page needs both values. A case below sets the type without the switch and expects no AGC
    // at all.
    s.agcSelection.enabled = true;
    s.agcSelection.type = type;
}

// Each stage's setting switches its stage and nothing else of this list:
// off at factory settings, on with its setting; the frame-length and
// generation rules hold the stage off where they apply.
TEST(ChainSwitchDerivation, EachStageFollowsItsOwnSetting) {
    using Field = bool chain::ChainSwitches::*;
    // Pairs a switch with its printable name through a pointer to member, so one loop can read any
    // switch, compare it and name it on failure.
    struct Named {
        const char* name;
        Field field;
    };
    // Each case checks every switch in this list, on or off. Adding an entry therefore extends all
    // the cases at once: it must be off in each of them unless the case names it. A name used by a
    // case has to match an entry here exactly.
    const Named fields[] = {
        {"useAgc", &chain::ChainSwitches::useAgc},
        {"useAgcFirstPass", &chain::ChainSwitches::useAgcFirstPass},
        {"useAgcBass", &chain::ChainSwitches::useAgcBass},
        {"useLowMultiband", &chain::ChainSwitches::useLowMultiband},
        {"useMultiband2", &chain::ChainSwitches::useMultiband2},
        {"useHighsExciter", &chain::ChainSwitches::useHighsExciter},
        {"useReverb", &chain::ChainSwitches::useReverb},
        {"useChannelDelay", &chain::ChainSwitches::useChannelDelay},
        {"usePhaseRotationEarly", &chain::ChainSwitches::usePhaseRotationEarly},
        {"usePhaseFilter", &chain::ChainSwitches::usePhaseFilter},
        {"useIldp", &chain::ChainSwitches::useIldp},
        {"useFinalClipping", &chain::ChainSwitches::useFinalClipping},
        {"useHardLimit", &chain::ChainSwitches::useHardLimit},
    };
    using Set = void (*)(ChainSwitchInputs&, chain::ChainSettings&);
    struct Case {
        const char* name;
        Set set;
        std::vector<const char*> on; ///< the switches expected on; every other one off
    };
    const Case cases[] = {
        {"factory settings", [](ChainSwitchInputs&, chain::ChainSettings&) {}, {}},
        {"AGC type 1",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { agcOn(s, 1); },
         {"useAgc"}},
        {"AGC type 1 switched off",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.agcSelection.type = 1; },
         {}},
        {"AGC type 2 runs the AGC2 multiband only",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // The bass AGC and the tilt lane are requested as well, so their absence from the
             // expected list comes from type 2 and not from a missing request. Only the low
             // multiband, enabled in its own record, is left.
             agcOn(s, 2);
             s.agcSelection.bassEnabled = 1;
             in.agcForms.tiltDetection = 1;
             s.lowMultiband.enabled = true;
         },
         {"useLowMultiband"}},
        {"AGC of an unknown type",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { agcOn(s, 3); },
         {}},
        {"AGC first pass by its tilt lane",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // Either detection lane is enough for the first pass. This case uses the tilt lane,
             // the next the shelf lane, so a rule that asked for both would fail.
             agcOn(s, 1);
             in.agcForms.tiltDetection = 1;
         },
         {"useAgc", "useAgcFirstPass"}},
        {"AGC first pass by its shelf lane",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             agcOn(s, 1);
             in.agcForms.shelfDetection = 1;
         },
         {"useAgc", "useAgcFirstPass"}},
        {"no first pass without the AGC",
         [](ChainSwitchInputs& in, chain::ChainSettings&) {
             // Both lanes are on, which is the strongest request for a first pass, and it still
             // does not start while the AGC page is off.
             in.agcForms.tiltDetection = 1;
             in.agcForms.shelfDetection = 1;
         },
         {}},
        {"bass AGC beside the AGC",
         [](ChainSwitchInputs&, chain::ChainSettings& s) {
             agcOn(s, 1);
             s.agcSelection.bassEnabled = 1;
         },
         {"useAgc", "useAgcBass"}},
        {"no bass AGC without the AGC",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.agcSelection.bassEnabled = 1; },
         {}},
        {"eleven-band multiband",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.multiband2.enabled = true; },
         {"useMultiband2"}},
        {"highs exciter",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.highsExciter.on = 1; },
         {"useHighsExciter"}},
        {"reverb",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.reverb.enabled = 1; },
         {"useReverb"}},
        {"channel delay",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.channelDelay.enabled = 1; },
         {"useChannelDelay"}},
        {"the early rotation on long frames",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             s.phaseRotation.enabled = 1;
             in.fftOrder = 11;
         },
         {"usePhaseRotationEarly"}},
        {"no early rotation with the time-domain rotator on short frames",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // The rotator does run in this case, but in its time-domain form, whose switch is not
             // in the list above. The empty list only says that the early FFT form stays off.
             s.phaseRotation.enabled = 1;
             in.fftOrder = 10;
         },
         {}},
        {"no early rotation with the late rotation",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // As in the case before, the rotation moves to a switch outside this list, this time
             // the late one, so nothing listed is expected on.
             s.phaseRotation.enabled = 1;
             in.phaseRotationEarly = false;
         },
         {}},
        {"the band filter before the processing with the bandpass",
         [](ChainSwitchInputs& in, chain::ChainSettings&) { in.bandpass = true; },
         {"usePhaseFilter"}},
        {"loudness distortion protection",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.ildp.enabled = 1; },
         {"useIldp"}},
        {"hard limiter",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.hardLimit.enabled = true; },
         {"useHardLimit"}},
        {"hard limiter inside the clipping section",
         [](ChainSwitchInputs& in, chain::ChainSettings& s) {
             // The hard limiter does not give way to the clipping section: both run when both are
             // asked for. The case after this one enables the simple clipper's record, which must
             // not start the section.
             in.advancedClipper = true;
             s.hardLimit.enabled = true;
         },
         {"useFinalClipping", "useHardLimit"}},
        {"the simple clipper runs no clipping section",
         [](ChainSwitchInputs&, chain::ChainSettings& s) { s.finalClipper.enabled = true; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSwitchInputs in;
        auto settings = std::make_unique<chain::ChainSettings>();
        c.set(in, *settings);
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, in);
        for (const Named& f : fields) {
            // The names are compared as text through `std::string`. Comparing the two `const
            // char*` values would compare addresses, and equal literals need not share one.
            const bool want = std::any_of(c.on.begin(), c.on.end(), [&](const char* n) {
                return std::string(n) == f.name;
            });
            EXPECT_EQ(sw.*(f.field), want) << f.name;
        }
    }
}

// The bandpass high-pass runs while the bandpass is on and its corner above
// 0 Hz: as the band filters' taper (phase linear) or as the IIR high-pass,
// by the linearity setting, the automatic choice taking the taper when the
// frame holds at least two bins below the corner (at 48 kHz a 30 Hz corner
// from order 12, 150 Hz from order 10). With the bandpass on, the band filter
// before the processing follows its own switch. An FM output puts the
// record's FM low-pass in force, an AM output its AM low-pass and its mono
// fold-down; a file with both counts as FM. The non-FM drive is the output
// trim.
TEST(ChainSwitchDerivation, TheBandpassHighpassAndTheTransmittersLowpasses) {
    // The rows are filled by position, so a new field placed in the middle would shift the values
    // after it. Fields with a default belong at the end.
    struct Case {
        const char* name;
        bool bandpass;
        float corner;
        // Linearity 1 forces the taper, 2 forces the IIR form and 0 decides by the frame. The two
        // forced rows go against the automatic choice: 150 Hz at order 8 is only 0.8 bins, yet
        // takes the taper, and at order 12 it is 12.8 bins, yet takes the IIR form.
        int linearity, order;
        bool fm, am, amDownmix;
        // Expected: the taper, the IIR high-pass, the FM and AM band limits,
        // the fold-down, the filter before the processing.
        bool want[6];
        // Only the row without the filter before the processing writes this; the others leave it
        // out and get true. It has no effect while the bandpass is off, which is why the first row
        // still expects no filter.
        bool beforeProcessing = true;
    };
    // The automatic rows sit on both sides of the two-bin limit. At order 12 a bin is 48000 / 4096
    // = 11.7 Hz wide, so 30 Hz spans 2.56 bins and takes the taper; at order 11 it spans 1.28 and
    // takes the IIR form. For 150 Hz, order 10 gives 3.2 bins and order 9 gives 1.6.
    const Case cases[] = {
        {"bandpass off", false, 150, 1, 12, false, false, true, {}},
        {"corner at off", true, 0, 1, 12, false, false, true,
         {false, false, false, false, false, true}},
        {"always phase linear", true, 150, 1, 8, false, false, true,
         {true, false, false, false, false, true}},
        {"never phase linear", true, 150, 2, 12, false, false, true,
         {false, true, false, false, false, true}},
        {"automatic, 30 Hz at order 12", true, 30, 0, 12, false, false, true,
         {true, false, false, false, false, true}},
        {"automatic, 30 Hz at order 11", true, 30, 0, 11, false, false, true,
         {false, true, false, false, false, true}},
        {"automatic, 150 Hz at order 10", true, 150, 0, 10, false, false, true,
         {true, false, false, false, false, true}},
        {"automatic, 150 Hz at order 9", true, 150, 0, 9, false, false, true,
         {false, true, false, false, false, true}},
        {"no filter before the processing", true, 150, 1, 12, false, false, true,
         {true, false, false, false, false, false}, false},
        {"FM output", false, 30, 0, 12, true, false, true, {false, false, true}},
        {"AM output folded to mono", false, 30, 0, 12, false, true, true,
         {false, false, false, true, true}},
        {"AM output in stereo", false, 30, 0, 12, false, true, false,
         {false, false, false, true, false}},
        {"AM beside FM counts as FM", false, 30, 0, 12, true, true, true,
         {false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSwitchInputs in;
        auto settings = std::make_unique<chain::ChainSettings>();
        in.bandpass = c.bandpass;
        settings->lowpass.iirFrequency = c.corner;
        in.highpassLinearity = c.linearity;
        in.fftOrder = c.order;
        // The bin width depends on this rate, so the automatic rows hold for 48 kHz only. Another
        // rate would need its own orders and corners.
        in.internalRate = 48000.0f;
        in.fmPathActive = c.fm;
        in.lowpassBeforeProcessing = c.beforeProcessing;
        settings->am.enabled = c.am;
        settings->am.downmix = c.amDownmix;
        in.normalDrive = 1.5f;
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, in);
        // Compared with `want` by index, so the order here has to follow the comment in the
        // struct: taper, IIR, FM limit, AM limit, fold-down, filter before the processing.
        const bool got[6] = {sw.useLinearHighpass, sw.useInputIir,   sw.useExtraOutputA,
                             sw.useExtraOutputB,   sw.useLateStereo, sw.usePhaseFilter};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.want[i]) << "switch " << i;
        // The main band limit follows the bandpass switch alone. It is on even in the row whose
        // corner is 0 and whose high-pass is therefore off.
        EXPECT_EQ(sw.mainBandLimitOn, c.bandpass);
        EXPECT_EQ(sw.outputTrim, 1.5f);
    }
}

// The exciter's place comes from its record, held to the three highs places.
TEST(ChainSwitchDerivation, TheHighsExciterPlaceIsHeldInRange) {
    // Stored place first, expected place second. Values inside 0 to 2 pass unchanged; beyond them
    // the nearest end is taken, so 5 becomes 2 and -3 becomes 0.
    const std::pair<int, int> places[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-3, 0}};
    for (const auto& [place, want] : places) {
        auto settings = std::make_unique<chain::ChainSettings>();
        settings->highsExciter.on = 1;
        settings->highsExciter.place = place;
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, ChainSwitchInputs{});
        EXPECT_EQ(sw.highsExciterPosition, want) << "place " << place;
    }
}

// The derivation starts from the set it is given, overwrites the switches it owns and hands the
// rest back. `useReverb` is overwritten because its setting is off, while `clipValue` has to
// survive; building the result from a blank set would lose it.
TEST(ChainSwitchDerivation, FieldsItDoesNotOwnKeepTheirValue) {
    chain::ChainSwitches before;
    before.useReverb = true; // derived: back to its setting
    before.clipValue = 0.25f;
    auto settings = std::make_unique<chain::ChainSettings>();
    const auto after = deriveChainSwitches(before, *settings, ChainSwitchInputs{});
    EXPECT_FALSE(after.useReverb);
    EXPECT_EQ(after.clipValue, 0.25f);
    EXPECT_EQ(after.outputMode, 1);
}

/// A fresh instance working in a folder of its own, fed frames of silence
/// at 48 kHz with a block start every 1,024 frames.
struct FreshInstance {
    FreshInstance() {
        // An expectation and not an assertion, because the fatal GoogleTest macros return from the
        // function and cannot be used in a constructor. A failure is recorded and construction
        // goes on.
        EXPECT_TRUE(platform::initFftSpecs());
        instance = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
    }
    // The counter starts at 0 on each call, so the first frame of a call is a block start whatever
    // was fed before. Even a call with a single frame brings a publication, which the start-up
    // test relies on.
    void silentFrames(int count) {
        float frame[2] = {0.0f, 0.0f};
        for (int f = 0; f < count; ++f)
            instance->processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
    }
    // The order of these three members matters. `cwd` is built from `dir`, so the folder must come
    // first. Destruction runs backwards: the instance goes while its folder still exists, then the
    // working directory object, then the folder.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Common> instance;
};

// The instance publishes at a block start; the chain thread that takes the
// next block works with that set.
TEST(ChainSwitchDerivation, TheSwitchesReachTheChainThreads) {
    FreshInstance fresh;
    Common* c = fresh.instance.get();
    ASSERT_NE(c->mainChain, nullptr);
    // The values below come from three places: the settings record, the general settings and
    // fields of the instance itself. All of them are in place before the first frame is fed, so
    // the first publication already sees the complete set.
    c->processingSettings->multiband3.enabled = true;
    c->general.hearAndDifference = 0;
    c->processingSettings->declipper.enabled = 1;
    c->applyInstanceSettings();
    // Set against the declipper enabled above, so that the live switch shows the hold winning, as
    // in the rule table.
    c->declipHold = true;
    c->fftOrderSetting = 11;
    c->microphoneInputMode = true;
    float frame[2] = {0.0f, 0.0f};
    // Three frames of order 11 with a block start every 1,024 samples, six in all. One publication
    // is not enough for the checks below: a chain thread must also have taken a block after it.
    for (int f = 0; f < 3 * 2048; ++f) {
        frame[0] = frame[1] = 100.0f;
        c->processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
    }
    // This is a copy of the published set at this moment. It does not follow later publications,
    // which is why the bypass check further down loads the switches again.
    const chain::ChainSwitches live = c->mainChain->switches().load();
    // The expected value depends on the chain: the stage may be switched on only when its object
    // exists, so the test compares with the pointer and does not demand true.
    EXPECT_EQ(live.useMultiband3, c->mainChain->multiband3 != nullptr);
    EXPECT_FALSE(live.differenceAllowed);
    EXPECT_FALSE(live.useDeclip);
    EXPECT_FALSE(live.bypass);
    EXPECT_TRUE(live.useMicChain);
    // The thread keeps its own copy of the switches in `sw`, taken when it starts on a block.
    // Checking it as well as the published set shows that the values travelled the whole way. The
    // pointer is used again after the second feed.
    chain::ChainThreadState* ts = c->mainChain->threadState(0);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->sw.useMultiband3, live.useMultiband3);
    EXPECT_FALSE(ts->sw.differenceAllowed);
    // The CPU limit ("Limit CPU", factory 1) is the level the chain hands
    // its compressors, clippers and multibands.
    EXPECT_EQ(live.sharedDynamicsSetting, 1);
    // Both values are changed directly on the running instance, without another call to
    // `applyInstanceSettings`; the block starts of the next feed must pick them up.
    c->bypass = true;
    c->general.blockHeavyProcessing = 3;
    for (int f = 0; f < 2 * 2048; ++f)
        c->processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
    EXPECT_TRUE(c->mainChain->switches().load().bypass);
    EXPECT_TRUE(ts->sw.bypass);
    EXPECT_EQ(ts->sw.sharedDynamicsSetting, 3);
}

// The collect's composite-output switch follows the multiplex output: on
// while it is in use (here forced), off otherwise, from the next block start.
TEST(ChainSwitchDerivation, TheCompositeOutputFollowsTheMultiplexOutput) {
    FreshInstance fresh;
    Common* c = fresh.instance.get();
    ASSERT_NE(c->mainFramework, nullptr);
    c->applyInstanceSettings();
    // Each unit is 2,048 frames and so holds two block starts. The calls below pass 2, which gives
    // four of them for a change to arrive.
    auto blocks = [&](int count) { fresh.silentFrames(count * 2048); };
    blocks(2);
    // The decision is visible in two places, the instance's flag and the switch on the framework
    // that acts on it. Checking both shows whether a failure lies in the decision or in handing it
    // on.
    EXPECT_FALSE(c->compositeOutputOn.load());
    EXPECT_FALSE(c->mainFramework->compositeOutputSwitch.load());
    c->multiplexForced = true;
    blocks(2);
    EXPECT_TRUE(c->compositeOutputOn.load());
    EXPECT_TRUE(c->mainFramework->compositeOutputSwitch.load());
    c->multiplexForced = false;
    blocks(2);
    EXPECT_FALSE(c->mainFramework->compositeOutputSwitch.load());
}

// The collect's RF analyser switch follows the instance's from the next
// block start.
TEST(ChainSwitchDerivation, TheRfAnalyserFollowsTheInstancesSwitch) {
    FreshInstance fresh;
    Common* c = fresh.instance.get();
    ASSERT_NE(c->mainFramework, nullptr);
    c->applyInstanceSettings();
    // On first and then off, so a switch that only latched on would fail the second round.
    for (const bool on : {true, false}) {
        c->rfDisplayOn = on;
        fresh.silentFrames(2 * 2048);
        EXPECT_EQ(c->mainFramework->rfSwitch.load(), on);
    }
}

// The start-up period: four seconds of frames at the entry's rate, kept
// within 48,000 .. 1,920,000 frames.
TEST(ChainSwitchDerivation, TheStartUpPeriodLastsFourSecondsOfFrames) {
    // 44100.9 gives 4 * 44100 = 176400, so the rate is cut to whole hertz before the
    // multiplication; otherwise it would be 176403. 1000 gives 4000 and is raised to 48,000, and
    // one million gives 4,000,000 and is cut to 1,920,000. Zero ends at the lower bound, but a
    // negative rate gives the same length as 48 kHz.
    const std::pair<float, std::int32_t> cases[] = {
        {48000.0f, 192000}, {44100.9f, 176400}, {1000.0f, 48000},
        {-1.0f, 192000},    {1.0e6f, 1920000},  {0.0f, 48000},
    };
    for (const auto& [rate, frames] : cases)
        EXPECT_EQ(Common::startupLength(rate), frames) << rate;
}

// A restart asked before the first frame is not taken; the first frame
// ends the "not started" state without a period. A restart asked later
// runs the chain's start-up switches for the period's frames, then they
// are off again at the next publication.
TEST(ChainSwitchDerivation, TheStartUpPeriodRunsAfterARestartOnceProcessingStarted) {
    FreshInstance fresh;
    Common* c = fresh.instance.get();
    ASSERT_NE(c->mainChain, nullptr);
    c->applyInstanceSettings();
    // Asked before any frame has gone in, so it must have no effect. After the feed the counter
    // already stands at its limit, which is how a period that is over, or was not run, looks.
    c->requestStartupRestart();
    fresh.silentFrames(2048);
    EXPECT_EQ(c->startupCounter.load(), c->startupLimit);
    EXPECT_FALSE(c->mainChain->switches().load().startupPeriodActive);

    // The same request again, now with processing under way. It resets the count, and the counter
    // then advances by one for each frame, to 2,048 after this feed, against a limit of 4 * 48000.
    c->requestStartupRestart();
    fresh.silentFrames(2048);
    EXPECT_EQ(c->startupLimit, 192000);
    EXPECT_EQ(c->startupCounter.load(), 2048);
    EXPECT_TRUE(c->mainChain->switches().load().startupPeriodActive);
    // Fills the period exactly. The last block start in this call falls 512 frames before its end,
    // when 191,488 frames have been counted, so the set published last still has the start-up
    // switches on although the counter reaches its limit.
    fresh.silentFrames(192000 - 2048);
    EXPECT_EQ(c->startupCounter.load(), 192000);
    // One more frame is enough, because each call begins with a block start: the counter is now at
    // its limit, and this publication is the first one to turn the start-up switches off.
    fresh.silentFrames(1);
    EXPECT_FALSE(c->mainChain->switches().load().startupPeriodActive);
}

} // namespace
