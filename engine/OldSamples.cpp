#include "engine/OldSamples.h"

#include "dsp/MpxWaveInterpolator.h"

#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace {

OldSamples::Record* newRecord(int values) {
    auto* record = new (std::nothrow) OldSamples::Record;
    if (!record)
        return nullptr;
    record->values = static_cast<float*>(platform::alignedAlloc(sizeof(float) * values));
    if (!record->values) {
        delete record;
        return nullptr;
    }
    return record;
}

/// Stores one value of the history as a relaxed atomic (a plain store on the
/// processors we run on): a growth on the collect thread and the displays'
/// readers may read it at the same time (see OldSamples::grow and valueAt).
void storeValue(float& slot, float value) {
    std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed);
}

void freeRecord(OldSamples::Record* record) {
    if (!record)
        return;
    platform::alignedFree(record->values);
    delete record;
}

} // namespace

OldSamples::OldSamples(int size, int channels, int half) {
    for (int i = 0; i < 32; ++i) {
        halfWindow[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / 32)));
        halfWindowReversed[31 - i] = halfWindow[i];
    }
    for (int i = 0; i < 128; ++i) {
        fadeIn[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / 128)));
        fadeOut[i] = static_cast<float>(std::sqrt(0.5 + 0.5 * std::cos(M_PI * (i + 0.5) / 128)));
    }
    for (auto& p : readPosition)
        p.store(0);
    const int initial = size * channels / (8 * half + 8);
    grow(initial);
    releaseOld();
}

void OldSamples::enableInterpolation(int values) {
    valuesPerFrame = static_cast<std::uint32_t>(values);
    if (values < 2 || interpolator_)
        return;
    interpolator_ = new MpxWaveInterpolator;
    target_ = new DisplayRing;
    for (int i = 0; i < 32; ++i) {
        interpolator_->taper[0][i] = halfWindow[i];
        interpolator_->taper[1][i] = halfWindowReversed[i];
    }
    for (int i = 0; i < 128; ++i) {
        interpolator_->crossfade[0][i] = fadeOut[i];
        interpolator_->crossfade[1][i] = fadeIn[i];
    }
    interpolator_->target = target_;
}

std::uint32_t OldSamples::inRangeRun() const {
    return interpolator_ ? interpolator_->inRangeCount.load(std::memory_order_relaxed) : 0;
}

OldSamples::~OldSamples() {
    delete interpolator_;
    delete target_;
    freeRecord(record_.load());
    freeRecord(old_.load());
}

void OldSamples::write(float value) {
    writerActive.store(1, std::memory_order_seq_cst);
    storeAnnounced(value);
}

void OldSamples::writeAll(const float* values, int count) {
    writerActive.store(1, std::memory_order_seq_cst);
    Record* r = record_.load(std::memory_order_seq_cst);
    const int L = length_.load(std::memory_order_acquire);
    if (!r || L <= 0 || count <= 0) {
        writerActive.store(0, std::memory_order_release);
        return;
    }
    // As write() does value by value: a held ring keeps its values, and its
    // write index moves on all the same.
    const bool held = hold.load(std::memory_order_acquire) != 0;
    const int w = storeFrom(r, L, writeIndex.load(std::memory_order_relaxed), values, count, !held);
    writerActive.store(0, std::memory_order_release);
    writeIndex.store(w, std::memory_order_release);
}

int OldSamples::storeFrom(Record* r, int L, int w, const float* values, int count, bool store) {
    for (int i = 0; i < count;) {
        const int run = std::min(count - i, L - w); // pieces up to the ring end
        if (store) {
            for (int k = 0; k < run; ++k)
                storeValue(r->values[w + k], values[i + k]);
        }
        i += run;
        w += run;
        if (w >= L) {
            w = 0;
            wrapCount.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return w;
}

void OldSamples::storeAnnounced(float value) {
    Record* r = record_.load(std::memory_order_seq_cst);
    const int L = length_.load(std::memory_order_acquire);
    if (!r || L <= 0) {
        writerActive.store(0, std::memory_order_release);
        return;
    }
    int w = writeIndex.load(std::memory_order_relaxed);
    if (!hold.load(std::memory_order_acquire))
        storeValue(r->values[w], value);
    writerActive.store(0, std::memory_order_release);
    if (++w >= L) {
        w = 0;
        wrapCount.fetch_add(1, std::memory_order_relaxed);
    }
    writeIndex.store(w, std::memory_order_release);
}

void OldSamples::appendBlock(const float* samples, int count, int slot) {
    append(samples, count);
    snapshot(slot);
}

void OldSamples::append(const float* samples, int count) {
    if (interpolator_) {
        writerActive.store(1, std::memory_order_seq_cst);
        Record* r = record_.load(std::memory_order_seq_cst);
        target_->data = r ? r->values : nullptr;
        target_->length = length_.load(std::memory_order_acquire);
        target_->position = writeIndex.load(std::memory_order_relaxed);
        target_->readerLocked.store(hold.load(std::memory_order_acquire));
        const std::uint32_t wrapsBefore = target_->wraps;
        for (int i = 0; i < count; ++i)
            interpolator_->push(samples[i]);
        writeIndex.store(target_->position, std::memory_order_release);
        wrapCount.fetch_add(static_cast<std::int32_t>(target_->wraps - wrapsBefore),
                            std::memory_order_relaxed);
        frameOffset = static_cast<std::uint32_t>(interpolator_->fill);
        writerActive.store(0, std::memory_order_release);
        return;
    }
    writerActive.store(1, std::memory_order_seq_cst);
    Record* r = record_.load(std::memory_order_seq_cst);
    const int L = length_.load(std::memory_order_acquire);
    if (r && L > 0 && count > 0 && !hold.load(std::memory_order_acquire)) {
        writeIndex.store(
            storeFrom(r, L, writeIndex.load(std::memory_order_relaxed), samples, count, true),
            std::memory_order_release);
    }
    writerActive.store(0, std::memory_order_release);
}

void OldSamples::appendOverlapped(const float* samples, int frameLength, int overlapLength,
                                  int slot) {
    const int hop = frameLength - overlapLength;
    if (interpolator_) {
        append(samples, std::max(hop, 0));
    } else {
        // The same announcement as append(): a growth's release waits for it.
        writerActive.store(1, std::memory_order_seq_cst);
        Record* r = record_.load(std::memory_order_seq_cst);
        const int L = length_.load(std::memory_order_acquire);
        if (r && L > 0 && hop > 0 && frameLength <= L && !hold.load(std::memory_order_acquire)) {
            // Overlap-added as the framework adds the chain's blocks into its
            // output: the head onto what the block before left ahead, the
            // rest stored; only the hop becomes final and moves the index.
            float* v = r->values;
            const int p = writeIndex.load(std::memory_order_relaxed);
            // In runs that end at the overlap's end or the ring's.
            for (int i = 0, q = p; i < frameLength;) {
                const bool head = i < overlapLength;
                const int run = std::min((head ? overlapLength : frameLength) - i, L - q);
                float* at = v + q;
                const float* in = samples + i;
                if (head) {
                    for (int k = 0; k < run; ++k)
                        storeValue(at[k], at[k] + in[k]);
                } else {
                    for (int k = 0; k < run; ++k)
                        storeValue(at[k], in[k]);
                }
                i += run;
                q += run;
                if (q >= L)
                    q = 0;
            }
            const int next = p + hop;
            writeIndex.store(next % L, std::memory_order_release);
            if (next >= L)
                wrapCount.fetch_add(next / L, std::memory_order_relaxed);
        }
        writerActive.store(0, std::memory_order_release);
    }
    if (slot >= 0)
        snapshot(slot);
}

void OldSamples::grow(int n) {
    // The collect thread and the views may both ask; a release in progress
    // holds the lock, and the growth is asked again at the next alignment.
    std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || growthPending_.load() || old_.load())
        return;
    const int extended = n + kSpare;
    Record* fresh = newRecord(extended);
    if (!fresh)
        return; // reported by the allocator; the ring keeps its storage
    for (int i = 0; i < extended; ++i)
        fresh->values[i] = 1e-11f;
    Record* current = record_.load();
    const int L = length_.load();
    // The writer goes on storing into the current storage while it is
    // copied: each value is read as a relaxed atomic, and one stored behind
    // the copy is missing from the grown ring's history (a display's sample).
    if (current && L > 0) {
        for (int i = 0; i < L; ++i)
            fresh->values[i] = std::atomic_ref<float>(current->values[i]).load(std::memory_order_relaxed);
    }
    old_.store(current);
    extendedLength_ = extended;
    record_.store(fresh, std::memory_order_seq_cst);
    growthPending_ = true;
}

bool OldSamples::releaseOld() {
    std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    hold.store(1, std::memory_order_seq_cst);
    bool released = true;
    if (growthPending_.load()) {
        if (Record* old = old_.load()) {
            for (int step = 0; step < 1000 && writerActive.load(); ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            bool inUse = writerActive.load() != 0;
            for (auto& mark : old->inUse)
                inUse |= mark.load() != 0;
            if (inUse) {
                // Still used by a writer or a view: keep it, try again later.
                released = false;
            } else {
                old_.store(nullptr);
                freeRecord(old);
            }
        }
        if (released) {
            length_.store(extendedLength_, std::memory_order_release);
            growthPending_ = false;
        }
    }
    hold.store(0, std::memory_order_release);
    return released;
}

void OldSamples::restartView(int view) {
    if (old_.load()) {
        bool used = false;
        for (const auto& a : viewActive)
            used |= a.load() != 0;
        if (!used)
            releaseOld();
    }
    const std::uint32_t start = alignedStart.load();
    if (view >= 0 && view <= kViews)
        readPosition[view].store(start);
    if (view + 1 >= 0 && view + 1 <= kViews)
        readPosition[view + 1].store(start);
}

int OldSamples::align(int slot) {
    const int requested = requestedLength.load();
    if (requested > length() && !old_.load())
        grow((requested + 16) / 16 * 16);
    const int L = length();
    if (L <= 0)
        return 0;
    std::int64_t start =
        static_cast<std::int64_t>(snapshots[slot & (kSlots - 1)].load()) -
        static_cast<std::int64_t>(displayDelay.load() * valuesPerSecond.load() + 0.5f);
    if (valuesPerFrame >= 2)
        start += 4 * static_cast<std::int64_t>(frameOffset);
    start %= L;
    if (start < 0)
        start += L;
    alignedStart.store(static_cast<std::uint32_t>(start));
    return static_cast<int>(start);
}

int OldSamples::alignSet(OldSamples* const* rings, int count, int slot) {
    int last = 0;
    for (int i = 0; i < count; ++i) {
        if (rings[i])
            last = rings[i]->align(slot);
    }
    return last;
}

float OldSamples::valueAt(int i) const {
    Record* r = record_.load(std::memory_order_acquire);
    // The writer may be storing this value now (see storeAnnounced).
    return r ? std::atomic_ref<float>(r->values[i]).load(std::memory_order_relaxed) : 0.0f;
}

float OldSamples::peakMagnitude(int start, int count, int wrap, int stride) const {
    // A run up to the wrap, then one on from past it: no index test per value.
    float peak = 0.0f;
    stride = std::max(stride, 1);
    for (int i = start; count > 0;) {
        const int run = std::min(count, (wrap - i + stride - 1) / stride);
        if (run <= 0)
            break;
        for (int n = 0, k = i; n < run; ++n, k += stride)
            peak = std::max(peak, std::abs(valueAt(k)));
        count -= run;
        i += run * stride - wrap;
    }
    return peak;
}
