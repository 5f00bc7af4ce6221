/*
 * Runs dialogs whose answers carry model actions, and lets a remembered answer take the place of
 * showing the dialog. Choosing an answer goes through ParamAnswer::execute, which may call
 * setAnswer to fill selectedAnswer; a later setShown(true) then executes that answer at once. The
 * optional setting borrows its option list from the popup, so the popup must outlive the setting's
 * use of it. Questions look answers up by number, while warnings have just the built-in Close
 * answer.
 */
#include "params/PPopup.h"

#include <cstring>

#include "params/PEnum.h"
#include "params/ParamOwner.h"
#include "params/ParamTypes.h"

// --- ParamAnswer ----------------------------------------------------------------------

ParamAnswer::ParamAnswer(PPopup* popup_, ParamOwner* target_, ModelAction action_, std::string label_,
                         bool remember_, int answerValue_)
    : ParamButton(target_, action_, std::move(label_)), popup(popup_), remember(remember_),
      answerValue(answerValue_) {}

void ParamAnswer::execute(int argument) {
    // Without both conditions the answer holds for this time alone and selectedAnswer stays as it
    // was.
    if (remember && popup->available)
        popup->setAnswer(answerValue, true);
    // Hiding comes before the action, so an action that shows this popup again is not undone by
    // it. Passing false also skips the remembered answer in setShown, which keeps execute from
    // calling itself.
    popup->setShown(false);
    runModelAction(target, action, argument);
}

// --- PPopup -----------------------------------------------------------------------------

PPopup::PPopup(ParamOwner* owner_, char* textBuffer_, int id_, int type_, PEnum* rememberSetting_,
               const char* title_, const char* message, int width_, int height_)
    : Param(owner_, textBuffer_, id_, type_, ParamNamesRecord{"|"}),
      rememberSetting(rememberSetting_), width(width_), height(height_) {
    if (title_ != nullptr)
        title = title_;
    if (message != nullptr)
        text = message;
    setShown(false);
    if (owner_ != nullptr && type_ != TYPE_WARNINGMINI)
        owner_->addPopupParam(this);
    if (rememberSetting != nullptr) {
        pointSettingAtOptions();
        // The setting starts hidden unless its visibility follows its availability.
        if (!rememberSetting->availabilityDrivesVisible)
            rememberSetting->visible = false;
    }
}

void PPopup::pointSettingAtOptions() {
    if (rememberSetting == nullptr)
        return;
    // The setting holds a bare pointer into the vector, which may move its entries when it grows.
    // Pointer and count must therefore be renewed after each change to answerOptions.
    rememberSetting->options = answerOptions.empty() ? nullptr : answerOptions.data();
    rememberSetting->optionCount = static_cast<std::int32_t>(answerOptions.size());
    rememberSetting->markOptionsChanged(kAllViews);
}

void PPopup::addAnswerOption(int value, const std::string& key, const std::string& label) {
    // The entry is built from c_str() pointers. A list never moves its strings, so earlier
    // pointers stay valid as options are added; a vector could move short strings and break them.
    const std::string& keyText = optionTexts_.emplace_back(key);
    const std::string& labelText = optionTexts_.emplace_back(label);
    answerOptions.emplace_back(value, keyText.c_str(), labelText.c_str(), 0, 1);
    pointSettingAtOptions();
}

void PPopup::setShown(bool show) {
    // Hiding never takes this path, so a remembered answer runs only on a request to show.
    if (show && selectedAnswer != nullptr) {
        selectedAnswer->execute(0);
        return;
    }
    // A flag governed by availability is left alone here, so showing or hiding may change one of
    // the two, both or neither.
    if (!availabilityDrivesListed)
        setListed(show);
    if (!availabilityDrivesVisible)
        setVisibleFlag(show);
}

void PPopup::setTitle(const char* value) {
    // Null counts as empty text, and an equal title marks no view as changed.
    const char* safe = value != nullptr ? value : "";
    if (title != safe) {
        title = safe;
        markChanged(kAllViews);
    }
}

void PPopup::setText(const char* value) {
    const char* safe = value != nullptr ? value : "";
    if (text != safe) {
        text = safe;
        markChanged(kAllViews);
    }
}

char* PPopup::getViewText(int view, int) {
    char* slice = viewSlice(view);
    copyBounded(slice, title.c_str(), kViewTextLength);
    return slice;
}

void PPopup::closePopup(int) { setShown(false); }

// --- PQuestion ---------------------------------------------------------------------------

PQuestion::PQuestion(ParamOwner* owner_, char* textBuffer_, int id_, PEnum* rememberSetting_,
                     const char* title_, const char* message, int width_, int height_)
    : PPopup(owner_, textBuffer_, id_, TYPE_QUESTION, rememberSetting_, title_, message, width_,
             height_) {
    webBoxWidth = 0;
    // Option 0 pairs with setAnswer, where 0 clears the remembered answer and the question is
    // shown again.
    if (rememberSetting != nullptr)
        addAnswerOption(0, "0", "Always ask");
}

bool PQuestion::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_QUESTION; }

ParamAnswer* PQuestion::addAnswer(const char* label, bool remember, ModelAction action, int value) {
    // Each answer has its own allocation, so the returned pointer and selectedAnswer stay valid
    // when the vector grows.
    answers.push_back(std::make_unique<ParamAnswer>(this, owner, action, label != nullptr ? label : "",
                                                    remember, value));
    return answers.back().get();
}

ParamAnswer* PQuestion::addRememberedAnswer(const char* buttonLabel, const char* optionLabel,
                                            ModelAction action, int value) {
    ParamAnswer* answer = addAnswer(buttonLabel, true, action, value);
    // The same number ties the button to the setting's option, with its decimal text as key: value
    // 2 gets the key "2". setAnswer relies on this match.
    addAnswerOption(value, std::to_string(value), optionLabel != nullptr ? optionLabel : "");
    return answer;
}

void PQuestion::setAnswer(int v, bool pending) {
    // Cleared first, so 0, the unknown value and a number no answer carries all leave nothing
    // remembered. Among answers with equal numbers the first one wins.
    selectedAnswer = nullptr;
    if (v != 0 && v != kUnknownOptionValue)
        for (const auto& answer : answers)
            if (answer->answerValue == v) {
                selectedAnswer = answer.get();
                break;
            }
    answerPending = pending;
}

void PQuestion::closePopup(int v) {
    // The question closes even if the value matches no answer; in that case no action runs.
    setShown(false);
    if (v == 0 || v == kUnknownOptionValue)
        return;
    for (const auto& answer : answers)
        if (answer->answerValue == v) {
            answer->execute(0);
            return;
        }
}

// --- PWarning ---------------------------------------------------------------------------

PWarning::PWarning(ParamOwner* owner_, char* textBuffer_, int id_, PEnum* rememberSetting_,
                   const char* title_, const char* message, int width_, int height_,
                   bool offerDontWarnAgain_)
    : PPopup(owner_, textBuffer_, id_, title_ != nullptr ? TYPE_WARNING : TYPE_WARNINGMINI,
             rememberSetting_, title_, message, width_, height_),
      offerDontWarnAgain(offerDontWarnAgain_),
      closeAnswer(this, owner_, nullptr, "\nClose", false, 4) {
    webBoxWidth = 0;
    if (rememberSetting != nullptr) {
        addAnswerOption(0, "0", "Warn me");
        // The value 4 is closeAnswer's own number, which setAnswer tests for, while the key is
        // "1".
        addAnswerOption(4, "1", "Don't warn me again");
    }
}

bool PWarning::isTypeOf(const void*, const Param* p) {
    return p != nullptr && (p->type == TYPE_WARNING || p->type == TYPE_WARNINGMINI);
}

void PWarning::setAnswer(int v, bool pending) {
    if (v == 4)
        selectedAnswer = &closeAnswer;
    else if (v == 0)
        selectedAnswer = nullptr;
    else
        return;
    answerPending = pending;
}

void PWarning::toggleDontWarnAgain() {
    // This sets the flag alone; the answer is remembered when closeAnswer is executed.
    closeAnswer.remember = !closeAnswer.remember;
    markChanged(kAllViews);
}
