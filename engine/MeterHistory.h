#pragma once
// The history of one meter: the processing's display update pushes entries,
// the display parameters read them, each view from its own read position.
//
// The writer (the audio worker's display update) and the readers (interface
// and web threads) share it without a lock: every field is a single 32-bit
// value read and written atomically, and readers wrap every index themselves.

#include <atomic>
#include <cstdint>

/// One meter: four parallel rings of the last 1,500 entries.
///
/// The rings take no initialiser, so a history starts with the rings its
/// storage holds: zero for the instance's histories, whose 7.6 MB come
/// zeroed from the system (AlignedNew.h) and take memory only as entries are
/// pushed, and for a value-initialised history (`MeterHistory h{};`). A
/// history on the stack or in plain storage is to be value-initialised.
struct MeterHistory {
    static constexpr int kEntries = 1500;
    static constexpr int kViews = 31;

    /// Read and written only through std::atomic_ref (entry() below).
    float series[4][kEntries];
    std::atomic<std::int32_t> writeIndex{0};
    /// One read position per view, written only by that view's reader.
    std::atomic<std::int32_t> viewReadIndex[kViews] = {};
    /// Seconds between entries; negative: untimed (readers show the newest entry).
    std::atomic<float> timeStep{0.0f};
    std::atomic<float> marker{-1.0f};
    std::atomic<std::uint8_t> rawFourth{0};

    /// Writes one entry with the seconds it covers (the display update).
    void push(float step, float a, float b, float c, float d);
    /// The newest entry of series `s`.
    float newest(int s) const;
    /// Reads the values a view shows into a, g, bl and bg (series 0 to 3):
    /// untimed, the newest entry; otherwise the entry `delay` seconds back
    /// (at most 1,499 entries), folded (maximum with `peak`, else minimum)
    /// with the entries since the view's last read. A view outside 0 .. 30
    /// reads the target entry alone and keeps no position.
    void readForView(int view, float* a, float* g, float* bl, float* bg, bool peak,
                     float delay);

private:
    std::atomic_ref<float> entry(int s, int i) const {
        return std::atomic_ref<float>(const_cast<float&>(series[s][i]));
    }
};
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<float>::required_alignment <= alignof(float));
