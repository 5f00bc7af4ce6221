// The texts of the window's status line, one table per summary kind: the
// two sound-card outputs by name and buffer fill (an open output at 0 % is
// open, a reading below 0 is off), the FM summary's low-pass in Hz or kHz,
// and the codec's error list, where a message seen once has no count.

#include "DisplayTestSupport.h"

#include <string>

#include "gui/displays/StatusReadout.h"
#include "params/DisplayParams.h"
#include "params/ListParams.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"

namespace gui::test {
namespace {

using StatusReadoutTextTest = DisplayFixture;

TEST_F(StatusReadoutTextTest, SoundCardOutputsByNameAndFill) {
    auto* normal = add(new PSummaryMini(&model, set.textBuffer(), ID_SOUNDCARDNORMALMINI, TYPE_SOUNDCARDMINI));
    auto* fm = add(new PSummaryMini(&model, set.textBuffer(), ID_SOUNDCARDFMMINI, TYPE_SOUNDCARDMINI));
    struct Case {
        PSummaryMini* mini;
        float fill;
        const char* text;
    };
    const Case cases[] = {
        {normal, 0.5f, "Out 50%"},  {fm, 0.5f, "FM out 50%"},  {normal, 0.0f, "Out 0%"},
        {fm, 0.0f, "FM out 0%"},    {normal, 1.0f, "Out 100%"}, {normal, -1.0f, "Out off"},
        {fm, -0.001f, "FM out off"},
    };
    for (const Case& c : cases) {
        c.mini->number = c.fill;
        EXPECT_EQ(statusReadoutText(c.mini), c.text) << c.fill;
    }
}

TEST_F(StatusReadoutTextTest, FmSummaryShowsTheLowPassInItsUnit) {
    auto* fm = add(new PFmMini(&model, set.textBuffer(), ID_FMMINI));
    struct Case {
        bool lowPassOn;
        float hertz;
        const char* text;
    };
    const Case cases[] = {
        {true, 15000.0f, "FM 50 \xB5s \xB7 Stereo \xB7 LP 15.0 kHz"},
        {true, 1000.0f, "FM 50 \xB5s \xB7 Stereo \xB7 LP 1.0 kHz"},
        {true, 999.0f, "FM 50 \xB5s \xB7 Stereo \xB7 LP 999 Hz"},
        {false, 15000.0f, "FM 50 \xB5s \xB7 Stereo"},
    };
    for (const Case& c : cases) {
        fm->setStatus(50, true, true, false, c.lowPassOn, "", 0, c.hertz);
        EXPECT_EQ(statusReadoutText(fm), c.text) << c.hertz;
    }
}

TEST_F(StatusReadoutTextTest, ErrorsCountOnlyWhenSeenMoreThanOnce) {
    auto* errors = add(new PKorvanKoekError(&model, set.textBuffer(), 10900));
    EXPECT_EQ(statusReadoutText(errors), "No errors");
    errors->addMessage("Stream lost");
    EXPECT_EQ(statusReadoutText(errors), "Stream lost");
    errors->addMessage("Stream lost");
    errors->addMessage("Key mismatch");
    EXPECT_EQ(statusReadoutText(errors), "Stream lost (\xD7" "2)\nKey mismatch");
    errors->clearEntries(-1);
    EXPECT_EQ(statusReadoutText(errors), "No errors");
}

} // namespace
} // namespace gui::test
