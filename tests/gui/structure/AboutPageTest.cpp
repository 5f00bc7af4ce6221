// The about page: built by the Model's popup step in the window's popup
// selector and opened through the Model, one notice per dependency of the
// README's table (with its licence), its credits beside the left column in
// a wide window and below it in a narrow one, long notices wrapped whole.

#include <fstream>

#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/Popup_About.h"
#include "app/Version.h"
#include "params/PButton.h"
#include "params/PDisplayText.h"

namespace gui::test {
namespace {

/// The dependency rows of the README's table, read the way a reader would.
std::vector<std::pair<std::string, std::string>> readmeDependencies() {
    std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) + "/README.md");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("| dependency | licence |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0)
            continue;
        if (line.empty() || line[0] != '|')
            break;
        const auto second = line.find(" | ");
        rows.emplace_back(line.substr(2, second - 2), line.substr(second + 3, line.size() - second - 5));
    }
    return rows;
}

std::string latin(const CodePoints& c) { return std::string(c.begin(), c.end()); }

class AboutPageTest : public StructureFixture {
protected:
    AboutPageTest() {
        page(100, "Main");
        header(200, "Group");
        flag(300, "Switch");
        page(Model::kAboutPageId, "About", 1);
        add(new PDisplayText(&model, set.textBuffer(), 12262, 24, "1 day, 2:03:04", {"Uptime|%s"}));
        add(new PButton(&model, set.textBuffer(), 14172, nullptr, {"Visit the web site|"}));
    }
    void buildWindow(Dim size) {
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}});
        frame(size);
    }
    Popup_About* about() {
        auto it = model.popupPages.find(Model::kAboutPageId);
        return it != model.popupPages.end() ? static_cast<Popup_About*>(static_cast<Page*>(it->second))
                                            : nullptr;
    }
};

TEST_F(AboutPageTest, TheModelBuildsTheAboutPageWithANoticePerShippedDependencyAndOpensIt) {
    buildWindow(Dim(1200, 800));
    Popup_About* page = about();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selector, ui().popupPageSelector());

    const auto rows = readmeDependencies();
    ASSERT_GE(rows.size(), 9u);
    ASSERT_EQ(page->credits.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string text = latin(page->credits[i]->codePoints());
        EXPECT_EQ(text.find(rows[i].first), 0u) << text;
        EXPECT_NE(text.find(rows[i].second), std::string::npos) << text;
    }
    EXPECT_EQ(latin(page->versionText.codePoints()), Model::getVersionText());
    // The version --version prints, not one of its own.
    EXPECT_EQ(latin(page->versionText.codePoints()), std::string("Korvan Lumivox version ") + kLumivoxVersion);
    // No visit to a web site this build does not have.
    EXPECT_EQ(page->websiteButton, nullptr);
    EXPECT_EQ(page->leftColumn.childBoxes().size(), 3u) << "version, rights, uptime";

    EXPECT_EQ(ui().popupPageSelector()->currentPage(), nullptr);
    EXPECT_TRUE(model.openPopupPage(Model::kAboutPageId));
    frame(Dim(1200, 800));
    EXPECT_EQ(ui().popupPageSelector()->currentPage(), page);
    EXPECT_FALSE(model.openPopupPage(12345)) << "no page under that id";
}

TEST_F(AboutPageTest, CreditsSitBesideTheColumnWhenWideAndBelowItWhenNarrowWrappedWhole) {
    struct Case {
        Dim window;
        bool below;
    } cases[] = {{Dim(1400, 900), false}, {Dim(520, 900), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.x());
        buildWindow(c.window);
        ASSERT_TRUE(model.openPopupPage(Model::kAboutPageId));
        frame(c.window);
        frame(c.window);
        Popup_About* page = about();
        const Box& left = page->leftColumn;
        const Box& credits = page->creditsScroller;
        if (c.below) {
            EXPECT_GE(credits.getPosition().y(), left.getPosition().y() + left.getSize().y());
        } else {
            EXPECT_GE(credits.getPosition().x(), left.getPosition().x() + left.getSize().x());
            EXPECT_EQ(credits.getPosition().y(), left.getPosition().y());
        }
        // A wrapped notice gets the height of all its lines: nothing is cut.
        bool wrapped = false;
        for (const auto& credit : page->credits) {
            const Dim shown = credit->textContent().contentSize();
            EXPECT_LE(shown.x(), credit->getInnerSize().x()) << latin(credit->codePoints());
            EXPECT_LE(shown.y(), credit->getInnerSize().y()) << latin(credit->codePoints());
            EXPECT_LE(credit->getSize().x(), page->creditsList.getSize().x());
            wrapped = wrapped || shown.y() > credit->getFontHeight();
        }
        EXPECT_TRUE(wrapped) << "the longest notices take more than one line";
        // Every notice keeps its place in the README's order.
        for (std::size_t i = 1; i < page->credits.size(); ++i)
            EXPECT_GT(page->credits[i]->getPosition().y(), page->credits[i - 1]->getPosition().y());
        window->destroy();
        window = std::make_unique<StructureWindow>(&host, &model);
    }
}

} // namespace
} // namespace gui::test
