#pragma once
// Exchanging the option table under a living enumeration: the RDS frequency
// and programme-type lists follow the pre-emphasis, and the compressors'
// detection labels follow the compressor type. Both tables of a pair carry the
// same values and row counts, so the value (and the key it writes) stays; only
// what the operator sees changes, and every view fetches the new list.

#include "params/PEnum.h"
#include "params/options/OptionTables.h"

/// Points `choice` at `table`, which has at least the parameter's row count,
/// keeping its value. Returns false, marking nothing, when it already uses it.
/// Called by the synchronisation passes on the thread that runs them.
inline bool exchangeOptionTable(PEnum& choice, const OptionEntry* table) {
    if (choice.options == table)
        return false;
    choice.options = table;
    choice.markOptionsChanged(kAllViews);
    return true;
}

/// The alternative-frequency list that a pre-emphasis value asks for
/// (1 = 75 us: the North American raster).
inline const OptionEntry* altFreqOptionsFor(std::int32_t preemphasis) {
    return preemphasis == 1 ? kRdsAltFreqNorthAmericaOptions.data()
                            : kRdsAltFreqEuropeOptions.data();
}

/// The programme-type list that a pre-emphasis value asks for.
inline const OptionEntry* ptyOptionsFor(std::int32_t preemphasis) {
    return preemphasis == 1 ? kRdsPtyNorthAmericaOptions.data() : kRdsPtyEuropeOptions.data();
}
