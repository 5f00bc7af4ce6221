#pragma once
// The stereo pages of group 6: the stereo overview with its two
// goniometers, azimuth correction with the phase limits and the input phase
// inversion fix, the multiband stereo enhancer (stereo boost) and the stereo
// image with its L-R step. The group's builder defines them after the AGC
// pages; every pass of the group walks them along the same row list.

#include "engine/OldSamplesSet.h"
#include "params/definitions/DefinitionContext.h"

#include <cstdint>
#include <span>

namespace stereo_pages {

// Rows the stereo pages share (the overview's goniometers, the stereo
// blocks' meters, the processed output's goniometer).

/// A goniometer over a pair of the instance's rings (left channel first),
/// five times the usual height, with its detail option on.
constexpr DefinitionRow goniometer(std::int32_t id, const char* identifier, RingSlot left,
                                   RingSlot right, std::uint32_t flags) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Gonio, .flags = flags,
            .height = 500,
            .display = {left.holder ? DisplaySource::HolderRing : DisplaySource::SetRing, left.slot,
                        right.slot, true}};
}

/// A bar meter over history `history` of the display histories: no scale, no
/// ticks, both style flags on, colour scheme `colours`.
constexpr DefinitionRow historyBar(std::int32_t id, const char* identifier, int history,
                                   int colours, std::uint32_t flags = kBypassDisplay) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::Meter,
                      .names = {"|"}, .flags = flags};
    row.meter = MeterSpec{.source = MeterSource::History, .index = history,
                          .colourScheme = colours, .textMode = -1,
                          .scale = MeterScale{0, 0, 0, -1, -1}, .styleFlag = true,
                          .peakFlag = true};
    return row;
}

/// The pages' rows in tree order (every pass walks them along this list).
std::span<const DefinitionRow> rows();

/// Defines the pages, in tree order, and sets the inversion status from the
/// fix's switch and the measure the target reports.
void define(DefinitionContext& context, int agcType);

/// The longest status ("SHIFTING INPUT PHASE BY 180 DEGREES.") has 36
/// characters.
inline constexpr int kStatusLength = 40;

/// The input phase inversion fix's status: "Off." while the fix is off (or
/// unavailable); else from the stereo block's measure of the input's phase
/// offset, a fraction of 180 degrees: "Input phase ok." below 0.001, "INPUT IS
/// IN ANTI-PHASE, INVERTING." from 0.999, otherwise the shift in whole
/// degrees (halves up). A measure that is not a number counts as 0, one
/// outside 0 .. 1 is clamped first. Writes into `out`; no allocation, any
/// thread. The one composer of this text for the builder and every pass.
const char* inversionStatus(bool fixOn, float measure, char (&out)[kStatusLength]);

} // namespace stereo_pages
