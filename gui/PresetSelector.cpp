/*
 * Builds the preset browser and keeps its cards in step with the preset store and the search
 * field. PresetSelector::refresh walks the store's entries, keeps one PresetCardSet per entry, and
 * puts each set's cards into the tabs that presetInTab picks. A set makes one card per tab its
 * preset has belonged to, because a card can stand in only one container at a time. Typing filters
 * the placed cards by visibility and highlights without moving them, and clicking a card opens the
 * shared information page. Containers and the Recent order hold plain card pointers, so cards must
 * leave the tabs before they are destroyed.
 */
#include "gui/PresetSelector.h"

#include <algorithm>

#include "app/Model.h"
#include "gui/FreeflowSection.h"
#include "gui/IconTable.h"
#include "gui/PresetInfoPage.h"
#include "gui/PresetSearch.h"
#include "gui/StructureLook.h"
#include "params/PButton.h"
#include "params/PString.h"
#include "params/PresetStore.h"

namespace gui {

namespace {

// The parameters the browser places or watches.
constexpr int kCreateId = 14480;        // ID_PRESETVELTA_CREATE
constexpr int kSaveToCurrentId = 14481; // ID_PRESETVELTA_SAVE_TO_CURRENT
constexpr int kExportCurrentId = 14482; // ID_PRESETVELTA_EXPORT_CURRENT
constexpr int kClearRecentId = 14484;   // ID_PRESETVELTA_CLEAR_RECENT
/// The active-preset paths: configuration, repair, processing, transmitter.
constexpr int kActiveIds[4] = {14467, 14468, 14469, 14470};

struct TabSpec {
    const char* icon;
    /// Which of the four active-preset parameters mark a card of the tab.
    bool watches[4];
};
// Rows follow the order of PresetTab. The last three also watch slot 0, the configuration path,
// although updateActiveMark passes over that slot when it decides the mark of such a card.
constexpr TabSpec kTabs[PresetTabs::kTabCount] = {
    {"clock", {true, true, true, true}},
    {"screwdriver-wrench", {true, true, true, true}},
    {"bandage", {true, true, false, false}},
    {"wave-square", {true, false, true, false}},
    {"tower-broadcast", {true, false, false, true}},
};
/// The parameter whose path marks a card of the tab active (for Recent and
/// Custom any of the four).
constexpr int kMarkingSlot[PresetTabs::kTabCount] = {-1, -1, 1, 2, 3};

// Gives null for a missing parameter and for one whose owner is not a Model; the browser then
// works without a store.
Model* modelOf(Param* param) { return param != nullptr ? dynamic_cast<Model*>(param->owner) : nullptr; }

Param* paramOf(Model* model, int id) { return model != nullptr ? model->getParam(id) : nullptr; }

// Returns null when there is no model or the parameter is not a PButton, so callers test the
// result before placing it.
std::unique_ptr<FlatParamButton> paramButton(VisualController* parent, Model* model, int id, const char* icon,
                                             bool withLabel) {
    auto* p = dynamic_cast<PButton*>(paramOf(model, id));
    if (p == nullptr)
        return nullptr;
    return std::make_unique<FlatParamButton>(parent, iconOf(kIconFont, solidIcon(icon)), p, nullptr, withLabel,
                                             false);
}

} // namespace

// ------------------------------------------------------------ PresetCardInstance

PresetCardInstance::PresetCardInstance(PresetTabs* tabs, PresetEntry* entry_, PresetInfoPage* info_,
                                       std::uint32_t tab_)
    : Button(tabs, nullptr, nullptr, true, 1), info(info_), entry(entry_), tab(tab_),
      nameText(this, 1, CodePoints{}, TextLayout::Elided, 0, 64),
      authorText(this, 0, CodePoints{}, TextLayout::Elided, 0, 64),
      descriptionText(this, 0, CodePoints{}, TextLayout::Wrapped, 0, 384),
      dateText(this, 2, CodePoints{}, TextLayout::Whole, 0, 64) {
    callback = &clickAction;
    addChild(&nameText);
    // A compact card shows the name alone. The other texts still exist and are kept current by
    // refreshTexts, but they are not placed.
    if (!tabs->compact) {
        addChild(&authorText);
        addChild(&dateText);
        addChild(&descriptionText);
    }
    refreshTexts();
    Model* model = info != nullptr ? info->model : nullptr;
    for (std::size_t i = 0; i < 4; ++i) {
        // A tab number out of range takes the Custom row, which watches all four paths.
        Param* p = kTabs[tab < PresetTabs::kTabCount ? tab : 1].watches[i] ? paramOf(model, kActiveIds[i]) : nullptr;
        if (p == nullptr)
            continue;
        watches[i] = std::make_unique<ActiveWatch>(this);
        bindings[i] = std::make_unique<ParamController<PString>>(p, watches[i].get());
    }
    // A loop of its own, so that every binding is in place before the first sync; updateActiveMark
    // skips slots that are still null.
    for (auto& b : bindings)
        if (b)
            b->syncWidget();
}

// The controllers hold plain pointers to the watches, so they are dropped here, before any member
// is destroyed.
PresetCardInstance::~PresetCardInstance() {
    for (auto& b : bindings)
        b.reset();
}

// Brings the four texts and the usage number in line with the entry. A text is compared code point
// against unsigned byte, so byte 0xE9 equals U+00E9 and is not taken for a change. A null text
// compares as an empty one, and a date of 0 shows as no text.
void PresetCardInstance::refreshTexts() {
    // A rescan syncs every card; most texts stay as they were, and a text
    // set again would measure and lay its card out again for nothing.
    const auto update = [](ActiveTextBox& box, const char* bytes) {
        const std::string_view now(bytes != nullptr ? bytes : "");
        const CodePoints& shown = box.codePoints();
        if (!std::equal(shown.begin(), shown.end(), now.begin(), now.end(),
                        [](std::uint32_t c, char b) { return c == static_cast<unsigned char>(b); }))
            box.updateText(bytes);
    };
    update(nameText, entry->getName());
    update(authorText, entry->getAuthor());
    update(dateText, entry->getDate() != 0 ? entry->getDateText() : "");
    update(descriptionText, entry->getDescription());
    // Copied into the card because refresh sorts the Recent tab by it after the store's list has
    // been unlocked.
    usage = entry->getUsageNumber();
}

// Marks the card when a path that counts for its tab belongs to its entry. On the Repair tab,
// number 2, only slot 1 counts; on Recent and Custom the slot is -1 and the first match among the
// four is enough. An empty path marks nothing, and a card without a match loses its mark.
void PresetCardInstance::updateActiveMark() {
    bool active = false;
    const int only = tab < PresetTabs::kTabCount ? kMarkingSlot[tab] : -1;
    for (std::size_t i = 0; i < 4 && !active; ++i) {
        if (!bindings[i] || (only >= 0 && static_cast<int>(i) != only))
            continue;
        auto* p = bindings[i]->getTypedParam();
        const char* path = p != nullptr ? p->getText(0) : nullptr;
        active = path != nullptr && path[0] != '\0' && entry->hasPath(path);
    }
    setStyleFlags(kActiveFlag, active);
}

// Showing the entry also makes it the Model's current preset, which the page's load, save and
// delete buttons then act on. The click counts as handled even without an information page.
bool PresetCardInstance::onClick(EventWindow*) {
    if (info != nullptr)
        info->showPreset(entry);
    return true;
}

void PresetCardInstance::applyMetrics() {
    Button::applyMetrics();
    const std::int64_t s = look::spacing(*this);
    setPadding(s, s, s, s);
}

void PresetCardInstance::applyColours() {
    Button::applyColours();
    setBackgroundColour(look::colour(*this, look::panel));
    setBackgroundColour(look::colour(*this, look::accent), kActiveFlag);
    const ARGB text = look::colour(*this, look::text);
    for (ActiveTextBox* t : {&nameText, &authorText, &descriptionText, &dateText})
        t->setTextColour(text);
}

// ------------------------------------------------------------------ PresetTabs

PresetTabs::PresetTabs(VisualController* parent, Param* clearRecent, bool compact_)
    : VisualController(parent), OrderedMultiBox(1), compact(compact_),
      noResults(this, 5, toCodePoints("No results"), TextLayout::Elided, 0, -1), scroller(this, &tabSelector, true) {
    // Without a usable parameter the pointer stays null and the Recent tab simply has no clear
    // button.
    if (auto* clear = dynamic_cast<PButton*>(clearRecent))
        clearRecentButton = std::make_unique<FlatParamButton>(this, iconOf(kSmallIconFont, solidIcon("trash-can")),
                                                              clear, nullptr, false, true);
    tabRow.setDistribution(0);
    tabRow.setSizePolicy(3, 4);
    for (std::uint32_t t = 0; t < kTabCount; ++t) {
        const auto tab = static_cast<PresetTab>(t);
        buttons[t] = std::make_unique<FlatButton>(this, iconOf(kSmallIconFont, solidIcon(kTabs[t].icon)),
                                                  toCodePoints(presetTabLabel(tab, compact)), &callbacks[t], true);
        tabRow.addChild(buttons[t].get());
        containers[t] = std::make_unique<ResizableMultiBox>(1, false);
        containers[t]->setDistribution(2);
        containers[t]->setMaxPerLine(3);
        tabSelector.addChild(containers[t].get());
    }
    if (clearRecentButton)
        buttons[0]->addChild(clearRecentButton.get());
    noResults.setSizePolicy(3, 4);
    // The message is one more choice beside the card containers, so selecting it replaces the
    // cards instead of standing next to them.
    tabSelector.addChild(&noResults);
    OrderedMultiBox::addChild(&tabRow);
    OrderedMultiBox::addChild(&scroller);
    showCurrentTab();
}

PresetTabs::~PresetTabs() {
    // The selector goes before its children: let go of them first.
    tabSelector.removeAllChildren();
    OrderedMultiBox::removeAllChildren();
}

// Any number that is not a tab falls back to Custom: 7 gives container 1, as selectTab does for
// the current tab.
ResizableMultiBox& PresetTabs::cardContainer(std::uint32_t tab) {
    return *containers[tab == 0 || (tab >= 2 && tab < kTabCount) ? tab : 1];
}

FlatButton& PresetTabs::tabButton(std::uint32_t tab) {
    return *buttons[tab == 0 || (tab >= 2 && tab < kTabCount) ? tab : 1];
}

void PresetTabs::selectTab(std::uint32_t tab) {
    current = tab < kTabCount ? tab : 1;
    showCurrentTab();
}

// Brings the tab buttons and the shown container in line with the current tab. Call it again
// whenever cards were added, removed, hidden or shown, since the choice between cards and message
// is made only here.
void PresetTabs::showCurrentTab() {
    for (auto& b : buttons)
        b->setUnavailable(true, true);
    buttons[current]->setUnavailable(false, false);
    ResizableMultiBox& shown = *containers[current];
    // Cards the search hid count as none.
    const bool any = std::any_of(shown.getItems().begin(), shown.getItems().end(),
                                 [](const Box* card) { return card->isVisibleFlag(); });
    // An empty tab and a tab whose cards are all hidden by the search both lead to the message.
    tabSelector.select(any ? static_cast<Box*>(&shown) : &noResults);
}

// Callers switch this on around a bulk change and off again before showCurrentTab. Each switch
// must have its counterpart, including on every early return added later.
void PresetTabs::deferUpdates(bool on) {
    for (auto& c : containers)
        c->deferUpdates(on);
}

void PresetTabs::addRecentCard(PresetCardInstance* card) { recentOrder.push_back(card); }

// A card that is not in the list is ignored. The list does not own its cards, so a card has to be
// taken out before it dies.
void PresetTabs::removeRecentCard(PresetCardInstance* card) {
    const auto it = std::find(recentOrder.begin(), recentOrder.end(), card);
    if (it != recentOrder.end())
        recentOrder.erase(it);
}

void PresetTabs::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t s = look::spacing(*this), small = look::smallSpacing(*this), tiny = look::tinySpacing(*this);
    const std::int64_t border = look::borderWidth(*this);
    for (auto& b : buttons) {
        b->setPadding(small, small, tiny, tiny);
        b->setBorderWidths(border, border, border, 0);
    }
    for (auto& c : containers)
        c->setSpacing(s);
    noResults.setPadding(s, s, s, s);
    scroller.setPadding(s, s, s, s);
    scroller.setScrollbarSize(tiny, tiny);
    scroller.enableScrolling(1, look::columnWidth(*this));
    scroller.setViewportMargins(look::rowHeight(*this), look::rowHeight(*this));
}

void PresetTabs::applyColours() {
    VisualController::applyColours();
    const ARGB accent = look::colour(*this, look::accent), text = look::colour(*this, look::text);
    for (auto& b : buttons) {
        b->setBorderColour(look::colour(*this, 30));
        b->setBackgroundColour(look::colour(*this, 25));
        // Each colour is set twice, once plain and once for the inactive state, so that switching
        // tabs needs no new colours.
        b->setBackgroundColour(look::colour(*this, look::dimOverlay), look::kInactiveFlag, true);
        if (TextBox* label = b->labelBox()) {
            label->setTextColour(accent);
            label->setTextColour(text, look::kInactiveFlag);
        }
        if (IconBox* icon = b->iconBox()) {
            icon->setIconColour(accent);
            icon->setIconColour(text, look::kInactiveFlag);
        }
    }
    scroller.setBackgroundColour(look::colour(*this, 25));
    noResults.setTextColour(look::colour(*this, 27));
}

// --------------------------------------------------------------- PresetCardSet

PresetCardSet::PresetCardSet(PresetTabs* tabs_, PresetEntry* entry_, PresetInfoPage* info_)
    : info(info_), tabs(tabs_), entry(entry_) {
    name.reserve(64);
    author.reserve(64);
    description.reserve(384);
    sync();
}

// Runs before the cards themselves go, while the containers and the Recent order can still be told
// to drop their pointers.
PresetCardSet::~PresetCardSet() { hideAll(); }

// Rereads the entry: the folded search texts, the tabs it belongs in, and the cards for them. It
// changes only wanted, not the placing; refresh compares wanted with what is shown and moves the
// cards.
void PresetCardSet::sync() {
    name = searchTextOf(entry->getName());
    author = searchTextOf(entry->getAuthor());
    description = searchTextOf(entry->getDescription());
    const std::int32_t usage = entry->getUsageNumber();
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t) {
        wanted[t] = presetInTab(static_cast<PresetTab>(t), usage, entry->builtIn != 0, entry->getContentsMask());
        // A card already made for this tab is kept but not updated. Its texts are brought up to
        // date by the first sync that wants it again.
        if (!wanted[t])
            continue;
        auto& card = cards[t];
        if (card) {
            card->refreshTexts();
        } else {
            card = std::make_unique<PresetCardInstance>(tabs, entry, info, t);
            // A card made after the tabs received their metrics came too late for that pass and
            // has to catch up by itself.
            if (tabs->hasMetrics())
                card->catchUpWithParent();
        }
    }
    // Fills the information page again if it is open on this very entry. Without the isOpen test a
    // rescan would open the page by itself, because showPreset also opens it.
    if (info != nullptr && info->isOpen() && info->shownEntry() == entry)
        info->showPreset(entry);
}

// Adds the card behind those already in the container, so the order of calls is the order on
// screen. Does nothing if the card is already there or was never made, which keeps a card from
// being added twice.
void PresetCardSet::showInTab(std::uint32_t t) {
    if (inTab[t] || !cards[t])
        return;
    ResizableMultiBox& container = tabs->cardContainer(t);
    container.addChild(cards[t].get());
    container.applyVisible();
    if (t == 0)
        tabs->addRecentCard(cards[t].get());
    inTab[t] = true;
}

// The reverse of showInTab. It may be called for any tab, since inTab makes it do nothing where
// the card is not placed.
void PresetCardSet::hideInTab(std::uint32_t t) {
    if (!inTab[t])
        return;
    if (t == 0)
        tabs->removeRecentCard(cards[t].get());
    ResizableMultiBox& container = tabs->cardContainer(t);
    container.removeChild(cards[t].get());
    inTab[t] = false;
    container.applyVisible();
}

void PresetCardSet::hideAll() {
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t)
        hideInTab(t);
}

// Highlights every occurrence of the folded query and hides the set's cards when none of the three
// texts contains it. A match in one text is enough, and it counts in all tabs where the preset has
// a card. An empty query clears the highlights and shows the cards again. Only placed cards are
// touched, so cards must be in their tabs first.
bool PresetCardSet::applySearch(const std::u32string& query) {
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t) {
        if (!inTab[t])
            continue;
        cards[t]->nameText.clearHighlights();
        cards[t]->authorText.clearHighlights();
        cards[t]->descriptionText.clearHighlights();
    }
    bool matched = query.empty();
    const auto len = static_cast<std::int32_t>(query.size());
    const auto mark = [&](const std::u32string& text, ActiveTextBox PresetCardInstance::*box) {
        // Search text and shown text both have one character per preset byte, so positions carry
        // over: "ass" in "bass boost" starts at 1 and highlights 1 up to, but not including, 4.
        for (std::int32_t at : occurrencesOf(text, query)) {
            matched = true;
            for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t)
                if (inTab[t])
                    ((*cards[t]).*box).addHighlight(at, at + len);
        }
    };
    if (!query.empty()) {
        mark(name, &PresetCardInstance::nameText);
        mark(author, &PresetCardInstance::authorText);
        mark(description, &PresetCardInstance::descriptionText);
    }
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t)
        if (inTab[t])
            cards[t]->setVisible(matched);
    return matched;
}

// ------------------------------------------------------------ PresetSearchField

PresetSearchField::PresetSearchField(PresetSelector* owner_) : TextEntryField(owner_, false, false), owner(owner_) {
    setCapacity(64);
    query.reserve(64);
    setHandler(EventKind::Escape, &pageLeftAction);
}

// The folded query is kept as well as applied, because refresh needs it again for cards that
// arrive while a search is in force.
void PresetSearchField::textChanged() {
    TextEntryField::textChanged();
    query = searchQueryOf(codePoints());
    if (owner != nullptr)
        owner->applySearch(query);
}

// Serves both the Escape key and the closing of the page, which passes no window. Leftover text is
// cleared and the event reported as handled; with an empty field the answer is whatever onCancel
// returned.
bool PresetSearchField::onPageLeft(EventWindow* window) {
    const bool ended = onCancel(window);
    if (codePoints().empty())
        return ended;
    setText(std::u32string(), false);
    return true;
}

// --------------------------------------------------------------- PresetSelector

PresetSelector::PresetSelector(VisualController* parent, Param* param, PageSelector* popupSelector, bool compact_)
    : ModalPageButton(parent, param, param, popupSelector, nullptr, false), model(modelOf(param)),
      store(model != nullptr ? model->presetStore() : nullptr),
      saveAsNewButton(this, iconOf(kIconFont, solidIcon("floppy-disk")),
                      toCodePoints("Save current settings as new preset"), &saveAsNewAction, false),
      searchIcon(this, iconOf(kIconFont, solidIcon("magnifying-glass"))),
      tabs(this, paramOf(model, kClearRecentId), compact_), compact(compact_) {
    // In the compact browser these pointers stay null, and so does firstSection below; code that
    // uses them has to test first.
    if (!compact) {
        createButton = paramButton(this, model, kCreateId, "folder-open", true);
        saveToCurrentButton = paramButton(this, model, kSaveToCurrentId, "floppy-disk", true);
        exportCurrentButton = paramButton(this, model, kExportCurrentId, "file-export", true);
        searchField = std::make_unique<PresetSearchField>(this);
    }
    // Must exist before the first filling below, because refresh hands its pointer to every card
    // set it creates.
    infoPage = std::make_unique<PresetInfoPage>(this, page->selector->popupSelector(), model, compact);
    if (bound)
        bound->syncWidget();
    else
        refresh();

    page->addTitle(param);
    page->setSizePolicy(4, 4);
    // The page keeps a plain pointer to this listener, so the destructor has to take it out again.
    page->addListener(&pageWatch);
    if (!compact) {
        firstSection = page->addSection(nullptr);
        firstActions.setSizePolicy(4, 1);
        if (createButton)
            firstActions.addChild(createButton.get(), true);
        firstSection->addBox(&firstActions);
        if (saveToCurrentButton)
            saveRow.addChild(saveToCurrentButton.get());
        saveRow.addChild(&saveAsNewButton);
        firstSection->addBox(&saveRow);
        secondActions.setSizePolicy(4, 1);
        if (exportCurrentButton)
            secondActions.addChild(exportCurrentButton.get(), true);
        firstSection->addBox(&secondActions);
        // Raises the capacity of 64 that the field's own constructor set.
        searchField->setCapacity(256);
        searchRow.addChild(&searchIcon);
        searchRow.addChild(searchField.get());
        page->content.addChild(&searchRow);
    }
    page->content.addChild(&tabs);
}

PresetSelector::~PresetSelector() {
    // The browser page belongs to its selector and outlives this button:
    // take out everything placed in it, cards first.
    for (auto& set : cardSets)
        set->hideAll();
    cardSets.clear();
    if (page != nullptr) {
        page->opener = nullptr;
        // The page outlives this object and would otherwise call a listener that is gone.
        page->listeners.erase(std::remove(page->listeners.begin(), page->listeners.end(), &pageWatch),
                              page->listeners.end());
        page->content.removeChild(&tabs);
        page->content.removeChild(&searchRow);
        if (firstSection != nullptr) {
            firstSection->removeBox(&secondActions);
            firstSection->removeBox(&saveRow);
            firstSection->removeBox(&firstActions);
        }
        settleVisibility(&page->content, page);
    }
    // Goes after the cards, which hold plain pointers to it.
    infoPage.reset();
}

// Null for an entry that refresh has never met. The set of an entry that left the list is still
// found, as refresh empties its tabs but keeps the set.
PresetCardSet* PresetSelector::cardSetOf(const PresetEntry* entry) const {
    const auto it = slots.find(entry);
    return it != slots.end() ? it->second : nullptr;
}

// Brings all tabs in line with the store in three steps: sync a set for each listed entry, rebuild
// the tabs whose cards or order changed, then apply the search again. Without a store it does
// nothing. Clearing every wanted flag first is what removes vanished entries, since only listed
// ones get their flags back from sync.
void PresetSelector::refresh() {
    if (store == nullptr)
        return;
    tabs.deferUpdates(true);
    // An entry the list no longer holds belongs in no tab.
    for (auto& set : cardSets)
        set->wanted.fill(false);
    std::vector<PresetCardSet*> listed;
    {
        // The entries are read only between lock and unlock; the steps after it work on the sets
        // and cards. An early return added in here would have to unlock first.
        const std::vector<PresetEntry*>& entries = store->lockEntries();
        listed.reserve(entries.size());
        for (PresetEntry* entry : entries) {
            auto& slot = slots[entry];
            if (slot == nullptr) {
                // The constructor already syncs the new set, so only sets that existed before take
                // the other branch.
                cardSets.push_back(std::make_unique<PresetCardSet>(&tabs, entry, infoPage.get()));
                slot = cardSets.back().get();
            } else {
                slot->sync();
            }
            listed.push_back(slot);
        }
        store->unlockEntries();
    }
    // Each tab holds its cards in the list's order, Recent by usage, highest
    // first. A tab whose cards and order stay (most rescans) is left alone:
    // taking every card out and back costs its container a recount per card.
    std::vector<PresetCardInstance*> order;
    order.reserve(listed.size());
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t) {
        order.clear();
        for (PresetCardSet* set : listed)
            if (set->wanted[t])
                order.push_back(set->cards[t].get());
        // The sort is stable, so presets with equal usage keep the list's order: usages 3, 7, 7
        // come out as the two sevens in list order, then the 3.
        if (t == 0)
            std::stable_sort(order.begin(), order.end(), [](const PresetCardInstance* a, const PresetCardInstance* b) {
                return a->usage > b->usage;
            });
        const std::vector<Box*>& shown = tabs.cardContainer(t).getItems();
        if (std::equal(order.begin(), order.end(), shown.begin(), shown.end()))
            continue;
        // Goes through all sets and not just the listed ones, because cards of vanished entries
        // have to leave the container too.
        for (auto& set : cardSets)
            set->hideInTab(t);
        for (PresetCardInstance* card : order)
            slots[card->entry]->showInTab(t);
    }
    // A search in force holds for the cards this refresh brought in.
    if (searchField != nullptr && !searchField->query.empty())
        for (PresetCardSet* set : listed)
            set->applySearch(searchField->query);
    tabs.deferUpdates(false);
    tabs.showCurrentTab();
}

// Opens the information page on the store's own currentInfo entry instead of a listed one. Nothing
// is written yet; that happens when the page's "Save information" is pressed.
bool PresetSelector::onSaveAsNew(EventWindow*) {
    if (store != nullptr && infoPage != nullptr)
        infoPage->showPreset(&store->currentInfo);
    return true;
}

// Filters every tab and not just the current one, so switching tabs needs no new search.
// showCurrentTab comes last because it chooses between cards and message by the visibility set
// here.
void PresetSelector::applySearch(const std::u32string& query) {
    tabs.deferUpdates(true);
    for (auto& set : cardSets)
        set->applySearch(query);
    tabs.deferUpdates(false);
    tabs.showCurrentTab();
}

// Leaving the page ends the search, so the browser does not open next time with cards still hidden
// by an old query.
void PresetSelector::PageWatch::pageShown(Page*, bool shown) {
    if (!shown && selector->searchField != nullptr)
        selector->searchField->onPageLeft(nullptr);
}

void PresetSelector::applyMetrics() {
    ModalPageButton::applyMetrics();
    const std::int64_t s = look::spacing(*this);
    if (page != nullptr)
        page->setPreferredSize(0, 6 * look::columnWidth(*this));
    // Null in the compact browser, which has no section of action buttons.
    if (firstSection != nullptr)
        firstSection->setPadding(s, s, s, s);
    saveRow.setSpacing(s);
    searchRow.setPadding(s, s, s, s);
    searchRow.setSpacing(s);
}

void PresetSelector::applyColours() {
    ModalPageButton::applyColours();
    if (firstSection != nullptr)
        firstSection->setBackgroundColour(look::colour(*this, look::panel));
    searchRow.setBackgroundColour(look::colour(*this, look::panel));
    searchIcon.setIconColour(look::colour(*this, look::text));
}

} // namespace gui
