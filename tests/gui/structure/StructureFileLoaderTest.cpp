/*
 * Checks how the interface is chosen between a layout file on disk and the built-in layout text.
 * The fixture registers two pages, each with a header and a switch, and a test either writes
 * layout.json into a temporary directory or leaves it absent. The first tests call loadStructure
 * directly, where a file that cannot be built ends in a JSON type error. The later ones go through
 * MainWindow::loadInterface, which returns true even for such a file and then shows the built-in
 * pages.
 */
#include <filesystem>
#include <fstream>

#include "StructureTestSupport.h"
#include "params/PInt.h"
#include "app/LayoutGenerator.h"
#include "gui/MainWindow.h"
#include "support/TempDir.h"

namespace gui::test {
namespace {

using nlohmann::json;

class StructureFileLoaderTest : public StructureFixture {
protected:
    // The layout texts name these parameters by id, so the ids here and in builtIn() must change
    // together.
    StructureFileLoaderTest() {
        page(100, "Main");
        header(200, "Group");
        flag(300, "Switch");
        page(101, "Second");
        header(201, "Group");
        flag(301, "Switch");
    }
    std::string builtIn() const {
        return json{{"top", 100},
                    {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})}),
                               pageItem(101, "/second", {sectionOf(-1, 201, {301})})}}}
            .dump();
    }
    std::string layoutFile(const std::string& text) {
        const std::string path = dir.file("layout.json");
        // The stream is a temporary, so the text is flushed and the file closed before the path is
        // handed to a loader.
        std::ofstream(path) << text;
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(StructureFileLoaderTest, WithoutALayoutFileTheBuiltInLayoutIsUsedSilently) {
    testing::internal::CaptureStderr();
    auto ui = loadStructure(*window, &model, builtIn(), dir.file("layout.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(ui->navigation().pageAt("/second"), nullptr);
}

struct BrokenCase {
    const char* name;
    const char* text;
    const char* printed;   // what the parse reports first ("" for nothing)
    const char* builder;   // what the builder then fails with
};

TEST_F(StructureFileLoaderTest, ABrokenLayoutFileFailsTheBuild) {
    const BrokenCase cases[] = {
        {"one brace", "{", "Error parsing structure file:\n", "type must be number, but is null"},
        {"empty", "", "Error parsing structure file:\n", "type must be number, but is null"},
        {"no top", "{\"pages\": []}", "", "type must be number, but is null"},
        {"top as text", "{\"top\": \"x\"}", "", "type must be number, but is string"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = layoutFile(c.text);
        testing::internal::CaptureStderr();
        try {
            loadStructure(*window, &model, builtIn(), path);
            // A non-fatal failure lets the loop go on to end the stderr capture, which must happen
            // before the next case starts its own.
            ADD_FAILURE() << "built";
        } catch (const json::type_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.builder), std::string::npos) << e.what();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // A search for "" succeeds at position 0 of any text, so the silent cases need an exact
        // comparison to notice unexpected output.
        if (*c.printed == '\0')
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err.rfind(c.printed, 0), 0u) << err;
    }
}

/// The main window itself: what a broken file leaves, the stored frame and page.
class MainWindowLayoutTest : public StructureFileLoaderTest {
protected:
    MainWindowLayoutTest() { main = std::make_unique<MainWindow>(model, nullptr, &host); }
    // Runs before the base destructor, so the model, its parameter set and the host are still in
    // place while the main window is taken down.
    ~MainWindowLayoutTest() override {
        main->destroy();
        main.reset();
    }
    // The cast is unchecked and its result dereferenced, so call this only after loadInterface has
    // succeeded.
    Interface& mainUi() { return *static_cast<Interface*>(main->rootInterface()); }
    std::unique_ptr<MainWindow> main;
};

TEST_F(MainWindowLayoutTest, ALayoutThatCannotBeBuiltGivesWayToTheBuiltInOne) {
    // The text parses and its top is a number, but the page has no url, so the failure comes
    // later, while the page is being built.
    const std::string path = layoutFile("{\"top\": 100, \"pages\": [{\"page\": 101}]}");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(main->loadInterface(builtIn(), path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("type must be string, but is null"), std::string::npos) << err;
    EXPECT_NE(mainUi().navigation().pageAt("/second"), nullptr);
    EXPECT_EQ(mainUi().navigation().pageAt(""), nullptr) << "nothing of the broken file is kept";
}

TEST_F(MainWindowLayoutTest, TheStoredPageIsReopenedAndAStrangerIdIsIgnored) {
    auto* stored = add(new PInt(&model, set.textBuffer(), 527, 8, 0, 20000, 20000, 0, {}, {1, "S"},
                                {1, "Page"}, {"Page"}));
    stored->setValue(101);
    ASSERT_TRUE(main->loadInterface(builtIn(), dir.file("layout.json")));
    EXPECT_EQ(mainUi().navigation().currentPage(), mainUi().navigation().pageAt("/second"));
    // The first interface is dropped so that the second load starts without a root and has to
    // choose its page again.
    main->deleteRoot();
    // No parameter is registered under 4711, so the first page "/" is expected instead.
    stored->setValue(4711);
    ASSERT_TRUE(main->loadInterface(builtIn(), dir.file("layout.json")));
    EXPECT_EQ(mainUi().navigation().currentPage(), mainUi().navigation().pageAt("/"));
}

TEST_F(MainWindowLayoutTest, AStoredWidthBelowTheInterfacesMinimumIsRaisedAndTheHeightKept) {
    // Only the width is too small: 50 must grow to the interface's own minimum, while 2000 must
    // come through unchanged.
    main->frameSize = Dim(50, 2000);
    ASSERT_TRUE(main->loadInterface(builtIn(), dir.file("layout.json")));
    const Dim need = mainUi().getChildrenMinSize();
    EXPECT_GT(need.x(), 50);
    EXPECT_EQ(main->frameSize.x(), need.x());
    EXPECT_EQ(main->frameSize.y(), 2000);
}

} // namespace
} // namespace gui::test
