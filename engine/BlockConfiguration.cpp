#include "engine/BlockConfiguration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    std::int64_t c =
        static_cast<std::int64_t>(std::max(minimumInternalRate, processingRate * 2.0f / 3.0f));
    for (; c <= P; ++c) {
        if (c <= 0 || T % c != 0 || (T / c) % 32 != 0)
            continue;
        if (standardRates && c != 38400 && c != 44100 && c != 48000)
            continue;
        break;
    }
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

    int base = 2 * plan.blockFrames + in.lookAheadFrames;
    int total = base + 2 * plan.hop() * std::max(in.publishedThreads - 1, 0);
    if (plan.decimation >= 2)
        total *= plan.decimation;
    plan.latency = std::max(total, 2);
    return plan;
}

MultiplexBudget BlockConfiguration::multiplexBudget(const MultiplexBudgetInputs& in) {
    MultiplexBudget out;
    double g[4];
    for (int i = 0; i < 4; ++i)
        g[i] = std::pow(2.0, in.levels[i] / 6.0);
    const double A = 5869.854 * g[0];
    out.field[1] = static_cast<float>(A);
    double Aprime = A;
    if (in.fmPathActive && (in.stereo || in.rds)) {
        const double pilot = in.pilotMuted ? 0.0 : in.pilotLevel;
        double P = A * A;
        if (in.rds)
            P -= std::pow(231.70474 * in.rdsLevel, 2);
        if (in.stereo)
            P -= std::pow(231.70474 * pilot, 2);
        const double r =
            (in.rds ? 0.0070710676 * in.rdsLevel : 0.0) + (in.stereo ? 0.01 * pilot : 0.0);
        const double u = in.stereo ? 0.111111104 * pilot : 0.0;
        out.field[3] = static_cast<float>(in.latchedSwitch ? 1.1 - 6.7385159 * r * r
                                                           : 1.14995 - 0.05995 * u * u);
        Aprime = P > 0.0 ? std::sqrt(P) : 0.0;
        if (!in.latchedSwitch && in.previousInjectionGain != 0.0f) {
            Aprime /= in.previousInjectionGain;
        }
    } else {
        out.field[3] = 1.1218199f;
    }
    const double m = std::sqrt(std::max(0.0, 1.0 - 0.1 * in.clipMargin));
    out.field[4] = static_cast<float>(Aprime * m);
    out.field[2] =
        static_cast<float>(Aprime * m * g[1] * (in.extraFactorOn ? in.extraFactor : 1.0));
    out.field[5] = static_cast<float>(g[2] / g[1] * m);
    out.field[6] = static_cast<float>(g[3] / g[1] * m);
    return out;
}

void BlockConfiguration::levelPair(float v, float f, float& low, float& high) {
    low = high = v;
    if (f > 1.0f)
        high = std::min(f, 2.0f) * v;
    if (f < 1.0f)
        low = v / std::max(f, 0.5f);
}
