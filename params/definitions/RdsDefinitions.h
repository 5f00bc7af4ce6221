#pragma once
// The RDS pages: built inside the FM transmitter page, right after its
// multiplex views. What the encoder sends now, the "Encode RDS" page with its
// advanced groups, the alternative frequencies, the other networks, the
// remote-control servers and the group counters.

#include "params/definitions/DefinitionContext.h"

#include <cstdint>
#include <span>

/// Defines the RDS pages in tree order; `useRbds` gives the programme-type
/// and alternative-frequency choices their North American lists (75 µs).
void defineRdsPages(DefinitionContext& context, bool useRbds);

/// The rows of the RDS pages in tree order, one per element, loops expanded
/// (built once, constant afterwards). Every pass walks the RDS stretch along
/// this table, so the builder and the passes cannot disagree on its length.
/// `level` is each element's required operating level.
std::span<const DefinitionRow> rdsPageRows();

namespace rds_pages {
/// Entries of the other-networks list the pages hold.
inline constexpr int kEonEntries = 9;
/// Elements of one other-networks entry.
inline constexpr int kEonFields = 13;
/// The command servers.
inline constexpr int kServers = 4;
/// FM frequency codes of the method-B grids (87.5 .. 107.9 MHz).
inline constexpr int kGridCodes = 205;
/// The AF code of the grid switch at position `p` (0 .. 204) in tree order:
/// 16 columns, 13 rows in columns 0 .. 12 and 12 in the others, column by
/// column.
constexpr int gridCodeAt(int p) {
    const int c = p < 13 * 13 ? p / 13 : 13 + (p - 13 * 13) / 12;
    const int r = p < 13 * 13 ? p % 13 : (p - 13 * 13) % 12;
    return c + 16 * r;
}
/// The group type of counter `p` (0 .. 15) in tree order (a 4-wide grid,
/// column by column).
constexpr int counterTypeAt(int p) {
    return 4 * (p % 4) + p / 4;
}

// Ids of the looped elements (first element; the loop adds its index).
inline constexpr std::int32_t kAltFreqFirst = 127;
inline constexpr std::int32_t kGridSameFirst = 5916;
inline constexpr std::int32_t kGridRegionalFirst = 6122;
inline constexpr std::int32_t kMultipleMainFirst = 6516;
inline constexpr std::int32_t kMultipleSameFirst = 6526;
inline constexpr std::int32_t kMultipleRegionalFirst = 6536;
inline constexpr std::int32_t kCountAFirst = 11444;
inline constexpr std::int32_t kCountBFirst = 11461;
/// First ids of the 13 fields of entry 0, in their tree order.
inline constexpr std::int32_t kEonFieldFirst[kEonFields] = {
    6487, 5897, 6391, 6463, 6403, 6599, 6415, 6439, 6427, 6611, 6475, 6451, 6623};
/// Ids of server k's settings (k = 0 .. 3).
constexpr std::int32_t enableId(int k) {
    return k == 0 ? 3838 : 6343 + k;
}
constexpr std::int32_t modeId(int k) {
    return k == 0 ? 4007 : 6352 + k;
}
constexpr std::int32_t transportId(int k) {
    return k == 0 ? 5217 : 6361 + k;
}
constexpr std::int32_t portId(int k) {
    return k == 0 ? 3839 : 6370 + k;
}
constexpr std::int32_t bindAddressId(int k) {
    return 12482 + k;
}
constexpr std::int32_t whitelistId(int k) {
    return 12486 + k;
}
constexpr std::int32_t connectedId(int k) {
    return k == 0 ? 10864 : 11410 + k;
}
constexpr std::int32_t packetCountId(int k) {
    return k == 0 ? 11253 : 11419 + k;
}
/// Site and encoder filters and addresses j = 0 .. 3.
constexpr std::int32_t siteFilterId(int j) {
    return 6386 + j;
}
constexpr std::int32_t siteAddressId(int j) {
    return j == 0 ? 3841 : 6379 + j;
}
constexpr std::int32_t encoderFilterId(int j) {
    return 6580 + j;
}
constexpr std::int32_t encoderAddressId(int j) {
    return j == 0 ? 3842 : 6382 + j;
}
} // namespace rds_pages
