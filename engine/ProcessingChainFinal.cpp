// The main stage's last stretch: the output low-passes, the single-band
// stages, ICN, the fourth equaliser place, BS.412, the loudness distortion
// protection, the late phase rotation and stereo, the emphasis set-up, the
// final clipping and limiting passes and the end stage.

#include "dsp/FrameHelpers.h"
#include "dsp/OverlapWindows.h"
#include "engine/ProcessingChainStages.h"

#include <cmath>

using namespace chain;

namespace {

/// Settings of a final low-pass: 500 Hz above the band limit, with the
/// high-pass and steepness the switches ask for.
void setUpFinalLowpass(::OutputFilter& f, const OverlapFrame& frame, const ChainSwitches& sw,
                       float bandLimit, float highpassFrequency) {
    f.sampleRate = frame.sampleRate;
    f.setFftOrder(frame.order);
    f.settings->cutoffHz = bandLimit + 500.0f;
    f.settings->highPassHz = highpassFrequency;
    // These settings live in the filter object between calls, and the caller hands in either of
    // two filters, so the whole set is written again before a run. The steep slope is chosen when
    // the band-limit filter switch is off.
    f.settings->highPassOn = sw.finalLowpassHighpass;
    f.settings->highPassSmooth = sw.frequencyLimitByBlock;
    f.settings->highPassSteep = !sw.useBandLimitFilter;
    f.settings->steepBinOffset = fixed::kHighpassSteepBins;
}

/// The pass limiters' ceiling under full scale. A steady tone that the
/// clipper drives into the limiter sits at the limiter's ceiling, and the
/// limiter measures its peaks on its own 4x interpolation of the block, which
/// the routes' conversion to their rates follows only to about 0.01 %: the
/// 0.2 % keeps such a tone's peaks on the multiplex under 99.9 %.
constexpr float kLimiterHeadroom = 0.998f;

/// The clipper's per-call fields of a clipping pass (in field order).
void setClipFields(Clip& c, const ChainSwitches& sw, bool firstPass, float clipUpperFactor,
                   float clipLowerFactor, bool unityUpperChannel2) {
    // The same Clip object serves several runs within a block and keeps its fields between them.
    // This helper does not touch cutoffEnabled, cutoffHz, extraEqOn or emphasisKey, so a caller
    // has to set the ones its run depends on, or the run takes over what the run before left
    // there.
    c.useHelperThreads = sw.multibandFlag;
    c.keepDc = sw.clipSwitch;
    c.sideGainScale = sw.clipValue;
    c.metersEnabled = firstPass;
    c.stereoLink = firstPass && fixed::kFirstPassClipOption;
    c.sideLimitLevel = static_cast<float>(sw.clipInteger);
    c.refineAllowed = fixed::kSecondClipOption;
    // All three conditions must hold: the extended refinement belongs to the first pass, needs the
    // plain refinement option and is tied to the smart de-esser switch.
    c.extendedRefine = firstPass && fixed::kSecondClipOption && sw.useSmartDeesser;
    c.unityUpperChannel2 = unityUpperChannel2;
    c.clipUpperFactor = clipUpperFactor;
    c.clipLowerFactor = clipLowerFactor;
    c.clipMode = sw.sharedDynamicsSetting;
}

/// Every sample made finite: not a number or outside (-4e27, 4e27) becomes 0,
/// and nothing stays below -3.9e27.
void makeFinite(float* x, int n) {
    for (int i = 0; i < n; ++i) {
        const float v = x[i];
        // Both comparisons are false for a value that is not a number, so it takes the 0 branch
        // together with the infinities; this relies on a build that keeps IEEE comparison rules.
        // For example 5e27 becomes 0, -3.95e27 passes the range test and is lifted to -3.9e27, and
        // 0.5 stays as it is.
        x[i] = (v > -4.0e27f && v < 4.0e27f) ? std::max(v, -3.9e27f) : 0.0f;
    }
}

} // namespace

// Works on the block's planes in place. Stages that need interleaved stereo convert into
// b.interleaved and back, then clear b.reverse by hand because they have no pointer to it, while
// the planar spectral stages get its address and can update it themselves. In this function each
// b.capture has its b.output on the same buffer after the stage, so an early exit between the two
// would break the pair. The block leaves with pre-emphasis applied if that is switched on, and
// clippingStages works on that signal.
void ProcessingChain::lateStages(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    const LowpassSettings& l = s.lowpass;

    setLabel(b, "Chain_HQ PC LP ETC");
    // p asks for the band limit here and q for the high-pass part. Either one sets lowpassF, which
    // later holds back the deferred final low-pass and the band filter after the clipper.
    const bool p = b.bandLimited && b.lowpassFlagB;
    const bool q = b.lowpassFlagC;
    b.lowpassF = p || q;
    if (b.bandLimited && b.bandLimitActive && !sw.bypass && ts.bandLimitFilter) {
        ::OutputFilter& f = *ts.bandLimitFilter;
        b.capture(planes, b.lowpassF);
        f.sampleRate = b.frame.sampleRate;
        f.setFftOrder(b.fftOrder);
        // With q alone the cutoff goes to 100 kHz, above half of a 48, 96 or 192 kHz sample rate,
        // so that only the high-pass acts. With p alone it is the output band limit and the next
        // test but one keeps the high-pass off. With both or neither, the band limit applies and
        // the high-pass follows its switch.
        f.settings->cutoffHz = q && !p ? 100000.0f : b.outputBandLimit;
        f.settings->highPassHz = l.iirFrequency;
        f.settings->highPassOn = sw.useLinearHighpass && (q || !p);
        f.settings->highPassSmooth = sw.frequencyLimitByBlock;
        f.processChannels(ts.fftA, planes, b.channels, &b.reverse);
        if (b.sideActive && !b.lowpassF) {
            // The side signal gets an order flag of its own, so that filtering it cannot change
            // b.reverse, which describes the main planes. The high-pass is turned off for this
            // run, while the cutoff stays as set for the main signal.
            std::uint8_t sideOrder = 0;
            f.settings->highPassOn = 0;
            f.processChannels(ts.fftA, b.sideBuffer, b.channels, &sideOrder);
        }
        b.output(planes, 1.0f);
    }
    b.finalLowpassDeferred = false;
    if (b.bandLimitActive && sw.useFrequencyLimits && b.bandLimited && sw.finalLowpassHighpass &&
        !sw.bypass && ts.finalLowpass[0]) {
        ::OutputFilter& f = *ts.finalLowpass[0];
        setUpFinalLowpass(f, b.frame, sw, b.outputBandLimit, l.iirFrequency);
        // The final low-pass runs here only when the single-band stage is on and the loudness
        // distortion protection is off. In the other cases it is put off until after the
        // protection stage, where finalLowpass[1] does the work instead of finalLowpass[0].
        if (!sw.useSb1 || sw.useIldp) {
            b.finalLowpassDeferred = true;
        } else {
            f.processChannels(ts.fftA, planes, b.channels, &b.reverse);
            if (b.sideActive) {
                std::uint8_t sideOrder = 0;
                f.processChannels(ts.fftA, b.sideBuffer, b.channels, &sideOrder);
            }
        }
    }
    orderPoint(b, 28);
    // The bass clipper has two possible places: position 1 ahead of the single-band stages and
    // position 0 after the late phase rotation. The position test lets a block through at one of
    // them at most. Both calls lie between order points 28 and 29, and a new call place should
    // stay inside that stretch, since bassClipper belongs to the chain and is not one of the
    // thread's own objects.
    auto bassClipperAt = [&](int position) {
        if (sw.useBassClipper && bassClipper && b.fftOrder >= 8 &&
            b.bassClipperPosition == position && !sw.bypass) {
            b.capture(planes, s.bassClipper.difference);
            bassClipper->process(ts.fftB, b.jobs, b.frame, ts.workBuffer, planes, b.channels,
                                 &b.reverse, bassClip.get());
            b.output(planes, 1.0f);
        }
    };
    bassClipperAt(1);

    setLabel(b, "Chain_HQ PC SB1");
    if (sw.useSb1 && !sw.bypass && b.interleaved) {
        // The switch picks the engine and the two conditions exclude each other. If the chosen
        // engine does not exist the stage is skipped; it does not fall back to the other one.
        const bool finalAgc = sw.sb1UsesFinalAgc && singlebandAgc;
        const bool plain = !sw.sb1UsesFinalAgc && singleband;
        if (finalAgc || plain) {
            b.capture(planes, s.singleband.difference);
            planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
            if (finalAgc) {
                singlebandAgc->process(ts.fftA, b.frame, b.interleaved, b.n);
            } else {
                // A frame may come without windows, in which case the stage is handed null for
                // each of the three window pointers.
                const OverlapWindows* w = b.frame.windows;
                singleband->process(b.frame.overlap, b.frame.wideOverlap,
                                    w ? w->synthesis() : nullptr,
                                    w ? w->regularisedInverseWindow() : nullptr,
                                    w ? w->heavyOverlapWindow() : nullptr, b.interleaved, b.n);
            }
            b.reverse = false;
            interleavedStereoToPlanar(b.interleaved, planes, b.channels, b.n);
            // The AGC variant is put out at unity, whereas the plain stage has its maximum volume
            // applied as output gain here.
            b.output(planes, finalAgc ? 1.0f : s.singleband.maximumVolume);
        }
    }

    setLabel(b, "Chain_HQ PC SB2");
    if (sw.useSb2 && !sw.bypass && singlebandCompressor) {
        b.capture(planes, s.singlebandCompressor.params->inputOption);
        singlebandCompressor->process(ts.fftA, b.frame, planes, b.channels, &b.reverse);
        b.output(planes, singlebandCompressor->outputLevel);
    }

    setLabel(b, "Chain_HQ PC ICN2");
    if (sw.useIcn2 && !sw.bypass && singlebandCompressor2) {
        Compressor2& c = *singlebandCompressor2;
        b.capture(planes, s.singlebandCompressor2.common->inputOption);
        c.cpuSavingLevel = sw.sharedDynamicsSetting;
        c.chainBypassGate = sw.startupPeriodActive;
        c.process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        b.output(planes, c.outputGain);
    }

    setLabel(b, "Chain_HQ PC EQ 4");
    if (b.equalizerLocation == 4) {
        // The tap is recorded as soon as the equaliser sits at this place, even with the equaliser
        // switched off or bypassed. Places count from 1 and the array from 0, hence index 3 for
        // place 4.
        b.record(taps.eqTap, planes);
        if (sw.useEqualizer && !sw.bypass && equalizer[3]) {
            equalizer[3]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        }
    }

    setLabel(b, "Chain_HQ PC 412-1");
    if (sw.useBs412 && bs412 && b.interleaved) {
        // First of two BS.412 steps on the same object. The second, limitPower, runs in
        // clippingStages after the final clipper, so that it works on the signal as that clipper
        // left it.
        bs412->flag = sw.bs412Flag;
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
        bs412->process(ts.fftA, ts.bigBuffer[0], b.frame, ts.workBuffer, b.interleaved,
                       bs412PreEmphasis.get(), bs412DeEmphasis.get());
        b.reverse = false;
        interleavedStereoToPlanar(b.interleaved, planes, b.channels, b.n);
    }

    setLabel(b, "Chain_HQ PC ILDP");
    // The stage writes its result to a second buffer, which is claimed before the conditions are
    // tested. Each path therefore has to hand one buffer back: the old interleaved block after a
    // run, or the unused claim otherwise.
    float* protectedBlock = b.claim();
    if (sw.useIldp && !sw.bypass && ildp && protectedBlock && b.interleaved) {
        ildp->gainOffset = sw.lateLevelValue;
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
        ildp->process(ts.fftA, ts.bigBuffer[0], b.frame, ts.workBuffer, b.interleaved,
                      protectedBlock);
        b.reverse = false;
        interleavedStereoToPlanar(protectedBlock, planes, b.channels, b.n);
        // The output buffer takes the place of the interleaved one and the old one goes back. A
        // pointer to b.interleaved saved before this stage is stale from here on; endStage
        // releases whichever buffer the block holds by then.
        b.release(b.interleaved);
        b.interleaved = protectedBlock;
    } else {
        // This branch is also reached when the claim itself gave null.
        b.release(protectedBlock);
    }

    setLabel(b, "Chain_HQ PC ICN3");
    if (b.sideActive) {
        if (icnClip) {
            icnClip->clipSignal(ts.fftB, b.jobs, b.fftOrder, ts.workBuffer, planes, b.sideBuffer,
                                /*singleStep=*/false, /*divisor=*/1, b.channels, /*firstBin=*/-1,
                                /*lastBin=*/-1, /*spectralMode=*/false,
                                /*factor=*/1.0f, /*wholeFactor=*/1.125f, /*secondFactor=*/1.25f,
                                /*maxReduction=*/-1.0f);
        }
        // This is the end of the side signal's life. The buffer is released even if there is no
        // clipper to use it, and sideActive is cleared so that nothing later reads the released
        // memory.
        b.reverse = false;
        b.release(b.sideBuffer);
        b.sideActive = false;
    }

    setLabel(b, "Chain_HQ PC LP2 ETC");
    // The deferred run is dropped when the earlier output low-pass was asked for by its flags,
    // since lowpassF is then set.
    if (b.finalLowpassDeferred && !b.lowpassF && !sw.bypass && ts.finalLowpass[1]) {
        ::OutputFilter& f = *ts.finalLowpass[1];
        setUpFinalLowpass(f, b.frame, sw, b.outputBandLimit, l.iirFrequency);
        f.processChannels(ts.fftA, planes, b.channels, &b.reverse);
    }
    if (sw.useFinalPhaseRotation && latePhaseRotation) {
        // Both taps are recorded in bypass too, and they then show the same signal.
        b.record(taps.rotationTapBefore, planes);
        if (!sw.bypass) {
            phaseRotationFft(b, *latePhaseRotation);
        }
        b.record(taps.rotationTapAfter, planes);
    }
    bassClipperAt(0);
    orderPoint(b, 29);

    // The flag records where the late stereo belongs, not that it ran: clippingPass applies it in
    // its first pass if the flag is clear. Both places share the useLateStereo switch, the
    // two-channel test and the thread's endStereo object, so a block gets the stage once at most.
    b.stereoDone = sw.stereoInLp2A || sw.stereoInLp2B;
    if (b.stereoDone && sw.useLateStereo && b.channels == 2 && ts.endStereo) {
        ts.endStereo->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, 1, &b.reverse, 0);
    }

    // Emphasis set-up for the clipping passes and the outputs. The fixed
    // curve is the 75 us / 18.3 us pair, the own time constant the custom one,
    // shaping the correction curve of the two output de-emphasis steps.
    const bool smart = sw.useSmartDeesser;
    const bool partner = sw.smartDeesserPartner;
    // This local does not hide the namespace of the same name used further down, because a name in
    // front of :: is looked up among namespaces, types and templates only. With the smart de-esser
    // on the value follows the partner switch, otherwise it is 1.
    const std::uint8_t fixed = smart ? partner : 1;
    ::EmphasisP* shaped[2] = {outputDeEmphasisA.get(), outputDeEmphasisB.get()};
    if (smart || partner) {
        for (::EmphasisP* e : {static_cast<::EmphasisP*>(bs412PreEmphasis.get()),
                               static_cast<::EmphasisP*>(preEmphasis.get()), shaped[0],
                               static_cast<::EmphasisP*>(bs412DeEmphasis.get()),
                               static_cast<::EmphasisP*>(extraOutputDeEmphasis.get()),
                               static_cast<::EmphasisP*>(deesserDeEmphasis.get())}) {
            if (e) {
                e->customTimeConstant = 0;
                e->nrscAm = fixed;
            }
        }
        // The output de-emphasis and the de-esser's follow the pre-emphasis mode.
        settings->outputEmphasis.type = settings->emphasis.type;
        // The stream pre-emphasis and output de-emphasis B get the same switch and time constant
        // because they form a pair: clippingStages applies the first to the extra output and
        // endStage takes it off again with the second. Change them together or the extra output
        // ends up with a tilted response.
        for (::EmphasisP* e : {static_cast<::EmphasisP*>(streamPreEmphasis.get()), shaped[1]}) {
            if (e) {
                e->customTimeConstant = sw.streamEmphasisOn;
                e->timeConstantUs = sw.emphasisTimeConstant;
            }
        }
        for (::EmphasisP* e : shaped) {
            if (e)
                e->curveMode = smart && fixed::kEmphasisShaping;
        }
    } else {
        for (::EmphasisP* e : {static_cast<::EmphasisP*>(preEmphasis.get()), shaped[0],
                               static_cast<::EmphasisP*>(bs412DeEmphasis.get()),
                               static_cast<::EmphasisP*>(extraOutputDeEmphasis.get()),
                               static_cast<::EmphasisP*>(deesserDeEmphasis.get())}) {
            if (e) {
                e->customTimeConstant = sw.emphasisOn;
                e->nrscAm = 0;
            }
        }
        for (::EmphasisP* e : {static_cast<::EmphasisP*>(preEmphasis.get()), shaped[0],
                               static_cast<::EmphasisP*>(extraOutputDeEmphasis.get()),
                               static_cast<::EmphasisP*>(deesserDeEmphasis.get())}) {
            if (e)
                e->timeConstantUs = sw.emphasisTimeConstant;
        }
        // The curve mode stays in the objects from block to block, so this branch has to clear
        // what the other branch may have set for an earlier block.
        for (::EmphasisP* e : shaped) {
            if (e)
                e->curveMode = 0;
        }
    }
    if (inputDeEmphasis) {
        inputDeEmphasis->customTimeConstant = fixed::kInputEmphasisOn;
        inputDeEmphasis->timeConstantUs = fixed::kInputEmphasisTimeConstant;
        inputDeEmphasis->nrscAm = 0;
    }
    if (sw.usePreEmphasis && preEmphasis) {
        // Runs in place, with planes as both input and output. It comes after the emphasis set-up
        // above because it uses the settings written there.
        preEmphasis->processPlanar(ts.fftA, b.frame, planes, b.channels, planes, &b.reverse,
                                   nullptr);
    }
}

// Runs the de-esser, the final clipper and the BS.412 power limit on the main planes, then one or
// two clipping passes. The extra output branches off before the first pass, because that pass
// rewrites planes in place and the second pass must start from the unclipped signal.
void ProcessingChain::clippingStages(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;

    setLabel(b, "Chain_HQ PC ES");
    // A de-ess level at or above kOffLevel means off. The switch selects one of the two de-essers,
    // and the stage is skipped if that one does not exist.
    if (sw.useFinalClipping && s.agcDeesser.deessLevel < AgcDeesserSettings::kOffLevel &&
        b.interleaved && (sw.useSmartDeesser ? smartDeesser != nullptr : agcDeesser != nullptr)) {
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
        if (sw.useSmartDeesser) {
            smartDeesser->drive = sw.lateLevelValue;
            // The limit has a floor of 1: a de-ess level of 0.5 gives 1.0, while 2.5 is passed on
            // unchanged.
            smartDeesser->limit = std::max(1.0f, s.agcDeesser.deessLevel);
            smartDeesser->process(ts.fftA, b.frame, ts.workBuffer, b.interleaved,
                                  deesserDeEmphasis.get());
        } else {
            agcDeesser->levelDivisor = sw.lateLevelValue;
            // The de-esser gets the address of the buffer pointer and so can exchange the buffer.
            // The conversion back must read b.interleaved afresh and not a pointer saved before
            // the call.
            agcDeesser->process(ts.fftA, ts.bigBuffer[0], b.frame, &b.interleaved);
        }
        b.reverse = false;
        interleavedStereoToPlanar(b.interleaved, planes, b.channels, b.n);
    }

    setLabel(b, "Chain_HQ PC FC");
    if (finalClipper && s.finalClipper.enabled && !sw.bypass) {
        FinalClipper& fc = *finalClipper;
        fc.metersOn = sw.fcModeSwitch;
        fc.ignorePreAmp = sw.useBs412;
        fc.limiterBypass = sw.useFinalClipping;
        fc.clipBandFilter = fixed::kClipBandFilter;
        fc.mainBandLimitOn = sw.mainBandLimitOn;
        fc.secondSwitch = fixed::kFcSecondSwitch;
        fc.outputBandLimit = b.outputBandLimit;
        b.capture(planes, s.finalClipper.difference);
        fc.process(b.frame, planes, b.channels, &b.reverse);
        // With final clipping off, clippingPass skips its clipper and limiter section, so the
        // thread's clipper runs here instead, straight after the final clipper and in place. Its
        // fields are set one by one to neutral values, with both clip factors at 1, because the
        // object may still hold the settings of an earlier clipping pass.
        if (!sw.useFinalClipping && ts.clip && ts.mpx) {
            Clip& c = *ts.clip;
            c.keepDc = false;
            c.useHelperThreads = sw.multibandFlag;
            c.sideGainScale = 0.0f;
            c.metersEnabled = false;
            c.stereoLink = false;
            c.sideLimitLevel = 0.0f;
            c.refineAllowed = false;
            c.extendedRefine = false;
            c.unityUpperChannel2 = false;
            c.clipUpperFactor = c.clipLowerFactor = 1.0f;
            c.cutoffEnabled = false;
            c.clipMode = sw.sharedDynamicsSetting;
            c.process(ts.fftB, b.jobs, b.frame, ts.workBuffer, planes, planes, planes, false,
                      b.channels, false, ts.mpx.get(), 1, 0, 0);
            b.reverse = false;
        }
        b.output(planes, fc.outputGain);
    }

    setLabel(b, "Chain_HQ PC 412-2");
    if (sw.useBs412 && bs412 && b.interleaved) {
        bs412->windowValue = chain::kBs412WindowValue;
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
        // The power limit comes after the final clipper and before the copy for the second pass,
        // so both outputs receive it.
        bs412->limitPower(b.frame, b.interleaved);
        b.reverse = false;
        interleavedStereoToPlanar(b.interleaved, planes, b.channels, b.n);
    }

    setLabel(b, "Chain_HQ PC C/L");
    const bool secondPass = b.secondOutputActive && b.extraA;
    *b.extraAWritten = secondPass;
    if (secondPass) {
        b.copy(planes, b.extraA);
        // In mode six the extra output first loses the main pre-emphasis and then, if the stream
        // has a time constant of its own, gains that one. The flag tells endStage to remove the
        // stream curve again; without it the extra output would leave pre-emphasised.
        if (b.modeIsSix && b.preEmphasisOn && extraOutputDeEmphasis) {
            extraOutputDeEmphasis->processPlanar(ts.fftA, b.frame, b.extraA, b.channels, b.extraA,
                                                 &b.reverse, nullptr);
            if (streamPreEmphasis && streamPreEmphasis->customTimeConstant) {
                streamPreEmphasis->processPlanar(ts.fftA, b.frame, b.extraA, b.channels, b.extraA,
                                                 &b.reverse, nullptr);
                b.streamPreEmphasisApplied = true;
            }
        }
    }
    // Order point 30 waits only behind a block that took the composite path.
    if (clipOrderFlag.exchange(false)) {
        waitForPrevious(b, 31);
    }
    announceOrderPoint(b, 30);
    // Unity is the neutral value. A pass writes its entry only when it scales the signal ahead of
    // the limiter, and endStage multiplies the main signal by entry 0, so a value left over from
    // an earlier block would change the level.
    b.gainMemory[0] = b.gainMemory[1] = 1.0f;
    clippingPass(b, 0);
    if (secondPass) {
        clippingPass(b, 1);
    }
    // The pointers are published after the passes, when compositePathRan tells which clipper did
    // the work, and before order point 34.
    currentLimiter = ts.threadHardLimit[0].get();
    currentClipper = b.compositePathRan ? compositeClip.get() : ts.clip.get();
    orderPoint(b, 34);
}

// Pass 0 works on the main planes and pass 1 on the extra output, each in place. The route is band
// limit, late stereo, emphasis, then stereo, clipper, band filter and limiter if final clipping is
// on, and at the end the finite-sample guard. Each pass has its own limiter but both share the
// thread's clipper, filters and multiplex object, so they must run one after the other.
void ProcessingChain::clippingPass(Block& b, int pass) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    const LowpassSettings& l = s.lowpass;
    ChainThreadState& ts = b.ts;
    float* signal = pass == 0 ? b.planes : b.extraA;

    // The pass's band limit.
    bool xo = false;
    float cutoff = 100000.0f;
    if (pass == 0 || b.effectiveMode == 4 || b.effectiveMode == 5) {
        // Output A goes ahead of output B. The second pass gets here only in effective modes 4 and
        // 5, and B is open to the first pass alone. With A on, useA set and cutoffA at 15000, xo
        // is true and the cutoff 15000; with useA off xo stays true but the cutoff is 100000,
        // which stands for no limit. xo also selects the stereo stage and the pass emphasis below.
        if (sw.useExtraOutputA) {
            xo = true;
            cutoff = l.useA ? l.cutoffA : 100000.0f;
        } else if (pass == 0 && sw.useExtraOutputB) {
            xo = true;
            cutoff = l.useB ? l.cutoffB : 100000.0f;
        }
    }
    if (!xo) {
        cutoff = sw.mainBandLimitOn ? l.mainCutoff : 100000.0f;
    }
    // The filter runs only if the pass is narrower than the band the signal already has: a 15000
    // cutoff under a 16000 band limit filters, while an equal cutoff has nothing left to remove.
    if (cutoff < b.outputBandLimit && ts.threadFilter) {
        ::OutputFilter& f = *ts.threadFilter;
        f.sampleRate = b.frame.sampleRate;
        f.setFftOrder(b.fftOrder);
        f.settings->cutoffHz = cutoff;
        f.settings->highPassHz = -1.0f;
        f.settings->highPassOn = 0;
        f.processChannels(ts.fftA, signal, b.channels, &b.reverse);
    }
    if (!b.stereoDone && pass == 0 && sw.useLateStereo && b.channels == 2 && ts.endStereo) {
        ts.endStereo->process(ts.fftA, ts.bigBuffer[0], b.frame, signal, 1, &b.reverse, 0);
    }
    // The thread's copy of the input de-emphasis, set up as the chain's is
    // for this block: the next block may already be setting up the chain's.
    EmphasisBlock* inputEmphasis = ts.inputDeEmphasis.get();
    // The chain's object is tested only for existence, and the work is done by the thread's copy.
    // The step applies when neither extra output is on, or to the second pass in mode six.
    if (((!sw.useExtraOutputA && !sw.useExtraOutputB) || (pass == 1 && b.modeIsSix)) &&
        inputDeEmphasis && inputEmphasis && fixed::kInputEmphasisOn) {
        inputEmphasis->customTimeConstant = 1;
        inputEmphasis->timeConstantUs = fixed::kInputEmphasisTimeConstant;
        inputEmphasis->nrscAm = 0;
        inputEmphasis->processPlanar(ts.fftA, b.frame, signal, b.channels, signal, &b.reverse,
                                     nullptr);
    }
    if (xo && sw.usePassEmphasis && ts.threadEmphasisA) {
        ts.threadEmphasisA->customTimeConstant = 1;
        ts.threadEmphasisA->timeConstantUs = sw.passEmphasisTimeConstant;
        ts.threadEmphasisA->processPlanar(ts.fftA, b.frame, signal, b.channels, signal, &b.reverse,
                                          nullptr);
    }

    Clip* clip = ts.clip.get();
    Mpx* mpx = ts.mpx.get();
    if (sw.useFinalClipping && !sw.bypass && clip && mpx) {
        const char* stereoLabel = xo ? "Multipath Stereo" : "Streaming Stereo";
        setLabel(b, stereoLabel);
        Stereo* st = xo ? ts.threadStereoA.get() : ts.threadStereoB.get();
        if ((xo ? sw.useMultipathStereo : sw.useStreamingStereo) && st) {
            b.capture(signal, st->settings() && st->settings()->difference);
            if (b.channels >= 2) {
                st->process(ts.fftA, ts.bigBuffer[0], b.frame, signal, 1, &b.reverse, 1);
            }
            b.output(signal, 1.0f);
        }

        // The stereo pre-clip needs its copy: claimed first, so that a block
        // without it is neither halved nor re-coded.
        float* preClipCopy = nullptr;
        // If no buffer can be claimed, preClip stays false and the block takes the ordinary path
        // throughout, including the full gain below and the normal limiter.
        if (pass == 0 && fixed::kStereoPreClip && b.channels == 2) {
            preClipCopy = b.claim();
        }
        const bool preClip = preClipCopy != nullptr;
        bool plainGain = false;
        if (sw.useBs412 && pass == 0) {
            const float e = chain::kBs412EmphasisTimeConstant;
            // The blend moves the divisor from 75 towards the time constant e. With e at 50, a
            // blend of 0 gives 75 / 75 = 1, a blend of 0.5 gives 75 / 62.5 = 1.2 and a blend of 1
            // gives 1.5. The lower bound keeps the divisor positive.
            const float g =
                75.0f / std::max(0.0001f, (e - 75.0f) * fixed::kBs412EmphasisBlend + 75.0f);
            if (g != 1.0f) {
                b.scale(signal, g);
            }
        } else {
            // A late level of 0.2 with a trim of 1 gives a gain of 1.2, or 0.6 when the pre-clip
            // follows. The trim applies to passes without an extra output, and the late level is
            // left out under BS.412. plainGain remembers this path for the halving near the end of
            // the pass.
            const float g = (1.0f + (sw.useBs412 ? 0.0f : sw.lateLevelValue)) *
                            (xo ? 1.0f : sw.outputTrim) * (preClip ? 0.5f : 1.0f);
            b.scale(signal, g);
            plainGain = true;
        }
        // The pre-clip's ratio pair: 0.75 for the smaller ratio (both when equal).
        float preA = 1.0f;
        float preB = 1.0f;
        // With ratios 1.0 and 0.8 this gives preA = 1 and preB = 0.75. The pair serves as clip
        // factors for the pre-clip and again as ceilings for the third limiter.
        if (sw.clipRatioA == sw.clipRatioB) {
            preA = preB = 0.75f;
        } else if (sw.clipRatioA < sw.clipRatioB) {
            preA = 0.75f;
        } else {
            preB = 0.75f;
        }
        if (preClip) {
            b.copy(signal, preClipCopy);
            setClipFields(*clip, sw, true, preA, preB, false);
            clip->cutoffEnabled = false;
            clip->process(ts.fftB, b.jobs, b.frame, ts.workBuffer, preClipCopy, signal, preClipCopy,
                          sw.clipDriveSwitch, b.channels, false, mpx, 0, 0, pass);
            b.reverse = true;
            b.copy(preClipCopy, signal);
            b.release(preClipCopy);
            float* left = signal;
            float* right = b.plane(signal, 1);
            for (int i = 0; i < b.n; ++i) {
                const float lv = left[i], rv = right[i];
                // After the pre-clip the two channels carry sum and difference, so the main
                // clipper and the band filter work on those. Left 0.5 and right 0.3 become 0.8 and
                // 0.2. Both inputs are read before either is written, because the conversion is in
                // place.
                left[i] = lv + rv;
                right[i] = lv - rv;
            }
        }

        // The main clipper works on a copy that it clips back into the signal.
        float* clipCopy = b.claim();
        // Without a free buffer the main clipper is left out and the signal goes straight on to
        // the filter and limiter.
        if (clipCopy) {
            b.copy(signal, clipCopy);
            setClipFields(*clip, sw, pass == 0, pass == 1 ? 1.0f : sw.clipRatioA,
                          pass == 1 ? 1.0f : sw.clipRatioB, fixed::kStereoPreClip);
            // The 100000 that stands for no limit fails this test, so the clipper's own cutoff is
            // switched on only for a real band limit.
            clip->cutoffEnabled = cutoff < 99999.0f;
            clip->cutoffHz = cutoff;
            clip->extraEqOn = pass == 0 && b.preEmphasisOn;
            clip->emphasisKey = settings->emphasis.type;
            if (!xo && clip->compositeMode && compositeClip) {
                // The composite clipper belongs to the chain, unlike the thread's own clipper, so
                // blocks must go through it in order. The flag makes a following block wait at the
                // start of its clipping passes, and the run itself is kept between order point 32
                // and its announcement below. Moving the announcement ahead of the run would let
                // another block into the same object.
                clipOrderFlag = true;
                orderPoint(b, 32);
                Clip& cc = *compositeClip;
                setClipFields(cc, sw, pass == 0, clip->clipUpperFactor, clip->clipLowerFactor,
                              fixed::kStereoPreClip);
                // The settings just given to the thread's clipper are carried over, so both
                // clippers would treat this pass alike.
                cc.cutoffEnabled = clip->cutoffEnabled;
                cc.cutoffHz = clip->cutoffHz;
                cc.extraEqOn = clip->extraEqOn;
                cc.emphasisKey = clip->emphasisKey;
                cc.process(ts.fftB, b.jobs, b.frame, ts.workBuffer, clipCopy, clipCopy, clipCopy,
                           sw.clipDriveSwitch, b.channels, false, mpx, 0, 1, pass);
                // The gain can only turn the signal down; a value of 1 or more is ignored.
                if (cc.compositeOutputGain < 1.0f) {
                    b.scale(clipCopy, cc.compositeOutputGain);
                }
                announceOrderPoint(b, 32);
                b.compositePathRan = true;
            } else {
                // The first pass makes the multiplex (alone, or beside the
                // separately clipped left/right pass): with composite clipping
                // on it clips the multiplex.
                const bool compositeDrive = sw.clipDriveSwitch && mpx->compositeActive && pass == 0;
                clip->process(ts.fftB, b.jobs, b.frame, ts.workBuffer, clipCopy, signal, clipCopy,
                              sw.clipDriveSwitch, b.channels, compositeDrive, mpx, 0, 0, pass);
            }
            b.reverse = true;
            b.copy(clipCopy, signal);
            b.release(clipCopy);
        }

        const bool bypassedPlain = sw.bypass && !xo;
        // Clipping creates new content above the band, so the band has to be cut again afterwards.
        // That is why a cutoff equal to the output band limit counts here, although the filter
        // ahead of the clipper skips it.
        if (((fixed::kClipBandFilter && !b.lowpassF) || (xo && cutoff <= b.outputBandLimit)) &&
            !bypassedPlain && ts.threadLowpass) {
            ::OutputFilter& f = *ts.threadLowpass;
            f.sampleRate = b.frame.sampleRate;
            f.setFftOrder(b.fftOrder);
            f.settings->transitionHz = xo ? cutoff : f.settings->cutoffHz;
            f.processChannels(ts.fftA, signal, b.channels, &b.reverse);
        }
        const float c =
            (!sw.forceSecondOutput || pass == 1) ? 1.0f - fixed::kLimiterReduction : 1.0f;
        HardLimit* limiter = ts.threadHardLimit[pass].get();
        // With the pre-clip on, the channels hold sum and difference at this point, so this
        // limiter is passed over and the third one takes its place once left and right are
        // restored.
        if (sw.useHardLimit && !preClip && limiter) {
            if (pass == 0 && fixed::kLimiterPreScaleOn && !sw.forceSecondOutput &&
                fixed::kLimiterPreScale != 1.0f) {
                // Stores the inverse of the limiter reduction for endStage. A reduction of 0.2
                // would give c = 0.8 and a stored 1.25, so the 0.8 in the scaling below is
                // cancelled at the end and only the pre-scale factor remains. The zero test avoids
                // a division by zero at full reduction.
                b.gainMemory[pass] = c != 0.0f ? 1.0f / c : 1.0f;
                b.scale(signal, (1.0f - fixed::kLimiterReduction) * fixed::kLimiterPreScale);
            }
            // "Oversampled limiting and clipping" measures the peaks between
            // the samples too: the routes convert the block to a higher rate
            // after this stage, where a peak held only at its samples
            // overshoots (a 15 kHz tone at 48 kHz by up to 2 %).
            limiter->oversampledPeaks = sw.secondLimiterSwitch;
            limiter->enabled = sw.useFinalClipping ? true : s.finalClipper.enabled;
            limiter->reduction = fixed::kLimiterReduction;
            limiter->stereoPreClip = fixed::kStereoPreClip;
            // The first pass follows the clip ratios, so a ratio of 1 gives a ceiling of 0.998 and
            // a ratio of 0.8 gives 0.7984. The second pass was clipped with both ratios at 1 and
            // is limited to match.
            limiter->ceilingPos = kLimiterHeadroom * (pass == 1 ? 1.0f : sw.clipRatioA);
            limiter->ceilingNeg = kLimiterHeadroom * (pass == 1 ? 1.0f : sw.clipRatioB);
            // "Allow L-R asymmetry": the limiter keeps the multiplex's
            // quadrature part only with it (and the block's composite flag).
            limiter->quadratureFlag = s.clip2Ch.addQuadrature;
            const float x = s.hardLimit.frequency;
            // A limiter frequency of 80 gives two runs, the first at 80 and the second at 50, with
            // a low-pass 500 Hz above the pass's cutoff between them. From 100 upwards there is a
            // single run at the set frequency. The second run catches peaks that the filter
            // between the runs brings back.
            const int runs = x < 100.0f ? 2 : 1;
            b.capture(signal, s.hardLimit.difference);
            // Set once the filter between the runs has left the spectra of
            // its output for the second run's interpolation.
            bool filtered[2] = {false, false};
            for (int i = 0; i < runs; ++i) {
                limiter->process(ts.fftA, b.frame, signal, ts.threadFilter2.get(), b.channels,
                                 pass == 0 && (sw.forceSecondOutput || fixed::kLimiterPreScaleOn),
                                 pass == 0 ? mpx : nullptr, &b.reverse, i == 0 ? x : 50.0f,
                                 filtered);
                if (i == 0 && runs == 2) {
                    if (::OutputFilter* f = ts.threadFilter2.get()) {
                        f->sampleRate = b.frame.sampleRate;
                        f->setFftOrder(b.fftOrder);
                        f->settings->cutoffHz = cutoff + 500.0f;
                        f->settings->highPassHz = -1.0f;
                        f->settings->highPassOn = 0;
                        // A limit that left a channel as it was leaves its
                        // spectrum in hand for the filter.
                        const bool unchanged[2] = {limiter->keptSpectrum(0),
                                                   limiter->keptSpectrum(1)};
                        f->processChannels(ts.fftA, signal, b.channels, &b.reverse, unchanged,
                                           true);
                        filtered[0] = filtered[1] = true;
                    }
                    if (sw.useFinalClipping && limiter->quadratureFlag) {
                        mpx->lowpassDifference(3);
                    }
                }
            }
            b.output(signal, 1.0f);
        }
        if (pass == 0) {
            // Only the main pass is published, so a second pass does not overwrite its value.
            lastLimiterGain = c;
        }
        if (preClip) {
            float* left = signal;
            float* right = b.plane(signal, 1);
            for (int i = 0; i < b.n; ++i) {
                const float lv = left[i], rv = right[i];
                // Undoes the sum and difference step: 0.8 and 0.2 give back 0.5 and 0.3. The
                // factor 0.5 is part of the inverse, and without it the level would double.
                left[i] = (lv + rv) * 0.5f;
                right[i] = (lv - rv) * 0.5f;
            }
            HardLimit* third = ts.threadHardLimit[2].get();
            if (sw.useHardLimit && third) {
                third->oversampledPeaks = sw.secondLimiterSwitch;
                third->enabled = sw.useFinalClipping ? true : s.finalClipper.enabled;
                third->reduction = fixed::kLimiterReduction;
                third->stereoPreClip = false;
                // These ceilings are the pre-clip's own factors, and stereoPreClip is off because
                // the channels are left and right again. The limiter runs once at 50 and gets no
                // multiplex.
                third->ceilingPos = preA;
                third->ceilingNeg = preB;
                b.capture(signal, s.hardLimit.difference);
                third->process(ts.fftA, b.frame, signal, ts.threadFilter2.get(), b.channels, false,
                               nullptr, &b.reverse, 50.0f);
                b.output(signal, 1.0f);
            }
        }
        if (fixed::kStereoHalve && pass == 0 && b.channels == 2 && plainGain && !preClip) {
            b.scale(signal, 0.5f);
        }
        // Counterpart of the threadEmphasisA run ahead of the clipper, with the same switch and
        // time constant. It has to follow the limiter, so that clipping and limiting act on the
        // signal as threadEmphasisA left it.
        if (xo && sw.usePassEmphasis && ts.threadEmphasisB) {
            ts.threadEmphasisB->customTimeConstant = 1;
            ts.threadEmphasisB->timeConstantUs = sw.passEmphasisTimeConstant;
            ts.threadEmphasisB->processPlanar(ts.fftA, b.frame, signal, b.channels, signal,
                                              &b.reverse, nullptr);
        }
    }

    // The guard runs on every pass: nothing that is not a finite sample of
    // sane size reaches the output stage.
    b.channelLoop([&](int ch) { makeFinite(b.plane(signal, ch), b.n); });

    // The RF-mask gain stage, once per block on the main signal, whenever
    // its switch is on. The chain's one engine carries its composite ring
    // and mask state from block to block: a block enters it only once the
    // block before has left the clipping stage. It keeps the quadrature part
    // as the clipper block's composite engine last kept it.
    if (pass == 0 && s.clip2Ch.maskLimiterOn && clip2Ch && mpx) {
        const bool keepQuadrature =
            clip && clip->compositeEngine && clip->compositeEngine->keepQuadrature;
        // clippingStages reaches order point 34 after both of its passes and after publishing the
        // current limiter and clipper, so a second pass in the block before delays the entry here
        // as well.
        waitForPrevious(b, 34);
        clip2Ch->process(b.frame, ts.fftB, b.jobs, signal, mpx, keepQuadrature, b.channels);
    }
}

// Brings the main signal to its final level, records the end taps and fills the extra outputs with
// the pre-emphasised or de-emphasised version that the mode asks for. The extraAWritten and
// extraBWritten results tell the caller which buffers hold output of this block, so a new path
// that fills one must set its flag too.
void ProcessingChain::endStage(Block& b) {
    const ChainSwitches& sw = b.sw;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    setLabel(b, "Chain_HQ PC END");
    if (fixed::kFinalGain != 1.0f) {
        b.scale(planes, fixed::kFinalGain);
    }
    // Cancels the reduction that the first pass put ahead of its limiter. The entry is 1 when no
    // such scaling took place.
    if (b.gainMemory[0] != 1.0f) {
        b.scale(planes, b.gainMemory[0]);
    }
    b.record(taps.endTapL, planes);
    // For a mono block the index becomes 0, so both taps record the one channel and no second
    // plane is touched.
    b.record(taps.endTapR, b.plane(planes, std::min(1, b.channels - 1)));

    // Input and output may be the same buffer. If the de-emphasis object or the target is missing
    // the call does nothing, so the target keeps its content.
    auto deEmphasize = [&](const float* in, float* out) {
        if (outputDeEmphasisA && out) {
            outputDeEmphasisA->processPlanar(ts.fftA, b.frame, const_cast<float*>(in), b.channels,
                                             out, &b.reverse, nullptr);
        }
    };
    // w marks that planes itself was sent through the de-emphasis, and k that extraA has content
    // of its own, which is the case from the start with a second output. The end-mode step below
    // decides from the two.
    bool w = false;
    bool k = b.secondOutputActive;
    if (!b.secondOutputActive && sw.deEmphasizeOutputs && b.extraA && b.extraB) {
        if (b.modeIsFour) {
            *b.extraBWritten = true;
            // Both copies must be taken before planes is de-emphasised in place, since they are to
            // keep the pre-emphasised signal.
            b.copy(planes, b.extraA);
            b.copy(planes, b.extraB);
            *b.extraAWritten = true;
            deEmphasize(planes, planes);
            w = k = true;
        } else {
            *b.extraAWritten = !sw.deEmphasisKeepsCopy;
            k = !sw.deEmphasisKeepsCopy;
            // The switch decides which version stays in planes. If it is on, extraB keeps the
            // pre-emphasised copy and planes is de-emphasised; if it is off, planes stays as it is
            // and extraA receives the de-emphasised version.
            if (sw.deEmphasisKeepsCopy) {
                *b.extraBWritten = true;
                b.copy(planes, b.extraB);
                deEmphasize(planes, planes);
            } else {
                deEmphasize(planes, b.extraA);
            }
            w = sw.deEmphasisKeepsCopy;
        }
    }
    // With a second output, extraA already holds the second pass's result and must not be
    // overwritten, so extraB is the only place for the pre-emphasised copy.
    if (b.secondOutputActive && sw.deEmphasizeOutputs && b.extraB) {
        *b.extraAWritten = true;
        if (sw.deEmphasisKeepsCopy) {
            *b.extraBWritten = true;
            b.copy(planes, b.extraB);
        }
        deEmphasize(planes, planes);
        w = true;
    }
    // Takes off the stream curve that clippingStages put on the extra output. The flag limits this
    // to blocks that did receive it.
    if (b.streamPreEmphasisApplied && outputDeEmphasisB && b.extraA) {
        outputDeEmphasisB->processPlanar(ts.fftA, b.frame, b.extraA, b.channels, b.extraA,
                                         &b.reverse, nullptr);
    }
    if (b.endModeFlag && b.extraA) {
        // With neither flag set extraA has nothing of this block yet, so it starts as a copy of
        // planes. When w is set without k, planes is already de-emphasised and extraA was not
        // filled, and the step below leaves it alone.
        if (!w && !k) {
            b.copy(planes, b.extraA);
            *b.extraAWritten = true;
        }
        if (!(w && !k) && (sw.useSmartDeesser || sw.smartDeesserPartner)) {
            deEmphasize(b.extraA, b.extraA);
        }
    }
    // Releases the buffer the block holds now, which may not be the one it started with. It goes
    // back before the last order point is reached.
    b.release(b.interleaved);
    orderPoint(b, 35);
}
