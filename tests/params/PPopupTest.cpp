#include "ParamTestSupport.h"

#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PPopup.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using paramtest::ParamFixture;

namespace {
int actionCalls = 0;
int lastArgument = 0;
std::atomic<int> slowRunning{0};
std::atomic<int> slowCalls{0};
std::atomic<int> overlaps{0};
} // namespace

// Actions are Model operations; a Model with one extra operation counts them.
struct CountingModel : Model {
    void count(int argument) {
        if (slowRunning.load() != 0)
            overlaps.fetch_add(1);
        ++actionCalls;
        lastArgument = argument;
    }
    /// Runs for a while, long enough for a second press to arrive, taking
    /// the settings lock on the way as the Model's actions do.
    void slow(int) {
        slowRunning.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            std::lock_guard<std::recursive_mutex> hold(paramSet->settingsLock);
            slowCalls.fetch_add(1);
        }
        slowRunning.fetch_sub(1);
    }
};

class PopupTest : public ParamFixture {
protected:
    PopupTest() {
        actionCalls = 0;
        slowRunning = 0;
        slowCalls = 0;
        overlaps = 0;
        counting.paramSet = &set;
    }
    ~PopupTest() override { counting.paramSet = nullptr; }
    CountingModel counting;
    ModelAction countAction() { return static_cast<ModelAction>(&CountingModel::count); }
    ModelAction slowAction() { return static_cast<ModelAction>(&CountingModel::slow); }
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

// Two threads press at once: the second action waits for the first to end
// and never runs beside it; each runs once. The second thread is a web
// request, which presses with the settings lock held (the first action
// takes that lock too): neither waits for the other for ever.
struct SecondPress {
    const char* name;
    bool holdsSettingsLock;
};

class ActionLockTest : public PopupTest, public ::testing::WithParamInterface<SecondPress> {};

TEST_P(ActionLockTest, AnActionFromASecondThreadWaitsForTheFirstToEnd) {
    auto* slow = add(new PButton(&counting, buffer(), 601, slowAction(), {"Slow|%s"}));
    auto* quick = add(new PButton(&counting, buffer(), 604, countAction(), {"Go|%s"}));
    Common& common = attachInstance();
    std::thread first([&] { slow->press(0); });
    while (slowRunning.load() == 0)
        std::this_thread::yield();
    testing::internal::CaptureStderr();
    std::thread second([&] {
        std::unique_lock<std::recursive_mutex> request;
        if (GetParam().holdsSettingsLock)
            request = std::unique_lock<std::recursive_mutex>(set.settingsLock);
        quick->press(0);
    });
    first.join();
    second.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slowCalls.load(), 1);
    EXPECT_EQ(actionCalls, 1);
    EXPECT_EQ(overlaps.load(), 0) << "the second action ran beside the first";
    // Both gave the mutex back.
    std::thread([&] {
        EXPECT_TRUE(common.higherLevelActionMutex.try_lock());
        common.higherLevelActionMutex.unlock();
    }).join();
}

INSTANTIATE_TEST_SUITE_P(Presses, ActionLockTest,
                         ::testing::Values(SecondPress{"Window", false},
                                           SecondPress{"WebRequest", true}),
                         [](const ::testing::TestParamInfo<SecondPress>& i) {
                             return std::string(i.param.name);
                         });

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
