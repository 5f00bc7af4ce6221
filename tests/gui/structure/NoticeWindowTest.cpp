// The tray edition's start notice: its four texts, its text column placed
// under the close icon, and the close
// icon, which closes the window after the press only when it got the press.

#include <gtest/gtest.h>

#include "gui/Interface_Popup_VSX.h"
#include "gui/NullHost.h"
#include "platform/WindowHost.h"

namespace gui {
namespace {

std::string latin(const CodePoints& c) { return std::string(c.begin(), c.end()); }

class NoticeWindowTest : public ::testing::Test {
protected:
    NoticeWindowTest() {
        inputState() = InputState{};
        window = std::make_unique<NoticeWindow>(nullptr, &host, false);
        auto root = std::make_unique<Interface_Popup_VSX>(window.get(), nullptr, nullptr);
        notice = root.get();
        window->setRoot(std::move(root));
        host.nativeContent = {0, 0, 400, 200};
        window->open();
        notice->applyColours();
        window->frameTick();
    }
    ~NoticeWindowTest() override {
        window->destroy();
        window.reset();
    }
    /// The pointer over the drawn part of `b` (a transparent box takes the
    /// pointer only over what it draws).
    void pointAt(const Box& b) {
        const Rect& r = b.contentBoundsRect();
        static_cast<platform::HostEvents&>(*window).hostPointerMoved((r.x0() + r.x1()) / 2,
                                                                     (r.y0() + r.y1()) / 2);
        window->flushPointerMove();
    }

    NullHost host;
    std::unique_ptr<NoticeWindow> window;
    Interface_Popup_VSX* notice = nullptr;
};

TEST_F(NoticeWindowTest, ShowsItsTextsUnderTheCloseIcon) {
    EXPECT_EQ(latin(notice->brandLine.codePoints()), "Velta\xAE VSX");
    EXPECT_EQ(latin(notice->startLine.codePoints()), "Starting");
    EXPECT_EQ(latin(notice->trayLine.codePoints()), "in the system tray");
    EXPECT_EQ(latin(notice->hint.codePoints()), "(Right-)click the icon to open the interface");
    EXPECT_EQ(notice->titleBlock.childBoxes(),
              (std::vector<Box*>{&notice->brandLine, &notice->startLine, &notice->trayLine}));
    EXPECT_EQ(notice->textColumn.parentBox(), static_cast<Box*>(notice)) << "the text is placed";
    EXPECT_GT(notice->hint.getSize().x(), 0);
    EXPECT_EQ(notice->closeIcon.codePoint(), 0xF00Du);
}

TEST_F(NoticeWindowTest, TheCloseIconClosesTheWindowAfterThePressOnlyWhenItGetsThePress) {
    // Another box holds the capture: the press leaves the window open.
    Box other;
    pointAt(notice->closeIcon);
    window->grantCapture(&other);
    EXPECT_FALSE(notice->onClosePress(window.get()));
    static_cast<platform::HostEvents&>(*window).hostAfterInput();
    EXPECT_TRUE(window->isOpen());
    EventWindow::withdraw(&other);

    pointAt(notice->closeIcon);
    window->dispatchPointerEvent(EventKind::LeftPress);
    EXPECT_TRUE(window->isOpen()) << "not inside the press's own handlers";
    static_cast<platform::HostEvents&>(*window).hostAfterInput();
    EXPECT_FALSE(window->isOpen());
}

} // namespace
} // namespace gui
