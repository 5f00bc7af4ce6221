/*
 * Checks how DPI derives pixel sizes from its factors, and how VisualController nodes pass metrics
 * and colours down a tree. The two meet in initRoot, which gives the root its metrics and attaches
 * a number cache to them as a child node. Recorder nodes write to a shared log, which makes the
 * order of a cascade and any repeated visits visible.
 */
#include "gui/DPI.h"
#include "gui/Font.h"
#include "gui/Palette.h"
#include "gui/Text.h"
#include "gui/VisualController.h"

#include <gtest/gtest.h>

#include <vector>

using gui::DPI;
using gui::VisualController;

// Results are whole pixels: 7 at zoom 1.5 is 10.5 and becomes 11. They do not drop to zero either,
// since 7 at zoom 0.01 is 0.07 and still gives 1, while 200 gives 2.
TEST(Metrics, SizesFollowDotsPerInchZoomAndCompactness) {
    struct Case {
        int dpi;
        float zoom, spacing;
        std::int64_t s0, s1, s2, s3, s6, s7, s8;
    } cases[] = {
        {96, 1.0f, 1.0f, 7, 5, 2, 1, 7, 10, 200},
        {192, 1.0f, 1.0f, 14, 10, 4, 2, 14, 20, 400},
        {96, 0.01f, 1.0f, 1, 1, 1, 1, 1, 1, 2},
        {96, 1.0f, 2.0f, 14, 10, 4, 2, 7, 10, 200}, // spacing leaves 6, 7 and 8
        {96, 1.5f, 1.0f, 11, 8, 3, 2, 11, 15, 300},
    };
    for (const auto& c : cases) {
        DPI m;
        m.setDpi(c.dpi);
        m.setZoom(c.zoom);
        m.setSpacingScale(c.spacing);
        const std::int64_t got[] = {m.size(0), m.size(1), m.size(2), m.size(3),
                                    m.size(6), m.size(7), m.size(8)};
        const std::int64_t want[] = {c.s0, c.s1, c.s2, c.s3, c.s6, c.s7, c.s8};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], want[i]) << "dpi " << c.dpi << " zoom " << c.zoom << " item " << i;
        EXPECT_EQ(m.size(DPI::BorderWidth), 1);
        // The column is item 8 plus item 1 on both sides plus item 7: 200 + 2 * 5 + 10 = 220 in
        // the plain case.
        EXPECT_EQ(m.navigationColumn(), gui::Dim(c.s8 + 2 * c.s1 + c.s7, c.s8));
    }
    DPI plain;
    EXPECT_EQ(plain.navigationColumn(), gui::Dim(220, 200));
    EXPECT_EQ(plain.boxes(), gui::Rect(200, plain.size(4), 5, 100));
    // The setter returns whether the value changed. The second scale doubles the last two numbers
    // of boxes, 5 to 10 and 100 to 200, and leaves the first at 200.
    EXPECT_TRUE(plain.setSecondScale(2.0f));
    EXPECT_FALSE(plain.setSecondScale(2.0f));
    EXPECT_EQ(plain.boxes(), gui::Rect(200, plain.size(4), 10, 200));
}

TEST(Metrics, ControlHeightsFitTheBuiltInFaces) {
    for (float zoom : {0.5f, 1.0f, 2.0f}) {
        DPI m;
        m.setZoom(zoom);
        const std::int64_t text = gui::getFont(0).lineHeightAt(m);
        const std::int64_t small = gui::getFont(4).lineHeightAt(m);
        const std::int64_t icon = gui::getFont(8).textHeightAt(m);
        EXPECT_GT(text, 0);
        // Item 4 must hold a normal line, two pixels and a small line; item 5 the taller of icon
        // and text plus item 2. These are lower bounds, as both heights are also kept even.
        EXPECT_GE(m.size(4), text + 2 + small) << zoom;
        EXPECT_GE(m.size(5), std::max(icon, text) + m.size(2)) << zoom;
        EXPECT_EQ(m.size(4) % 2, 0);
        EXPECT_EQ(m.size(5) % 2, 0);
    }
}

TEST(Metrics, SettingAnUnchangedFactorDoesNotRecalculate) {
    DPI m;
    // Counted as a difference, so recalculations during construction do not matter. Only the first
    // setZoom changes anything, because 96 dpi and spacing 1 are already the defaults.
    const int before = m.recalculations();
    m.setZoom(1.25f);
    m.setZoom(1.25f);
    m.setDpi(96);
    m.setSpacingScale(1.0f);
    EXPECT_EQ(m.recalculations(), before + 1);
}

namespace {

// A node that records the order of the cascade.
struct Recorder : VisualController {
    // Shared by all recorders of a test and not owned. Metrics passes log the tag and colour
    // passes its negative, so one list shows both.
    std::vector<int>* log;
    int tag;
    Recorder(VisualController* parent, std::vector<int>* log_, int tag_)
        : VisualController(parent), log(log_), tag(tag_) {}
    void applyMetrics() override {
        // The base call cascades to the children first, so a node's tag follows those of its
        // descendants. Logging before it would reverse the expected orders.
        VisualController::applyMetrics();
        log->push_back(tag);
    }
    void applyColours() override {
        VisualController::applyColours();
        log->push_back(-tag);
    }
};

} // namespace

TEST(ControllerTree, ContextCascadeAndCatchUp) {
    DPI metrics;
    VisualController root;
    root.initRoot(&metrics, &gui::getPalette(), nullptr);
    ASSERT_NE(metrics.numbers(), nullptr);
    EXPECT_EQ(metrics.numbers()->parentNode(), &root);

    std::vector<int> log;
    Recorder a(&root, &log, 1);
    Recorder b(&a, &log, 2);
    EXPECT_EQ(b.metrics(), &metrics);
    EXPECT_EQ(b.colours(), &gui::getPalette());
    root.applyMetrics();
    root.applyColours();
    EXPECT_EQ(log, (std::vector<int>{2, 1, -2, -1}));

    log.clear();
    // Made after the root's cascade, so this node has missed it and must ask for its values
    // itself.
    Recorder late(&b, &log, 3);
    late.catchUpWithParent();
    // The new node, then each ancestor below the root (each cascading down
    // again); the root itself is not applied again.
    EXPECT_EQ(log, (std::vector<int>{3, 3, 2, 3, 2, 1, -3, -3, -2, -3, -2, -1}));

    log.clear();
    VisualController unattached;
    Recorder orphan(&unattached, &log, 5);
    orphan.catchUpWithParent(); // parent never set up: nothing applies
    EXPECT_TRUE(log.empty());
}

TEST(ControllerTree, DestroyingANodeUnlinksItAndOrphansItsChildren) {
    VisualController root;
    auto middle = std::make_unique<VisualController>(&root);
    VisualController leaf(middle.get());
    VisualController sibling(&root);
    ASSERT_EQ(root.childNodes().size(), 2u);
    // The leaf outlives its parent, so the parent's destructor has to clear the leaf's pointer as
    // well as remove itself from the root's list.
    middle.reset();
    EXPECT_EQ(root.childNodes(), (std::vector<VisualController*>{&sibling}));
    EXPECT_EQ(leaf.parentNode(), nullptr);

    DPI metrics;
    VisualController explicitParent(&metrics, &gui::getPalette(), nullptr, &root);
    EXPECT_EQ(explicitParent.parentNode(), &root);
    EXPECT_EQ(root.childNodes().size(), 1u); // recorded, not linked
}

TEST(ControllerTree, AnotherRootReplacesTheNumberCache) {
    DPI metrics;
    VisualController first;
    first.initRoot(&metrics, &gui::getPalette(), nullptr);
    gui::NumberCollection* old = metrics.numbers();
    // Puts an entry into the first cache, so that the count of zero below proves a fresh cache.
    // Comparing addresses would not, as a new object may reuse the old one's memory. The old
    // pointer is not used after the second initRoot.
    old->getText(5, 0);
    VisualController second;
    second.initRoot(&metrics, &gui::getPalette(), nullptr);
    EXPECT_NE(metrics.numbers(), nullptr);
    EXPECT_EQ(metrics.numbers()->count(), 0u);
    EXPECT_TRUE(first.childNodes().empty()); // the old cache unlinked itself
}
