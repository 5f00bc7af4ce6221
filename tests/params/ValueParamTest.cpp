/*
 * Exercises the value handling of PInt and PBool on a ParamFixture. A parameter holds a current
 * value beside a factory default, an alternative default and a loaded value, and the tests move
 * these apart so that a result shows which one was used. Changes also raise marks per view and
 * queue a redraw in the model, so tests that count marks clear them first.
 */
#include "ParamTestSupport.h"

#include "params/PBool.h"
#include "params/PInt.h"

using paramtest::ParamFixture;

class ValueParamTest : public ParamFixture {
protected:
    // The parameter starts at its factory default, so setting def straight after this is no
    // change.
    PInt* integer(long long def = 10) {
        return add(new PInt(&model, buffer(), 200, TYPE_INT, 0, 100, 100, def, {}, {1, "S"},
                            {1, "K"}, {"N|%lld"}));
    }
};

TEST_F(ValueParamTest, SetValueMarksEveryViewOnceAndOnlyOnChange) {
    PInt* p = integer();
    bind(p);
    clearFlags(p);
    EXPECT_FALSE(p->setValue(10));
    EXPECT_EQ(countSet(p->valueChanged), 0);
    EXPECT_FALSE(p->queued);
    EXPECT_TRUE(p->setValue(11));
    EXPECT_EQ(countSet(p->valueChanged), 31);
    EXPECT_EQ(model.redrawQueue.size(), 1u);
    p->setValue(12);
    // The parameter is still queued from the change to 11, so the change to 12 adds no second
    // entry.
    EXPECT_EQ(model.redrawQueue.size(), 1u);
}

TEST_F(ValueParamTest, GetValueByWhich) {
    PInt* p = integer(10);
    p->setValue(20);
    p->setAlternativeDefault(30);
    // Value 20, factory default 10 and alternative default 30 all differ: 3 and 4 pick the
    // alternative default, while 5, 7 and -1 give the current value.
    EXPECT_EQ(p->getValue(0), 10);
    EXPECT_EQ(p->getValue(1), 10);
    EXPECT_EQ(p->getValue(2), 10);
    EXPECT_EQ(p->getValue(3), 30);
    EXPECT_EQ(p->getValue(4), 30);
    EXPECT_EQ(p->getValue(5), 20);
    EXPECT_EQ(p->getValue(7), 20);
    EXPECT_EQ(p->getValue(-1), 20);
}

TEST_F(ValueParamTest, RestoreModes) {
    PInt* p = integer(10);
    // Mode 4 with the alternative default equal to the factory default: nothing.
    p->setValue(50);
    EXPECT_FALSE(p->restoreStoredValue(4, false));
    EXPECT_EQ(p->value, 50);
    // Mode 0: the factory default becomes the loaded value and the value.
    p->setFromSaveText(0, "40");
    EXPECT_EQ(p->loadedValue, 40);
    // Value and loaded value are both 40 here, and mode 0 moves both to 10.
    EXPECT_TRUE(p->restoreStoredValue(0, false));
    EXPECT_EQ(p->loadedValue, 10);
    EXPECT_EQ(p->value, 10);
    EXPECT_TRUE(p->isFactoryDefault());
    // Mode 2 goes back to the last loaded value; mode 1 to the factory default.
    p->setFromSaveText(0, "40");
    p->setValue(60);
    EXPECT_TRUE(p->restoreStoredValue(2, false));
    EXPECT_EQ(p->value, 40);
    EXPECT_TRUE(p->restoreStoredValue(1, false));
    EXPECT_EQ(p->value, 10);
    // Mode 1 changed the value alone, so a later mode 2 could still return to 40.
    EXPECT_EQ(p->loadedValue, 40);
    // Modes 3 and 4 take the alternative default.
    p->setAlternativeDefault(70);
    // Setting an alternative default also switches on the reset of unavailable parameters.
    EXPECT_TRUE(p->resetToDefaultWhenUnavailable);
    EXPECT_TRUE(p->restoreStoredValue(4, false));
    EXPECT_EQ(p->value, 70);
    // Like mode 0, mode 4 overwrites the loaded value too, so the 40 is gone.
    EXPECT_EQ(p->loadedValue, 70);
    // A stored state of 0 disables every restore.
    p->setStoredState(0);
    // The value is 70 and the factory default 10, so mode 1 would have something to change; only
    // the stored state holds it back.
    EXPECT_FALSE(p->restoreStoredValue(1, false));
    EXPECT_FALSE(p->isResetByScope());
}

TEST_F(ValueParamTest, NotifiedRestoreSetsTheModelsChangedFlag) {
    PInt* p = integer(10);
    p->setValue(20);
    // Cleared after setValue, so that a raised flag can only come from the recall.
    model.changed = 0;
    p->recallStoredValue(1);
    EXPECT_EQ(p->value, 10);
    EXPECT_EQ(model.changed.load(), 1);
}

TEST_F(ValueParamTest, LoadingAnEqualValueStillUpdatesTheLoadedValue) {
    PInt* p = integer(10);
    bind(p);
    p->setFromSaveText(0, "40");
    p->setValue(10);
    clearFlags(p);
    // The value is already 10, so the result is false, yet the loaded value moves from 40 to 10
    // and all 31 marks are raised. False therefore doesn't mean that nothing was touched, unlike
    // setValue with an equal value.
    EXPECT_FALSE(p->setFromSaveText(0, "10"));
    EXPECT_EQ(p->loadedValue, 10);
    EXPECT_EQ(countSet(p->valueChanged), 31);
}

TEST_F(ValueParamTest, ResetWhenUnavailableOnlyAtTheAlternativeDefault) {
    PInt* p = integer(10);
    p->setAlternativeDefault(30);
    p->setValue(30);
    // Being at the alternative default is not enough while the parameter is available.
    EXPECT_FALSE(p->resetWhenUnavailable());
    p->setAvailable(false);
    EXPECT_TRUE(p->resetWhenUnavailable());
    EXPECT_EQ(p->value, 10);
    // Still unavailable, but the value is now 10 and no longer the alternative default 30, so a
    // repeated call does nothing.
    EXPECT_FALSE(p->resetWhenUnavailable());
}

TEST_F(ValueParamTest, EditableAndLoadableFlags) {
    PInt* p = integer();
    std::uint32_t view[kViewCount];
    std::uint32_t edit[kViewCount];
    std::fill(std::begin(view), std::end(view), 1u);
    std::fill(std::begin(edit), std::end(edit), 0u);
    edit[3] = 1u;
    p->updateVisibility(0, 0, 1, view, edit);
    // One editable view, here 3, is enough for a true answer to -1.
    EXPECT_TRUE(p->isEditableInView(-1));
    EXPECT_TRUE(p->isEditableInView(3));
    EXPECT_FALSE(p->isEditableInView(4));
    p->editableChanged.fill(0);
    p->setEditable(false);
    EXPECT_EQ(countSet(p->editableChanged), 31);
    EXPECT_FALSE(p->isEditableInView(-1));
    p->setLoadable(false);
    p->setLoadableFromWholeFile(true);
    // The argument selects the flag: a parameter barred from ordinary loading can still be taken
    // from a whole file.
    EXPECT_FALSE(p->isLoadable(false));
    EXPECT_TRUE(p->isLoadable(true));
}

TEST_F(ValueParamTest, BooleanTexts) {
    auto* b = add(new PBool(&model, buffer(), 201, false, PBool::CheckBox, {}, {1, "S"}, {1, "K"},
                            {"Enabled|%s"}, false));
    EXPECT_STREQ(b->getSaveText(0), "0");
    // Any nonzero number reads as true and is saved again as 1, so 2 doesn't survive a round trip.
    b->setFromSaveText(0, "2");
    EXPECT_TRUE(b->value);
    EXPECT_STREQ(b->getSaveText(0), "1");
    EXPECT_STREQ(b->getDisplayText(), "YES");
    EXPECT_STREQ(b->getViewText(0, 0), "Enabled|YES");
    b->setFromSaveText(0, "yes");
    // The text is read as a number, so even "yes" gives false, although true is displayed as YES.
    EXPECT_FALSE(b->value);
    EXPECT_EQ(b->getWidgetKind(), WIDGET_BOOL_CHECK);
    EXPECT_TRUE(b->fromSliderIndex(0.5f));
    auto* status = add(new PBool(&model, buffer(), 202, true, PBool::Status, {}, {1, "S"}, {1, "K"},
                                 {"Lamp|%s"}, false));
    // The status kind alone makes the difference here: it is neither saved nor editable.
    EXPECT_FALSE(status->isSaved());
    EXPECT_FALSE(status->isEditableInView(0));
    EXPECT_EQ(status->getWidgetKind(), WIDGET_BOOL_STATUS);
}
