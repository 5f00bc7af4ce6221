#pragma once
// The preset browser: the button of the preset list parameter and the page
// it opens, with the preset actions, a search field and five tabs of preset
// cards (Recent, Custom, Repair, Processing, Transmitting). A click on a card
// opens the preset information page. The list belongs to the Model's preset
// list; the browser reads it under the list's lock and keeps one card set
// per entry it has met, reused on every refresh. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/Navigation.h"
#include "gui/OrderedMultiBox.h"
#include "gui/Page.h"
#include "gui/ResizableMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/SelectorBox.h"
#include "gui/VisualController.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/ParamButtons.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/TextBox.h"
#include "gui/controls/TextEntryField.h"

class Model;
class Param;
class PString;
class PresetEntry;
class PresetStore;

namespace gui {

class FreeflowSection;
class PresetInfoPage;
class PresetSelector;
class PresetTabs;

/// One preset's card in one tab: its name and, unless compact, author, date
/// and description. Marked active (style flag 16) while one of the
/// active-preset parameters its tab names holds the preset's path.
class PresetCardInstance : public Button {
public:
    static constexpr std::uint64_t kActiveFlag = 16;

    /// Fills the texts (the caller holds the preset list's lock) and binds
    /// the active-preset parameters of `tab`.
    PresetCardInstance(PresetTabs* tabs, PresetEntry* entry, PresetInfoPage* info, std::uint32_t tab);
    ~PresetCardInstance() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Texts and usage number from the entry (the preset list's lock held).
    void refreshTexts();
    /// Sets or clears the active flag from the active-preset parameters.
    void updateActiveMark();
    bool onClick(EventWindow* window);
    bool isActive() const { return (getStyleFlags() & kActiveFlag) != 0; }

    PresetInfoPage* info;
    PresetEntry* entry;
    std::uint32_t tab;
    ActiveTextBox nameText;
    ActiveTextBox authorText;
    ActiveTextBox descriptionText;
    ActiveTextBox dateText;
    /// The entry's usage number at the last refreshTexts: the Recent order.
    std::int32_t usage = -1;

private:
    /// What an active-preset binding drives: only the mark. The card's
    /// visibility is the search's, so a binding never shows a card that the
    /// search hides.
    class ActiveWatch : public ParamWidget {
    public:
        explicit ActiveWatch(PresetCardInstance* card) : card(card) {}
        void setVisible(bool) override {}
        void setEnabled(bool) override {}
        void refreshValue() override { card->updateActiveMark(); }
        PresetCardInstance* card;
    };
    ControlFunction<PresetCardInstance> clickAction{this, &PresetCardInstance::onClick};
    std::array<std::unique_ptr<ActiveWatch>, 4> watches;
    std::array<std::unique_ptr<ParamController<PString>>, 4> bindings;
};

/// The five tabs: a row of tab buttons (the Recent one holding the
/// clear-recent button) over a scrolled selector that shows the current
/// tab's cards, or "No results" when it has none to show.
class PresetTabs : public VisualController, public OrderedMultiBox {
public:
    static constexpr std::uint32_t kTabCount = 5;

    PresetTabs(VisualController* parent, Param* clearRecent, bool compact);
    ~PresetTabs() override;

    void applyMetrics() override;
    void applyColours() override;
    void selectTab(std::uint32_t tab);
    void showCurrentTab();
    /// Any index but 0, 2, 3 and 4 gives tab 1's.
    ResizableMultiBox& cardContainer(std::uint32_t tab);
    FlatButton& tabButton(std::uint32_t tab);
    /// Defers the containers' recounts over a change of many cards.
    void deferUpdates(bool on);
    void addRecentCard(PresetCardInstance* card);
    /// Removes the first occurrence; nothing when absent.
    void removeRecentCard(PresetCardInstance* card);
    std::uint32_t currentTab() const { return current; }
    /// Whether the selector shows "No results".
    bool showsNoResults() const { return tabSelector.selected() == &noResults; }

    const bool compact;
    ResizableMultiBox tabRow{1, false};
    std::unique_ptr<FlatParamButton> clearRecentButton;
    std::vector<PresetCardInstance*> recentOrder;

private:
    class TabPress : public ControlFunctionBase {
    public:
        TabPress(PresetTabs* tabs, std::uint32_t tab) : tabs(tabs), tab(tab) {}
        bool call(EventWindow*) override {
            tabs->selectTab(tab);
            return true;
        }
        PresetTabs* tabs;
        std::uint32_t tab;
    };
    std::array<TabPress, kTabCount> callbacks{TabPress{this, 0}, TabPress{this, 1}, TabPress{this, 2},
                                              TabPress{this, 3}, TabPress{this, 4}};
    std::uint32_t current = 0;
    std::array<std::unique_ptr<FlatButton>, kTabCount> buttons;
    std::array<std::unique_ptr<ResizableMultiBox>, kTabCount> containers;
    TextBox noResults;
    SelectorBox tabSelector{false};
    ScrollableBox scroller;
};

/// The cards of one preset entry, one per tab it belongs in, with the
/// lower-cased texts the search compares.
class PresetCardSet {
public:
    /// Syncs at once (the caller holds the preset list's lock).
    PresetCardSet(PresetTabs* tabs, PresetEntry* entry, PresetInfoPage* info);
    ~PresetCardSet();
    PresetCardSet(const PresetCardSet&) = delete;
    PresetCardSet& operator=(const PresetCardSet&) = delete;

    /// Texts and the tabs the entry belongs in (`wanted`, its cards made
    /// for them) from the entry, the list's lock held; an open information
    /// page showing the entry follows it. The selector places the cards.
    void sync();
    /// Puts the tab's card into (takes it out of) the tab's container.
    void showInTab(std::uint32_t tab);
    void hideInTab(std::uint32_t tab);
    void hideAll();
    /// Highlights the query's occurrences in the cards in a tab and shows
    /// them only when there is one (an empty query matches); the result.
    bool applySearch(const std::u32string& query);

    PresetInfoPage* info;
    PresetTabs* tabs;
    PresetEntry* entry;
    std::array<std::unique_ptr<PresetCardInstance>, PresetTabs::kTabCount> cards;
    /// Whether the tab's card is in the tab's container.
    std::array<bool, PresetTabs::kTabCount> inTab{};
    /// Whether the entry belongs in the tab, as the last sync found.
    std::array<bool, PresetTabs::kTabCount> wanted{};
    std::u32string name;
    std::u32string author;
    std::u32string description;
};

/// The browser's search field: every change filters the cards.
class PresetSearchField : public TextEntryField {
public:
    explicit PresetSearchField(PresetSelector* owner);
    void textChanged() override;
    /// The browser page is left: ends an edit and empties the field.
    bool onPageLeft(EventWindow* window);

    PresetSelector* owner;
    std::u32string query;

private:
    ControlFunction<PresetSearchField> pageLeftAction{this, &PresetSearchField::onPageLeft};
};

class PresetSelector : public ModalPageButton {
public:
    /// The button of the preset list parameter `param`, its browser page in
    /// `popupSelector`; `compact` leaves out the actions and the search.
    PresetSelector(VisualController* parent, Param* param, PageSelector* popupSelector, bool compact);
    ~PresetSelector() override;

    void applyMetrics() override;
    void applyColours() override;
    /// The preset list parameter changed (every rescan): cards follow the
    /// list, each tab placed once for the whole list.
    void refreshValue() override { refresh(); }
    void refresh();
    bool onSaveAsNew(EventWindow* window);
    /// Filters every card set by `query` (lower-cased) and shows the tab.
    void applySearch(const std::u32string& query);
    /// The card set of `entry`, or null before the browser met it.
    PresetCardSet* cardSetOf(const PresetEntry* entry) const;

    Model* model;
    PresetStore* store;
    FreeflowSection* firstSection = nullptr;
    OverlayBox firstActions;
    OrderedMultiBox saveRow{1};
    OverlayBox secondActions;
    std::unique_ptr<FlatParamButton> createButton;
    std::unique_ptr<FlatParamButton> saveToCurrentButton;
    std::unique_ptr<FlatParamButton> exportCurrentButton;
    ControlFunction<PresetSelector> saveAsNewAction{this, &PresetSelector::onSaveAsNew};
    FlatButton saveAsNewButton;
    IconBox searchIcon;
    std::unique_ptr<PresetSearchField> searchField;
    OrderedMultiBox searchRow{0};
    PresetTabs tabs;
    std::vector<std::unique_ptr<PresetCardSet>> cardSets;
    std::unique_ptr<PresetInfoPage> infoPage;

private:
    /// Empties the search whenever the browser page closes, however it is
    /// closed (Escape, the close icon, a press beside it).
    class PageWatch : public Navigator {
    public:
        explicit PageWatch(PresetSelector* selector) : selector(selector) {}
        void addPage(Page*, Page*, std::uint32_t, bool) override {}
        void addLevel(Page*, Page*, std::uint32_t, bool) override {}
        bool pageVisibilityChanged(Page*, bool) override { return false; }
        void pageShown(Page*, bool shown) override;
        PresetSelector* selector;
    };
    /// The browser's slot of each entry: the card set made for it.
    std::unordered_map<const PresetEntry*, PresetCardSet*> slots;
    PageWatch pageWatch{this};
    bool compact;
};

} // namespace gui
