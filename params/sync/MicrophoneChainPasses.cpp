// Group 4 of the availability, dependents and visibility passes: each does
// its own step for an element of the microphone chain's pages, then the page
// rule all passes share (MicrophoneChainPages).

#include "engine/Common.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/sync/VisibilityPass.h"

#include "dsp/Pnr.h"

namespace {

using mic::Avail;

// A FlagNow row's index picks its entry here without a range check, so such a row needs an index
// from 0 to 5, and the order must stay that of the rows' indices.
constexpr int kFlagOwners[6] = {5372, 7242, 5385, 5395, 5415, 5844}; ///< the blocks' on switches
constexpr int kContinuous = 5382;
constexpr int kDeReverbOn = 7242;
constexpr int kNoiseGateOn = 5385;
constexpr int kAgcOn = 5395;
constexpr int kJumpProtection = 5401;
constexpr int kWaves = 5427;
constexpr int kFlatNew = 5428;
constexpr int kMbGateHard = 5432;
constexpr int kMbGate = 5433;
constexpr int kCoupling = 5434;
constexpr int kBandClip = 5663;
constexpr int kBandDetection = 5713;
constexpr int kBandRatio = 5733;
constexpr int kBandRatioMax = 5813;
constexpr int kBandFrequency = 5543;
constexpr int kSbClip = 5854;
constexpr int kSbLegacyLimiter = 5858;
constexpr int kSbGateHard = 5873;
constexpr int kSbGate = 5874;
constexpr int kSbDetection = 5875;
constexpr int kSbRatio = 5880;
constexpr int kSbRatioMax = 5881;

// The speedup sliders of the bands and of the wideband compressor are offered for these detection
// types alone; a missing element reads as 0.0 and does not match.
bool symmetric(double type) { return type == 8 || type == 9 || type == 10; }

/// What the availability rules read.
struct AvailabilityTerms {
    ParSet& set;
    // Held by reference and filled by Pages::apply during the walk, so a rule sees the switches
    // and the band count captured up to the row before its own.
    const mic::Pages& pages;
    const PnrSharedState* dehummer;
    // This and `hear` are read once before the walk, so every row of one pass is judged by the
    // same state.
    bool chainOn;
    bool hear;

    double value(int id) const { return paramNumberOr(set.param(id), 0.0); }
    bool availableAndOn(int id) const { return paramAvailableAndOn(set.param(id)); }
    // Leaves the judgement of the value to rules::isInUse instead of asking for an on switch; a
    // missing element counts as not active.
    bool availableAndActive(int id) const {
        Param* p = set.param(id);
        return p != nullptr && p->available && rules::isInUse(p);
    }
    // With 4 bands in use, bands 0 to 3 pass and band 4 does not; with the multiband off no band
    // passes.
    bool band(int b) const { return b < pages.bands() && pages.mbOn(); }

    // Combines the values captured by the walk with the live flags and values of other elements.
    // Rows are updated in tree order, so an owner that comes earlier is seen with its new
    // availability, a later one with that of the last pass.
    bool of(const mic::Row& row) const {
        const int b = row.index;
        switch (row.avail) {
        // The availability pass skips NoCall rows before asking, so their flag is not touched by
        // this answer.
        case Avail::NoCall:
        case Avail::Always:
            return true;
        case Avail::Never:
            return false;
        case Avail::Chain:
            return chainOn;
        case Avail::Hear:
            return hear;
        case Avail::Mic:
            return pages.micOn(b);
        case Avail::MicBalance:
            return pages.micOn(b) && value(PARAM_RIVU_InputSelection) == 3.0;
        // The owner's availability alone decides here, not whether it is switched on.
        case Avail::FlagNow: {
            const Param* owner = set.param(kFlagOwners[b]);
            return owner != nullptr && owner->available;
        }
        case Avail::Dehummer:
            return pages.dehummerOn();
        case Avail::PnrDiff:
            return pages.filterReady() && pages.dehummerOn() && hear;
        case Avail::PnrReady:
            return pages.filterReady() && pages.dehummerOn();
        case Avail::Train:
            // Training by hand is not offered while the continuous mode is available and on.
            return !availableAndOn(kContinuous) && pages.dehummerOn();
        case Avail::Reset:
            return dehummer != nullptr && dehummer->ready.load(std::memory_order_relaxed) != 0;
        case Avail::Learning:
            return availableAndOn(kContinuous);
        case Avail::DeReverb:
            return availableAndOn(kDeReverbOn);
        case Avail::GateNow:
            return availableAndOn(kNoiseGateOn);
        case Avail::Gate:
            return pages.gateOn();
        case Avail::GateDiff:
            return pages.gateOn() && hear;
        case Avail::Agc:
            return availableAndOn(kAgcOn);
        case Avail::AgcDiff:
            return availableAndOn(kAgcOn) && hear;
        case Avail::Jump:
            return availableAndOn(kJumpProtection);
        case Avail::Mb:
            return pages.mbOn();
        case Avail::FlatNew:
            return pages.mbOn() && !availableAndOn(kWaves);
        case Avail::Waves:
            return availableAndOn(kWaves);
        case Avail::SkipFlat: {
            const Param* flat = set.param(kFlatNew);
            return flat != nullptr && flat->available && value(kFlatNew) > 0.0;
        }
        case Avail::MbGateSpeed:
            return availableAndActive(kMbGateHard) || availableAndActive(kMbGate);
        case Avail::Coupling:
            return value(kCoupling) > 0.0 && pages.mbOn();
        // Two or three bands offer the outer link but not the inner one; from four bands on both
        // are offered.
        case Avail::LinkOuter:
            return pages.bands() > 1 && pages.mbOn();
        case Avail::LinkInner:
            return pages.bands() > 3 && pages.mbOn();
        case Avail::MbBand:
            return band(b);
        case Avail::Monitor:
            return band(b) && hear;
        case Avail::ClipActive:
            return availableAndActive(kBandClip + b);
        case Avail::RmsSize: {
            const double type = value(kBandDetection + b);
            return band(b) && (type == 5 || type == 6 || type == 9);
        }
        // The comparison is strict: a maximum equal to the ratio leaves nothing to set, so the
        // element is not available.
        case Avail::MaxAt:
            return band(b) && value(kBandRatioMax + b) > value(kBandRatio + b);
        case Avail::BandSpeedup:
            return band(b) && symmetric(value(kBandDetection + b));
        // The last band in use has no neighbour above it: with 5 bands, bands 0 to 3 get a right
        // slope.
        case Avail::SlopeRight:
            return band(b) && b < pages.bands() - 1;
        case Avail::FlatTop:
            return band(b) && availableAndOn(kWaves);
        case Avail::Sb:
            return pages.sbOn();
        case Avail::SbDiff:
            return pages.sbOn() && hear;
        case Avail::SbClip:
            return availableAndActive(kSbClip);
        case Avail::SbLimitRight:
            return value(kSbLegacyLimiter) != 1.0 && availableAndActive(kSbClip);
        case Avail::SbGateSpeed:
            return availableAndActive(kSbGateHard) || availableAndActive(kSbGate);
        case Avail::SbMaxAt:
            return value(kSbRatioMax) > value(kSbRatio) && pages.sbOn();
        case Avail::SbSpeedup:
            return pages.sbOn() && symmetric(value(kSbDetection));
        }
        return false;
    }
};

/// The crossover frequencies of the bands in use stay in order.
void keepCrossoverOrder(ParSet& set, Param* p, int band, int bands) {
    // A null neighbour leaves that side unbounded. With 5 bands in use, band 4 gets no upper
    // bound, so the stored frequency of the unused band 5 cannot hold it down.
    rules::keepBandInOrder(p, band > 0 ? set.param(kBandFrequency + band - 1) : nullptr,
                           band < bands - 1 ? set.param(kBandFrequency + band + 1) : nullptr);
}

} // namespace

void updateAvailabilityMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    // `terms` keeps a reference to this object, so it must be declared first and be the same one
    // the walk applies.
    mic::Pages pages(set, &instance);
    const AvailabilityTerms terms{set, pages, mic::dehummer(&instance),
                                  paramAvailableAndOn(set.param(PARAM_INPUT2_MODE_RIVU)),
                                  instance.general.hearAndDifference.load() != 0};
    mic::walk(set, cursor, [&](Param* p, const mic::Row& row, std::size_t) {
        if (row.avail != Avail::NoCall)
            p->setAvailable(terms.of(row));
        // Must follow setAvailable: the page rule expects the pass's own step to be done, and what
        // it captures feeds the rules of later rows.
        pages.apply(p, row);
    });
}

void updateDependentsMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    mic::Pages pages(set, &instance);
    mic::walk(set, cursor, [&](Param* p, const mic::Row& row, std::size_t) {
        // Runs before the crossover step, which reads the band count captured so far in this walk.
        pages.apply(p, row);
        // The Band rule is not enough to pick out a crossover, so the id must also lie in the
        // kBands ids from 5543, that is 5543 to 5551.
        const int band = p->id - kBandFrequency;
        if (row.rule == mic::Rule::Band && band >= 0 && band < mic::kBands)
            keepCrossoverOrder(set, p, band, pages.bands());
    });
}

void applyLevelVisibilityMicrophoneChain(ParSet& set, ParamCursor& cursor) {
    mic::Pages pages(set, set.instance);
    mic::walk(set, cursor, [&](Param* p, const mic::Row& row, std::size_t position) {
        // `position` is the element's place in the whole set, not in the group, so it indexes the
        // set's arrays directly.
        const std::int16_t level = set.definedRows[position].level;
        set.requiredLevels[position] = level;
        set.categoryBits[position] = mic::kCategoryBit;
        // The general level and view rule goes first, so the page rule after it has the last word
        // on what is shown.
        p->updateVisibility(level, set.userLevel, mic::kCategoryBit, set.viewMasks, set.editMasks);
        pages.apply(p, row);
    });
}
