#pragma once
// The legacy AGC's bands, band links, Power Bass and deprecated bass AGC
// pages, and the AGC side-chain equaliser page that both AGC generations
// share: their rows in tree order (the group's builder defines them after the
// pre-AGC page) and what each AGC type, band count and matrix mode show.

#include "params/definitions/DefinitionRow.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"

#include <cstdint>
#include <span>

namespace legacy_agc {

/// The pages' rows, one table per page in tree order. Any thread.
std::span<const DefinitionRow> bandsPage();
std::span<const DefinitionRow> linksPage();
std::span<const DefinitionRow> sideChainPage();
std::span<const DefinitionRow> powerBassPage();
/// Saved under its own section ("Pre Compressor Bass").
std::span<const DefinitionRow> bassAgcPage();

/// The elements whose edits redraw the side-chain curve: its legacy switch
/// and the 27 parametric values (the curve itself is watched with them).
std::span<const std::int32_t> sideChainShapers();

/// The first band label's text with `bands` legacy AGC bands: bands 1 and 2
/// share the first set of controls once there are two.
const char* firstBandLabel(int bands);

/// Whether the "Compatibility & behavior" header stays shown whatever the
/// deprecated-settings rule says: while improved release is on or the block
/// size follows the latency (each counted only while available).
bool keepCompatibilityHeader(double improvedRelease, double blockSize);

} // namespace legacy_agc
