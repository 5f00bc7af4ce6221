#pragma once
// The about page: the product's version, the rights text, how long the
// processor has run, a button to the web site, and the notices of what this
// build ships (each dependency with its licence, from the README's table).
// A popup page of the main window, built once by the Model through the
// window's popup page builder. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/Page.h"
#include "gui/ScrollableBox.h"
#include "gui/controls/TextBox.h"

class Param;

namespace gui {

class FlatParamButton;
class FreeflowSection;

/// One shipped dependency and its licence, as the README lists them.
struct Credit {
    const char32_t* name;
    const char32_t* licence;
};
/// Every credit, in the README's order.
const std::vector<Credit>& shippedCredits();

class Popup_About : public Page {
public:
    Popup_About(Param* pageParam, Param* uptime, Param* websiteButton, PageSelector* host);
    ~Popup_About() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Appends one notice to the credits list.
    void addCredit(const std::u32string& text);

    FreeflowSection* section = nullptr;
    TextBox versionText;
    TextBox rightsText;
    std::unique_ptr<Box> uptimeField;
    std::unique_ptr<FlatParamButton> websiteButton;
    OrderedMultiBox leftColumn{1};
    std::vector<std::unique_ptr<TextBox>> credits;
    OrderedMultiBox creditsList{1};
    ScrollableBox creditsScroller;
};

} // namespace gui
