#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "gui/Interface.h"
#include "gui/LayoutBuilder.h"
#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

// The layout generated from the whole tree names every page and listed
// parameter; the ids it leaves out are printed, so a gap shows what is missing.
TEST(BuiltInLayout, CoversEveryPageAndListedParameterOfTheTree) {
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    const nlohmann::json layout = generateLayout(set);
    const std::vector<int> missing = idsMissingFromLayout(set, layout);
    for (int id : missing)
        std::printf("left out of the built-in layout: %d %s\n", id, set.param(id)->getLabel(0, 0));
    EXPECT_EQ(idsMissingFromLayout(set, layout, true), std::vector<int>{})
        << "only settings outside every page may be left out";
    ASSERT_TRUE(layout["pages"].is_array());
    EXPECT_FALSE(layout["pages"].empty());
    model.paramSet = nullptr;
}

// The window's layout names every page and parameter of the tree, listed
// now or not (a setting may list them later: the window follows), but no
// warning or question (those come from the model's popup list).
TEST(BuiltInLayout, TheWindowsLayoutNamesEveryPageListedOrNot) {
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    const nlohmann::json every = generateLayout(set, LayoutListing::Every);
    EXPECT_EQ(idsMissingFromLayout(set, every, true, LayoutListing::Every), std::vector<int>{});
    const std::string text = every.dump();
    const std::string listedNow = generateLayoutText(set);
    int unlistedPages = 0;
    for (const Param* p : set.ordered()) {
        if (p->type == TYPE_SUBLEVEL && !p->listed) {
            ++unlistedPages;
            const std::string key = "\"page\":" + std::to_string(p->id) + ",";
            EXPECT_NE(text.find(key), std::string::npos) << p->id;
            EXPECT_EQ(listedNow.find(key), std::string::npos) << p->id;
        }
        if (p->type == TYPE_WARNING || p->type == TYPE_QUESTION)
            EXPECT_EQ(text.find(":" + std::to_string(p->id) + "}"), std::string::npos) << p->id;
    }
    EXPECT_GT(unlistedPages, 0) << "the default settings leave some pages unlisted";
    model.paramSet = nullptr;
}

// The whole tree builds into the window interface: every top-level page of
// the layout is a page of the navigation, listed in the menu tree.
TEST(BuiltInLayout, BuildsIntoTheWindowInterface) {
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    NullHost host;
    QK_Window window(&model, &host, false);
    const nlohmann::json layout = generateLayout(set, LayoutListing::Every);
    auto ui = loadStructure(window, &model, layout.dump(), "no-such-dir/layout.json");
    for (const auto& page : layout["pages"]) {
        Page* p = ui->navigation().pageAt(page["url"].get<std::string>());
        ASSERT_NE(p, nullptr) << page["url"];
        EXPECT_EQ(p->paramId(), page["page"].get<int>());
    }
    EXPECT_NE(ui->navigation().currentPage(), nullptr);
    window.setRoot(std::move(ui));
    window.destroy();
    model.paramSet = nullptr;
}

} // namespace
} // namespace gui
