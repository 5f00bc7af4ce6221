// The main stage's middle: the three places of the bass enhancer, the three
// highs stages with the placed bass blocks and the final highs enhancer, the
// multiband stages and the later equaliser places.

#include "dsp/FrameHelpers.h"
#include "dsp/OverlapWindows.h"
#include "engine/HearPositions.h"
#include "engine/ProcessingChainStages.h"

#include <cmath>

using namespace chain;

namespace {

constexpr const char* kBassLabels[3] = {"Chain_HQ PC BIYF0", "Chain_HQ PC BIYF1",
                                        "Chain_HQ PC BIYF2"};
constexpr const char* kHighsLabels[3] = {"Chain_HQ PC HIYF0", "Chain_HQ PC HIYF1",
                                         "Chain_HQ PC HIYF2"};
/// The larger of d and the scaled compressed change in the change's own
/// direction (the smaller for a negative change).
inline float towards(float d, float scaled, float x) {
    // A zero change takes the max branch, so the result is then never below zero. For d = 0.2 and
    // scaled = 0.5 with a positive x the result is 0.5; for d = -0.2 and scaled = -0.5 with a
    // negative x it is -0.5, the larger swing in both cases.
    return x < 0.0f ? std::min(d, scaled) : std::max(d, scaled);
}

} // namespace

// Runs the bass enhancer at place p in two independent halves. The first collects what the
// enhancer parts produce in claimed buffers and then adds it to the planes; the second runs an
// equaliser and lets a compressor work on the equaliser's change alone. The label is set before
// the checks, so places that are not selected set theirs too. An early return leaves bassIirCorner
// and activeBassEnhancer as they were.
void ProcessingChain::bassEnhancerStage(Block& b, int p) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    setLabel(b, kBassLabels[p]);
    ZiduVoVizaVeru* enhancer = bassEnhancer[p].get();
    if (sw.bassPosition != p || sw.bypass || b.fftOrder < 9 || !enhancer) {
        return;
    }
    const ZiduVoVizaVeruSettings& zs = s.bassEnhancer;
    const bool part1 = sw.useBassPart1;
    const bool part2 = sw.useBassPart2;
    float corner = 0.0f;
    if (part1 || part2) {
        // A part counts as heard as difference when its own setting asks for it and the chain-wide
        // switch allows it; a part that is switched off never counts.
        const bool l1 = part1 && zs.band1.difference && sw.differenceAllowed;
        const bool l2 = part2 && zs.band2.difference && sw.differenceAllowed;
        float* a = part1 ? b.claim() : nullptr;
        float* c = part2 ? b.claim() : nullptr;
        // Without its buffers the enhancer half is left out for this block.
        if ((!part1 || a) && (!part2 || c)) {
            if (part1) {
                enhancer->part1.reduceOnSpeech = zs.reduceOnSpeech;
                enhancer->part1.speechLevel = ts.speechDetected;
                // Both parts take the planes as input and write to a buffer of their own. Nothing
                // is mixed in until the channel loop further down, so part 2 does not work on the
                // bass that part 1 has just made.
                enhancer->part1.process(ts.fftB, b.frame, planes, a, b.channels, &b.reverse);
            }
            if (part2) {
                enhancer->part2.reduceOnSpeech = zs.reduceOnSpeech;
                enhancer->part2.speechLevel = ts.speechDetected;
                enhancer->part2.process(ts.fftB, b.frame, planes, c, b.channels, &b.reverse);
            }
            // With exactly one part heard as difference, only that part is added.
            float* r1 = part1 ? a : nullptr;
            float* r2 = part2 ? c : nullptr;
            // For example, with part 1 set to difference and part 2 not, r1 stays a and r2 becomes
            // null. With both or neither set to difference the two results are both kept here.
            if (part1 && part2 && l1 != l2) {
                r1 = l1 ? a : nullptr;
                r2 = l2 ? c : nullptr;
            }
            // With an input corner set, the results are merged into one buffer so that each
            // high-pass below runs once over the sum. r2 has to become null afterwards, because c
            // is already contained in a and would otherwise be added twice.
            if (b.inputIirCorner > 0.0f) {
                float* filtered = part1 ? a : c;
                if (part1 && part2) {
                    b.add(c, a);
                }
                r1 = filtered;
                r2 = nullptr;
                // The high-pass follows the input filter's corner: a factor of 0.5 and a corner of
                // 40 Hz give 20 Hz. Both filters below get this same value.
                const float highpass = zs.relativeHighpass * b.inputIirCorner;
                // The FFT filter needs an order of at least 11. The IIR filter below has no such
                // condition, so in shorter blocks it works alone, and in longer ones it runs after
                // this filter on the same buffer.
                if (b.fftOrder >= 11 && lowpassFilter[p]) {
                    ::OutputFilter& f = *lowpassFilter[p];
                    f.sampleRate = b.frame.sampleRate;
                    f.setFftOrder(b.fftOrder);
                    // The cutoff is put far above the audible range, so that the high-pass half is
                    // the part that shapes the bass.
                    f.settings->cutoffHz = 100000.0f;
                    f.settings->highPassHz = highpass;
                    f.settings->highPassOn = 1;
                    f.settings->highPassSmooth = sw.frequencyLimitByBlock;
                    f.processChannels(ts.fftA, filtered, b.channels, &b.reverse);
                }
                if (bassIirFilter[p]) {
                    bassIirFilter[p]->cornerHz = highpass;
                    bassIirFilter[p]->process(b.frame, filtered, b.channels, &b.reverse);
                }
            }
            // The capture has to come before the loop changes the planes; b.output closes the pair
            // once the change is made.
            b.capture(planes, l1 || l2);
            const float g = b.sideGain;
            b.channelLoop([&](int ch) {
                float* x = b.plane(planes, ch);
                float* side = b.sideActive ? b.plane(b.sideBuffer, ch) : nullptr;
                const float* x1 = r1 ? b.plane(r1, ch) : nullptr;
                const float* x2 = r2 ? b.plane(r2, ch) : nullptr;
                for (int i = 0; i < b.n; ++i) {
                    const float r = (x1 ? x1[i] : 0.0f) + (x2 ? x2[i] : 0.0f);
                    // The side buffer gets the bass scaled by the side gain, while the main signal
                    // takes that gain only when bassGainOnMain is set. With r = 1000 and g = 0.5
                    // the side gains 500 and the main signal gains 1000 or 500.
                    x[i] += b.bassGainOnMain ? r * g : r;
                    if (side)
                        side[i] += r * g;
                }
            });
            b.output(planes, 1.0f);
            // The corner is kept only when the parts really ran. If a buffer could not be claimed,
            // or both parts are off, 0 is stored in bassIirCorner below.
            corner = b.inputIirCorner;
        }
        // This point is also reached when one of the two claims failed, so the buffer that was
        // obtained goes back in that case too.
        b.release(c);
        b.release(a);
    }
    bassIirCorner = corner;

    ::Equalizer* eq = bassEqualizer[p].get();
    Compressor2* comp = bassCompressor[p].get();
    if (sw.useBassEqualizer && eq && comp) {
        const BassEqualizerSettings& es = s.bassEqualizer;
        float* dry = b.claim();
        float* share = b.claim();
        if (dry && share) {
            b.capture(planes, s.bassCompressor.common->inputOption);
            // w is the share of the equaliser's change that is handled dynamically, capped at
            // 0.99. q scales the compressed change and shrinks with detected speech. A share of
            // 0.3, a ratio of 3 and an amount of 0.5 give k = 1.0 and, without speech, q = 1.3;
            // with h = 0.5, q falls to 0.65. The share itself does not depend on speech.
            const float w = std::min(0.99f, es.dynamicShare);
            const float k = (es.dynamicRatio - 1.0f) * es.dynamicAmount;
            const float h = ts.speechDetected * zs.reduceOnSpeech;
            const float q = (1.0f - h) * (k + w);
            b.copy(planes, dry);
            // Each place has its own equaliser and compressor. When the stage moves, the pair at
            // the new place is told to rebuild, since it may last have been set up long before.
            if (lastBassPosition != p) {
                lastBassPosition = p;
                eq->forceRebuild = 1;
                comp->forceRecompute = true;
            }
            eq->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
            // One sample in the middle of the block stands for the whole block in the peak meter,
            // which covers the first two channels.
            const int m = b.n / 2;
            float probe[2] = {0.0f, 0.0f};
            b.channelLoop([&](int ch) {
                float* x = b.plane(planes, ch);
                const float* cd = b.plane(dry, ch);
                float* dd = b.plane(share, ch);
                for (int i = 0; i < b.n; ++i) {
                    // From here on the planes hold the equaliser's change instead of the signal,
                    // so the compressor reacts to that change and not to the programme's level.
                    // The untouched input stays in dry and the dynamic share of the change in
                    // share.
                    const float d = x[i] - cd[i];
                    x[i] = d;
                    dd[i] = d * w;
                }
                if (ch < 2)
                    probe[ch] = x[m];
            });
            comp->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
            lastBassEqualizerPosition = p;
            b.channelLoop([&](int ch) {
                float* x = b.plane(planes, ch);
                const float* cd = b.plane(dry, ch);
                const float* dd = b.plane(share, ch);
                if (ch < 2) {
                    // The meter must be read before the loop below overwrites x[m]. With a change
                    // of 100, a share of 30, a compressed change of 40 and q = 1.3, the scaled
                    // value is 52, which exceeds 30, so the ratio is (100 - 30 + 52) / 100 = 1.22.
                    // A change of zero counts as 1 and avoids the division.
                    const float a = probe[ch];
                    const float ratio =
                        a == 0.0f ? 1.0f : (a - dd[m] + towards(dd[m], q * x[m], x[m])) / a;
                    // The restart request is fetched and cleared in one atomic step, so one
                    // request resets the peak once. After a reset the peak starts at 1 and
                    // therefore shows no ratio below 1.
                    if (bassEqualizerPeakRestart[ch].exchange(false)) {
                        bassEqualizerPeak[ch] = 1.0f;
                    }
                    bassEqualizerPeak[ch] = std::max(bassEqualizerPeak[ch].load(), ratio);
                }
                for (int i = 0; i < b.n; ++i) {
                    x[i] = cd[i] - dd[i] + towards(dd[i], q * x[i], x[i]);
                }
            });
            b.output(planes, 1.0f);
        }
        b.release(share);
        b.release(dry);
    }
    activeBassEnhancer = enhancer;
}

// Runs the shared highs generator in place on the planes. A copy of the input is taken when the
// multiband gate, the side signal or the channel exchange needs to know what the generator added.
// activeHighsEnhancer is set on each way out, even when the stage is off or has no generator.
void ProcessingChain::processHighsStage(Block& b, int position) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    HighInYourFace* h = highsEnhancer[position].get();
    if (!sw.useHighsEnhancer || !h) {
        activeHighsEnhancer = h;
        return;
    }
    float* planes = b.planes;
    // The eight-band split gates what the enhancer adds; it runs while its
    // first band's threshold is above 1.0 (the gate's level above its
    // bottom, where each threshold is 0.1).
    const float v = s.highsMultiband.threshold[0];
    const bool exchange = s.highs.swapChannels;
    const bool hearDifference = s.highs.difference;
    float* dry = nullptr;
    // With the gate, the side signal and the exchange all idle, no buffer is claimed and dry stays
    // null. The later uses of dry repeat these same conditions, so a new use must be added to this
    // test as well.
    if (v > 1.0f || b.sideActive || exchange) {
        dry = b.claim();
        if (!dry) {
            activeHighsEnhancer = h; // no copy: the block passes unenhanced
            return;
        }
        b.copy(planes, dry);
    }
    // The generator may output its difference directly only while the gate is idle. The gate path
    // subtracts the dry signal itself, and an output that was already a difference would lose the
    // input a second time there.
    const bool listen = v <= 1.0f && hearDifference && sw.differenceAllowed;
    h->parallel = sw.multibandFlag;
    h->upperFrequency = b.outputBandLimit;
    h->delossifierCutoff = highsLevel.load();
    h->process(ts.fftB, ts.workBuffer, b.jobs, b.frame, planes, planes, nullptr, listen,
               b.channels, &b.reverse, 0, 1, nullptr, -1, -1);
    if (b.channels >= 2 && exchange) {
        b.exchangeAdded(planes, dry, hearDifference);
    }
    if (b.sideActive) {
        b.addChange(b.sideBuffer, planes, dry);
    }
    if (v > 1.0f && highsMultiband) {
        // The split works on what the enhancer added alone.
        b.channelLoop([&](int ch) {
            float* x = b.plane(planes, ch);
            const float* d = b.plane(dry, ch);
            for (int i = 0; i < b.n; ++i)
                x[i] -= d[i];
        });
        highsMultiband->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, true);
        // The planes now hold the gated addition alone. If the input is 100 and the generator made
        // it 130, the split receives 30; if it lets 10 through, the result is 110, or 10 when the
        // difference is being heard.
        if (!(hearDifference && sw.differenceAllowed)) {
            b.add(dry, planes);
        }
    }
    b.release(dry);
    activeHighsEnhancer = h;
}

// Runs the bass harmonics if this block has them at the given place. Places 3 and 4 use blocks 2
// and 3 for main and side, while place 5 has blocks 4 and 5 to itself. Main and side have separate
// instances, so neither disturbs the other's state.
void ProcessingChain::bassHarmonicsStep(Block& b, int location) {
    const ChainSwitches& sw = b.sw;
    if (b.bassHarmonicsLocation != location || !sw.useBassHarmonics || sw.bypass) {
        return;
    }
    Virezizudedu* main = bassHarmonics[location == 5 ? 4 : 2].get();
    Virezizudedu* side = bassHarmonics[location == 5 ? 5 : 3].get();
    if (!main) {
        return;
    }
    ChainThreadState& ts = b.ts;
    // After a move from place 4 to place 3 this block reaches the shared blocks earlier in its run
    // than the previous one did, and could otherwise enter them while they are still in use. The
    // wait must come before the first access to main or side.
    if (location == 3) {
        awaitOldPlace(b, b.previousBassHarmonicsLocation, 4, 24); // place 4 shares the blocks
    }
    b.capture(b.planes, b.s.bassHarmonics.difference);
    main->meterGain = sw.blockGain;
    main->process(ts.fftB, b.frame, b.planes, b.channels, &b.reverse, 2);
    if (b.sideActive && side) {
        side->meterGain = sw.blockGain;
        side->process(ts.fftB, b.frame, b.sideBuffer, b.channels, &b.reverse, 1);
    }
    b.output(b.planes, 1.0f);
}

// Waits only if the previous block really used the old place, so an unchanged position costs
// nothing. Unlike the wait in highsStage, the outcome is dropped here and a timeout is not
// counted.
void ProcessingChain::awaitOldPlace(Block& b, int previousPlace, int oldPlace, int point) {
    if (previousPlace == oldPlace) {
        waitForPrevious(b, point);
    }
}

// Runs highs place n, from 0 to 2. Each place tries the generator and then the exciter. Place 0
// goes on with the bass harmonics of place 3 and ends early; places 1 and 2 go on with the bass
// boost, and place 2 finishes with the final highs enhancer.
void ProcessingChain::highsStage(Block& b, int n) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    setLabel(b, kHighsLabels[n]);
    if (n == 0) {
        // Blocks pass the first place in block order: each learns where the
        // block before it ran the generator.
        const int place = sw.useHighsEnhancer && !sw.bypass ? sw.highsPosition : -1;
        b.previousHighsPlace = lastHighsPlace.exchange(place);
    }
    if (sw.highsPosition == n && !sw.bypass) {
        // Moved to an earlier place, the generator must not run here while
        // the previous block still runs it at the later one (the three
        // places share one ring): wait until that block has left it.
        if (b.previousHighsPlace > n && sw.useHighsEnhancer) {
            // The table gives the order point that shows a block has left a place. If the previous
            // block ran at place 2 and this one runs at place 0, it waits for point 26. Entry 0 is
            // never picked here, because the previous place must be greater than n.
            constexpr int kLeftPlace[3] = {21, 24, 26};
            // A timeout is counted and the block then carries on with the generator; it is not
            // skipped.
            if (!waitForPrevious(b, kLeftPlace[b.previousHighsPlace])) {
                highsPlaceTimeouts.fetch_add(1, std::memory_order_relaxed);
            }
        }
        processHighsStage(b, n);
    }
    if (sw.useHighsExciter && sw.highsExciterPosition == n && !sw.bypass && highsExciter) {
        b.capture(planes, s.highsExciter.difference);
        highsExciter->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        if (b.sideActive) {
            highsExciter->process(ts.fftB, b.frame, b.sideBuffer, b.channels, &b.reverse);
        }
        b.output(planes, 1.0f);
    }
    if (n == 0) {
        // The harmonics run before point 21, so that passing this point covers both the highs
        // generator at place 0 and the harmonics at place 3. The helper is woken after that.
        bassHarmonicsStep(b, 3);
        orderPoint(b, 21);
        wakeMultibandHelper(b);
        return;
    }
    const bool boostHere = b.bassBoostLocation == n && (sw.useBassBoost || sw.useBassBoostSplit);
    // The previous block's boost at place 2 is finished before it announces point 26, so this wait
    // keeps the two blocks from entering the boost together after a move to place 1.
    if (boostHere && n == 1) {
        awaitOldPlace(b, b.previousBassBoostLocation, 2, 26); // one bass boost for both places
    }
    if (sw.useBassBoost && bassBoost && boostHere && !sw.bypass && b.interleaved) {
        // The clip level follows multiband 2's bass peak level only when the relative setting is
        // on and that multiband is switched on; otherwise the fixed reference applies. A factor of
        // 0.5 then gives a clip level of 16384.
        const float reference = !s.bassBoost.clipLevelRelative || !sw.useMultiband2
                                    ? 32768.0f
                                    : s.multiband2.bassPeakLevel();
        bassBoost->clipLevel = reference * s.bassBoost.clipLevelFactor;
        bassBoost->differenceAllowed = sw.differenceAllowed;
        planarToInterleavedStereo(planes, b.interleaved, b.channels, b.n);
        bassBoost->process(ts.fftA, ts.bigBuffer[0], b.frame, ts.workBuffer, ts.pool,
                           b.interleaved);
        // The bass boost is not given the reverse flag, so the flag is cleared by hand. The same
        // is done after the multibands further down.
        b.reverse = false;
        interleavedStereoToPlanar(b.interleaved, planes, b.channels, b.n);
    }
    // The split variant runs on harmonics blocks 6 and 7 and not on bassBoost, which is merely
    // required to exist. If both switches are on, it processes the output of the normal boost.
    if (sw.useBassBoostSplit && bassBoost && bassHarmonics[6] && boostHere && !sw.bypass) {
        b.capture(planes, s.bassBoost.difference);
        bassHarmonics[6]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse, 2);
        if (b.sideActive && bassHarmonics[7]) {
            bassHarmonics[7]->process(ts.fftB, b.frame, b.sideBuffer, b.channels, &b.reverse, 1);
        }
        b.output(planes, 1.0f);
    }
    if (n == 2) {
        // Announcing 26 lets the next block into its own bass and highs place
        // while this one runs its per-thread final highs enhancer.
        announceOrderPoint(b, 26);
        // After the announcement the next block may already be inside the shared generator and
        // boost. Work placed here must therefore stay with per-thread state and the block's own
        // buffers.
        finalHighsEnhancer(b);
        orderPoint(b, 27);
    }
}

// Works like processHighsStage but on the thread's own generator and without the multiband gate.
// That is why blocks on different threads can run it at the same time.
void ProcessingChain::finalHighsEnhancer(Block& b) {
    const ChainSwitches& sw = b.sw;
    const HighInYourFaceSettings& es = b.s.endHighs;
    ChainThreadState& ts = b.ts;
    HighInYourFace* h = ts.endHighs.get();
    if (!es.on || b.fftOrder < 10 || sw.bypass || !h ||
        standsAsideBehindHeard(sw, kBassExciterPlace)) {
        return;
    }
    float* planes = b.planes;
    const bool listen = es.difference && sw.differenceAllowed;
    const bool exchange = es.swapChannels;
    float* dry = nullptr;
    // The exchange needs two channels, yet the copy is taken before the channel count is checked;
    // with one channel the copy is simply released again.
    if (exchange || b.sideActive) {
        dry = b.claim();
        if (!dry) {
            return; // no copy: the block passes unenhanced
        }
        b.copy(planes, dry);
    }
    h->parallel = sw.multibandFlag;
    h->upperFrequency = b.outputBandLimit;
    h->delossifierCutoff = -1.0f;
    h->speechLevel = ts.speechDetected;
    h->process(ts.fftB, ts.workBuffer, b.jobs, b.frame, planes, planes, nullptr, listen,
               b.channels, &b.reverse, 0, 1, nullptr, -1, -1);
    if (exchange && b.channels >= 2) {
        b.exchangeAdded(planes, dry, listen);
    }
    if (b.sideActive) {
        b.addChange(b.sideBuffer, planes, dry);
    }
    b.release(dry);
}

void ProcessingChain::wakeMultibandHelper(Block& b) {
    // The multiband hands its side channel out after its set-up: the helper
    // is woken now and looks for the job meanwhile, so that less of its
    // wake-up lies in the section, which runs one block at a time.
    const ChainSwitches& sw = b.sw;
    // A relaxed load is enough, because no other data is read on the strength of this value. Zero
    // or less turns the early wake-up off.
    const std::chrono::microseconds look(multibandWakeAheadMicros.load(std::memory_order_relaxed));
    // These are the conditions under which multiband 3 will run, plus a second channel, without
    // which there is no side channel to hand out.
    if (look.count() > 0 && sw.useMultiband3 && !sw.bypass && multiband3 && b.channels >= 2) {
        b.jobs.wakeAhead(look);
    }
}

// Runs multiband 2 and multiband 3 in series, then the equaliser at place 2, the AGC section
// multiband and the bass harmonics at place 4. Each step works in place on the planes, so each
// hears the result of the one before it.
void ProcessingChain::multibandStages(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;

    setLabel(b, "Chain_HQ PC MB2");
    if (sw.useMultiband2 && !sw.bypass && multiband2) {
        // Mode 0 plays the processed bands; the record's listening byte
        // plays the input minus them (what the bands took away).
        multiband2->process(ts.fftA, ts.bigBuffer[0], b.frame, planes, s.multiband2.hearRemoved);
        b.reverse = false;
    }

    // The two multibands work apart: neither hands the other a link.
    setLabel(b, "Chain_HQ PC MB3");
    // The taps lie outside the emphasis pair and are recorded even when the multiband is off, in
    // which case input and output tap show the same signal.
    b.record(taps.mb3TapIn, planes);
    if (sw.useMultiband3 && !sw.bypass && multiband3) {
        const float e = s.multiband3.emphasisAmount;
        const float u = s.multiband3.emphasisLimit;
        if (e > 0.0f && mb3Emphasis) {
            mb3Emphasis->customTimeConstant = 1;
            mb3Emphasis->timeConstantUs = e;
            mb3Emphasis->flattenAboveHz = u;
            mb3Emphasis->processPlanar(ts.fftA, b.frame, planes, b.channels, planes, &b.reverse,
                                       nullptr);
        }
        Multiband3& m = *multiband3;
        // The multiband is prepared for this block before it is run, with the speech level passed
        // in; the late multiband passes no speech level.
        b.prepareMultiband(m, b.frequencyLimitA, true, ts.speechDetected, true);
        m.process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        b.reverse = false;
        // The second filter gets the same time constant and limit as the first. A new setting for
        // one has to be given to the other too, or the pair no longer matches.
        if (e > 0.0f && mb3Emphasis2) {
            mb3Emphasis2->customTimeConstant = 1;
            mb3Emphasis2->timeConstantUs = e;
            mb3Emphasis2->flattenAboveHz = u;
            mb3Emphasis2->processPlanar(ts.fftA, b.frame, planes, b.channels, planes, &b.reverse,
                                        nullptr);
        }
    }
    b.record(taps.mb3TapOut, planes);
    orderPoint(b, 23);

    setLabel(b, "Chain_HQ PC EQ 2");
    // Locations count from 1 and the array from 0, so location 2 uses equalizer[1]. The tap is
    // taken before the equaliser and also when it is switched off, as long as this is its
    // location.
    if (b.equalizerLocation == 2) {
        b.record(taps.eqTap, planes);
        if (sw.useEqualizer && !sw.bypass && equalizer[1]) {
            equalizer[1]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        }
    }
    if (sw.useAgcSectionMultiband3 && s.agcSectionMultiband.location == 1 && !sw.bypass &&
        agcSectionMultiband) {
        Multiband3& m = *agcSectionMultiband;
        b.prepareMultiband(m, b.frequencyLimitA, false, ts.speechDetected, true);
        m.process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        b.reverse = false;
    }
    bassHarmonicsStep(b, 4);
    orderPoint(b, 22);
}

// Runs the equaliser at place 3, the second multiband compressor with its own emphasis pair, and
// the bass harmonics at place 5. The order points lie between these steps and are passed even when
// a step is switched off.
void ProcessingChain::lateMultibandStage(Block& b) {
    const ChainSwitches& sw = b.sw;
    const ChainSettings& s = b.s;
    ChainThreadState& ts = b.ts;
    float* planes = b.planes;
    setLabel(b, "Chain_HQ PC EQ 3");
    if (b.equalizerLocation == 3) {
        b.record(taps.eqTap, planes);
        if (sw.useEqualizer && !sw.bypass && equalizer[2]) {
            equalizer[2]->process(ts.fftB, b.frame, planes, b.channels, &b.reverse);
        }
    }
    orderPoint(b, 24);
    b.record(taps.lateMb3TapIn, planes);
    if (sw.useLateMultiband3 && !sw.bypass && lateMultiband3) {
        // The emphasis pair around compressor 2 is held flat above its
        // upper frequency as compressor 1's is.
        const float e = s.lateMultiband3.emphasisAmount;
        const float u = s.lateMultiband3.emphasisLimit;
        if (e > 0.0f && lateEmphasis) {
            lateEmphasis->customTimeConstant = 1;
            lateEmphasis->timeConstantUs = e;
            lateEmphasis->flattenAboveHz = u;
            lateEmphasis->processPlanar(ts.fftA, b.frame, planes, b.channels, planes, &b.reverse,
                                        nullptr);
        }
        Multiband3& m = *lateMultiband3;
        b.prepareMultiband(m, b.frequencyLimitA, true, std::nullopt, true);
        m.process(ts.fftB, b.jobs, b.frame, planes, b.channels, nullptr, nullptr);
        b.reverse = false;
        if (e > 0.0f && lateEmphasis2) {
            lateEmphasis2->customTimeConstant = 1;
            lateEmphasis2->timeConstantUs = e;
            lateEmphasis2->flattenAboveHz = u;
            lateEmphasis2->processPlanar(ts.fftA, b.frame, planes, b.channels, planes, &b.reverse,
                                         nullptr);
        }
    }
    b.record(taps.lateMb3TapOut, planes);
    orderPoint(b, 25);
    // Place 5 has its own harmonics blocks, so a change from place 3 or 4 to this one needs no
    // wait for the old place.
    bassHarmonicsStep(b, 5);
}
