/*
 * Loads settings-file text into a parameter set and checks what the window's metrics and palette
 * make of it. Text goes through load() into `set`, and applyWindowSettings carries zoom and
 * compactness on through `hooks` to `dpi`, returning whether anything changed. Palettes are
 * computed from `set` on request, and the dots per inch travel the other way, from `dpi` into
 * `set`.
 */
#include "gui/WindowSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/Model.h"
#include "gui/DPI.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/SettingsIo.h"
#include "params/definitions/DefinitionIds.h"

namespace {

// The program's parameter set, loaded from settings-file text.
struct WindowSettings : testing::Test {
    // Declaration order matters: `set` is built with the model's address and `hooks` from `dpi`,
    // so each must follow what it uses.
    Model model;
    ParSet set{nullptr, &model};
    gui::DPI dpi;
    gui::MetricsConfigurationHooks hooks{dpi};

    WindowSettings() { model.paramSet = &set; }
    // The model outlives `set`, so its pointer is cleared before `set` is destroyed.
    ~WindowSettings() override { model.paramSet = nullptr; }

    void load(const std::string& content) {
        SettingsMap map;
        parseSettingsText(content.data(), content.size(), map);
        applySettings(set, false, map, ID_SAVE_TOTALINI, "test.qks");
    }
};

} // namespace

TEST_F(WindowSettings, StoredZoomAndCompactnessReachTheMetrics) {
    EXPECT_FALSE(gui::applyWindowSettings(set, hooks, dpi)); // factory values: 1 and 1
    const std::int64_t plain = dpi.size(gui::DPI::TextMargin);
    load("[Lumivox Configuration]\nZoom=1.5\nCompactness=0.5\n");
    EXPECT_TRUE(gui::applyWindowSettings(set, hooks, dpi));
    EXPECT_FLOAT_EQ(dpi.zoomFactor(), 1.5f);
    EXPECT_FLOAT_EQ(dpi.spacingFactor(), 0.5f);
    EXPECT_EQ(dpi.size(gui::DPI::TextMargin), 5); // 7 x 1.5 x 0.5 = 5.25
    EXPECT_EQ(dpi.size(gui::DPI::ScrollBar), 15); // zoom only
    EXPECT_NE(dpi.size(gui::DPI::TextMargin), plain);
    EXPECT_FALSE(gui::applyWindowSettings(set, hooks, dpi)); // nothing new
}

TEST_F(WindowSettings, TheMetricsShowTheirDotsPerInch) {
    dpi.setDpi(192);
    gui::applyWindowSettings(set, hooks, dpi);
    EXPECT_EQ(set.paramAs<PInt>(defid::PARAM_MainWindow_DPI)->getValue(5), 192);
}

TEST_F(WindowSettings, FactorsThatAreNoSizeAreIgnored) {
    // NaN compares false with everything, so a bare "not above zero" test would not catch it as it
    // does -1.
    hooks.applyZoomAndSpacing(std::nan(""), -1.0);
    EXPECT_FLOAT_EQ(dpi.zoomFactor(), 1.0f);
    EXPECT_FLOAT_EQ(dpi.spacingFactor(), 1.0f);
    // Usable factors through the same call show that the first pair was refused for its values.
    hooks.applyZoomAndSpacing(2.0, 0.25);
    EXPECT_FLOAT_EQ(dpi.zoomFactor(), 2.0f);
    EXPECT_FLOAT_EQ(dpi.spacingFactor(), 0.25f);
}

TEST_F(WindowSettings, SkinAndBrightnessChooseThePalette) {
    EXPECT_EQ(gui::paletteFromSettings(set).words(), gui::getPalette().words());
    load("[Lumivox Configuration]\nGUI Skin=Ocean\n");
    EXPECT_EQ(gui::paletteFromSettings(set).words(), gui::Palette::forSkin(3).words());
    load("[Lumivox Configuration]\nGUI Skin=Ocean\nGUI Brightness=0.8\n");
    EXPECT_EQ(gui::paletteFromSettings(set).words(), gui::Palette::forSkin(3, 0.8).words());
    load("[Lumivox Configuration]\nGUI Skin=\nGUI Brightness=1\n");
    EXPECT_EQ(gui::paletteFromSettings(set).words(), gui::getPalette().words());
}
