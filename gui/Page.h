#pragma once
// Pages and the selectors that show them. A page is one screen bound to a
// page parameter: a column of title bar, meter bars and sections. A
// selector shows at most one of its pages; the main one is the Navigation,
// and a popup selector shows one page at a time as a modal layer with a
// dimmed background and a close icon. A modal page button opens a page of
// its own in the popup selector. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/MenuBox.h"
#include "gui/OrderedMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/SelectorBox.h"
#include "gui/VisualController.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/IconBox.h"

class PButton;

namespace gui {

class FreeflowSection;
class MenuHolder;
class MeterBar;
class ModalPageButton;
class Navigation;
class Navigator;
class PageSelector;
class PopupPageSelector;
class TitleBar;

/// A widget a page not built yet would show, with the menu and section
/// that would hold it (null when none): it is shown while all three are
/// listed and visible.
struct PlacedWidget {
    Param* widget = nullptr;
    Param* menu = nullptr;
    Param* section = nullptr;
    bool shown() const;
};

class Page : public VisualController, public OverlayBox, public ParamBoundBox {
public:
    /// A page titled with `title`.
    Page(CodePoints title, PageSelector* selector, std::string url);
    /// A page bound to its page parameter, titled with its label.
    Page(Param* pageParam, PageSelector* selector, std::string url);
    ~Page() override;

    void applyMetrics() override;
    void applyColours() override;
    void refreshState() override;
    bool applyVisible() override;
    bool isWantedVisible() const override;
    /// Children reach a page only through its operations.
    void addChild(Box*) override {}

    /// Asks the selector to show the page.
    bool open();
    /// Shows nothing in the selector when this page is its current one.
    bool close();
    bool onClose(EventWindow*) { return close(); }

    TitleBar* addTitle(Param* titleParam);
    FreeflowSection* addSection(Param* titleParam);
    MeterBar* addMeterBar();
    /// A titled section with an expand toggle holding one meter bar (the
    /// overview page's groups).
    MeterBar* addMeterBarSection(Param* titleParam);
    /// A button parameter pressed every time the page is shown.
    void setOnLoadTrigger(Param* param);
    void setFullHeight(bool on);
    void setHidesMenuTree(bool on);
    void addListener(Navigator* navigator);
    /// Leaves the page's contents to `build`, run the first time the page
    /// is shown; until then the page counts as visible (and the tree lists
    /// it) while one of the widgets it would place is shown, as the built
    /// page would be.
    void deferContent(std::function<void(Page&)> build, std::vector<PlacedWidget> placed);
    /// Builds the deferred contents now; false when none were left.
    bool buildDeferred();
    bool hasDeferredContent() const { return static_cast<bool>(deferred); }
    /// Run by the navigation right after the page became current.
    void onShown(bool remember);
    void notifyShown(bool shown);
    /// Opens or closes every advanced part of the page (or of the meter bar
    /// under the pointer).
    void setExpanded(bool expand, EventWindow* window);
    bool onCollapseKey(EventWindow* w) { setExpanded(false, w); return true; }
    bool onExpandKey(EventWindow* w) { setExpanded(true, w); return true; }
    /// The selector's box, kept in view by menus.
    Box* parentBox() const;
    /// The box the title widgets open their lists in.
    Box* titleOverlay() const;
    /// The page's parameter id, -1 without one.
    int paramId() const;

    std::uint32_t topBarPlacement = 0;
    CodePoints title;
    std::string url;
    PageSelector* selector;
    bool closesOnLeave;
    OrderedMultiBox content{1};
    std::vector<PButton*> loadTriggers;
    bool fullHeight = true;
    bool hidesMenuTree = false;
    MeterBar* meterBar = nullptr;
    mutable bool onlyMeterBarVisible = true;
    TitleBar* titleBar = nullptr;
    std::vector<std::unique_ptr<Box>> ownedBoxes;
    std::vector<Navigator*> listeners;
    std::vector<MenuHolder*> menuHolders;
    ModalPageButton* opener = nullptr;

private:
    void build();
    void applyContentPolicy();
    std::function<void(Page&)> deferred;
    std::vector<PlacedWidget> deferredPlaced;
    bool buildingDeferred = false;
    ControlFunction<Page> closeAction{this, &Page::onClose};
    ControlFunction<Page> collapseKey{this, &Page::onCollapseKey};
    ControlFunction<Page> expandKey{this, &Page::onExpandKey};
};

class PageSelector : public VisualController, public OverlayBox {
public:
    explicit PageSelector(VisualController* parent);
    ~PageSelector() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Makes `page` the shown one; false, with no change, for the current
    /// page, an invisible page or a filler. Null shows nothing.
    virtual bool showPage(Page* page);
    virtual Navigation* navigation() = 0;
    virtual bool isPopupSelector() const { return false; }
    virtual Page* addPage(Param* pageParam, const std::string& url);
    virtual void ensureStructure();
    virtual void attachPage(Page* page);

    Page* currentPage() const;
    bool isCurrent(const Page* page) const { return currentPage() == page; }
    Page* currentPopupPage() const;
    /// The popup selector laid over this one (made on first use).
    PopupPageSelector* popupSelector();
    PopupPageSelector* existingPopupSelector() const { return popup.get(); }
    Page* addModalPage(ModalPageButton* opener, Param* pageParam);
    /// Takes a page of a kind of its own (built with this selector).
    Page* adoptPage(std::unique_ptr<Page> page);
    void keepCurrentInView();
    SelectorBox* selectorBox() const { return selector.get(); }
    const std::vector<std::unique_ptr<Page>>& ownedPages() const { return pages; }

protected:
    std::unique_ptr<SelectorBox> selector;
    std::unique_ptr<ScrollableBox> scroll;
    std::unique_ptr<ScrollableBox> popupScroll;
    std::unique_ptr<PopupPageSelector> popup;
    std::vector<std::unique_ptr<Page>> pages;
};

class PopupPageSelector : public PageSelector {
public:
    PopupPageSelector(VisualController* parent, Navigation* owner);
    ~PopupPageSelector() override;

    void applyMetrics() override;
    void applyColours() override;
    bool showPage(Page* page) override;
    Navigation* navigation() override { return owner; }
    bool isPopupSelector() const override { return true; }
    void ensureStructure() override;
    /// A press on the dimmed area or the close icon closes the page.
    bool onClosePress(EventWindow* window);

    IconBox closeIcon;

private:
    Navigation* owner;
    ControlFunction<PopupPageSelector> closePress{this, &PopupPageSelector::onClosePress};
    ControlFunction<Box> closeHover{&closeIcon, &Box::updateHover};
};

/// Re-applies the visibility of `box` and of each ancestor up to `page`
/// (after content left them); nothing beyond the page.
void settleVisibility(Box* box, Page* page);

/// The button of a "togglePage" item: opens its page in the popup selector.
class ModalPageButton : public FlatButton, public ParamBoundBox {
public:
    ModalPageButton(VisualController* parent, Param* labelParam, Param* pageParam,
                    PageSelector* popupSelector, Param* second, bool sync);

    void setVisible(bool on) override { Box::setVisible(on); }
    void setEnabled(bool on) override { FlatButton::setEnabled(on); }
    void refreshState() override;
    bool isWantedVisible() const override;
    bool openPage() { return page != nullptr && page->open(); }

    Page* page = nullptr;
    Param* second;

private:
    ControlFunctionW<ModalPageButton> openAction{this, &ModalPageButton::openPage};
};

} // namespace gui
