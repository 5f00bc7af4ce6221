#pragma once
// A parameter's number as the processing setting of type T holds it: a
// switch is on when not 0, an enumeration or integer rounds to the nearest
// whole number, a float takes the number as it is.

#include <cmath>
#include <type_traits>

template <typename T> T settingOf(double v) {
    if constexpr (std::is_same_v<T, bool>)
        return v != 0.0;
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(std::lround(v));
    else
        return static_cast<T>(v);
}
