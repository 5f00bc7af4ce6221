#pragma once
// The preset information page: one preset of the preset list, loaded in one
// of five scopes, described (name, author, description), saved as a new
// preset, exported or deleted. Not a box itself: it places its widgets in
// two popup pages, "Preset" and the "Delete preset" confirmation above it.
// The preset browser owns the one page; the Model reaches it through
// PresetInfoView to show a preset it created from a file. Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "app/PresetInfoView.h"
#include "gui/OrderedMultiBox.h"
#include "gui/PresetInfoRules.h"
#include "gui/VisualController.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/TextBox.h"
#include "gui/controls/TextEntryField.h"

class Model;
class Param;
class PresetEntry;

namespace gui {

class FreeflowSection;
class MenuBox;
class MenuColumn;
class Page;
class PageSelector;

class PresetInfoPage : public VisualController, public PresetInfoView {
public:
    /// The load choices in button order (the Model's choice numbers 1 to 5).
    static constexpr int kLoadCount = 5;

    /// Builds both pages in `popupSelector` (the confirmation in the popup
    /// selector above it) and becomes the Model's information page.
    PresetInfoPage(VisualController* parent, PageSelector* popupSelector, Model* model, bool compact);
    ~PresetInfoPage() override;

    void applyMetrics() override;
    void applyColours() override;

    /// Makes `entry` the Model's current preset (slot 0), fills the page
    /// from it and opens the "Preset" page.
    void showPreset(PresetEntry* entry) override;
    /// Closes the page and loads the current preset in load choice `choice`
    /// (1 to 5); prints "Failed to load preset <name>" when that fails.
    bool loadPreset(EventWindow* window, int choice);
    bool onLoadRepair(EventWindow* w) { loadPreset(w, 1); return true; }
    bool onLoadProcessing(EventWindow* w) { loadPreset(w, 2); return true; }
    bool onLoadRepairProcessing(EventWindow* w) { loadPreset(w, 3); return true; }
    bool onLoadRepairProcessingFm(EventWindow* w) { loadPreset(w, 4); return true; }
    bool onLoadAll(EventWindow* w) { loadPreset(w, 5); return true; }
    /// The confirmation's "Yes": closes both pages and deletes the current
    /// preset; prints "Failed to delete preset <name>" when that fails.
    bool onConfirmDelete(EventWindow* window);
    /// "Save information": stores the three texts in the current preset and
    /// writes it (a new preset file for the new-preset entry). False, with
    /// nothing stored, for an empty name or a text the preset cannot keep.
    bool onSaveInformation(EventWindow* window);
    bool onOpenDelete(EventWindow* window);
    bool onCancelDelete(EventWindow* window);

    /// Whether the "Preset" page is the one its selector shows.
    bool isOpen() const;
    /// The entry the page shows (the Model's current preset), or null.
    PresetEntry* shownEntry() const;

    Page* presetPage = nullptr;
    Page* deletePage = nullptr;
    Model* model;
    Param* infoHeader = nullptr;
    MenuBox* infoMenu = nullptr;
    FreeflowSection* optionsSection = nullptr;

    TextBox nameLabel;
    TextEntryField nameField;
    OrderedMultiBox nameRow{1};
    TextBox authorLabel;
    TextEntryField authorField;
    OrderedMultiBox authorRow{1};
    TextBox descriptionLabel;
    TextEntryField descriptionField;
    OrderedMultiBox descriptionRow{1};
    TextBox dateLabel;
    ActiveTextBox dateValue;
    OrderedMultiBox dateRow{1};
    std::array<std::unique_ptr<FlatButton>, kLoadCount> loadButtons;
    std::unique_ptr<FlatButton> exportButton;
    std::unique_ptr<FlatButton> deleteButton;
    std::unique_ptr<FlatButton> saveButton;
    OrderedMultiBox confirmRow{1};
    std::unique_ptr<FlatButton> confirmButton;
    std::unique_ptr<FlatButton> cancelButton;

    /// What the page shows of the current preset since the last showPreset.
    const PresetInfoParts& parts() const { return parts_; }

private:
    void build(PageSelector* popupSelector);
    /// Takes every placed widget out of the pages, which outlive the page.
    void unplace();
    bool compact;
    PresetInfoParts parts_;
    ControlFunction<PresetInfoPage> openDeleteAction{this, &PresetInfoPage::onOpenDelete};
    ControlFunction<PresetInfoPage> loadActions[kLoadCount] = {
        {this, &PresetInfoPage::onLoadRepair},
        {this, &PresetInfoPage::onLoadProcessing},
        {this, &PresetInfoPage::onLoadRepairProcessing},
        {this, &PresetInfoPage::onLoadRepairProcessingFm},
        {this, &PresetInfoPage::onLoadAll}};
    ControlFunction<PresetInfoPage> confirmAction{this, &PresetInfoPage::onConfirmDelete};
    ControlFunction<PresetInfoPage> saveAction{this, &PresetInfoPage::onSaveInformation};
    ControlFunction<PresetInfoPage> cancelAction{this, &PresetInfoPage::onCancelDelete};
    /// Where the widgets went, for unplace.
    struct Placement {
        Box* holder;
        Box* box;
    };
    std::vector<Placement> placed;
};

/// The load buttons' texts, in button order.
const char* presetLoadText(int index);

} // namespace gui
