#include "engine/ChainSwitchDerivation.h"

#include "engine/settings/HearRecord.h"

#include <algorithm>

namespace {

/// A compressor runs when its common record (shared with the blocks that
/// take over its values) switches it on.
template <typename Record> bool compressorOn(const Record& r) {
    return r.common && r.common->enabled;
}

/// A stage of the post-AGC or wideband compressor pair runs while its
/// parameter record switches it on and names the stage's generation as its
/// compressor type (1 the first generation, 2 the second).
bool compressorStageOn(const CompressorCommonSettings* params, int generation) {
    return params && params->enabled && params->i1 == generation;
}

} // namespace

bool frameResolvesHighpass(int fftOrder, float rate, float cornerHz) {
    if (!(rate > 0.0f) || fftOrder < 0 || fftOrder > 30)
        return false;
    // The taper works on whole bins: with fewer than two below the corner it
    // cuts at the frame's resolution instead of the corner, and the frame is
    // too short for the corner's period.
    return static_cast<float>(1 << fftOrder) * cornerHz / rate >= 2.0f;
}

chain::ChainSwitches deriveChainSwitches(const chain::ChainSwitches& previous,
                                         const chain::ChainSettings& s,
                                         const ChainSwitchInputs& in) {
    chain::ChainSwitches sw = previous;
    // The whole block. The bandpass switch limits the output band to the
    // band-limit record's main cut-off and puts its high-pass in force while
    // the corner is above 0 Hz, in the form the linearity setting picks.
    sw.mainBandLimitOn = in.bandpass;
    const float corner = s.lowpass.iirFrequency;
    const bool highpass = in.bandpass && corner > 0.0f;
    const bool linear =
        in.highpassLinearity == 1 ||
        (in.highpassLinearity == 0 && frameResolvesHighpass(in.fftOrder, in.internalRate, corner));
    sw.useLinearHighpass = highpass && linear;
    sw.useInputIir = highpass && !linear;
    // The band filter at the start of the processing, so the blocks before
    // the output band limit do not work on what it will remove.
    sw.usePhaseFilter = in.bandpass && in.lowpassBeforeProcessing;
    // The transmitters' low-passes: an FM output takes the record's FM
    // cut-off, an AM output its AM cut-off. The pages never leave AM on
    // beside FM, so a file that does counts as FM alone.
    const bool amOutput = s.am.enabled && !in.fmPathActive;
    sw.useExtraOutputA = in.fmPathActive;
    sw.useExtraOutputB = amOutput;
    // The relative drive of the outputs without a transmitter's band limit.
    sw.outputTrim = in.normalDrive;
    sw.bypass = in.bypass;
    sw.differenceAllowed = in.differenceButtons;
    sw.multibandFlag = in.stageSwitch && in.fftOrder > 8;
    sw.sharedDynamicsSetting = in.sharedDynamics;
    sw.startupPeriodActive = in.startupPeriod;
    sw.rateReduced = in.decimation > 1;
    sw.frameMismatch = !in.sameFrame;
    sw.outputMode = in.overrideActive && in.fmPathActive ? in.processingMode : 1;

    // Input stage.
    sw.useFmDeemphasis = in.fmAnalysisInput;
    sw.fmDeemphasisType = in.fmAnalysisType;
    sw.useDeclip = s.declipper.enabled && !in.declipHold;
    sw.useDequantizer = s.dequantizer.enabled;
    // The declipper's and dequantizer's pass-through and alternate-window
    // flags have no setting behind them yet: both stay off.
    sw.repairPassThrough = false;
    sw.repairAlternateWindows = false;
    sw.usePnr = s.pnr.enabled;
    sw.pnrAfterDeclip = in.pnrAfterDeclipper == 1;
    sw.useDeLossifier = s.deLossifier.enabled && in.fftOrder >= 12; // needs long frames
    sw.useHighsRestoration = s.inputHighs.on;
    // The hole filler is the delossifier's companion: it follows the
    // delossifier's switch, and since its own analysis runs on short frames it
    // needs only order 11 (where the delossifier itself stands aside).
    sw.highsRestorationAllowed = s.deLossifier.enabled && in.fftOrder >= 11;
    sw.useFmHiss = s.fmHiss.enabled;
    sw.useNoiseGate = s.noiseGate.enabled;

    // Front stages and the steps before the AGC.
    // The eleven-band stage is derived first: the stereo enhancer below
    // leaves its work to it while it runs.
    sw.useMultiband2 = s.multiband2.enabled;
    const bool rotator = in.allPhase && s.phaseRotation.enabled;
    const bool longFrames = in.fftOrder >= 11; // the rotation curve needs 2,048 bins
    sw.usePhaseRotationIir = rotator && !longFrames;
    sw.usePhaseRotationEarly = rotator && longFrames && in.phaseRotationEarly;
    sw.useFinalPhaseRotation = rotator && longFrames && !in.phaseRotationEarly;
    sw.usePhaseEqualizer = in.allPhase && s.phaseEqualizer.enabled;
    const StereoSettings& issues = s.stereo;
    const StereoSettings& image = s.stereo2;
    sw.useStereo =
        in.allStereo && (issues.azimuthOn || issues.phaseLimitOn || issues.inversionFix);
    sw.useStereo2 = in.allStereo && image.imageOn;
    // The enhancer runs here when the stereo image runs or the eleven-band
    // stage does not (which would otherwise do it), or for its reverb
    // protection.
    sw.useStereoBoost = in.allStereo && image.boostOn &&
                        (image.imageOn || !sw.useMultiband2 || s.stereoBoostReverbProtection);
    sw.useMultipathStereo = s.threadStereoA.imageOn;
    sw.useStreamingStereo = s.threadStereoB.imageOn;
    sw.useLateStereo = amOutput && s.am.downmix; // the AM output's mono fold-down
    sw.useStereoDelay = s.stereoDelay.enabled && !in.stereoDelayHold;
    sw.useReverb = s.reverb.enabled != 0;
    sw.useChannelDelay = s.channelDelay.enabled != 0;
    sw.useNdMultiband = s.ndMultiband.enabled;
    sw.usePeMultiband = s.peMultiband.enabled;
    sw.useStereoCompressor = compressorOn(s.stereoCompressor);
    sw.useLowMultiband = s.lowMultiband.enabled;
    // The microphone chain and its mix run while the second input carries
    // the microphones; each of its blocks has its own switch in its record.
    sw.useMicChain = in.microphoneInput;

    // AGC section. The AGC page runs one generation: type 1 the multiband
    // AGC, with its first pass while a balance lane is on and its bass AGC
    // while that has its own switch on; type 2 the AGC2 multiband of the steps
    // before (its record's switch, above).
    const chain::AgcSelectionSettings& agcPage = s.agcSelection;
    sw.useAgc = agcPage.enabled && agcPage.type == 1;
    sw.useAgcFirstPass = sw.useAgc && in.agcForms.firstPassOn();
    sw.useAgcBass = sw.useAgc && agcPage.bassEnabled != 0;
    sw.useCompressor = compressorStageOn(s.agcCompressor.params, 1);
    sw.useCompressor2 = compressorStageOn(s.agcCompressor2.common, 2);
    sw.useEqualizer = s.equalizer.enabled;
    sw.useAgcSectionMultiband3 = s.agcSectionMultiband.enabled;

    // Bass, highs and multiband stages.
    sw.bassPosition = s.bassEnhancer.location;
    // The bass and highs enhancers run under the all-bass/highs switch; the
    // bass clipper follows its own switch alone. The bass boost feature runs
    // the older bass boost when the companion's record asks for the legacy
    // mode, else the companion (the classic bass harmonics).
    const bool bassEffects = in.allBassHighs;
    const chain::ZiduVoVizaVeruSettings& enhancer = s.bassEnhancer;
    sw.useBassPart1 = bassEffects && enhancer.enabled && enhancer.band1.on;
    sw.useBassPart2 = bassEffects && enhancer.enabled && enhancer.band2.on;
    sw.useBassHarmonics = bassEffects && s.bassHarmonics.enabled;
    const bool boost = bassEffects && s.bassBoost.enabled;
    sw.useBassBoost = boost && s.bassBoostHarmonics.legacyEnable;
    sw.useBassBoostSplit = boost && !s.bassBoostHarmonics.legacyEnable;
    sw.useBassClipper = s.bassClipper.enabled != 0;
    sw.useBassEqualizer = s.bassEqualizer.enabled;
    sw.useHighsEnhancer = s.highs.on;
    sw.highsPosition = std::clamp(s.highs.beforeMultibands, 0, 2);
    sw.useHighsExciter = s.highsExciter.on != 0;
    sw.highsExciterPosition = std::clamp(s.highsExciter.place, 0, 2);
    sw.useMultiband3 = s.multiband3.enabled;
    sw.useLateMultiband3 = s.lateMultiband3.enabled;

    // Late stages.
    sw.useSb1 = s.singleband.enabled && !in.singlebandHold;
    sw.useSb2 = compressorStageOn(s.singlebandCompressor.params, 1);
    sw.useIcn2 = compressorStageOn(s.singlebandCompressor2.common, 2);
    sw.useBs412 = in.bs412;
    sw.useIldp = s.ildp.enabled != 0;
    // The advanced clipper's switch runs the clipping section; the simple
    // clipper (its own record's switch) runs before it either way, and
    // clips on its own while the section is off.
    sw.useFinalClipping = in.advancedClipper;
    sw.lateLevelValue = in.clipperDrive * in.quickLoudness - 1.0f;
    // The hard limiter is part of the clipping section: it runs only inside
    // it, so its switch alone decides.
    sw.useHardLimit = s.hardLimit.enabled;
    // The smart de-esser keeps the pre-emphasis from pushing sibilants into
    // the clipper, so it serves only a pre-emphasised FM output.
    sw.useSmartDeesser = in.fmPathActive && in.fmPreemphasis && in.fmPreemphasisTime >= 0;
    // The BS.412 level stage's de-esser watches the same pre-emphasised highs.
    sw.bs412Flag = sw.useSmartDeesser;
    // The blocks behind a heard one stand aside in each block's own copy
    // (ProcessingChain::prepareThread), so no switch here is lost.
    sw.heardPlace = in.differenceButtons ? in.heardPlace : HearRecord::kNone;

    // The bandpass high-pass's refinements, all under its high-pass in
    // force: the side chains of the multiband before the band limit act as
    // if the high-pass were at the start, its corner lowered by the two
    // offsets (the larger one for the AGC-like multiband's detector); the
    // final low-pass 500 Hz above the band limit carries the high-pass again
    // as a post filter against the DC offset the processing adds, with the
    // gentle taper that keeps its artefacts down; the accurate band filters
    // replace the legacy steep high-pass.
    sw.useBandLimitFilter = in.bandpass && in.highpassPrecise;
    sw.useFrequencyLimits = highpass;
    sw.finalLowpassHighpass = highpass && in.highpassPostFilter;
    sw.frequencyLimitByBlock = highpass && in.highpassPostFilter && in.highpassPostFilterGentle;
    sw.frequencyLimitOn = highpass && in.highpassInSideChains && in.highpassLinearity != 2;
    sw.frequencyFactorA = in.sideChainOffsetBigStep;
    sw.frequencyFactorB = in.sideChainOffset;

    // Emphasis. The FM route is pre-emphasised inside the chain, before the
    // final clipping and limiting, so the multiplex carries it and its peaks
    // are controlled on the emphasised signal; its time is the settings'
    // emphasis type. An AM output with its NRSC pre-emphasis takes the fixed
    // NRSC curve, which the smart de-esser's partner switch selects.
    const bool fmPreemphasis = in.fmPathActive && in.fmPreemphasis && in.fmPreemphasisTime >= 0;
    const bool amPreemphasis = amOutput && s.am.preemphasis;
    sw.usePreEmphasis = fmPreemphasis || amPreemphasis;
    sw.smartDeesserPartner = amPreemphasis;
    // The outputs beside the emphasised route (extra output A, which the
    // normal outputs take) carry the de-emphasised signal; with nothing
    // pre-emphasised, "Reduce highs on stream" de-emphasises them by its own
    // time constant instead. The pre-emphasised streaming pass ("Pre-emphasized
    // clipping/limiting") takes its time constant while the route is emphasised.
    const bool streamHighsCut = in.streamDeemphasis && in.streamDeemphasisUs > 0.0f;
    sw.deEmphasizeOutputs = sw.usePreEmphasis || streamHighsCut;
    sw.emphasisOn = !sw.usePreEmphasis && streamHighsCut;
    sw.streamEmphasisOn = in.streamPreemphasis && in.streamPreemphasisUs > 0.0f;
    sw.emphasisTimeConstant = sw.usePreEmphasis ? in.streamPreemphasisUs : in.streamDeemphasisUs;
    // The FM transmitter pass's extra pre/de-emphasis pair around its clipping.
    sw.usePassEmphasis = in.fmPassEmphasis && in.fmPassEmphasisUs > 0.0f;
    sw.passEmphasisTimeConstant = in.fmPassEmphasisUs;
    // The separately processed left/right FM outputs (modes 4 and 5) are
    // clipped in a second pass of their own.
    sw.forceSecondOutput = sw.outputMode == 4 || sw.outputMode == 5;

    // Single-band, clipping and limiting options from their pages.
    sw.sb1UsesFinalAgc = in.singlebandAgcStyle;
    sw.clipSwitch = !in.clipperRemoveDc; // the clipper keeps the DC it causes
    sw.clipDriveSwitch = in.clipperOversampling;
    sw.secondLimiterSwitch = in.clipperOversampling;
    sw.fcModeSwitch = s.finalClipper.enabled; // the simple clipper's peak meter
    // The AM output's asymmetric modulation lets the peaks of one polarity
    // rise by its strength.
    const bool asymmetric = amOutput && s.am.asymmetryOn;
    sw.clipRatioA = asymmetric && s.am.asymmetryDirection == 0 ? s.am.asymmetryStrength : 1.0f;
    sw.clipRatioB = asymmetric && s.am.asymmetryDirection == 1 ? s.am.asymmetryStrength : 1.0f;
    // The AM output's mono fold-down runs before the final clipping, so the
    // clipper controls the peaks of the signal that goes on air.
    sw.stereoInLp2A = sw.useLateStereo;

    if (in.lowLatency)
        deriveLowLatencySwitches(sw);
    return sw;
}

void deriveLowLatencySwitches(chain::ChainSwitches& sw) {
    // The low-latency chain builds neither the bass group, the bass boost
    // and its harmonics, the bass clipper, the late low-pass pair, BS.412,
    // the loudness distortion protection, the late phase rotation, the simple
    // clipper nor the clipping section's clippers and hard limiters: their
    // switches stay off, its multibands run in mode 4 without the helper
    // flag, its passes at unity level, and its output de-emphasis works in
    // place (the monitoring output takes the block itself).
    sw.useBassPart1 = sw.useBassPart2 = sw.useBassEqualizer = false;
    sw.useHighsEnhancer = false;
    sw.useBassBoost = sw.useBassBoostSplit = sw.useBassHarmonics = false;
    sw.useBassClipper = false;
    sw.useFrequencyLimits = sw.finalLowpassHighpass = false;
    sw.frequencyLimitByBlock = sw.useBandLimitFilter = false;
    sw.useBs412 = false;
    sw.useIldp = false;
    sw.lateLevelValue = 0.0f;
    sw.useFinalPhaseRotation = false;
    sw.useFinalClipping = false;
    sw.useHardLimit = false;
    sw.stereoInLp2A = sw.stereoInLp2B = false;
    sw.usePassEmphasis = false;
    sw.outputTrim = 1.0f;
    sw.multibandFlag = false;
    sw.sharedDynamicsSetting = 4;
    sw.deEmphasisKeepsCopy = true;
}
