#pragma once
// The walk position of the synchronisation passes: an index into the
// parameter set's ordered list. The passes read the tree by position, in the
// order the definition builders registered it; at every group boundary and
// loop start they check the element under the cursor against the id the
// builders put there, so a walk that lost its place is reported where it
// went wrong instead of wiring every later setting to the wrong parameter.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/Param.h"

/// Thrown when the element under the cursor is not the one expected.
class WalkMisaligned : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ParamCursor {
public:
    /// Stands for the end of the tree in expect().
    static constexpr int kEnd = -1;

    ParamCursor(const std::vector<Param*>& list, std::size_t end) : list_(list), end_(end) {}

    bool atEnd() const { return position_ >= end_; }
    std::size_t position() const { return position_; }
    /// The element under the cursor (null at the end).
    Param* current() const { return atEnd() ? nullptr : list_[position_]; }
    /// The element under the cursor, then one step on; throws past the end.
    /// Asks the memory for an element a few steps ahead: a long walk reads
    /// every element once, and each sits in lines of its own.
    Param* take() {
        if (atEnd())
            ranPastTheEnd();
        if (position_ + kAhead < end_)
            fetchAhead(list_[position_ + kAhead]);
        return list_[position_++];
    }
    /// `count` steps on, never past the end.
    void skip(std::size_t count);
    /// Throws WalkMisaligned unless the element under the cursor has `id`
    /// (kEnd: the cursor stands at the end). `where` names the stretch.
    void expect(int id, const char* where) const {
        const int found = atEnd() ? kEnd : list_[position_]->id;
        if (found != id)
            outOfStep(found, id, where);
    }

private:
    /// How many elements ahead take() fetches.
    static constexpr std::size_t kAhead = 6;
    /// Fetches the lines a pass reads of `p`: its identity and state flags,
    /// its change marks, and a value class's value just past the base.
    static void fetchAhead(const Param* p) {
        const char* at = reinterpret_cast<const char*>(p);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + sizeof(Param));
    }

    // The throws, out of the walks' way.
    [[noreturn]] void ranPastTheEnd() const;
    [[noreturn]] void outOfStep(int found, int id, const char* where) const;

    const std::vector<Param*>& list_;
    std::size_t end_;
    std::size_t position_ = 0;
};
