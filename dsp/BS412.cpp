/*
 * Turns incoming samples into per-sample power, sums it over blocks of kBlock samples and keeps
 * sliding-window averages of the block sums. Both measure functions feed addPower, which hands
 * each finished block to commitBlock; that updates the two rings and their running sums, and
 * windowPower and rawPower divide those sums on demand. One ring holds the power as measured, the
 * other the power with the block gain divided out. Sums are integers, so an entry leaves with
 * exactly the value it entered with and no rounding drift builds up.
 */
#include "dsp/BS412.h"

#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// A lock-free 64-bit atomic is its integer: zero bytes hold the value 0.
static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
              sizeof(std::atomic<std::int64_t>) == sizeof(std::int64_t));

/// A ring of kMaxWindow zero entries; its pages take memory only as far as
/// the window of the output rate reaches.
std::atomic<std::int64_t>* zeroRing() {
    return static_cast<std::atomic<std::int64_t>*>(platform::alignedAllocZeroed(
        sizeof(std::atomic<std::int64_t>) * static_cast<std::size_t>(BS412::kMaxWindow)));
}
} // namespace

BS412::BS412() : ringA_(zeroRing()), ringB_(zeroRing()) {}

BS412::~BS412() {
    platform::alignedFree(ringA_);
    platform::alignedFree(ringB_);
}

float BS412::sanitise(float x) {
    // Written as a negated "less than" because each comparison with NaN is false; a plain ">="
    // test would let NaN through into the running sums.
    if (!(std::fabs(x) < kLimit)) // NaN and +-infinity included
        return 0.0f;
    return std::clamp(x, -32768.0f, 32767.0f);
}

void BS412::measureSample(float left, float right) {
    compositeInput.store(false, std::memory_order_relaxed);
    const float l = sanitise(left);
    const float r = sanitise(right);
    // 0.35355338 = 1 / (2 sqrt 2): (S / sqrt 2)^2 with S = (l - r) / 2.
    const float m = std::fabs(l + r) * 0.5f;
    const float s = std::fabs(l - r) * 0.35355338f;
    // Example: l = 1000, r = 0 gives m = 500 and s = 353.55, so the power is 250,000 + 125,000 =
    // 375,000; l = r = 1000 gives 1,000,000.
    addPower(m * m + s * s, std::max(std::fabs(l), std::fabs(r)));
}

void BS412::measureComposite(float x) {
    compositeInput.store(true, std::memory_order_relaxed);
    const float v = sanitise(x);
    addPower(v * v, std::fabs(v));
}

void BS412::addPower(float p, float peak) {
    runningPower.fetch_add(p, std::memory_order_relaxed);
    blockSum_ += p;
    // The mask wraps the counter only if kBlock is a power of two.
    sampleCounter_ = (sampleCounter_ + 1) & (kBlock - 1);
    if (sampleCounter_ == 0)
        commitBlock();
    if (peakRing) {
        // The ring is the collect's own: a slot the limiter opened starts here.
        const std::int32_t s = peakSlot.load(std::memory_order_relaxed);
        float& slot = peakRing[s];
        if (s != peakSlotSeen_) {
            peakSlotSeen_ = s;
            slot = 0.0f;
        }
        slot = std::max(slot, peak * 3.0517578e-5f);
    }
}

void BS412::commitBlock() {
    const float gain = blockGain.load(std::memory_order_relaxed);
    const auto a = static_cast<std::int64_t>(blockSum_);
    // Undoes the gain: at gain 0.5 the entry is four times the measured one. The floor of 0.001
    // avoids division by zero and limits the correction to a factor of 1000.
    const auto b = static_cast<std::int64_t>(blockSum_ / std::max(gain * gain, 0.001f));
    blockSum_ = 0.0f;
    if (!ringA_ || !ringB_)
        return;

    const float rate = outputRate.load(std::memory_order_relaxed);
    int W = static_cast<int>(rate * kEntriesPerHz + 0.5f);
    W = std::max(W, 1);
    if (W > kMaxWindow) {
        W = kMaxWindow;
        // Counts a clamped rate when it takes effect, not again at each block that follows.
        if (windowLength_.load(std::memory_order_relaxed) != W)
            clampedRates.fetch_add(1, std::memory_order_relaxed);
    }
    if (W != windowLength_.load(std::memory_order_relaxed)) {
        // A new rate: the 60 seconds start again.
        for (int k = 0; k < W; ++k) {
            ringA_[k].store(0, std::memory_order_relaxed);
            ringB_[k].store(0, std::memory_order_relaxed);
        }
        rawSum.store(0, std::memory_order_relaxed);
        for (auto& s : windowSums)
            s.store(0, std::memory_order_relaxed);
        position_.store(0, std::memory_order_relaxed);
        windowLength_.store(W, std::memory_order_relaxed);
    }

    const int i = position_.load(std::memory_order_relaxed);
    for (int k = 0; k < kWindows; ++k) {
        // Window k loses the entry that is W / 2^k entries old (for k = 0 the
        // entry about to be overwritten) and gains the new one.
        const int span = W >> k;
        // With W = 100, i = 10 and k = 2 the span is 25 and slot 85 leaves. For k = 0 this reads
        // slot i, so the loop must run before the new entry is stored there.
        const std::int64_t leaving =
            span > 0 ? ringB_[(i + W - span) % W].load(std::memory_order_relaxed) : b;
        // A separate load and store, not one atomic step: two threads committing at once would
        // lose updates.
        windowSums[k].store(windowSums[k].load(std::memory_order_relaxed) - leaving + b,
                            std::memory_order_relaxed);
    }
    ringB_[i].store(b, std::memory_order_relaxed);
    rawSum.store(rawSum.load(std::memory_order_relaxed) -
                     ringA_[i].load(std::memory_order_relaxed) + a,
                 std::memory_order_relaxed);
    ringA_[i].store(a, std::memory_order_relaxed);
    position_.store(i + 1 == W ? 0 : i + 1, std::memory_order_relaxed);
}

void BS412::resetMeasurement() {
    blockSum_ = 0.0f;
    sampleCounter_ = 0;
    position_.store(0, std::memory_order_relaxed);
    runningPower.store(0.0f, std::memory_order_relaxed);
    rawSum.store(0, std::memory_order_relaxed);
    for (auto& s : windowSums)
        s.store(0, std::memory_order_relaxed);
    // No real length equals -1, so the next commit clears the rings; until then both power
    // readings are 0.
    windowLength_.store(-1, std::memory_order_relaxed);
}

double BS412::windowPower(int k) const {
    const int W = windowLength_.load(std::memory_order_relaxed);
    if (W <= 0 || k < 0 || k >= kWindows)
        return 0.0;
    // Divides by the full span even while the window is filling: with W = 100, 25 blocks of steady
    // power P after a reset read as P/4 for k = 0 but P for k = 2.
    const int span = std::max(W >> k, 1);
    return static_cast<double>(windowSums[k].load(std::memory_order_relaxed)) /
           (static_cast<double>(span) * kBlock);
}

double BS412::rawPower() const {
    const int W = windowLength_.load(std::memory_order_relaxed);
    if (W <= 0)
        return 0.0;
    return static_cast<double>(rawSum.load(std::memory_order_relaxed)) /
           (static_cast<double>(W) * kBlock);
}
