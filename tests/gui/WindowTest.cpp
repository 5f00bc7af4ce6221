// The window object on the null host: geometry at opening, the frame, the
// input translation (keys, presses, drags, the hidden cursor, long press,
// paste) and the presentation states.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BoxTestSupport.h"
#include "gui/InterfaceRoot.h"
#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "platform/WindowHost.h"

namespace gui {
namespace {

namespace HostKey = platform::HostKey;
using test::Recorder;

// Opens the window to the tests: the overridden hooks count calls or hand out `settings`, and
// events() returns the window as the interface through which the host reports input and state
// changes.
struct TestWindow : QK_Window {
    TestWindow(platform::WindowHost* h) : QK_Window(nullptr, h, true) {}
    int dpiChanges = 0;
    int maximisedChanges = 0;
    PresentationSettings settings;
    void onDpiChanged() override { ++dpiChanges; }
    void onMaximizedChanged() override { ++maximisedChanges; }
    PresentationSettings presentationSettings() override { return settings; }
    platform::HostEvents& events() { return *this; }
    // Writable, so that a test can falsify the recorded times.
    FrameTiming& timingRecord() { return timing_; }
};

/// A box over the root's top-left 100 x 100 that logs every kind it gets.
struct Target : Box {
    std::vector<int> kinds;
    // Sized once in the constructor and never grown afterwards: setHandler is given pointers to
    // the elements, which a reallocation would leave dangling.
    std::vector<Recorder> handlers;
    std::vector<int> declined; // kinds it does not consume
    Target() {
        handlers.resize(EventKind::Count);
        for (int k = 0; k < EventKind::Count; ++k) {
            // Captures `this`, so a Target must stay where it was built. The result tells the
            // window whether the event was consumed: true unless the kind is listed in `declined`.
            handlers[k].body = [this, k](EventWindow*) {
                kinds.push_back(k);
                return std::find(declined.begin(), declined.end(), k) == declined.end();
            };
            setHandler(k, &handlers[k]);
        }
        test::makeLeaf(*this, 100, 100);
    }
};

// The window owns the root, while the fixture owns `holder` and the target and links them in by
// raw pointer. They must therefore be unlinked before either side goes away.
struct Window : ::testing::Test {
    NullHost host;
    std::unique_ptr<TestWindow> window;
    Target* target = nullptr;

    void SetUp() override {
        // The input state is shared by all windows, so keys or buttons left down by an earlier
        // test would otherwise carry over.
        inputState() = InputState{};
        window = std::make_unique<TestWindow>(&host);
        auto root = std::make_unique<InterfaceRoot>(window.get());
        targetBox = std::make_unique<Target>();
        target = targetBox.get();
        holder.addChild(target);
        holder.setSizePolicy(0, 0);
        root->addChild(&holder);
        // This minimum is what the geometry tests count on: no window gets narrower than 400 here.
        root->setMinSize(Dim(400, 300));
        window->setRoot(std::move(root));
    }
    // Also called in the middle of tests that rebuild the fixture for each case. `holder` must
    // leave the old root before SetUp adds it to a new one, and the target must leave `holder`
    // before SetUp replaces it. The root is still reachable after destroy() because it lives as
    // long as the window object.
    void TearDown() override {
        window->destroy();
        window->rootInterface()->removeChild(&holder);
        holder.removeChild(target);
    }
    // Two frames, because a frame that resizes the window draws nothing and leaves the drawing to
    // the next. The log is cleared last, so a test sees only the events it causes itself.
    void openAndDraw() {
        window->open();
        window->frameTick();
        window->frameTick();
        target->kinds.clear();
    }
    // Passes the complete state, not a change: the window compares it with the previous one and
    // sends an event for each difference. The bytes form pairs for Alt, Shift and Ctrl, of which
    // only the first is used here.
    void modifiers(bool alt, bool shift, bool ctrl) {
        const std::uint8_t b[6] = {alt, 0, shift, 0, ctrl, 0};
        window->dispatchModifiers(b);
    }
    // The flush delivers the move within this call, so a test can read the target's log right
    // after it without running a frame.
    void pointerAt(std::int64_t x, std::int64_t y) {
        window->events().hostPointerMoved(x, y);
        window->flushPointerMove();
    }

    Box holder;
    std::unique_ptr<Target> targetBox;
};

TEST_F(Window, AScaleTwoScreenDoublesTheStoredFrameOnce) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // The framework has already run SetUp once, so each round tears down first; the
        // framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        host.scale = scale;
        // Large enough that the doubled frame, 1600 x 1200 at (200, 100), still fits and no
        // clamping blurs the result.
        host.screenRect = {0, 0, 4000, 3000};
        // Position and size are stored before open(), which is where they are scaled and fitted.
        window->position = Loc(100, 50);
        window->frameSize = Dim(800, 600);
        window->open();
        EXPECT_EQ(window->position, Loc(100 * scale, 50 * scale));
        EXPECT_EQ(window->frameSize, Dim(800 * scale, 600 * scale));
        EXPECT_EQ(window->dpiChanges, scale == 2 ? 1 : 0);
        EXPECT_EQ(window->metrics().dotsPerInch(), 96 * scale);
    }
}

TEST_F(Window, TheStoredFrameIsKeptOnTheScreenButNeverBelowTheMinimum) {
    struct Case {
        // The width is cut to the screen first and then raised to the minimum: 800 on a screen of
        // 300 becomes 300, then 400. The position follows from that width: 1000 + 800 passes 1280,
        // so x becomes 1280 - 800 = 480, and a result below 0 becomes 0.
        std::int64_t storedX, storedWidth, screenWidth, x, width;
    } cases[] = {
        {100, 800, 1280, 100, 800},  // fits
        {100, 2000, 1280, 0, 1280},  // cut to the screen
        {100, 800, 300, 0, 400},     // never below the root's minimum of 400
        {1000, 800, 1280, 480, 800}, // moved left to end at the screen's edge
        {-50, 800, 1280, 0, 800},    // not past the left edge
    };
    for (const Case& c : cases) {
        // Puts both stored values in one number: x 100 and width 2000 show as 1002000.
        SCOPED_TRACE(c.storedX * 10000 + c.storedWidth);
        TearDown();
        // Replaced between the two calls, so the old window is destroyed against the host it used
        // and the new case starts with an empty list of frames.
        host = NullHost{};
        SetUp();
        host.screenRect = {0, 0, c.screenWidth, 800};
        window->position = Loc(c.storedX, 10);
        window->frameSize = Dim(c.storedWidth, 500);
        window->open();
        EXPECT_EQ(window->position.x(), c.x);
        EXPECT_EQ(window->frameSize.x(), c.width);
        ASSERT_FALSE(host.frames.empty());
        EXPECT_EQ(host.frames.front().width, c.width); // the native frame follows
    }
}

TEST_F(Window, AFrameThatGrowsTheWindowDrawsNothingButIsTimed) {
    host.nativeFrame = {0, 0, 420, 330}; // 20 by 30 of borders
    host.nativeContent = {0, 0, 400, 300};
    window->frameSize = Dim(420, 330);
    window->position = Loc(0, 0);
    openAndDraw();
    ASSERT_EQ(window->clientSize, Dim(400, 300));
    const int presents = host.presents;
    const int index = window->timing().writeIndex;

    // The new minimum concerns the content; the native frame adds its borders, 500 + 20 = 520 and
    // 350 + 30 = 380.
    window->rootInterface()->setMinSize(Dim(500, 350)); // the interface needs more room
    // True means that the frame went into resizing: nothing is presented, yet the timing index
    // moves on and the client size is already the new one.
    EXPECT_TRUE(window->frameTick());
    EXPECT_EQ(host.presents, presents);
    EXPECT_EQ(window->timing().writeIndex, index + 1);
    EXPECT_EQ(window->clientSize, Dim(500, 350));
    EXPECT_EQ(host.frames.back().width, 520);
    EXPECT_EQ(host.frames.back().height, 380);

    EXPECT_FALSE(window->frameTick()); // the next frame draws at the new size
    EXPECT_EQ(host.presents, presents + 1);
    EXPECT_EQ(window->pixelBuffer()->bufferWidth(), 500);
}

TEST_F(Window, FrameTimesWrapAfter256AndANegativeIdleIsNotRecorded) {
    openAndDraw();
    const int start = window->timing().writeIndex;
    for (int i = 0; i < 256; ++i)
        window->frameTick();
    // Returning to the same index after 256 frames shows a ring of 256 entries, so `writeIndex` is
    // a slot and not a count of frames.
    EXPECT_EQ(window->timing().writeIndex, start);
    // The idle time runs from the end of the last frame to now, so an end in the future makes it
    // negative. The frame still runs, but the index stays put.
    window->timingRecord().frameEnd = std::numeric_limits<std::int64_t>::max() / 2; // in the future
    window->frameTick();
    EXPECT_EQ(window->timing().writeIndex, start);
}

TEST_F(Window, KeysWithModifiersSendTheirKinds) {
    openAndDraw();
    // `kinds` is what the target receives and `handled` what dispatchKeyDown returns. The two are
    // independent: Ctrl+S sends nothing but counts as handled, while a plain A sends nothing and
    // is not handled.
    struct Case {
        bool alt, shift, ctrl;
        int key;
        std::vector<int> kinds;
        bool handled;
    } cases[] = {
        {false, false, true, HostKey::S, {}, true},  // Ctrl+S: nothing
        {true, false, true, HostKey::S, {29}, true}, // Ctrl+Alt+S
        {true, false, true, HostKey::P, {28}, true},
        {false, true, true, HostKey::Equal, {50}, true},
        {false, false, true, HostKey::Equal, {}, true},
        {false, true, true, HostKey::KeypadMinus, {49}, true},
        {false, false, true, HostKey::A, {EventKind::SelectAll}, true},
        {false, false, true, HostKey::V, {EventKind::PasteRequest}, true},
        {true, false, true, HostKey::V, {}, true},
        // Text editing takes Ctrl with Backspace, Home, End and the arrows.
        {false, false, true, HostKey::Backspace, {EventKind::Backspace}, true},
        {false, false, true, HostKey::Left, {EventKind::Left}, true},
        {false, false, true, HostKey::End, {EventKind::End}, true},
        {true, false, false, HostKey::Left, {46}, true},
        {true, false, false, HostKey::Return, {48}, true},
        {true, false, false, HostKey::A, {}, true}, // Alt+letter: nothing, and not typed
        {false, false, false, HostKey::A, {}, false},
        {false, false, false, HostKey::Return, {EventKind::Return}, true},
        {false, false, false, HostKey::Up, {EventKind::Up}, true},
        {false, false, false, HostKey::Escape, {EventKind::Escape}, true},
        {false, false, false, HostKey::F11, {}, true},
        {false, false, false, HostKey::Other, {}, false},
    };
    for (const Case& c : cases) {
        // The three modifier bits fit below the factor 8: dividing by 8 gives the key, and a
        // remainder of 5 means Alt (4) with Ctrl (1).
        SCOPED_TRACE(c.key * 8 + c.alt * 4 + c.shift * 2 + c.ctrl);
        // Changing the modifiers sends events of its own, such as CtrlDown, so the log is cleared
        // after this and before the key.
        modifiers(c.alt, c.shift, c.ctrl);
        target->kinds.clear();
        EXPECT_EQ(window->dispatchKeyDown(c.key), c.handled);
        EXPECT_EQ(target->kinds, c.kinds);
        // Releases everything, so that the next case does not start with this one's modifiers
        // held.
        modifiers(false, false, false);
    }
}

TEST_F(Window, ModifierChangesAndTypedCharacters) {
    openAndDraw();
    modifiers(false, true, true);
    // Shift stays down and sends nothing. Within one call the changes come in the order Alt,
    // Shift, Ctrl, whether up or down: here AltDown, then CtrlUp.
    modifiers(true, true, false);
    modifiers(false, false, false);
    EXPECT_EQ(target->kinds, (std::vector<int>{EventKind::ShiftDown, EventKind::CtrlDown,
                                               EventKind::AltDown, EventKind::CtrlUp,
                                               EventKind::AltUp, EventKind::ShiftUp}));
    target->kinds.clear();
    // The key alone marks Ctrl as down, without a modifier report; the report after the check
    // releases it again.
    window->dispatchKeyDown(59); // left Ctrl as a key
    EXPECT_EQ(target->kinds, std::vector<int>{EventKind::CtrlDown});
    modifiers(false, false, false);

    target->kinds.clear();
    window->dispatchCharacter('a');
    window->dispatchCharacter(9); // a control character is not typed
    EXPECT_EQ(target->kinds, std::vector<int>{EventKind::Character});
    EXPECT_EQ(inputState().lastChar, static_cast<std::uint32_t>('a'));
    // With Ctrl held a character is not typed. The log is cleared afterwards because this call
    // itself sends CtrlDown.
    modifiers(false, false, true);
    target->kinds.clear();
    window->dispatchCharacter('b');
    EXPECT_TRUE(target->kinds.empty());
}

TEST_F(Window, PressesDragsAndTheHiddenCursor) {
    openAndDraw();
    // The pointer has to be over the target first, or the press would not reach it.
    pointerAt(50, 50);
    target->kinds.clear();
    EXPECT_TRUE(window->dispatchPointerEvent(EventKind::LeftPress));
    // A second press of a button already down is refused and must not reach the target again.
    EXPECT_FALSE(window->dispatchPointerEvent(EventKind::LeftPress)); // no release between
    EXPECT_EQ(std::count(target->kinds.begin(), target->kinds.end(), EventKind::LeftPress), 1);

    // A drag move nobody takes is followed at once by a plain move.
    target->declined = {EventKind::LeftDrag};
    target->kinds.clear();
    pointerAt(60, 60);
    EXPECT_EQ(target->kinds, (std::vector<int>{EventKind::LeftDrag, EventKind::PointerMove}));

    // A widget hides the cursor: the pointer is held where it was.
    setCursorHidden(true);
    EXPECT_TRUE(host.cursorHidden);
    target->declined.clear();
    target->kinds.clear();
    // The target takes drags again, so no plain move follows. The drag is delivered first, and
    // then the pointer is warped back to 60, its place before this move.
    pointerAt(70, 70);
    EXPECT_EQ(target->kinds, std::vector<int>{EventKind::LeftDrag});
    ASSERT_EQ(host.warps.size(), 1u);
    EXPECT_EQ(host.warps[0].x, 60);
    target->kinds.clear();
    // Were this move delivered, the step back from 70 to 60 would undo the drag just made.
    pointerAt(60, 60); // the move the warp made
    EXPECT_TRUE(target->kinds.empty());

    // The last release shows the cursor and moves the pointer first.
    target->kinds.clear();
    EXPECT_TRUE(window->dispatchPointerEvent(EventKind::LeftRelease));
    EXPECT_EQ(target->kinds, (std::vector<int>{EventKind::PointerMove, EventKind::LeftRelease}));
    EXPECT_FALSE(host.cursorHidden);
    // A release without a press is refused, just like a repeated press.
    EXPECT_FALSE(window->dispatchPointerEvent(EventKind::LeftRelease)); // never pressed
}

TEST_F(Window, AStillPressBecomesALongPressAfterAboutASecond) {
    openAndDraw();
    pointerAt(50, 50);
    // Taken before the press, so the measured wait can only come out longer than the real one,
    // never shorter.
    const auto start = std::chrono::steady_clock::now();
    window->dispatchPointerEvent(EventKind::LeftPress);
    // Drops the press itself, since the loop below waits for the log to become non-empty.
    target->kinds.clear();
    // The limit of five seconds ends the loop if no long press comes; the comparison after it then
    // fails instead of the test hanging.
    while (target->kinds.empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The long press arrives through work posted to the host, so sleeping is not enough: the
        // posted work has to be run on this thread.
        host.runPosted();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(target->kinds, std::vector<int>{EventKind::LongPress});
    // Somewhat below the nominal 1000, which leaves room for a countdown that runs in coarse
    // steps.
    EXPECT_GE(waited, std::chrono::milliseconds(850));
    // Needed before the next press, which would be refused while the button counts as down.
    window->dispatchPointerEvent(EventKind::LeftRelease);

    // A flushed move disarms it.
    window->dispatchPointerEvent(EventKind::LeftPress);
    // 1000 is the full countdown just after a press; -1 means that none is running.
    EXPECT_EQ(window->longPressCountdown(), 1000);
    pointerAt(55, 55);
    EXPECT_EQ(window->longPressCountdown(), -1);
}

TEST_F(Window, PastedLineEndsBecomeLineFeeds) {
    struct Case {
        std::string clipboard;
        std::vector<std::uint32_t> text;
    } cases[] = {
        {"a\r\nb", {'a', 10, 'b'}},
        {"a\rb", {'a', 10, 'b'}},
        {"ab\r", {'a', 'b'}},                 // a carriage return at the end is dropped
        {"\xC3\xA9\xE2\x82\xAC", {0xE9}},     // UTF-8 decoded; beyond 8 bits dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        host.clipboard = c.clipboard;
        std::vector<std::uint32_t> text;
        // The result is the number of characters added, counted after conversion: "a\r\nb" is four
        // bytes but gives 3, because the pair becomes a single line feed.
        EXPECT_EQ(window->pasteInto(text, 100, 100, 0), static_cast<int>(c.text.size()));
        EXPECT_EQ(text, c.text);
    }
    // A clipboard without text adds nothing, which is different from an empty string held in it.
    host.clipboard.reset();
    std::vector<std::uint32_t> text{'x'};
    EXPECT_EQ(window->pasteInto(text, 100, 100, 0), 0);
    // The way back encodes as UTF-8, so 0xE9 becomes the two bytes C3 A9. It also fills the
    // clipboard that was just reset, which the next line dereferences.
    window->copyToClipboard({'a', 0xE9});
    EXPECT_EQ(*host.clipboard, "a\xC3\xA9");
}

// ---------------------------------------------------------- presentation

TEST_F(Window, StartingMinimisedKeepsTheChosenPresentationForLater) {
    // With both set, minimising wins for now and the maximised state is remembered in
    // `stateBeforeHide`.
    window->settings.startMinimised = true;
    window->settings.maximised = true;
    window->open();
    EXPECT_EQ(window->states.state, WindowState::Hidden);
    EXPECT_EQ(window->states.stateBeforeHide, WindowState::Maximised);
    ASSERT_FALSE(host.nativeActions.empty());
    EXPECT_EQ(host.nativeActions.back(), platform::NativeAction::Minimise);
    const std::size_t actions = host.nativeActions.size();
    // The host reports a restore that has already happened, so the window only updates its own
    // state; the count of actions must not grow.
    window->events().hostRestored();
    EXPECT_EQ(window->states.state, WindowState::Maximised);
    EXPECT_EQ(host.nativeActions.size(), actions); // no native action of its own
}

TEST_F(Window, NativeZoomAndFullScreenAreFollowed) {
    openAndDraw();
    ASSERT_EQ(window->states.state, WindowState::Normal);
    // The resize event carries only a size, so the host's flag has to be set before it for the
    // window to notice the zoom.
    host.maximised = true;
    window->events().hostResized(1200, 800);
    EXPECT_EQ(window->states.state, WindowState::Maximised);
    host.maximised = false; // un-zoomed with the native control
    window->events().hostResized(1000, 1000);
    EXPECT_EQ(window->states.state, WindowState::Normal);

    window->events().hostFullScreen(platform::FullScreenPhase::WillEnter);
    window->events().hostFullScreen(platform::FullScreenPhase::Entered);
    EXPECT_EQ(window->states.state, WindowState::FullScreen);
    // `otherState` keeps the state to return to, which is why leaving full screen below ends in
    // Normal.
    EXPECT_EQ(window->states.otherState, WindowState::Normal);
    EXPECT_FALSE(window->windowed);
    window->events().hostFullScreen(platform::FullScreenPhase::WillExit);
    window->events().hostFullScreen(platform::FullScreenPhase::Left);
    EXPECT_EQ(window->states.state, WindowState::Normal);
    EXPECT_TRUE(window->windowed);
    // The flag must be down again once the transition is over.
    EXPECT_FALSE(window->bordersChanging);
}

TEST_F(Window, AHiddenMaximisedWindowComesBackMaximised) {
    window->settings.maximised = true;
    window->open();
    ASSERT_EQ(window->states.state, WindowState::Maximised);
    window->hide(true, false);
    EXPECT_EQ(window->states.state, WindowState::Hidden);
    // Here the program itself brings the window back, so unlike after hostRestored() it has to ask
    // the host for the native Maximise.
    window->restoreState(true);
    EXPECT_EQ(window->states.state, WindowState::Maximised);
    EXPECT_EQ(host.nativeActions.back(), platform::NativeAction::Maximise);
}

TEST_F(Window, TheCloseButtonClosesWithoutAWarningToAsk) {
    openAndDraw();
    // Closing hides the native window and leaves the object alive; TearDown still calls destroy()
    // on it, so that has to work on a closed window too.
    window->events().hostCloseRequested();
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(host.nativeActions.back(), platform::NativeAction::Hide);
}

} // namespace
} // namespace gui
