/*
 * Derives the rate plan in a chain of steps, each using what the earlier ones stored: FM switches,
 * multiplex and processing rates, internal rate and block length, overlap, injection gain,
 * latency. The static helpers hold the arithmetic and keep no state; compute orders them and
 * remembers the results of the two searches in the object, so concurrent calls on one object would
 * race on that cache. RatePlan::descriptor then turns a finished plan into the framework's record.
 */
#include "engine/BlockConfiguration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The order, rate and channel count are not kept in the plan, so pass the ones it was computed
// from: fitsBuffers refuses a descriptor whose frame length is not 2^fftOrder.
BlockDescriptor RatePlan::descriptor(int fftOrder, float rate, int channels) const {
    BlockDescriptor d;
    d.fftOrder = fftOrder;
    d.frameLength = frameLength;
    d.frameOverlap = frameOverlap;
    d.blockFrames = blockFrames;
    d.overlapFrames = overlapFrames;
    d.inputBlockFrames = decimation * blockFrames;
    d.inputOverlapFrames = decimation * overlapFrames;
    d.inputRate = rate;
    d.outputRate = outputRate;
    d.processingRate = processingRate;
    d.internalRate = internalRate;
    d.decimation = decimation;
    d.outputFactor = outputFactor;
    d.channels = channels;
    return d;
}

int BlockConfiguration::outputOversampling(float rate, bool multiplexInUse) {
    // The negated comparison also sends a rate that is not a number to 1. At 48,000 Hz k goes 2, 4
    // and stops at 192,000; at 29,000 Hz it would need 8, so the result is 1.
    if (!multiplexInUse || !(rate > 0.0f) || rate >= 120000.0f)
        return 1;
    int k = 2;
    while (static_cast<float>(k) * rate < 120000.0f)
        k *= 2;
    return k > 4 ? 1 : k;
}

int BlockConfiguration::decimationFor(float rate) {
    if (rate < 63000.0f)
        return 1;
    if (rate / 2.0f < 63000.0f)
        return 2;
    return 4;
}

void BlockConfiguration::internalRateFor(float processingRate, int fftOrder, bool reduced,
                                         bool standardRates, float minimumInternalRate,
                                         float& internalRate, int& blockFrames) {
    // Example: 48,000 Hz, N = 4096 and a minimum of 38,400 give T = 196,608,000. The first
    // candidate, 38,400, divides it into 5120 frames, a multiple of 32, so the block is 5120
    // frames long.
    const int N = 1 << fftOrder;
    if (!reduced) {
        internalRate = processingRate;
        blockFrames = N;
        return;
    }
    // The first candidate rate at which a whole number of internal frames,
    // each a multiple of 32 samples, spans the processing block exactly.
    const std::int64_t P = static_cast<std::int64_t>(processingRate);
    const std::int64_t T = P * N;
    // Starting no lower than two thirds of the processing rate keeps the block within 1.5 N, the
    // bound the buffer sizes rely on.
    std::int64_t c =
        static_cast<std::int64_t>(std::max(minimumInternalRate, processingRate * 2.0f / 3.0f));
    for (; c <= P; ++c) {
        if (c <= 0 || T % c != 0 || (T / c) % 32 != 0)
            continue;
        if (standardRates && c != 38400 && c != 44100 && c != 48000)
            continue;
        break;
    }
    // A search without a match, or a minimum above the processing rate, leaves c above that rate;
    // the smaller value then gives the processing rate itself and a block of N frames.
    internalRate = std::min(static_cast<float>(c), processingRate);
    blockFrames = static_cast<int>(static_cast<float>(N) * processingRate / internalRate + 0.5f);
}

void BlockConfiguration::overlapFor(float overlapSetting, int fftOrder, int blockFrames,
                                    int& frameOverlap, int& overlapFrames) {
    const int N = 1 << fftOrder;
    // The setting is converted to an integer: a value that is not a number
    // takes the default (half a frame), one beyond the range its end.
    if (std::isnan(overlapSetting))
        overlapSetting = 1.0f;
    overlapSetting = std::clamp(overlapSetting, 0.0f, 2.0f);
    // For N = 4096 and a setting of 1.0 this is 128 x 16 = 2048. With 5120 block frames the
    // product passes the test below at once, and the overlap is 2560 frames at the processing
    // rate.
    int f = static_cast<int>(static_cast<float>(N / 32) * overlapSetting) * 16;
    if (f < 0)
        f = 0;
    const std::int64_t divisor = 8LL * N;
    // Always ends: f = N / 2 ... at the latest f = N gives f x blockFrames = 8 N x (blockFrames /
    // 8).
    while (f < N && (static_cast<std::int64_t>(f) * blockFrames) % divisor != 0)
        f += 16;
    frameOverlap = f;
    overlapFrames = static_cast<int>(static_cast<std::int64_t>(f) * blockFrames / N);
}

// Reads the plan's switches and multiplex rate, so compute must set those first. Stereo and RDS at
// 192,000 Hz with the default levels give 1 - 0.01 x (9 + 4) = 0.87.
float BlockConfiguration::injectionGainFor(const BlockConfigInputs& in, const RatePlan& plan) {
    if (!in.fmPathActive)
        return 1.0f;
    const float mux = plan.multiplexRate;
    const bool forced = in.multiplexForced;
    float sum = 0.0f;
    if (plan.rds && (mux >= 120000.0f || forced))
        sum += in.rdsLevel;
    if (plan.stereo && (mux >= 38000.0f || forced))
        sum += in.pilotMuted ? 0.0f : in.pilotLevel;
    if (plan.sca1 && (mux >= 150000.0f || forced))
        sum += in.sca1Level;
    if (plan.sca2 && (mux >= 150000.0f || forced))
        sum += in.sca2Level;
    return 1.0f - 0.01f * sum;
}

RatePlan BlockConfiguration::compute(const BlockConfigInputs& in) {
    RatePlan plan;
    plan.frameLength = 1 << in.fftOrder;

    plan.stereo = in.fmPathActive && in.stereo;
    plan.polar = in.fmPathActive && in.polar;
    plan.rds = in.fmPathActive && in.rds && !(plan.stereo && plan.polar);
    plan.sca1 = in.fmPathActive && in.sca1;
    plan.sca2 = in.fmPathActive && in.sca2;

    plan.outputOversampling = outputOversampling(in.rate, in.multiplexOutputInUse);
    plan.multiplexRate =
        in.multiplexOutputInUse ? static_cast<float>(plan.outputOversampling) * in.rate : in.rate;
    plan.decimation = decimationFor(in.rate);
    plan.processingRate = in.rate / static_cast<float>(plan.decimation);
    // 96,000 Hz with the multiplex in use has oversampling 2 and decimation 2: the factor is 4 and
    // the output rate 4 x 48,000 = 192,000 Hz.
    plan.outputFactor = std::min(plan.outputOversampling * plan.decimation, 4);
    plan.outputRate = static_cast<float>(plan.outputFactor) * plan.processingRate;
    plan.scaSteps = 4 / plan.decimation;

    if (!rateCached_ || cReduced_ != in.reducedInternalRate || cOrder_ != in.fftOrder ||
        cProcessing_ != plan.processingRate || cMinimum_ != in.minimumInternalRate ||
        cStandard_ != in.standardRates) {
        rateCached_ = true;
        cReduced_ = in.reducedInternalRate;
        cOrder_ = in.fftOrder;
        cProcessing_ = plan.processingRate;
        cMinimum_ = in.minimumInternalRate;
        cStandard_ = in.standardRates;
        internalRateFor(plan.processingRate, in.fftOrder, in.reducedInternalRate, in.standardRates,
                        in.minimumInternalRate, cInternal_, cBlock_);
    }
    plan.internalRate = cInternal_;
    plan.blockFrames = cBlock_;

    // The block length is part of the key, so a new result of the rate search also reruns this
    // one. A setting that is not a number differs from itself and simply repeats the search.
    if (!overlapCached_ || cOverlapSetting_ != in.overlapSetting ||
        cOverlapBlock_ != plan.blockFrames || cOverlapN_ != plan.frameLength) {
        overlapCached_ = true;
        cOverlapSetting_ = in.overlapSetting;
        cOverlapBlock_ = plan.blockFrames;
        cOverlapN_ = plan.frameLength;
        overlapFor(in.overlapSetting, in.fftOrder, plan.blockFrames, cFrameOverlap_,
                   cOverlapFrames_);
    }
    plan.frameOverlap = cFrameOverlap_;
    plan.overlapFrames = cOverlapFrames_;

    plan.injectionGain = injectionGainFor(in, plan);

    // Two blocks plus the look-ahead, and two hops more per thread beyond the first, counted at
    // the processing rate and then scaled to the entry rate. At 96,000 Hz with 4096-frame blocks,
    // half overlap and two threads: (8192 + 4096) x 2 = 24,576.
    int base = 2 * plan.blockFrames + in.lookAheadFrames;
    int total = base + 2 * plan.hop() * std::max(in.publishedThreads - 1, 0);
    if (plan.decimation >= 2)
        total *= plan.decimation;
    plan.latency = std::max(total, 2);
    return plan;
}

// A ratio above 1 raises high, one below 1 raises low, by a factor of 2 at most. For v = 4, f =
// 1.5 gives (4, 6) and f = 0.8 gives (5, 4).
void BlockConfiguration::levelPair(float v, float f, float& low, float& high) {
    low = high = v;
    if (f > 1.0f)
        high = std::min(f, 2.0f) * v;
    if (f < 1.0f)
        low = v / std::max(f, 0.5f);
}
