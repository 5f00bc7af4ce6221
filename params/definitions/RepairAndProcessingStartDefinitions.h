#pragma once
// Group 5 of the parameter tree, and the rules its builder and the
// synchronisation passes share (each written once, here).

#include "params/definitions/DefinitionContext.h"

#include <cstdint>

struct PnrSharedState;

/// Defines group 5, in tree order: the notice headers and the declipper's
/// wave displays, the repair top page with the audio and repair start
/// markers, the dehummer, declipper, dequantizer, delossifier, dereverb and
/// noise gate pages (the FM hiss remover on the last), the repair end and
/// processing start markers, the levels and Quick Adjust.
/// Factory defaults of processing settings come from context.processing().
void defineRepairAndProcessingStart(DefinitionContext& context);

// ---- Rules the builder and the passes share ----------------------------------------------

/// The noise gate's bands on its page.
inline constexpr int kNoiseGateBands = 7;

/// What the dehummer's page shows of its block's state.
struct DehummerState {
    bool collecting = false;   ///< training data is being collected
    bool filterUsable = false; ///< a trained filter fits and no training runs
};
/// The dehummer's state as its pages read it (any thread).
DehummerState dehummerStateOf(const PnrSharedState& pnr);

/// The dehummer's status line: switched off, training, without filter data,
/// or filtering (from continuous learning or from the previous training).
const char* dehummerStatus(bool on, DehummerState state, bool continuousLearning);

/// The two training switches present one setting ("collecting training
/// data"). Given which of them changed since the last look and their values,
/// the setting they leave: the second wins when both changed; neither
/// changed keeps `setting`.
bool trainingSettingOf(bool firstChanged, bool first, bool secondChanged, bool second,
                       bool setting);

/// Whether dehummer spectra header `id` (14446 before, 14447 after the
/// declipper) is visible for the dehummer location `location`.
bool dehummerSpectraHeaderVisible(std::int32_t id, double location);

/// Whether the top-end options of the hole filler show: only for the
/// "Smart" top style (1).
bool topEndOptionsVisible(double topStyle);

/// The display factor of a noise-gate band level: the total level, so the
/// band shows its removal as 20 log10(relative / 100 x total).
double noiseGateDisplayFactor(double totalLevel);
/// A noise-gate band's absolute gate level from the total and the band's
/// relative level: max(total x 40.96 x relative, 0.1); a product that is not
/// a number gives 0.1 as well.
float noiseGateThreshold(double totalLevel, double relativeLevel);

/// The post amplifier's 0 dB limit: a gain above 1.0 switches the limit off
/// (rather than being cut back); the limit then caps the slider at 1.0, else 10.0.
struct PostAmpState {
    bool limit;
    double maximum;
};
PostAmpState postAmpRule(double postAmp, bool limit);

/// The Natural Dynamics pages' bands (all nine always exist).
inline constexpr int kNdBands = 9;
/// The band count as the band rules use it: 0 .. 9 (above 9 counts as 9,
/// below 1 or not a number as 0).
int ndBandCount(double value);
/// Whether band `band` (0 .. 8) is in use with `count` bands: band < N.
bool ndBandVisible(int band, double count);
/// The value the band-count lock mirrors: the band count as the band rules
/// use it (a count above 9 is set back to 9). The per-frame mirror and the
/// settings-to-parameters pass write the lock through it.
double ndBandLockValue(double bands);
/// The band graph shows with more than one band.
bool ndGraphVisible(double count);

/// A Quick Adjust factor as the band records get it: 1 / max(value, 0.01),
/// its square root while both multiband compressors are available and on.
double quickFactor(double value, bool squareRoot);
