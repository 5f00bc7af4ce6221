#pragma once
// The post-AGC compressor's pages in the synchronisation passes: the rules
// each pass applies as it walks the page (the same rule table the builder
// uses, post_agc::statesOf) and the passes to and from the compressor's
// records, through the bindings its definition rows carry.
//
// Threads: where the passes run, under ParSet::settingsLock. Nothing here
// allocates; the processing is only read (the compressor's display record
// through its atomics), and settings are written into the staged block only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "params/ParamIds.h"

#include "params/definitions/PostAgcCompressorDefinitions.h"
#include "params/sync/DependentOperations.h"

class Common;
class Param;
class ParSet;
struct ProcessingSettings;

namespace post_agc {

/// One pass's walk over the page: `take` tells whether an element is on it
/// (from the page to the side chain's curve), `apply` applies the rules in
/// tree order. A second walk over unchanged parameters raises no flag.
class PageWalk {
public:
    PageWalk(ParSet& set, const Common* instance) : set_(set), instance_(instance) {}

    /// The page's first and last elements.
    static constexpr std::int32_t kFirst = ID_SUBLEVEL_SINGLEBAND1;
    static constexpr std::int32_t kLast = PARAM_Singleband1_peq;

    /// Whether element `id` is on the page; every element of the walk goes
    /// through here, in tree order (or every element of the page, from its
    /// first).
    bool take(std::int32_t id) {
        if (id == kFirst)
            enterPage();
        const bool on = onPage_;
        if (id == kLast)
            onPage_ = false;
        return on;
    }
    /// What apply does at one element, worked out once from its id (a walk
    /// that keeps a table of its positions holds it there): its shown and
    /// visible rule, whether it reads what later rules follow, and whether
    /// rules of its own follow the states.
    struct ElementRules {
        Shown shown = Shown::None;
        bool readsTerms = false;
        bool follows = false;
    };
    /// The rules of the element its row defines (reads nothing).
    ElementRules rulesOf(const DefinitionRow& row);

    /// The rules of element `p` (on the page) as rulesOf gives them.
    void apply(Param* p, const ElementRules& rules) {
        if (rules.readsTerms) {
            readTerms<true>(p->id, p);
            ++termsRead_;
        }
        if (rules.shown != Shown::None) {
            const States& s = statesFor(rules.shown);
            if (s.setsShown && s.setsVisible)
                dependents::setShownAndVisible(p, s.shown);
            else if (s.setsShown)
                dependents::setShown(p, s.shown);
            else if (s.setsVisible)
                dependents::setVisible(p, s.visible);
        }
        if (rules.follows)
            applyFollowing<true>(p->id, p);
    }

private:
    /// What the rules read (the question form, Run false, answers whether
    /// element `id` reads any and reads nothing itself).
    template <bool Run> bool readTerms(std::int32_t id, Param* p);
    /// The rules after the states: display factors, deprecated items, the
    /// dynamic speeds' texts (the question form as readTerms').
    template <bool Run> bool applyFollowing(std::int32_t id, Param* p);
    /// The states of rule `rule` from what was read so far: worked out once
    /// per rule and again only after the walk read the terms anew.
    const States& statesFor(Shown rule) {
        const auto k = static_cast<std::size_t>(rule);
        if (statesMade_[k] != termsRead_) {
            states_[k] = statesOf(rule, terms_);
            statesMade_[k] = termsRead_;
        }
        return states_[k];
    }
    /// The walk reaches the page's first element.
    void enterPage();
    float attackShapeCompensation() const;
    float releaseShapeCompensation() const;

    ParSet& set_;
    const Common* instance_;
    bool onPage_ = false;
    Terms terms_{};
    double totalMultiplier_ = 0.01;
    bool speedsChanged_ = false;
    /// How often the terms were read (statesFor's generation; 0: never).
    std::uint32_t termsRead_ = 1;
    std::array<States, kShownCount> states_{};
    std::array<std::uint32_t, kShownCount> statesMade_{};
};

/// Pass D of the side chain's drawn curve: its points and version into
/// both generations' detector records. Nothing for any other element (the
/// page's values go through their rows' bindings) or without staged settings.
void copyCurveToSettings(Common& instance, Param* p);

/// What pass C gives element `p` of the page besides its row's binding: the
/// side chain's drawn curve its points from the first generation's record (a
/// changed point marks it for every view), the attack compatibility switch
/// (a display switch) off.
void fromSettings(const Common& instance, Param* p);

} // namespace post_agc
