/*
 * Shows one preset's texts with choices to load, save, export or delete it, and asks for
 * confirmation on a second page before deleting. The preset on show is slot 0 of the model:
 * showPreset stores it there and the load, save and delete actions read it back. The widgets
 * belong to this object but sit in pages owned by selectors, so build records each placement and
 * unplace undoes them all on destruction. Entry texts are read and written under EntryLock, which
 * is released before the model is asked to load, save or delete.
 */
#include "gui/PresetInfoPage.h"

#include <cstdio>
#include <string>
#include <tuple>

#include "app/Model.h"
#include "gui/FreeflowSection.h"
#include "gui/IconTable.h"
#include "gui/MenuBox.h"
#include "gui/Page.h"
#include "gui/StructureLook.h"
#include "gui/controls/IconBox.h"
#include "params/PButton.h"
#include "params/PresetStore.h"

namespace gui {

namespace {

// One row per load choice. The row index is shared with loadButtons, loadActions and parts_.load,
// so reordering rows means reordering those meanings too.
struct LoadButtonSpec {
    const char* text;
    const char* icon;
};
// The array size comes from kLoadCount: one row too many does not compile, while a count raised
// without a new row leaves null text and icon pointers.
constexpr LoadButtonSpec kLoadButtons[PresetInfoPage::kLoadCount] = {
    {"Load repair settings", "screwdriver-wrench"},
    {"Load processing settings", "music"},
    {"Load repair & processing settings", "wave-square"},
    {"Load repair, processing & FM settings", "tower-broadcast"},
    {"Load all settings", "file-import"},
};

// Resolves a solid icon's name to its code and packs it with the icon font into the value the
// buttons take.
std::uint64_t icon(const char* name) { return iconOf(kIconFont, solidIcon(name)); }

// The page's headers and its export button.
constexpr int kInfoHeaderId = 14476;    // ID_OPEN_PRESETVELTA_INFO
constexpr int kOptionsHeaderId = 14477; // ID_OPEN_PRESETVELTA_OPTIONS
constexpr int kLoadHeaderId = 14478;    // ID_OPEN_PRESETVELTA_LOAD
constexpr int kManageHeaderId = 14479;  // ID_OPEN_PRESETVELTA_MANAGE
constexpr int kExportPresetId = 14483;  // ID_PRESETVELTA_EXPORT_PRESET

// A null model gives a null parameter, so build can run without a model and falls back to plain
// sections instead of menus.
Param* paramOf(Model* model, int id) { return model != nullptr ? model->getParam(id) : nullptr; }

/// The preset list's lock for the span of a scope: the web worker writes
/// entry texts too.
class EntryLock {
public:
    // Without a model or a store the lock does nothing, and the scope simply runs.
    explicit EntryLock(Model* model) : store(model != nullptr ? model->presetStore() : nullptr) {
        if (store != nullptr)
            store->lockEntries();
    }
    ~EntryLock() {
        if (store != nullptr)
            store->unlockEntries();
    }
    // A copy would unlock the same store a second time when it went out of scope.
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

private:
    // Kept from construction, so the unlock reaches the very store that was locked.
    PresetStore* store;
};

} // namespace

// An index outside the table, such as -1 or kLoadCount, gives an empty string and never a null
// pointer.
const char* presetLoadText(int index) {
    return index >= 0 && index < PresetInfoPage::kLoadCount ? kLoadButtons[index].text : "";
}

// All buttons are made here, whatever the value of compact, because build places them by plain
// pointer and showPreset, applyMetrics and applyColours use them without asking which layout was
// built. The page registers itself with the model last, once it is complete.
PresetInfoPage::PresetInfoPage(VisualController* parent, PageSelector* popupSelector, Model* model_,
                               bool compact_)
    : VisualController(parent), model(model_),
      nameLabel(this, 2, toCodePoints("Name"), TextLayout::Elided, 0, -1),
      nameField(this, false, false),
      authorLabel(this, 2, toCodePoints("Author"), TextLayout::Elided, 0, -1),
      authorField(this, false, false),
      descriptionLabel(this, 2, toCodePoints("Description"), TextLayout::Elided, 0, -1),
      descriptionField(this, false, true),
      dateLabel(this, 2, toCodePoints("Time of creation"), TextLayout::Elided, 0, -1),
      dateValue(this, 12, CodePoints{}, TextLayout::Whole, 0, 64), compact(compact_) {
    infoHeader = paramOf(model, kInfoHeaderId);
    // A missing parameter, or one that is not a button, becomes null here, and the button is
    // created with that null.
    auto* exportParam = dynamic_cast<PButton*>(paramOf(model, kExportPresetId));
    exportButton = std::make_unique<FlatButton>(this, icon("file-export"), exportParam, nullptr, false, true);
    deleteButton = std::make_unique<FlatButton>(this, icon("trash-can"), toCodePoints("Delete preset"),
                                                &openDeleteAction, true);
    saveButton = std::make_unique<FlatButton>(this, icon("floppy-disk"), toCodePoints("Save information"),
                                              &saveAction, true);
    confirmButton = std::make_unique<FlatButton>(this, icon("trash-can"), toCodePoints("Yes, delete this preset"),
                                                 &confirmAction, true);
    cancelButton = std::make_unique<FlatButton>(this, icon("circle-xmark"), toCodePoints("Cancel"),
                                                &cancelAction, true);
    // The field limits are what a preset keeps, so that no typed text is cut
    // when it is stored.
    nameField.setCapacity(static_cast<std::int32_t>(kPresetNameLimit));
    authorField.setCapacity(static_cast<std::int32_t>(kPresetAuthorLimit));
    descriptionField.setCapacity(static_cast<std::int32_t>(kPresetDescriptionLimit));
    build(popupSelector);
    if (model != nullptr)
        model->presetInfoPage = this;
}

// The model's pointer is cleared only if it still names this page, so another page that has
// registered since keeps its place.
PresetInfoPage::~PresetInfoPage() {
    if (model != nullptr && model->presetInfoPage == this)
        model->presetInfoPage = nullptr;
    unplace();
}

// Needs a selector that is not null. The preset page goes into that selector and the delete page
// into the popup selector above it, so the confirmation opens over the preset page instead of
// replacing it. Both pages are handed over to their selectors; only plain pointers stay here.
void PresetInfoPage::build(PageSelector* popupSelector) {
    auto page = std::make_unique<Page>(toCodePoints("Preset"), popupSelector, std::string());
    presetPage = popupSelector->adoptPage(std::move(page));
    PageSelector* above = presetPage->selector->popupSelector();
    deletePage = above->adoptPage(std::make_unique<Page>(toCodePoints("Delete preset"), above, std::string()));

    // Every box put into a page is noted with its direct holder, which is what unplace needs to
    // take it out again. A box added without this would stay listed after its owner is gone.
    const auto place = [this](Box* holder, Box* box) { placed.push_back({holder, box}); };
    // A menu under `title` in `section`, or the section itself when the
    // header parameter is missing (a menu needs one).
    struct Column {
        FreeflowSection* section;
        MenuColumn* column;
    };
    // When no menu is made, the optional output is left untouched; that is why applyMetrics tests
    // infoMenu before using it.
    const auto menuIn = [&](FreeflowSection* section, Param* title, MenuBox** made = nullptr) {
        if (title == nullptr)
            return Column{section, nullptr};
        MenuBox* menu = section->addMenu(title, false, std::string());
        if (made != nullptr)
            *made = menu;
        return Column{section, menu->addColumn(false, false)};
    };
    // Records whichever holder really received the box, the menu column or the section, since
    // removal has to go to that same one.
    const auto addToColumn = [&](const Column& c, Box* box) {
        if (c.column != nullptr) {
            c.column->addWidget(box, false, 1.0f);
            place(c.column, box);
        } else {
            c.section->addBox(box);
            place(c.section, box);
        }
    };
    for (auto [row, label, field] : {std::tuple<OrderedMultiBox*, TextBox*, TextEntryField*>{&nameRow, &nameLabel, &nameField},
                                     {&authorRow, &authorLabel, &authorField},
                                     {&descriptionRow, &descriptionLabel, &descriptionField}}) {
        label->setSizePolicy(4, 0);
        field->setSizePolicy(4, 1);
        row->addChild(label);
        row->addChild(field);
    }
    for (int i = 0; i < kLoadCount; ++i)
        loadButtons[static_cast<std::size_t>(i)] = std::make_unique<FlatButton>(
            this, icon(kLoadButtons[i].icon), toCodePoints(kLoadButtons[i].text), &loadActions[i], true);

    // Sets optionsSection, which showPreset uses in both layouts and the manage menu below also
    // needs. Sections appear in the order they are added, so where this is called decides whether
    // the load choices come before or after the texts.
    const auto fillLoadMenu = [&]() {
        optionsSection = presetPage->addSection(paramOf(model, kOptionsHeaderId));
        const Column column = menuIn(optionsSection, paramOf(model, kLoadHeaderId));
        for (auto& b : loadButtons)
            addToColumn(column, b.get());
    };
    if (infoHeader != nullptr)
        presetPage->addTitle(infoHeader);
    if (compact) {
        // Compact: the load choices first, then the three texts; no date,
        // saving, export or deletion.
        fillLoadMenu();
        const Column column = menuIn(presetPage->addSection(nullptr), infoHeader, &infoMenu);
        addToColumn(column, &nameRow);
        addToColumn(column, &authorRow);
        addToColumn(column, &descriptionRow);
        // Returning here leaves the delete page without content and the date row empty. The unused
        // buttons still exist, so showPreset can switch them on and off without effect on the
        // page.
        return;
    }
    dateLabel.setSizePolicy(4, 0);
    dateValue.setSizePolicy(4, 1);
    dateRow.addChild(&dateLabel);
    dateRow.addChild(&dateValue);
    const Column column = menuIn(presetPage->addSection(nullptr), infoHeader, &infoMenu);
    for (Box* b : {static_cast<Box*>(&nameRow), static_cast<Box*>(&authorRow),
                   static_cast<Box*>(&descriptionRow), static_cast<Box*>(&dateRow),
                   static_cast<Box*>(saveButton.get())})
        addToColumn(column, b);
    fillLoadMenu();
    // The manage menu shares the section of the load menu, so hiding optionsSection hides export
    // and deletion along with the load choices.
    const Column manageColumn = menuIn(optionsSection, paramOf(model, kManageHeaderId));
    addToColumn(manageColumn, exportButton.get());
    addToColumn(manageColumn, deleteButton.get());
    confirmRow.addChild(confirmButton.get());
    confirmRow.addChild(cancelButton.get());
    FreeflowSection* confirm = deletePage->addSection(nullptr);
    confirm->addBox(&confirmRow);
    // This row bypasses addToColumn, so its placement is recorded by hand.
    place(confirm, &confirmRow);
}

// Boxes are taken out in the reverse order of their placement, while both the holders and the
// boxes are still alive. Clearing the list at the end means a second call would find nothing to
// remove.
void PresetInfoPage::unplace() {
    // The pages belong to their selectors and outlive this page: nothing of
    // ours may stay listed in their columns.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        it->holder->removeChild(it->box);
    // The pages' visibility follows their content: settle it now, while
    // their selectors are whole, not when a selector's teardown detaches them.
    for (const Placement& p : placed)
        settleVisibility(p.holder, presetPage);
    settleVisibility(deletePage, deletePage);
    settleVisibility(presetPage, presetPage);
    placed.clear();
}

bool PresetInfoPage::isOpen() const {
    return presetPage != nullptr && presetPage->selector->isCurrent(presetPage);
}

// Gives the model's own entry, not a copy, and null when there is no model. A caller that gets an
// entry can therefore use model without testing it.
PresetEntry* PresetInfoPage::shownEntry() const { return model != nullptr ? model->presetSlots[0] : nullptr; }

// Ignores a null entry and leaves the page as it was. Otherwise the entry goes into slot 0 first,
// then its texts are copied into the fields, and the page opens last, once every part has its
// final visibility.
void PresetInfoPage::showPreset(PresetEntry* entry) {
    if (entry == nullptr || model == nullptr)
        return;
    model->presetSlots[0] = entry;
    {
        // The lock covers every read of the entry. What follows works from parts_ alone, so the
        // lock is not held while widgets change visibility or the page opens.
        EntryLock lock(model);
        const bool builtIn = entry->builtIn != 0;
        const bool isNew = entry->newPreset != 0;
        // The previous parts_ goes in as the last argument, so the new state can depend on the one
        // shown before. An empty description is recognised by its first character being the
        // terminator.
        parts_ = presetInfoParts(builtIn, isNew, entry->getContentsMask(), entry->getDate() != 0,
                                 entry->getDescription()[0] == '\0', parts_);
        nameField.setText(entry->getName(), false);
        authorField.setText(entry->getAuthor(), false);
        descriptionField.setText(entry->getDescription(), false);
        if (parts_.dateShown)
            dateValue.updateText(entry->getDateText());
    }
    // Clears the mark that a save with an empty name may have left on the field while an earlier
    // preset was shown.
    nameField.setRejectedStyle(false);
    for (TextEntryField* f : {&nameField, &authorField, &descriptionField})
        f->setEnabled(parts_.fieldsEditable);
    descriptionRow.setShown(parts_.descriptionShown, false);
    saveButton->setShown(parts_.saveShown, false);
    dateLabel.setShown(parts_.dateShown, false);
    dateValue.setShown(parts_.dateShown, false);
    optionsSection->setShown(parts_.optionsShown, false);
    deleteButton->setShown(parts_.deleteShown, false);
    for (int i = 0; i < kLoadCount; ++i)
        loadButtons[static_cast<std::size_t>(i)]->setShown(parts_.load[i], false);
    presetPage->open();
}

// The page closes before loading starts, so it is gone whether or not the load succeeds. The entry
// is still reachable afterwards because it lives in the model's slot, not in the page.
bool PresetInfoPage::loadPreset(EventWindow*, int choice) {
    presetPage->close();
    PresetEntry* entry = shownEntry();
    if (entry == nullptr)
        return false;
    if (model->loadPreset(entry, choice))
        return true;
    std::string name;
    {
        // The name is copied under the lock so that the message can be printed without holding it.
        EntryLock lock(model);
        name = entry->getName();
    }
    std::fprintf(stderr, "Failed to load preset %s\n", name.c_str());
    return false;
}

bool PresetInfoPage::onOpenDelete(EventWindow*) {
    deletePage->open();
    return true;
}

bool PresetInfoPage::onCancelDelete(EventWindow*) {
    deletePage->close();
    return true;
}

// Both pages close before the deletion, the confirmation first. The result is true even when the
// deletion fails; the failure is only written to stderr.
bool PresetInfoPage::onConfirmDelete(EventWindow*) {
    deletePage->close();
    presetPage->close();
    PresetEntry* entry = shownEntry();
    if (entry == nullptr)
        return true;
    // Copied before deletePreset runs, so that the failure message does not have to touch the
    // entry afterwards.
    std::string name;
    {
        EntryLock lock(model);
        name = entry->getName();
    }
    if (!model->deletePreset(entry))
        std::fprintf(stderr, "Failed to delete preset %s\n", name.c_str());
    return true;
}

// Commits the three edits first, because the checks below look at committed text and would miss
// what is still being typed. An empty name ends the save with the page open and the field marked.
// A missing or built-in entry is refused as well.
bool PresetInfoPage::onSaveInformation(EventWindow*) {
    nameField.commitEdit();
    authorField.commitEdit();
    descriptionField.commitEdit();
    if (nameField.committedText().empty()) {
        // An empty name is no preset name: the field keeps asking for one.
        nameField.setRejectedStyle(true);
        return false;
    }
    nameField.setRejectedStyle(false);
    PresetEntry* entry = shownEntry();
    if (entry == nullptr || entry->builtIn)
        return false;
    std::string name, author, description;
    // All three texts have to convert within their limits before any setter runs. If the author is
    // too long, for example, the name is not stored either, so the entry is never left half
    // updated.
    const bool fits = presetTextBytes(nameField.committedText(), kPresetNameLimit, name) &&
                      presetTextBytes(authorField.committedText(), kPresetAuthorLimit, author) &&
                      presetTextBytes(descriptionField.committedText(), kPresetDescriptionLimit, description);
    bool saved = false;
    // Read before saving, so the decision to close the page below does not depend on what the save
    // does to the entry.
    const bool isNew = entry->newPreset != 0;
    if (fits) {
        {
            EntryLock lock(model);
            entry->setName(name.c_str());
            entry->setAuthor(author.c_str());
            entry->setDescription(description.c_str());
        }
        saved = isNew ? model->saveNewPreset() : model->updatePresetInfo(0);
    }
    // A new preset's page closes even when saving failed, while an existing preset's page stays
    // open either way.
    if (isNew)
        presetPage->close();
    if (saved)
        return true;
    // Two failures end here: a text that did not fit, with the entry unchanged, and a failed save,
    // with the entry's texts already replaced. Both lead to a rescan of the store.
    if (PresetStore* store = model->presetStore())
        store->rescan(nullptr);
    std::fprintf(stderr, "Failed to save preset\n");
    return false;
}

void PresetInfoPage::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t spacing = look::spacing(*this), tiny = look::tinySpacing(*this);
    const std::int64_t border = look::borderWidth(*this), button = look::buttonHeight(*this);
    // With a tiny spacing of 4 and a border of 1 the fields pad by 3 and the date value below by
    // 4; a border of that width makes up the difference.
    for (TextEntryField* f : {&nameField, &authorField, &descriptionField})
        f->setPadding(tiny - border, tiny - border, tiny - border, tiny - border);
    dateValue.setPadding(tiny, tiny, tiny, tiny);
    for (OrderedMultiBox* row : {&nameRow, &authorRow, &descriptionRow}) {
        row->setSpacing(tiny);
        row->setBorderWidths(border, border, border, border);
        row->setPadding(spacing, spacing, spacing, spacing);
        row->setMinSize(Dim(button, button));
    }
    // Has to follow the loop, which gave this row the same minimum as the others. With a button
    // height of 24 and a spacing of 8 the description gets at least 2 * 24 + 8 = 56.
    descriptionRow.setMinSize(Dim(button, 2 * button + spacing));
    dateRow.setSpacing(tiny);
    dateRow.setPadding(spacing, spacing, 0, 0);
    dateRow.setMinSize(Dim(button, button));
    confirmRow.setSpacing(spacing);
    confirmRow.setPadding(spacing, spacing, spacing, spacing);
    if (infoMenu != nullptr)
        infoMenu->setPreferredSize(0, 3 * look::columnWidth(*this));
}

void PresetInfoPage::applyColours() {
    VisualController::applyColours();
    const ARGB text = look::colour(*this, look::text);
    const ARGB wash = look::colour(*this, look::hoverWash);
    dateValue.setTextColour(text);
    for (OrderedMultiBox* row : {&nameRow, &authorRow, &descriptionRow, &dateRow})
        row->setBorderColour(wash);
    for (TextBox* label : {&nameLabel, &authorLabel, &descriptionLabel, &dateLabel})
        label->setTextColour(text);
    // The two steps of a deletion share this colour: the button that opens the confirmation and
    // the one that confirms. Only the confirming button also gets it as its border, and cancel
    // keeps the normal look.
    const ARGB alarm = look::colour(*this, 46);
    for (FlatButton* b : {deleteButton.get(), confirmButton.get()})
        if (b->iconBox() != nullptr)
            b->iconBox()->setIconColour(alarm);
    confirmButton->setBorderColour(alarm);
    confirmRow.setBackgroundColour(look::colour(*this, look::panel));
}

} // namespace gui
