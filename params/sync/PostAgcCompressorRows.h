#pragma once
// The post-AGC compressor's pages in the synchronisation passes: the rules
// each pass applies as it walks the page (the same rule table the builder
// uses, post_agc::statesOf), the settings the to-settings pass copies into
// the compressor's records, and the operating level of each element.
//
// Threads: where the passes run, under ParSet::settingsLock. Nothing here
// allocates; the processing is only read (the compressor's display record
// through its atomics), and settings are written into the staged block only.

#include <cstdint>

#include "params/ParamIds.h"

#include "params/definitions/PostAgcCompressorDefinitions.h"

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
    /// The rules of element `p` (on the page).
    void apply(Param* p);

private:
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
};

/// Copies element `p` of the page into the compressor's staged records
/// (pass D): the first generation's, the second's, and the operator
/// controls both share (written to both generations' copies, so either runs
/// with them). Nothing without staged settings.
void copyToSettings(Common& instance, Param* p);

/// Pass C of the side chain's drawn curve: its points from the first
/// generation's record (a changed point marks it for every view). False
/// for any other element.
bool curveFromSettings(const Common& instance, Param* p);

/// The value pass C gives element `id` of the page from the staged records
/// (the shared controls from the first generation's copy); false for an
/// element that keeps its value (no field, no staged settings, the drawn
/// curve).
bool settingOf(const Common& instance, std::int32_t id, double& v);

/// The operating level element `id` of the page needs (100: none).
int levelOf(std::int32_t id);

} // namespace post_agc
