// The main chain's per-block switches: derived from the settings records the
// chain reads and the block configuration, published at every block start.

#include "engine/Common.h"

#include "engine/ChainSwitchDerivation.h"
#include "engine/ProcessingChain.h"
#include "engine/chain/OutputBand.h"

void Common::publishChainSwitches() {
    if (!mainChain || !chainSettings)
        return;
    constexpr auto r = std::memory_order_relaxed;
    ChainSwitchInputs in;
    in.bypass = bypass.load(r);
    in.differenceButtons = general.hearAndDifference.load(r) != 0;
    in.stageSwitch = publishedStageSwitch.load(r) != 0;
    in.fftOrder = planOrder;
    in.decimation = plan.decimation;
    in.sameFrame = plan.frameLength == plan.blockFrames;
    in.overrideActive = overrideActive;
    in.processingMode = processingMode;
    in.fmPathActive = fmPathActive.load(r);
    in.startupPeriod = startupCounter < startupLimit;
    in.fmAnalysisInput = fmAnalysisInput.load(r);
    in.fmAnalysisType = fmAnalysisType.load(r);
    in.declipHold = declipHold.load(r);
    in.bs412 = bs412On.load(r);
    in.singlebandHold = singlebandHold.load(r);
    in.stereoDelayHold = stereoDelayHold.load(r);
    in.sharedDynamics = sharedDynamicsSetting.load(r);
    in.microphoneInput = microphoneInputMode.load(r);
    in.allPhase = allPhaseOn.load(r);
    in.allStereo = allStereoOn.load(r);
    in.allBassHighs = allBassHighsOn.load(r);
    in.phaseRotationEarly = phaseRotatorEarly.load(r);
    in.fmPreemphasis = fmPreemphasisOn.load(r);
    in.fmPreemphasisTime = fmPreemphasisTime.load(r);
    in.pnrAfterDeclipper = pnrAfterDeclipper.load(r);
    in.heardPlace = heardPlace.load(r);
    in.bandpass = clipperPages.bandpassOn.load(r);
    in.highpassLinearity = clipperPages.highpassPhaseLinearMode.load(r);
    in.internalRate = plan.internalRate;
    in.lowpassBeforeProcessing = clipperPages.lowpassBeforeProcessing.load(r);
    in.advancedClipper = clipperPages.advancedClipperOn.load(r);
    in.clipperDrive = 1.0f + clipperPages.clipperDriveOffset.load(r);
    in.quickLoudness = quick.loudness.load(r);
    in.normalDrive = clipperPages.clipperNormalDrive.load(r);
    chain::ChainSwitches sw =
        deriveChainSwitches(mainChain->switches().load(), *chainSettings, in);

    // A block that could not be built is never switched on.
    ProcessingChain& c = *mainChain;
    sw.usePnr = sw.usePnr && c.pnr;
    sw.useDeclip = sw.useDeclip && c.declip;
    sw.useDequantizer = sw.useDequantizer && c.dequantizer;
    sw.useDeLossifier = sw.useDeLossifier && c.deLossifier;
    sw.useFmHiss = sw.useFmHiss && c.fmHiss;
    sw.useNoiseGate = sw.useNoiseGate && c.noiseGate;
    sw.useStereoDelay = sw.useStereoDelay && c.stereoDelay;
    sw.useReverb = sw.useReverb && c.reverb;
    sw.useChannelDelay = sw.useChannelDelay && c.channelDelay;
    sw.usePhaseRotationIir = sw.usePhaseRotationIir && c.phaseRotationIir && c.phaseRotation;
    sw.usePhaseRotationEarly = sw.usePhaseRotationEarly && c.phaseRotation;
    sw.useFinalPhaseRotation = sw.useFinalPhaseRotation && c.latePhaseRotation;
    sw.useStereo = sw.useStereo && c.stereo;
    sw.useStereo2 = sw.useStereo2 && c.stereo2;
    sw.usePhaseEqualizer = sw.usePhaseEqualizer && c.phaseEqualizer;
    sw.useStereoBoost = sw.useStereoBoost && c.stereoBoost && c.stereoBoost->splitter;
    // The phase equaliser's look-ahead delays the output while it runs; a
    // change reaches the latency at the next block start's configuration.
    const std::int32_t lookAhead = sw.usePhaseEqualizer ? c.phaseEqualizer->lookAheadSamples() : 0;
    if (lookAheadFrames.exchange(lookAhead, r) != lookAhead)
        reconfigureRequest.store(true, r);
    sw.useNdMultiband = sw.useNdMultiband && c.ndMultiband;
    sw.usePeMultiband = sw.usePeMultiband && c.peMultiband;
    sw.useStereoCompressor = sw.useStereoCompressor && c.stereoCompressorA && c.stereoCompressorB;
    sw.useLowMultiband = sw.useLowMultiband && c.lowMultiband;
    sw.useAgc = sw.useAgc && c.agc;
    sw.useAgcFirstPass = sw.useAgcFirstPass && sw.useAgc;
    sw.useAgcBass = sw.useAgcBass && c.agcBass;
    sw.useCompressor = sw.useCompressor && c.agcCompressor;
    sw.useCompressor2 = sw.useCompressor2 && c.agcCompressor2;
    sw.useAgcSectionMultiband3 = sw.useAgcSectionMultiband3 && c.agcSectionMultiband;
    sw.useHighsExciter = sw.useHighsExciter && c.highsExciter;
    sw.useMultiband2 = sw.useMultiband2 && c.multiband2;
    sw.useMultiband3 = sw.useMultiband3 && c.multiband3;
    sw.useLateMultiband3 = sw.useLateMultiband3 && c.lateMultiband3;
    sw.useSb1 = sw.useSb1 && c.singleband;
    sw.useSmartDeesser = sw.useSmartDeesser && c.smartDeesser;
    sw.useBs412 = sw.useBs412 && c.bs412;
    sw.useIldp = sw.useIldp && c.ildp;
    sw.useFinalClipping = sw.useFinalClipping && c.finalClipper;
    sw.useBassBoost = sw.useBassBoost && c.bassBoost;
    sw.useBassBoostSplit = sw.useBassBoostSplit && c.bassHarmonics[6];
    sw.useBassClipper = sw.useBassClipper && c.bassClipper && c.bassClip;
    bool immersive = false;
    for (int i = 0; i < 6; ++i)
        immersive = immersive || c.bassHarmonics[i];
    sw.useBassHarmonics = sw.useBassHarmonics && immersive;
    mainChain->switches().store(sw);
    // The band the chain's low-pass stages filter to: the audio bandwidth the
    // next block configuration allows follows it.
    lowpassFrequency.store(
        chain::outputBandOf(sw, chainSettings->lowpass, chain::feedsSecondOutput(sw)).limit, r);
    // What the pages show of the high-pass the block runs with.
    c.nonLinearHighpassHz.store(sw.useInputIir ? chainSettings->lowpass.iirFrequency : 0.0f, r);
    c.automaticHighpassNonLinear.store(sw.useInputIir && in.highpassLinearity == 0, r);
}
