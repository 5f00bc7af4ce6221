// The input stage: FM de-emphasis for analysis, voice detection, noise
// reduction, declipper and dequantizer, lossy-codec repair with the highs
// restoration, de-reverberation, FM hiss removal and the noise gate.

#include "dsp/FrameHelpers.h"
#include "engine/HearPositions.h"
#include "engine/ProcessingChainStages.h"

using namespace chain;

void ProcessingChain::setLabel(Block& b, const char* text) {
    *b.label = text;
    if (b.ts.trace) {
        b.ts.trace->addLabel(text);
    }
}

void ProcessingChain::orderPoint(Block& b, std::int32_t k) {
    if (b.ts.trace) {
        b.ts.trace->beginOrderPoint(k);
    }
    orders.passOrderPoint(b.t, k);
    if (b.ts.trace) {
        b.ts.trace->addOrderPoint(k);
    }
}

bool ProcessingChain::waitForPrevious(Block& b, std::int32_t atLeast) {
    // Traced as a wait at the point before `atLeast`, where the previous
    // block leaves the section this block is about to enter.
    if (b.ts.trace) {
        b.ts.trace->beginOrderPoint(atLeast - 1);
    }
    const bool reached = orders.waitForPrevious(b.t, atLeast);
    if (b.ts.trace) {
        b.ts.trace->endWait(atLeast - 1);
    }
    return reached;
}

void ProcessingChain::announceOrderPoint(Block& b, std::int32_t k) {
    orders.announce(b.t, k);
    if (b.ts.trace) {
        b.ts.trace->addOrderPoint(k);
    }
}

void ProcessingChain::processInput(int t, float* planes, const char*& stageLabel) {
    ChainThreadState* ts = state_[t].get();
    if (!ts || !ts->frame || !settings) {
        return;
    }
    Block b(*this, t, *ts, stageLabel);
    b.planes = planes;
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;

    setLabel(b, "Chain_HQ PC IN");
    orderPoint(b, 4);
    float* inputInterleaved = b.claim();

    setLabel(b, "Chain_HQ PC ANAL FM DE");
    if (sw.useFmDeemphasis && sw.fmDeemphasisType >= 0 && ts->fmAnalysisEmphasis) {
        // The thread's own record: the settings stay read-only here.
        ::EmphasisSettings& r = ts->fmAnalysisRecord;
        r.type = sw.fmDeemphasisType;
        r.eqOn = s.fmAnalysisEmphasis.eqOn;
        r.curve.defaultSettings = *s.fmAnalysisEmphasis.curve.bandSettings;
        EmphasisBlock& e = *ts->fmAnalysisEmphasis;
        e.processPlanar(ts->fftA, b.frame, planes, b.channels, planes, &b.reverse, nullptr);
    }
    ts->speechDetected = 0.0f;
    if (voiceDetection && s.voiceDetection.enabled) {
        voiceDetection->process(ts->fftB, b.frame, planes, b.channels);
        ts->speechDetected = voiceDetection->voiceValue;
    }

    setLabel(b, "Chain_HQ PC PN");
    bool noiseReductionRan = false;
    if (sw.usePnr && !sw.pnrAfterDeclip && !sw.bypass && pnr) {
        noiseReductionStep(b);
        noiseReductionRan = true;
    }

    setLabel(b, "Chain_HQ PC DC");
    const bool fresh = !sw.rateReduced && !noiseReductionRan;
    bool declipperRan = false;
    if (sw.useDeclip && !sw.bypass && declipWrapper && declip) {
        ::DeclipperWrapper<1>& w = *declipWrapper;
        w.passThrough = sw.repairPassThrough;
        w.parallel = sw.multibandFlag;
        w.liftWindow = !fresh;
        w.alternateWindows = fresh && sw.repairAlternateWindows;
        w.qualityLevel = sw.sharedDynamicsSetting;
        w.process(ts->fftB, b.jobs, b.frame, ts->workBuffer, planes, *declip, b.channels);
        b.reverse = false;
        declipperRan = true;
    }
    b.record(taps.declipTap, planes);
    recordDeclipMarks(b, declipperRan);
    orderPoint(b, 5);

    setLabel(b, "Chain_HQ PC DQ");
    if (sw.useDequantizer && !sw.bypass && dequantizerWrapper && dequantizer) {
        const bool freshForDequantizer = fresh && !declipperRan;
        ::DeclipperWrapper<2>& w = *dequantizerWrapper;
        w.passThrough = sw.repairPassThrough;
        w.parallel = sw.multibandFlag;
        w.liftWindow = !freshForDequantizer;
        w.alternateWindows = freshForDequantizer && sw.repairAlternateWindows;
        w.process(ts->fftB, b.jobs, b.frame, ts->workBuffer, planes, *dequantizer, b.channels);
        b.reverse = false;
    }
    orderPoint(b, 6);

    setLabel(b, "Chain_HQ PC PN2");
    if (sw.usePnr && sw.pnrAfterDeclip && !sw.bypass && pnr) {
        noiseReductionStep(b);
    }
    orderPoint(b, 7);

    // Lossy-codec repair and highs restoration; the listening plan is fixed first.
    const bool deLossifierOn = sw.useDeLossifier && !sw.bypass && deLossifier;
    const bool highsOn = sw.useHighsRestoration && !sw.bypass && !layout_.lowLatency;
    HighInYourFace* highs = ts->inputHighs.get();
    const bool highsRuns = highsOn && sw.sharedDynamicsSetting < 3 && highs &&
                           s.inputHighs.on && sw.highsRestorationAllowed;
    const bool listenDeLossifier =
        deLossifierOn && s.deLossifier.preringingKiller && s.deLossifier.difference && sw.differenceAllowed;
    const bool listenHighs = highsRuns && s.deLossifier.difference && sw.differenceAllowed;
    float* preHighsCopy = nullptr;
    if (listenDeLossifier && listenHighs) {
        preHighsCopy = b.claim();
        if (preHighsCopy) {
            b.copy(planes, preHighsCopy);
        }
    }
    setLabel(b, "Chain_HQ PC DL");
    highsLevel = -1.0f;
    if (deLossifierOn) {
        if (s.deLossifier.preringingKiller) {
            deLossifier->process(ts->fftA, b.frame, planes, b.channels, &b.reverse,
                                 listenDeLossifier);
        }
    } else if (deLossifier) {
        deLossifier->initialised = 0;
    }
    // The history restarts only when the stage itself was off: with the highs
    // restoration off as well it would restart at every block and the block,
    // reading its history 2,880 samples back, would output silence.
    orderPoint(b, 8);
    // Both listening outputs together need the unrepaired copy for the highs:
    // without it the highs restoration is left out for this block.
    const bool highsCanRun = highsRuns && (!(listenDeLossifier && listenHighs) || preHighsCopy);
    if (highsCanRun) {
        float* x = preHighsCopy ? preHighsCopy : planes;
        highs->parallel = sw.multibandFlag;
        highs->process(ts->fftB, ts->workBuffer, b.jobs, b.frame, x, x, nullptr, listenHighs,
                       b.channels, &b.reverse, 0, 1, &orders, b.t, 9);
        highsLevel = highs->detectedCutoff.load();
    }
    if (preHighsCopy) {
        b.add(preHighsCopy, planes);
        b.release(preHighsCopy);
    }
    orderPoint(b, 10);
    orderPoint(b, 11);
    lastInputHighs = highs;

    setLabel(b, "Chain_HQ DR");
    if (deReverb && s.deReverb.enabled && !sw.bypass &&
        !standsAsideBehindHeard(sw, kDeReverbPlace)) {
        b.capture(planes, s.deReverb.difference);
        ClipperForDeReverb<Clip, FftBuffers, HelperJobs> clipper(inputClip.get(), ts->fftA, b.jobs);
        deReverb->process(ts->fftA, b.frame, ts->workBuffer, planes, b.channels, &b.reverse,
                          clipper.get());
        b.output(planes, 1.0f);
    }

    setLabel(b, "Chain_HQ PC FH");
    if (sw.useFmHiss && !sw.bypass && fmHiss && inputInterleaved) {
        planarToInterleavedStereo(planes, inputInterleaved, b.channels, b.n);
        fmHiss->process(ts->fftA.data, ts->fftA.work, ts->bigBuffer[0], b.frame, ts->workBuffer,
                        inputInterleaved, s.fmHiss.difference);
        b.reverse = false;
        interleavedStereoToPlanar(inputInterleaved, planes, b.channels, b.n);
    }

    setLabel(b, "Chain_HQ PC NG ETC");
    if (sw.useNoiseGate && !sw.bypass && noiseGate) {
        noiseGate->process(ts->fftA, ts->bigBuffer[0], b.frame, planes, !s.noiseGate.hearRemoved);
        b.reverse = false;
    }
    b.release(inputInterleaved);
    orderPoint(b, 12);
}

void ProcessingChain::noiseReductionStep(Block& b) {
    // The copy is the reference of the clipper after the noise reduction; a
    // block that cannot have it is passed on unreduced.
    float* preNoiseCopy = b.claim();
    if (!preNoiseCopy) {
        return;
    }
    b.copy(b.planes, preNoiseCopy);
    b.capture(b.planes, b.s.pnr.difference);
    pnr->process(b.ts.fftB, b.frame, b.ts.workBuffer, b.planes, b.channels, b.reverse != 0, 1);
    if (pnrClip) {
        pnrClip->clipSignal(b.ts.fftB, b.jobs, b.fftOrder, b.ts.workBuffer, b.planes, preNoiseCopy,
                            /*singleStep=*/true, /*divisor=*/1,
                            b.channels, /*firstBin=*/-1, /*lastBin=*/-1, /*spectralMode=*/false,
                            /*factor=*/1.0f, /*wholeFactor=*/1.0f, /*secondFactor=*/1.0f,
                            /*maxReduction=*/-1.0f);
    }
    b.release(preNoiseCopy);
    b.output(b.planes, 1.0f);
}

void ProcessingChain::recordDeclipMarks(Block& b, bool declipperRan) {
    OldSamples* ring = taps.declipMarkTap;
    if (!ring) {
        return;
    }
    const int count = b.n - b.overlap;
    const int start = b.overlap / 2;
    if (!declipperRan || b.ts.frameMismatch || !declipWrapper) {
        // Zeros, in chunks from the stack (a held ring keeps its index).
        const float zeros[256] = {};
        for (int i = 0; i < count; i += 256)
            ring->append(zeros, std::min(count - i, 256));
    } else {
        // One mark a sample; the index moves on while the ring is held too.
        const std::uint8_t* marks = declipWrapper->marks;
        for (int i = 0; i < count; ++i) {
            const int m = marks[std::min(start + i, chain::kMaxFrameLength - 1)];
            ring->write(static_cast<float>((m * 4) ^ 4));
        }
    }
    ring->snapshot(b.slot);
}
