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

/// A root that lays every child out at its offset, in `offer` when set and
/// else in the child's preferred size.
struct TestRoot : RootBox {
    using RootBox::RootBox;
    int placements = 0;
    Dim offer{kNoValue, kNoValue};
    void layoutChildren(bool) override {
        ++placements;
        for (Box* c : childBoxes())
            layoutHelper(c, offer.x() == kNoValue ? c->getPreferredSize() : offer);
    }
};

/// Counts the pixels that differ from `sentinel`, and their bounds.
inline int countChanged(const DrawBuffer& b, std::uint32_t sentinel, Rect* bounds = nullptr) {
    int n = 0;
    Rect r;
    for (std::int64_t y = 0; y < b.bufferHeight(); ++y)
        for (std::int64_t x = 0; x < b.bufferWidth(); ++x)
            if (b.pixelData()[y * b.bufferWidth() + x] != sentinel) {
                ++n;
                r.unite(Rect(x, x + 1, y, y + 1));
            }
    if (bounds != nullptr)
        *bounds = r;
    return n;
}

inline void fillAll(DrawBuffer& b, std::uint32_t value) {
    for (std::int64_t i = 0; i < b.bufferWidth() * b.bufferHeight(); ++i)
        b.pixelData()[i] = value;
}

/// Moves the process-wide pointer.
inline void pointerAt(std::int64_t x, std::int64_t y) { inputState().pointerPos = Loc(x, y); }

} // namespace gui::test
