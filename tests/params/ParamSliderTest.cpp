/*
 * Drives the stepping, dragging and record writing of ParamSlider through a stub that stores its
 * position as a plain fraction from 0 to 1. Each call reads the position and scale from the stub's
 * overrides and writes back through setPosition, whose counter shows whether a write happened at
 * all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "params/ParamSlider.h"

namespace {

/// A slider over `count` steps whose position is set directly.
struct TestSlider : ParamSlider {
    explicit TestSlider(float count_, int normal = 5) : count(count_), normalSpacing(normal) {}
    float getPosition(int) override { return position; }
    bool isAtValue(int) override { return true; }
    float getStepCount() override { return count; }
    void setPosition(float p) override {
        position = p;
        // Counting writes tells a refused move from one that wrote the same position again.
        ++sets;
    }
    void getTickSpacing(std::int32_t& n, std::int32_t& d, std::int32_t& c) override {
        n = normalSpacing;
        d = 1;
        c = 10;
    }
    float count;
    int normalSpacing;
    float position = 0.0f;
    int sets = 0;
};

} // namespace

TEST(ParamSlider, StepsSnapToTheNormalStep) {
    struct Case {
        float start;
        int mode;
        float delta;
        float expected;
    };
    // With 100 steps and a normal spacing of 5, mode 0 works on a 0.05 grid: 0.42 goes up to 0.45
    // or down to 0.40, while 0.40, already on the grid, moves a full step. Mode 1 moves by 0.01,
    // mode 2 to the next tenth, and the ends clamp.
    const Case cases[] = {
        {0.42f, 0, 1, 0.45f}, {0.42f, 0, -1, 0.40f}, {0.40f, 0, 1, 0.45f}, {0.45f, 0, -1, 0.40f},
        {0.42f, 1, 1, 0.43f}, {0.42f, 2, 1, 0.50f},  {0.98f, 0, 1, 1.00f}, {0.03f, 0, -1, 0.00f},
    };
    for (const Case& c : cases) {
        TestSlider s(100.0f);
        s.position = c.start;
        s.stepBy(c.mode, c.delta);
        EXPECT_NEAR(s.position, c.expected, 1e-6) << c.start << " mode " << c.mode << " delta " << c.delta;
    }
}

TEST(ParamSlider, EndsAndEmptyScales) {
    TestSlider top(100.0f);
    top.position = 1.0f;
    top.stepBy(0, 1);
    EXPECT_EQ(top.sets, 0);
    TestSlider none(0.0f);
    none.position = 0.5f;
    none.stepBy(0, 1);
    none.moveTo(0, 0.9f);
    EXPECT_EQ(none.sets, 0);
}

TEST(ParamSlider, MovesWithoutANumberLeaveThePosition) {
    const float nan = std::nanf("");
    TestSlider s(100.0f);
    s.position = 0.42f;
    s.stepBy(2, nan); // coarse steps go through the step-snapping path
    s.stepBy(0, nan);
    s.moveTo(0, nan);
    EXPECT_EQ(s.sets, 0);
    TestSlider lost(100.0f);
    lost.position = nan; // a value whose position is not a number
    lost.stepBy(2, 1);
    EXPECT_EQ(lost.sets, 0);
}

TEST(ParamSlider, DragsFollowTheDragGrid) {
    TestSlider s(100.0f);
    s.position = 0.2f;
    s.moveTo(0, 0.537f);
    // 0.537 of 100 steps is 53.7, which rounds to step 54.
    EXPECT_NEAR(s.position, 0.54f, 1e-6);
}

TEST(ParamSlider, UpdateRecordWords) {
    TestSlider s(120.0f);
    s.position = 0.5f;
    std::uint16_t out[16];
    int pos = 0;
    s.appendSliderUpdate(true, out, &pos);
    ASSERT_EQ(pos, 9);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 120);
    // Positions travel as step numbers: 0.5 * 120 = 60.
    EXPECT_EQ(out[5], 60);
    EXPECT_EQ(out[7], 60);
}
