#pragma once
// Values for tables of settings: each element of a table given a value of
// its own, different from the one it holds.

#include "params/PEnum.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionRow.h"

#include <cmath>

namespace paramtest {

/// A value of `row`'s range for element number `k` of `n` (distinct from
/// every other element's, `shift` moving it to another one), an option other
/// than the current one, a switch turned over.
inline double valueFor(const DefinitionRow& row, Param* p, int k, int n, double shift) {
    const double current = paramNumberOr(p, 0.0);
    switch (row.kind) {
    case ElementKind::Bool:
        return current != 0.0 ? 0.0 : 1.0;
    case ElementKind::Enum: {
        const auto* e = dynamic_cast<PEnum*>(p);
        const int count = e != nullptr ? e->optionCount : 0;
        for (int i = 0; i < count; ++i) {
            const int v = e->options[(i + k + static_cast<int>(shift * 10)) % count].value;
            if (v != current)
                return v;
        }
        return current;
    }
    case ElementKind::Int:
        return std::round(row.minimum + (row.maximum - row.minimum) * (0.2 + shift) *
                                            (k + 1) / (n + 1));
    default:
        return row.minimum + (row.maximum - row.minimum) * (0.2 + shift + 0.3 * k / n);
    }
}

} // namespace paramtest
