#pragma once
// Group 6's stereo pages in the synchronisation passes: the settings they
// hand to the stereo blocks' records (and take back), the goniometer header
// that follows the repairs and the input phase inversion status.
//
// The group's walk calls these for every element it passes; each acts on
// the pages' own elements only, and only on a difference, so a walk over
// unchanged parameters raises no flag and queues nothing.
//
// Threads: where the passes run, under ParSet::settingsLock. Settings go
// into the instance's staged block only (the publish step makes them live);
// the stereo block's measure is read from its display record, never written.

#include <cstdint>

#include "params/ParamIds.h"

class Common;
class Param;
class ParSet;

namespace stereo_pages {

/// The switches the walk reads on the overview page for the rules that
/// follow, each on and available: azimuth correction, phase limiting, the
/// enhancer, the stereo image, the stereo delay and the L-R reverb (a page
/// the tree lacks reads off); and the inversion fix's switch.
struct Captured {
    bool azimuth = false;
    bool phaseLimit = false;
    bool boost = false;
    bool image = false;
    bool delay = false;
    bool reverb = false;
    bool phaseFix = false;
};

/// What pass D does at element `p` (id `id`) besides its row's binding:
/// shows the goniometer header after the repairs while one is on, and
/// writes the inversion status.
void toSettings(ParSet& set, Common& instance, Param* p, std::int32_t id, Captured& c);

/// What pass C does at element `p` (id `id`) besides its row's binding: the
/// elements without a setting come back at their constant values.
void fromSettings(Param* p, std::int32_t id);

/// The elements the pages' shared rules act on, by what they do (None:
/// every other element, which they leave as they are). The group's table of
/// steps keeps each position's row, so the walks never ask again.
enum class DependentsRow : std::uint8_t {
    None,
    Capture,         ///< the overview's goniometer: the switches are read
    GonioHeader,     ///< the goniometer header after the repairs
    PhaseFix,        ///< the inversion fix's switch is read
    InversionStatus, ///< the input phase inversion status
    NotSaved,
};

constexpr DependentsRow dependentsRowOf(std::int32_t id) {
    switch (id) {
    case ID_OPEN_GONIO1:
        return DependentsRow::Capture;
    case ID_OPEN_GONIO2:
        return DependentsRow::GonioHeader;
    case PARAM_StereoImage_PhaseFix_Enabled:
        return DependentsRow::PhaseFix;
    case NOSAVEPARAM_stereo_phase_inversion:
        return DependentsRow::InversionStatus;
    case PARAM_StereoAzimuth_hear:
        return DependentsRow::NotSaved;
    default:
        return DependentsRow::None;
    }
}

/// The dependents pass's rule `row` of element `p`.
void applyDependentsRow(ParSet& set, Common& instance, Param* p, DependentsRow row, Captured& c);

} // namespace stereo_pages
