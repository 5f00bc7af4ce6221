// The window's top bar and buttons row at the sizes a station's screens
// give: every text shows whole (none is cut to an ellipsis, none is wider
// than its box), every item lies inside the window, and the actions name
// the preset on air.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BuiltInWindow.h"
#include "gui/FrameBar.h"
#include "gui/TopBar.h"
#include "gui/controls/TextBox.h"
#include "params/PEnum.h"
#include "params/ParamIds.h"

namespace gui {
namespace {

std::string utf8(const std::vector<std::uint32_t>& cps) {
    std::string s;
    for (std::uint32_t c : cps)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Every shown text box under `root`: whole (not cut to an ellipsis), no
// wider than its box, and inside the window's width.
void expectWholeTexts(const Box& root, std::int64_t windowWidth, int& texts) {
    std::function<void(const Box&)> walk = [&](const Box& b) {
        if (b.isHidden() || b.isEffectivelyHidden() || b.getSize().x() == 0)
            return;
        if (const auto* t = dynamic_cast<const TextBox*>(&b); t != nullptr && !t->codePoints().empty()) {
            ++texts;
            const std::string text = utf8(t->codePoints());
            EXPECT_FALSE(t->overflowed()) << '"' << text << "\" is cut";
            EXPECT_EQ(utf8(t->textContent().text()), text) << "shown as is";
            EXPECT_LE(t->textContent().computeSize().x(), t->getSize().x()) << text;
            const Rect& r = b.getVisibleRect();
            EXPECT_EQ(r.x1() - r.x0(), b.getSize().x()) << '"' << text << "\" partly out of view";
            EXPECT_LE(r.x1(), windowWidth) << text;
        }
        for (const Box* c : b.childBoxes())
            walk(*c);
    };
    walk(root);
}

using PresetBarLayout = test::BuiltInWindow;

TEST_F(PresetBarLayout, EveryTextOfTheTopBarAndTheButtonsRowShowsWholeAtEachSize) {
    // The actions name the preset on air while none is chosen.
    const char* onAir = "Default processing";
    for (int id : {ID_ENUMACTION_RESET, ID_ENUMACTION_LOAD, ID_ENUMACTION_SAVE})
        dynamic_cast<PEnumAction*>(set.param(id))->setIdleLabel(onAir);
    Interface* ui = &this->ui();
    for (const Dim frame : {Dim(800, 600), Dim(1280, 720), Dim(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(frame.x()) + " x " + std::to_string(frame.y()));
        ui->layout(frame);
        ui->layout(frame);
        int texts = 0;
        expectWholeTexts(ui->topBar(), frame.x(), texts);
        expectWholeTexts(ui->buttonBar(), frame.x(), texts);
        EXPECT_GE(texts, 10) << "the preset selector, the three actions, their values and the buttons";
    }
}

} // namespace
} // namespace gui
