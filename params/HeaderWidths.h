#pragma once
// The widths the settings pages reserve beside some headers (and the old
// compressor's band labels) before they share the rest of a row among its
// columns. One list for every element that reserves a fixed width; the
// builders store it once the set is built and every dependents pass stores
// it again, without change marks (a layout number, not a setting).

#include <cstdint>
#include <span>

class ParSet;

/// One element's fixed reserved width.
struct ReservedWidth {
    std::int32_t id;
    std::int32_t width;
};

/// Every element that reserves a fixed width, with its width.
std::span<const ReservedWidth> reservedWidths();

/// The fixed reserved width of element `id` (0: none listed).
std::int32_t reservedWidthOf(std::int32_t id);

/// Stores every listed element's reserved width in `set` (elements the set
/// does not hold are passed over).
void storeReservedWidths(ParSet& set);
