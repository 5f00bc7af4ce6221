#pragma once
// The flat list of choices inside a drop-down: a column of SimpleOption rows
// over which the caret moves and from which the picker takes the choice.
// ParamOptionList<W> binds such a list to an enumeration parameter: it builds
// the rows from the option table (and the unknown entry while it is active),
// finds rows again by value so a returning value gets its old row back, marks
// the current value, writes a choice back and keeps its owner widget W (the
// drop-down showing it) in step. Main thread only.
//
// gui::OptionList is the widget; the global OptionList of params/OptionLists.h
// is the run-time option table.

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/CaretManager.h"
#include "gui/controls/OptionPicker.h"
#include "gui/controls/ParamController.h"
#include "params/PEnum.h"
#include "params/ParamTypes.h"
#include "params/options/OptionEntry.h"

namespace gui {

class SimpleOption : public CaretType, public ActiveTextBox {
public:
    SimpleOption(VisualController* parent, CodePoints text);

    Box* getBox() override { return this; }
    Box* getVisibilityBox() override { return this; }
    bool isUnderPointer() override { return Box::isUnderPointer(); }
    void markSelected() override { setStyleFlags(kSelectedFlag, true); }
    void markUnselected() override { setStyleFlags(kSelectedFlag, false); }
    void applyMetrics() override;
    void applyColours() override;
};

class OptionList : public VisualController,
                   public OrderedMultiBox,
                   public CaretManager,
                   public OptionPicker<int> {
public:
    OptionList(VisualController* parent, bool notifyCaret);

    void applyMetrics() override;
    std::int64_t getMinimumWidth() override { return getPreferredWidth(); }
    std::int64_t getPreferredWidth() override;
    bool isEmpty() override { return childBoxes().empty(); }
    void setEnabled(bool on) override;
    bool removeChild(Box* child) override;
    void removeAllChildren() override;
    /// Rows enter the list only through addOption.
    void addChild(Box*) override {}

    CaretType* leftTargetOf(CaretType* item) override { return previousTargetOf(item); }
    CaretType* previousTargetOf(CaretType* item) override { return stepBack(options, item); }
    CaretType* nextTargetOf(CaretType* item) override { return stepForward(options, item); }
    const std::vector<CaretType*>& hoverItems() override { return options; }
    const std::vector<CaretType*>& keyItems() override { return options; }
    void activateItem(CaretType* item, EventWindow* window) override {
        if (item != nullptr)
            onOptionActivated(item, window);
    }

    void addOption(SimpleOption* row);
    const std::vector<CaretType*>& rows() const { return options; }

    std::vector<CaretType*> options;
    std::int32_t longestText = 0;

protected:
    bool hostHasCapture(EventWindow* window) override { return hasPointerCapture(window); }
};

/// The list bound to an enumeration parameter, shown by the drop-down W. W
/// carries the binding (it is the parameter's widget) and forwards the
/// binding's calls here; it offers setOpen, setStateFlag and setPartsEnabled.
template <typename W> class ParamOptionList : public OptionList {
public:
    ParamOptionList(PEnum* param, W* owner, Param* linked)
        : OptionList(owner, param->type == TYPE_ENUM), owner(owner), param(param),
          binding(param, owner, linked) {}
    ~ParamOptionList() override {
        OptionList::removeAllChildren();
        createdOptions.clear();
    }

    SimpleOption* addOption(const CodePoints& text, int value) {
        auto row = std::make_unique<SimpleOption>(this, text);
        row->setSizePolicy(4, 3);
        row->catchUpWithParent();
        SimpleOption* raw = row.get();
        createdOptions.push_back(std::move(row));
        setOptionFor(value, raw);
        setKeyFor(raw, value);
        OptionList::addOption(raw);
        return raw;
    }

    /// Rebuilds the rows from the option table. A value met twice gets one
    /// row: the repeat is skipped with a line on standard error (a run-time
    /// list such as the sound cards can repeat a value, and one row box can
    /// sit in the list only once).
    void rebuild() {
        OptionList::removeAllChildren();
        const int options = param->options != nullptr ? param->optionCount : 0;
        const int n = options + (param->unknownActive ? 1 : 0);
        std::unordered_set<int> placed;
        placed.reserve(static_cast<std::size_t>(n));
        std::int32_t longest = 0;
        for (int i = 0; i < n; ++i) {
            const bool unknown = i >= options;
            const char* text = unknown ? param->unknownLabel : param->options[i].label;
            const int value = unknown ? kUnknownOptionValue : param->options[i].value;
            if (!placed.insert(value).second) {
                std::fprintf(stderr, "Option list of \"%s\": the value %d is listed twice; the repeat is left out\n",
                             param->getKeyName(0) != nullptr ? param->getKeyName(0) : "",
                             value);
                continue;
            }
            SimpleOption* row = static_cast<SimpleOption*>(optionFor(value));
            if (row != nullptr) {
                row->updateText(text != nullptr ? text : "");
                OptionList::addOption(row);
            } else {
                row = addOption(toCodePoints(text != nullptr ? text : ""), value);
            }
            longest = std::max(longest, row->capacity());
        }
        longestText = longest + 2;
        if constexpr (W::kListBox)
            owner->setValueCapacity(longestText);
    }
    /// The current value becomes the choice (no row marked when none has
    /// it). A list box chooses through the option index (-9999 while the
    /// unknown entry is active or no option has the value) and shows the
    /// value text.
    void followValue() {
        if constexpr (W::kListBox) {
            const int index = param->unknownActive ? param->optionCount
                                                   : param->indexOfValue(param->getValue(5));
            select(param->isIndexOutOfRange(index) ? kUnknownOptionValue
                                                   : param->options[index].value);
            owner->showValueText(param->getValueText(0, 0));
        } else {
            select(param->getValue(5));
        }
    }
    void followState() {
        const bool unavailable = !param->available;
        const Param* l = binding.linkedParam != nullptr ? binding.linkedParam : param;
        owner->setStateFlag(unavailable, !l->available);
        setStyleFlags(StyleFlag::Unavailable, unavailable);
        for (CaretType* r : options)
            r->getBox()->setStyleFlags(StyleFlag::Unavailable, unavailable);
    }
    void followEnabled(bool on) {
        owner->setPartsEnabled(on);
        OptionList::setEnabled(on);
    }
    void beforeOpen() override { param->refreshChoices(); }
    void onPicked(EventWindow*) override {
        if (!isEnabled())
            return;
        param->setByUser(currentKey());
        param->execute();
        owner->setOpen(false);
    }

    W* owner;
    PEnum* param;
    std::vector<std::unique_ptr<SimpleOption>> createdOptions;
    ParamController<PEnum> binding;
};

} // namespace gui
