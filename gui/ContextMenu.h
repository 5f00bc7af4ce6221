#pragma once
// The interface's one context menu. Widgets offer some of six fixed entries
// (type a value, paste, copy, the two resets, help); a right press on such a
// widget opens the menu at the pointer with exactly the entries the widget
// offers and allows at that moment, grouped and separated as fixed here.
// The root interface owns the menu and keeps it in its first overlay.
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Buttons.h"

namespace gui {

class ContextMenu;

/// One entry of the menu: an icon, its label and a detail text (the value
/// a reset restores).
class ContextMenuItem : public Button {
public:
    ContextMenuItem(ContextMenu* menu, std::uint32_t entry, std::uint32_t group,
                    std::uint64_t icon, const char* label);

    void applyMetrics() override;
    void applyColours() override;
    void refreshHoverStyle(EventWindow* window) override;
    /// Runs the target's action for this entry, then closes the menu.
    bool onPress(EventWindow* window);

    /// Takes the detail text shown beside the label.
    void setDetail(const std::string& text);
    /// Raises the detail's room to `characters` (it never shrinks).
    void reserveDetail(std::int32_t characters);

    const std::uint32_t entry;
    const std::uint32_t group;
    ActiveTextBox label;
    ActiveTextBox detail;

private:
    ContextMenu* menu;
    ControlFunction<ContextMenuItem> pressAction{this, &ContextMenuItem::onPress};
    std::int32_t detailCapacity = 0;
    OrderedMultiBox row{0};
};

class ContextMenu : public VisualController, public OrderedMultiBox, public ContextMenuAccess {
public:
    static constexpr int kEntries = 6;

    explicit ContextMenu(VisualController* parent);
    ~ContextMenu() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Items are added by the menu itself.
    void addChild(Box*) override {}

    void registerEntry(Box* box, int entry, int labelCapacity) override;
    void openFor(Box* box, const Loc& position) override;
    Box* openBox() const override { return target; }

    /// Hides the menu; false when it was closed already.
    bool close();
    bool onClose(EventWindow*) { return close(); }
    /// A press on the menu's box that no item took: closes the open menu
    /// and keeps the press from the boxes below.
    bool onPress(EventWindow* window);

    ContextMenuItem& item(int entry) { return *items[static_cast<std::size_t>(entry)]; }
    const std::vector<std::unique_ptr<Box>>& separatorBoxes() const { return separators; }

private:
    void addItem(int entry, std::uint64_t icon, const char* label, bool sameGroup);

    std::array<std::unique_ptr<ContextMenuItem>, kEntries> items;
    std::int32_t groupCounter = -1;
    std::vector<std::unique_ptr<Box>> separators;
    std::unordered_map<Box*, std::array<bool, kEntries>> offered;
    Box* target = nullptr;
    ControlFunction<ContextMenu> closeAction{this, &ContextMenu::onClose};
    ControlFunction<ContextMenu> pressAction{this, &ContextMenu::onPress};
};

} // namespace gui
