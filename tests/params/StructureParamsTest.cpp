/*
 * Builds structure elements on a ParamFixture and checks the texts they give, that they count as
 * factory default, and which marks a PCopy raises when its editable state changes.
 */
#include "ParamTestSupport.h"

#include "params/StructureParams.h"

using paramtest::ParamFixture;

using StructureParams = ParamFixture;

TEST_F(StructureParams, HeaderBreakAndMarkerTexts) {
    auto* header = add(new PHr(&model, buffer(), 1000, {"Limiter"}));
    EXPECT_STREQ(header->getViewText(4, 0), "Limiter|");
    EXPECT_STREQ(header->getValueText(4, 0), "");
    auto* br = add(new PBr(&model, buffer(), 1001, {"a", "b"}));
    EXPECT_STREQ(br->getViewText(0, 1), "");
    // Two names give indexes 0 and 1; index 2 is past the end and yields null, not an empty
    // string, so callers must test for it.
    EXPECT_EQ(br->getViewText(0, 2), nullptr);
    auto* begin = add(new PBegin(&model, buffer(), 1002, {"---AUDIO START---"}));
    EXPECT_STREQ(begin->getViewText(0, 0), "---AUDIO START---");
    auto* top = add(new PSubLevel(&model, buffer(), 1003, {"Top"}, 0));
    auto* deep = add(new PSubLevel(&model, buffer(), 1004, {"Deep"}, 2));
    EXPECT_TRUE(top->isFactoryDefault());
    EXPECT_TRUE(deep->isFactoryDefault());
    EXPECT_TRUE(header->isFactoryDefault());
}

TEST_F(StructureParams, CopyMarksItsEditableState) {
    auto* copy = add(new PCopy(&model, buffer(), 1005, {"|"}));
    // Some views are marked as a group: 4 also marks 3, 7 also marks 8, and 1 marks 0 to 2. Entry
    // 30 is marked whichever view was asked for.
    const std::pair<int, std::vector<int>> cases[] = {{4, {3, 4, 30}}, {7, {7, 8, 30}}, {1, {0, 1, 2, 30}}};
    for (const auto& [view, expected] : cases) {
        copy->editableChanged.fill(0);
        copy->markEditableChanged(view);
        std::vector<int> marked;
        for (int v = 0; v < kViewCount; ++v)
            if (copy->editableChanged[v])
                marked.push_back(v);
        EXPECT_EQ(marked, expected) << view;
    }
    copy->setEditable(false);
    EXPECT_FALSE(copy->isEditableInView(-1));
    set.registerParam(new PCopy(&model, buffer(), 1003, {"|"}), counter);
    EXPECT_EQ(set.param(1005), nullptr); // a reference is never indexed
}
