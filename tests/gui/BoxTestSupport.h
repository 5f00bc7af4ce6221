#pragma once
// Small trees for the box tests: a root with a window, leaves of a fixed
// preferred size, and a handler that records what it saw.

#include <functional>
#include <string>
#include <vector>

#include "gui/Box.h"
#include "gui/DrawBuffer.h"

namespace gui::test {

/// A leaf that prefers `w` x `h` and paints an opaque background.
inline void makeLeaf(Box& b, std::int64_t w, std::int64_t h, ARGB colour = 0xFF808080) {
    b.setPreferredSize(0, w);
    b.setPreferredSize(1, h);
    b.setBackgroundColour(colour);
}

/// A handler that runs a function and records each call.
struct Recorder : ControlFunctionBase {
    std::function<bool(EventWindow*)> body;
    std::vector<std::string>* log = nullptr;
    std::string name;
    bool result = false;
    bool call(EventWindow* w) override {
        if (log != nullptr)
            log->push_back(name);
        return body ? body(w) : result;
    }
};

/// A root that lays every child out in its preferred size at its offset.
struct TestRoot : RootBox {
    using RootBox::RootBox;
    int placements = 0;
    void layoutChildren(bool) override {
        ++placements;
        for (Box* c : childBoxes())
            layoutHelper(c, c->getPreferredSize());
    }
};

/// Moves the process-wide pointer.
inline void pointerAt(std::int64_t x, std::int64_t y) { inputState().pointerPos = Loc(x, y); }

} // namespace gui::test
