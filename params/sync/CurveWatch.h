#pragma once
// The change watch of an equaliser curve with a side chain (the low level
// boost's today; the AGC's side chain and the reverb equaliser use it too).
//
// A curve is shaped by its own points and by the parametric elements that
// draw it. Any pass may be the first to see an edit of one of them: every
// pass that walks the curve's page runs this one routine, which takes the
// elements' change marks (view 30) and, when one was set, tells the
// parameters-to-settings pass through the curve's change marker and redraws
// the curve once. Whichever pass takes the marks first, the edit reaches the
// processing; the passes after it find nothing to do.
//
// Threads: runs where the passes run, under ParSet::settingsLock; no allocation.

#include <cstdint>
#include <span>

class ParSet;

/// What a curve's change marker holds: 2 after a pass saw its curve change,
/// 1 once the parameters-to-settings pass handled that change, 0 never.
enum CurveChange : std::int32_t { kCurveUnchanged = 0, kCurveHandled = 1, kCurveChanged = 2 };

/// A curve element and the elements that shape it (ids).
struct CurveWatch {
    std::int32_t curve;
    std::span<const std::int32_t> shapers;
};

/// Takes the change marks of the curve and of every shaper (all of them, also
/// after one was found set). When one was set: `marker` becomes
/// kCurveChanged, and the curve is marked changed in views 0 to 29 (never in
/// view 30, so no pass takes the redraw for an edit) and queued once.
/// Returns whether one was set. A quiet run writes nothing.
bool watchCurve(ParSet& set, const CurveWatch& watch, std::int32_t& marker);

/// The parameters-to-settings pass at the start of a curve's page: a change
/// another pass saw (kCurveChanged) is handled now. Returns whether it was.
bool takeCurveChange(std::int32_t& marker);
