#pragma once
// Group 3 of the synchronisation passes (the FM transmitter, RDS, SCA, BS412,
// Dovuveruvo, composite clipping, AM transmitter and FM analyser pages): the
// predicates the passes and the builder share.

#include "params/sync/ParamCursor.h"
#include "params/sync/RdsRows.h"

class Common;
class Param;
class ParSet;

/// "Requires composite clipper": the RF mask is on and the composite
/// clipper, which it needs, is off (raw values; with `clipperIfAvailable` an
/// unavailable clipper counts as off).
bool compositeClipperMissing(ParSet& set, bool clipperIfAvailable = false);
/// "Requires stereo encoding": FM is available and on, the stereo encoder is
/// off (or unavailable) and the composite clipper is on.
bool stereoEncodingMissing(ParSet& set);
/// "Requires high sample rate output": the composite clipper is on and no
/// high-rate multiplex is assured (the FM output in use, the composite always
/// generated, or the instance generating the multiplex for an output).
bool highRateOutputMissing(ParSet& set, const Common& instance);
/// The second input carries the SCA audio: its mode exists, is available
/// and is 4 (a missing mode, as in HVD mode, counts as "not 4").
bool secondInputIsSca(ParSet& set);
/// The deprecated-setting rule: hidden at its factory default unless the
/// deprecated settings are shown, or while `kept` (shown at its default too).
void applyDeprecatedRule(ParSet& set, Param* p, bool kept = false);
/// The limiter compressor's release speed is shown through the display
/// factor 0.4 (its time as the compressor counts it); a change marks every view.
void applyReleaseDisplayFactor(Param* p);
/// The rules every pass applies to the FM and AM pages as it walks them:
/// the SCA page follows the second input's mode, the deprecated settings hide
/// at their defaults, the notices show what is missing, the AM output's
/// pre-emphasis switch follows the AM pre-emphasis, the analyser page's box.
/// `instance` may be null (no high-rate notice then). True when `p` has one.
bool applyFmAndAmPageRule(ParSet& set, const Common* instance, Param* p,
                          bool clipperIfAvailable = false);
