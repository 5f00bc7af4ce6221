/*
 * Turns the id list into lookups in both directions. The rows are checked and laid out as an array
 * at compile time, so finding an identifier takes one index; the reverse goes through a hash map
 * built from the same rows on the first call.
 */
#include "params/ParamIds.h"

#include <array>
#include <string>
#include <unordered_map>

namespace {

struct IdRow {
    int id;
    const char* identifier;
};

constexpr IdRow kRows[] = {
#define LUMIVOX_PARAM_ID(identifier, number) {number, #identifier},
#include "params/ParamIdList.inc"
#undef LUMIVOX_PARAM_ID
};

constexpr bool rowsAreValid() {
    // One pass with a table of seen ids, so the check stays linear in the rows.
    std::array<bool, kParamIdCount> seen{};
    for (const IdRow& row : kRows) {
        // The range test must come first: it guards the index into seen.
        if (!isValidParamId(row.id) || isUnusedParamId(row.id) || seen[row.id])
            return false;
        seen[row.id] = true;
    }
    return true;
}
static_assert(rowsAreValid(),
              "ParamIdList.inc: an id is out of range, in an unused run or repeated");

constexpr std::array<const char*, kIdentifierTableSize> buildTable() {
    std::array<const char*, kIdentifierTableSize> table{};
    for (const char*& entry : table)
        entry = "Unknown ID";
    table[0] = "ID_NONE";
    table[kIdentifierTableSize - 1] = "ID_IDCOUNT";
    // Entries sit one above their id to make room for -1: id 0 goes to entry 1 and 14,502 to entry
    // 14,503, between the two fixed ends.
    for (const IdRow& row : kRows)
        table[row.id + 1] = row.identifier;
    return table;
}

constexpr std::array<const char*, kIdentifierTableSize> kIdentifiers = buildTable();

} // namespace

const char* paramIdentifier(int id) {
    // Unsigned arithmetic lets one comparison cover both ends: -1 becomes 0, while -2 wraps to the
    // largest unsigned value and fails.
    const unsigned index = static_cast<unsigned>(id) + 1u;
    return index < static_cast<unsigned>(kIdentifierTableSize) ? kIdentifiers[index] : "Unknown ID";
}

bool paramIdListsAreConsistent() {
    std::unordered_map<int, std::string_view> byId;
    std::unordered_map<std::string_view, int> byName;
    for (const IdRow& row : kRows) {
        // emplace leaves an existing entry in place and returns it, so an exact repeat of a row
        // passes and a differing partner fails.
        const auto [id, newId] = byId.emplace(row.id, row.identifier);
        const auto [name, newName] = byName.emplace(row.identifier, row.id);
        if ((!newId && id->second != row.identifier) || (!newName && name->second != row.id))
            return false;
    }
    return true;
}

int paramIdFromIdentifier(std::string_view identifier) {
    // Built once on first use; the C++ runtime guards the initialisation.
    // Looked up by view, so a lookup allocates nothing (passes run it per frame).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;
    static const Map byName = [] {
        Map map;
        map.reserve(sizeof(kRows) / sizeof(kRows[0]));
        for (const IdRow& row : kRows)
            map.emplace(row.identifier, row.id);
        return map;
    }();
    const auto found = byName.find(identifier);
    // ID_NONE and ID_IDCOUNT have no row, so their texts give -1 too.
    return found == byName.end() ? -1 : found->second;
}
