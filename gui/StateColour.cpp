/*
 * Resolves a colour from style flags by applying the entries whose masks the flags contain on top
 * of a default. The entry map is created on the first setForState, and copies get a map of their
 * own. The setters leave current_ alone until resolve runs.
 */
#include "gui/StateColour.h"

namespace gui {

void setStateEntry(StateMap& map, std::uint64_t mask, ARGB colour, bool blend) {
    map[mask] = StateEntry{colour, blend};
}

StateColour::StateColour(const StateColour& other)
    : defaultColour_(other.defaultColour_), current_(other.current_),
      states_(other.states_ ? std::make_unique<StateMap>(*other.states_) : nullptr) {}

StateColour& StateColour::operator=(const StateColour& other) {
    if (this != &other) {
        defaultColour_ = other.defaultColour_;
        current_ = other.current_;
        states_ = other.states_ ? std::make_unique<StateMap>(*other.states_) : nullptr;
    }
    return *this;
}

void StateColour::setForState(ARGB colour, std::uint64_t mask, bool blend) {
    if (!states_)
        states_ = std::make_unique<StateMap>();
    setStateEntry(*states_, mask, colour, blend);
}

bool StateColour::resolve(std::uint64_t flags) {
    ARGB result = defaultColour_;
    if (states_ && flags != 0 && !states_->empty()) {
        // Each pass applies the smallest mask that the remaining flags hold
        // and removes its bits, so a mask overlapping one already applied
        // never applies in the same resolution.
        std::uint64_t remaining = flags;
        // With masks 1, 3 and 4 and flags 7, mask 1 applies and leaves 6, mask 3 no longer fits,
        // and mask 4 applies last. Masks must not be 0: such an entry would always match and
        // remove no bits, so the loop would never end.
        while (remaining != 0) {
            auto it = states_->begin();
            while (it != states_->end() && (it->first & remaining) != it->first)
                ++it;
            if (it == states_->end())
                break;
            result = it->second.blend ? blendOver(result, it->second.colour) : it->second.colour;
            remaining &= ~it->first;
        }
    }
    if (result == current_)
        return false;
    current_ = result;
    return true;
}

} // namespace gui
