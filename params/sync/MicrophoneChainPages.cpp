/*
 * Applies the microphone chain's table of element rules to parameters, one row per call, setting
 * visibility, display factors, box widths, texts and a few values. Some rows store state in Pages
 * members, such as switch states, the band count, speed factors and gate use, and other rows read
 * it, so a row that sets a member has to be applied before the rows that use it. The free
 * functions supply the arithmetic and read the main chain's blocks, with fallback values where a
 * block is absent. Beyond parameters, the rules also write the dehummer's training flag and the
 * noise gate thresholds.
 */
#include "params/sync/MicrophoneChainPages.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/LiveDehummer.h"

#include <cmath>
#include <cstdio>

namespace mic {

namespace {

using R = Rule;
using A = Avail;

constexpr Row kRows[] = {
#include "params/sync/MicrophoneChainRows.inc"
};
// Stops the build when a row is added to or lost from the included table; the number has to change
// together with it.
static_assert(std::size(kRows) == 600, "the microphone chain has 600 elements");

constexpr auto kRelaxed = std::memory_order_relaxed;

// Ids the rules read by id.
constexpr int kInputSelection = 5892;
// Id of the first microphone's switch; the MicOn rule adds the row index, so index 1 reads 6833.
constexpr int kMicOn = 6832;
constexpr int kDehummerOn = 5372;
constexpr int kContinuous = 5382;
constexpr int kTrainNew = 5381;
constexpr int kTrainAdd = 13995;
constexpr int kNoiseLevel = 5387;
constexpr int kAgcDownspeed = 5399;
constexpr int kAgcUpspeed = 5405;
constexpr int kJumpMinimum = 5402;
constexpr int kAgcGateHard = 5408;
constexpr int kMbTotal = 5417;
constexpr int kMbAttack = 5421;
constexpr int kMbRelease = 5422;
constexpr int kMbWaves = 5427;
constexpr int kMbGateHard = 5432;
constexpr int kMbGate = 5433;
constexpr int kMbCoupling = 5434;
// The kBand ids belong to band 0 and the rules add the band index, so each run of ids has to stay
// consecutive: the downspeed of index 2 is 5453 + 2 = 5455.
constexpr int kBandDownspeed = 5453;
constexpr int kBandUpspeed = 5463;
constexpr int kBandGateSpeed = 5613;
constexpr int kBandGateHard = 5623;
constexpr int kBandGateSoft = 5633;
constexpr int kBandFrequency = 5543;
constexpr int kSbDownspeed = 5859;
constexpr int kSbUpspeed = 5865;
constexpr int kSbGateHard = 5873;
constexpr int kSbGate = 5874;
constexpr int kSbLegacyLimiter = 5858;

constexpr int kBandHeaderColumns[7] = {2, 2, 4, 6, 4, 2, 6};

/// A symmetrical detection type (the release speed-up applies).
bool symmetric(double type) { return type == 8 || type == 9 || type == 10; }

} // namespace

std::span<const Row> rows() { return kRows; }

// ---- Shared rules -------------------------------------------------------------------------

PnrSharedState* dehummer(Common* instance) { return liveDehummer(instance, true); }

// The relaxed load makes the flag itself safe to read while another thread writes it, but orders
// no other data. No dehummer counts as not training.
bool training(const PnrSharedState* d) {
    return d != nullptr && d->training.load(kRelaxed) != 0;
}

// A filter does not count as ready during training, even if one is usable, so the status and the
// two training switches change over as soon as training starts.
bool filterReady(const PnrSharedState* d) {
    return d != nullptr && d->filterUsable(0) && !training(d);
}

void setTraining(Common* instance, bool on) { setDehummerTraining(instance, true, on); }

// The tests run in order of precedence: off hides everything else, and training is reported before
// readiness. The continuous flag matters only once a filter is ready.
const char* dehummerStatus(bool on, bool isTraining, bool ready, bool continuous) {
    if (!on)
        return "Off.";
    if (isTraining)
        return "Training...";
    if (ready)
        return continuous ? "Filtering based on continuous learning."
                          : "Filtering based on previous training.";
    return "No filter data, please train based on silence with ONLY the disturbing tones present.";
}

// The product never goes below 0.1: total 0.5 and band 0.5 give 10.24, while a zero level gives
// 0.1. The comparison is written so that a NaN also ends at 0.1.
float noiseGateThreshold(float total, float band) {
    const float t = total * 40.96f * band;
    return t >= 0.1f ? t : 0.1f;
}

// The negated test sends NaN as well as zero and negative counts to 0. The upper cap comes before
// the cast, so a huge value never reaches the integer conversion; fractions are cut, so 3.7 gives
// 3 as long as kBands is at least 3.
int bandsInUse(double bands) {
    if (!(bands > 0.0))
        return 0;
    return bands >= kBands ? kBands : static_cast<int>(bands);
}

// Caps only the upper end. Unlike bandsInUse it keeps fractions, and it passes zero and negative
// values through.
double bandsLockValue(double bands) { return bands > kBands ? kBands : bands; }

// Page 3 gives 6 columns; an index outside 0 to 6 gives 1 instead of reading past the table.
int bandHeaderColumns(int page) { return page >= 0 && page < 7 ? kBandHeaderColumns[page] : 1; }

// The caption frequency is cut to whole hertz, not rounded, and snprintf shortens the text if it
// would not fit in `size`.
void frequencyText(double hz, char* text, std::size_t size) {
    std::snprintf(text, size, "%d Hz", static_cast<int>(frequencyCaptionHz(hz)));
}

namespace {

const Multiband3* micMultiband(const Common* instance) {
    return instance != nullptr && instance->mainChain != nullptr
               ? instance->mainChain->micMultiband.get()
               : nullptr;
}

// Returns 1 for a missing compressor, so callers may pass a null pointer on.
float shapeOf(const Compressor2* c, bool release) {
    if (c == nullptr)
        return 1.0f;
    return release ? c->display.releaseShapeCompensation.get()
                   : c->display.attackShapeCompensation.get();
}

} // namespace

// Gives 1 when the block is missing or the band is out of range, so the result can be used as a
// factor without a further check.
float bandDensityReference(Common* instance, int band) {
    const Multiband3* block = micMultiband(instance);
    return block != nullptr && band >= 0 && band < kBands
               ? block->display.bandDensityFactor[band].get()
               : 1.0f;
}

float bandMixReference(Common* instance, int band) {
    const Multiband3* block = micMultiband(instance);
    return block != nullptr && band >= 0 && band < kBands
               ? block->display.bandDisplayReference[band].get()
               : 1.0f;
}

// Two things can be missing here, the multiband block and the single band's compressor; shapeOf
// covers the second.
float bandShapeReference(Common* instance, int band, bool release) {
    const Multiband3* block = micMultiband(instance);
    return block != nullptr && band >= 0 && band < kBands ? shapeOf(block->bands[band], release)
                                                          : 1.0f;
}

float widebandShapeReference(Common* instance, bool release) {
    const ProcessingChain* chain = instance != nullptr ? instance->mainChain : nullptr;
    return chain != nullptr ? shapeOf(chain->micSingleband.get(), release) : 1.0f;
}

// Reads the staged settings rather than the running chain. The limit is seven bands, 0 to 6, and 0
// Hz is the answer for anything else.
float noiseGateFrequency(Common* instance, int band) {
    if (instance == nullptr || instance->processingSettings == nullptr || band < 0 || band > 6)
        return 0.0f;
    return instance->processingSettings->micNoiseGate.bandFrequency[band];
}

// ---- The page rules -----------------------------------------------------------------------

Pages::Pages(ParSet& set, Common* instance)
    : set_(set), instance_(instance),
      settings_(instance != nullptr ? instance->processingSettings : nullptr),
      dehummer_(dehummer(instance)) {}

// Falls back to 0, which decides what rules do without a number: a test for 0, as in FlatNew, then
// passes, and a test for 3, as in MicBalance, fails.
double Pages::value(int id) const { return paramNumberOr(set_.param(id), 0.0); }

bool Pages::availableAndOn(int id) const { return paramAvailableAndOn(set_.param(id)); }

// `p` must not be null, since many rules use it unchecked. `inUse` is worked out from the band
// count stored so far, so the Bands row has to come before any band row.
void Pages::apply(Param* p, const Row& row) {
    using namespace dependents;
    const int i = row.index;
    const bool inUse = i < bands_;
    switch (row.rule) {
    case R::None:
        break;
    case R::Box50:
        p->webBoxWidth = 50;
        break;
    // Virtual console.
    case R::MicOn:
        p->webBoxWidth = 50;
        micOn_[i] = availableAndOn(kMicOn + i);
        break;
    case R::MicBalance:
        // The balance matters only when both channels are summed ("Mono").
        setVisible(p, value(kInputSelection) == 3.0);
        p->webBoxWidth = 50;
        break;
    case R::DbsTop:
        setVisible(p, micOn_[0] || micOn_[1]);
        break;
    // Dehummer.
    case R::DehummerPage:
        // Taken once here and reused by the status and both training switches, so those rows agree
        // on readiness within a pass.
        ready_ = mic::filterReady(dehummer_);
        break;
    case R::DehummerOn:
        dehummerOn_ = availableAndOn(kDehummerOn);
        break;
    case R::Status:
        setParamText(p, dehummerStatus(dehummerOn_, training(dehummer_), ready_,
                                       value(kContinuous) != 0.0));
        break;
    case R::TrainNew:
    case R::TrainAdd: {
        // Two switches for one training flag: the first is offered while no
        // trained filter is usable, the second (add to the training) while one
        // is. A press takes the switch's change mark before anything is
        // written, whichever pass sees it first; the second switch wins when
        // both were pressed, and both then show the flag.
        p->setSaved(false);
        // The two conditions are opposites, so one switch is offered at a time. During training
        // ready_ is false, which leaves the first one on show.
        setShownAndVisible(p, row.rule == R::TrainNew ? !ready_ : ready_);
        if (takeChanged(p)) {
            trainingPressed_ = true;
            setTraining(instance_, paramNumberOr(p, 0.0) != 0.0);
        }
        // Writes both switches, so this row has to follow the TrainNew row to pick up a press
        // there. The value is read back from the flag; without a dehummer both switches return to
        // 0.
        if (row.rule == R::TrainAdd && trainingPressed_) {
            const double t = training(dehummer_) ? 1.0 : 0.0;
            setParamNumber(set_.param(kTrainNew), t);
            setParamNumber(set_.param(kTrainAdd), t);
        }
        break;
    }
    case R::NoStoredState:
        p->setStoredState(0);
        break;
    case R::Spectra:
        setVisible(p, dehummerOn_);
        break;
    // Noise gate.
    case R::GateOn:
        gateOn_ = availableAndOn(p->id);
        break;
    case R::GateLevel:
        gateLevel_ = static_cast<float>(value(kNoiseLevel));
        break;
    case R::GateBand:
        // Uses the level kept by the GateLevel row, which therefore has to come first.
        rules::setDisplayFactor(p, gateLevel_);
        // Band i fills slot i + 1, so this rule leaves slot 0 alone. The levels come from the
        // settings record and not from the parameters, so the record must already hold the current
        // values.
        if (settings_ != nullptr)
            settings_->micNoiseGate.threshold[i + 1] =
                noiseGateThreshold(settings_->micNoiseGateLevels.total,
                                   settings_->micNoiseGateLevels.band[i]);
        break;
    case R::GateLabel:
        setParamText(p, "");
        break;
    case R::GateMeter:
        if (auto* meter = dynamic_cast<PDisplayTwo*>(p))
            meter->setFrequencyCaption(noiseGateFrequency(instance_, i));
        break;
    case R::GateHeader:
        setVisible(p, gateOn_);
        break;
    // AGC.
    case R::AgcDiff:
        setShown(p, false);
        p->setSaved(false);
        break;
    case R::AgcAttackLimit:
        rules::setDisplayFactor(p, rules::speedFactor(7500, value(kAgcDownspeed), 0.003));
        break;
    case R::AgcFull:
        rules::keepAtLeast(p, set_.param(kJumpMinimum));
        break;
    case R::AgcReleaseLimit:
        rules::setDisplayFactor(p, rules::speedFactor(1260, value(kAgcUpspeed), 0.0018));
        break;
    case R::AgcGate:
        rules::keepAtLeast(p, set_.param(kAgcGateHard));
        break;
    // Multiband, main page.
    case R::MbOn:
        mbOn_ = availableAndOn(p->id);
        break;
    case R::MbOut3:
        setVisible(p, mbOn_);
        break;
    case R::Deprecated:
        applyDeprecatedRule(set_, p);
        break;
    case R::Bands:
        // Changing the band count asks first (once that question is in the tree).
        if (auto* e = dynamic_cast<PEnum*>(p)) {
            // Looked up on the first run only; later passes reuse the same id.
            static const int kQuestion = paramIdFromIdentifier("PARAM_WARNING_MB3MICBANDS");
            e->popupId = kQuestion;
        }
        // Every later band row, the slopes and the graph depend on this count.
        bands_ = bandsInUse(value(p->id));
        break;
    case R::FlatNew:
        setVisible(p, value(kMbWaves) == 0.0);
        break;
    case R::MbGate:
        rules::keepAtLeast(p, set_.param(kMbGateHard));
        break;
    case R::MbGateSpeed:
        // Either gate is enough to bring up the speed, so it disappears only when neither is in
        // use.
        setShownAndVisible(p, rules::isInUse(set_.param(kMbGateHard)) ||
                                  rules::isInUse(set_.param(kMbGate)));
        break;
    case R::Coupling:
        setVisible(p, rules::isInUse(set_.param(kMbCoupling)));
        break;
    case R::Loosen:
        p->webBoxWidth = 50;
        setVisible(p, rules::isInUse(set_.param(kMbCoupling)));
        break;
    case R::Lock:
        p->setSaved(false);
        break;
    // Multiband, band pages: every band element shows while its band is in use.
    case R::SpeedFactors:
        // Both factors are the same for all bands, so they are computed once ahead of the band
        // rows.
        attackFactor_ = rules::attackFactor(value(kMbAttack));
        releaseFactor_ = rules::releaseFactor(value(kMbRelease), value(kMbTotal));
        // Cleared here because the GateSoft rows only ever add to it; without the reset, a gate
        // switched off later would still count.
        anyGate_ = false;
        break;
    case R::BandHeader:
        if (auto* header = dynamic_cast<PHr*>(p))
            header->span = bandHeaderColumns(i);
        break;
    case R::Band:
        setVisible(p, inUse);
        break;
    case R::Downspeed:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, attackFactor_);
        break;
    case R::AttackLimit:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, rules::speedFactor(3000, value(kBandDownspeed + i), 0.003));
        break;
    case R::AttackShape:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, bandShapeReference(instance_, i, false));
        break;
    case R::Upspeed:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, releaseFactor_);
        break;
    case R::ReleaseLimit:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, rules::speedFactor(1260, value(kBandUpspeed + i), 0.0018));
        break;
    case R::ReleaseShape:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, bandShapeReference(instance_, i, true));
        break;
    case R::GateSoft:
        setVisible(p, inUse);
        rules::keepAtLeast(p, set_.param(kBandGateHard + i));
        // Runs after keepAtLeast, so the soft gate is judged by its adjusted value. Gates of bands
        // beyond the count are ignored, even if their settings are still on.
        anyGate_ = anyGate_ || (inUse && (rules::isInUse(set_.param(kBandGateHard + i)) ||
                                          rules::isInUse(p)));
        break;
    case R::Density:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, bandDensityReference(instance_, i));
        break;
    case R::BandMix:
        setVisible(p, inUse);
        rules::setDisplayFactor(p, bandMixReference(instance_, i));
        break;
    case R::BehaviourEnd:
        // Sets the gate speeds of all bands at once, which is only right after every GateSoft row
        // has been seen. One gated band is enough: with three bands in use and a gate on one of
        // them, the speeds of indexes 0 to 2 show.
        setVisible(p, inUse);
        // Gate speeds only while a band in use has its gate on.
        for (int b = 0; b < kBands; ++b)
            setVisible(set_.param(kBandGateSpeed + b), anyGate_ && b < bands_);
        break;
    case R::Label: {
        setVisible(p, inUse);
        char text[32];
        frequencyText(value(kBandFrequency + i), text, sizeof text);
        setParamText(p, text);
        break;
    }
    case R::SlopeLeft:
        setVisible(p, inUse);
        p->webBoxWidth = 90;
        break;
    // With four bands in use, indexes 0 to 2 show their right slope and index 3, the last band,
    // does not.
    case R::SlopeRight:
        // No slope towards a band that is not in use.
        setVisible(p, i < bands_ - 1);
        p->webBoxWidth = 90;
        break;
    case R::FlatTop:
        setVisible(p, inUse && availableAndOn(kMbWaves));
        break;
    // With a single band or none there is no crossover to draw, so the graph needs at least two.
    case R::Graph:
        setVisible(p, bands_ > 1);
        break;
    // Wideband compressor.
    case R::SbOn:
        sbOn_ = availableAndOn(p->id);
        break;
    case R::SbOut3:
        setVisible(p, sbOn_);
        break;
    case R::SbTotal:
        sbTotal_ = value(p->id);
        break;
    // Hidden only at exactly 1; any other value, including the fallback 0, shows the element.
    case R::LimitRight:
        setVisible(p, value(kSbLegacyLimiter) != 1.0);
        break;
    case R::SbAttackLimit:
        rules::setDisplayFactor(p, rules::speedFactor(7500, value(kSbDownspeed), 0.003));
        break;
    case R::SbAttackShape:
        p->webBoxWidth = 100;
        rules::setDisplayFactor(p, widebandShapeReference(instance_, false));
        break;
    case R::SbUpspeed:
        // The first argument is fixed at 1 here, where the multiband passes its release value.
        // sbTotal_ comes from the SbTotal row, which has to run earlier.
        rules::setDisplayFactor(p, rules::releaseFactor(1.0, sbTotal_));
        break;
    case R::SbReleaseLimit:
        rules::setDisplayFactor(p, rules::speedFactor(1260, value(kSbUpspeed), 0.0018));
        break;
    case R::SbReleaseShape:
        p->webBoxWidth = 100;
        rules::setDisplayFactor(p, widebandShapeReference(instance_, true));
        break;
    case R::SbGate:
        rules::keepAtLeast(p, set_.param(kSbGateHard));
        break;
    case R::SbGateSpeed:
        setShownAndVisible(p, rules::isInUse(set_.param(kSbGateHard)) ||
                                  rules::isInUse(set_.param(kSbGate)));
        break;
    case R::SbDetection:
        break;
    case R::SpeedUp:
        // Parameter 5875 supplies the detection type: 9 shows the element, 7 hides it.
        setVisible(p, symmetric(value(5875)));
        break;
    }
}

} // namespace mic
