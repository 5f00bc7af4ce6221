/*
 * Accumulates frames until a display block of at least 512 is due, then turns ring peaks, loads,
 * loudness and fill levels into meter entries and warning flags. One elapsed time, taken from the
 * frames gathered, drives the peak decay, the slow averages and the timers, so their speed does
 * not depend on how often the entry is called. Held peaks, averages and timers live in the object
 * between updates. Within an update the order counts: fill levels are read before the buffer
 * timers use them, and the block meters run before the warnings that follow their values.
 */
#include "engine/DisplayHistories.h"

#include "audio_io/InstanceIo.h"
#include "engine/BlockMeters.h"
#include "engine/OldSamples.h"

#include <algorithm>
#include <cmath>

// Builds running fractions from the newest slot backwards: fractions[0] covers one slot,
// fractions[4] the five newest. A size of zero or less records nothing and gives 0 for both
// results.
float DisplayHistories::stabilisedLoad(const float* busy, const float* other, int newest, int size,
                                       float& reference) {
    float fractions[5];
    int recorded = 0;
    // Starting both sums at 1 keeps the division defined for empty slots, which then read 0.5, and
    // damps tiny times: busy 30 and other 70 give 31 / 102, about 0.30.
    double sumBusy = 1.0, sumOther = 1.0;
    for (int i = 0; i < size && recorded < 5; ++i) {
        // The second modulo brings a negative remainder back into the ring: newest 1, i 3 and size
        // 256 give -2, then slot 254.
        const int slot = ((newest - i) % size + size) % size;
        if (busy[slot] > 0.0f || other[slot] > 0.0f) {
            sumBusy += busy[slot];
            sumOther += other[slot];
        }
        fractions[recorded++] = static_cast<float>(sumBusy / (sumBusy + sumOther));
    }
    if (recorded == 0) {
        reference = 0.0f;
        return 0.0f;
    }
    reference = fractions[recorded - 1];
    float shown = reference;
    for (int j = recorded - 1; j >= 0; --j) {
        // The band widens towards the newest fraction, from 0.93 to 1.07 times the reference at j
        // = 4 to 0.85 to 1.15 times at j = 0. With a reference of 0.20, a newest fraction of 0.30
        // exceeds 0.23 and is shown at once, while 0.22 leaves the steadier 0.20 on display.
        if ((0.85f + 0.02f * j) * shown > fractions[j] ||
            fractions[j] > (1.15f - 0.02f * j) * shown) {
            shown = fractions[0];
            break;
        }
    }
    return shown;
}

// Peak of `count` base-rate frames in one ring, in the ring's sample units. A missing or invalid
// ring reads as 0, so callers need no check of their own.
float DisplayHistories::peakOf(int ringIndex, int count) const {
    const OldSamples* ring = pastRings[ringIndex];
    if (!ring || count <= 0 || !ring->valid())
        return 0.0f;
    const int N = ring->length();
    if (N <= 0)
        return 0.0f;
    // An interpolating ring (the multiplex rings) keeps s = 4 values a sample
    // at a quarter of its amplitude: the peak reads every s-th value and
    // scales it back by s.
    const int s = std::max(1, static_cast<int>(ring->valuesPerFrame));
    count = std::min(count, N / s); // a longer span only walks the same values again
    const float q = ring->valuesPerSecond.load();
    // Ring values per base-rate frame, rounded to the nearest whole number: 192000 values a second
    // at a base rate of 48000 give 4.
    const long k = static_cast<long>(q / std::max(baseRate, 1.0f) + 0.5f);
    // The span ends 256 frames before the aligned start, so the start lies k * count values
    // further back and can be negative.
    long start = static_cast<long>(ring->alignedStart.load()) - 256L * s - k * count;
    // Division truncates towards zero, so a negative start is lowered by s - 1 first: with s = 4,
    // -5 becomes -8 and not -4.
    start = (start >= 0 ? start : start - (s - 1)) / s * s; // rounded down to a multiple of s
    while (start < 0)
        start += N;
    start %= N;
    // Distance from the span's start to the write position, unwrapped and then counted in samples,
    // so that it compares with the length of the in-range run.
    long behind = static_cast<long>(ring->writeIndex.load()) - start;
    while (behind < 0)
        behind += N;
    behind /= s;
    float peak = ring->peakMagnitude(static_cast<int>(start), count, N, s) * static_cast<float>(s);
    // A span with no sample outside the 16-bit range shows at most full scale.
    if (s != 1 && static_cast<long>(ring->inRangeRun()) >= behind)
        peak = std::min(peak, 32767.0f);
    return peak;
}

// Calls that leave fewer than 512 base-rate frames pending return without touching a meter or
// warning. With an oversampling of 4, calls of 1024 frames add 256 each, so every second one does
// the work.
void DisplayHistories::update(const DisplayUpdateArgs& a) {
    framesPending += a.frames / std::max(oversampling, 1);
    if (framesPending < 512)
        return;
    const int n = framesPending;
    framesPending = 0;
    updatedOnce = 1;
    // Without a base rate the step pushed to the meters is -1, and `elapsed` below is 0: decay
    // factors become 1 and timers stand still.
    const float dt = baseRate > 0.0f ? static_cast<float>(n) / std::max(1.0f, baseRate) : -1.0f;
    const float step = dt;
    const float elapsed = std::max(dt, 0.0f);
    // Held peaks halve every 0.2 s; 512 frames at 48000 Hz keep about 0.964 of the value.
    const float peakDecay = std::pow(2.0f, -5.0f * elapsed);
    // A very slow average: it closes half the distance to a steady input in about 23 minutes.
    const float slowKeep = std::pow(0.9995f, elapsed);
    const bool stereo = a.channels >= 2;

    // 3. Input level.
    float gainL = 1.0f, gainR = 1.0f, marker = -2.0f;
    if (io) {
        const bool first = io->mainInputActive.load();
        const bool second = io->backupInputActive.load();
        // Gains apply only when exactly one input is active. With both or neither there is no
        // single gain to divide out, so it stays 1 and the marker stays -2.
        if (first != second) {
            const int input = first ? 0 : 1;
            gainL = inputGains[input][0];
            gainR = inputGains[input][1];
            marker = -1.0f;
        }
    }
    const float scale = 1.0f / 32768.0f;
    const float inL = peakOf(0, n) * scale / std::max(gainL, 1e-9f);
    const float inR = stereo ? peakOf(1, n) * scale / std::max(gainR, 1e-9f) : 0.0f;
    const float preL = peakOf(2, n) * scale;
    const float preR = stereo ? peakOf(3, n) * scale : 0.0f;
    const float lanesIn[4] = {preL, preR, inL, inR};
    // A louder peak takes over at once, a quieter one lets the held value decay. Slots 0 and 1
    // hold the levels of rings 2 and 3, slots 2 and 3 the gain-corrected input.
    for (int i = 0; i < 4; ++i)
        inputHeld[i] = std::max(lanesIn[i], inputHeld[i] * peakDecay);
    meters[kLevelInputLeft].push(step, inputHeld[2], inputHeld[0], marker, -1.0f);
    meters[kLevelInputRight].push(step, inputHeld[3], inputHeld[1], marker, -1.0f);

    // 4. Output level.
    const float out0 = peakOf(8, n);
    const float out1 = stereo ? peakOf(9, n) : 0.0f;
    const bool showMpx = displayMode[0] || displayMode[2];
    float mpx = 0.0f, mpxB = 0.0f, cap = 16.0f;
    if (showMpx) {
        const float over = peakOf(12, n) * a.outputScale;
        // While the scaled peak of ring 12 stays below 32768, all four lanes are limited to 1.0: a
        // peak of 20000 with an output scale of 1.5 gives 30000, so a lane of 1.02 shows as 1.0.
        // Otherwise lanes may read up to 16.
        cap = over >= 32768.0f ? 16.0f : 1.0f;
        mpx = peakOf(6, n);
        mpxB = peakOf(7, n);
    }
    float lanesOut[4] = {out0 * scale, out1 * scale, mpx * scale, mpxB * scale};
    for (float& lane : lanesOut)
        lane = std::min(lane, cap);
    for (int i = 0; i < 4; ++i)
        outputHeld[i] = std::max(lanesOut[i], outputHeld[i] * peakDecay);
    meters[kLevelOutputLeft].push(step, outputHeld[0], outputHeld[2], -1.0f, -1.0f);
    meters[kLevelOutputRight].push(step, outputHeld[1], outputHeld[3], -1.0f, -1.0f);
    // These four meters take the peaks of this block alone, without the hold.
    meters[89].push(step, lanesOut[2], -1.0f, -1.0f, -1.0f);
    meters[90].push(step, lanesOut[3], -1.0f, -1.0f, -1.0f);
    meters[91].push(step, lanesOut[0], -1.0f, -1.0f, -1.0f);
    meters[92].push(step, lanesOut[1], -1.0f, -1.0f, -1.0f);

    // 5. FM meters.
    const float fmGain = a.chain ? a.chain->fmOutputGain : 1.0f;
    // The factor is 1 / 51200, so a peak of 32768 reads 0.64.
    meters[kFmMpxBar].push(step, showMpx ? mpx * 1.953125e-05f : 0.0f, -1.0f, -1.0f, -1.0f);
    meters[kFmLeftBar].push(step, displayMode[0] ? peakOf(10, n) * 1.953125e-05f * fmGain : 0.0f,
                            -1.0f, -1.0f, -1.0f);
    meters[kFmRightBar].push(step, displayMode[0] ? peakOf(11, n) * 1.953125e-05f * fmGain : 0.0f,
                             -1.0f, -1.0f, -1.0f);

    // 6. Loudness.
    meters[kLoudness].push(step, std::pow(10.0f, a.loudness * 0.05f), -1.0f, -1.0f, -1.0f);
    meters[300].push(step, a.loudness400ms, -1.0f, -1.0f, -1.0f);
    meters[301].push(step, a.loudness3s, -1.0f, -1.0f, -1.0f);
    meters[302].push(step, a.loudness10s, -1.0f, -1.0f, -1.0f);
    meters[303].push(step, a.loudness30s, -1.0f, -1.0f, -1.0f);
    meters[304].push(step, a.loudness3s, a.loudness400ms, -1.0f, -1.0f);
    static const float kMinusTenthDb = std::pow(10.0f, -0.1f);
    // The constant tenth cancels in the division, leaving 10^(-0.9 * ratio): a ratio of 0 gives 1,
    // a ratio of 1 about 0.126.
    meters[kMpxPowerOut].push(step, mpxPowerValue * 0.25f, -1.0f,
                              std::pow(10.0f, -0.9f * mpxPowerRatio - 0.09999996f) / kMinusTenthDb,
                              -1.0f);

    // 7. Processor load.
    meters[kCpuActual].push(step, a.totalLoad, a.totalLoadRaw, -1.0f, -1.0f);
    for (int t = 0; t < 7; ++t)
        meters[kCpuThread0 + t].push(step, a.threadLoad[t], a.threadLoadRaw[t], -1.0f, -1.0f);
    meters[kCpuActualLowLatency].push(step, a.lowLatencyLoad, a.lowLatencyLoadRaw, -1.0f, -1.0f);
    for (int t = 0; t < 3; ++t)
        meters[kCpuLowLatencyThread0 + t].push(step, a.lowLatencyThreadLoad[t],
                                               a.lowLatencyThreadLoadRaw[t], -1.0f, -1.0f);
    if (guiLoadRing) {
        float reference = 0.0f;
        const float shown = stabilisedLoad(guiLoadRing->busy, guiLoadRing->idle,
                                           guiLoadRing->newest.load(), 256, reference);
        meters[kCpuGui].push(step, shown, reference, -1.0f, -1.0f);
    }

    // 8. Sound-card status (untimed).
    auto inUse = [&](int code) {
        // Testing `io` first lets the callers below run without an instance; each route then
        // counts as unused.
        return io && io->routeAvailable[code].load() && io->routeEnabled[code].load();
    };
    for (int code : {2, 3}) {
        float fill = -1.0f;
        int status = 0;
        if (inUse(code))
            io->inputFillLevel(code, fill, status);
        meters[code == 2 ? kScInput : kScInput2].push(-1.0f, 1.0f, static_cast<float>(status), fill,
                                                      -1.0f);
    }
    // Indexed by route code. Entries not filled in below stay at -1, which the buffer timers treat
    // as out of range if the route is in use.
    float fills[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    for (int code : {4, 5, 0, 1}) {
        int status = 0;
        if (inUse(code))
            io->outputFillLevel(code, fills[code], status);
        const int meter = code == 4   ? kScNormal
                          : code == 5 ? kScSlot5
                          : code == 0 ? kScFm
                                      : kScLqll;
        // The restart's progress as the fill watch keeps it: the time out of
        // range over the applied latency plus 10 s.
        float progress = -1.0f;
        if (code != 1 && io) {
            progress = io->fillRatio[code].load(std::memory_order_relaxed);
        }
        meters[meter].push(-1.0f, fills[code], static_cast<float>(status), progress, -1.0f);
    }
    // Measures one unbroken stretch outside 1/8 to 7/8 full. A single update back in range, an
    // unused route or a latency of at most 0.25 restarts it, so the warnings need more than 10 s
    // without a break.
    auto bufferTimer = [&](int code, float& timer) {
        const float f = fills[code];
        if (!inUse(code) || (f >= 0.125f && f <= 0.875f) ||
            (io && io->routeLatency[code].load() <= 0.25f)) {
            timer = 0.0f;
        } else {
            timer += elapsed;
        }
    };
    bufferTimer(4, outputBufferTimer);
    bufferTimer(0, fmBufferTimer);
    warnOutputBuffer = outputBufferTimer > 10.0f;
    warnFmBuffer = fmBufferTimer > 10.0f;

    // Meters of the processing blocks; the warnings then follow their values.
    const ChainDisplayValues* values = a.chain;
    ChainDisplayValues fromBlocks;
    // With a processing chain its own values replace `a.chain` for the warnings; only the FM
    // output gain is carried over.
    if (a.processingChain) {
        if (a.chain)
            fromBlocks.fmOutputGain = a.chain->fmOutputGain;
        BlockMeters::update(*this, *a.processingChain, {step, slowKeep, peakDecay}, fromBlocks);
        values = &fromBlocks;
    }

    // 9. Warnings.
    const float sum = preL + preR;
    // Complete silence freezes the low-input detector, which would otherwise report a pause as a
    // low level.
    if (sum > 0.0f) {
        lowInputHold = std::max(lowInputHold * std::pow(0.9f, elapsed), sum);
        for (float& s : lowInputSlow)
            s = s * slowKeep + lowInputHold * (1.0f - slowKeep);
        // The gap between 0.45 and 0.5 keeps the flag from flickering. The averages start at 2, so
        // a steady hold of 0.3 needs about 81 minutes to raise the warning.
        if (lowInputSlow[0] < 0.45f && lowInputSlow[1] < 0.45f)
            warnLowInput = 1;
        if (lowInputSlow[0] > 0.5f || lowInputSlow[1] > 0.5f)
            warnLowInput = 0;
    }
    if (sum < 0.01f) {
        silenceTimer += elapsed;
        warnNoInput = silenceTimer > 60.0f;
    } else {
        silenceTimer = std::min(silenceTimer, 0.0f);
        // A level above 0.1 gives credit: the timer must climb from -240 past 60, so silence warns
        // after 300 s, against 60 s when no such level came before. Levels from 0.01 to 0.1 clear
        // the flag but grant no credit.
        if (sum > 0.1f)
            silenceTimer = -240.0f;
        warnNoInput = 0;
    }
    if (values && values->agcPublished && sum > 0.0f) {
        for (int i = 0; i < 2; ++i)
            agcActivity[i] = agcActivity[i] * slowKeep + values->agc[i] * (1.0f - slowKeep);
        // Both channels must exceed 0.7 to warn, and one falling below 0.65 clears it; in between
        // the flag keeps its state.
        if (agcActivity[0] > 0.7f && agcActivity[1] > 0.7f)
            warnAgc = 1;
        if (agcActivity[0] < 0.65f || agcActivity[1] < 0.65f)
            warnAgc = 0;
    }
    if (values && values->gatePublished && sum > 0.0f) {
        bool anyLeft6 = false, anyRight6 = false, anyLeft5 = false, anyRight5 = false;
        for (int b = 0; b < 7; ++b) {
            gateActivityLeft[b] =
                gateActivityLeft[b] * slowKeep + values->gateLeft[b] * (1.0f - slowKeep);
            gateActivityRight[b] =
                gateActivityRight[b] * slowKeep + values->gateRight[b] * (1.0f - slowKeep);
            anyLeft6 |= gateActivityLeft[b] > 0.6f;
            anyRight6 |= gateActivityRight[b] > 0.6f;
            anyLeft5 |= gateActivityLeft[b] > 0.5f;
            anyRight5 |= gateActivityRight[b] > 0.5f;
        }
        // The left and right bands need not be the same one. The warning clears once either side
        // has no band above 0.5.
        if (anyLeft6 && anyRight6)
            warnNoiseGate = 1;
        if (!anyLeft5 || !anyRight5)
            warnNoiseGate = 0;
    }
    if (values && values->bs412HasHistory) {
        // While unused, the averages restart from 1 on each update, so an earlier low average does
        // not carry over.
        if (!values->useBs412)
            bs412Slow[0] = bs412Slow[1] = 1.0f;
        for (float& s : bs412Slow)
            s = s * slowKeep + values->bs412Newest * (1.0f - slowKeep);
        if (bs412Slow[0] < 0.85f && bs412Slow[1] < 0.85f)
            warnBs412 = 1;
        if (bs412Slow[0] > 0.9f || bs412Slow[1] > 0.9f)
            warnBs412 = 0;
    }
    bool above90 = false, above85 = false;
    for (int t = 0; t < 7; ++t) {
        above90 |= a.threadLoad[t] > 0.9f;
        above85 |= a.threadLoad[t] > 0.85f;
    }
    // One thread above 0.9 sets the flag, and any above 0.85 keeps it: at 0.87 it stays on if it
    // was on, but does not come on.
    warnHighCpu = above90 || (warnHighCpu && above85);
}
