#pragma once
// Writers for the array fields of the settings records: a whole array from a
// list of the same length (a list of another length does not compile), or one
// value into every element.

namespace settings {

template <typename T, int N> void assign(T (&to)[N], const T (&from)[N]) {
    for (int i = 0; i < N; ++i) {
        to[i] = from[i];
    }
}

template <typename T, int N> void fill(T (&to)[N], T value) {
    for (T& v : to) {
        v = value;
    }
}

} // namespace settings
