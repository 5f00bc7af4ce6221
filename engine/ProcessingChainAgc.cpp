// The main stage from the microphone chain to the first equaliser: the
// microphone chain and its mix, the steps before the AGC section (bass
// harmonics, the stereo compressor pair, the low multiband section), the AGC
// section with its side-signal preparation, the compressors and the first
// equaliser place.

#include "dsp/FrameHelpers.h"
#include "dsp/Multiband3BandDrive.h"
#include "engine/ProcessingChainStages.h"

#include <algorithm>
#include <cmath>

using namespace chain;

namespace {

constexpr float kHalfPi = 1.5707963267948966f;

// Folds one block's peak into a held meter, scaling from the 16-bit sample range to full scale
// 1.0: a peak of 16384 becomes 0.5. When the reader has asked for a restart, the exchange clears
// the request and this block's value replaces the held one even if it is lower. The load and the
// store are separate steps, so the maximum holds as long as one chain thread at a time writes a
// given meter.
void updateMeter(std::atomic<float>& meter, std::atomic<bool>& reset, float peak) {
    const float value = peak * 3.0517578e-05f;
    if (reset.exchange(false, std::memory_order_acq_rel)) {
        meter.store(value, std::memory_order_relaxed);
    } else if (value > meter.load(std::memory_order_relaxed)) {
        meter.store(value, std::memory_order_relaxed);
    }
}

// Copies two of the block's switches into a compressor that the chain threads share. It has to run
// in the same ordered section as the process call after it, or that call would work with the
// values of another block.
void prepareCompressor(Compressor2& c, const ChainSwitches& sw) {
    c.cpuSavingLevel = sw.sharedDynamicsSetting;
    c.chainBypassGate = sw.startupPeriodActive;
}

/// The loudness protection's drive, from its level and amount settings.
float ildpDrive(const ::BassProtectionSettings& s) {
    // A level of 50 gives v = 16384. With an amount of 100, q is 1, r equals v and u is about
    // 9.6e-9, so the product is about 1.571 and the drive about 1.80; an amount of 25 gives about
    // 1.16. For such small angles v cancels out and the amount alone sets the drive. An amount of
    // 0 makes u zero, and the floor of 1.0 then yields a drive of exactly 1.4 - 0.4 = 1.0. The
    // 1e-25 terms keep both divisions defined when the amount or the level is 0.
    const float v = s.filterLevel * 327.68f;
    const float q = s.bassBoost > 0.0f ? std::sqrt(s.bassBoost * 0.01f) : 0.0f;
    const float r = v / (std::sin(q * kHalfPi) + 1e-25f);
    const float u = std::clamp(q * 0.0001f * kHalfPi / (v + 1e-25f), -kHalfPi, kHalfPi);
    return std::max(r * 10000.0f * std::sin(u), 1.0f) * 1.4f - 0.4f;
}

// Gives 1.0 when the limit is switched off, so the caller can multiply the result in without a
// case of its own.
float largerLimit(const float (&pair)[2], bool on) {
    return on ? std::max(pair[0], pair[1]) : 1.0f;
}

} // namespace

// Runs the microphone block through its own processing steps in place, then adds it to the main
// planes. Each step needs its record enabled, the chain not bypassed and its block built; a step
// that does not run leaves the signal as the step before left it.
void ProcessingChain::microphoneChain(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    if (!sw.useMicChain || !b.micPlanes) {
        return;
    }
    float* mic = b.micPlanes;

    setLabel(b, "Chain_HQ PN-MIC");
    if (s.micPnr.enabled && !sw.bypass && micPnr) {
        // The clipper takes the signal from before the noise reduction as a second input, so the
        // copy has to be made before micPnr changes mic in place. If the scratch pool has no
        // buffer left, the whole step is skipped and the microphone passes unchanged.
        float* copy = b.claim();
        if (copy) {
            b.copy(mic, copy);
            b.capture(mic, s.micPnr.difference);
            micPnr->process(ts.fftB, b.frame, ts.workBuffer, mic, b.channels, b.reverse != 0, 0);
            if (micClip) {
                micClip->clipSignal(ts.fftB, b.jobs, b.fftOrder, ts.workBuffer, mic, copy,
                                    /*singleStep=*/true, /*divisor=*/1,
                                    b.channels, /*firstBin=*/-1, /*lastBin=*/-1,
                                    /*spectralMode=*/false, /*factor=*/1.0f, /*wholeFactor=*/1.0f,
                                    /*secondFactor=*/1.0f, /*maxReduction=*/-1.0f);
            }
            b.release(copy);
            b.output(mic, 1.0f);
        }
    }
    setLabel(b, "Chain_HQ DR-MIC");
    if (s.micDeReverb.enabled && !sw.bypass && micDeReverb) {
        ClipperForDeReverb<Clip, FftBuffers, HelperJobs> clipper(micClip.get(), ts.fftA, b.jobs);
        micDeReverb->process(ts.fftA, b.frame, ts.workBuffer, mic, b.channels, &b.reverse,
                             clipper.get());
    }
    setLabel(b, "Chain_HQ NG-MIC");
    if (s.micNoiseGate.enabled && !sw.bypass && micNoiseGate) {
        micNoiseGate->process(ts.fftA, ts.bigBuffer[0], b.frame, mic, !s.micNoiseGate.hearRemoved);
    }
    setLabel(b, "Chain_HQ AGC2-MIC");
    if (s.micAgc.common->enabled && !sw.bypass && micAgc) {
        prepareCompressor(*micAgc, sw);
        micAgc->process(ts.fftB, b.frame, mic, b.channels, &b.reverse);
    }
    setLabel(b, "Chain_HQ MB3-MIC");
    if (s.micMultiband.enabled && !sw.bypass && micMultiband) {
        b.prepareMultiband(*micMultiband, std::nullopt, true, std::nullopt);
        micMultiband->process(ts.fftB, b.jobs, b.frame, mic, b.channels, nullptr, nullptr);
    }
    setLabel(b, "Chain_HQ SB-MIC");
    if (s.micSingleband.common->enabled && !sw.bypass && micSingleband) {
        b.capture(mic, s.micSingleband.common->inputOption);
        prepareCompressor(*micSingleband, sw);
        micSingleband->process(ts.fftB, b.frame, mic, b.channels, &b.reverse);
        b.output(mic, micSingleband->outputGain);
    }

    // The mix runs also on a bypassed chain: the microphone stays audible.
    const MicMixSettings& mix = s.micMix;
    // Channels beyond the second have no gain or pan setting. The zeros stay in place for a source
    // that the loop does not visit or that is disabled, and such a source then adds nothing to the
    // mix.
    float k[2] = {0.0f, 0.0f};
    float toLeft[2] = {0.0f, 0.0f};
    float toRight[2] = {0.0f, 0.0f};
    b.channelLoop([&](int c) {
        if (c < 2) {
            k[c] = mix.channelEnable[c] ? mix.channelGain[c] * mix.masterGain : 0.0f;
            // The pan turns one side down and does not lift the other: pan 0 gives both sides the
            // full k, pan 0.5 gives left 0.5 k and right 1.0 k, and pan -1 gives left 1.0 k and
            // right 0.
            toLeft[c] = std::min(1.0f - mix.pan[c], 1.0f) * k[c];
            toRight[c] = std::min(1.0f + mix.pan[c], 1.0f) * k[c];
        }
    });
    const float* m0 = mic;
    // A mono microphone block has no second source. The null pointer stands for silence in the mix
    // modes below, so they test it before reading.
    const float* m1 = b.channels >= 2 ? b.plane(mic, 1) : nullptr;
    b.channelLoop([&](int o) {
        float* x = b.plane(b.planes, o);
        float peakA = 0.0f;
        float peakB = 0.0f;
        // Mode 0 adds each microphone channel to the output channel of the same number, modes 1
        // and 2 add one source to every output channel, and mode 3 adds both sources with their
        // pan. Any other value adds nothing, and the meters then receive a peak of 0.
        switch (mix.mixMode) {
        case 0: {
            const float* m = b.plane(mic, o);
            // Outputs above the second get a gain of 0 here, because the settings hold gains for
            // two channels.
            const float g = o < 2 ? k[o] : 0.0f;
            for (int i = 0; i < b.n; ++i) {
                const float v = m[i] * g;
                x[i] += v;
                // The peak is taken from the microphone's share after its gain, not from the sum
                // in x, so the meter shows the microphone alone.
                peakA = std::max(peakA, std::fabs(v));
            }
            // A single source feeds this output, so both meters show the same peak.
            peakB = peakA;
            break;
        }
        case 1:
        case 2: {
            // Mode 1 selects source 0 and mode 2 source 1. The pan is not applied in these modes;
            // the source reaches all outputs at its plain gain k.
            const int source = mix.mixMode - 1;
            const float* m = source == 0 ? m0 : m1;
            if (m) {
                for (int i = 0; i < b.n; ++i) {
                    const float v = m[i] * k[source];
                    x[i] += v;
                    peakA = std::max(peakA, std::fabs(v));
                }
            }
            peakB = peakA;
            break;
        }
        case 3: {
            if (o < 2) {
                // The two weights belong to this output side: output 0 takes the left share of
                // both sources and output 1 the right share. With source 0 at pan 0.5 and k = 1,
                // output 0 gets half of it and output 1 all of it.
                const float w0 = o == 0 ? toLeft[0] : toRight[0];
                const float w1 = o == 0 ? toLeft[1] : toRight[1];
                for (int i = 0; i < b.n; ++i) {
                    const float a = m0[i] * w0;
                    const float c = m1 ? m1[i] * w1 : 0.0f;
                    x[i] += a + c;
                    peakA = std::max(peakA, std::fabs(a));
                    peakB = std::max(peakB, std::fabs(c));
                }
            } else {
                for (int i = 0; i < b.n; ++i) {
                    // Further outputs have no left or right side, so both sources go in unpanned,
                    // and no peak is kept because the meters cover outputs 0 and 1.
                    x[i] += m0[i] * k[0] + (m1 ? m1[i] * k[1] : 0.0f);
                }
            }
            break;
        }
        default:
            break;
        }
        if (o < 2) {
            updateMeter(micMeters.peakA[o], micMeters.resetA[o], peakA);
            updateMeter(micMeters.peakB[o], micMeters.resetB[o], peakB);
        }
    });
    // The meters and the microphone blocks are shared by the chain threads, so the order point
    // follows the last write to them. A step that touches them has to stay above it.
    orderPoint(b, 18);
}

// Runs the planar steps that come ahead of the AGC section and ends by writing the interleaved
// copy that agcStages works on. Any step added here belongs above that conversion, or the AGC
// would not see its result.
void ProcessingChain::stepsBeforeAgc(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;

    if (b.bassHarmonicsLocation == 1 && sw.useBassHarmonics && bassHarmonics[1] && !sw.bypass) {
        // When the setting moves from place 2 to place 1, the previous block may still be inside
        // equalizerPlaceOne with the same bassHarmonics[1]. The wait lets it pass order point 21
        // first, so the shared state is not used by two blocks at once.
        awaitOldPlace(b, b.previousBassHarmonicsLocation, 2, 21); // place 2 shares the block
        b.capture(planes, s.bassHarmonics.difference);
        bassHarmonics[1]->meterGain = sw.blockGain;
        bassHarmonics[1]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse, 3);
        b.output(planes, 1.0f);
    }

    if (sw.useStereoCompressor && !sw.bypass && stereoCompressorA && stereoCompressorB) {
        Compressor2& a = *stereoCompressorA;
        Compressor2& c = *stereoCompressorB;
        b.capture(planes, a.settings->common->inputOption);
        prepareCompressor(a, sw);
        a.process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        c.modeFlag = true;
        prepareCompressor(c, sw);
        c.process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        // The pair only computes gains (their record has gainsOnly set): a
        // gain curve reaches 1 / x where the level reaches the stop threshold
        // and stays at 1 below the pair's lowered threshold. Scaled by the
        // largest boost x, the combined gain lifts quiet passages by up to x
        // and, floored at 1.0, never attenuates.
        const float x = a.settings->gainsOnlyLevel;
        // The meters show the gain times x as a fraction of 16: a curve value of 1 with x = 4
        // reads 0.25.
        const float m = x * 0.0625f;
        // The meters take the gain at the middle sample of the block, not an average or a peak.
        const int h = b.n / 2;
        {
            b.channelLoop([&](int ch) {
                float* p = b.plane(planes, ch);
                // The gain curves exist for two channels, one plane apart. Channels above the
                // second follow the second channel's curve.
                const float* ga = a.channelGain + std::min(ch, 1) * kPlaneFloats;
                const float* gb = c.channelGain + std::min(ch, 1) * kPlaneFloats;
                for (int i = 0; i < b.n; ++i) {
                    // The lower of the two curves wins at each sample. With x = 4, curves of 0.5
                    // and 1.0 give a factor of 2.0; curves of 0.1 and 1.0 would give 0.4, which
                    // the floor raises to 1.0.
                    p[i] *= std::max(std::min(ga[i], gb[i]) * x, 1.0f);
                }
                if (ch < 2) {
                    a.meters[ch][0] = ga[h] * m;
                    a.meters[ch][1] = std::min(ga[h], gb[h]) * m;
                }
            });
        }
        b.output(planes, 1.0f);
    }

    // The wideband engine is required even when the section runs several bands, because its
    // settings and its output gain frame both branches below.
    if (sw.useLowMultiband && !sw.bypass && lowMultiband && lowMultiband->wideband) {
        Multiband3& mb = *lowMultiband;
        Compressor2& w = *mb.wideband;
        // What the section's records take over from the wideband compressor
        // was written on the settings side (ChainSettings::takeOverWideband):
        // the chain only reads its records here.
        const Multiband3Settings& ms = *mb.settings;
        // The voice detection's amount is the exponent of the compressors'
        // speech threshold reduction (threshold x reduction ^ amount), not a
        // scale of the threshold: without speech the thresholds stay as set.
        const float speech = ts.speechDetected;
        w.detectorExponent = speech;
        mb.level = speech;
        b.capture(planes, w.settings->common->inputOption);
        if (lowCompressor && lowCompressor->settings->follow) {
            // The mirror compressor runs on the wideband compressor's detector.
            lowCompressor->gainField = chain::kMirrorGain;
            prepareCompressor(*lowCompressor, sw);
            lowCompressor->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        }
        // With one band the wideband compressor does the whole job and the band engines stay idle.
        // Both branches write extraBand and the display level, since the band count can differ
        // from one block to the next and the engine would otherwise keep the other branch's
        // values.
        if (ms.bandCount == 1) {
            mb.extraBand = false;
            mb.display.widebandLevel.set(0);
            w.bypassGate = false;
            w.bandGain = 1.0f;
            prepareCompressor(w, sw);
            w.process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        } else {
            const int n = std::clamp(ms.bandCount, 0, 9);
            const bool extra = ms.anyRatioLimit(n);
            mb.extraBand = extra;
            mb.display.widebandLevel.set(extra ? 1 : 0);
            // The extra band sits behind the n regular ones: with n = 4 and a ratio limit set,
            // bands 0 to 4 are prepared and band 4 is the extra one, with a gain of 1.0. The cap
            // keeps the index inside the band array.
            const int used = std::min(n + (extra ? 1 : 0), kMaxMultibandBands);
            for (int k = 0; k < used; ++k) {
                Compressor2* band = mb.bands[k];
                if (!band) {
                    continue;
                }
                band->detectorExponent = speech;
                band->bypassGate = true;
                band->bandGain = k < n ? ms.bandGains[k] : 1.0f;
                // A negative span lets band 1 stand for several bands, and its gain becomes the
                // root of the summed squares of theirs. A span of -3 covers gains 1 and 2: values
                // of 0.6 and 0.8 give sqrt(0.36 + 0.64) = 1.0. The bound on j ends the sum at gain
                // 8.
                if (k == 1 && ms.bandOneGainSpan < 0) {
                    float sum = 0.0f;
                    for (int j = 1; j <= -ms.bandOneGainSpan - 1 && j < 9; ++j) {
                        sum += ms.bandGains[j] * ms.bandGains[j];
                    }
                    band->bandGain = sum > 0.0f ? std::sqrt(sum) : 0.0f;
                }
            }
            mb.frequencyLimit = b.frequencyLimitB;
            mb.sharedDynamicsSetting = sw.sharedDynamicsSetting;
            mb.startupPeriodActive = sw.startupPeriodActive;
            mb.process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        }
        b.output(planes, w.outputGain);
    }

    // From here the interleaved copy carries the block through the AGC, and agcStages writes it
    // back over the planes. Without an interleaved buffer the AGC steps are skipped and the planes
    // carry on as they are.
    if (b.interleaved) {
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
    }
}

// Estimates the highest gain the switched-on stages can apply, as a product of one factor per
// stage; a stage that is off leaves its factor at 1. No audio is read: the factors come from
// settings, constants and a few values held by the blocks. agcStages uses the three results to
// scale the side signal and to set its later gain.
void ProcessingChain::gainModel(Block& b, float& total, float& afterTotal, float& beforeBass) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    const int p = sw.bassPosition;
    const std::uint32_t eqLocation = static_cast<std::uint32_t>(s.equalizer.location);
    // Each flag says whether that stage's factor also goes into beforeBass. Position 0 takes in
    // the most stages, position 2 only a bass boost at a location above 1, and any other position
    // none of the five. A stage that gains a new place needs its comparison here adjusted too.
    bool mainBefore = false, lateBefore = false, sectionBefore = false, eqBefore = false,
         boostBefore = false;
    if (p == 0) {
        mainBefore = lateBefore = true;
        sectionBefore = s.agcSectionMultiband.location > 0;
        eqBefore = eqLocation > 1;
        boostBefore = b.bassBoostLocation > 0;
    } else if (p == 1) {
        lateBefore = true;
        eqBefore = eqLocation > 2;
        boostBefore = b.bassBoostLocation > 0;
    } else if (p == 2) {
        boostBefore = b.bassBoostLocation > 1;
    }
    // The multibands run later in the chain, on the threads of the blocks
    // before this one: their engines' working copies of the band records
    // (and which copy an engine points at) change while this block reads.
    // The estimate reads the chain's own records instead, which stay as
    // latched while any block runs; the engines copy from them unchanged
    // but for the control level, which the multiband derives from its record.
    auto bandRecord = [](const Multiband3& m, int k) -> const CompressorCommonSettings* {
        const Compressor2Settings* r = m.bands[k] ? m.settings->compressor2Bands[k] : nullptr;
        return r ? r->common : nullptr;
    };
    // Returns the factor of the band with the most gain, times two fixed gains: bands at 0.8, 1.5
    // and 1.2 count as 1.5. Bands without an engine or a record are left out; if none remains the
    // result is 0, and so is the product it goes into.
    auto bandMax = [&](const Multiband3& m, bool withFactor) {
        const Multiband3Settings& r = *m.settings;
        const int n = std::min(r.bandCount, kMaxMultibandBands);
        float best = 0.0f;
        for (int k = 0; k < n; ++k) {
            const Compressor2* c = m.bands[k];
            const CompressorCommonSettings* g = bandRecord(m, k);
            if (!c || !g) {
                continue;
            }
            const float v =
                m.directGain == 1 && withFactor
                    ? g->levelScale * multibandBandDrive(r, k) * g->outputTrimA
                    : c->bandGain * g->levelScale * (withFactor ? c->gainFactor : 1.0f) * g->outputTrimA;
            best = std::max(best, v);
        }
        return best * chain::kGainSettings[0] * chain::kGainSettings[1];
    };

    float g = (sw.useAgc ? largerLimit(AgcMultiband::kOutputLimit, AgcMultiband::kOutputLimitOn) : 1.0f) * 1.125f;
    if (sw.useAgcFirstPass) {
        g *= largerLimit(AgcMultiband::kFirstPassLimit, AgcMultiband::kFirstPassLimitOn);
    }
    float before = 1.0f;
    if (sw.useBassBoost && bassBoost) {
        const float boost = 1.0f + s.bassBoost.strength * 0.7991149f;
        g *= boost;
        // This assigns where the later steps multiply, so it has to remain the first step that
        // touches before.
        before = boostBefore ? boost : 1.0f;
    }
    if (sw.useMultiband2 && s.multiband2.enabled) {
        float best = 0.0f;
        for (int k = 0; k < 10; ++k) {
            best = std::max(best, s.multiband2.threshold[k]);
        }
        g *= best;
    }
    if (sw.useEqualizer) {
        // The block at the equaliser's place holds the last design.
        const int place = std::clamp(s.equalizer.location - 1, 0, 3);
        const float eqGain = equalizer[place] ? equalizer[place]->maxGain.load(std::memory_order_relaxed) : 1.0f;
        g *= eqGain;
        if (eqBefore)
            before *= eqGain;
    }
    if (sw.useMultiband3 && multiband3) {
        const float m = bandMax(*multiband3, true);
        g *= m;
        if (mainBefore)
            before *= m;
    }
    if (sw.useLateMultiband3 && lateMultiband3) {
        const float m = bandMax(*lateMultiband3, false);
        g *= m;
        if (lateBefore)
            before *= m;
    }
    if (sw.useAgcSectionMultiband3 && agcSectionMultiband) {
        const Multiband3& m = *agcSectionMultiband;
        float best = 0.0f;
        for (int k = 0; k < std::min(m.settings->bandCount, 9); ++k) {
            const float v =
                m.bandGainFlag[k] ? std::pow(10.0f, 0.05f * chain::kBandGainDb) : 1.0f;
            const CompressorCommonSettings* record = bandRecord(m, k);
            const float w = record ? record->outputTrimA : 1.0f;
            best = std::max(best, v * w);
        }
        g *= best;
        if (sectionBefore)
            before *= best;
    }
    if (sw.useBassEqualizer && p == 0) {
        const float bassGain = bassEqualizer[0] ? bassEqualizer[0]->maxGain.load(std::memory_order_relaxed) : 1.0f;
        g *= bassGain;
        before *= bassGain;
    }
    if (sw.useIcn2 && singlebandCompressor2) {
        const float c = s.singlebandCompressor2.common->gainProduct();
        g *= c;
        before *= c;
    }
    // The gains of the two AGC compressors are kept out of total and go into afterTotal alone, so
    // a caller who wants the complete gain multiplies the two.
    float after = 1.0f;
    if (sw.useCompressor) {
        after *= s.agcCompressor.params->controlLevel * s.agcCompressor.params->outputTrimA;
    }
    if (sw.useCompressor2) {
        after *= s.agcCompressor2.common->controlLevel * s.agcCompressor2.common->outputTrimA;
    }
    float last = 1.0f;
    if (sw.useSb2) {
        last *= s.singlebandCompressor.params->gainProduct();
    }
    // The BS.412 gain replaces the singleband and loudness protection factors, which are counted
    // only when that stage is off.
    if (sw.useBs412) {
        last *= chain::kBs412Gain;
    } else {
        if (sw.useSb1 && !sw.sb1UsesFinalAgc) {
            last *= s.singleband.maximumVolume; // the gain the stage rests at
        }
        if (sw.useFinalClipping && sw.useIldp) {
            last *= ildpDrive(s.ildp);
        }
    }
    total = g;
    afterTotal = after * last; // A / G, also defined when G is 0
    beforeBass = before * last;
}

// Takes the interleaved block through the AGC and the bass AGC, returns it to the planes and runs
// the two compressors there. In between it derives the side signal from the AGC's input, which is
// why that input buffer is kept until the side signal has been copied.
void ProcessingChain::agcStages(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    const int samples = 2 * b.n;

    setLabel(b, "Chain_HQ PC AG");
    float* agcOutput = nullptr;
    float* agcInput = b.interleaved;
    bool agcRan = false;
    if (sw.useAgc && !sw.bypass && agc && b.interleaved) {
        // If no scratch buffer is free, agcOutput stays null, the AGC is skipped and the block
        // goes on with its unprocessed interleaved signal.
        agcOutput = b.claim();
    }
    if (agcOutput) {
        agc->speedLevelRefFactor = sw.blockGain;
        // The gain is applied in place to the AGC's input, so the side signal taken from that
        // buffer further down carries it as well.
        if (s.agcLevels.inputGain != 1.0f) {
            for (int i = 0; i < samples; ++i)
                b.interleaved[i] *= s.agcLevels.inputGain;
        }
        if (sw.useAgcFirstPass) {
            float* firstPass = b.claim();
            if (firstPass) {
                agc->processFirstPass(ts.fftA, b.frame, ts.workBuffer, b.interleaved, b.interleaved,
                                      firstPass);
                b.reverse = false;
                // The first pass's result takes over as the live buffer. Both pointers have to
                // move to it, because the old buffer is back in the pool and agcInput is released
                // later on. Without a free buffer the first pass is left out and the AGC reads the
                // original input.
                b.release(b.interleaved);
                b.interleaved = firstPass;
                agcInput = firstPass;
            }
        }
        // Mid and side with the factor 0.5 restore exactly by sum and difference: left 0.8 and
        // right 0.2 become 0.5 and 0.3, and then 0.5 + 0.3 = 0.8 and 0.5 - 0.3 = 0.2 again.
        if (s.agc.midSideMode) {
            for (int i = 0; i < samples; i += 2) {
                const float l = agcInput[i], r = agcInput[i + 1];
                agcInput[i] = (l + r) * 0.5f;
                agcInput[i + 1] = (l - r) * 0.5f;
            }
        }
        const Compressor2* first =
            lowMultiband ? static_cast<Compressor2*>(lowMultiband->wideband) : nullptr;
        const bool sideChain = first && chain::kWidebandSideChain;
        // The side chain's data is a plain curve table, not an equaliser curve:
        // the emphasis then keeps its own response.
        agc->emphasisSideChain = sideChain;
        agc->process(ts.fftA, ts.bigBuffer[0], b.frame, ts.workBuffer, agcInput, agcInput,
                     agcOutput, nullptr);
        b.reverse = false;
        if (s.agc.midSideMode) {
            const float k = s.agc.sideGain;
            for (int i = 0; i < samples; i += 2) {
                // The input is turned back into left and right too, because the side signal below
                // reads it. The side gain applies to the output alone; 0 would make the output
                // mono.
                const float m = agcInput[i], d = agcInput[i + 1];
                agcInput[i] = m + d;
                agcInput[i + 1] = m - d;
                const float mo = agcOutput[i], so = agcOutput[i + 1];
                agcOutput[i] = mo + k * so;
                agcOutput[i + 1] = mo - k * so;
            }
        }
        agcRan = true;
    }

    setLabel(b, "Chain_HQ PC ICN1");
    b.bassGainOnMain = s.bassEnhancer.legacyLevel != 0;
    b.sideGain = 1.0f;
    if (b.sideActive) {
        float total = 1.0f, afterTotal = 1.0f, before = 1.0f;
        gainModel(b, total, afterTotal, before);
        // With total = 2 and afterTotal = 1.5 the side signal is scaled by 3.
        const float a = total * afterTotal;
        b.sideGain = b.bassGainOnMain ? afterTotal : before;
        // After an AGC run the side signal comes from the AGC's input, so the AGC's moving gain is
        // not in it; the estimated gain stands in for it.
        const float* source = agcRan ? agcInput : b.interleaved;
        b.sideBuffer = source ? b.claim() : nullptr;
        if (!b.sideBuffer) {
            b.sideActive = false; // no side signal for this block
        } else {
            float* left = b.sideBuffer;
            // The source is interleaved but the side buffer is planar, one plane per channel. On a
            // mono block the second plane is not written.
            float* right = b.plane(b.sideBuffer, 1);
            for (int i = 0; i < b.n; ++i) {
                left[i] = source[2 * i] * a;
                if (b.channels >= 2)
                    right[i] = source[2 * i + 1] * a;
            }
            b.reverse = false;
        }
    }
    if (agcRan) {
        // The AGC's input goes back to the pool; the block continues in the
        // AGC's output, which from here on is the live interleaved buffer.
        b.release(agcInput);
        b.interleaved = agcOutput;
    }
    // agcOutput now names the live buffer whether or not the AGC ran, so the bass AGC also works
    // with the AGC switched off.
    agcOutput = b.interleaved;

    setLabel(b, "Chain_HQ PC AG2");
    if (sw.useAgcBass && !sw.bypass && agcBass && agcOutput) {
        agcBass->referenceLevel = s.agcLevels.targetLevel;
        agcBass->linkMix = s.agc.linkMix;
        agcBass->smoothingLength = s.agcLevels.smoothingLength;
        agcBass->interpolateGain = s.agc.interpolateGain != 0;
        agcBass->process(ts.fftA, ts.bigBuffer[0], b.frame, agcOutput);
        b.reverse = false;
    }
    if (agcOutput) {
        interleavedStereoToPlanar(agcOutput, planes, b.channels, b.n);
    }

    setLabel(b, "Chain_HQ PC AG-C");
    if (sw.useCompressor && !sw.bypass && agcCompressor) {
        const CompressorCommonSettings& g = *s.agcCompressor.params;
        b.capture(planes, g.inputOption);
        agcCompressor->thresholdScale = s.agcLevels.targetLevel;
        agcCompressor->process(ts.fftA, b.frame, planes, b.channels, &b.reverse);
        b.output(planes, g.controlLevel * g.outputTrimA);
    }

    setLabel(b, "Chain_HQ PC AG-C2");
    if (sw.useCompressor2 && !sw.bypass && agcCompressor2) {
        const CompressorCommonSettings& g = *s.agcCompressor2.common;
        b.capture(planes, g.inputOption);
        agcCompressor2->inputScale = s.agcLevels.targetLevel;
        // The same target level on the full-scale 1.0 range: 16384 becomes 0.5. The two fields
        // describe one level and have to be set together.
        agcCompressor2->inputScaleNorm = s.agcLevels.targetLevel * 3.0517578e-05f;
        prepareCompressor(*agcCompressor2, sw);
        agcCompressor2->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        b.output(planes, g.controlLevel * g.outputTrimA);
    }
    // The AGC, the bass AGC and both compressors hold settings and state shared by the chain
    // threads, so this order point has to come after their last use.
    orderPoint(b, 20);
}

// Handles the first equaliser place and the steps that may be placed right behind it: the AGC
// section's multiband at location 0 and the bass harmonics at place 2.
void ProcessingChain::equalizerPlaceOne(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    b.equalizerLocation = static_cast<std::uint32_t>(s.equalizer.location);
    if (b.equalizerLocation <= 1) {
        // The tap is fed before the equaliser and does not depend on its switch, so the display
        // keeps receiving the unequalised signal while the equaliser is off or bypassed.
        b.record(taps.eqTap, b.planes);
        setLabel(b, "Chain_HQ PC EQ");
        if (sw.useEqualizer && !sw.bypass && equalizer[0]) {
            equalizer[0]->process(ts.fftB, b.frame, b.planes, b.channels, &b.reverse);
        }
    }
    if (sw.useAgcSectionMultiband3 && s.agcSectionMultiband.location == 0 && !sw.bypass &&
        agcSectionMultiband) {
        Multiband3& m = *agcSectionMultiband;
        b.prepareMultiband(m, b.frequencyLimitA, false, ts.speechDetected, true);
        m.process(ts.fftB, b.jobs, b.frame, b.planes, b.channels, nullptr, nullptr);
        b.reverse = false;
    }
    // This is the later of the two places that share bassHarmonics[1], so there is no wait here
    // like the one in stepsBeforeAgc.
    if (b.bassHarmonicsLocation == 2 && sw.useBassHarmonics && bassHarmonics[1] && !sw.bypass) {
        b.capture(b.planes, s.bassHarmonics.difference);
        bassHarmonics[1]->meterGain = sw.blockGain;
        bassHarmonics[1]->process(ts.fftB, b.frame, b.planes, b.channels, &b.reverse, 3);
        b.output(b.planes, 1.0f);
    }
}
