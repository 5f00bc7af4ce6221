#pragma once
// What fills a page: sections whose menus flow in rows of at most three,
// meter bars whose menus share the bar's length, and title bars (a title
// from a parameter and a row of small widgets at the right). Every holder
// of menus is a MenuHolder, so a page can open or close all advanced parts
// at once. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/MenuBox.h"
#include "gui/OrderedMultiBox.h"
#include "gui/ResizableMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/SizeDivider.h"
#include "gui/controls/Switches.h"

class Param;

class PListManager;

namespace gui {

class ControlGroup;
class ListGroup;

class Page;

/// Everything that holds menus.
class MenuHolder {
public:
    explicit MenuHolder(Page* page) : page(page) {}
    virtual ~MenuHolder() = default;
    virtual MenuBox* addMenu(Param* title, bool advanced, const std::string& url) = 0;
    virtual std::vector<Box*> menuBoxes() const = 0;
    virtual void setExpanded(bool expand);
    bool hasVisibleMenus() const;

    Page* page;
    std::vector<std::unique_ptr<MenuBox>> menus;
};

class TitleBar : public VisualController, public OrderedMultiBox, public ParamBoundBox {
public:
    /// `level` 1 for a page title (font 6), 0 for a section (font 5).
    TitleBar(VisualController* parent, Param* title, std::uint32_t level, bool popup);
    ~TitleBar() override;

    void applyMetrics() override;
    void applyColours() override;
    void refreshState() override;
    void addWidget(Box* box);

    std::uint32_t level;
    ActiveTextBox titleText;
    OrderedMultiBox widgetRow{0};
    OrderedMultiBox centreRow{0};
};

/// The content box of a meter bar, made before the scrolling box around it.
struct MeterBarContent {
    explicit MeterBarContent(bool wrapping);
    std::unique_ptr<OrderedMultiBox> contentBox;
};

class MeterBar : private MeterBarContent, public ScrollableBox, public MenuHolder, public SizeDivider {
public:
    MeterBar(VisualController* parent, Page* page, bool wrapping);
    ~MeterBar() override;

    void applyMetrics() override;
    MenuBox* addMenu(Param* title, bool advanced, const std::string& url) override;
    std::vector<Box*> menuBoxes() const override;
    Dim layout(const Dim& size) override;
    bool isWantedVisible() const override;
    bool takeMinSizeDirty() override;
    void addChild(Box*) override {}
    /// The height the bar asks for at its current width.
    std::int64_t preferredCross() const;

    using MeterBarContent::contentBox;
    std::int64_t minItemExtent = 0;
    std::int64_t maxCrossExtent = 0;
};

class FreeflowSection : public VisualController, public OrderedMultiBox, public MenuHolder {
public:
    FreeflowSection(Page* page, Param* title);
    ~FreeflowSection() override;

    void applyMetrics() override;
    void applyColours() override;
    MenuBox* addMenu(Param* title, bool advanced, const std::string& url) override;
    std::vector<Box*> menuBoxes() const override;
    void setExpanded(bool expand) override;
    MeterBar* addMeterBar();
    /// A list group of the section, kept with its menus.
    ListGroup* addListGroup(PListManager* list, bool hasHeaders, bool advanced);
    /// A control group of the section; the section's expand switch reaches it.
    ControlGroup* addControlGroup(Param* groupParam);
    void addBox(Box* box);
    void removeBox(Box* box);
    void addExpandToggle();
    bool isWantedVisible() const override;
    void addChild(Box* child) override { addBox(child); }
    bool removeChild(Box* child) override;
    bool onTogglePress(EventWindow* window);

    std::unique_ptr<TitleBar> titleBar;
    ResizableMultiBox rows{1, false};
    std::unique_ptr<Toggle> expandToggle;
    bool expanded = false;
    std::vector<std::unique_ptr<MeterBar>> meterBars;
    std::vector<std::unique_ptr<ControlGroup>> controlGroups;

private:
    ControlFunction<FreeflowSection> togglePress{this, &FreeflowSection::onTogglePress};
};

} // namespace gui
