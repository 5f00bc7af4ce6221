#pragma once
// The part every row helper of the input/output and RDS definitions shares:
// an element's id, identifier, short code, settings key, names and user
// level, with what only some rows have (More). The helpers fill in what
// their kind needs on top.

#include "params/definitions/DefinitionRow.h"

#include <array>
#include <cstdint>

namespace row_base {

using Names = std::array<const char*, 4>;

/// What only some rows have: adjustments, the condition of their creation
/// and a web box size.
struct More {
    std::uint32_t flags = 0;
    RowCondition condition = RowCondition::Always;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// The row of kind `kind` with the fields every element gives.
constexpr DefinitionRow base(ElementKind kind, std::int32_t id, const char* identifier,
                             const char* code, const char* key, Names names, std::int32_t level,
                             const More& more = {}) {
    return {.id = id,
            .identifier = identifier,
            .kind = kind,
            .shortCode = code,
            .key = key,
            .names = names,
            .level = level,
            .flags = more.flags,
            .condition = more.condition,
            .width = more.width,
            .height = more.height};
}

} // namespace row_base
