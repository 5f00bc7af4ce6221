#pragma once
// Group 4 of the synchronisation passes: the microphone chain's pages.
//
// Every pass walks the group's 600 elements against one table
// (MicrophoneChainRows.inc), which gives each element's id, the page rule
// every pass applies to it and its availability rule (the operating level it
// needs is its definition row's). A pass does its own step for an element
// (copy the value, set the availability, give the level) and then hands it to
// MicrophonePages::apply, so the visibility, display factors, ordered
// threshold pairs, dehummer status and training switches come out the same
// whichever pass ran last. In HVD mode the group has no elements and every
// walk returns at once without moving the cursor.
//
// Threads: the passes' (under ParSet::settingsLock). Allocates nothing.

#include "params/sync/ParamCursor.h"

#include <cstdint>
#include <span>
#include <string>

class Common;
class Param;
class ParSet;
struct PnrSharedState;
struct ProcessingSettings;

namespace mic {

/// The page rule of a row (what every pass does after its own step).
enum class Rule : std::uint8_t {
    None, Box50, MicOn, MicBalance, DbsTop,
    DehummerPage, DehummerOn, Status, TrainNew, TrainAdd, NoStoredState, Spectra,
    GateOn, GateLevel, GateBand, GateLabel, GateMeter, GateHeader,
    AgcDiff, AgcAttackLimit, AgcFull, AgcReleaseLimit, AgcGate,
    MbOn, MbOut3, Deprecated, Bands, FlatNew, MbGate, MbGateSpeed, Coupling, Loosen, Lock,
    SpeedFactors, BandHeader, Band, Downspeed, AttackLimit, AttackShape, Upspeed, ReleaseLimit,
    ReleaseShape, GateSoft, Density, BandMix, BehaviourEnd, Label, SlopeLeft, SlopeRight, FlatTop,
    Graph,
    SbOn, SbOut3, SbTotal, LimitRight, SbAttackLimit, SbAttackShape, SbUpspeed, SbReleaseLimit,
    SbReleaseShape, SbGate, SbGateSpeed, SbDetection, SpeedUp,
};

/// The availability rule of a row.
enum class Avail : std::uint8_t {
    NoCall, Always, Never, Chain, Hear, Mic, MicBalance, FlagNow,
    Dehummer, PnrDiff, PnrReady, Train, Reset, Learning,
    DeReverb, GateNow, Gate, GateDiff, Agc, AgcDiff, Jump,
    Mb, FlatNew, Waves, SkipFlat, MbGateSpeed, Coupling, LinkOuter, LinkInner, MbBand, Monitor,
    ClipActive, RmsSize, MaxAt, BandSpeedup, SlopeRight, FlatTop,
    Sb, SbDiff, SbClip, SbLimitRight, SbGateSpeed, SbMaxAt, SbSpeedup,
};

struct Row {
    std::int32_t id;
    Rule rule;
    Avail avail;
    std::int8_t index; ///< the microphone, band or page the element belongs to
};

/// The group's rows in tree order.
std::span<const Row> rows();
/// The category bit of every element of the group.
inline constexpr std::uint32_t kCategoryBit = 8;
/// Bands the multiband pages build.
inline constexpr int kBands = 9;

/// Walks the group: for every row, checks that the element under the cursor
/// has the row's id (WalkMisaligned otherwise), steps on and calls
/// `step(p, row, position)`. Returns false (cursor unmoved) in HVD mode.
template <typename Step>
bool walk(ParSet& set, ParamCursor& cursor, Step&& step);

// ---- Rules shared by the builder and every pass ------------------------------------------

/// The dehummer state of the microphone chain the passes read and whose
/// training flag they set: the main chain's (null without an instance).
PnrSharedState* dehummer(Common* instance);
/// Its trained filter is usable: a profile fits the current format and no
/// training runs.
bool filterReady(const PnrSharedState* dehummer);
/// Training runs.
bool training(const PnrSharedState* dehummer);
/// Starts or stops training on every chain's microphone dehummer.
void setTraining(Common* instance, bool on);
/// The status line of the dehummer.
const char* dehummerStatus(bool on, bool training, bool filterReady, bool continuous);

/// A noise gate band's effective level: total x 40.96 x band, at least 0.1
/// (a NaN gives 0.1).
float noiseGateThreshold(float total, float band);
/// The number of bands in use for a band count setting: at most 9 (above
/// acts as 9), a negative or NaN count uses none.
int bandsInUse(double bands);
/// The layout lock of the band count: the count, at most 9. The per-frame
/// mirror of the layout locks and the settings pass both use it.
double bandsLockValue(double bands);
/// The column count of band page `page` (attack, release, gate, levels,
/// limit, detection, behaviour).
int bandHeaderColumns(int page);
/// Writes "%d Hz" of the frequency rounded half away from zero.
void frequencyText(double hz, char* text, std::size_t size);

/// The values the microphone chain's blocks publish for the pages: display
/// factors of the multiband's band density and band mix sliders, the shape
/// sliders' factors of its bands and of the wideband compressor, and the
/// noise gate's band frequencies. Neutral (1.0, the factory frequencies)
/// without a chain or until the blocks publish them.
float bandDensityReference(Common* instance, int band);
float bandMixReference(Common* instance, int band);
float bandShapeReference(Common* instance, int band, bool release);
float widebandShapeReference(Common* instance, bool release);
float noiseGateFrequency(Common* instance, int band);

/// The page rules every pass applies, with the values the walk captures
/// along the way (the switches of the blocks, the band count, the speed
/// factors, whether a band gate is in use).
class Pages {
public:
    Pages(ParSet& set, Common* instance);

    /// The rule of `row` on `p`, after the pass's own step for it.
    void apply(Param* p, const Row& row);

    /// Values captured so far in this walk.
    int bands() const { return bands_; }
    bool dehummerOn() const { return dehummerOn_; }
    bool filterReady() const { return ready_; }
    bool micOn(int m) const { return micOn_[m]; }
    bool gateOn() const { return gateOn_; }
    bool mbOn() const { return mbOn_; }
    bool sbOn() const { return sbOn_; }
    /// A training switch's change mark was taken in this walk.
    bool trainingPressed() const { return trainingPressed_; }

private:
    double value(int id) const;
    bool availableAndOn(int id) const;

    ParSet& set_;
    Common* instance_;
    ProcessingSettings* settings_;
    PnrSharedState* dehummer_;
    bool ready_ = false;
    bool dehummerOn_ = false;
    bool micOn_[2] = {false, false};
    bool gateOn_ = false;
    float gateLevel_ = 1.0f;
    bool mbOn_ = false;
    int bands_ = 0;
    double attackFactor_ = 1.0;
    double releaseFactor_ = 1.0;
    bool anyGate_ = false;
    bool sbOn_ = false;
    double sbTotal_ = 1.0;
    bool trainingPressed_ = false;
};

} // namespace mic

// ---- Template definition -----------------------------------------------------------------

#include "params/ParSet.h"
#include "params/Param.h"

template <typename Step>
bool mic::walk(ParSet& set, ParamCursor& cursor, Step&& step) {
    const int length = set.groupLengths[3];
    if (length == 0)
        return false; // HVD mode: the builder made nothing
    const std::span<const Row> table = rows();
    if (static_cast<std::size_t>(length) != table.size())
        throw WalkMisaligned("the microphone chain has " + std::to_string(length) +
                             " elements, its walk " + std::to_string(table.size()));
    for (const Row& row : table) {
        cursor.expect(row.id, "the microphone chain");
        const std::size_t position = cursor.position();
        step(cursor.take(), row, position);
    }
    return true;
}
