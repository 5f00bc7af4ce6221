// The float-mode check: which rounding and flush settings count as the two
// modes the program's threads run in.
#include "platform/FloatModes.h"

#include <gtest/gtest.h>

#include <utility>

#include <xmmintrin.h>

namespace {

/// Runs `f` with the control register's rounding and flush bits set to
/// `bits` (every exception still masked), restoring the register after.
template <class F>
auto withControl(unsigned bits, F&& f) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0xE040u) | bits);
    const auto result = f();
    _mm_setcsr(saved);
    return result;
}

TEST(FloatModesTest, OnlyNearestRoundingWithBothFlushesOrNeitherIsTheUsualMode) {
    struct Case {
        const char* name;
        unsigned bits; // rounding 0x6000, flush results 0x8000, operands 0x0040
        bool usual;
    };
    const Case cases[] = {
        {"nearest, no flush", 0x0000u, true},
        {"nearest, both flushes", 0x8040u, true},
        {"nearest, results flushed only", 0x8000u, false},
        {"nearest, operands flushed only", 0x0040u, false},
        {"down", 0x2000u, false},
        {"up, both flushes", 0xC040u, false},
        {"toward zero", 0x6000u, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withControl(c.bits, [] { return platform::nearestWithBothFlushesOrNone(); }),
                  c.usual)
            << c.name;
    }
}

TEST(FloatModesTest, FlushingDenormalsGivesAUsualModeThatFlushes) {
    const auto flushed = withControl(0x0000u, [] {
        platform::flushDenormalsToZero();
        volatile float tiny = 1e-39f, one = 1.0f;
        return std::make_pair(platform::nearestWithBothFlushesOrNone(), tiny * one);
    });
    EXPECT_TRUE(flushed.first);
    EXPECT_EQ(flushed.second, 0.0f);
}

} // namespace
