#pragma once
// Where a saved value of a processing page lives: an atomic scalar of the
// processing instance or a field of its staged settings. A row carries its
// own accessor pair (LUMIVOX_STAGED_FIELD, LUMIVOX_INSTANCE_FIELD; see
// params/RecordBinding.h). Pass D copies through it into the settings and
// pass C back, so a setting one direction reaches the other reaches too.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/RecordBinding.h"
#include "params/sync/SettingValue.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace bindings {

// A store writes only a value that differs from the one held: the pass to
// the records runs after every change and every frame, over every bound row,
// and a field it did not change is left alone (no thread that reads it sees
// a write).
template <typename T> void store(std::atomic<T>& a, double v) {
    const T value = settingOf<T>(v);
    if (!(a.load(std::memory_order_relaxed) == value))
        a.store(value, std::memory_order_relaxed);
}
template <typename T> void store(T& field, double v) {
    const T value = settingOf<T>(v);
    if (!(field == value))
        field = value;
}
template <typename T> double load(const std::atomic<T>& a) {
    return static_cast<double>(a.load(std::memory_order_relaxed));
}
template <typename T> double load(const T& field) {
    return static_cast<double>(field);
}

/// Copies a parameter's number into the record its row binds it to (the
/// pass to the records); false without a binding, staged settings, a number
/// or a record there.
inline bool toRecord(Param* p, Common& instance) {
    const RecordBinding& b = p->binding;
    if (!b || instance.processingSettings == nullptr)
        return false;
    double v = 0.0;
    if (!paramNumber(p, v))
        return false;
    return b.write(instance, *instance.processingSettings, v);
}

/// The value the record a parameter's row binds it to holds (the pass back);
/// false without a binding, staged settings or a record there.
inline bool fromRecord(const Param* p, const Common& instance, double& v) {
    const RecordBinding& b = p->binding;
    if (!b || instance.processingSettings == nullptr)
        return false;
    const std::optional<double> held = b.read(instance, *instance.processingSettings);
    if (!held)
        return false;
    v = *held;
    return true;
}

/// Whether `i` is a place of the array `a`.
template <typename Array> constexpr bool within(const Array& a, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < std::size(a);
}

/// `family` at each index 0 .. N-1, for rows built in a loop that keep one
/// binding each.
template <std::size_t N> constexpr std::array<RecordBinding, N> eachOf(RecordBinding family) {
    std::array<RecordBinding, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = family.at(static_cast<int>(i));
    return a;
}

} // namespace bindings

/// A definition row's binding to a field of the staged processing settings
/// or to an atomic scalar of the instance (`expr` names it from there).
#define LUMIVOX_STAGED_FIELD(expr) LUMIVOX_STAGED_FIELD_THEN(expr, (void)0)
/// A control both generations of a compressor share: the pass to the
/// records writes `member` of both common records `first` and `second`
/// (either generation runs with its own), the pass back reads the first's.
#define LUMIVOX_SHARED_FIELD(first, second, member)                                                \
    LUMIVOX_SHARED_FIELD_THEN(first, second, member, (void)0)
/// LUMIVOX_STAGED_FIELD whose store is followed by `then`, a statement on
/// the staged settings `s`, the instance `instance` and the value `v` (a
/// curve's law chosen again after its ratio, a time factor worked out again,
/// the value copied to the other records that take it).
#define LUMIVOX_STAGED_FIELD_THEN(expr, then)                                                      \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {             \
            return bindings::load(s.expr);                                                         \
        },                                                                                         \
            []([[maybe_unused]] Common& instance, ProcessingSettings& s, int, double v) {          \
                bindings::store(s.expr, v);                                                        \
                then;                                                                              \
                return true;                                                                       \
            }                                                                                      \
    }
/// LUMIVOX_SHARED_FIELD whose stores are followed by `then`, as above.
#define LUMIVOX_SHARED_FIELD_THEN(first, second, member, then)                                     \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {             \
            return bindings::load(s.first.member);                                                 \
        },                                                                                         \
            []([[maybe_unused]] Common& instance, ProcessingSettings& s, int, double v) {          \
                bindings::store(s.first.member, v);                                                \
                bindings::store(s.second.member, v);                                               \
                then;                                                                              \
                return true;                                                                       \
            }                                                                                      \
    }
/// A family's binding to the staged settings' array `expr`: each element to
/// the array's element at its index.
#define LUMIVOX_STAGED_ELEMENT(expr)                                                               \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int i) -> std::optional<double> {           \
            if (!bindings::within(s.expr, i))                                                      \
                return std::nullopt;                                                               \
            return bindings::load(s.expr[i]);                                                      \
        },                                                                                         \
            [](Common&, ProcessingSettings& s, int i, double v) {                                  \
                if (!bindings::within(s.expr, i))                                                  \
                    return false;                                                                  \
                bindings::store(s.expr[i], v);                                                     \
                return true;                                                                       \
            }                                                                                      \
    }
/// A family's binding to `field` of the band records `records` (an array of
/// pointers: a multiband block's commonBands, compressorBands or
/// compressor2Bands, named from the staged settings): each element to the
/// record of its band, where the block has one.
#define LUMIVOX_BAND_RECORD_FIELD(records, field)                                                  \
    LUMIVOX_BAND_RECORD_FIELD_THEN(records, field, (void)0)
/// LUMIVOX_BAND_RECORD_FIELD whose store is followed by `then`, a statement
/// as for LUMIVOX_STAGED_FIELD_THEN that writes the other records the value
/// reaches: it runs whether or not the band has a record of its own (the
/// binding then answers false).
#define LUMIVOX_BAND_RECORD_FIELD_THEN(records, field, then)                                       \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int b) -> std::optional<double> {           \
            if (!bindings::within(s.records, b) || s.records[b] == nullptr)                        \
                return std::nullopt;                                                               \
            return bindings::load(s.records[b]->field);                                            \
        },                                                                                         \
            []([[maybe_unused]] Common& instance, ProcessingSettings& s, int b, double v) {        \
                const bool held = bindings::within(s.records, b) && s.records[b] != nullptr;       \
                if (held)                                                                          \
                    bindings::store(s.records[b]->field, v);                                       \
                then;                                                                              \
                return held;                                                                       \
            }                                                                                      \
    }
/// The bindings of elements 0 .. n-1 of the staged settings' array `expr`,
/// one per row of a family built in a loop.
#define LUMIVOX_STAGED_ARRAY(n, expr) bindings::eachOf<n>(LUMIVOX_STAGED_ELEMENT(expr))
/// A row's binding to a scalar of the instance (none without an instance).
#define LUMIVOX_INSTANCE_FIELD(expr)                                                               \
    RecordBinding {                                                                                \
        [](const Common* c, const ProcessingSettings&, int) -> std::optional<double> {             \
            if (c == nullptr)                                                                      \
                return std::nullopt;                                                               \
            return bindings::load(c->expr);                                                        \
        },                                                                                         \
            [](Common& c, ProcessingSettings&, int, double v) {                                    \
                bindings::store(c.expr, v);                                                        \
                return true;                                                                       \
            }                                                                                      \
    }

/// A definition row's default that is its record's: the row is bound to the
/// staged settings' `expr` and starts at the value a fresh record holds (see
/// DefaultRef::record).
#define LUMIVOX_STAGED_RECORD(expr)                                                                \
    DefaultRef {                                                                                   \
        .record = LUMIVOX_STAGED_FIELD(expr)                                                       \
    }
