#pragma once
// A widget colour that follows the widget's style flags: a default colour
// plus colours bound to flag masks, resolved whenever the flags change.

#include <cstdint>
#include <map>
#include <memory>

#include "gui/Pixels.h"

namespace gui {

/// The colours of one state entry.
struct StateEntry {
    ARGB colour = 0;
    /// Blend over the colour resolved so far instead of replacing it.
    bool blend = false;
};

/// State entries by style-flag mask (never 0), in ascending unsigned order.
using StateMap = std::map<std::uint64_t, StateEntry>;

/// Inserts or replaces the entry of `mask` in a map.
void setStateEntry(StateMap& map, std::uint64_t mask, ARGB colour, bool blend);

/// Default colour, state entries and the last resolved colour. Main thread.
class StateColour {
public:
    explicit StateColour(ARGB defaultColour = 0) : defaultColour_(defaultColour) {}
    StateColour(const StateColour& other);
    StateColour& operator=(const StateColour& other);

    /// Stores the default colour (resolve picks it up).
    void setDefault(ARGB colour) { defaultColour_ = colour; }
    /// Inserts or replaces the entry for `mask` (non-zero; callers set the
    /// default for the empty mask).
    void setForState(ARGB colour, std::uint64_t mask, bool blend);
    /// Resolves the colour for `flags`; returns whether it differs from the
    /// last resolved colour (callers repaint only then).
    bool resolve(std::uint64_t flags);

    ARGB defaultColour() const { return defaultColour_; }
    ARGB current() const { return current_; }
    const StateMap* states() const { return states_.get(); }

private:
    ARGB defaultColour_;
    ARGB current_ = 0;
    std::unique_ptr<StateMap> states_;
};

} // namespace gui
