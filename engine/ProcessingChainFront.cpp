// The main stage's entry: the preamble and the front stages (input IIR
// filter and phase rotation, stereo, stereo delay and reverb, channel delay
// with the block gain, ND multiband, phase equaliser and PE multiband).

#include "engine/ProcessingChainStages.h"
#include "engine/chain/OutputBand.h"
#include "platform/Fft.h"

#include <cmath>

using namespace chain;

namespace {

/// The dither's generator: a linear congruential step per sample, 16 bits used.
inline std::uint32_t nextDither(std::uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the new
    // state is 1103527590 and the value returned is 16838.
    state = state * 1103515245u + 12345u;
    // The upper half is returned because the low bits of a generator with a power-of-two modulus
    // repeat after very short periods.
    return (state >> 16) & 0xFFFFu;
}

} // namespace

// Runs one block through the main stage on thread slot t, working in place on planes. The Block
// built here carries the caller's pointers and the decisions of preamble() from stage to stage, so
// it must not outlive the call. The order of the calls is the signal path; the bass enhancer and
// highs stages are called at three places, told apart by the index 0, 1 or 2.
void ProcessingChain::process(int t, float* micPlanes, float* planes, float* extraOutputA,
                              bool& extraOutputAWritten, float* extraOutputB,
                              bool& extraOutputBWritten, const char*& stageLabel) {
    // Cleared ahead of the early return, so a call that does nothing still reports output B as
    // unwritten.
    extraOutputBWritten = false;
    ChainThreadState* ts = state_[t].get();
    // Without a thread state, a frame or settings the planes stay as they came in. The index t
    // itself is not checked, so it must be a valid slot.
    if (!ts || !ts->frame || !settings) {
        return;
    }
    Block b(*this, t, *ts, stageLabel);
    b.planes = planes;
    b.micPlanes = micPlanes;
    b.extraA = extraOutputA;
    b.extraB = extraOutputB;
    b.extraAWritten = &extraOutputAWritten;
    b.extraBWritten = &extraOutputBWritten;

    // Has to come first: the stages read the block's mode, band limit and flags, which are set
    // there.
    preamble(b);
    frontStages(b);
    microphoneChain(b);
    stepsBeforeAgc(b);
    agcStages(b);
    equalizerPlaceOne(b);
    bassEnhancerStage(b, 0);
    highsStage(b, 0);
    multibandStages(b);
    bassEnhancerStage(b, 1);
    highsStage(b, 1);
    lateMultibandStage(b);
    bassEnhancerStage(b, 2);
    highsStage(b, 2);
    lateStages(b);
    clippingStages(b);
    endStage(b);
}

// Turns the switches and settings into per-block decisions before any audio is touched. Values
// stored in the Block belong to this block; the chain members written here are overwritten by the
// next call.
void ProcessingChain::preamble(Block& b) {
    const ChainSwitches& sw = b.sw;
    const LowpassSettings& l = b.s.lowpass;
    b.reverse = false;
    // Bypass replaces the chosen output mode by 6, so modeIsSix is true for a bypassed block too,
    // and endModeFlag is then false.
    b.effectiveMode = sw.bypass ? 6 : sw.outputMode;
    const int mode = b.effectiveMode;
    b.modeIsFour = mode == 4 && !sw.bypass;
    b.secondOutputActive = feedsSecondOutput(sw);
    secondOutputOfBlock = b.secondOutputActive;
    b.endModeFlag = mode == 5 || (mode == 3 && !sw.deEmphasizeOutputs);
    b.preEmphasisOn = sw.usePreEmphasis;
    b.modeIsSix = mode == 6;

    const OutputBand band = outputBandOf(sw, l, b.secondOutputActive);
    const float limit = band.limit;
    b.bandLimitActive = band.active;
    if (::OutputFilter* lowpass = b.ts.threadLowpass.get()) {
        // The cutoff lies 100 Hz above the band limit but not above half the sample rate. At 48000
        // Hz a limit of 15000 gives 15100, while a limit of 24000 is held at 24000.
        lowpass->settings->cutoffHz = std::min(b.frame.sampleRate * 0.5f, limit + 100.0f);
    }
    b.outputBandLimit = limit;
    outputBandLimit = limit;

    b.interleaved = b.claim();

    const bool anyBandBlock = sw.useMultiband2 || sw.useMultiband3 || sw.useLateMultiband3 ||
                              sw.usePeMultiband || sw.useAgcSectionMultiband3 || sw.useIldp ||
                              sw.useBassBoost;
    // A limit of 100000 or more counts as no band limit, both here and for bandLimited below.
    const bool bandLimitFilter = limit < 100000.0f && b.bandLimitActive && sw.useBandLimitFilter;
    const bool multibandAgc = sw.useAgc && agc && agc->splitsBands();
    // The order must exceed 10, so an FFT of 1024 points or fewer leaves this off whatever the
    // switches say; 2048 points is the smallest size that qualifies.
    b.sideActive =
        !sw.bypass && b.fftOrder > 10 && (anyBandBlock || bandLimitFilter || multibandAgc);
    const ZiduVoVizaVeruSettings& bass = b.s.bassEnhancer;
    // Setting one of these active bass stages to its difference signal switches sideActive off
    // again, even if the conditions above were met.
    if ((sw.useBassBoostSplit && bassBoost && b.s.bassBoost.difference) ||
        (sw.useBassPart1 && bass.band1.difference) || (sw.useBassPart2 && bass.band2.difference) ||
        (sw.useBassClipper && bassClipper && b.s.bassClipper.difference)) {
        b.sideActive = false;
    }
    // -1 marks a missing bass clipper, whatever location the settings hold.
    b.bassClipperPosition = bassClipper ? b.s.bassClipper.location : -1;
    b.bandLimited = limit < 100000.0f;
    b.lowpassFlagB = l.flagB;
    // The high-pass difference is heard here while the high-pass runs as the
    // band filters' taper (the IIR high-pass hears its own at its stage).
    b.lowpassFlagC = l.difference && sw.mainBandLimitOn ? sw.useLinearHighpass : false;
}

// Rotates the phase by multiplying the spectrum of each channel in place: forward FFT, one complex
// product per bin, inverse FFT.
void ProcessingChain::phaseRotationFft(Block& b, PhaseRotation& r) {
    const int order = b.fftOrder;
    const platform::FftSpec* spec = platform::fftSpec(order);
    // Without an FFT spec or work buffer, or above 4096 points, the block passes through
    // unrotated.
    if (!spec || !b.ts.fftA.work || order > 12) {
        return;
    }
    const int size = 1 << order;
    // Sample rate and geometry go in before the coefficients are updated, so the tables read below
    // match this block's bins.
    r.sampleRate = b.frame.sampleRate;
    r.setFftGeometry(order);
    r.updateCoefficients();
    b.channelLoop([&](int c) {
        float* x = b.plane(b.planes, c);
        platform::fftForwardInPlace(spec, x, b.ts.fftA.work);
        // Every bin but the Nyquist bin times the conjugate of its coefficient.
        for (int k = 0; k < size / 2; ++k) {
            // Both parts are copied first, since each of the two results needs both old values.
            const float re = x[2 * k];
            const float im = x[2 * k + 1];
            const float cs = r.cosTable[k];
            const float sn = r.sinTable[k];
            // This is (re + i·im)(cs - i·sn) written out. With cs = 0 and sn = 1, a bin of 1 + 0i
            // becomes 0 - 1i, a quarter turn backwards with its magnitude kept.
            x[2 * k] = cs * re + sn * im;
            x[2 * k + 1] = cs * im - sn * re;
        }
        platform::fftInverseInPlace(spec, x, b.ts.fftA.work);
    });
}

// Applies the front stages to the planes in a fixed order, a stage being skipped when its switch
// is off or its object is absent. The reverse flag is handed by pointer through many of them and
// reset to false after others, such as the multibands, which do not take it.
void ProcessingChain::frontStages(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    auto recordPair = [&](OldSamples* left, OldSamples* right) {
        b.record(left, planes);
        // With one channel the index becomes 0, so the right tap records the same plane as the
        // left instead of reading past the last channel.
        b.record(right, b.plane(planes, std::min(1, b.channels - 1)));
    };

    setLabel(b, "Chain_HQ PC II");
    b.inputIirCorner = 0.0f;
    if (sw.useInputIir && !sw.bypass && inputIirFilter) {
        // capture() takes the stage's difference switch before the planes change, and output()
        // follows once the stage is done. Later stages use the same bracket, so keep the pair
        // around any code moved here.
        b.capture(planes, s.lowpass.difference);
        inputIirFilter->cornerHz = s.lowpass.iirFrequency;
        inputIirFilter->process(b.frame, planes, b.channels, &b.reverse);
        b.output(planes, 1.0f);
        b.inputIirCorner = s.lowpass.iirFrequency;
    }
    // Both objects are needed because the IIR version takes its settings from phaseRotation.
    const bool usePhaseIir = sw.usePhaseRotationIir && phaseRotationIir && phaseRotation;
    const bool noPhaseStep = !sw.usePhaseRotationEarly && !sw.useFinalPhaseRotation;
    if ((usePhaseIir || noPhaseStep) && !sw.bypass) {
        b.record(taps.phaseTapBefore, planes);
    }
    if (usePhaseIir && !sw.bypass) {
        phaseRotationIir->process(ts.fftA, b.frame, planes, b.channels, *phaseRotation, &b.reverse);
    }
    if (usePhaseIir || noPhaseStep) {
        b.record(taps.phaseTapAfter, planes);
    }
    // Dither: far below the 16-bit step, it keeps silent blocks out of the
    // denormal range of the filters that follow. Runs also when bypassed.
    for (int i = 0; i < b.n; ++i) {
        // The factor maps 0..65535 to 0..about 1e-9, so the added value is not negative. One value
        // is drawn per sample and shared by the channels, which leaves the difference between left
        // and right practically untouched.
        const float d = static_cast<float>(nextDither(ts.ditherState)) * 1.5258789e-14f;
        for (int c = 0; c < b.channels; ++c) {
            b.plane(planes, c)[i] += d;
        }
    }
    b.reverse = false;
    orderPoint(b, 14);

    setLabel(b, "Chain_HQ PC PR ETC");
    const bool early = sw.usePhaseRotationEarly && phaseRotation;
    if (early) {
        // The taps are recorded under bypass as well; with the rotation skipped, both then hold
        // the same signal.
        b.record(taps.phaseTapBefore, planes);
    }
    if (early && !sw.bypass) {
        phaseRotationFft(b, *phaseRotation);
    }
    if (early) {
        b.record(taps.phaseTapAfter, planes);
    }
    if (sw.usePhaseFilter && !s.lowpass.flagB && !sw.bypass && ts.phaseFilter) {
        ::OutputFilter& f = *ts.phaseFilter;
        f.sampleRate = b.frame.sampleRate;
        f.setFftOrder(b.fftOrder);
        // The cutoff keeps 250 Hz above the output band and does not drop below 16000. A limit of
        // 15000 gives 16000, a limit of 20000 gives 20250.
        f.settings->cutoffHz = std::max(b.outputBandLimit + 250.0f, 16000.0f);
        f.processChannels(ts.fftA, planes, b.channels, &b.reverse);
    }
    recordPair(taps.phaseFilterTapL, taps.phaseFilterTapR);

    setLabel(b, "Chain_HQ PC ST");
    if (sw.useStereo && !sw.bypass && stereo) {
        b.capture(planes, s.stereo.difference);
        if (b.channels >= 2) {
            stereo->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, s.stereo.phaseLimitOn,
                            &b.reverse, 0);
        }
        b.output(planes, 1.0f);
    }
    recordPair(taps.stereoTapL, taps.stereoTapR);
    if (sw.useStereoBoost && !sw.bypass && stereoBoost) {
        if (b.channels >= 2) {
            // The boost values are derived from the multiband 2 settings, so a change there also
            // alters this stage.
            const StereoBoostSettings boost = chain::stereoBoostValues(s.multiband2);
            stereoBoost->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, boost);
        }
        b.reverse = false;
    }
    if (sw.useStereo2 && !sw.bypass && stereo2) {
        b.capture(planes, s.stereo2.difference);
        if (b.channels >= 2) {
            stereo2->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, 1, &b.reverse, 0);
        }
        b.output(planes, 1.0f);
    }
    const StereoSettings& st2 = s.stereo2;
    // Phase 0 and boost 1 are neutral, with a tolerance of 0.005. A boost of 1.004 at phase 0 is
    // left out, 1.01 is applied.
    const bool sideAdjust = st2.sideOn && (std::fabs(st2.sidePhase) > 0.005f ||
                                           std::fabs(st2.sideBoost - 1.0f) > 0.005f);
    // The side adjustment can run with useStereo2 off. With it on, the capture and output bracket
    // runs even if the side settings are neutral.
    if ((sideAdjust || sw.useStereo2) && !sw.bypass && stereo2) {
        b.capture(planes, Stereo::kSideDifference);
        if (b.channels >= 2 && sideAdjust) {
            stereo2->adjustSide(ts.fftA, ts.bigBuffer[0], b.frame, planes, st2.sidePhase,
                                st2.sideBoost);
        }
        b.output(planes, 1.0f);
    }

    setLabel(b, "Chain_HQ PC SD");
    if (sw.useStereoDelay && b.channels >= 2 && !sw.bypass && stereoDelay) {
        b.capture(planes, s.stereoDelay.difference);
        stereoDelay->process(ts.fftA, b.frame, planes);
        b.output(planes, 1.0f);
    }
    if (sw.useReverb && reverb) {
        b.capture(planes, s.reverb.hearDifference);
        if (b.channels >= 2) {
            reverb->process(ts.fftA, b.frame, planes, b.channels, &b.reverse, true);
        }
        b.output(planes, 1.0f);
    }

    setLabel(b, "Chain_HQ PC DL");
    // The block must be at least as long as both overlaps together; a shorter one passes
    // undelayed.
    if (sw.useChannelDelay && b.channels >= 2 && b.n >= b.frame.overlap + b.frame.normOverlap &&
        !sw.bypass && channelDelay) {
        channelDelay->process(b.frame, planes);
    }
    recordPair(taps.delayTapL, taps.delayTapR);
    if (sw.blockGain != 1.0f && !sw.bypass) {
        b.scale(planes, sw.blockGain);
    }
    orderPoint(b, 15);
    b.frequencyLimitA = 0.0f;
    b.frequencyLimitB = 0.0f;
    if (sw.useFrequencyLimits && sw.useBandLimitFilter && sw.frequencyLimitByBlock &&
        sw.frequencyLimitOn) {
        // r is twice the hop over the block length, capped at 1. A hop of 1024 in a block of 4096
        // gives 0.5, so factor A is weighted by 0.25 and factor B by 0.5 before being subtracted
        // from the IIR frequency.
        const float r =
            std::min(2.0f * static_cast<float>(b.frame.hop) / static_cast<float>(b.n), 1.0f);
        // The floor at 0 keeps a large factor from producing a negative frequency.
        b.frequencyLimitA = std::max(s.lowpass.iirFrequency - r * r * sw.frequencyFactorA, 0.0f);
        b.frequencyLimitB = std::max(s.lowpass.iirFrequency - r * sw.frequencyFactorB, 0.0f);
    }

    setLabel(b, "Chain_HQ PC ND");
    if (sw.useNdMultiband && !sw.bypass && ndMultiband) {
        b.capture(planes, s.ndMultiband.difference);
        // speechDetected is the value processInput() left in this thread state; it is 0 when voice
        // detection did not run.
        b.prepareMultiband(*ndMultiband, b.frequencyLimitA, true, ts.speechDetected, true);
        ndMultiband->difference = s.ndMultiband.difference;
        ndMultiband->process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        b.reverse = false;
        b.output(planes, 1.0f);
    }
    b.record(taps.ndTap, planes);
    orderPoint(b, 16);
    // The movable bass blocks' places, latched once per block; the previous
    // block's places tell a block that moved earlier to wait for it.
    b.bassHarmonicsLocation = s.bassHarmonics.placeInChain;
    // exchange() stores this block's place and returns the preceding one in a single step, so the
    // result depends on blocks arriving here in order.
    b.previousBassHarmonicsLocation = lastBassHarmonicsLocation.exchange(b.bassHarmonicsLocation);
    b.bassBoostLocation = s.bassBoost.location;
    b.previousBassBoostLocation = lastBassBoostLocation.exchange(b.bassBoostLocation);
    if (b.bassHarmonicsLocation == 0 && sw.useBassHarmonics && bassHarmonics[0] && !sw.bypass) {
        b.capture(planes, s.bassHarmonics.difference);
        // The planes were already multiplied by blockGain above, so the meter is given the same
        // factor.
        bassHarmonics[0]->meterGain = sw.blockGain;
        bassHarmonics[0]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse, 3);
        b.output(planes, 1.0f);
    }

    setLabel(b, "Chain_HQ PC PE");
    if (sw.usePhaseEqualizer && !sw.bypass && phaseEqualizer) {
        phaseEqualizer->process(ts.fftB, b.frame, planes, &b.reverse, b.channels);
    }
    if (sw.usePeMultiband && !sw.bypass && peMultiband) {
        // Takes the same limit and speech value as the ND multiband, so a change to
        // frequencyLimitA affects both.
        b.prepareMultiband(*peMultiband, b.frequencyLimitA, true, ts.speechDetected, true);
        peMultiband->process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        b.reverse = false;
    }
    orderPoint(b, 17);
}
