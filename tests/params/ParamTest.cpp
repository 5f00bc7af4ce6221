/*
 * Exercises the per-view change flags, visibility rules, label texts and widget bindings of a
 * parameter, with fake widgets that count the calls they get. A change raises flags for the views
 * it concerns and, once a widget is bound, puts the parameter in the model's redraw queue;
 * refreshBoundControls then takes the flags of view 0 and calls the widgets. A binding enters
 * itself in the lists of its parameter and of an optional linked one, and either side may be
 * destroyed first. Several tests clear the flags before the step under test, so that what they
 * count comes from that step.
 */
#include "ParamTestSupport.h"

#include "params/PBool.h"
#include "params/StructureParams.h"

using paramtest::ParamFixture;

namespace {

struct MarkCase {
    int view;
    std::vector<int> marked;
};

ViewBytes marked(int view, bool withChangeMark = true) {
    ViewBytes flags = filledViewBytes(0);
    markViewGroup(flags, view, withChangeMark);
    return flags;
}

// The slots come out in ascending order, so the expected lists must be written that way too.
std::vector<int> setSlots(const ViewBytes& flags) {
    std::vector<int> slots;
    for (int v = 0; v < kViewCount; ++v)
        if (flags[v] != 0)
            slots.push_back(v);
    return slots;
}

} // namespace

TEST(ViewSlots, MarkingFollowsTheViewGroups) {
    const MarkCase cases[] = {
        {4, {3, 4, 30}},  {3, {3, 4, 30}}, {2, {0, 1, 2, 30}}, {0, {0, 1, 2, 30}},
        {30, {30}},       {7, {7, 8, 30}}, {29, {29, 30}},
    };
    for (const MarkCase& c : cases)
        EXPECT_EQ(setSlots(marked(c.view)), c.marked) << "view " << c.view;
    // View -1 marks every slot: 31 with the change mark, 30 without it, the difference being slot
    // 30.
    EXPECT_EQ(setSlots(marked(-1)).size(), 31u);
    // Option lists follow the groups but never mark slot 30.
    EXPECT_EQ(setSlots(marked(4, false)), (std::vector<int>{3, 4}));
    EXPECT_EQ(setSlots(marked(-1, false)).size(), 30u);
    EXPECT_EQ(setSlots(marked(29, false)), (std::vector<int>{29}));
}

class ParamBase : public ParamFixture {
protected:
    // Every parameter made here has id 100, so a test with several must keep the pointers and not
    // look them up by id. The set owns them and the tests must not delete them.
    Param* plain(const ParamNamesRecord& names) { return add(new PEmpty(&model, buffer(), 100, names)); }
};

TEST_F(ParamBase, AParameterWithoutWidgetsIsNeverQueued) {
    Param* p = plain({"A|%s"});
    p->markChanged(kAllViews);
    p->markVisibilityChanged(4);
    EXPECT_FALSE(p->queued);
    EXPECT_TRUE(model.redrawQueue.empty());
    bind(p);
    p->markChanged(kAllViews);
    // The second mark finds the parameter already queued, so the queue still holds one entry.
    p->markChanged(kAllViews);
    EXPECT_TRUE(p->queued);
    EXPECT_EQ(model.redrawQueue.size(), 1u);
}

TEST_F(ParamBase, ExclusiveViewLeavesOnlyItsSlotAllowed) {
    Param* p = plain({"A"});
    p->exclusiveView = true;
    p->exclusiveViewIndex = 5;
    std::uint32_t masks[kViewCount];
    // With all bits set the masks rule out no view, which leaves the exclusive view, and later the
    // user level, to decide the result.
    std::fill(std::begin(masks), std::end(masks), 0xFFFFFFFFu);
    p->updateVisibility(0, 10, 1, masks, masks);
    for (int v = 0; v < kViewCount; ++v)
        EXPECT_EQ(p->allowedInView[v] != 0, v == 5) << v;
    // A user level below the required one hides it from the page tree only.
    p->exclusiveView = false;
    p->updateVisibility(5, 4, 1, masks, masks);
    EXPECT_EQ(countSet(p->allowedInView), 31);
    EXPECT_EQ(countSet(p->shownInView), 0);
}

TEST_F(ParamBase, ShowOnlyIfChangedFollowsTheFactoryDefault) {
    auto* b = add(new PBool(&model, buffer(), 101, false, PBool::Switch, {}, {1, "S"}, {1, "K"},
                            {"On|%s"}, false));
    bind(b);
    b->showOnlyIfChanged = true;
    // The switch still holds its factory value, so it is hidden until setValue moves it away from
    // that.
    EXPECT_FALSE(b->isVisibleInView(0));
    clearFlags(b);
    b->setValue(true);
    EXPECT_TRUE(b->isVisibleInView(0));
    EXPECT_EQ(countSet(b->visibilityChanged), 31);
    b->setAvailable(false);
    EXPECT_FALSE(b->isVisibleInView(0));
    // showAlways outranks availability: the switch is still unavailable here and yet visible.
    b->showAlways = true;
    EXPECT_TRUE(b->isVisibleInView(0));
}

TEST_F(ParamBase, SetAvailableRefreshesTheBypassState) {
    Param* p = plain({"A"});
    bind(p);
    // The bypass switch lives in the processing instance, so one has to stand behind the set
    // before setAvailable can follow it.
    Common& common = attachInstance();
    p->bypassAffected = true;
    clearFlags(p);
    p->setAvailable(true);
    EXPECT_EQ(countSet(p->stateChanged), 0);
    // Writing the switch directly raises no flag. The parameter notices it only at the next
    // setAvailable, which must therefore compare the bypass state as well as the availability.
    common.bypass = true;
    p->setAvailable(true); // same availability, the bypass switch changed
    EXPECT_TRUE(p->bypassActive);
    EXPECT_EQ(countSet(p->stateChanged), 31);
    // Availability drives visible and listed when asked to.
    p->availabilityDrivesVisible = true;
    p->availabilityDrivesListed = true;
    p->setAvailable(false);
    EXPECT_FALSE(p->visible);
    EXPECT_FALSE(p->listed);
}

TEST_F(ParamBase, LabelsAndValueTexts) {
    Param* p = plain({"RDS RadioText on|%s", "RT on|%s"});
    EXPECT_EQ(p->getViewText(3, 3), nullptr);
    // Two names were given, so 2 is the first index past the end.
    EXPECT_EQ(p->getViewText(3, 2), nullptr);
    EXPECT_STREQ(p->getLabel(0, 1), "RT on");
    EXPECT_STREQ(p->getValueText(0, 1), "%s");
    EXPECT_EQ(p->getLabelLength(0), 17);
    Param* q = plain({"Plain label"});
    EXPECT_STREQ(q->getLabel(0, 0), "Plain label");
    EXPECT_STREQ(q->getValueText(0, 0), "");
    EXPECT_EQ(q->getLabelLength(0), 11);
    Param* none = plain({});
    EXPECT_EQ(none->getLabelLength(0), 0);
    EXPECT_TRUE(none->getLabelCodePoints().empty());
    // Each view has its own slice.
    char* a = p->getViewText(0, 0);
    // Both pointers are fetched before either text is compared; a shared buffer would let this
    // call overwrite the first text.
    char* b = p->getViewText(3, 1);
    EXPECT_STREQ(a, "RDS RadioText on|%s");
    EXPECT_STREQ(b, "RT on|%s");
}

TEST_F(ParamBase, RefreshBoundControlsConsumesTheViewZeroFlags) {
    auto* b = add(new PBool(&model, buffer(), 102, false, PBool::CheckBox, {}, {1, "S"}, {1, "K"},
                            {"On|%s"}, false));
    paramtest::FakeWidget& w = bind(b);
    b->setValue(true);
    b->markVisibilityChanged(kAllViews);
    b->refreshBoundControls();
    EXPECT_FALSE(b->queued);
    EXPECT_EQ(w.valueRefreshes, 1);
    EXPECT_EQ(w.visibleCalls, 1);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(b->valueChanged[0], 0);
    EXPECT_EQ(b->valueChanged[3], 1); // remote views keep their flags
    // The first call lowered the view 0 flags, so this one finds nothing to do and the widget's
    // count stays at 1.
    b->refreshBoundControls();
    EXPECT_EQ(w.valueRefreshes, 1);
}

TEST_F(ParamBase, BindingRegistersControlsAndDependents) {
    Param* p = plain({"A"});
    Param* linked = plain({"B"});
    // Declared before the binding so that it is destroyed after it: a binding clears the widget's
    // back pointer when it goes.
    paramtest::FakeWidget w;
    ParamControlBase binding(p, &w, linked);
    EXPECT_EQ(p->controls.size(), 1u);
    EXPECT_EQ(p->dependents.size(), 1u);
    EXPECT_EQ(linked->dependents.size(), 1u);
    // A linked parameter gets the binding as a dependent, not as a control, yet it counts as
    // viewed, hence the 2 below.
    EXPECT_TRUE(linked->controls.empty());
    EXPECT_EQ(w.binding, &binding);
    EXPECT_EQ(model.viewedParamCount.load(), 2u);
    binding.setShown(true);
    // Repeating the same state must not count twice, or one setShown(false) would not bring the
    // count back to 0.
    binding.setShown(true);
    EXPECT_EQ(p->shownControlCount, 1);
    binding.setShown(false);
    EXPECT_EQ(p->shownControlCount, 0);
}

TEST_F(ParamBase, ABindingThatGoesIsWithdrawnAndNoRefreshReachesItsWidget) {
    auto* b = add(new PBool(&model, buffer(), 103, false, PBool::CheckBox, {}, {1, "S"}, {1, "K"},
                            {"On|%s"}, false));
    Param* linked = plain({"Head"});
    paramtest::FakeWidget kept, gone;
    ParamControlBase keep(b, &kept);
    {
        auto binding = std::make_unique<ParamControlBase>(b, &gone, linked);
        // The binding is destroyed while still shown, so its destructor has to give back the shown
        // count as well as the list entries.
        binding->setShown(true);
        EXPECT_EQ(b->controls.size(), 2u);
        EXPECT_EQ(linked->dependents.size(), 1u);
        EXPECT_EQ(b->shownControlCount, 1);
    }
    EXPECT_EQ(b->controls.size(), 1u);
    EXPECT_EQ(b->dependents.size(), 1u);
    EXPECT_TRUE(linked->dependents.empty());
    EXPECT_EQ(b->shownControlCount, 0);
    EXPECT_EQ(gone.binding, nullptr);
    // The linked parameter has no binding left: it counts as unviewed again.
    EXPECT_FALSE(linked->hasControls);
    EXPECT_EQ(model.viewedParamCount.load(), 1u);

    b->setValue(true);
    b->markStateChanged(kAllViews);
    linked->markStateChanged(kAllViews);
    b->refreshBoundControls();
    linked->refreshBoundControls();
    EXPECT_EQ(kept.valueRefreshes, 1);
    EXPECT_EQ(kept.stateRefreshes, 1);
    // Both counters only ever go up, so a sum of 0 proves that each is 0.
    EXPECT_EQ(gone.valueRefreshes + gone.stateRefreshes, 0);

    // Withdrawing a binding the lists do not hold changes nothing.
    b->removeControl(nullptr);
    b->removeDependent(nullptr);
    EXPECT_EQ(b->controls.size(), 1u);
    EXPECT_TRUE(b->hasControls);
}

TEST_F(ParamBase, AParameterThatGoesFirstLeavesItsBindingHarmless) {
    paramtest::FakeWidget w;
    // Not passed to add(), so the set does not own these two and the test can delete them while
    // the binding is alive. Registering them would lead to a second delete by the set.
    auto* owned = new PBool(&model, buffer(), 104, false, PBool::CheckBox, {}, {1, "S"}, {1, "K"},
                            {"On|%s"}, false);
    auto* linked = new PBool(&model, buffer(), 105, false, PBool::CheckBox, {}, {1, "S"},
                             {1, "K"}, {"Head|%s"}, false);
    auto binding = std::make_unique<ParamControlBase>(owned, &w, linked);
    // Each parameter clears its own pointer in the binding as it goes: the linked one leaves param
    // untouched, and the later delete of the main one empties that too.
    delete linked;
    EXPECT_EQ(binding->linkedParam, nullptr);
    EXPECT_EQ(binding->param, owned);
    delete owned;
    EXPECT_EQ(binding->param, nullptr);
    binding->syncWidget(); // nothing to read from
    binding->setShown(true);
    binding.reset(); // and nothing to withdraw from
    EXPECT_EQ(w.binding, nullptr);
}

TEST_F(ParamBase, PageTreeFlagsRiseOnlyOnceTheModelIsInitialised) {
    Param* p = plain({"A"});
    // Starts from zero so that flags raised while the fixture was set up are not counted.
    set.pageTreeFlags.fill(0);
    p->setListed(false);
    EXPECT_EQ(countSet(set.pageTreeFlags), 0);
    model.initialised = 1;
    // The opposite value to the call above, so the listed state really changes and the initialised
    // model is what lets the flags rise.
    p->setListed(true);
    EXPECT_EQ(countSet(set.pageTreeFlags), 31);
}
