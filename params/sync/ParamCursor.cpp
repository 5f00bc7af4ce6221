/*
 * Keeps the cursor's bounded skip and its error paths out of line, with messages that name the
 * position and the elements concerned.
 */
#include "params/sync/ParamCursor.h"

#include "params/Param.h"
#include "params/ParamIds.h"

#include <string>

namespace {

std::string describe(int id) {
    if (id == ParamCursor::kEnd)
        return "the end of the tree";
    // A null or empty name falls back to "Unknown ID", with the number still shown.
    const char* name = isValidParamId(id) ? paramIdentifier(id) : nullptr;
    return (name != nullptr && *name != '\0' ? std::string(name) : std::string("Unknown ID")) + " (" +
           std::to_string(id) + ")";
}

} // namespace

void ParamCursor::ranPastTheEnd() const {
    throw WalkMisaligned("Parameter walk ran past the end of the tree at element " +
                         std::to_string(position_));
}

// Stops at the end instead of throwing: with `end_` 10, skipping 5 from 8 gives 10.
void ParamCursor::skip(std::size_t count) { position_ = position_ + count > end_ ? end_ : position_ + count; }

void ParamCursor::outOfStep(int found, int id, const char* where) const {
    throw WalkMisaligned(std::string("Parameter walk out of step at the start of ") + where +
                         ": element " + std::to_string(position_) + " is " + describe(found) +
                         ", expected " + describe(id));
}
