#pragma once
// The class of an element the group rules cast to (a float slider, a
// header, a choice), found once when a walk's table is made, so the rules
// cast by it instead of asking the class tree on every run.

#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/Param.h"
#include "params/StructureParams.h"

#include <cstdint>

/// Unknown: not found yet (an entry not made from its element), cast as usual.
enum class ParamClass : std::uint8_t { Unknown, Other, Float, Header, Enum };

inline ParamClass paramClassOf(Param* p) {
    if (dynamic_cast<PFloat*>(p) != nullptr)
        return ParamClass::Float;
    if (dynamic_cast<PHr*>(p) != nullptr)
        return ParamClass::Header;
    if (dynamic_cast<PEnum*>(p) != nullptr)
        return ParamClass::Enum;
    return ParamClass::Other;
}

template <typename T> inline constexpr ParamClass kParamClassOf = ParamClass::Other;
template <> inline constexpr ParamClass kParamClassOf<PFloat> = ParamClass::Float;
template <> inline constexpr ParamClass kParamClassOf<PHr> = ParamClass::Header;
template <> inline constexpr ParamClass kParamClassOf<PEnum> = ParamClass::Enum;

/// `p` as a T (PFloat, PHr or PEnum) when it is one, else null, by its
/// class `known` (by dynamic_cast while that is Unknown).
template <typename T> T* castAs(Param* p, ParamClass known) {
    if (known == ParamClass::Unknown)
        return dynamic_cast<T*>(p);
    return known == kParamClassOf<T> ? static_cast<T*>(p) : nullptr;
}
