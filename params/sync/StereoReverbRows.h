#pragma once
// The stereo L-R reverb's page in the synchronisation passes: the rules each
// pass applies as it walks the page (the depth coordinates of a room, the
// drawn curve's lock and the parametric header, the equaliser's change
// watch whichever pass sees an edit first), the room summary, and the
// settings the to-settings pass copies into the reverb's records.
//
// Threads: where the passes run, under ParSet::settingsLock. Nothing here
// allocates; settings are written into the staged block only.

#include <cstdint>

#include "params/ParamIds.h"

class Common;
class Param;
class ParSet;

namespace stereo_reverb {

/// One pass's walk over the page: `take` tells whether an element is on it
/// (from the page to the equaliser's slope), `apply` applies the rules in
/// tree order. A second walk over unchanged parameters raises no flag.
class PageWalk {
public:
    explicit PageWalk(ParSet& set) : set_(set) {}

    /// The page's first and last elements.
    static constexpr std::int32_t kFirst = ID_SUBLEVEL_STEREO_REVERB;
    static constexpr std::int32_t kLast = PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV;

    /// Whether element `id` is on the page; every element of the walk goes
    /// through here, in tree order (or every element of the page, from its
    /// first). The to-settings pass handles an equaliser change another
    /// pass saw first as it enters the page.
    bool take(std::int32_t id, bool toSettings = false) {
        if (id == kFirst)
            enterPage(toSettings);
        const bool on = onPage_;
        if (id == kLast)
            onPage_ = false;
        return on;
    }
    /// The rules of element `p` (on the page).
    void apply(Param* p);
    /// Whether apply has a rule for element `id` (a walk that does nothing
    /// else on the page may pass the others unread).
    bool hasRules(std::int32_t id) { return applyRules<false>(id, nullptr); }

private:
    /// The rules of element `id` (`p`); the question form (Run false)
    /// answers whether there are any and reads nothing.
    template <bool Run> bool applyRules(std::int32_t id, Param* p);
    /// The walk reaches the page's first element.
    void enterPage(bool toSettings);
    ParSet& set_;
    bool onPage_ = false;
    double type_ = 0.0;
};

/// The equaliser's change watch (the one routine every pass over the page
/// runs, whichever sees an edit first).
void watchEqualizer(ParSet& set);

/// Pass D of the equaliser's drawn curve: its points and version into the
/// equaliser's staged record. Nothing for any other element (the page's
/// values go through their rows' bindings).
void copyCurveToSettings(Common& instance, Param* p);
/// Pass C of the drawn curve: its points as the record holds them (a changed
/// point marks the curve for every view). Nothing for any other element.
void curveFromSettings(const Common& instance, Param* p);

} // namespace stereo_reverb
