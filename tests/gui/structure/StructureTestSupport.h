#pragma once
// What the interface-structure tests share: a window on the null host with
// a model whose small parameter tree each test makes (pages, headers,
// switches, sliders, buttons), and a build of the window interface from a
// layout text through the loader, laid out and drawn once.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/ParameterSetAccess.h"
#include "engine/ProcessingInstance.h"
#include "gui/Interface.h"
#include "gui/LayoutBuilder.h"
#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "platform/WindowHost.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/StructureParams.h"

namespace gui::test {

/// A window whose frame runs the model's parameter step.
struct StructureWindow : QK_Window {
    StructureWindow(platform::WindowHost* h, Model* m) : QK_Window(m, h, false), owner(m) {}
    void processModelChanges() override {
        if (owner != nullptr)
            owner->processParamChanges();
    }
    Model* owner;
};

class StructureFixture : public ::testing::Test {
protected:
    StructureFixture() : set(nullptr, &model, ParSet::TreeBuilder{}) {
        inputState() = InputState{};
        model.paramSet = &set;
        window = std::make_unique<StructureWindow>(&host, &model);
    }
    ~StructureFixture() override {
        window->destroy();
        window.reset();
        model.paramSet = nullptr;
    }

    template <typename P> P* add(P* p) {
        set.registerParam(p, counter);
        return p;
    }
    PSubLevel* page(int id, const char* name, int depth = 0) {
        return add(new PSubLevel(&model, set.textBuffer(), id, {name}, depth));
    }
    PHr* header(int id, const char* name) { return add(new PHr(&model, set.textBuffer(), id, {name})); }
    PBool* flag(int id, const char* name, int style = PBool::CheckBox) {
        return add(new PBool(&model, set.textBuffer(), id, false, style, {}, {1, "S"}, {1, name},
                             {name}, false));
    }
    PFloat* number(int id, const char* name) {
        return add(new PFloat(&model, set.textBuffer(), id, 3, 1, {}, {1, "S"}, {1, name}, {name},
                              false, false, 0.0f, 10.0f, 10.0f, 5.0f, 1.0f, 1.0f));
    }

    /// Builds the interface from `layout` (throws what the builder throws)
    /// and makes it the window's root.
    Interface& build(const std::string& layout) {
        auto ui = loadStructure(*window, &model, layout, missingFile());
        Interface* raw = ui.get();
        window->setRoot(std::move(ui));
        return *raw;
    }
    Interface& build(const nlohmann::json& layout) { return build(layout.dump()); }
    /// Opens the window at `size` and runs a frame.
    void frame(Dim size = Dim(1000, 700)) {
        if (!window->isOpen()) {
            host.nativeContent = {0, 0, static_cast<int>(size.x()), static_cast<int>(size.y())};
            window->open();
            window->rootInterface()->applyColours();
        }
        window->frameTick();
    }
    static std::string missingFile() { return "no-such-dir/layout.json"; }
    Interface& ui() { return *static_cast<Interface*>(window->rootInterface()); }
    void key(int kind) { window->rootInterface()->dispatch(kind, window.get()); }
    /// A left click at the centre of `box`, through the window's entry points.
    void click(const Box& box) {
        const Loc p(box.getPosition().x() + box.getSize().x() / 2,
                    box.getPosition().y() + box.getSize().y() / 2);
        static_cast<platform::HostEvents&>(*window).hostPointerMoved(p.x(), p.y());
        window->flushPointerMove();
        window->dispatchPointerEvent(EventKind::LeftPress);
        window->dispatchPointerEvent(EventKind::LeftRelease);
        window->frameTick();
    }

    Model model;
    ParSet set;
    int counter = 0;
    NullHost host;
    std::unique_ptr<StructureWindow> window;
};

/// A page object of the layout format.
inline nlohmann::json pageItem(int id, const std::string& url, nlohmann::json contents = nlohmann::json::array()) {
    return {{"page", id}, {"url", url}, {"pageContents", std::move(contents)}};
}
/// A section of one menu listing `widgets` (ids).
inline nlohmann::json sectionOf(int section, int menu, const std::vector<int>& widgets) {
    nlohmann::json items = nlohmann::json::array();
    for (int w : widgets)
        items.push_back({{"widget", w}});
    return {{"section", section}, {"sectionContents", {{{"menu", menu}, {"menuWidgets", items}}}}};
}

/// Gives `model` the program's own parameter set, as its start does (the
/// caller initialises the model after any other factories it sets).
inline void useTheProgramsParameterSet(Model& model) {
    model.factories.makeParameterSet = [](ProcessingInstance& instance, Model& m) {
        return std::unique_ptr<ParameterSetAccess>(std::make_unique<ParSetAccess>(instance, m));
    };
}

} // namespace gui::test
