// The built-in layout's lines of controls in a real window on an Xvfb
// display: on the pages that have them, a block's on, difference and hear
// switches, and a check box with the control it switches on, each share
// one row, left to right in the layout's order; the check box of its line
// is drawn without its label, and a click on it (xdotool) switches its
// parameter. The overview opens with its meters. A list of the layout is a
// list group: its first item's row is drawn, "Add item" (clicked with
// xdotool) shows a second row, and a row's delete button removes its item,
// the later one moving up. The first page's input scope spans its group.
// Screenshots of each page are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "app/LayoutGenerator.h"
#include "gui/FreeflowSection.h"
#include "gui/ListGroup.h"
#include "gui/MenuBox.h"
#include "gui/Navigation.h"
#include "gui/Page.h"
#include "gui/displays/ScaledMeter.h"
#include "params/ListParams.h"
#include "params/PBool.h"
#include "params/PString.h"
#include "params/ParamControlBase.h"
#include "support/PeerSkip.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

/// The widget bound to parameter `id` that is on the screen (a parameter
/// may have widgets on several pages), else null.
Box* widgetOf(Interface& ui, int id) {
    for (const auto& w : ui.ownedWidgets())
        if (w != nullptr && w->paramControl != nullptr && *w->paramControl != nullptr &&
            (*w->paramControl)->param != nullptr && (*w->paramControl)->param->id == id &&
            !w->isEffectivelyHidden() && w->getSize().x() > 0)
            return w.get();
    return nullptr;
}

/// A window on an Xvfb display holding the built-in layout of a fresh tree.
class XvfbGroups : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveXvfbTools())
            PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
        screen = std::make_unique<XvfbHost>(screenMode());
        ASSERT_TRUE(screen->start()) << screen->error;
        inputState() = InputState{};
        model.paramSet = &set;
        window = std::make_unique<StructureWindow>(screen->host.get(), &model);
        auto built = loadStructure(*window, &model, generateLayoutText(set, LayoutKind::Window),
                                   "no-such-dir/layout.json");
        root = built.get();
        window->setRoot(std::move(built));
        window->position = Loc(0, 0);
        window->frameSize = frame();
        ASSERT_NE(window->open(), nullptr);
        root->applyColours();
    }
    virtual Dim frame() const { return Dim(1400, 900); }
    /// The Xvfb screen (width x height x depth); a window is cut to it.
    virtual const char* screenMode() const { return "1280x800x24"; }
    void TearDown() override {
        if (window != nullptr)
            window->destroy();
        window.reset();
        if (screen != nullptr)
            screen->host.reset();
        model.paramSet = nullptr;
        unsetenv("DISPLAY");
    }

    const std::string shots = std::filesystem::current_path().string();
    std::unique_ptr<XvfbHost> screen;
    Model model;
    ParSet set{nullptr, &model};
    std::unique_ptr<StructureWindow> window;
    Interface* root = nullptr;
};

TEST_F(XvfbGroups, TheControlsOfALineShareARowAndTheCheckBoxSwitchesItsSetting) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;

    const struct {
        const char* url;
        std::vector<int> line; // left to right
    } pages[] = {
        {"/repair/10206", {11, 12, 4048}},        // noise gate: on, difference, hear
        {"/ioconfig/10185/10190", {3796, 3797}},  // normal output: auto-restart and its level
        {"/ioconfig/10525", {2862, 2863}},        // AM: low-pass and its frequency
    };
    struct Seen {
        std::vector<Loc> at;
        std::vector<int> width;
        bool shown = false;
    };
    std::vector<Seen> seen(std::size(pages));
    bool found = false, overview = false, clicked = false;
    auto* lowpass = static_cast<PBool*>(set.param(2862));
    ASSERT_NE(lowpass, nullptr);
    const bool before = lowpass->getValue(5);
    std::thread driver([&] {
        const std::string id = waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        for (std::size_t i = 0; found && i < std::size(pages); ++i) {
            Page* page = nullptr;
            bool hidden = false;
            host->postAndWait(
                [&] {
                    page = ui.navigation().pageAt(pages[i].url);
                    ui.navigation().openUrl(pages[i].url);
                },
                5000);
            if (page == nullptr)
                continue;
            seen[i].shown = screen->until([&] {
                window->frameTick(); // the frame the refresh timer would ask for
                seen[i].at.clear();
                seen[i].width.clear();
                for (int param : pages[i].line) {
                    Box* w = widgetOf(ui, param);
                    if (w == nullptr)
                        return false;
                    seen[i].at.push_back(Loc(w->getPosition().x(), w->getPosition().y() + w->getSize().y() / 2));
                    seen[i].width.push_back(static_cast<int>(w->getSize().x()));
                }
                return ui.navigation().currentPage() == page;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-page-" + std::to_string(i) + ".bmp"); },
                              5000);
        }
        // The AM page is open: a click on the low-pass check box switches it.
        if (found && seen[2].shown) {
            Loc box;
            host->postAndWait(
                [&] {
                    Box* w = widgetOf(ui, 2862);
                    if (w != nullptr)
                        box = Loc(w->getPosition().x() + w->getSize().x() / 2, w->getPosition().y() + w->getSize().y() / 2);
                },
                5000);
            // The pointer comes to rest over the box (its hover look drawn)
            // before the press.
            xdotool(x.display, {"mousemove", "--window", id, std::to_string(box.x()), std::to_string(box.y())});
            std::this_thread::sleep_for(300ms);
            xdotool(x.display, {"click", "1"});
            clicked = screen->until([&] {
                window->frameTick();
                return lowpass->getValue(5) != before;
            });
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-checkbox-clicked.bmp"); }, 5000);
        }
        if (found) {
            Page* meters = nullptr;
            host->postAndWait(
                [&] {
                    meters = ui.navigation().pageAt("/overview");
                    ui.navigation().openUrl("/overview");
                },
                5000);
            overview = meters != nullptr && screen->until([&] {
                window->frameTick();
                return ui.navigation().currentPage() == meters;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-overview.bmp"); }, 5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i].url);
        ASSERT_TRUE(seen[i].shown) << "the page shows every control of its line";
        for (std::size_t k = 1; k < seen[i].at.size(); ++k) {
            EXPECT_NEAR(seen[i].at[k].y(), seen[i].at[0].y(), 4) << "control " << k << " shares the row";
            EXPECT_GT(seen[i].at[k].x(), seen[i].at[k - 1].x()) << "control " << k << " follows the one before";
        }
    }
    // The check box of a line shows no label: it is narrower than the
    // control it switches on.
    EXPECT_LT(seen[2].width[0], seen[2].width[1] / 2);
    EXPECT_TRUE(clicked) << "the check box switches its setting";
    EXPECT_TRUE(overview) << "the overview opens";
}

/// The middle of `b` in the window.
Loc middleOf(const Box& b) {
    return Loc(b.getPosition().x() + b.getSize().x() / 2, b.getPosition().y() + b.getSize().y() / 2);
}

/// Whether `b` is drawn whole: shown, with a size, and nowhere cut off by
/// the window's edges or by the scrolled page around it (a box scrolled
/// under the status line is not on the screen).
bool drawn(const Box* b) {
    if (b == nullptr || b->isEffectivelyHidden() || b->getSize().x() <= 0 || b->getSize().y() <= 0)
        return false;
    const Loc& at = b->getPosition();
    return b->getVisibleRect() == Rect(at.x(), at.x() + b->getSize().x(), at.y(), at.y() + b->getSize().y());
}

TEST_F(XvfbGroups, AListGroupDrawsItsItemsAddsOneAndDeletesOne) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;

    // The codec's destinations (address of item k: 4317 + k), below the
    // codec's settings on their page.
    auto* list = static_cast<PListManager*>(set.param(6998));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getValue(5), 1);
    // Its items follow its count, as after a start.
    list->setValue(1);
    auto address = [&](int k) {
        auto* p = static_cast<PString*>(set.param(4317 + k));
        return std::string(p->getValue(5) != nullptr ? p->getValue(5) : "");
    };
    auto setAddress = [&](int k, std::string text) { static_cast<PString*>(set.param(4317 + k))->setValue(text.data()); };
    setAddress(0, "10.0.0.1");
    ListGroup* group = nullptr;
    bool found = false, firstRow = false, added = false, deleted = false, meter = false;
    long long countAfterAdd = 0, countAfterDelete = 0;
    std::string movedUp;
    // Row k is drawn: its address field and its delete button, level.
    auto row = [&](int k) {
        const Box* field = widgetOf(ui, 4317 + k);
        const Box* erase = group->deleteButtons[static_cast<std::size_t>(k)].get();
        return drawn(field) && drawn(erase) &&
               std::abs(middleOf(*field).y() - middleOf(*erase).y()) <= 4;
    };
    auto press = [&](const std::string& id, Box& b) {
        Loc at;
        host->postAndWait([&] { at = middleOf(b); }, 5000);
        xdotool(x.display, {"mousemove", "--window", id, std::to_string(at.x()), std::to_string(at.y())});
        std::this_thread::sleep_for(300ms);
        xdotool(x.display, {"click", "1"});
    };
    std::thread driver([&] {
        const std::string id = waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (!found) {
            host->terminateEventLoop();
            return;
        }
        host->postAndWait(
            [&] {
                if (Page* page = ui.navigation().pageAt("/ioconfig/11030"))
                    for (MenuHolder* holder : page->menuHolders)
                        if (auto* section = dynamic_cast<FreeflowSection*>(holder))
                            for (const auto& m : section->menus)
                                if (auto* g = dynamic_cast<ListGroup*>(m.get()))
                                    group = g;
                ui.navigation().openUrl("/ioconfig/11030");
            },
            5000);
        if (group != nullptr) {
            // The list lies low on its page: the page is scrolled to keep
            // the add button in view, as the operator scrolls down to it.
            firstRow = screen->until([&] {
                group->addButton.requestVisible();
                window->frameTick();
                return row(0) && !row(1) && drawn(&group->addButton);
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-list-one.bmp"); }, 5000);
        }
        if (firstRow) {
            press(id, group->addButton);
            added = screen->until([&] {
                window->frameTick();
                return row(0) && row(1);
            });
            countAfterAdd = list->getValue(5);
            host->postAndWait([&] { setAddress(1, "10.0.0.2"); }, 5000);
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-list-two.bmp"); }, 5000);
        }
        if (added) {
            press(id, *group->deleteButtons[0]);
            deleted = screen->until([&] {
                window->frameTick();
                return row(0) && !row(1);
            });
            countAfterDelete = list->getValue(5);
            movedUp = address(0);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-list-deleted.bmp"); }, 5000);
        }
        // A meter of a "scaled" line draws its scale's labels below its bar.
        host->postAndWait([&] { ui.navigation().openUrl("/repair/10206"); }, 5000);
        meter = screen->until([&] {
            window->frameTick();
            for (const auto& w : ui.ownedWidgets())
                if (auto* m = dynamic_cast<ScaledMeter<PDisplayTwo, PDisplayDbs>*>(w.get());
                    m != nullptr && m->bar.binding.param->id == 10333 && drawn(m))
                    return drawn(&m->bar) && drawn(&m->scaleBox) &&
                           m->scaleBox.getPosition().y() >= m->bar.getPosition().y() + m->bar.getSize().y();
            return false;
        });
        std::this_thread::sleep_for(300ms);
        host->postAndWait([&] { host->saveScreenshot(shots + "/groups-scaled-meter.bmp"); }, 5000);
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_NE(group, nullptr) << "the destinations page holds a list group";
    EXPECT_TRUE(firstRow) << "the first item's row (its delete button level with it) and the add button are "
                             "drawn, no second row";
    EXPECT_TRUE(added) << "\"Add item\" shows a second row";
    EXPECT_EQ(countAfterAdd, 2);
    EXPECT_TRUE(deleted) << "the first row's delete button leaves one row";
    EXPECT_EQ(countAfterDelete, 1);
    EXPECT_EQ(movedUp, "10.0.0.2") << "the second item moved up into the first row";
    EXPECT_TRUE(meter) << "the noise gate's band meter stands over its scale";
}


/// Whether a label reads as an element's name rather than a text for the
/// screen: upper-case words joined by underscores ("ID_OPEN_AGC"), or the
/// tree's own page names ("BUTTONS", "BOTTOM 1A").
bool structureName(const std::string& label) {
    if (label.rfind("BOTTOM", 0) == 0 || label == "BUTTONS" || label == "STATUS BAR")
        return true;
    bool underscore = false;
    for (const char c : label) {
        if (c == '_')
            underscore = true;
        else if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))))
            return false;
    }
    return underscore;
}

/// The full address of every page of a layout that the tree lists now
/// (the navigation offers no other).
void pageUrls(const ParSet& set, const nlohmann::json& v, const std::string& parent,
              std::vector<std::string>& out) {
    if (v.is_object() && v.contains("page") && v.contains("url") && v["url"].is_string()) {
        const std::string url = v["url"].get<std::string>();
        const std::string full = url == "/" ? url : parent + url;
        const Param* p = set.param(v["page"].get<int>());
        if (p == nullptr || !p->listed)
            return;
        out.push_back(full);
        if (v.contains("pageContents"))
            pageUrls(set, v["pageContents"], full == "/" ? "" : full, out);
        return;
    }
    if (v.is_structured())
        for (const auto& item : v)
            pageUrls(set, item, parent, out);
}

// Every page of the navigation, walked in the window as an engineer meets
// it: each opens with something drawn; every group on it that is drawn has
// a label, none reads as an element's name, and no control shows the
// "[no text]" stand-in.
TEST_F(XvfbGroups, EveryPageOpensWithLabelledGroupsAndNoStandInText) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;
    const nlohmann::json layout = generateLayout(set, LayoutKind::Window);
    std::vector<std::string> urls{"/overview"};
    pageUrls(set, layout["pages"], "", urls);
    ASSERT_GT(urls.size(), 60u);
    std::vector<std::string> problems;
    int walked = 0, notOffered = 0;
    bool found = false;
    std::thread driver([&] {
        found = !waitForWindow(x.display, "Lumivox", 20s).empty();
        for (const std::string& url : urls) {
            if (!found)
                break;
            Page* page = nullptr;
            bool hidden = false;
            host->postAndWait(
                [&] {
                    page = ui.navigation().pageAt(url);
                    // A page the settings hide now is not offered.
                    if (page != nullptr && (!page->isVisibleFlag() || page->isFiller()))
                        hidden = true;
                    else if (page != nullptr)
                        ui.navigation().openUrl(url);
                },
                5000);
            if (page == nullptr) {
                problems.push_back(url + ": no page");
                continue;
            }
            if (hidden) {
                ++notOffered;
                continue;
            }
            bool opened = false;
            host->postAndWait(
                [&] {
                    window->frameTick(); // laid out and drawn once
                    opened = ui.navigation().currentPage() == page;
                },
                20000);
            if (!opened) {
                Page* shown = ui.navigation().currentPage();
                problems.push_back(url + ": does not open (" +
                                   (shown != nullptr ? std::to_string(shown->paramId()) : std::string("none")) + ")");
                continue;
            }
            ++walked;
            host->postAndWait(
                [&] {
                    Param* own = set.param(page->paramId());
                    const std::string title = own != nullptr ? own->getLabel(0, 0) : "";
                    int drawnWidgets = 0;
                    // The page's own widgets (not the frame's bars around it).
                    auto onPage = [&](const Box* b) {
                        while (b != nullptr && b != static_cast<const Box*>(page))
                            b = b->parentBox();
                        return b != nullptr;
                    };
                    for (const auto& w : ui.ownedWidgets()) {
                        if (w == nullptr || w->isEffectivelyHidden() || w->getSize().x() <= 0 || !onPage(w.get()))
                            continue;
                        ++drawnWidgets;
                        Param* p = w->paramControl != nullptr && *w->paramControl != nullptr
                                       ? (*w->paramControl)->param
                                       : nullptr;
                        const std::string label = p != nullptr ? p->getLabel(0, 0) : "";
                        if (label.find("[no text]") != std::string::npos)
                            problems.push_back(url + ": \"" + label + "\"");
                    }
                    if (drawnWidgets == 0)
                        problems.push_back(url + " (" + title + "): nothing drawn");
                    for (MenuHolder* holder : page->menuHolders) {
                        auto* section = dynamic_cast<FreeflowSection*>(holder);
                        if (section == nullptr)
                            continue;
                        for (const auto& m : section->menus) {
                            if (m == nullptr || m->isEffectivelyHidden() || m->getSize().x() <= 0)
                                continue;
                            Param* p = m->boundParam();
                            const std::string label = p != nullptr ? p->getLabel(0, 0) : "";
                            if (label.empty())
                                problems.push_back(url + " (" + title + "): a group without a label" +
                                                   (p != nullptr ? std::string(" ") + paramIdentifier(p->id) : ""));
                            else if (structureName(label))
                                problems.push_back(url + " (" + title + "): group \"" + label + "\"");

                        }
                    }
                },
                5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    EXPECT_EQ(walked + notOffered, static_cast<int>(urls.size()));
    EXPECT_GT(walked, 100);
    std::string list;
    for (const std::string& p : problems)
        list += p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems on " << walked << " pages:\n" << list;
}

/// The window at one of the sizes an engineer runs it at.
class XvfbMessages : public XvfbGroups, public ::testing::WithParamInterface<Dim> {
protected:
    Dim frame() const override { return GetParam(); }
};

/// The text without its spaces and line breaks.
std::u32string inked(const std::vector<std::uint32_t>& text) {
    std::u32string out;
    for (const std::uint32_t c : text)
        if (c != ' ' && c != '\n' && c != '\r')
            out.push_back(static_cast<char32_t>(c));
    return out;
}

// The "Potential issues" page with its three messages shown: each message's
// body is drawn whole, over as many lines as it needs, inside the window's
// width; none is cut to one line.
TEST_P(XvfbMessages, EachMessageBodyIsDrawnWholeWithinTheWindow) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;
    const int bodies[] = {13926, 13928, 13930};
    for (const int header : {13925, 13927, 13929})
        set.param(header)->setVisibleFlag(true);
    struct Seen {
        std::u32string drawn, whole;
        Loc boxAt, textAt;
        Dim boxSize, textSize;
        int lines = 0;
    };
    std::vector<Seen> seen(std::size(bodies));
    bool found = false, opened = false;
    std::thread driver([&] {
        found = !waitForWindow(x.display, "Lumivox", 20s).empty();
        Page* page = nullptr;
        if (found)
            host->postAndWait(
                [&] {
                    page = ui.navigation().pageAt("/weird");
                    ui.navigation().openUrl("/weird");
                },
                5000);
        opened = page != nullptr && screen->until([&] {
            window->frameTick();
            return ui.navigation().currentPage() == page;
        });
        std::this_thread::sleep_for(300ms);
        host->postAndWait(
            [&] {
                window->frameTick();
                for (std::size_t i = 0; i < std::size(bodies); ++i) {
                    auto* body = dynamic_cast<TextBox*>(widgetOf(ui, bodies[i]));
                    if (body == nullptr)
                        continue;
                    seen[i].drawn = inked(body->textContent().text());
                    seen[i].whole = inked(body->codePoints());
                    seen[i].lines = body->textContent().lines();
                    seen[i].boxAt = body->getPosition();
                    seen[i].boxSize = body->getSize();
                    seen[i].textAt = body->getTextOrigin();
                    seen[i].textSize = body->textContent().contentSize();
                }
                host->saveScreenshot(shots + "/messages-" + std::to_string(frame().x()) + ".bmp");
            },
            5000);
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(opened) << "the messages page opens";
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        SCOPED_TRACE(paramIdentifier(bodies[i]));
        const Seen& s = seen[i];
        ASSERT_GT(s.whole.size(), 200u) << "the body is on the page with its text";
        EXPECT_EQ(s.drawn, s.whole) << "every word is laid out, none cut or elided";
        EXPECT_GT(s.lines, 1) << "the body wraps";
        EXPECT_LE(s.boxAt.x() + s.boxSize.x(), frame().x()) << "the body lies inside the window";
        EXPECT_LE(s.textAt.x() + s.textSize.x(), s.boxAt.x() + s.boxSize.x()) << "the lines fit the body's width";
        EXPECT_LE(s.textAt.y() + s.textSize.y(), s.boxAt.y() + s.boxSize.y()) << "the body is as tall as its lines";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, XvfbMessages, ::testing::Values(Dim(800, 600), Dim(1920, 1080)));

/// The window as a first start opens it, at one of the sizes an engineer
/// runs it at.
class XvfbFirstPage : public XvfbGroups, public ::testing::WithParamInterface<Dim> {
protected:
    Dim frame() const override { return GetParam(); }
    const char* screenMode() const override { return "1920x1080x24"; }
};

/// Row `y` of a BMP screenshot, 0xRRGGBB per pixel (empty when unreadable).
std::vector<std::uint32_t> shotRow(const std::string& file, std::int64_t y) {
    std::vector<std::uint32_t> row;
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    SDL_Surface* s =
        loaded != nullptr ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (s == nullptr)
        return row;
    if (y >= 0 && y < s->h) {
        const auto* p = static_cast<const std::uint32_t*>(s->pixels) + y * (s->pitch / 4);
        for (int x = 0; x < s->w; ++x)
            row.push_back(p[x] & 0xFFFFFFu);
    }
    SDL_FreeSurface(s);
    return row;
}

// The window opens on the Quick Adjust page, whose first group holds the
// input scope alone. The scope spans the group's width less the padding
// around the group's content, and the shot shows it drawn across that
// width: a row through its lower half differs from the group's panel
// exactly between the padding on either side. (It was drawn at its least
// width, two row heights, in the middle of the group at every window size.)
TEST_P(XvfbFirstPage, TheInputScopeSpansItsGroupLessThePadding) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;
    constexpr int kInputScope = 2612, kQuickAdjust = 13044;
    struct Span {
        std::int64_t left = 0, right = 0;
    };
    Span scope, group, padding;
    Dim laidOut;
    std::int64_t probeY = -1;
    int page = -1;
    bool found = false, drawn = false;
    const std::string shot = shots + "/quick-adjust-" + std::to_string(frame().x()) + ".bmp";
    std::thread driver([&] {
        found = !waitForWindow(x.display, "Lumivox", 20s).empty();
        drawn = found && screen->until([&] {
            window->frameTick();
            return widgetOf(ui, kInputScope) != nullptr;
        });
        std::this_thread::sleep_for(300ms);
        host->postAndWait(
            [&] {
                window->frameTick();
                laidOut = ui.getAllocatedSize();
                if (Page* current = ui.navigation().currentPage())
                    page = current->paramId();
                Box* wave = widgetOf(ui, kInputScope);
                MenuBox* menu = nullptr;
                for (Box* b = wave != nullptr ? wave->parentBox() : nullptr;
                     b != nullptr && menu == nullptr; b = b->parentBox())
                    menu = dynamic_cast<MenuBox*>(b);
                if (menu == nullptr)
                    return;
                scope = {wave->getPosition().x(), wave->getPosition().x() + wave->getSize().x()};
                group = {menu->getPosition().x(), menu->getPosition().x() + menu->getSize().x()};
                padding = {menu->contentRow.getInsets().left, menu->contentRow.getInsets().right};
                probeY = wave->getPosition().y() + wave->getSize().y() * 3 / 4;
                host->saveScreenshot(shot);
            },
            5000);
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(drawn) << "the input scope is shown";
    EXPECT_EQ(laidOut, frame()) << "the window has the size asked for";
    EXPECT_EQ(page, kQuickAdjust) << "a first start opens on the Quick Adjust page";
    ASSERT_GE(probeY, 0) << "the scope lies in a group";
    std::printf("input scope %lld px wide in a group of %lld px (padding %lld + %lld)\n",
                static_cast<long long>(scope.right - scope.left),
                static_cast<long long>(group.right - group.left),
                static_cast<long long>(padding.left), static_cast<long long>(padding.right));
    EXPECT_GT(padding.left, 0);
    EXPECT_EQ(scope.left, group.left + padding.left)
        << "group " << group.left << " to " << group.right;
    EXPECT_EQ(scope.right, group.right - padding.right)
        << "group " << group.left << " to " << group.right;

    const std::vector<std::uint32_t> row = shotRow(shot, probeY);
    ASSERT_GE(static_cast<std::int64_t>(row.size()), group.right) << shot;
    const std::uint32_t panel = row[static_cast<std::size_t>(group.left + 1)];
    std::int64_t first = -1, last = -1;
    for (std::int64_t px = group.left; px < group.right; ++px)
        if (row[static_cast<std::size_t>(px)] != panel) {
            first = first < 0 ? px : first;
            last = px;
        }
    EXPECT_EQ(first, group.left + padding.left) << "the drawing starts at the group's padding";
    EXPECT_EQ(last + 1, group.right - padding.right) << "and ends at the padding on the right";
}

INSTANTIATE_TEST_SUITE_P(Sizes, XvfbFirstPage, ::testing::Values(Dim(800, 600), Dim(1920, 1080)));

// A check box line's box shows no label while the control it switches names
// it; with that control hidden (as the AGC's matrix mode hides its stereo
// reduction while off) the box shows its own label, and hides it again when
// the control comes back.
TEST_F(XvfbGroups, ACheckBoxShowsItsOwnLabelWhileTheControlItSwitchesIsHidden) {
    const Xvfb& x = screen->x;
    platform::SdlHost* host = screen->host.get();
    Interface& ui = *root;
    Param* partner = set.param(2863); // the AM low-pass's frequency
    ASSERT_NE(partner, nullptr);
    struct Look {
        int width = -1;
        bool labelled = false;
    };
    // The box of the AM low-pass (2862) as drawn: its width and whether its label is.
    const auto look = [&] {
        Look l;
        auto* box = dynamic_cast<ParamSwitch<PBool>*>(widgetOf(ui, 2862));
        if (box != nullptr) {
            l.width = static_cast<int>(box->getSize().x());
            const TextBox* label = box->labelBox();
            l.labelled =
                label != nullptr && !label->isEffectivelyHidden() && label->getSize().x() > 0;
        }
        return l;
    };
    Look named, alone, back;
    bool found = false;
    std::thread driver([&] {
        found = !waitForWindow(x.display, "Lumivox", 20s).empty();
        host->postAndWait([&] { ui.navigation().openUrl("/ioconfig/10525"); }, 5000);
        const auto settle = [&](bool hidden, Look& seen) {
            host->postAndWait([&] { partner->setVisibleFlag(!hidden); }, 5000);
            screen->until([&] {
                window->frameTick();
                seen = look();
                Box* other = widgetOf(ui, 2863);
                return seen.width > 0 && seen.labelled == hidden && (other == nullptr) == hidden;
            });
        };
        if (found) {
            settle(false, named);
            settle(true, alone);
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-checkbox-alone.bmp"); },
                              5000);
            settle(false, back);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    EXPECT_FALSE(named.labelled) << "the control beside it names the box";
    EXPECT_TRUE(alone.labelled) << "the box alone says what it switches";
    EXPECT_GT(alone.width, named.width + 20) << "its label is drawn beside it";
    EXPECT_FALSE(back.labelled);
    EXPECT_EQ(back.width, named.width);
}

} // namespace
} // namespace gui::test
