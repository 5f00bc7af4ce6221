#pragma once
// A ring of past samples for the displays.
//
// Writers (the per-sample entry, the collect thread, chain stages) append
// without a lock and publish only the write index; after every collected
// block the collect aligns the ring to that block (the aligned start, where
// the views begin reading so that the displays stay in step with the delayed
// output). A view may ask for a longer ring: growth installs a longer
// storage at once and keeps the old one for the readers that still hold it;
// the release frees it only when no writer is inside a store and no view
// marks it in use (a release that finds it still in use leaves the growth
// pending and is tried again).

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MpxWaveInterpolator;
struct DisplayRing;

class OldSamples : public AlignedNew<OldSamples> {
public:
    static constexpr int kViews = 31;
    static constexpr int kSlots = 16;
    /// Every ring holds this many values beyond what it was sized for.
    static constexpr int kSpare = 28672;

    /// The ring's storage and the views' in-use marks (31 and one more).
    struct Record {
        float* values = nullptr;
        std::atomic<std::int32_t> inUse[kViews + 1] = {};
    };

    /// A ring of size x channels / (8 x half + 8) values plus kSpare. Allocates
    /// (not for audio threads); on failure the ring has no storage, and writes
    /// and reads do nothing.
    OldSamples(int size, int channels, int half);
    ~OldSamples();
    OldSamples(const OldSamples&) = delete;
    OldSamples& operator=(const OldSamples&) = delete;

    /// True when the ring has storage.
    bool valid() const { return record_.load(std::memory_order_acquire) != nullptr; }
    int length() const { return length_.load(std::memory_order_acquire); }

    /// One value (any one writer thread at a time; no lock, no allocation).
    void write(float value);
    /// write() on each of `count` values, announced once for all of them.
    void writeAll(const float* values, int count);
    /// `count` values of one channel, then snapshot[slot] = write index. A
    /// ring of several values per frame interpolates (four values a sample,
    /// written in steps of 896 as each 256-sample block fills).
    void appendBlock(const float* samples, int count, int slot);
    /// The same without the snapshot (a writer whose block boundaries the
    /// framework notes).
    void append(const float* samples, int count);
    /// One plane of an overlapped chain block of `frameLength` samples whose
    /// last `overlapLength` the next block overlaps, added as the framework
    /// adds the blocks into its output (the planes carry complementary
    /// windows over their overlaps): the block's first `overlapLength`
    /// samples are added onto what the block before left ahead of the write
    /// index, the others stored; the write index moves by the hop, so what
    /// lies behind it is final. Then snapshot[slot] = write index (a negative
    /// slot: no snapshot). Nothing is written while the ring is held. Chain
    /// threads, one at a time; no lock, no allocation. An interpolating ring
    /// takes the hop as append() does.
    void appendOverlapped(const float* samples, int frameLength, int overlapLength, int slot);
    /// Makes the ring interpolating (`valuesPerFrame` values a sample).
    /// Allocates: construction time only.
    void enableInterpolation(int valuesPerFrame);
    /// Samples since the last one outside the 16-bit range (interpolating rings).
    std::uint32_t inRangeRun() const;
    /// Notes the write index for chain-thread slot `slot`.
    void snapshot(int slot) { snapshots[slot & (kSlots - 1)].store(writeIndex.load()); }

    /// Starts a growth to n + kSpare values (nothing while one is pending or
    /// a release holds the ring's lock). Allocates: collect or view thread only.
    void grow(int n);
    /// Ends a pending growth when the old storage is free (no writer inside a
    /// store, no view marking it); returns true when it was released.
    bool releaseOld();
    /// Releases a pending growth when no view holds the old storage, then sets
    /// the read positions of views v and v + 1 to the aligned start.
    void restartView(int view);
    /// The alignment step for slot s: grows when a view asked for more, then
    /// aligned start = snapshot[s] - delay x values per second (+ 4 x frame
    /// offset for interpolating rings), wrapped into the ring.
    int align(int slot);

    /// Aligns every ring of a set to slot s; returns the last ring's aligned start.
    static int alignSet(OldSamples* const* rings, int count, int slot);

    /// Value at index i of the current storage (views; i below length()).
    float valueAt(int i) const;
    /// The largest magnitude of `count` values from index `start` on, every
    /// `stride`-th one, the index wrapping at `wrap` (at most length(), a
    /// multiple of `stride`), each value read as valueAt reads it. `start`
    /// lies below `wrap`, `count` × `stride` is at most `wrap`.
    float peakMagnitude(int start, int count, int wrap, int stride = 1) const;
    Record* record() const { return record_.load(std::memory_order_acquire); }

    std::atomic<std::int32_t> writeIndex{0};
    std::atomic<std::int32_t> wrapCount{0};
    std::atomic<std::uint8_t> writerActive{0};
    std::atomic<std::uint8_t> hold{0};
    std::atomic<std::uint32_t> snapshots[kSlots] = {};
    std::atomic<std::uint32_t> readPosition[kViews + 1] = {};
    std::atomic<std::uint8_t> viewActive[kViews] = {};
    std::atomic<std::uint32_t> alignedStart{0};
    std::atomic<float> sampleRate{0.0f};
    std::atomic<float> valuesPerSecond{0.0f};
    std::uint32_t valuesPerFrame = 1;
    std::uint32_t frameOffset = 0;
    std::atomic<float> displayDelay{0.0f};
    /// A view asks for a longer ring by raising this.
    std::atomic<std::int32_t> requestedLength{0};
    /// Half-window and crossfade tables of the interpolating views.
    float halfWindow[32];
    float halfWindowReversed[32];
    float fadeIn[128];
    float fadeOut[128];

private:
    /// The store of write() once writerActive is set and fenced.
    void storeAnnounced(float value);
    /// `count` values into storage `r` of length L from index w on, in pieces
    /// up to its end (stored only with `store`), counting the wraps; returns
    /// the index after them.
    int storeFrom(Record* r, int L, int w, const float* values, int count, bool store);

    MpxWaveInterpolator* interpolator_ = nullptr;
    DisplayRing* target_ = nullptr;
    std::atomic<Record*> record_{nullptr};
    std::atomic<std::int32_t> length_{0};
    /// The storage a growth replaced, until its release (any thread reads it).
    std::atomic<Record*> old_{nullptr};
    std::int32_t extendedLength_ = 0; ///< under lock_
    std::atomic<bool> growthPending_{false};
    std::recursive_mutex lock_;
};
