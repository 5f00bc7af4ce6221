#pragma once
// A small fixture for the parameter tests: a Model with an empty parameter set
// (the view text buffer, the page-tree flags and pass-through hooks), on
// request a processing instance behind it, and a widget that records what
// the parameter model asks of it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/Model.h"
#include "engine/Common.h"
#include "platform/Fft.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamControlBase.h"
#include "params/ParamTypes.h"
#include "params/ParamWidget.h"
#include "support/TempDir.h"

namespace paramtest {

/// A widget that counts calls.
struct FakeWidget : ParamWidget {
    void setVisible(bool v) override { visible = v, ++visibleCalls; }
    void setEnabled(bool e) override { enabled = e, ++enabledCalls; }
    void refreshValue() override { ++valueRefreshes; }
    void refreshOptions() override { ++optionRefreshes; }
    void refreshState() override { ++stateRefreshes; }
    void addContextMenuEntry(int index, std::function<void()> action) override {
        menuIndexes.push_back(index);
        menuActions.push_back(std::move(action));
    }
    bool visible = false;
    bool enabled = false;
    int visibleCalls = 0;
    int enabledCalls = 0;
    int valueRefreshes = 0;
    int optionRefreshes = 0;
    int stateRefreshes = 0;
    std::vector<int> menuIndexes;
    std::vector<std::function<void()>> menuActions;
};

/// A Model whose parameter set has no definitions; parameters made with make()
/// are owned by the set.
class ParamFixture : public ::testing::Test {
protected:
    ParamFixture() : set(nullptr, &model, ParSet::TreeBuilder{}) { model.paramSet = &set; }
    ~ParamFixture() override {
        set.instance = nullptr;
        model.paramSet = nullptr;
    }

    /// Puts a fresh processing instance behind the set (its bypass switch,
    /// its action mutex) and returns it.
    Common& attachInstance() {
        EXPECT_TRUE(platform::initFftSpecs());
        instance = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
        set.instance = instance.get();
        return *instance;
    }

    char* buffer() { return set.textBuffer(); }

    /// Registers a parameter with the set (which then owns it) and returns it.
    template <typename P>
    P* add(P* p) {
        set.registerParam(p, counter);
        return p;
    }

    /// Gives `p` a bound widget so that it can be queued.
    FakeWidget& bind(Param* p) {
        widgets.push_back(std::make_unique<FakeWidget>());
        bindings.push_back(std::make_unique<ParamControlBase>(p, widgets.back().get()));
        return *widgets.back();
    }

    static int countSet(const ViewBytes& flags) {
        int n = 0;
        for (auto f : flags)
            n += f != 0 ? 1 : 0;
        return n;
    }
    static void clearFlags(Param* p) {
        p->valueChanged.fill(0);
        p->stateChanged.fill(0);
        p->visibilityChanged.fill(0);
        p->queued = false;
    }

    testsupport::TempDir home;
    std::unique_ptr<Common> instance; // outlives the set that points at it
    Model model;
    ParSet set;
    int counter = 0;
    std::vector<std::unique_ptr<FakeWidget>> widgets;
    std::vector<std::unique_ptr<ParamControlBase>> bindings;
};

} // namespace paramtest
