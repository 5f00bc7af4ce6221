#pragma once
// A small interface for the control tests: a window on the null host whose
// frame runs the model's parameter step, a root that offers the shared
// bubble, keypad and context menu, a column the widgets are placed in, and
// helpers that press, type and move through the window's own entry points
// (keys by the host's codes).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/Model.h"
#include "gui/InterfaceServices.h"
#include "gui/InterfaceRoot.h"
#include "gui/NullHost.h"
#include "gui/OrderedMultiBox.h"
#include "gui/QK_Window.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Keypad.h"
#include "gui/controls/Slider.h"
#include "params/ParSet.h"
#include "platform/WindowHost.h"

namespace gui::test {

namespace HostKey = platform::HostKey;

/// Records what the context menu was asked.
struct FakeMenu : ContextMenuAccess {
    std::vector<std::pair<Box*, int>> entries;
    Box* open = nullptr;
    void registerEntry(Box* box, int entry, int) override { entries.emplace_back(box, entry); }
    void openFor(Box* box, const Loc&) override { open = box; }
    Box* openBox() const override { return open; }
};

/// The layer popups and floating boxes are put in: it spans the root and
/// lays each shown floating child out at its preferred size where its offset
/// puts it, shifted back inside the layer.
struct PopupLayer : OverlayBox {
    PopupLayer() { setPointerTransparent(true); }
};

/// The root of the test interface: it owns the column, the bubble and the
/// keypad (built once the root carries its context).
struct TestInterface : InterfaceRoot, InterfaceServices {
    /// Ctrl+V asks the window for the clipboard, as the interface root does.
    explicit TestInterface(QK_Window* w) : InterfaceRoot(w), window(w) {
        setHandler(EventKind::PasteRequest, &pasteRequest);
    }
    TextFloater* getTextFloater() override { return floater.get(); }
    Keypad* getKeypad() override { return keypad.get(); }
    ContextMenuAccess* getContextMenu() override { return &menu; }
    SliderFloater* getSliderFloater() override { return sliderFloater.get(); }
    Box* getOverlayLayer() override { return &popups; }
    ~TestInterface() override {
        column.removeAllChildren();
        sliderFloater.reset();
        keypad.reset();
        floater.reset();
    }

    OrderedMultiBox column{1};
    std::unique_ptr<TextFloater> floater;
    std::unique_ptr<Keypad> keypad;
    std::unique_ptr<SliderFloater> sliderFloater;
    PopupLayer popups;
    FakeMenu menu;
    QK_Window* window;
    struct PasteRequest : ControlFunctionBase {
        QK_Window** w;
        explicit PasteRequest(QK_Window** window) : w(window) {}
        bool call(EventWindow*) override {
            (*w)->requestPaste();
            return true;
        }
    } pasteRequest{&window};
};

/// A window whose frame runs the model's parameter step.
struct ControlsWindow : QK_Window {
    ControlsWindow(platform::WindowHost* h, Model* m) : QK_Window(m, h, false), owner(m) {}
    void processModelChanges() override {
        if (owner != nullptr)
            owner->processParamChanges();
    }
    Model* owner;
};

/// Gives `window` a test interface as its root (the window owns it).
inline TestInterface* attachTestInterface(QK_Window& window) {
    auto owner = std::make_unique<TestInterface>(&window);
    owner->initRoot(nullptr, nullptr, owner.get());
    TestInterface* root = owner.get();
    window.setRoot(std::move(owner));
    return root;
}

class ControlsFixture : public ::testing::Test {
protected:
    ControlsFixture() : set(nullptr, &model, ParSet::TreeBuilder{}) {
        inputState() = InputState{};
        model.paramSet = &set;
        window = std::make_unique<ControlsWindow>(&host, &model);
        root = attachTestInterface(*window);
        root->floater = std::make_unique<TextFloater>(root);
        root->keypad = std::make_unique<Keypad>(root);
        root->column.setSizePolicy(0, 0);
        root->addChild(&root->column);
        root->addChild(root->floater.get());
        root->sliderFloater = std::make_unique<SliderFloater>(root);
        root->addChild(&root->sliderFloater->box());
        root->addChild(&root->popups);
    }
    ~ControlsFixture() override {
        widgets.clear();
        window->destroy();
        window.reset();
        activeTextBox() = nullptr;
        model.paramSet = nullptr;
    }

    /// Registers a parameter with the set (which owns it).
    template <typename P> P* add(P* p) {
        set.registerParam(p, counter);
        return p;
    }
    /// Keeps a widget alive and places it in the column.
    template <typename W> W* place(std::unique_ptr<W> w) {
        W* raw = w.get();
        root->column.addChild(raw);
        widgets.push_back(std::move(w));
        return raw;
    }
    /// Opens the window once, applies the colours and runs a frame.
    void frame() {
        if (!window->isOpen()) {
            window->open();
            root->applyColours();
        }
        window->frameTick();
    }
    void pointerTo(const Loc& p) {
        static_cast<platform::HostEvents&>(*window).hostPointerMoved(p.x(), p.y());
        window->flushPointerMove();
    }
    static Loc centreOf(const Box& b) {
        return Loc(b.getPosition().x() + b.getSize().x() / 2,
                   b.getPosition().y() + b.getSize().y() / 2);
    }
    void press(const Loc& p) {
        pointerTo(p);
        window->dispatchPointerEvent(EventKind::LeftPress);
    }
    void release(const Loc& p) {
        pointerTo(p);
        window->dispatchPointerEvent(EventKind::LeftRelease);
    }
    void click(const Loc& p) {
        press(p);
        release(p);
    }
    void click(const Box& b) { click(centreOf(b)); }
    void key(int hostKey) { window->dispatchKeyDown(hostKey); }
    void modifiers(bool shift, bool ctrl) {
        const std::uint8_t b[6] = {0, 0, shift, 0, ctrl, 0};
        window->dispatchModifiers(b);
    }
    void type(const std::vector<std::uint32_t>& chars) {
        for (std::uint32_t c : chars)
            window->dispatchCharacter(c);
    }

    Model model;
    ParSet set;
    int counter = 0;
    NullHost host;
    std::unique_ptr<ControlsWindow> window;
    TestInterface* root = nullptr;
    std::vector<std::unique_ptr<Box>> widgets;
};

/// The code points of an ISO 8859-1 string.
inline std::vector<std::uint32_t> cps(const std::string& s) {
    std::vector<std::uint32_t> out;
    for (char c : s)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

} // namespace gui::test
