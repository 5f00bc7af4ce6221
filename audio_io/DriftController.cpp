/*
 * Steers the step of a resampler so that a buffer stays near its target fill while two clocks
 * drift apart. Each step turns the measured fill into a value where 1.0 means on target, smooths
 * it over a window of past steps, derives a bounded correction from it and multiplies that by the
 * known clock ratio. The histories share one index that moves once per step, so their entries at
 * one position belong to the same step. The Shared types carry parameters and status between
 * threads as separate atomics.
 */
#include "audio_io/DriftController.h"

#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <cmath>
#include <new>

DriftController::DriftController(const platform::Clock& clock) : clock_(clock) {
    std::fill(std::begin(normalisedFill_), std::end(normalisedFill_), 0.0f);
    std::fill(&sorted_[0][0], &sorted_[0][0] + 2 * kHistory, 0.0f);
    std::fill(std::begin(fillHistory_), std::end(fillHistory_), 0.0f);
    std::fill(std::begin(ratioHistory_), std::end(ratioHistory_), 0.0f);
    std::fill(std::begin(outputScratch), std::end(outputScratch), 0.0f);
}

DriftController* DriftController::create(const platform::Clock& clock) {
    void* memory = platform::alignedAlloc(sizeof(DriftController));
    if (!memory) {
        return nullptr;
    }
    auto* controller = new (memory) DriftController(clock);
    // A failure here goes through destroy, which therefore also has to cope with an object that
    // has no table.
    controller->table_ = Resample<2>::allocateTable();
    if (!controller->table_) {
        destroy(controller);
        return nullptr;
    }
    controller->resampler.filterTable = controller->table_;
    return controller;
}

void DriftController::destroy(DriftController* controller) {
    if (controller) {
        // The table pointer lives in the object, so it is read before the destructor runs.
        Resample<2>::freeTable(controller->table_);
        controller->~DriftController();
        platform::alignedFree(controller);
    }
}

// Makes the past look on target: 0.5 for the raw fill, 1.0 for the normalised one. The sorted
// windows must get the same value as normalisedFill_, because step looks up the oldest value in
// them by equality. A gain of 2 selects the fast gain alone.
void DriftController::resetHistory() {
    params.gain = 2.0f;
    std::fill(std::begin(normalisedFill_), std::end(normalisedFill_), 1.0f);
    std::fill(&sorted_[0][0], &sorted_[0][0] + 2 * kHistory, 1.0f);
    std::fill(std::begin(fillHistory_), std::end(fillHistory_), 0.5f);
    historyFull_ = false;
    warmUp_ = true;
}

int DriftController::bufferedFrames() const {
    const double d = static_cast<double>(resampler.writePos) - resampler.readPos -
                     static_cast<double>(resampler.halfLength);
    int n = static_cast<int>(d);
    // Both positions move round a ring, so the plain difference can be off by whole ring lengths;
    // this folds it back to between -16,384 and 16,384.
    while (n > 16384) {
        n -= Resample<2>::kRingFrames;
    }
    while (n < -16384) {
        n += Resample<2>::kRingFrames;
    }
    return n;
}

void DriftController::step(float T, float Fi, float Fo, double referenceRatio,
                           double deviceRatio, float deviceRate) {
    // A target of 0 would divide by zero; such a path counts as on target.
    float x = (T > 0.0f && Fo >= 0.0f) ? ((Fi + Fo) / T) * 0.5f : 0.5f;

    double c = (referenceRatio > 0.0 && deviceRatio > 0.0) ? referenceRatio / deviceRatio : 1.0;
    if (c < 0.5 || c > 2.0) {
        c = 1.0;
    }

    rate_ = deviceRate;
    // Compare with the half-length actually applied, so a setting below the
    // minimum does not reconfigure (and restart the resampler) on every step.
    const int wantedTaps = std::max<int>(params.taps, 2);
    if (reconfigure_ || wantedTaps != tapsApplied_) {
        tapsApplied_ = wantedTaps;
        resampler.configure(tapsApplied_, true, rate_, rate_);
        reconfigure_ = false;
    }

    const std::int64_t now = clock_.nowMicros() / 1000000;
    const std::int64_t sinceLast = now - lastUpdateSeconds_;
    // Times are whole seconds. A pause of 11 s or more, or a clock set back by 2 s or more, makes
    // the old fills meaningless; one second backwards is tolerated.
    if (firstStep_ || sinceLast >= 11 || sinceLast <= -2) {
        resetHistory();
        firstStep_ = false;
    }
    lastUpdateSeconds_ = now;

    // Trend: the change against the value 1,024 steps ago, weighted by how the
    // correction of those steps moved.
    float d = x - fillHistory_[p_];
    fillHistory_[p_] = x;
    if (historyFull_) {
        if (warmUp_) {
            // On the first lap after a reset the weight of the trend grows from 0 to 1023/1024, so
            // it does not set in with a jump.
            d = d * static_cast<float>(p_) / 1024.0f;
            if (p_ == 1023) {
                warmUp_ = false;
            }
        }
        const float r = ratioHistory_[p_] - 1.0f;
        if (std::fabs(r) > 0.000001f) {
            // The slot at p_ still holds the correction of 1,024 steps ago, the one before it the
            // latest. If that went from 0.002 to 0.001, half the trend counts; if it changed sign,
            // none does.
            const float prev = ratioHistory_[(p_ - 1) & (kHistory - 1)] - 1.0f;
            d = d * std::clamp(prev / r, 0.0f, 1.0f);
        }
        x = x + d * 0.5f;
    }

    const float targetForOffset = T < 0.0f ? 1.0f : T;
    // With T = 1000, Fi + Fo = 1100 and neither trend nor offset, x is 0.55 and y is 1.1, which is
    // 10% too full.
    float y = 2.0f * x - params.targetOffset / std::max(targetForOffset, 0.000001f);
    if (params.targetOffset != lastTargetOffset_) {
        lastTargetOffset_ = params.targetOffset;
        params.gain = 2.0f;
    }
    y = std::clamp(y, 0.0f, 2.0f);

    // Sorted window: insert y, drop one entry equal to the oldest value.
    const float oldest = normalisedFill_[p_];
    const float* from = sorted_[currentSorted_];
    float* to = sorted_[currentSorted_ ^ 1];
    int out = 0;
    bool inserted = false;
    bool dropped = false;
    for (int i = 0; i < kHistory; ++i) {
        const float v = from[i];
        if (!inserted && v > y) {
            if (out < kHistory) {
                to[out++] = y;
            }
            inserted = true;
        }
        if (!dropped && v == oldest) {
            dropped = true;
            continue;
        }
        if (out < kHistory) {
            to[out++] = v;
        }
    }
    if (!inserted && out < kHistory) {
        to[out++] = y;
    }
    while (out < kHistory) {
        // The oldest value was not in the window (cannot happen when both are
        // kept in step); keep the window full.
        to[out] = to[out - 1];
        ++out;
    }
    currentSorted_ ^= 1;
    normalisedFill_[p_] = y;
    float trimmed = 0.0f;
    // Mean of the middle 206 of 1,024 values (the factor is 1/206); the 409 lowest and 409 highest
    // are left out, so short spikes hardly move it.
    for (int i = 409; i <= 614; ++i) {
        trimmed += to[i];
    }
    float a = trimmed * 0.004854369f;
    const float filtered = a;
    const int stepIndex = p_;
    p_ = (p_ + 1) & (kHistory - 1);
    if (p_ == 0) {
        historyFull_ = true;
    }

    float sum = 0.0f;
    if (historyFull_) {
        for (int i = 0; i < kHistory; ++i) {
            sum += normalisedFill_[i];
        }
    } else {
        for (int i = 0; i < p_; ++i) {
            sum += normalisedFill_[i];
        }
        // Steps not yet taken count as on target, which keeps the mean near 1 early on.
        sum += static_cast<float>(kHistory - p_);
    }
    const float m = sum / static_cast<float>(kHistory);

    // The plain mean may only pull the result towards 1: a = 1.04 with m = 1.01 becomes 1.01, and
    // with m = 0.98 becomes 1.
    if (a > 1.0f) {
        a = std::min(a, std::max(m, 1.0f));
    } else if (a < 1.0f) {
        a = std::max(a, std::min(m, 1.0f));
    }
    const float a0 = a;
    // The newest value is already past the target on the other side, so the strong correction
    // stops; a0 still feeds the slow one below.
    if ((y < 1.0f && 1.0f < a) || (y > 1.0f && 1.0f > a)) {
        a = 1.0f;
    }

    const float e = std::max(a, 2.0f - a);
    // This is twice the distance from 1, at most 1, so the correction grows with the square of a
    // small error: a = 1.1 gives 0.2.
    const float g = std::min(2.0f * e - 2.0f, 1.0f);
    // A gain below 1 has no defined blend; it is taken as the slow gain alone.
    const float k = std::max(params.gain - 1.0f, 0.0f);
    // Share of the fast gain: a gain of 1 gives 0, 1.25 about 0.18, and 2 gives 1.
    const float w = k == 0.0f ? 0.0f : std::sqrt(std::min(2.0f * k, 1.0f)) * k;
    float ratio = (a - 1.0f) * g * ((1.0f - w) * params.slowGain + w * params.fastGain) + 1.0f;
    // The squared term fades near the target, so the correction is kept at least as strong as the
    // linear slow one.
    if (a0 > 1.0f) {
        ratio = std::max(ratio, (a0 - 1.0f) * params.slowGain + 1.0f);
    } else if (a0 < 1.0f) {
        ratio = std::min(ratio, (a0 - 1.0f) * params.slowGain + 1.0f);
    }
    const float maxCorrection = 1.0f + params.maxCorrection;
    ratio = std::clamp(ratio, 1.0f / maxCorrection, maxCorrection);
    ratioHistory_[stepIndex] = ratio;

    const float limit = 1.0f + params.maxCorrection + params.clockAllowance;
    float total = std::clamp(static_cast<float>(c) * ratio, 1.0f / limit, limit);
    // What is left of the clock ratio once the limit on the product has been applied.
    const float clockPart = total / ratio;

    if (rate_ > 0.0f) {
        total = std::clamp(total, 0.5f, 2.0f);
        // Reading faster than 1 would fold high frequencies back, so the cutoff drops with it:
        // 1.25 gives 0.8.
        resampler.cutoffScale = std::min(1.0f / total, 1.0f);
        resampler.inputStep = std::max(total, 0.001f);
    } else {
        resampler.cutoffScale = 1.0f;
        resampler.inputStep = 1.0f;
    }

    status.filteredFill = filtered;
    status.correction = ratio;
    status.clockRatio = static_cast<float>(c);
    status.clockPart = clockPart;
}

// Each field is atomic on its own, not the set: a load during a store can mix old and new values.
// A new field has to be added to both store and load.
void SharedDriftControl::store(const DriftControlParams& p) {
    constexpr auto r = std::memory_order_relaxed;
    mode.store(p.mode, r);
    slowGain.store(p.slowGain, r);
    taps.store(p.taps, r);
    gain.store(p.gain, r);
    fastGain.store(p.fastGain, r);
    maxCorrection.store(p.maxCorrection, r);
    clockAllowance.store(p.clockAllowance, r);
    targetOffset.store(p.targetOffset, r);
}

DriftControlParams SharedDriftControl::load() const {
    constexpr auto r = std::memory_order_relaxed;
    DriftControlParams p;
    p.mode = mode.load(r);
    p.slowGain = slowGain.load(r);
    p.taps = taps.load(r);
    p.gain = gain.load(r);
    p.fastGain = fastGain.load(r);
    p.maxCorrection = maxCorrection.load(r);
    p.clockAllowance = clockAllowance.load(r);
    p.targetOffset = targetOffset.load(r);
    return p;
}

SharedDriftStatus& SharedDriftStatus::operator=(const DriftControlStatus& s) {
    constexpr auto r = std::memory_order_relaxed;
    filteredFill.store(s.filteredFill, r);
    correction.store(s.correction, r);
    clockRatio.store(s.clockRatio, r);
    clockPart.store(s.clockPart, r);
    enabled.store(s.enabled, r);
    return *this;
}

DriftControlStatus SharedDriftStatus::load() const {
    constexpr auto r = std::memory_order_relaxed;
    DriftControlStatus s;
    s.filteredFill = filteredFill.load(r);
    s.correction = correction.load(r);
    s.clockRatio = clockRatio.load(r);
    s.clockPart = clockPart.load(r);
    s.enabled = enabled.load(r);
    return s;
}
