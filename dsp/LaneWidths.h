#pragma once
// Runs a loop written once against the lane types of platform/Lanes.h at the
// widths the process-wide vector flags allow.
//
// A loop body that runs at the AVX2 width is defined in a function carrying
// LUMIVOX_AVX2, so a file's loops live in a loops header that dsp/LaneLoops.h
// builds twice, for the plain and four-lane widths and for the eight-lane
// one. Each loop has the form `int loop<L>(int i, int to, args...)`: it runs
// from `i` while a whole vector of L fits below `to` and returns where it
// stopped.

#include "dsp/VectorPaths.h"
#include "platform/Lanes.h"

#include <type_traits>

namespace lanewidths {

/// The loop over [from, to): eight lanes at a time where the AVX2 paths run,
/// then four where the vector paths run, the rest one lane at a time; without
/// the vector paths the plain path alone. Every width gives each position the
/// plain path's floats, so where a block's split falls changes nothing.
/// Returns where the plain loop stopped: `to` for a loop over every
/// position, the first position that ends it for a loop that stops early.
template <class... A>
inline int acrossWidthsFrom(int from, int to, int (*eight)(int, int, A...),
                            int (*four)(int, int, A...), int (*one)(int, int, A...),
                            std::type_identity_t<A>... a) {
    if (to <= from) {
        return from;
    }
    int i = from;
    if (vectorPaths()) {
        if (avx2Paths()) {
            i = eight(i, to, a...);
        }
        i = four(i, to, a...);
    }
    return one(i, to, a...);
}

/// acrossWidthsFrom over [0, count); 0 for an empty count.
template <class... A>
inline int acrossWidths(int count, int (*eight)(int, int, A...), int (*four)(int, int, A...),
                        int (*one)(int, int, A...), std::type_identity_t<A>... a) {
    return acrossWidthsFrom(0, count, eight, four, one, a...);
}

/// f(std::true_type{}) where b is set, else f(std::false_type{}): a run-time
/// flag chooses between the two compile-time forms of a loop.
template <class F>
auto withBool(bool b, F&& f) {
    return b ? f(std::true_type{}) : f(std::false_type{});
}

} // namespace lanewidths
