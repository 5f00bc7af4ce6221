// The window's frame on a real X display with the processing model behind
// it: the built-in layout puts the buttons row under the top bar and the
// status line with its five summaries at the bottom, none of them a page of
// the tree; the title names the program once it is loaded; and a preset
// load that changes the latency and the FM transmitter changes what the
// summaries say and what the status line shows on the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "app/LayoutGenerator.h"
#include "app/ParameterSetAccess.h"
#include "app/ParSetAccess.h"
#include "engine/ProcessingInstance.h"
#include "gui/FrameBar.h"
#include "gui/MainWindow.h"
#include "gui/displays/StatusReadout.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsIo.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

// Climbs the parent chain from b itself, so a box counts as inside its own area. A null b, or a
// chain that ends without meeting area, gives false.
bool inside(const Box* b, const Box* area) {
    for (; b != nullptr; b = b->parentBox())
        if (b == area)
            return true;
    return false;
}

/// Whether two screenshots differ anywhere in `area`.
bool areaDiffers(const std::string& a, const std::string& b, const Rect& area) {
    // Both files are converted to ARGB8888 so that a pixel is one 32-bit word and the comparison
    // does not depend on how the BMP was stored. A file that cannot be read gives null, which
    // SDL_FreeSurface accepts.
    auto load = [](const std::string& file) -> SDL_Surface* {
        SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
        SDL_Surface* s = loaded != nullptr ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)
                                           : nullptr;
        SDL_FreeSurface(loaded);
        return s;
    };
    SDL_Surface* one = load(a);
    SDL_Surface* two = load(b);
    bool differs = false;
    // Missing or differently sized images count as not differing, so the test's final check fails
    // on them instead of passing. The area is half open and clipped to the image: a bar at y 780
    // with height 20 compares rows 780 to 799. Pitch is in bytes, hence the division by 4 to step
    // whole rows. The first unequal pixel ends both loops.
    if (one != nullptr && two != nullptr && one->w == two->w && one->h == two->h)
        for (std::int64_t y = std::max<std::int64_t>(area.y0(), 0); y < std::min<std::int64_t>(area.y1(), one->h) && !differs; ++y)
            for (std::int64_t x = std::max<std::int64_t>(area.x0(), 0); x < std::min<std::int64_t>(area.x1(), one->w) && !differs; ++x)
                differs = static_cast<const std::uint32_t*>(one->pixels)[y * (one->pitch / 4) + x] !=
                          static_cast<const std::uint32_t*>(two->pixels)[y * (two->pitch / 4) + x];
    SDL_FreeSurface(one);
    SDL_FreeSurface(two);
    return differs;
}

TEST(XvfbStatusLine, TheFiveSummariesSitInTheStatusLineAndFollowAPresetLoad) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    // Taken before the working directory changes, so the copies made at the end land in the folder
    // the test was started from.
    const std::string shots = std::filesystem::current_path().string();
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    testsupport::ScopedHome home(dir.path().string());

    XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    Model model;
    useTheProgramsParameterSet(model);
    model.initialize(InstanceSetup{}, nullptr);
    ASSERT_NE(model.paramSet, nullptr);
    ParSet& set = *model.paramSet;

    auto window = std::make_unique<MainWindow>(model, nullptr, host);
    ASSERT_TRUE(window->loadInterface(generateLayoutText(set, LayoutKind::Window),
                                      "no-such-dir/layout.json"));
    auto* ui = dynamic_cast<Interface*>(window->rootInterface());
    ASSERT_NE(ui, nullptr);
    // The order here fixes the index used in summaries, before and after: 0 is the quality and
    // latency summary, 2 the FM one.
    const int ids[] = {ID_QUALITYLATENCYMINI, ID_CPUMINI, ID_FMMINI, ID_SOUNDCARDNORMALMINI,
                       ID_SOUNDCARDFMMINI};
    StatusReadout* summaries[5] = {};
    for (const auto& w : ui->ownedWidgets())
        if (auto* r = dynamic_cast<StatusReadout*>(w.get()))
            for (int i = 0; i < 5; ++i)
                if (r->binding.getParam() != nullptr && r->binding.getParam()->id == ids[i])
                    summaries[i] = r;
    // A summary that was not found stops the test here, before the driver thread dereferences the
    // pointers.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(summaries[i], nullptr) << ids[i];
        EXPECT_TRUE(inside(summaries[i], &ui->statusBar())) << ids[i] << " is in the status line";
    }
    EXPECT_EQ(ui->navigation().pageAt("/10408"), nullptr) << "STATUS BAR is no page of the tree";

    window->position = Loc(0, 0);
    window->frameSize = Dim(1200, 800);
    ASSERT_NE(window->open(), nullptr);

    // The driver fills these in, and the test reads them only after the join, so they need no
    // lock.
    std::string before[5], after[5], title;
    bool shown = false, loaded = false, followed = false, differs = false;
    Rect line;
    // runEventLoop occupies the main thread, so the steps run on a second one. They record results
    // in flags instead of asserting, because leaving early would skip terminateEventLoop and keep
    // the main thread in its loop.
    std::thread driver([&] {
        const std::string id = waitForWindow(screen.x.display, "Korvan Lumivox", 30s);
        shown = !id.empty() && screen.until([&] {
            window->timerTick();
            const Box& bar = ui->statusBar();
            // Measured again on each poll, so the rectangle compared later is the one from the
            // last layout seen. The arguments run left, right, top, bottom.
            line = Rect(bar.getPosition().x(), bar.getPosition().x() + bar.getSize().x(),
                        bar.getPosition().y(), bar.getPosition().y() + bar.getSize().y());
            for (int i = 0; i < 5; ++i)
                before[i] = summaries[i]->shownText();
            // Only the first two summaries must have text; the other three are recorded as they
            // stand, even when empty.
            return bar.getSize().y() > 0 && !before[0].empty() && !before[1].empty();
        });
        const std::string first = dir.file("status-before.bmp");
        host->postAndWait([&] { host->saveScreenshot(first); }, 5000);
        // A settings file of the transmitter and the latency, loaded as the
        // operator loads one.
        const std::string preset = dir.file("preset.qks");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the load reads it.
        std::ofstream(preset) << "[Common]\nLatency (samples)=512\n"
                                 "[FM Transmitter]\nEnabled=1\nPre-emphasize=1\n"
                                 "Pre-emphasis time=75\nStereo encoder enabled=1\n";
        host->postAndWait(
            [&] { loaded = model.parameters->loadSettings(preset.c_str(), SaveScope::TotalIni, false); },
            5000);
        // Any change in both texts ends the wait; what they say is checked after the join.
        followed = screen.until([&] {
            window->timerTick(); // as the program's refresh thread asks for frames
            for (int i = 0; i < 5; ++i)
                after[i] = summaries[i]->shownText();
            return after[0] != before[0] && after[2] != before[2];
        });
        const std::string second = dir.file("status-after.bmp");
        host->postAndWait(
            [&] {
                host->saveScreenshot(second);
                title = window->windowTitle();
            },
            5000);
        // Overwriting matters on a second run: copy_file would otherwise throw on the existing
        // file, and an exception leaving the thread ends the process.
        std::filesystem::copy_file(first, shots + "/status-before.bmp",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(second, shots + "/status-after.bmp",
                                   std::filesystem::copy_options::overwrite_existing);
        differs = areaDiffers(first, second, line);
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(shown) << "the window with its status line";
    // Searching backwards from position 0 can only match at the start, so a title with the name
    // further in gives npos and fails.
    EXPECT_EQ(title.rfind("Korvan Lumivox", 0), 0u) << title;
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(followed);
    for (int i = 0; i < 5; ++i)
        std::printf("summary %d: \"%s\" -> \"%s\"\n", ids[i], before[i].c_str(), after[i].c_str());
    EXPECT_NE(after[0].find("Latency 512"), std::string::npos) << after[0];
    EXPECT_NE(after[0].find("Quality 100%"), std::string::npos) << after[0];
    EXPECT_NE(after[2].find("75"), std::string::npos) << after[2];
    EXPECT_NE(after[2].find("Stereo"), std::string::npos) << after[2];
    EXPECT_TRUE(differs) << "the status line on the screen changed";

    // The window goes before the host it was built with, and the model, declared earlier, outlives
    // both.
    window->destroy();
    window.reset();
    screen.host.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui::test
