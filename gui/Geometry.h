#pragma once
// Sizes, positions and rectangles of the window interface: one pair template
// and its instances. Plain values, no heap, every operation inline.
//
// Pixels are those of the window's pixel buffer, x to the right and y
// downwards. A rectangle is an x-range and a y-range, lower bounds inclusive
// and upper bounds exclusive. (-1000, -1000) is the "no value" position.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "params/CodePoints.h"

namespace gui {

using ::assignCodePoints;
using ::toCodePoints;

/// The number that marks a component without a value.
inline constexpr std::int64_t kNoValue = -1000;

template <typename T, typename Tag = void>
struct XY_basic;

namespace detail {

template <typename T>
struct IsPair : std::false_type {};
template <typename T, typename Tag>
struct IsPair<XY_basic<T, Tag>> : std::true_type {};

// Component-wise rules that also reach into nested pairs, so a rectangle
// compares over its four numbers.
template <typename T>
constexpr bool anyLess(const T& a, const T& b) {
    if constexpr (IsPair<T>::value)
        return anyLess(a.v[0], b.v[0]) || anyLess(a.v[1], b.v[1]);
    else
        return a < b;
}
template <typename T>
constexpr bool allEqual(const T& a, const T& b) {
    if constexpr (IsPair<T>::value)
        return allEqual(a.v[0], b.v[0]) && allEqual(a.v[1], b.v[1]);
    else
        return a == b;
}
template <typename T>
constexpr bool allZero(const T& a) {
    if constexpr (IsPair<T>::value)
        return allZero(a.v[0]) && allZero(a.v[1]);
    else
        return a == T{};
}

} // namespace detail

/// Two components of type T, reachable by index and under the alias pairs
/// x/y, width/height, first/second and start/end. The tag only keeps types of
/// the same layout apart (a size is not a position).
///
/// Comparisons are component-wise: a < b when any component of a is less
/// than b's, a > b when any is greater; a <= b is the negation of a > b and
/// a >= b of a < b; == needs every component equal.
template <typename T, typename Tag>
struct XY_basic {
    T v[2] = {T{}, T{}};

    constexpr XY_basic() = default;
    constexpr XY_basic(T a, T b) : v{a, b} {}
    constexpr explicit XY_basic(T a) : v{a, a} {}

    constexpr T& operator[](int i) { return v[i]; }
    constexpr const T& operator[](int i) const { return v[i]; }

    constexpr T& x() { return v[0]; }
    constexpr T& y() { return v[1]; }
    constexpr const T& x() const { return v[0]; }
    constexpr const T& y() const { return v[1]; }
    constexpr T& width() { return v[0]; }
    constexpr T& height() { return v[1]; }
    constexpr const T& width() const { return v[0]; }
    constexpr const T& height() const { return v[1]; }
    constexpr T& first() { return v[0]; }
    constexpr T& second() { return v[1]; }
    constexpr const T& first() const { return v[0]; }
    constexpr const T& second() const { return v[1]; }
    constexpr T& start() { return v[0]; }
    constexpr T& end() { return v[1]; }
    constexpr const T& start() const { return v[0]; }
    constexpr const T& end() const { return v[1]; }

    constexpr XY_basic& operator+=(const XY_basic& o)
        requires std::integral<T>
    {
        v[0] += o.v[0];
        v[1] += o.v[1];
        return *this;
    }

    /// Both components of a pair of 26.6 fixed-point counts as whole pixels.
    constexpr XY_basic operator>>(int bits) const
        requires std::unsigned_integral<T>
    {
        return {static_cast<T>(v[0] >> bits), static_cast<T>(v[1] >> bits)};
    }

    constexpr XY_basic& setZero() {
        v[0] = T{};
        v[1] = T{};
        return *this;
    }
    constexpr bool isZero() const { return detail::allZero(*this); }
    constexpr bool nonZero() const { return !isZero(); }

    /// Stores the "no value" mark in every number.
    constexpr void setInvalid()
        requires(std::signed_integral<T> || std::floating_point<T> || detail::IsPair<T>::value)
    {
        if constexpr (detail::IsPair<T>::value) {
            v[0].setInvalid();
            v[1].setInvalid();
        } else {
            v[0] = static_cast<T>(kNoValue);
            v[1] = static_cast<T>(kNoValue);
        }
    }
    /// True when any number differs from the "no value" mark.
    constexpr bool isValid() const
        requires(std::signed_integral<T> || std::floating_point<T> || detail::IsPair<T>::value)
    {
        if constexpr (detail::IsPair<T>::value)
            return v[0].isValid() || v[1].isValid();
        else
            return v[0] != static_cast<T>(kNoValue) || v[1] != static_cast<T>(kNoValue);
    }

    friend constexpr bool operator==(const XY_basic& a, const XY_basic& b) {
        return detail::allEqual(a, b);
    }
    friend constexpr bool operator!=(const XY_basic& a, const XY_basic& b) { return !(a == b); }
    friend constexpr bool operator<(const XY_basic& a, const XY_basic& b) {
        return detail::anyLess(a, b);
    }
    friend constexpr bool operator>(const XY_basic& a, const XY_basic& b) {
        return detail::anyLess(b, a);
    }
    friend constexpr bool operator<=(const XY_basic& a, const XY_basic& b) { return !(a > b); }
    friend constexpr bool operator>=(const XY_basic& a, const XY_basic& b) { return !(a < b); }
};

struct SizeTag {};
struct PositionTag {};

/// A size (width, height) or a range (start, end) in pixels.
using Dim = XY_basic<std::int64_t, SizeTag>;
/// A position (x, y) in pixels.
using Loc = XY_basic<std::int64_t, PositionTag>;
/// A compact position.
using Loc32 = XY_basic<std::int32_t, PositionTag>;
/// A compact size.
using Dim32 = XY_basic<std::int32_t, SizeTag>;
/// A compact unsigned size.
using Dim16 = XY_basic<std::uint16_t, SizeTag>;
/// Unsigned counts (and 26.6 fixed-point pairs).
using Count64 = XY_basic<std::uint64_t, SizeTag>;
/// A fractional position.
using LocF = XY_basic<float, PositionTag>;

/// A rectangle: component 0 the x-range (x0, x1), component 1 the y-range
/// (y0, y1). Empty when x0 >= x1 or y0 >= y1.
struct Rect : XY_basic<Dim> {
    using XY_basic<Dim>::XY_basic;
    constexpr Rect() = default;
    constexpr Rect(const XY_basic<Dim>& r) : XY_basic<Dim>(r) {}
    constexpr Rect(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1)
        : XY_basic<Dim>(Dim(x0, x1), Dim(y0, y1)) {}

    constexpr std::int64_t& x0() { return v[0].v[0]; }
    constexpr std::int64_t& x1() { return v[0].v[1]; }
    constexpr std::int64_t& y0() { return v[1].v[0]; }
    constexpr std::int64_t& y1() { return v[1].v[1]; }
    constexpr std::int64_t x0() const { return v[0].v[0]; }
    constexpr std::int64_t x1() const { return v[0].v[1]; }
    constexpr std::int64_t y0() const { return v[1].v[0]; }
    constexpr std::int64_t y1() const { return v[1].v[1]; }

    constexpr bool isEmpty() const { return x0() >= x1() || y0() >= y1(); }

    /// x0 <= p.x < x1 and y0 <= p.y < y1.
    constexpr bool contains(const Loc& p) const {
        return x0() <= p.x() && p.x() < x1() && y0() <= p.y() && p.y() < y1();
    }
    /// Holds for the all-zero rectangle; else r lies within this one.
    constexpr bool containsRect(const Rect& r) const {
        if (r.isZero())
            return true;
        return r.x0() >= x0() && r.x1() <= x1() && r.y0() >= y0() && r.y1() <= y1();
    }
    /// r is not empty and the two overlap; this rectangle's own emptiness is
    /// not tested.
    constexpr bool intersects(const Rect& r) const {
        return !r.isEmpty() && x0() < r.x1() && r.x0() < x1() && y0() < r.y1() && r.y0() < y1();
    }
    /// Grows to the bounding rectangle. An empty rectangle becomes a copy of r
    /// (even an empty r); an empty r changes nothing otherwise.
    constexpr Rect& unite(const Rect& r) {
        if (isEmpty()) {
            *this = r;
        } else if (!r.isEmpty()) {
            x0() = std::min(x0(), r.x0());
            x1() = std::max(x1(), r.x1());
            y0() = std::min(y0(), r.y0());
            y1() = std::max(y1(), r.y1());
        }
        return *this;
    }
    /// Shrinks to the common part. An empty rectangle stays as it is; no
    /// strict overlap (touching edges included) gives the all-zero rectangle.
    constexpr Rect& intersect(const Rect& r) {
        if (isEmpty())
            return *this;
        if (!r.isEmpty() && overlapsStrictly(r)) {
            x0() = std::max(x0(), r.x0());
            x1() = std::min(x1(), r.x1());
            y0() = std::max(y0(), r.y0());
            y1() = std::min(y1(), r.y1());
        } else {
            setZero();
        }
        return *this;
    }
    constexpr Rect translated(const Loc& d) const {
        return Rect(x0() + d.x(), x1() + d.x(), y0() + d.y(), y1() + d.y());
    }
    /// Merges r only when the union is itself a rectangle (one contains the
    /// other, or both share the x-range or the y-range and overlap). Returns
    /// whether r is now covered.
    constexpr bool uniteIfExact(const Rect& r) {
        if (r.isEmpty())
            return true;
        if (isEmpty()) {
            *this = r;
            return true;
        }
        if (!overlapsStrictly(r))
            return false;
        const bool rCoversY = r.y0() <= y0() && r.y1() >= y1();
        const bool rWithinX = r.x0() >= x0() && r.x1() <= x1();
        const bool rCoversX = r.x0() <= x0() && r.x1() >= x1();
        const bool rWithinY = r.y0() >= y0() && r.y1() <= y1();
        if (!((rCoversY || rWithinX) && (rCoversX || rWithinY)))
            return false;
        x0() = std::min(x0(), r.x0());
        x1() = std::max(x1(), r.x1());
        y0() = std::min(y0(), r.y0());
        y1() = std::max(y1(), r.y1());
        return true;
    }

private:
    constexpr bool overlapsStrictly(const Rect& r) const {
        return x1() > r.x0() && x0() < r.x1() && y0() < r.y1() && y1() > r.y0();
    }
};

} // namespace gui
