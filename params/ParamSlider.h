#pragma once
// The slider interface of the slider-like parameters, and the stepping rules
// shared by keys, step buttons, drags and the web interface.
//
// Positions run from 0 to 1. The interface's slider controls and the web input
// call stepBy and moveTo; both snap to the parameter's tick grid.

#include <cstdint>

class ParamSlider {
public:
    virtual ~ParamSlider() = default;

    /// The position of a value (5: current, 2: last loaded; see ValueParam::getValue).
    virtual float getPosition(int which) = 0;
    /// Whether the current value equals value `which`.
    virtual bool isAtValue(int which) = 0;
    /// Number of slider steps.
    virtual float getStepCount() = 0;
    /// Sets the value at a position.
    virtual void setPosition(float position) = 0;
    /// The normal step, drag grid and coarse step, in slider steps.
    virtual void getTickSpacing(std::int32_t& normalStep, std::int32_t& dragGrid,
                                std::int32_t& coarseStep) = 0;

    /// Steps by `delta`: mode 1 single positions, 2 coarse steps, other normal steps.
    void stepBy(int mode, float delta);
    /// Moves towards `position`: mode 0 drag grid, 1 fine drag, 2 coarse steps.
    void moveTo(int mode, float position);
    /// Appends the slider part of an update record: with `initial` the three
    /// spacings, then the step count and the current and loaded positions.
    void appendSliderUpdate(bool initial, std::uint16_t* out, int* pos);

    /// The step count last seen (-1: none yet) and the spacings cached for it.
    float cachedStepCount = -1.0f;
    std::int32_t normalStep = 1;
    std::int32_t dragGrid = 1;
    std::int32_t coarseStep = 10;

private:
    /// Reads the step count and refreshes the cached spacings when it changed.
    float refreshSpacing();
    void stepTo(float delta, int step);
};
