#pragma once
// Popup dialogs as parameters, so that the main window and the browsers show
// and answer them alike: a title, a message and answer buttons, with an
// optional enumeration setting that remembers the operator's answer
// ("Always ask", "Don't warn me again").

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "params/Param.h"
#include "params/ParamAction.h"
#include "params/options/OptionEntry.h"

class PEnum;
class PPopup;

/// One answer of a popup.
class ParamAnswer : public ParamButton {
public:
    ParamAnswer(PPopup* popup, ParamOwner* target, ModelAction action, std::string label, bool remember,
                int answerValue);
    /// Remembers the answer (when asked and the popup is available), hides the
    /// popup, then runs the action.
    void execute(int argument) override;

    PPopup* popup;
    bool remember;
    std::int32_t answerValue;
};

class PPopup : public Param {
public:
    /// Builds a hidden popup; registers it with the Model (not for type 33) and
    /// points `rememberSetting`'s options at the answer options.
    PPopup(ParamOwner* owner, char* textBuffer, int id, int type, PEnum* rememberSetting,
           const char* title, const char* message, int width, int height);

    /// Shows or hides the popup; showing it while an answer is remembered runs
    /// that answer instead.
    void setShown(bool show);
    void setTitle(const char* text);
    void setText(const char* text);
    /// The title (at most 8,192 characters) in the view's slice.
    char* getViewText(int view, int option) override;
    /// Selects the remembered answer from a value; `pending` asks the passes to
    /// write it into the setting.
    virtual void setAnswer(int answerValue, bool pending) = 0;
    /// Closes the popup with an answer value.
    virtual void closePopup(int answerValue);

    PEnum* rememberSetting;
    std::string title;
    std::string text;
    bool answerPending = false;
    ParamAnswer* selectedAnswer = nullptr;
    std::vector<OptionEntry> answerOptions;
    std::int32_t width;
    std::int32_t height;

protected:
    /// Appends an option to answerOptions (texts owned here) and re-points the setting.
    void addAnswerOption(int value, const std::string& key, const std::string& label);

private:
    void pointSettingAtOptions();
    std::list<std::string> optionTexts_;
};

/// A question with answers.
class PQuestion : public PPopup {
public:
    PQuestion(ParamOwner* owner, char* textBuffer, int id, PEnum* rememberSetting, const char* title,
              const char* message, int width, int height);

    static bool isTypeOf(const void*, const Param* p);

    ParamAnswer* addAnswer(const char* label, bool remember, ModelAction action, int value);
    ParamAnswer* addRememberedAnswer(const char* buttonLabel, const char* optionLabel,
                                     ModelAction action, int value);
    void setAnswer(int answerValue, bool pending) override;
    void closePopup(int answerValue) override;

    std::vector<std::unique_ptr<ParamAnswer>> answers;
};

/// A warning, with a title (type 32) or without (type 33), and a built-in Close answer.
class PWarning : public PPopup {
public:
    PWarning(ParamOwner* owner, char* textBuffer, int id, PEnum* rememberSetting, const char* title,
             const char* message, int width, int height, bool offerDontWarnAgain);

    static bool isTypeOf(const void*, const Param* p);

    void setAnswer(int answerValue, bool pending) override;
    void closePopup(int) override {}
    /// Flips the Close answer's remember flag ("Don't warn me again").
    void toggleDontWarnAgain();

    bool offerDontWarnAgain;
    ParamAnswer closeAnswer;
};
