#include "gui/ContextMenu.h"

#include <algorithm>

#include "gui/IconTable.h"
#include "gui/StructureLook.h"
#include "gui/controls/IconBox.h"

namespace gui {

namespace {

constexpr int kMenuBackground = 25;
constexpr int kMenuBorder = 20;
constexpr int kItemText = 44;

} // namespace

// ---------------------------------------------------------- ContextMenuItem

ContextMenuItem::ContextMenuItem(ContextMenu* owner, std::uint32_t entry_, std::uint32_t group_,
                                 std::uint64_t icon, const char* text)
    : Button(owner, nullptr, nullptr, true), entry(entry_), group(group_),
      label(this, 0, toCodePoints(text), TextLayout::Whole, -1, -1),
      detail(this, 0, CodePoints{}, TextLayout::Whole, -1, 0), menu(owner) {
    callback = &pressAction;
    if ((icon >> 32) != 0)
        setIcon(icon);
    label.setSizePolicy(4, 3);
    detail.setSizePolicy(2, 3);
    row.addChild(&label);
    row.addChild(&detail);
    row.setSizePolicy(4, 3);
    row.setDistribution(Distribution::FirstStretches);
    addChild(&row);
}

void ContextMenuItem::applyMetrics() {
    Button::applyMetrics();
    const std::int64_t tiny = look::tinySpacing(*this);
    setPadding(tiny, tiny, tiny, tiny);
    setSpacing(look::smallSpacing(*this));
    row.setSpacing(look::spacing(*this));
}

void ContextMenuItem::applyColours() {
    Button::applyColours();
    for (ActiveTextBox* t : {&label, &detail}) {
        t->setTextColour(paletteColour(*this, kItemText));
        t->setTextColour(paletteColour(*this, look::text), look::kHoveredFlag);
    }
    setBackgroundColour(paletteColour(*this, look::dimOverlay), look::kHoveredFlag, true);
}

void ContextMenuItem::refreshHoverStyle(EventWindow* window) {
    Box::refreshHoverStyle(window);
    const bool on = isHoveredFlag();
    if (icon)
        icon->setStyleFlags(look::kHoveredFlag, on);
    label.setStyleFlags(look::kHoveredFlag, on);
    detail.setStyleFlags(look::kHoveredFlag, on);
}

bool ContextMenuItem::onPress(EventWindow*) {
    // The target box may go away with its action (a reset that rebuilds a
    // page): the menu is closed first, the entry's action runs on a copy.
    Box* box = menu->openBox();
    menu->close();
    if (box != nullptr)
        box->runContextMenuEntry(static_cast<int>(entry));
    return true;
}

void ContextMenuItem::setDetail(const std::string& text) { detail.setText(text, true); }

void ContextMenuItem::reserveDetail(std::int32_t characters) {
    if (characters <= detailCapacity)
        return;
    detailCapacity = characters;
    detail.setCapacity(characters);
}

// -------------------------------------------------------------- ContextMenu

ContextMenu::ContextMenu(VisualController* parent) : VisualController(parent), OrderedMultiBox(1) {
    hide();
    setFloating(true);
    setSizePolicy(0, 0);
    addItem(0, iconOf(kSmallIconFont, solidIcon("pen")), "Type a value", false);
    addItem(1, iconOf(kSmallIconFont, solidIcon("paste")), "Paste from clipboard", true);
    addItem(2, iconOf(kSmallIconFont, solidIcon("copy")), "Copy to clipboard", true);
    addItem(3, iconOf(kSmallIconFont, solidIcon("arrow-rotate-left")), "Reset to last loaded value",
            false);
    addItem(4, iconOf(kSmallIconFont, solidIcon("arrow-rotate-left")), "Reset to factory default",
            true);
    addItem(5, iconOf(kSmallIconFont, solidIcon("circle-question")), "What is this?", false);
    setHandler(EventKind::Escape, &closeAction);
    setHandler(EventKind::LeftPress, &pressAction);
    setHandler(EventKind::RightPress, &pressAction);
}

ContextMenu::~ContextMenu() {
    Box::removeAllChildren();
    if (parentBox() != nullptr)
        parentBox()->removeChild(this);
}

void ContextMenu::addItem(int entry, std::uint64_t icon, const char* text, bool sameGroup) {
    if (!sameGroup) {
        if (groupCounter++ >= 0) {
            auto separator = std::make_unique<Box>();
            separator->setSizePolicy(4, 0);
            separator->hide();
            OrderedMultiBox::addChild(separator.get());
            separators.push_back(std::move(separator));
        }
    }
    auto item = std::make_unique<ContextMenuItem>(this, static_cast<std::uint32_t>(entry),
                                                  static_cast<std::uint32_t>(groupCounter), icon,
                                                  text);
    OrderedMultiBox::addChild(item.get());
    items[static_cast<std::size_t>(entry)] = std::move(item);
}

void ContextMenu::registerEntry(Box* box, int entry, int labelCapacity) {
    if (box == nullptr || entry < 0 || entry >= kEntries)
        return;
    auto [it, fresh] = offered.try_emplace(box);
    if (fresh)
        it->second.fill(false);
    it->second[static_cast<std::size_t>(entry)] = true;
    item(entry).reserveDetail(labelCapacity);
}

void ContextMenu::openFor(Box* box, const Loc& position) {
    target = box;
    const auto found = offered.find(box);
    std::int32_t lastGroup = -1;
    for (int e = 0; e < kEntries; ++e) {
        ContextMenuItem& it = item(e);
        const bool offers = found != offered.end() && found->second[static_cast<std::size_t>(e)];
        bool shown = false;
        if (offers) {
            it.setDetail(box->contextMenuLabel(e));
            shown = box->isContextMenuEntryEnabled(e, 0);
        }
        it.setShown(shown, false);
        if (!shown)
            continue;
        const auto g = static_cast<std::int32_t>(it.group);
        // Separator k stands between groups k and k + 1: the one after the
        // earlier visible item's group.
        if (lastGroup >= 0 && g != lastGroup)
            separators[static_cast<std::size_t>(lastGroup)]->unhide();
        lastGroup = g;
    }
    unhide();
    const Loc origin = parentBox() != nullptr ? parentBox()->getContentOrigin() : Loc(0, 0);
    setOffset(Loc(position.x() - origin.x(), position.y() - origin.y()));
}

bool ContextMenu::close() {
    if (isHidden())
        return false;
    target = nullptr;
    hide();
    for (auto& s : separators)
        if (!s->isHidden())
            s->hide();
    return true;
}

bool ContextMenu::onPress(EventWindow* window) {
    // An item under the pointer takes its own press.
    if (window != nullptr && window->hoverBox() != nullptr && window->hoverBox() != this &&
        isBoxOrAncestorOf(window->hoverBox()))
        return false;
    becomeHoverBox(window);
    if (isHidden())
        return false;
    // The press goes no further: the menu holds the hover and the capture,
    // so the box below neither acts on it nor on its release.
    capturePointer(window);
    close();
    return true;
}

void ContextMenu::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t tiny = look::tinySpacing(*this), border = look::borderWidth(*this);
    setSpacing(tiny);
    setPadding(tiny, tiny, tiny, tiny);
    setBorderWidths(border, border, border, border);
    for (auto& s : separators)
        s->setMinSize(Dim(0, border));
}

void ContextMenu::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(paletteColour(*this, kMenuBackground));
    setBorderColour(paletteColour(*this, kMenuBorder));
    for (auto& s : separators)
        s->setBackgroundColour(paletteColour(*this, kMenuBorder));
}

} // namespace gui
