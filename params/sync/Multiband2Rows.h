#pragma once
// Multiband compressor 2 in the synchronisation passes (group 7's last
// stretch): the rules every pass applies to the compressor's elements, so
// the passes never disagree on a flag (its rows carry their bindings to the
// late multiband block's record). The compressor has one generation;
// its rules are compressor 1's at the second-generation type.

#include "params/Param.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/ParamCursor.h"
#include "params/sync/RuleTable.h"

class Common;
class ParSet;

/// The first element of multiband compressor 2's pages.
inline constexpr int kMultiband2FirstId = 10781; // ID_SUBLEVEL_MULTIBAND5

/// What the passes hold while they walk the compressor's pages, read once
/// when a walk reaches it: the band setting, the display factors, its switch
/// (available and on), the hear-and-difference switch, the quick density,
/// whether compressor 1 is of the second-generation type, and the walk its
/// second-generation pages share compressor 1's rules with.
struct Multiband2Walk {
    int bands = 0;
    Multiband1Factors factors;
    float density = 1.0f;
    bool on = false;
    bool hear = false;
    bool firstIsType2 = false;
    Multiband1Walk analog;
    /// The availability the switch, the hear switch and the band setting
    /// decide for the compressor's own rules (multiband2WalkAvailabilityOf).
    Multiband1Available own;
    /// The switch as the availability pass has just read it.
    void switchRead(bool isOn) {
        on = isOn;
        analog.switchRead(isOn);
        own = ownAvailable();
    }
    /// The kinds' availability for the compressor's own rules as the walk holds it now.
    Multiband1Available ownAvailable() const {
        return multiband1AvailableOf(on, hear, Multiband1Rule{2, bands}, nullptr);
    }
};
Multiband2Walk multiband2WalkOf(ParSet& set, const Common& instance);
/// The kind of the compressor's own availability rule `own` (ByRule where
/// it reads other elements or is not the compressor's own).
WalkAvailability multiband2WalkAvailabilityOf(const Multiband2Role& own);

/// Where a walk is on the compressor's pages: reached from its first element
/// on (the state read there).
struct Multiband2Stage {
    bool inside = false;
    Multiband2Walk walk;
    /// Asked at every element of the group: the state is read out of line,
    /// once, at the compressor's first element.
    bool reached(ParSet& set, const Common& instance, Param* p) {
        if (p->id == kMultiband2FirstId)
            enter(set, instance);
        return inside;
    }
    /// From the compressor's bands page on (the pages it shares with
    /// compressor 1's band layout pages): their walk, the compressor's
    /// switch and band setting read there.
    bool bands = false;
    Multiband1BandsWalk bandsWalk;
    bool reachedBands(ParSet& set, const Common& instance, Param* p) {
        if (p->id == kMultiband2BandsFirstId)
            enterBands(set, instance);
        return bands;
    }

    /// Reads the state at the compressor's first element, and its bands
    /// page's (the walks that know where those lie call these themselves).
    void enter(ParSet& set, const Common& instance);
    void enterBands(ParSet& set, const Common& instance);
};

/// The role of compressor 2's element `id`.
Multiband2Role multiband2RoleOf(int id);

/// The rules all passes share for the compressor's element `p` (each acts
/// only on a difference): the main page's and overview's own, compressor
/// 1's for the second-generation pages' counterparts, the band setting for
/// the rest. True when `p` has a rule.
bool applyMultiband2Rule(ParSet& set, const Common& instance, Param* p, const Multiband2Walk& w);
/// The compressor's own rules (an element whose rule is not compressor 1's).
bool applyMultiband2OwnRule(ParSet& set, const Common& instance, Param* p,
                            const Multiband1Role& role, const Multiband2Role& own,
                            const Multiband2Walk& w);
/// The same with `p`'s roles in hand (multiband1RoleOf and multiband2RoleOf of p->id).
inline bool applyMultiband2Rule(ParSet& set, const Common& instance, Param* p,
                                const Multiband1Role& role, const Multiband2Role& own,
                                const Multiband2Walk& w) {
    if (own.rule == Multiband2Role::Rule::Shared)
        return applyMultiband1Rule(set, instance, p, role, w.analog);
    return applyMultiband2OwnRule(set, instance, p, role, own, w);
}

/// Whether applyMultiband2Rule does anything to an element with these roles.
bool multiband2RuleActs(const Multiband1Role& role, const Multiband2Role& own);

/// The availability of the compressor's element `p`; false when it has none
/// (its pages).
bool multiband2Availability(ParSet& set, Param* p, const Multiband2Walk& w, bool& available);
/// The compressor's own availability rules (an element whose rule is not compressor 1's).
bool multiband2OwnAvailability(ParSet& set, Param* p, const Multiband2Role& own,
                               const Multiband2Walk& w, bool& available);
inline bool multiband2Availability(ParSet& set, Param* p, const Multiband1Role& role,
                                   const Multiband2Role& own, const Multiband2Walk& w,
                                   bool& available) {
    if (own.sharedAvailability)
        return multiband1Availability(set, p, role, w.analog, available);
    return multiband2OwnAvailability(set, p, own, w, available);
}

/// Pass C's copies of the compressor: every setting its block's record keeps
/// back into its element, ahead of the walk over its pages, so the state the
/// walk reads at its first element (band setting, switch, time factors) is
/// the record's.
void copyMultiband2ToParams(ParSet& set, const Common& instance);

/// Where a walk of group 7 is, with the state each part's rules read at its
/// first element: compressor 1's walk (its band layout pages carry it on),
/// compressor 2's. Every pass over the group keeps one.
struct EqualizerMultibandWalk {
    /// The part of the element whose step is `s`, reading the part's state
    /// at its first element. With `restore` (pass C) each compressor's saved
    /// settings come back from its record there first, so the walk's state is
    /// the record's.
    EqualizerMultibandStep::Part at(ParSet& set, const Common& instance,
                                    const EqualizerMultibandStep& s, bool restore = false) {
        if (s.enters)
            enter(set, instance, s, restore);
        return s.part;
    }
    /// Reads the state of the part whose first element's step is `s`.
    void enter(ParSet& set, const Common& instance, const EqualizerMultibandStep& s, bool restore);

    Multiband1Walk multiband1;
    Multiband1BandsWalk multiband1Bands;
    Multiband2Stage multiband2;
};

/// One element `p` of the walk below, at step `s`: the part's state read where
/// the part starts (`where`), then the element handed to the pass's step
/// for its part.
template <typename Pass>
[[gnu::always_inline]] inline void stepEqualizerMultiband(ParSet& set, const Common& instance,
                                                          EqualizerMultibandWalk& where,
                                                          const EqualizerMultibandStep& s, Param* p,
                                                          bool restore, Pass&& pass) {
    using Part = EqualizerMultibandStep::Part;
    const Part part = where.at(set, instance, s, restore);
    if (part == Part::Multiband2Bands)
        pass.bands(p, s, where.multiband2.bandsWalk);
    else if (part == Part::Multiband2)
        pass.multiband2(p, s, where.multiband2.walk);
    else if (part == Part::Multiband1Bands)
        pass.bands(p, s, where.multiband1Bands);
    else if (part == Part::Multiband1)
        pass.multiband1(p, s, where.multiband1);
    else
        pass.equalizers(p, s);
}

/// The one walk of group 7 that every pass takes (availability, dependents,
/// D and C differ only in what they do at an element): from the cursor (on
/// the group's first element), each part's state read at its first element
/// (with `restore`, pass C's copies of the compressors first), each element
/// handed to the pass's step for its part, with the part's walk state:
///   pass.equalizers(p, step)
///   pass.multiband1(p, step, compressor 1's Multiband1Walk)
///   pass.bands(p, step, the Multiband1BandsWalk of either compressor's band layout pages)
///   pass.multiband2(p, step, compressor 2's Multiband2Walk)
/// With `SkipQuiet` (the dependents pass) each run of elements the pass
/// leaves as they are (EqualizerMultibandStep::quietRun) is stepped over
/// without reading them.
template <bool SkipQuiet = false, typename Pass>
[[gnu::always_inline]] inline void walkEqualizerMultiband(ParSet& set, const Common& instance,
                                                          ParamCursor& cursor, bool restore,
                                                          Pass&& pass) {
    const auto& table = equalizerMultibandSteps(set, cursor.position());
    const std::size_t end =
        cursor.position() + static_cast<std::size_t>(set.groupLengths[kEqualizerMultibandGroup]);
    EqualizerMultibandWalk where;
    while (cursor.position() < end) {
        const EqualizerMultibandStep& s = table.at(cursor.position());
        if constexpr (SkipQuiet) {
            if (s.quietRun > 0) {
                cursor.skip(s.quietRun);
                continue;
            }
        }
        stepEqualizerMultiband(set, instance, where, s, cursor.take(), restore, pass);
    }
}

