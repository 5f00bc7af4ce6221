#include "gui/controls/TreeBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "gui/controls/DropDown.h"
#include "params/PEnum.h"

namespace gui {

namespace {
constexpr std::uint32_t kChevronDown = 0xF078;
constexpr std::uint32_t kChevronRight = 0xF054;
} // namespace

// -------------------------------------------------------------------- Root

Root::Root(VisualController* parent, CodePoints codePoints)
    : VisualController(parent), OrderedMultiBox(0),
      text(this, 0, std::move(codePoints), TextLayout::Whole, 0, -1),
      marker(this, iconOf(8, kChevronDown), iconOf(8, kChevronRight)) {
    text.setSizePolicy(4, 3);
    indent.hide();
    markerColumn.addChild(&emptyMarker);
    markerColumn.addChild(&marker);
    markerColumn.select(&emptyMarker);
    markerColumn.hide();
    line.addChild(&markerColumn);
    line.addChild(&text);
    addChild(&indent);
    addChild(&line);
}

Root::~Root() {
    OrderedMultiBox::removeAllChildren();
    line.removeAllChildren();
    markerColumn.removeAllChildren();
}

std::int64_t Root::markerExtent() const {
    return std::lroundf(static_cast<float>(marker.getIconLineHeight()) * 1.2f);
}

void Root::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t b = metric::bevelWidth(dpi), s = metric::spacing(dpi), m = markerExtent();
    setPadding(b, b, b, b);
    setSpacing(s);
    line.setSpacing(s);
    markerColumn.setMinSize(Dim(m, m));
    indent.setMinSize(Dim(level * m, 0));
}

void Root::applyColours() {
    VisualController::applyColours();
    applyOptionColours(colours() != nullptr ? *colours() : getPalette(), *this, text);
}

void Root::setLevel(std::int32_t l) {
    level = l;
    const bool column = level >= 1 || hasChildren || reserveMarker;
    if (column != !markerColumn.isHidden())
        column ? markerColumn.unhide() : markerColumn.hide();
    markerColumn.select(hasChildren ? static_cast<Box*>(&marker) : &emptyMarker);
    if ((level >= 1) != !indent.isHidden())
        level >= 1 ? indent.unhide() : indent.hide();
    indent.setMinSize(Dim(level * markerExtent(), 0));
}

void Root::setHasChildren(bool on) {
    if (on == hasChildren)
        return;
    hasChildren = on;
    setLevel(level);
}

void Root::setReserveMarker(bool on) {
    if (on == reserveMarker)
        return;
    reserveMarker = on;
    setLevel(level);
}

// ---------------------------------------------------------------- TreeNode

TreeNode::TreeNode(TreeBox* t, CodePoints text)
    : VisualController(t), OrderedMultiBox(1), tree(t), row(t, std::move(text)) {
    setSizePolicy(4, 0);
    OrderedMultiBox::addChild(&row);
}

TreeNode::~TreeNode() {
    // The node's own removeChild refuses: its two boxes leave directly.
    if (childBox) {
        childBox->removeAllChildren();
        OrderedMultiBox::removeChild(childBox.get());
    }
    OrderedMultiBox::removeChild(&row);
}

void TreeNode::setLevel(std::int32_t l) {
    if (row.level != l)
        row.setLevel(l);
    for (TreeNode* c : childList)
        c->setLevel(l + 1);
}

void TreeNode::setParent(TreeNode* p) {
    parent = p;
    row.setReserveMarker(false);
    setLevel(p != nullptr ? p->row.level + 1 : 0);
}

void TreeNode::addChildNode(TreeNode* child) {
    if (!childBox) {
        childBox = std::make_unique<OrderedMultiBox>(1);
        childBox->hide();
        OrderedMultiBox::addChild(childBox.get());
    }
    child->setParent(this);
    childList.push_back(child);
    childBox->addChild(child);
    if (!child->isHidden()) {
        row.setHasChildren(true);
        if (!childMarkersSet) {
            childMarkersSet = true;
            for (TreeNode* c : childList)
                c->row.setReserveMarker(true);
        }
    }
}

bool TreeNode::removeChildNode(TreeNode* child) {
    if (!childBox || !childBox->removeChild(child))
        return false;
    childList.erase(std::remove(childList.begin(), childList.end(), child), childList.end());
    return true;
}

void TreeNode::setCollapsed(bool collapsed) {
    if (!childBox || !row.hasChildren || isExpanded() == !collapsed)
        return;
    row.setExpandedLook(!collapsed);
    requestVisible();
    childBox->setShown(!collapsed, true);
}

bool TreeNode::updateShown() {
    bool anyShown = false;
    for (TreeNode* c : childList)
        anyShown = !c->updateShown() || anyShown;
    const bool had = row.hasChildren;
    row.setHasChildren(anyShown);
    if (parent == nullptr && had != row.hasChildren)
        tree->refreshTopReserve();
    const bool show = tree->isChoice(this) || (childBox && anyShown);
    if (show && isHidden())
        unhide();
    else if (!show && !isHidden())
        hide();
    return isHidden();
}

TreeNode* TreeNode::topAncestor() {
    TreeNode* n = this;
    while (n->parent != nullptr)
        n = n->parent;
    return n;
}

TreeNode* TreeNode::firstVisibleChild() {
    for (TreeNode* c : childList)
        if (!c->isHidden())
            return c;
    return nullptr;
}

TreeNode* TreeNode::lastVisibleChild() {
    for (auto it = childList.rbegin(); it != childList.rend(); ++it)
        if (!(*it)->isHidden())
            return *it;
    return nullptr;
}

// ----------------------------------------------------------------- TreeBox

TreeBox::TreeBox(VisualController* parent)
    : VisualController(parent), CaretManager(this, 0) {
    column.setSizePolicy(4, 0);
    OverlayBox::addChild(&column, true);
}

TreeBox::~TreeBox() {
    current = nullptr;
    column.removeAllChildren();
    for (auto& n : ownedNodes)
        if (n->childBox)
            n->childBox->removeAllChildren();
    ownedNodes.clear();
    OverlayBox::removeAllChildren();
}

void TreeBox::applyMetrics() {
    VisualController::applyMetrics();
    column.setSpacing(metric::bevelWidth(dpi));
}

TreeNode* TreeBox::addNode(const CodePoints& text, TreeNode* parent) {
    ownedNodes.push_back(std::make_unique<TreeNode>(this, text));
    TreeNode* n = ownedNodes.back().get();
    n->row.catchUpWithParent();
    insertNode(n, parent);
    labelLength = std::max<std::int32_t>(labelLength, static_cast<std::int32_t>(text.size()) + 2);
    return n;
}

void TreeBox::insertNode(TreeNode* n, TreeNode* parent) {
    allNodes.push_back(n);
    items.push_back(n);
    TreeNode* p = parent != nullptr ? parent : n->parent;
    if (p != nullptr) {
        p->addChildNode(n);
        if (p->parent == nullptr && !topReserve &&
            (p->row.level > 0 || p->row.hasChildren || p->row.reserveMarker)) {
            topReserve = true;
            for (TreeNode* t : topNodes)
                t->row.setReserveMarker(true);
        }
        return;
    }
    n->setLevel(0);
    column.addChild(n);
    topNodes.push_back(n);
    topItems.push_back(n);
    n->row.setReserveMarker(topReserve);
}

void TreeBox::detachNode(TreeNode* n) {
    if (n->parent == nullptr) {
        column.removeChild(n);
        topNodes.erase(std::remove(topNodes.begin(), topNodes.end(), n), topNodes.end());
        topItems.erase(std::remove(topItems.begin(), topItems.end(), n), topItems.end());
    } else {
        n->parent->removeChildNode(n);
    }
}

void TreeBox::clear() {
    for (TreeNode* n : allNodes) {
        if (current == n)
            setCaret(nullptr, false, false);
        detachNode(n);
    }
    allNodes.clear();
    items.clear();
    topReserve = false;
}

void TreeBox::refreshTopReserve() {
    bool reserve = false;
    for (TreeNode* t : topNodes) {
        t->row.setReserveMarker(false);
        reserve = reserve || t->row.level > 0 || t->row.hasChildren;
    }
    topReserve = reserve;
    for (TreeNode* t : topNodes)
        t->row.setReserveMarker(reserve);
}

void TreeBox::updateAllShown() {
    for (TreeNode* t : topNodes)
        t->updateShown();
}

std::int64_t TreeBox::widestPreferredWidth() {
    std::int64_t w = 0;
    for (TreeNode* n : allNodes) {
        const BorderWidths& in = n->row.getInsets();
        w = std::max(w, in.left + in.right + n->row.text.getPreferredSize().x());
    }
    return w;
}

std::int64_t TreeBox::widestMinimumWidth() {
    std::int64_t w = 0;
    for (TreeNode* n : allNodes)
        w = std::max(w, n->row.getMinSize().x());
    return w;
}

void TreeBox::setCaretVisible(bool visible, bool suppress, bool scrollTo) {
    CaretManager::setCaretVisible(visible, suppress, scrollTo);
    if (current == nullptr)
        return;
    for (TreeNode* a = node(current)->parent; a != nullptr; a = a->parent)
        if (a->hasChildNodes() && !a->isExpanded())
            a->setCollapsed(false);
}

void TreeBox::setUnavailableLook(bool unavailable) {
    OverlayBox::setStyleFlags(StyleFlag::Unavailable, unavailable);
    for (TreeNode* n : allNodes)
        n->row.text.setStyleFlags(StyleFlag::Unavailable, unavailable);
}

TreeNode* TreeBox::nextInTree(TreeNode* n) {
    if (n->isExpanded()) {
        TreeNode* c = n->firstVisibleChild();
        return c != nullptr ? c : n;
    }
    for (TreeNode* at = n; at->parent != nullptr; at = at->parent) {
        const auto& siblings = at->parent->childList;
        auto it = std::find(siblings.begin(), siblings.end(), at);
        for (++it; it != siblings.end(); ++it)
            if (!(*it)->isHidden())
                return *it;
    }
    return n;
}

TreeNode* TreeBox::previousInTree(TreeNode* n) {
    TreeNode* at = n;
    while (at->parent != nullptr) {
        const auto& siblings = at->parent->childList;
        auto it = std::find(siblings.begin(), siblings.end(), at);
        while (it != siblings.begin()) {
            --it;
            if ((*it)->isHidden())
                continue;
            TreeNode* last = (*it)->isExpanded() ? (*it)->lastVisibleChild() : nullptr;
            return last != nullptr ? last : *it;
        }
        if (!at->parent->isHidden())
            return at->parent;
        at = at->parent;
    }
    return n;
}

CaretType* TreeBox::nextTargetOf(CaretType* item) {
    TreeNode* n = node(item);
    TreeNode* next = nextInTree(n);
    if (next != n)
        return next;
    TreeNode* top = n->topAncestor();
    if (!topItems.empty() && topItems.back() == top)
        return n;
    CaretType* after = stepForward(topItems, top);
    return after != top ? after : n;
}

CaretType* TreeBox::previousTargetOf(CaretType* item) {
    TreeNode* n = node(item);
    TreeNode* prev = previousInTree(n);
    if (prev != n)
        return prev;
    TreeNode* top = n->topAncestor();
    auto* q = static_cast<TreeNode*>(stepBack(topItems, top));
    if (q == top)
        return n;
    if (q->isExpanded()) {
        TreeNode* last = q->lastVisibleChild();
        if (last != nullptr) {
            TreeNode* deeper = last->isExpanded() ? last->lastVisibleChild() : nullptr;
            return deeper != nullptr ? deeper : last;
        }
    }
    return q;
}

CaretType* TreeBox::leftTargetOf(CaretType* item) {
    TreeNode* n = node(item);
    return n->parent != nullptr ? n->parent : previousTargetOf(item);
}

void TreeBox::activateItem(CaretType* item, EventWindow*) {
    setCaret(item, true, true);
    setCaretVisible(true, false, true);
    TreeNode* n = node(current);
    if (n != nullptr && n->hasChildNodes())
        n->setCollapsed(n->isExpanded());
}

// ------------------------------------------------------------ ParamTreeBox

ParamTreeBox::ParamTreeBox(PEnum* p, DropDownBox* o, Param* linked)
    : TypedTreeBox<int>(o, o->activateOnFirstClick), param(p), owner(o),
      binding(p, o, linked) {
    nodeOfValue.max_load_factor(1.0f);
}

ParamTreeBox::~ParamTreeBox() { clear(); }

TreeNode* ParamTreeBox::addOption(const CodePoints& text, int value, TreeNode* parent) {
    TreeNode* n = addNode(text, parent);
    setOptionFor(value, n);
    nodeOfValue[value] = n;
    setKeyFor(n, value);
    return n;
}

void ParamTreeBox::rebuild() {
    clear();
    const int options = param->options != nullptr ? param->optionCount : 0;
    const int n = options + (param->unknownActive ? 1 : 0);
    nodeOfValue.reserve(static_cast<std::size_t>(n));
    labelLength = 0;
    std::vector<TreeNode*> headers; // the latest header of each level
    std::int32_t currentLevel = 0;
    std::unordered_set<int> placed;
    for (int i = 0; i < n; ++i) {
        const bool unknown = i >= options;
        const char* label = unknown ? param->unknownLabel : param->options[i].label;
        const int value = unknown ? kUnknownOptionValue : param->options[i].value;
        const std::int32_t level = unknown ? -1 : param->options[i].level;
        if (!placed.insert(value).second) {
            std::fprintf(stderr,
                         "Option tree of \"%s\": the value %d is listed twice; the repeat is left out\n",
                         param->getKeyName(0) != nullptr ? param->getKeyName(0) : "", value);
            continue;
        }
        TreeNode* node = nodeFor(value);
        if (node != nullptr) {
            node->setText(label != nullptr ? label : "");
            node->setParent(nullptr);
        }
        if (level <= 0) {
            if (level < 0)
                currentLevel = 0;
            TreeNode* parent = currentLevel >= 1 && currentLevel <= static_cast<int>(headers.size())
                                   ? headers[static_cast<std::size_t>(currentLevel - 1)]
                                   : nullptr;
            if (node != nullptr) {
                insertNode(node, parent);
                setOptionFor(value, node);
                setKeyFor(node, value);
            } else {
                addOption(toCodePoints(label != nullptr ? label : ""), value, parent);
            }
        } else {
            TreeNode* parent = level >= 2 && level - 1 <= static_cast<int>(headers.size())
                                   ? headers[static_cast<std::size_t>(level - 2)]
                                   : nullptr;
            if (node != nullptr) {
                insertNode(node, parent);
            } else {
                node = addNode(toCodePoints(label != nullptr ? label : ""), parent);
                nodeOfValue[value] = node;
            }
            setOptionFor(value, node); // a header is found but never chosen
            headers.resize(static_cast<std::size_t>(level));
            headers[static_cast<std::size_t>(level - 1)] = node;
            currentLevel = level;
        }
    }
    updateAllShown();
    std::int32_t longest = 0;
    for (TreeNode* node : allNodes)
        if (!node->isHidden())
            longest = std::max(longest, static_cast<std::int32_t>(node->row.text.codePoints().size()));
    labelLength = longest + 2;
    owner->setValueCapacity(labelLength);
}

void ParamTreeBox::syncValue() {
    const int index =
        param->unknownActive ? param->optionCount : param->indexOfValue(param->getValue(5));
    select(param->isIndexOutOfRange(index) ? kUnknownOptionValue : param->options[index].value);
    owner->showValueText(param->getValueText(0, 0));
}

void ParamTreeBox::syncState() {
    const bool unavailable = !param->available;
    const Param* l = binding.linkedParam != nullptr ? binding.linkedParam : param;
    owner->setStateFlag(unavailable, !l->available);
    setUnavailableLook(unavailable);
}

void ParamTreeBox::followEnabled(bool on) {
    owner->setPartsEnabled(on);
    setEnabled(on);
}

void ParamTreeBox::beforeOpen() { param->refreshChoices(); }

void ParamTreeBox::onPicked(EventWindow*) {
    if (!isEnabled())
        return;
    param->setByUser(currentKey());
    param->execute();
    owner->setOpen(false);
}

} // namespace gui
