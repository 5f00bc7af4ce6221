// Event dispatch: descendant masks, delivery order, pointer target, hover,
// capture, the wheel gesture and context-menu entries.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "BoxTestSupport.h"
#include "platform/LastActivity.h"

namespace gui {
namespace {

using test::makeLeaf;
using test::pointerAt;
using test::Recorder;

// Delivers events through an EventWindow to a small tree of boxes and checks which handlers run,
// in which order, and what the window remembers afterwards. Two overlapping siblings lie under the
// pointer, and handle installs a Recorder that logs its name and returns a fixed result or runs a
// body given by the test. The tests follow the pointer target, hover and capture through handlers,
// box removal and destruction. The wheel gesture and the armed slider are shared outside the
// window, so SetUp resets scrolling before each test.
struct Events : ::testing::Test {
    // Declared before the boxes and so destroyed after them: a box that is removed or destroyed is
    // also taken out of the window's hover and capture.
    EventWindow window;
    test::TestRoot root{&window};
    Box a, b; // overlapping siblings at the origin
    std::vector<std::string> log;
    // Boxes keep the plain address of their handler. Holding each Recorder through a unique_ptr
    // keeps that address valid when the vector grows.
    std::vector<std::unique_ptr<Recorder>> handlers;

    void SetUp() override {
        root.setBackgroundColour(0xFF000000);
        makeLeaf(a, 50, 50);
        makeLeaf(b, 50, 50);
        root.addChild(&a);
        root.addChild(&b);
        root.layout(Dim(100, 100));
        pointerAt(10, 10);
        interruptScrolling(0);
    }
    // Returns the Recorder so that a test can set its body, which then decides the result. The
    // name is logged before the body runs, so a handler that throws still appears in the log.
    Recorder& handle(Box& box, int kind, const char* name, bool result) {
        handlers.push_back(std::make_unique<Recorder>());
        Recorder& r = *handlers.back();
        r.log = &log;
        r.name = name;
        r.result = result;
        box.setHandler(kind, &r);
        return r;
    }
};

TEST_F(Events, DescendantMasksLeadToADeepHandler) {
    Box middle, leaf;
    makeLeaf(middle, 20, 20);
    makeLeaf(leaf, 10, 10);
    a.addChild(&leaf); // attached before its handler exists
    handle(leaf, EventKind::LeftRelease, "leaf", true);
    EXPECT_NE(a.getDescendantEventMask() & kindBit(EventKind::LeftRelease), 0u);
    // The mask has to travel the whole way up: the root is two levels above the leaf and passes an
    // event down only if its own mask shows the kind.
    EXPECT_NE(root.getDescendantEventMask() & kindBit(EventKind::LeftRelease), 0u);
    EXPECT_TRUE(window.deliver(root, EventKind::LeftRelease));
    EXPECT_EQ(log, std::vector<std::string>{"leaf"});
    // A kind nobody handles is refused at the root.
    EXPECT_FALSE(root.dispatch(EventKind::Home, &window));
}

TEST_F(Events, PointerKindsVisitEverySiblingKeyKindsStopAtTheFirst) {
    struct Case {
        int kind;
        std::vector<std::string> expected;
    };
    // b was added last and lies on top, so it's asked first. Both handlers consume the event: a
    // press still goes on to a, while Return ends at b.
    const Case cases[] = {{EventKind::LeftPress, {"b", "a"}}, {EventKind::Return, {"b"}}};
    for (const Case& c : cases) {
        log.clear();
        handle(a, c.kind, "a", true);
        handle(b, c.kind, "b", true);
        EXPECT_TRUE(window.deliver(root, c.kind));
        EXPECT_EQ(log, c.expected) << c.kind;
    }
}

TEST_F(Events, TargetIsTheTopmostBoxUnderThePointerAndClimbs) {
    Box* seenByA = nullptr;
    Box* seenByB = nullptr;
    Box* seenByRoot = nullptr;
    // The target exists only during delivery, so each handler stores what it sees. Returning false
    // lets the event travel on to the siblings and the root.
    handle(a, EventKind::LeftPress, "a", false).body = [&](EventWindow* w) {
        seenByA = w->pointerTarget();
        return false;
    };
    handle(b, EventKind::LeftPress, "b", false).body = [&](EventWindow* w) {
        seenByB = w->pointerTarget();
        return false;
    };
    handle(root, EventKind::LeftPress, "root", false).body = [&](EventWindow* w) {
        seenByRoot = w->pointerTarget();
        return false;
    };
    window.deliver(root, EventKind::LeftPress);
    // b is visited first and becomes the target. When b is done the target moves up to its parent,
    // so a, visited next, already finds the root there.
    EXPECT_EQ(seenByB, &b);
    EXPECT_EQ(seenByA, &root); // the target already exists and has climbed
    EXPECT_EQ(seenByRoot, &root);
    EXPECT_EQ(window.pointerTarget(), nullptr); // the window clears it

    // A pointer-transparent box never becomes the target; its child can.
    Box child;
    makeLeaf(child, 10, 10);
    b.addChild(&child);
    child.setSize(Dim(10, 10)); // a plain box does not place its children
    b.setPointerTransparent(true);
    Box* seenByChild = nullptr;
    handle(child, EventKind::LeftPress, "child", false).body = [&](EventWindow* w) {
        seenByChild = w->pointerTarget();
        return false;
    };
    pointerAt(5, 5);
    window.deliver(root, EventKind::LeftPress);
    EXPECT_EQ(seenByChild, &child);
    EXPECT_EQ(seenByB, &b); // climbed from its child
    pointerAt(30, 30);      // over b's area but not over its child
    window.deliver(root, EventKind::LeftPress);
    // b's handler still runs, but with the child missed and b transparent there is no target yet.
    // That leaves a free to become it.
    EXPECT_EQ(seenByB, nullptr);
    EXPECT_EQ(seenByA, &a);
}

TEST_F(Events, ThrowingHandlerIsNotConsumedAndNamed) {
    handle(a, EventKind::Return, "a", true);
    handle(b, EventKind::Return, "b", true).body = [](EventWindow*) -> bool {
        throw std::runtime_error("broken");
    };
    clearLastErrorText();
    // The error counter runs on across tests, so only the difference is compared.
    const auto failures = errorCount.load();
    EXPECT_TRUE(window.deliver(root, EventKind::Return)); // a still takes it
    EXPECT_EQ(lastErrorText(), "Widget message handler");
    EXPECT_EQ(errorCount.load(), failures + 1);
    // Return normally stops at the first box that consumes it. The log reaches a because the
    // exception made b count as not having consumed the event.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST_F(Events, HoverFollowsConsumedMovesAndDropsOnUnconsumedOnes) {
    ControlFunction<Box> hoverA(&a, &Box::updateHover);
    a.setHandler(EventKind::PointerMove, &hoverA);
    a.setHandler(EventKind::Escape, &hoverA);
    a.setBackgroundColour(0xFF0000FF, StyleFlag::Hovered, false);
    // b covers a at the pointer position, so it goes first to make a the topmost box there.
    root.removeChild(&b);
    root.layout(Dim(100, 100));

    EXPECT_TRUE(window.deliver(root, EventKind::PointerMove));
    EXPECT_EQ(window.hoverBox(), &a);
    EXPECT_TRUE(a.isHoveredFlag());
    EXPECT_NE(a.getStyleFlags() & StyleFlag::Hovered, 0u);
    EXPECT_EQ(a.getEffectiveBackground(), 0xFF0000FFu);

    // No handler consumes this move, and that alone must clear the hover and the style flag that
    // came with it.
    pointerAt(80, 80); // off every box but the root
    EXPECT_FALSE(window.deliver(root, EventKind::PointerMove));
    EXPECT_EQ(window.hoverBox(), nullptr);
    EXPECT_EQ(a.getStyleFlags() & StyleFlag::Hovered, 0u);
}

TEST_F(Events, CaptureNeedsTargetOrHoverAndIsDroppedWhenAllowed) {
    bool captured = false;
    handle(b, EventKind::LeftPress, "b", true).body = [&](EventWindow* w) {
        captured = b.capturePointer(w);
        return true;
    };
    // Outside a delivery there is no target, and nothing is hovered, so the request is refused.
    EXPECT_FALSE(a.capturePointer(&window)); // neither target nor hover
    window.deliver(root, EventKind::LeftPress);
    EXPECT_TRUE(captured);
    EXPECT_EQ(window.captureBox(), nullptr); // a plain box lets it go after the event

    // Refuses to give up the capture, which makes it outlast the event; b above lost its capture
    // as soon as delivery ended.
    struct Keeper : Box {
        bool mayReleaseCapture() override { return false; }
    } keeper;
    makeLeaf(keeper, 10, 10);
    root.addChild(&keeper);
    root.layout(Dim(100, 100));
    // Hover is enough to allow a capture, so no event has to be under way.
    window.setHoverBox(&keeper);
    EXPECT_TRUE(keeper.capturePointer(&window));
    window.deliver(root, EventKind::LeftPress);
    EXPECT_TRUE(keeper.hasPointerCapture(&window));
    EXPECT_FALSE(b.capturePointer(&window)); // someone else holds it
}

TEST_F(Events, RemovedOrDestroyedBoxesLeaveTheWindow) {
    struct Keeper : Box {
        bool mayReleaseCapture() override { return false; }
    };
    auto dying = std::make_unique<Keeper>();
    Box inner;
    makeLeaf(*dying, 10, 10);
    makeLeaf(inner, 5, 5);
    root.addChild(dying.get());
    dying->addChild(&inner);
    root.layout(Dim(100, 100));

    // In the middle of a gesture: b hovered and capturing, inner the target.
    window.setHoverBox(&inner);
    ASSERT_TRUE(inner.capturePointer(&window));
    // The gesture owner and the armed slider are plain pointers outside the window. They must be
    // cleared too when the box leaves, or they would outlive it.
    wheelState().gestureOwner[1] = &inner;
    armedSlider() = &inner;
    root.removeChild(dying.get()); // inner leaves with its parent
    EXPECT_EQ(window.hoverBox(), nullptr);
    EXPECT_EQ(window.captureBox(), nullptr);
    EXPECT_EQ(wheelState().gestureOwner[1], nullptr);
    EXPECT_EQ(armedSlider(), nullptr);

    root.addChild(dying.get());
    root.layout(Dim(100, 100));
    window.setHoverBox(dying.get());
    ASSERT_TRUE(dying->capturePointer(&window));
    // Destroyed while still attached, hovered and capturing. The box has to detach itself from its
    // parent and the window, and its child loses the parent but lives on.
    dying.reset();
    EXPECT_EQ(window.hoverBox(), nullptr);
    EXPECT_EQ(window.captureBox(), nullptr);
    EXPECT_EQ(inner.parentBox(), nullptr);
    EXPECT_EQ(root.childBoxes(), (std::vector<Box*>{&a, &b}));
    // Later events reach no freed box.
    EXPECT_FALSE(window.deliver(root, EventKind::PointerMove));
}

TEST_F(Events, WheelGestureEndsBeyondTwentyPixels) {
    struct Case {
        std::int64_t dx, dy;
        bool kept;
    };
    // The limit is the straight-line distance, and exactly 20 still counts as inside. An offset of
    // 12 and 16 gives the root of 144 + 256, which is 20, so the gesture is kept; 21 in one
    // direction ends it.
    const Case cases[] = {{20, 0, true}, {12, 16, true}, {21, 0, false}, {0, -21, false}};
    for (const Case& c : cases) {
        pointerAt(10, 10);
        interruptScrolling(0);
        window.deliverWheel(root, 0.0f, 1.0f, false);
        // The owner is set by hand so that the test can see whether the gesture survives the
        // pointer's move.
        wheelState().gestureOwner[1] = &a;
        pointerAt(10 + c.dx, 10 + c.dy);
        interruptScrolling(1);
        EXPECT_EQ(wheelState().gestureOwner[1] == &a, c.kept) << c.dx << "," << c.dy;
        // This second kind of interrupt changes nothing here, whether the owner was kept or
        // already dropped.
        interruptScrolling(2);
        EXPECT_EQ(wheelState().gestureOwner[1] == &a, c.kept);
    }
    interruptScrolling(0);
    EXPECT_FALSE(wheelState().scrollStart.isValid());
    testing::internal::CaptureStderr();
    interruptScrolling(7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown ScrollInterrupt\n");
}

TEST_F(Events, CursorKindNeedsAHandlerTable) {
    // Without any handler the box ignores the cursor kind and still reports 0. The handler added
    // below makes the same call take effect.
    a.setCursorKind(3);
    EXPECT_EQ(a.getCursorKind(), 0);
    handle(a, EventKind::PointerMove, "a", false);
    const int checks = window.pointerChecks();
    a.setCursorKind(3);
    EXPECT_EQ(a.getCursorKind(), 3);
    // A changed cursor kind makes the window check the pointer again, so it needn't wait for the
    // next move.
    EXPECT_GT(window.pointerChecks(), checks);
}

// Stands in for the menu and records which entries were registered and for which box it was
// opened.
struct FakeMenu : ContextMenuAccess {
    std::vector<int> registered;
    Box* openedFor = nullptr;
    void registerEntry(Box*, int entry, int) override { registered.push_back(entry); }
    void openFor(Box* box, const Loc&) override { openedFor = box; }
};

TEST_F(Events, ContextMenuOpensOnlyWithoutAForeignCapture) {
    FakeMenu menu;
    int runs = 0;
    b.addContextMenuEntry(
        &menu, 2, [&] { ++runs; }, [](int, int arg) { return arg > 0; },
        [](int e) { return "entry " + std::to_string(e); }, 32);
    EXPECT_EQ(menu.registered, std::vector<int>{2});
    EXPECT_EQ(b.contextMenuLabel(2), "entry 2");
    EXPECT_EQ(b.contextMenuLabel(3), "");
    // The condition given above requires a positive argument, so entry 2 is disabled for 0. Entry
    // 4 was never added and has no condition, which counts as enabled.
    EXPECT_FALSE(b.isContextMenuEntryEnabled(2, 0));
    EXPECT_TRUE(b.isContextMenuEntryEnabled(4, 0));
    EXPECT_TRUE(b.runContextMenuEntry(2));
    EXPECT_EQ(runs, 1);

    struct Keeper : Box {
        bool mayReleaseCapture() override { return false; }
    } keeper;
    makeLeaf(keeper, 1, 1);
    root.addChild(&keeper);
    root.layout(Dim(100, 100));
    window.setHoverBox(&keeper);
    ASSERT_TRUE(keeper.capturePointer(&window));
    // The keeper holds the capture, so b must not open its menu although the pointer is over it.
    EXPECT_FALSE(window.deliver(root, EventKind::RightPress));
    EXPECT_EQ(menu.openedFor, nullptr);

    // Removing the keeper also ends its capture, and the same press now opens the menu for b.
    root.removeChild(&keeper);
    EXPECT_TRUE(window.deliver(root, EventKind::RightPress));
    EXPECT_EQ(menu.openedFor, &b);
}

} // namespace
} // namespace gui
