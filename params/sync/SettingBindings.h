#pragma once
// Where a saved value of a processing page lives: an atomic scalar of the
// processing instance or a field of its staged settings. A row carries its
// own accessor pair (LUMIVOX_STAGED_FIELD, LUMIVOX_INSTANCE_FIELD; see
// params/RecordBinding.h); groups not yet written that way keep one table of
// bindings, keyed on the element's id. Pass D copies through either into the
// settings and pass C back, so a setting one direction reaches the other
// reaches too.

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
#include <span>
#include <type_traits>
#include <utility>

namespace bindings {

template <typename T> void store(std::atomic<T>& a, double v) {
    a.store(settingOf<T>(v), std::memory_order_relaxed);
}
template <typename T> void store(T& field, double v) {
    field = settingOf<T>(v);
}
template <typename T> double load(const std::atomic<T>& a) {
    return static_cast<double>(a.load(std::memory_order_relaxed));
}
template <typename T> double load(const T& field) {
    return static_cast<double>(field);
}

/// Where one saved value lives.
struct Binding {
    int id = -1;
    double (*get)(const Common&, const ProcessingSettings&) = nullptr;
    void (*set)(Common&, ProcessingSettings&, double) = nullptr;
};

/// Index into a table of bindings by id (-1: none).
using BindingIndex = std::array<std::int16_t, kParamIdCount>;

inline BindingIndex indexOf(std::span<const Binding> table) {
    BindingIndex a{};
    a.fill(-1);
    for (std::size_t i = 0; i < table.size(); ++i)
        a[static_cast<std::size_t>(table[i].id)] = static_cast<std::int16_t>(i);
    return a;
}

/// The binding of `id` in `table` (indexed by `index`), null when none.
inline const Binding* find(std::span<const Binding> table, const BindingIndex& index, int id) {
    if (id < 0 || id >= kParamIdCount)
        return nullptr;
    const int i = index[static_cast<std::size_t>(id)];
    return i < 0 ? nullptr : &table[static_cast<std::size_t>(i)];
}

/// Copies a parameter's number into the setting `b` binds it to; false
/// without a binding, staged settings or a number.
inline bool copyToModel(const Binding* b, Param* p, Common& instance) {
    if (b == nullptr || instance.processingSettings == nullptr)
        return false;
    double v = 0.0;
    if (!paramNumber(p, v))
        return false;
    b->set(instance, *instance.processingSettings, v);
    return true;
}

/// Copies the bound setting back into the parameter; false without one.
inline bool copyToParam(const Binding* b, Param* p, const Common& instance) {
    if (b == nullptr || instance.processingSettings == nullptr)
        return false;
    setParamNumber(p, b->get(instance, *instance.processingSettings));
    return true;
}

/// A table's binding of `id` through a row-style accessor pair.
constexpr Binding bound(int id, RecordBinding record) { return Binding{id, record.get, record.set}; }

/// Copies a parameter's number into the record its row binds it to (the
/// pass to the records); false without a binding, staged settings or a
/// number.
inline bool toRecord(Param* p, Common& instance) {
    const RecordBinding& b = p->binding;
    if (!b || instance.processingSettings == nullptr)
        return false;
    double v = 0.0;
    if (!paramNumber(p, v))
        return false;
    b.set(instance, *instance.processingSettings, v);
    return true;
}

/// The value the record a parameter's row binds it to holds (the pass back);
/// false without a binding or staged settings.
inline bool fromRecord(const Param* p, const Common& instance, double& v) {
    const RecordBinding& b = p->binding;
    if (!b || instance.processingSettings == nullptr)
        return false;
    v = b.get(instance, *instance.processingSettings);
    return true;
}

/// The accessor pairs `make.template operator()<i>()` of i = 0 .. N-1, for a
/// family of rows built in a loop over one array's elements.
template <std::size_t N, typename Make> constexpr std::array<RecordBinding, N> eachIndex(Make make) {
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
        return std::array<RecordBinding, N>{make.template operator()<static_cast<int>(i)>()...};
    }(std::make_index_sequence<N>{});
}

} // namespace bindings

/// A definition row's binding to a field of the staged processing settings
/// or to an atomic scalar of the instance (`expr` names it from there).
#define LUMIVOX_STAGED_FIELD(expr)                                                                 \
    RecordBinding {                                                                                \
        [](const Common&, const ProcessingSettings& s) { return bindings::load(s.expr); },         \
            [](Common&, ProcessingSettings& s, double v) { bindings::store(s.expr, v); }           \
    }
/// A control both generations of a compressor share: the pass to the
/// records writes `member` of both common records `first` and `second`
/// (either generation runs with its own), the pass back reads the first's.
#define LUMIVOX_SHARED_FIELD(first, second, member)                                                \
    RecordBinding {                                                                                \
        [](const Common&, const ProcessingSettings& s) { return bindings::load(s.first.member); }, \
            [](Common&, ProcessingSettings& s, double v) {                                         \
                bindings::store(s.first.member, v);                                                \
                bindings::store(s.second.member, v);                                               \
            }                                                                                      \
    }
/// The bindings of elements 0 .. n-1 of the staged settings' array `expr`,
/// one per row of a family built in a loop.
#define LUMIVOX_STAGED_ARRAY(n, expr)                                                              \
    bindings::eachIndex<n>([]<int i>() { return LUMIVOX_STAGED_FIELD(expr[i]); })
#define LUMIVOX_INSTANCE_FIELD(expr)                                                               \
    RecordBinding {                                                                                \
        [](const Common& c, const ProcessingSettings&) { return bindings::load(c.expr); },         \
            [](Common& c, ProcessingSettings&, double v) { bindings::store(c.expr, v); }           \
    }

/// An instance scalar, or a field of the staged processing settings.
#define LUMIVOX_INSTANCE_BINDING(ident, expr)                                                      \
    bindings::Binding {                                                                            \
        ident, [](const Common& c, const ProcessingSettings&) { return bindings::load(c.expr); },  \
            [](Common& c, ProcessingSettings&, double v) { bindings::store(c.expr, v); }           \
    }
#define LUMIVOX_STAGED_BINDING(ident, expr)                                                        \
    bindings::Binding {                                                                            \
        ident, [](const Common&, const ProcessingSettings& s) { return bindings::load(s.expr); },  \
            [](Common&, ProcessingSettings& s, double v) { bindings::store(s.expr, v); }           \
    }
