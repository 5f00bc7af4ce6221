#pragma once
// The 31 view slots a parameter keeps its per-view state for, and the rule that
// says which slots a change for one view marks.
//
// Slots: 0 the native window; 1 and 2 local views marked together with 0;
// 3 .. 28 browser sessions (session slot k uses 2k + 3 and 2k + 4); 29 the
// remote-control session; 30 a slot that sees every change (the change mark
// of the synchronisation passes and the CPU preference logic).

#include <array>
#include <cstdint>

/// Number of view slots.
inline constexpr int kViewCount = 31;
/// "Every view" for the marking operations.
inline constexpr int kAllViews = -1;
/// The slot that sees every change.
inline constexpr int kChangeMarkView = 30;

/// One byte per view slot.
using ViewBytes = std::array<std::uint8_t, kViewCount>;

/// Whether `view` is a slot index (0 .. 30).
constexpr bool isViewSlot(int view) { return view >= 0 && view < kViewCount; }

/// The pair partner of a browser view 3 .. 29 (odd: next, even: previous).
constexpr int partnerView(int view) { return (view & 1) != 0 ? view + 1 : view - 1; }

/// Marks the group of `view` in `flags`: -1 (any negative) all slots; 0..2 the
/// three local slots; 3..29 the view and its partner; 30 nothing of its own;
/// then, with `withChangeMark`, slot 30 in every case.
inline void markViewGroup(ViewBytes& flags, int view, bool withChangeMark = true) {
    if (view < 0) {
        for (int v = 0; v < kChangeMarkView; ++v)
            flags[v] = 1;
    } else if (view <= 2) {
        flags[0] = flags[1] = flags[2] = 1;
    } else if (view <= 29) {
        flags[view] = 1;
        const int partner = partnerView(view);
        if (partner != kChangeMarkView || withChangeMark)
            flags[partner] = 1;
    }
    if (withChangeMark)
        flags[kChangeMarkView] = 1;
}

/// Reads and clears the flag of `view`; false for anything that is not a slot.
inline bool takeViewFlag(ViewBytes& flags, int view) {
    if (!isViewSlot(view))
        return false;
    const bool was = flags[view] != 0;
    flags[view] = 0;
    return was;
}

/// Reads the flag of `view` without clearing it.
inline bool viewFlag(const ViewBytes& flags, int view) {
    return isViewSlot(view) && flags[view] != 0;
}

/// Every slot set to `value`.
inline ViewBytes filledViewBytes(std::uint8_t value) {
    ViewBytes bytes;
    bytes.fill(value);
    return bytes;
}
