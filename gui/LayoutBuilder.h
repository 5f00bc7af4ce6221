#pragma once
// Builds the window interface from a parsed layout document: the top bar's
// actions, the pages with their navigation entries, meter bars, title bars
// and sections, the menus, columns and groups inside them, and one widget
// per parameter through the interface's widget factory. One pass, depth
// first, in document order. A required key that is missing, or a value of
// the wrong JSON type, throws the JSON library's error and ends the build
// where it stands (the caller decides). Application thread, before the
// window opens.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/IconTable.h"
#include "gui/Interface.h"

class Model;
class Param;

namespace gui {

class FrameBar;
struct PlacedWidget;

class FreeflowSection;
class MenuColumn;
class MenuHolder;
class TitleBar;
class WidgetHolder;

class LayoutBuilder {
public:
    LayoutBuilder(Model* model, Interface& interface) : model(model), ui(interface) {}

    /// The whole build.
    static void build(Model* model, Interface& interface, const nlohmann::json& document,
                      const InterfaceOptions& options);

    static IconSpec parseIconSpec(const std::string& text) { return gui::parseIconSpec(text); }
    static NavigationOptions parseNavigationOptions(const nlohmann::json& element);
    static WidgetOptions parseWidgetOptions(const nlohmann::json& element);

private:
    Param* param(int id) const;
    void buildTopBarActions(const InterfaceOptions& options);
    void buildTop(const nlohmann::json& root, const InterfaceOptions& options);
    /// The widgets of a frame strip ("buttonBar", "statusBar": an object
    /// with the strip's page and its "menuWidgets"), side by side.
    void buildFrameBar(const nlohmann::json& element, FrameBar& bar, const InterfaceOptions& options);
    void buildMeterPage(const nlohmann::json& element);
    void buildPage(const nlohmann::json& element, Page* parent);
    /// A page's own contents: its meter bar, title and sections (its
    /// sub-pages are pages of the tree, built with the tree).
    void buildPageBody(const nlohmann::json& element, Page* page);
    /// The window popups of the warnings and questions placed in `element`,
    /// made now whether or not their page is ever shown, and the parameters
    /// of the widgets it places (into `placed`).
    void surveyPlaced(const nlohmann::json& element, PlacedWidget where,
                      std::vector<PlacedWidget>& placed);
    void buildPageContents(const nlohmann::json& contents, Page* page);
    void buildTitleWidgets(const nlohmann::json& title, TitleBar* bar, Box* overlay);
    void buildSection(const nlohmann::json& element, Page* page);
    void buildListGroup(const nlohmann::json& element, FreeflowSection* section);
    void buildControlGroup(const nlohmann::json& element, FreeflowSection* section);
    void buildMenu(const nlohmann::json& element, MenuHolder& holder, bool inControlGroup);
    void buildColumn(const nlohmann::json& element, MenuBox* menu, bool inControlGroup,
                     bool meterColumns = false);
    void buildItem(const nlohmann::json& element, WidgetHolder* holder, PlacementStyle& style);
    Param* buildWidget(const nlohmann::json& element, WidgetHolder* holder, PlacementStyle& style);
    void buildGroup(const nlohmann::json& element, WidgetHolder* holder, PlacementStyle& style);
    void buildTogglePage(const nlohmann::json& element, WidgetHolder* holder, PlacementStyle& style);

    Model* model;
    Interface& ui;
    bool deferPages = false;
};

} // namespace gui
