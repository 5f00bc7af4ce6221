/*
 * Tests the root of a built interface on one small page with a single switch. The constructor
 * registers the parameters, builds the layout and runs a frame, so each test starts from a tree
 * already laid out, and changes of visibility are read after a further frame.
 */
#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"

namespace gui::test {
namespace {

class InterfaceRootTest : public StructureFixture {
protected:
    InterfaceRootTest() {
        page(100, "Main");
        header(200, "Group");
        flag(300, "Switch");
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}});
        frame();
    }
};

TEST_F(InterfaceRootTest, APointerRecheckAskedDeepInAPageIsTakenOnce) {
    // Clears a recheck the build or first frame may have left, so the next take answers for
    // bubbleToParent alone.
    ui().takePointerRecheck();
    Box* deep = ui().navigation().pageAt("/")->menuHolders[0]->menus[0]->columns[0]->childBoxes()[0];
    deep->bubbleToParent();
    EXPECT_TRUE(ui().takePointerRecheck());
    EXPECT_FALSE(ui().takePointerRecheck());
}

TEST_F(InterfaceRootTest, TheMenuTreeCanBeHiddenAndShownAgain) {
    EXPECT_FALSE(ui().treeScroll().isHidden());
    ui().setTreeShown(false);
    frame();
    EXPECT_TRUE(ui().treeScroll().isHidden());
    ui().setTreeShown(true);
    frame();
    EXPECT_FALSE(ui().treeScroll().isHidden());
}

TEST_F(InterfaceRootTest, TheWarningHostShowsOnlyWhileItHoldsAWarning) {
    WarningHost& host = *ui().warningHost();
    frame();
    EXPECT_TRUE(host.isHidden());
    Box warning;
    warning.setMinSize(Dim(100, 40));
    warning.setBackgroundColour(0xFF303030);
    host.addChild(&warning);
    frame();
    EXPECT_FALSE(host.isHidden());
    // The box is a local of this test, so it leaves the host before it goes out of scope.
    host.removeChild(&warning);
    frame();
    EXPECT_TRUE(host.isHidden());
}

} // namespace
} // namespace gui::test
