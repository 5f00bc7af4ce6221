#pragma once
// Rules that the definition builders and every synchronisation pass of the
// processing pages apply alike: the larger of a value and its floor, the
// display factors of speeds and speed limits, the "in use" test of a float
// with end texts ("off", "unlimited"), and the threshold pairs whose upper
// setting is kept at or above its partner.
//
// The value functions are pure, so a builder (which reads numbers through its
// definition target) and a pass (which reads parameters) compute the same
// result from the same numbers. The parameter functions act only on a
// difference: an unchanged value or factor raises no flag and queues nothing.
//
// Threads: the parameter functions run where the passes run, under
// ParSet::settingsLock; they do not allocate.

class Param;
class PFloat;

namespace rules {

// ---- Values -------------------------------------------------------------------------------

/// The larger of `v` and `floor`; a NaN takes the floor.
double atLeast(double v, double floor);

/// The value an upper setting is kept at: `value` while it is strictly
/// above `partner`, else `partner`. A NaN value takes the partner's; a NaN
/// partner leaves the value.
double raisedTo(double value, double partner);
/// The same downwards: `value` while it is strictly below `partner`, else
/// `partner` (NaNs as in raisedTo).
double loweredTo(double value, double partner);

/// The display factor of a speed limit shown against its speed:
/// `numerator` / atLeast(`speed`, `floor`) (7500 over the AGC's and wideband
/// compressor's attack with floor 0.003, 3000 over a band's attack, 1260 over
/// a release with floor 0.0018).
double speedFactor(double numerator, double speed, double floor);
/// The attack display factor of a multiband page: 0.25 x the master attack
/// multiplier, at least 0.001.
double attackFactor(double attackMultiplier);
/// The release display factor: the master release multiplier x 0.4 over the
/// aggressiveness (at least 0.01), at least 0.001.
double releaseFactor(double releaseMultiplier, double totalMultiplier);

/// The end texts of a float: a low end value (in use only above it) and a
/// high end value (in use only below it), each present or not.
struct EndValues {
    bool hasLow = false;
    float low = 0.0f;
    bool hasHigh = false;
    float high = 0.0f;
};
/// Whether a float holding `value` is in use: strictly above its low end
/// value when it has one and strictly below its high end value when it has
/// one. Compared in single precision, as the parameter holds it; a NaN is
/// in use only when the float has no end text.
bool inUse(double value, const EndValues& ends);

// ---- Parameters ---------------------------------------------------------------------------

/// The end values of `f`.
EndValues endValuesOf(const PFloat& f);
/// inUse over the current value of `p`, read without the availability test.
/// A float without end texts is always in use; anything that is not a float
/// (or a missing parameter) never is.
bool isInUse(Param* p);

/// Keeps `upper` at least at `lower`'s value (raisedTo), through the float's
/// setter with its end snapping. True when the value changed.
bool keepAtLeast(Param* upper, Param* lower);
/// Keeps `p` at most at `q`'s value (loweredTo). True when the value changed.
bool keepAtMost(Param* p, Param* q);

/// The edit test of an ordered setting: whether `p`'s change mark or its
/// availability change mark (view 30) was set; both are taken.
bool takeEdit(Param* p);

/// Keeps an edited band frequency `p` between its neighbours, so the bands in
/// use stay in non-decreasing order: at least `below`'s value (null: the
/// first band), then at most `above`'s (null: the last band in use, not
/// limited from above). Acts only when p's change mark or its availability
/// change mark is set (both taken); the correction itself is no edit.
void keepBandInOrder(Param* p, Param* below, Param* above);

/// Sets the display factor of float `p` (the number shown is the value x its
/// display scale x this factor). A factor that is not finite never replaces
/// the stored one; an unchanged factor does nothing; a new one marks every
/// view and queues the parameter. True when it changed.
bool setDisplayFactor(Param* p, double factor);
/// The same for a float already cast (null: false).
bool setDisplayFactor(PFloat* f, double factor);

} // namespace rules
