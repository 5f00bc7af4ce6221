// The main chain's per-block switches: derived from the settings records the
// chain reads and the block configuration, published at every block start.

#include "engine/Common.h"

#include "engine/ChainSwitchDerivation.h"
#include "engine/ProcessingChain.h"
#include "engine/chain/OutputBand.h"

namespace {

/// The instance's settings the derivation reads, as they stand now (relaxed
/// atomics: each value stands on its own). The block geometry and the
/// entry's own state are the caller's.
ChainSwitchInputs settingsInputs(const Common& c) {
    constexpr auto r = std::memory_order_relaxed;
    ChainSwitchInputs in;
    in.bypass = c.bypass.load(r);
    // The control holds a number here, and any value other than 0 counts as on; the stage switch
    // below is read the same way.
    in.differenceButtons = c.general.hearAndDifference.load(r) != 0;
    in.stageSwitch = c.publishedStageSwitch.load(r) != 0;
    in.fmPathActive = c.fmPathActive.load(r);
    in.fmAnalysisInput = c.fmAnalysisInput.load(r);
    in.fmAnalysisType = c.fmAnalysisType.load(r);
    in.declipHold = c.declipHold.load(r);
    in.bs412 = c.bs412On.load(r);
    in.singlebandHold = c.singlebandHold.load(r);
    in.stereoDelayHold = c.stereoDelayHold.load(r);
    in.sharedDynamics = c.general.blockHeavyProcessing.load(r);
    in.microphoneInput = c.microphoneInputMode.load(r);
    in.allPhase = c.allPhaseOn.load(r);
    in.allStereo = c.allStereoOn.load(r);
    in.allBassHighs = c.allBassHighsOn.load(r);
    in.phaseRotationEarly = c.phaseRotatorEarly.load(r);
    in.fmPreemphasis = c.fmPreemphasisOn.load(r);
    in.fmPreemphasisTime = c.fmPreemphasisTime.load(r);
    in.pnrAfterDeclipper = c.pnrAfterDeclipper.load(r);
    in.heardPlace = c.heardPlace.load(r);
    const Common::BandpassAndClipperSettings& pages = c.clipperPages;
    in.bandpass = pages.bandpassOn.load(r);
    in.highpassLinearity = pages.highpassPhaseLinearMode.load(r);
    in.lowpassBeforeProcessing = pages.lowpassBeforeProcessing.load(r);
    in.advancedClipper = pages.advancedClipperOn.load(r);
    // The page stores the drive as an offset from unity: an offset of 0 gives a factor of 1.0,
    // 0.25 gives 1.25 and -0.5 gives 0.5.
    in.clipperDrive = 1.0f + pages.clipperDriveOffset.load(r);
    in.quickLoudness = c.quick.loudness.load(r);
    in.normalDrive = pages.clipperNormalDrive.load(r);
    in.highpassPrecise = pages.highpassPreciseFilter.load(r);
    in.highpassInSideChains = pages.highpassInSideChains.load(r);
    in.sideChainOffset = pages.highpassSideChainOffset.load(r);
    in.sideChainOffsetBigStep = pages.highpassSideChainOffsetBigStep.load(r);
    in.highpassPostFilter = pages.highpassPostFilter.load(r);
    in.highpassPostFilterGentle = pages.highpassPostFilterAvoidArtifacts.load(r);
    in.streamPreemphasis = pages.spikeProtectionPreemphasis.load(r);
    in.streamPreemphasisUs = pages.spikeProtectionEmphasis.load(r);
    in.streamDeemphasis = pages.streamingDeemphasis.load(r);
    in.streamDeemphasisUs = pages.streamingEmphasis.load(r);
    in.fmPassEmphasis = c.fmTransmitter.spikePreemphasisOn.load(r);
    in.fmPassEmphasisUs = c.fmTransmitter.spikePreemphasisTime.load(r);
    in.singlebandAgcStyle = pages.singlebandAgcStyle.load(r);
    in.clipperOversampling = pages.clipperOversampling.load(r);
    in.clipperRemoveDc = pages.clipperRemoveDc.load(r);
    // Fields not set above, such as the FFT order, the rate, the start-up state and the AGC forms,
    // still hold their defaults here. Both publishing methods fill them in before they derive.
    return in;
}

/// A block that could not be built (or that `c`'s layout leaves out) is
/// never switched on.
void gateBuiltBlocks(const ProcessingChain& c, chain::ChainSwitches& sw) {
    // Each line can only clear a switch, never set one. After this pass a switch that is still on
    // also promises that its block exists, so code behind it may use the pointer without another
    // test.
    sw.usePnr = sw.usePnr && c.pnr;
    sw.useDeclip = sw.useDeclip && c.declip;
    sw.useDequantizer = sw.useDequantizer && c.dequantizer;
    sw.useDeLossifier = sw.useDeLossifier && c.deLossifier;
    sw.useFmHiss = sw.useFmHiss && c.fmHiss;
    sw.useNoiseGate = sw.useNoiseGate && c.noiseGate;
    sw.useStereoDelay = sw.useStereoDelay && c.stereoDelay;
    sw.useReverb = sw.useReverb && c.reverb;
    sw.useChannelDelay = sw.useChannelDelay && c.channelDelay;
    // The IIR form needs two objects, its own and the shared phase rotation; the early form needs
    // only the shared one, and the final rotation has an object of its own.
    sw.usePhaseRotationIir = sw.usePhaseRotationIir && c.phaseRotationIir && c.phaseRotation;
    sw.usePhaseRotationEarly = sw.usePhaseRotationEarly && c.phaseRotation;
    sw.useFinalPhaseRotation = sw.useFinalPhaseRotation && c.latePhaseRotation;
    sw.useStereo = sw.useStereo && c.stereo;
    sw.useStereo2 = sw.useStereo2 && c.stereo2;
    sw.usePhaseEqualizer = sw.usePhaseEqualizer && c.phaseEqualizer;
    // The splitter lives inside the boost block, so the block's pointer has to be tested first.
    sw.useStereoBoost = sw.useStereoBoost && c.stereoBoost && c.stereoBoost->splitter;
    sw.useNdMultiband = sw.useNdMultiband && c.ndMultiband;
    sw.usePeMultiband = sw.usePeMultiband && c.peMultiband;
    sw.useStereoCompressor = sw.useStereoCompressor && c.stereoCompressorA && c.stereoCompressorB;
    sw.useLowMultiband = sw.useLowMultiband && c.lowMultiband;
    sw.useAgc = sw.useAgc && c.agc;
    // This reads the AGC switch as the line above left it, so the order matters: without an AGC
    // block the first pass goes off too.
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
    // The split boost depends on entry 6 of the harmonics array alone; entries 0 to 5 are judged
    // together below.
    sw.useBassBoostSplit = sw.useBassBoostSplit && c.bassHarmonics[6];
    sw.useBassClipper = sw.useBassClipper && c.bassClipper && c.bassClip;
    bool immersive = false;
    for (int i = 0; i < 6; ++i)
        immersive = immersive || c.bassHarmonics[i];
    // One built block among the six is enough to keep the switch. With only entry 3 present it
    // stays as derived; with none present it is cleared.
    sw.useBassHarmonics = sw.useBassHarmonics && immersive;
}

} // namespace

void Common::publishChainSwitches() {
    // Without a chain or its settings nothing is stored, so the switches, the look-ahead and the
    // low-pass frequency keep their last published values.
    if (!mainChain || !chainSettings)
        return;
    constexpr auto r = std::memory_order_relaxed;
    ChainSwitchInputs in = settingsInputs(*this);
    in.fftOrder = planOrder;
    in.decimation = plan.decimation;
    // True when the chain's internal frame is as long as the block it is fed.
    in.sameFrame = plan.frameLength == plan.blockFrames;
    in.overrideActive = overrideActive;
    in.processingMode = processingMode;
    // The start-up period ends as soon as the counter reaches the limit: with a limit of 10, a
    // count of 9 is still inside it and 10 is not.
    in.startupPeriod = startupCounter.load(r) < startupLimit;
    in.internalRate = plan.internalRate;
    if (const ::AgcMultiband* agc = mainChain->agc.get())
        in.agcForms = agc->forms;
    // These two values are also what the second chain's derivation reads, so it follows the mode
    // and start-up state published here. Without an override the mode goes out as 1, whatever the
    // member holds.
    mainProcessingMode.store(overrideActive ? processingMode : 1, r);
    mainStartupPeriod.store(in.startupPeriod, r);
    // The derivation is given the switches now in force along with the new inputs. Those are the
    // gated ones from the previous call, because only gated switches are ever stored.
    chain::ChainSwitches sw =
        deriveChainSwitches(mainChain->switches().load(), *chainSettings, in);

    ProcessingChain& c = *mainChain;
    // Gating has to come before the look-ahead is read below, since that read goes through the
    // equaliser's pointer whenever its switch is on.
    gateBuiltBlocks(c, sw);
    // The phase equaliser's look-ahead delays the output while it runs; a
    // change reaches the latency at the next block start's configuration.
    const std::int32_t lookAhead = sw.usePhaseEqualizer ? c.phaseEqualizer->lookAheadSamples() : 0;
    // The exchange returns the previous look-ahead, so a reconfiguration is requested only on a
    // change. Going from 0 to 512 frames raises one request; the next call finds 512 already there
    // and raises none. Switching the equaliser off brings the value back to 0 and counts as a
    // change as well.
    if (lookAheadFrames.exchange(lookAhead, r) != lookAhead)
        reconfigureRequest.store(true, r);
    // Stored only once derivation and gating are both done, so a reader of the published switches
    // does not meet one whose block is absent.
    mainChain->switches().store(sw);
    // The band the chain's low-pass stages filter to: the audio bandwidth the
    // next block configuration allows follows it.
    lowpassFrequency.store(
        chain::outputBandOf(sw, chainSettings->lowpass, chain::feedsSecondOutput(sw)).limit, r);
    // What the pages show of the high-pass the block runs with.
    c.nonLinearHighpassHz.store(sw.useInputIir ? chainSettings->lowpass.iirFrequency : 0.0f, r);
    // Reported only while the input IIR runs and the linearity mode is 0; any other mode, or a
    // stopped filter, shows false.
    c.automaticHighpassNonLinear.store(sw.useInputIir && in.highpassLinearity == 0, r);
}

// Runs the same derivation for the second chain, with the geometry passed in by the caller and the
// chain's own settings records. The instance-wide switches come from the same source as the main
// chain's, so a change to one of them reaches both chains.
void Common::publishSecondChainSwitches(int order, int decimation, float rate) {
    if (!secondChain || !secondChainSettings)
        return;
    constexpr auto r = std::memory_order_relaxed;
    ChainSwitchInputs in = settingsInputs(*this);
    in.fftOrder = order;
    in.decimation = decimation;
    in.sameFrame = true; // its internal frame is its block
    // The override is always on here, so that the mode taken from the main chain on the next line
    // is handed over as an override. That mode is already 1 when the main chain has no override of
    // its own.
    in.overrideActive = true;
    in.processingMode = mainProcessingMode.load(r);
    in.startupPeriod = mainStartupPeriod.load(r);
    in.internalRate = rate;
    // Only this chain asks for low latency; the main chain's inputs leave the field at its
    // default.
    in.lowLatency = true;
    if (const ::AgcMultiband* agc = secondChain->agc.get())
        in.agcForms = agc->forms;
    // The previous switches must be this chain's own, not the main chain's, because the derivation
    // starts from what this chain last ran with.
    chain::ChainSwitches sw =
        deriveChainSwitches(secondChain->switches().load(), *secondChainSettings, in);
    gateBuiltBlocks(*secondChain, sw);
    // Nothing else is published from here: the look-ahead, the low-pass frequency and the
    // high-pass display follow the main chain alone.
    secondChain->switches().store(sw);
}
