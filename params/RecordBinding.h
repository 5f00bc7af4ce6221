#pragma once
// Where a saved value lives in the processing instance: one accessor pair
// that serves both settings passes. The pass to the records writes the
// parameter's number through `set`, the pass back reads `get`. A definition
// row carries its pair (DefinitionRow::boundTo) and every element built from
// the row keeps a copy, so a pass reaches an element's record without a
// table.
//
// One pair serves a whole family of rows (a compressor's nine bands, an
// AGC's slots): the accessors take the element's place in its family, which
// each element's copy carries in `index` (0 for a row of its own). Either
// accessor can answer that there is no record there: a band record that
// could not be allocated, an index past the family's end, or (for `get`) a
// value kept in the instance when no instance is given, as when a row's
// factory default is read from the staged settings alone.
//
// The accessors are captureless lambdas naming the field (see
// LUMIVOX_STAGED_FIELD in params/sync/SettingBindings.h); they run where the
// passes run, under ParSet::settingsLock, and write the staged settings or
// an atomic of the instance only.

#include <cstdint>
#include <optional>

class Common;
struct ProcessingSettings;

struct RecordBinding {
    /// The value the record of element `index` holds; nothing where there is
    /// no such record (or it is the instance's and `instance` is null).
    std::optional<double> (*get)(const Common* instance, const ProcessingSettings&,
                                 int index) = nullptr;
    /// Writes `value` into the record of element `index`; false where there is
    /// no such record (nothing is written).
    bool (*set)(Common&, ProcessingSettings&, int index, double value) = nullptr;
    /// The element's place in the family its row was built for.
    std::int16_t index = 0;

    constexpr explicit operator bool() const { return get != nullptr && set != nullptr; }

    /// The same pair for the element at `i` of the family.
    constexpr RecordBinding at(int i) const {
        RecordBinding b = *this;
        b.index = static_cast<std::int16_t>(i);
        return b;
    }
    std::optional<double> read(const Common& instance, const ProcessingSettings& s) const {
        return get(&instance, s, index);
    }
    bool write(Common& instance, ProcessingSettings& s, double value) const {
        return set(instance, s, index, value);
    }
    /// The value a fresh record `s` starts with (nothing for one kept in the
    /// instance): a bound row's factory default.
    std::optional<double> initial(const ProcessingSettings& s) const {
        return get(nullptr, s, index);
    }
};
