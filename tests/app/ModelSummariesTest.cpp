// The Model's side of the bottom bar and the popups of the last definition
// group: the summaries each frame prepares for the main window and the first
// two views, the Extreme Tweaker question and the notices shown by id.

#include "app/Model.h"

#include "app/PassThroughInstance.h"
#include "params/DisplayParams.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/StructureParams.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

class ModelSummariesTest : public ::testing::Test {
protected:
    ModelSummariesTest() : set(nullptr, &model, ParSet::TreeBuilder{}) {
        model.paramSet = &set;
        model.processing = std::make_unique<PassThroughInstance>();
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found != ids.end() ? found->second : paramIdFromIdentifier(identifier);
        };
        quality = add(new PSummaryMini(&model, set.textBuffer(), ID_QUALITYLATENCYMINI, 37));
        cpu = add(new PSummaryMini(&model, set.textBuffer(), ID_CPUMINI, 38));
        fm = add(new PFmMini(&model, set.textBuffer(), ID_FMMINI));
        blockSize = add(new PInt(&model, set.textBuffer(), PARAM_QualityLatency_BlockSize, 8, 7, 12,
                                 12, 12, {}, {1, "S"}, {1, "Block"}, {"B|%d"}));
        emphasis = flag(PARAM_FM_PreemphasisEnabled);
        emphasisTime = flag(PARAM_FM_PreemphasisTime);
        stereoEncoder = flag(PARAM_FM_StereoEncoder);
    }
    ~ModelSummariesTest() override {
        model.processing.reset();
        model.paramSet = nullptr;
    }
    template <typename P> P* add(P* p) {
        set.registerParam(p, counter);
        return p;
    }
    PBool* flag(int id) {
        return add(new PBool(&model, set.textBuffer(), id, false, 1, {}, {1, "S"}, {1, "K"},
                             {"F|%s"}, false));
    }

    Model model;
    ParSet set;
    int counter = 0;
    std::map<std::string, int, std::less<>> ids;
    PSummaryMini* quality;
    PSummaryMini* cpu;
    PFmMini* fm;
    PInt* blockSize;
    PBool *emphasis, *emphasisTime, *stereoEncoder;
};

TEST_F(ModelSummariesTest, TheFirstThreeViewsFillTheBottomBarSummaries) {
    blockSize->setValue(9);
    emphasis->setValue(true);
    emphasisTime->setValue(true);
    stereoEncoder->setValue(true);
    model.prepareParSet(0);
    EXPECT_EQ(quality->integer, 512); // the latency in samples
    EXPECT_EQ(cpu->integer, -6);
    EXPECT_EQ(fm->preEmphasis, 75);
    EXPECT_EQ(fm->stereoEncoder, 1);
    EXPECT_EQ(fm->rdsTextLength, 0);
    // An unavailable switch reads as off; 50 µs without the time switch.
    stereoEncoder->setAvailable(false);
    emphasisTime->setValue(false);
    model.prepareParSet(2);
    EXPECT_EQ(fm->preEmphasis, 50);
    EXPECT_EQ(fm->stereoEncoder, 0);
    // Web views leave them alone.
    blockSize->setValue(10);
    model.prepareParSet(3);
    EXPECT_EQ(quality->integer, 512);
    emphasis->setValue(false);
    model.prepareParSet(1);
    EXPECT_EQ(quality->integer, 1024);
    EXPECT_EQ(fm->preEmphasis, 0);
}

/// An encoder with one programme name on air (or none yet).
struct OnAir : RdsTextSource {
    bool takeTextChanged(int) override { return false; }
    std::int32_t updateCounter() const override { return 0; }
    std::int32_t currentIndex(int source) const override { return source == 0 ? index : -1; }
    std::int32_t fallbackNumber(int) const override { return 0; }
    bool longTexts(int) const override { return false; }
    const char* listEntry(int, std::int32_t) const override { return "RADIO 1 "; }
    const char* fallbackText(bool, std::int32_t) const override { return ""; }
    const char* plainText() const override { return ""; }
    std::int32_t index = -1;
};

// The FM summary names the programme the encoder has on air, and marks an
// encoder that follows the second input's multiplex as external.
TEST_F(ModelSummariesTest, TheFmSummaryShowsTheProgrammeNameOnAir) {
    OnAir encoder;
    add(new PRds(&model, set.textBuffer(), OUTPUT_FM_RDS_BOTH, &encoder, 2));
    auto& instance = static_cast<PassThroughInstance&>(*model.processing);
    model.prepareParSet(0);
    EXPECT_EQ(fm->rdsTextLength, 0) << "nothing on air yet";
    encoder.index = 0;
    model.prepareParSet(0);
    EXPECT_EQ(fm->rdsTextLength, 8);
    EXPECT_STREQ(fm->rdsText, "RADIO 1 ");
    instance.externalRdsInput = true;
    model.prepareParSet(0);
    EXPECT_STREQ(fm->rdsText, "*EXTERN*");
    // When the external multiplex ends the summary follows the encoder again,
    // down to no text at all once nothing is on air.
    instance.externalRdsInput = false;
    encoder.index = -1;
    model.prepareParSet(0);
    EXPECT_EQ(fm->rdsTextLength, 0);
    EXPECT_STREQ(fm->rdsText, "");
    encoder.index = 0;
    model.prepareParSet(0);
    EXPECT_STREQ(fm->rdsText, "RADIO 1 ");
    encoder.index = -1;
    model.prepareParSet(0);
    EXPECT_STREQ(fm->rdsText, "") << "a name gone off air is not kept";
}

TEST_F(ModelSummariesTest, ExtremeTweakerIsAskedOnlyOnTheWayIntoThatMode) {
    auto* mode = add(new PEnum(&model, set.textBuffer(), paramIdFromIdentifier("PARAM_OperatingMode"),
                               11, nullptr, true, 0, 1, 1, {}, {1, "S"}, {1, "Operating mode"},
                               {"Mode|%s"}, false));
    auto* question = add(new PQuestion(&model, set.textBuffer(), PARAM_WARNING_EXTREME, nullptr,
                                       "Extreme Tweaker mode", "Sure?", 340, 136));
    mode->setValue(3);
    model.showPopup(PARAM_WARNING_EXTREME, 1);
    EXPECT_FALSE(question->listed);
    mode->setValue(4);
    model.showPopup(PARAM_WARNING_EXTREME, 1);
    EXPECT_TRUE(question->listed);
}

TEST_F(ModelSummariesTest, ANoticeHeaderIsShownByMakingItVisible) {
    auto* notice = add(new PHr(&model, set.textBuffer(), PARAM_MESSAGE_LOWINPU,
                               {"The input level is very low"}));
    notice->setVisibleFlag(false);
    model.showMessage(PARAM_MESSAGE_LOWINPU, 1);
    EXPECT_TRUE(notice->visible);
    model.showMessage(PARAM_MESSAGE_LOWINPU, 0);
    EXPECT_FALSE(notice->visible);
}

} // namespace
