#include "ParamTestSupport.h"

#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PPopup.h"

#include <future>
#include <mutex>
#include <thread>

using paramtest::ParamFixture;

namespace {
int actionCalls = 0;
int lastArgument = 0;
} // namespace

// Actions are Model operations; a Model with one extra operation counts them.
struct CountingModel : Model {
    void count(int argument) {
        ++actionCalls;
        lastArgument = argument;
    }
};

class PopupTest : public ParamFixture {
protected:
    PopupTest() {
        actionCalls = 0;
        counting.paramSet = &set;
    }
    ~PopupTest() override { counting.paramSet = nullptr; }
    CountingModel counting;
    ModelAction countAction() { return static_cast<ModelAction>(&CountingModel::count); }
};

TEST_F(PopupTest, ButtonIgnoresPressWhenUnavailableOrNotEditable) {
    auto* b = add(new PButton(&counting, buffer(), 600, countAction(), {"Restart|%s"}));
    EXPECT_EQ(b->label, "Restart");
    b->press(3);
    EXPECT_EQ(actionCalls, 1);
    EXPECT_EQ(lastArgument, 3);
    b->setAvailable(false);
    b->press(3);
    EXPECT_EQ(actionCalls, 1);
    b->setAvailable(true);
    b->setEditable(false);
    b->press(3);
    EXPECT_EQ(actionCalls, 1);
}

TEST_F(PopupTest, FailedActionLockIsReportedAndTheActionRuns) {
    auto* b = add(new PButton(&counting, buffer(), 601, countAction(), {"Go|%s"}));
    Common& common = attachInstance();
    // Another thread holds the instance's action mutex while the button is pressed.
    std::promise<void> held, pressed;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> hold(common.higherLevelActionMutex);
        held.set_value();
        pressed.get_future().wait();
    });
    held.get_future().wait();
    testing::internal::CaptureStderr();
    b->press(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Did not wait for higher level action mutex");
    EXPECT_EQ(actionCalls, 1);
    pressed.set_value();
    holder.join();
    // Free again, the press takes the mutex and gives it back.
    testing::internal::CaptureStderr();
    b->press(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(actionCalls, 2);
    std::thread([&] {
        EXPECT_TRUE(common.higherLevelActionMutex.try_lock());
        common.higherLevelActionMutex.unlock();
    }).join();
}

TEST_F(PopupTest, QuestionWithRememberedAnswerRunsItInsteadOfShowing) {
    auto* setting = add(new PEnum(&model, buffer(), 602, TYPE_ENUM, nullptr, false, 0, 1, 0, {},
                                  {1, "S"}, {1, "K"}, {"Remember|%s"}, false));
    auto* q = add(new PQuestion(&counting, buffer(), 603, setting, "Title", "Message", 356, 136));
    q->addAnswer("No", false, nullptr, 1);
    q->addRememberedAnswer("Yes", "Always yes", countAction(), 2);
    ASSERT_EQ(setting->optionCount, 2);
    EXPECT_STREQ(setting->options[0].label, "Always ask");
    EXPECT_STREQ(setting->options[1].key, "2");
    EXPECT_FALSE(setting->visible);
    EXPECT_FALSE(q->visible);
    q->setAnswer(2, false);
    q->setShown(true);
    EXPECT_EQ(actionCalls, 1);
    EXPECT_FALSE(q->visible);
    q->setAnswer(0, false);
    EXPECT_EQ(q->selectedAnswer, nullptr);
    q->setShown(true);
    EXPECT_TRUE(q->visible);
    EXPECT_EQ(actionCalls, 1);
    // Closing with an answer value it does not have runs nothing.
    q->closePopup(9);
    EXPECT_FALSE(q->visible);
    EXPECT_EQ(actionCalls, 1);
    q->closePopup(2);
    EXPECT_EQ(actionCalls, 2);
}

TEST_F(PopupTest, WarningCloseWithDontWarnAgainIsRememberedAndPending) {
    auto* setting = add(new PEnum(&model, buffer(), 604, TYPE_ENUM, nullptr, false, 0, 1, 0, {},
                                  {1, "S"}, {1, "K"}, {"Warn|%s"}, false));
    auto* w = add(new PWarning(&model, buffer(), 605, setting, "Careful", "Text", 356, 136, true));
    ASSERT_EQ(setting->optionCount, 2);
    EXPECT_STREQ(setting->options[1].label, "Don't warn me again");
    w->setShown(true);
    w->toggleDontWarnAgain();
    w->closeAnswer.execute(0);
    EXPECT_EQ(w->selectedAnswer, &w->closeAnswer);
    EXPECT_TRUE(w->answerPending);
    EXPECT_FALSE(w->visible);
    w->setShown(true); // remembered: closes at once
    EXPECT_FALSE(w->visible);
    auto* mini = add(new PWarning(&model, buffer(), 606, nullptr, nullptr, "Text", 10, 10, false));
    EXPECT_EQ(mini->type, TYPE_WARNINGMINI);
}
