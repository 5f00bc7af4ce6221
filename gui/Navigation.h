#pragma once
// The interface's one main page selector and the navigators that list its
// pages: every page has an address, visited pages form a history with back
// and forward (Alt+Left, Alt+Right), and the last page shown is remembered
// across runs. The menu navigator is a tree of page titles; a top-bar
// navigator is a row of level buttons (left: with the history buttons).
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/Page.h"
#include "gui/controls/DropDown.h"
#include "gui/controls/TreeBox.h"

namespace gui {

class InterfaceBase;
class TopBarNavigator;

/// What lists pages: the navigation tells it which are visible and shown.
class Navigator {
public:
    virtual ~Navigator() = default;
    /// `icon`: code point, 0 for none.
    virtual void addPage(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) = 0;
    virtual void addLevel(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) = 0;
    virtual bool pageVisibilityChanged(Page* page, bool visible) = 0;
    virtual void pageShown(Page* page, bool shown) = 0;
};

class Navigation : public PageSelector {
public:
    Navigation(VisualController* parent, InterfaceBase* owner);
    ~Navigation() override;

    void applyMetrics() override;
    void applyColours() override;
    bool showPage(Page* page) override { return show(page, true); }
    Navigation* navigation() override { return this; }
    Page* addPage(Param* pageParam, const std::string& url) override;
    void ensureStructure() override;
    void attachPage(Page* page) override;

    /// Makes `page` current; with `addToHistory` it is pushed on the history.
    bool show(Page* page, bool addToHistory);
    bool goBack();
    bool goForward();
    bool onBack(EventWindow*) { return goBack(); }
    bool onForward(EventWindow*) { return goForward(); }
    /// Shows the page of `url`; an unknown url writes one line on stderr.
    void openUrl(const std::string& url);
    /// The page stored by the previous run: shown when it is usable.
    void setInitialPage(int id);
    void rememberPage(Page* page);
    bool pageVisibilityChanged(Page* page, bool visible);
    void removeFromHistory(Page* page);
    void registerNavigator(TopBarNavigator* navigator);

    Page* pageAt(const std::string& url) const;
    Page* homePage() const { return home; }
    const std::vector<Page*>& historyList() const { return history; }
    std::int64_t historyPosition() const { return historyIndex; }
    int initialId() const { return initialPageId; }

private:
    bool initialUnavailable() const;
    void pushHistory(Page* page);
    void updateHistoryButtons();

    InterfaceBase* owner;
    std::unordered_map<std::string, Page*> urls;
    Page* home = nullptr;
    /// The page the start showed before the operator chose any.
    Page* startPage = nullptr;
    int initialPageId = -1;
    Page* initialPage = nullptr;
    std::vector<Page*> history;
    std::int64_t historyIndex = -1;
    std::vector<TopBarNavigator*> topBarNavigators;
    ControlFunction<Navigation> backAction{this, &Navigation::onBack};
    ControlFunction<Navigation> forwardAction{this, &Navigation::onForward};
};

/// The tree of page titles in the window's menu-tree panel.
class MenuNavigator : public TypedTreeBox<Page*>, public Navigator {
public:
    MenuNavigator(VisualController* parent, Navigation* navigation);

    void addPage(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) override;
    void addLevel(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) override {
        addPage(page, parent, icon, renderAsText);
    }
    bool pageVisibilityChanged(Page* page, bool visible) override;
    void pageShown(Page* page, bool shown) override;
    void onPicked(EventWindow* window) override;
    bool hasNodeFor(Page* page) const { return nodeOf.count(page) != 0; }
    /// Runs after a page was chosen (a level's drop-down closes).
    std::function<void()> afterPick;
    TreeNode* nodeFor(Page* page) const;
    /// Whether no node of the tree is shown.
    bool nothingShown() const;

    Navigation* navigation;

private:
    std::unordered_map<Page*, TreeNode*> nodeOf;
};

class TopBarNavigator;

/// The button of one top-bar level: an icon and an optional label; a press
/// opens the drop-down tree of the level's sub-pages, the press that closes
/// it fires the activate event (which shows the level page).
template <> class DropDownButton<Page*> : public DropDownBase<Page*>, public OrderedMultiBox {
public:
    /// `icon`: (font, code point) pack, 0 for none; an empty label gives none.
    DropDownButton(VisualController* parent, Box* layer, int fontId, const CodePoints& label,
                   std::uint64_t icon);
    ~DropDownButton() override;

    /// The tree the drop-down lists.
    void setList(MenuNavigator* tree);
    void setEnabled(bool on) override;
    void onPositionMoved() override;
    void recolourChildren() override;
    void setStateFlag(bool unavailable, bool labelUnavailable) override;
    void applyMetrics() override;
    void applyColours() override;

    std::unique_ptr<IconBox> icon;
    std::unique_ptr<TextBox> label;
};

/// One level of a top-bar navigator: a page and the tree of its sub-pages.
struct TopBarItem {
    TopBarItem(TopBarNavigator* navigator, Page* page, std::uint32_t icon, bool renderAsText);
    ~TopBarItem();
    bool onClick();

    Page* page;
    TopBarNavigator* navigator;
    MenuNavigator tree;
    std::unique_ptr<DropDownButton<Page*>> button;
    ControlFunctionW<TopBarItem> clickAction{this, &TopBarItem::onClick};
    ControlFunctionS noopAction{[](EventWindow*) { return false; }};
    bool hidden = false;
};

class TopBarNavigator : public VisualController, public OrderedMultiBox, public Navigator {
public:
    TopBarNavigator(Navigation* navigation, std::uint32_t iconFont, Box* dropDownLayer, bool registerIt);
    ~TopBarNavigator() override;

    void applyMetrics() override;
    void applyColours() override;
    void addPage(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) override;
    void addLevel(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) override;
    bool pageVisibilityChanged(Page* page, bool visible) override;
    void pageShown(Page*, bool) override {}
    void addHistoryButtons();
    bool onBackHover(EventWindow* w) { return hoverTip(w, 0); }
    bool onForwardHover(EventWindow* w) { return hoverTip(w, 1); }

    Navigation* navigation;
    std::uint32_t iconFont;
    Box* dropDownLayer;
    std::unique_ptr<FlatButton> backButton;
    std::unique_ptr<FlatButton> forwardButton;
    std::vector<std::unique_ptr<TopBarItem>> levels;

private:
    /// Adds `page` under a level that knows `parent`; false when none does.
    bool addUnderLevel(Page* page, Page* parent);
    bool hoverTip(EventWindow* window, int which);
    ControlFunction<TopBarNavigator> backHover{this, &TopBarNavigator::onBackHover};
    ControlFunction<TopBarNavigator> forwardHover{this, &TopBarNavigator::onForwardHover};
    ControlFunction<Navigation> backPress;
    ControlFunction<Navigation> forwardPress;
};

} // namespace gui
