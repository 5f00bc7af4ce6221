#pragma once
// A vertical list of rows that can be nested: group rows with an expand
// marker show or hide the rows below them, indented by depth. TreeBox is the
// tree with its caret (tree mode); TypedTreeBox<T> adds the picker mapping
// rows to keys; ParamTreeBox builds the tree of an enumeration's grouped
// options for the drop-down list box. Nodes are created once and reused
// across rebuilds. Main thread only.

#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/SelectorBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/CaretManager.h"
#include "gui/controls/OptionPicker.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/Switches.h"

class PEnum;

namespace gui {

class TreeBox;
class DropDownBox;

/// One row: indent, marker column (marker or an empty stand-in) and text.
class Root : public VisualController, public OrderedMultiBox {
public:
    Root(VisualController* parent, CodePoints text);
    ~Root() override;

    void applyMetrics() override;
    void applyColours() override;
    void setLevel(std::int32_t level);
    void setHasChildren(bool on);
    void setReserveMarker(bool on);
    void setExpandedLook(bool expanded) { marker.setState(expanded); }

    ActiveTextBox text;
    Box emptyMarker;
    Box indent;
    Toggle marker;
    SelectorBox markerColumn{true};
    OrderedMultiBox line{0};
    bool hasChildren = false;
    bool reserveMarker = false;
    std::int32_t level = 0;

private:
    std::int64_t markerExtent() const;
};

class TreeNode : public CaretType, public VisualController, public OrderedMultiBox {
public:
    TreeNode(TreeBox* tree, CodePoints text);
    ~TreeNode() override;

    Box* getBox() override { return this; }
    Box* getVisibilityBox() override { return this; }
    bool isUnderPointer() override { return row.Box::isUnderPointer(); }
    void markSelected() override { row.setStyleFlags(kSelectedFlag, true); }
    void markUnselected() override { row.setStyleFlags(kSelectedFlag, false); }
    void requestVisible() override { row.requestVisible(); }
    void cancelVisible() override { row.cancelVisible(); }
    void setStyleFlags(std::uint64_t mask, bool on) override {
        row.setStyleFlags(mask, on);
        OrderedMultiBox::setStyleFlags(mask, on);
    }
    /// Children enter only through addChildNode.
    void addChild(Box*) override {}
    bool removeChild(Box*) override { return false; }

    void addChildNode(TreeNode* child);
    bool removeChildNode(TreeNode* child);
    void setParent(TreeNode* parent);
    void setLevel(std::int32_t level);
    void setText(const char* bytes) { row.text.updateText(bytes); }
    void setCollapsed(bool collapsed);
    bool isExpanded() const { return row.marker.getState(); }
    bool hasChildNodes() const { return row.hasChildren; }
    /// Updates which nodes are shown below and at this node; true when hidden.
    bool updateShown();
    TreeNode* topAncestor();
    TreeNode* lastVisibleChild();
    TreeNode* firstVisibleChild();
    TreeNode* parentNode() const { return parent; }
    const std::vector<TreeNode*>& childNodes() const { return childList; }

    TreeBox* tree;
    Root row;

private:
    friend class TreeBox;
    TreeNode* parent = nullptr;
    std::unique_ptr<OrderedMultiBox> childBox;
    std::vector<TreeNode*> childList;
    bool childMarkersSet = false;
};

class TreeBox : public VisualController, public OverlayBox, public CaretManager {
public:
    explicit TreeBox(VisualController* parent);
    ~TreeBox() override;

    void applyMetrics() override;
    virtual void clear();
    virtual bool isChoice(TreeNode*) { return false; }
    void removeAllChildren() override { clear(); }
    void setCaretVisible(bool visible, bool suppress, bool scrollTo) override;

    CaretType* leftTargetOf(CaretType* item) override;
    CaretType* previousTargetOf(CaretType* item) override;
    CaretType* nextTargetOf(CaretType* item) override;
    const std::vector<CaretType*>& hoverItems() override { return items; }
    const std::vector<CaretType*>& keyItems() override { return items; }
    void activateItem(CaretType* item, EventWindow* window) override;
    bool hasChildren(CaretType* item) override { return node(item)->hasChildNodes(); }
    bool isExpanded(CaretType* item) override { return node(item)->isExpanded(); }
    void setExpanded(CaretType* item, bool on) override { node(item)->setCollapsed(!on); }
    bool isOverExpandMarker(CaretType* item) override {
        return node(item)->row.marker.Box::isUnderPointer();
    }

    TreeNode* addNode(const CodePoints& text, TreeNode* parent);
    void insertNode(TreeNode* node, TreeNode* parent);
    void detachNode(TreeNode* node);
    void setUnavailableLook(bool unavailable);
    /// Every inserted node's shown state, from the top.
    void updateAllShown();
    /// The widest row's preferred width (and minimum width).
    std::int64_t widestPreferredWidth();
    std::int64_t widestMinimumWidth();

    static TreeNode* node(CaretType* item) { return static_cast<TreeNode*>(item); }
    TreeNode* nextInTree(TreeNode* n);
    TreeNode* previousInTree(TreeNode* n);

    const std::vector<TreeNode*>& topLevel() const { return topNodes; }
    const std::vector<CaretType*>& insertedNodes() const { return items; }
    std::int32_t labelLength = 0;

protected:
    friend class TreeNode;
    void refreshTopReserve();

    std::vector<TreeNode*> allNodes;
    std::vector<std::unique_ptr<TreeNode>> ownedNodes;
    std::vector<CaretType*> items;
    std::vector<TreeNode*> topNodes;
    std::vector<CaretType*> topItems;
    bool topReserve = false;
    OrderedMultiBox column{1};
};

template <typename T> class TypedTreeBox : public TreeBox, public OptionPicker<T> {
public:
    TypedTreeBox(VisualController* parent, bool activateOnFirstClick)
        : TreeBox(parent), OptionPicker<T>(this, &items, true, activateOnFirstClick) {}

    void setEnabled(bool on) override {
        this->accepting = on;
        TreeBox::setEnabled(on);
    }
    std::int64_t getPreferredWidth() override { return widestPreferredWidth(); }
    std::int64_t getMinimumWidth() override { return widestMinimumWidth(); }
    bool isEmpty() override { return allNodes.empty(); }
    void clear() override {
        TreeBox::clear();
        this->hasCurrent = false;
        this->keyOf.clear();
        this->optionOf.clear();
    }
    bool isChoice(TreeNode* n) override { return this->isOption(n); }
    void activateItem(CaretType* item, EventWindow* window) override {
        if (item != nullptr)
            this->onOptionActivated(item, window);
    }

protected:
    bool hostHasCapture(EventWindow* window) override { return hasPointerCapture(window); }
    void afterChoice(CaretType* item, bool changed) override {
        TreeNode* n = node(item);
        if (changed) {
            if (!n->isExpanded())
                n->setCollapsed(false);
        } else {
            n->setCollapsed(n->isExpanded());
        }
    }
    void notChosen(CaretType*) override {
        TreeBox::setCaretVisible(true, false, true);
        if (currentItem() != nullptr && node(currentItem())->hasChildNodes())
            node(currentItem())->setCollapsed(node(currentItem())->isExpanded());
    }
};

/// The tree of an enumeration's grouped options (levels: L >= 1 a header of
/// depth L, 0 an option of the open group, negative an option at the top).
/// One node per value per rebuild: a repeated value is skipped with a line
/// on standard error.
class ParamTreeBox : public TypedTreeBox<int> {
public:
    ParamTreeBox(PEnum* param, DropDownBox* owner, Param* linked);
    ~ParamTreeBox() override;

    TreeNode* addOption(const CodePoints& text, int value, TreeNode* parent);
    void rebuild();
    void syncValue();
    void syncState();
    void followEnabled(bool on);
    void beforeOpen() override;
    void onPicked(EventWindow* window) override;
    TreeNode* nodeFor(int value) const {
        auto it = nodeOfValue.find(value);
        return it != nodeOfValue.end() ? it->second : nullptr;
    }

    PEnum* param;
    DropDownBox* owner;
    ParamController<PEnum> binding;

private:
    std::unordered_map<int, TreeNode*> nodeOfValue;
};

} // namespace gui
