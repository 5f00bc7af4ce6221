#pragma once
// What a list or tree to pick one entry from keeps besides its items: the
// maps from each item to the key it stands for and back, the chosen key, and
// the rule that turns an activation (a click, Return) into a choice. A part
// of its host widget. Main thread only.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gui/controls/CaretManager.h"

namespace gui {

template <typename T> class OptionPicker {
public:
    OptionPicker(CaretManager* caret, std::vector<CaretType*>* items, bool notifyCaret,
                 bool activateOnFirstClick)
        : caret(caret), items(items), notifyCaret(notifyCaret),
          activateOnFirstClick(activateOnFirstClick) {
        keyOf.max_load_factor(1.0f);
        optionOf.max_load_factor(1.0f);
    }
    virtual ~OptionPicker() = default;

    virtual std::int64_t getPreferredWidth() = 0;
    virtual std::int64_t getMinimumWidth() = 0;
    virtual bool isEmpty() = 0;
    /// Runs before the drop-down showing the list opens.
    virtual void beforeOpen() {}
    virtual bool isOption(CaretType* item) { return keyOf.count(item) != 0; }
    /// Runs after the operator chose.
    virtual void onPicked(EventWindow*) {}

    void setOptionFor(const T& key, CaretType* item) { optionOf[key] = item; }
    void setKeyFor(CaretType* item, const T& key) { keyOf[item] = key; }
    bool hasKey(const T& key) const { return optionOf.count(key) != 0; }
    void forgetOption(CaretType* item) { keyOf.erase(item); }
    bool hasCurrentChoice() const { return hasCurrent; }
    const T& currentKey() const { return current; }
    CaretType* optionFor(const T& key) const {
        auto it = optionOf.find(key);
        return it != optionOf.end() ? it->second : nullptr;
    }
    /// The item of `key` while it is one of the host's items: a row kept
    /// for a value that left the list is not shown and takes no caret.
    CaretType* listedOptionFor(const T& key) const {
        CaretType* item = optionFor(key);
        if (item == nullptr || items == nullptr)
            return item;
        return std::find(items->begin(), items->end(), item) != items->end() ? item : nullptr;
    }
    CaretType* currentOption() const { return hasCurrent ? listedOptionFor(current) : nullptr; }

    /// The caret's item is marked selected, every other item unmarked.
    void refreshMarks() {
        CaretType* on = caret != nullptr ? caret->currentItem() : nullptr;
        if (items == nullptr)
            return;
        for (CaretType* i : *items)
            if (i == on)
                i->markSelected();
            else
                i->markUnselected();
    }

    /// Chooses by program; true when the choice changed.
    bool select(const T& key) {
        const bool changed = !hasCurrent || !(current == key);
        current = key;
        hasCurrent = true;
        if (caret != nullptr && notifyCaret) {
            caret->setCaret(listedOptionFor(key), false, true);
            refreshMarks();
        }
        return changed;
    }

    /// The operator activated `item` (a click or Return).
    void onOptionActivated(CaretType* item, EventWindow* window) {
        const bool moved = caret != nullptr && caret->setCaret(item, true, true);
        const bool counts =
            activateOnFirstClick ||
            (!moved && caret != nullptr && hostHasCapture(window));
        if (counts && accepting && isOption(item)) {
            const T key = keyOf[item];
            const bool changed = !hasCurrent || !(current == key);
            current = key;
            hasCurrent = true;
            if (caret != nullptr && notifyCaret) {
                caret->setCaret(optionFor(current), false, true);
                refreshMarks();
            }
            onPicked(window);
            afterChoice(item, changed);
            return;
        }
        notChosen(item);
    }

    bool accepting = true;

protected:
    /// The host's box holds the pointer capture.
    virtual bool hostHasCapture(EventWindow* window) = 0;
    /// Tree hosts expand or toggle the chosen node; lists do nothing.
    virtual void afterChoice(CaretType*, bool) {}
    /// An activation that chose nothing: lists show the caret.
    virtual void notChosen(CaretType*) {
        if (caret != nullptr && caret->caretMode() == 1)
            caret->setCaretVisible(true, false, true);
    }

    CaretManager* caret;
    std::vector<CaretType*>* items;
    bool notifyCaret;
    bool activateOnFirstClick;
    bool hasCurrent = false;
    T current{};
    std::unordered_map<CaretType*, T> keyOf;
    std::unordered_map<T, CaretType*> optionOf;
};

} // namespace gui
