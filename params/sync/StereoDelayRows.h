#pragma once
// The stereo delay and fake stereo pages in the synchronisation passes: the
// rules every pass applies as it walks them (the phase flip offered only
// while a delay is set, the quality warning, the goniometer header of the
// processed output), the order of the delay's limits and band edges after
// an edit (dependents pass), and the settings the pages hand to the stereo
// delay's and channel delay's records and take back.
//
// Threads: where the passes run, under ParSet::settingsLock. Nothing here
// allocates; settings are written into the staged block only.

#include <cstdint>

#include "params/ParamIds.h"

class Common;
class Param;
class ParSet;

namespace stereo_delay {

/// One pass's walk over the two pages: `take` tells whether an element is
/// on one of them, `apply` applies the shared rules in tree order.
class PageWalk {
public:
    explicit PageWalk(ParSet& set) : set_(set) {}

    /// The first and last elements of the stereo delay's page and of fake
    /// stereo's.
    static constexpr std::int32_t kDelayFirst = ID_SUBLEVEL_STEREO_DELAY;
    static constexpr std::int32_t kDelayLast = PARAM_StereoDelay_lookahead;
    static constexpr std::int32_t kFakeFirst = ID_SUBLEVEL_STEREO_FAKE;
    static constexpr std::int32_t kFakeLast = OUTPUT_GONIO2_2;

    /// Whether element `id` is on one of the pages; every element of the
    /// walk goes through here, in tree order.
    bool take(std::int32_t id) {
        if (id == kDelayFirst || id == kFakeFirst)
            onPage_ = true;
        const bool on = onPage_;
        if (id == kDelayLast || id == kFakeLast)
            onPage_ = false;
        return on;
    }
    /// The rules of element `p` every pass shares.
    void apply(Param* p);
    /// Whether apply has a rule for element `id` (a walk that does nothing
    /// else on the pages may pass the others unread).
    bool hasRules(std::int32_t id) { return applyRules<false>(id, nullptr); }

private:
    /// The rules of element `id` (`p`); the question form (Run false)
    /// answers whether there are any and reads nothing.
    template <bool Run> bool applyRules(std::int32_t id, Param* p);
    ParSet& set_;
    bool onPage_ = false;
};

/// Keeps the delay's limits and band edges in order once one of them
/// changed (by an edit or its availability); the correction is no edit for
/// the next pass. Other elements: nothing.
void keepInOrder(ParSet& set, Param* p);
/// Whether keepInOrder acts on element `id`.
bool keepsInOrder(std::int32_t id);

} // namespace stereo_delay
