#pragma once
// What the tests of the built-in layout share: the whole parameter tree of a
// first start and the window interface built from the layout generated for
// the window, on the null host, its metrics applied (laid out by each test
// at the sizes it tries).

#include <gtest/gtest.h>

#include <memory>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "gui/Interface.h"
#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "params/ParSet.h"

namespace gui::test {

class BuiltInWindow : public ::testing::Test {
protected:
    BuiltInWindow() : set(nullptr, &model) { model.paramSet = &set; }
    ~BuiltInWindow() override {
        if (window != nullptr) {
            if (ui_ != nullptr)
                window->setRoot(std::move(ui_));
            window->destroy();
            window.reset();
        }
        model.paramSet = nullptr;
    }

    /// The interface of the window layout in `into`: every page built at once,
    /// or with `pagesOnFirstShow` each page when first shown.
    std::unique_ptr<Interface> load(QK_Window& into, bool pagesOnFirstShow = false) {
        return loadStructure(into, &model, generateLayout(set, LayoutKind::Window).dump(),
                             "no-such-dir/layout.json", pagesOnFirstShow);
    }
    /// The fixture's window on the window layout, built whole, its metrics
    /// applied.
    Interface& ui() { return open(false); }
    /// The fixture's window on the window layout as the program opens it:
    /// each page builds its widgets when first shown (no metrics yet, so
    /// that building every page later stays quick).
    Interface& uiBuiltOnShow() { return open(true); }

    Model model;
    ParSet set;
    NullHost host;
    std::unique_ptr<QK_Window> window;

private:
    Interface& open(bool pagesOnFirstShow) {
        if (ui_ == nullptr) {
            window = std::make_unique<QK_Window>(&model, &host, false);
            ui_ = load(*window, pagesOnFirstShow);
            if (!pagesOnFirstShow)
                ui_->applyMetrics();
        }
        return *ui_;
    }

    std::unique_ptr<Interface> ui_;
};

} // namespace gui::test
