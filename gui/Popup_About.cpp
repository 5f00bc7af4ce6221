/*
 * Fills one page section with two boxes: a column holding the version, the rights text and, where
 * their parameters fit, an uptime field and a web site button, and a scroller over the list of
 * credits. The constructor wires this tree from plain pointers to boxes that are members here.
 * Sizes and colours come later, from applyMetrics and applyColours, which walk the same credits
 * vector that addCredit fills. The destructor takes both boxes out of the section before the
 * members die.
 */
#include "gui/Popup_About.h"

#include "app/Model.h"
#include "gui/FreeflowSection.h"
#include "gui/IconTable.h"
#include "gui/StructureLook.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/ParamButtons.h"
#include "gui/controls/ParamTextFields.h"
#include "params/PButton.h"
#include "params/PDisplayText.h"
#include "params/ParamTypes.h"

namespace gui {

namespace {

constexpr std::uint32_t kGlobeGlyph = 0xF0AC;

CodePoints codePointsOf(const std::u32string& text) { return CodePoints(text.begin(), text.end()); }

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// returned reference.
const std::vector<Credit>& shippedCredits() {
    static const std::vector<Credit> credits = {
#include "gui/AboutCredits.inc"
    };
    return credits;
}

Popup_About::Popup_About(Param* pageParam, Param* uptime, Param* website, PageSelector* host)
    : Page(pageParam, host, std::string()),
      versionText(this, 5, toCodePoints(Model::getVersionText()), TextLayout::Whole, -1, -1),
      rightsText(this, 0, toCodePoints(Model::getNoticeText()), TextLayout::Wrapped, 0, -1),
      creditsScroller(this, &creditsList, true) {
    // The type tag is checked before the static_cast, because casting to the wrong parameter class
    // would be undefined behaviour. A null or differently typed parameter leaves the pointer
    // empty, and the column is built without that row.
    if (uptime != nullptr && uptime->type == TYPE_DISPLAYTEXT)
        uptimeField = std::make_unique<TextField<PDisplayText>>(this, static_cast<PDisplayText*>(uptime),
                                                                true, true, nullptr);
    if (website != nullptr && website->type == TYPE_BUTTON)
        websiteButton = std::make_unique<FlatParamButton>(this, iconOf(kIconFont, kGlobeGlyph),
                                                          static_cast<PButton*>(website), nullptr,
                                                          true, false);
    leftColumn.setSizePolicy(4, 0);
    leftColumn.addChild(&versionText);
    leftColumn.addChild(&rightsText);
    if (uptimeField)
        leftColumn.addChild(uptimeField.get());
    if (websiteButton)
        leftColumn.addChild(websiteButton.get());

    section = addSection(nullptr);
    // The order of the addBox calls matters here: leftColumn goes in first, so it is the one that
    // stretches, not the credits scroller.
    section->rows.setDistribution(Distribution::FirstStretches);
    section->addBox(&leftColumn);
    // A credit named Foo with the licence Bar becomes the notice "Foo: licensed under Bar."
    for (const Credit& c : shippedCredits())
        addCredit(std::u32string(c.name) + U": licensed under " + c.licence + U".");
    section->addBox(&creditsScroller);
    section->applyVisible();
    addTitle(pageParam);
}

Popup_About::~Popup_About() {
    // The section outlives these members (the page owns it): take them out
    // of its rows first. Straight from the rows, so that nothing asks the
    // page, which its selector is destroying, to show or hide itself.
    if (section != nullptr) {
        section->rows.removeChild(&creditsScroller);
        section->rows.removeChild(&leftColumn);
    }
}

void Popup_About::addCredit(const std::u32string& text) {
    auto credit = std::make_unique<TextBox>(this, 2, codePointsOf(text), TextLayout::Wrapped, 0, -1);
    // The list gets a plain pointer while credits owns the box. Moving the unique_ptr, or the
    // vector growing, leaves the box at the same address.
    creditsList.addChild(credit.get());
    credits.push_back(std::move(credit));
}

void Popup_About::applyMetrics() {
    Page::applyMetrics();
    const std::int64_t small = look::smallSpacing(*this), tiny = look::tinySpacing(*this);
    const std::int64_t border = look::borderWidth(*this), column = look::columnWidth(*this);
    leftColumn.setSpacing(small);
    // With a column width of 100 this column prefers 200 and the credits list below 300.
    leftColumn.setPreferredSize(0, 2 * column);
    for (auto& c : credits) {
        c->setPadding(tiny, tiny, tiny, tiny);
        c->setBorderWidths(border, border, border, border);
    }
    creditsList.setSpacing(small);
    creditsList.setPadding(small, small, small, small);
    creditsList.setPreferredSize(0, 3 * column);
    creditsScroller.enableScrolling(1, 1);
    creditsScroller.setViewportMargins(look::rowHeight(*this), look::rowHeight(*this));
}

void Popup_About::applyColours() {
    Page::applyColours();
    const ARGB text = look::colour(*this, look::text);
    versionText.setTextColour(text);
    rightsText.setTextColour(text);
    creditsList.setBackgroundColour(look::colour(*this, look::dimOverlay));
    content.setBackgroundColour(look::colour(*this, look::panel));
    for (auto& c : credits) {
        c->setBackgroundColour(look::colour(*this, look::panel));
        c->setTextColour(text);
        c->setBorderColour(look::colour(*this, look::hoverWash));
    }
}

} // namespace gui
