#pragma once
// The root of the main window's widget tree. InterfaceBase is the root
// controller and the top overlay of a window with the page navigation;
// Interface adds every permanent part of the main window (top bar, menu
// tree beside the page area, popup pages, warning host, overlays for the
// floating editors, keypad) and owns every widget the layout builder
// creates through its widget factory. Built on the application thread
// before the window opens; afterwards used on the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/InterfaceRoot.h"
#include "gui/InterfaceServices.h"
#include "gui/Navigation.h"
#include "gui/OrderedMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/SplitBox.h"
#include "gui/controls/WidgetStyle.h"

class Model;
class Param;

namespace gui {

class ContextMenu;
class FrameBar;
class Keypad;
class MenuColumn;
class WidgetHolder;
class SliderFloater;
class TextFloater;
class TopBar;
class WidgetGroup;

/// The fixed options the loader hands to the builder, the root and the top bar.
struct InterfaceOptions {
    std::int32_t rootLayout = 1;
    std::int32_t topBarNavigatorsShown = 1;
    std::int32_t topBarHistoryButtons = 1;
    std::int32_t smallTopBarIcons = 1;
    std::int32_t presetControl = 2;
    std::int32_t topBarExtras = 1;
    std::int32_t secondOverlayShown = 1;
    std::int32_t keypadShown = 0;
    /// Each page of the tree builds its widgets the first time it is shown
    /// (the overview and the frame strips at once): a window that shows a
    /// few of its hundreds of pages holds only their widgets.
    bool pagesOnFirstShow = false;
};

/// How a page is listed (a page's "navigationOptions").
struct NavigationOptions {
    std::int32_t iconFont = 9;
    bool renderAsIcon = false;
    std::int32_t iconOn = -1;
    std::int32_t iconOff = -1;
    bool renderAsText = true;
    /// 0 absent (as the parent), 1 the menu tree, 2 left top bar, 3 right.
    std::int32_t standaloneTopBar = 0;
};

/// Where a widget goes and how it looks (the builder fills it).
struct PlacementStyle {
    /// The box the widget opens drop-down lists and floating parts in.
    Box* overlay = nullptr;
    /// In a horizontal row: title bars and meter-bar menus.
    bool horizontal = false;
    /// In a block's group of a meter bar: the meters stand upright side by
    /// side, one column each, and the scale beside them runs upright too.
    bool columns = false;
    bool compact = false;
    bool inTopBar = false;
    /// The scale of a "scaled" group, the switch of a "checkbox" group.
    Param* linked = nullptr;
    /// Share of the free space in the column; -1 takes the kind's default.
    float weight = -1.0f;
    /// In the buttons row: a drop-down action is a framed box with its
    /// label, like the buttons beside it.
    bool framed = false;
};

/// The layer that lists warnings and questions over the pages: hidden
/// while it shows none.
class WarningHost : public ScrollableBox {
public:
    explicit WarningHost(VisualController* parent);
    ~WarningHost() override;
    void applyMetrics() override;
    void applyColours() override;
    void addChild(Box* child) override;
    bool removeChild(Box* child) override;
    bool isAutoHidden() override;

    /// The column of shown popups. It never hides itself: the host alone
    /// follows its count, so that a popup attached to an empty column is
    /// shown with the host.
    class Column : public OrderedMultiBox {
    public:
        Column() : OrderedMultiBox(1) {}
        bool isAutoHidden() override { return hideCount > 0; }
    };
    Column list;
};

class InterfaceBase : public InterfaceRoot, public InterfaceServices {
public:
    InterfaceBase(EventWindow* window, DPI* dpi, const Palette* palette);
    ~InterfaceBase() override;

    void applyColours() override;
    virtual OrderedMultiBox* rootColumn() { return nullptr; }
    virtual Box* firstOverlay() { return nullptr; }
    virtual Box* secondOverlay() { return nullptr; }
    virtual PopupPageSelector* popupPageSelector() { return nullptr; }
    virtual WarningHost* warningHost() { return nullptr; }
    virtual void buildRoot();
    virtual void applyOptions(const InterfaceOptions&) {}
    virtual void setTreeShown(bool) {}
    virtual bool isKeypadUnderPointer() const { return false; }

    Navigation& navigation() { return *navigation_; }
    ContextMenuAccess* getContextMenu() override;
    ContextMenu& contextMenu() { return *contextMenu_; }

protected:
    std::unique_ptr<Navigation> navigation_;
    std::unique_ptr<ContextMenu> contextMenu_;
};

class Interface : public InterfaceBase {
public:
    Interface(EventWindow* window, DPI* dpi, const Palette* palette, Model* model);
    ~Interface() override;

    void applyMetrics() override;
    void applyColours() override;
    OrderedMultiBox* rootColumn() override { return &column; }
    Box* firstOverlay() override { return &overlay1; }
    Box* secondOverlay() override { return &overlay2; }
    PopupPageSelector* popupPageSelector() override { return navigation_->popupSelector(); }
    WarningHost* warningHost() override { return warnings.get(); }
    TextFloater* getTextFloater() override { return textFloater.get(); }
    SliderFloater* getSliderFloater() override { return sliderFloater.get(); }
    Keypad* getKeypad() override { return keypad.get(); }
    Box* getOverlayLayer() override { return &overlay1; }
    void buildRoot() override;
    void applyOptions(const InterfaceOptions& options) override;
    void setTreeShown(bool shown) override;
    bool isKeypadUnderPointer() const override;

    /// The widget for `param` by its type (null when it has none); owned.
    Box* createWidget(VisualController* parent, Param* param, PlacementStyle& style,
                      const WidgetOptions& options);
    /// Places a widget into a column or a group of one (compact in a
    /// compact menu); a parameter without a widget places nothing.
    void addWidget(Param* param, WidgetHolder* holder, bool advanced, PlacementStyle& style,
                   const WidgetOptions& options);
    void addFiller(WidgetHolder* holder, bool advanced);
    WidgetGroup* addWidgetGroup(WidgetHolder* holder, bool advanced);
    /// A button opening a page of its own; returns that page.
    Page* addModalPageButton(Param* param, Param* titleParam, WidgetHolder* holder, bool advanced,
                             Param* linked);
    /// A page of the tree under `parent`; with `deferred`, its contents
    /// are built the first time it is shown (see Page::deferContent).
    Page* createPage(Param* param, Page* parent, const std::string& url,
                     const NavigationOptions& options,
                     std::function<void(Page&)> deferred = nullptr,
                     std::vector<PlacedWidget> placed = {});
    /// Builds the contents of every page still waiting for its first
    /// showing (a walk over the whole window).
    void buildAllPages();
    /// Lets `box` follow the listing of `param` in the page tree (now and
    /// on every applyListings): an unlisted parameter's page, menu, section
    /// or widget is left out of the window until the parameter is listed.
    void followListing(Param* param, Box* box);
    /// Brings every box that follows a listing in line with it; the window
    /// runs it when the page tree changed.
    void applyListings();
    /// Re-applies the visibility of the pages not built yet (their
    /// parameters have no widgets to tell them); the window runs it now
    /// and then.
    void refreshDeferredPages();
    /// The window popup of a question or a titled warning, once per
    /// parameter (null for any other parameter or a second call); owned.
    Box* createPopup(Param* param);
    /// A popup for every question and titled warning the model registered.
    void createModelPopups();

    TopBar& topBar() { return *topBar_; }
    /// The buttons row under the top bar and the status line under the pages
    /// (a window narrower than a strip takes it on more lines).
    FrameBar& buttonBar() { return *buttonBar_; }
    FrameBar& statusBar() { return *statusBar_; }
    MenuNavigator& menuTree() { return *tree; }
    ScrollableBox& treeScroll() { return *treeScroll_; }
    Model* model() const { return model_; }
    const std::vector<std::unique_ptr<Box>>& ownedWidgets() const { return widgets; }

private:
    bool onPaste(EventWindow* window);
    bool onFullScreen(EventWindow* window);

    Model* model_;
    OrderedMultiBox column{1};
    /// The pages and the status line under them, in the column's lower part.
    OrderedMultiBox lowerColumn{1};
    std::unique_ptr<WarningHost> warnings;
    OverlayBox overlay1;
    OverlayBox overlay2;
    std::unique_ptr<TextFloater> textFloater;
    std::unique_ptr<SliderFloater> sliderFloater;
    std::unique_ptr<TopBar> topBar_;
    std::unique_ptr<FrameBar> buttonBar_;
    std::unique_ptr<FrameBar> statusBar_;
    std::unique_ptr<MenuNavigator> tree;
    std::unique_ptr<ScrollableBox> treeScroll_;
    OrderedMultiBox bottomRow{0};
    std::unique_ptr<AbsoluteSplitBox> split;
    std::unique_ptr<Keypad> keypad;
    std::vector<std::unique_ptr<Box>> widgets;
    std::vector<std::pair<Param*, Box*>> listings;
    std::unordered_set<const Param*> popupParams;
    ControlFunction<Interface> pasteHandler{this, &Interface::onPaste};
    ControlFunction<Interface> fullScreenHandler{this, &Interface::onFullScreen};
};

} // namespace gui
