// Availability of group 6's stereo pages: the block switches follow the
// stereo master switch (their headers one run later), a block's settings
// its switch, the reverb equaliser's frequencies and Qs a gain away from
// flat, the stereo delay's high-pass a block of 512 samples or more, fake
// stereo a processing quality of at most 100 %.

#include "engine/Common.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/sync/AvailabilityPass.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

namespace {

using group6::Fixture;

bool available(Fixture& f, int id) {
    return f.param(id) != nullptr && f.param(id)->available;
}

void run(Fixture& f) {
    updateAvailability(*f.set, *f.common);
}

// The stereo master switch off takes the six block switches at once; the
// headers that follow a switch's availability follow one run later; the
// delay's and fake stereo's headers stay.
TEST(StereoAvailability, TheMasterSwitchTakesTheBlockSwitchesTheirHeadersOneRunLater) {
    Fixture f;
    for (int id : {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled, PARAM_StereoLminR_Enabled,
                   PARAM_StereoDelay_Enabled, PARAM_stereo_reverb_on})
        f.put(id, 1);
    run(f);
    const int switches[] = {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled,
                            PARAM_StereoLminR_Enabled, PARAM_StereoDelay_Enabled,
                            PARAM_stereo_reverb_on,    PARAM_stereo_channeldelay_on};
    const int headers[] = {ID_OPEN_STEREO_BOOST, ID_SUBLEVEL_STEREO_REPAIR, ID_OPEN_STEREO_IMAGE,
                           ID_OPEN_STEREO_LMINR, ID_OPEN_STEREO_REVERB};
    for (int id : switches)
        EXPECT_TRUE(available(f, id)) << id;
    EXPECT_TRUE(available(f, PARAM_StereoDelay_lookahead));
    f.put(PARAM_AllStereo_Enabled, 0);
    run(f);
    for (int id : switches)
        EXPECT_FALSE(available(f, id)) << id;
    for (int id : headers)
        EXPECT_TRUE(available(f, id)) << "one run later: " << id;
    // The blocks' settings follow their switches in the same run.
    for (int id : {PARAM_StereoBoost_Strength, PARAM_StereoPhaseWidth, PARAM_StereoLminRBoost,
                   PARAM_StereoDelay_lookahead, PARAM_StereoReverb_wall_fade})
        EXPECT_FALSE(available(f, id)) << id;
    run(f);
    for (int id : headers)
        EXPECT_FALSE(available(f, id)) << id;
    for (int id : {ID_OPEN_STEREO_DELAY, ID_OPEN_STEREO_FAKE, ID_OPEN_GONIO2_2})
        EXPECT_TRUE(available(f, id)) << id;
}

// The reverb equaliser's band frequency and Q need the band's gain away
// from flat by more than 0.01 dB; the bands need the parametric mode.
TEST(StereoAvailability, TheReverbEqualiserBandsNeedTheirGainAwayFromFlat) {
    struct Case {
        double gain;
        bool open;
    };
    for (const Case& c : {Case{0.0, false}, Case{0.01, false}, Case{-0.01, false},
                          Case{0.0101, true}, Case{-3, true}}) {
        Fixture f;
        f.put(PARAM_stereo_reverb_on, 1);
        f.put(PARAM_REVERB_EQ_PEQ_Gain_2, c.gain);
        f.put(PARAM_REVERB_EQ_PEQ_Gain_HF, c.gain);
        run(f);
        run(f);
        EXPECT_TRUE(available(f, PARAM_REVERB_EQ_PEQ_Gain_2)) << c.gain;
        for (int id : {PARAM_REVERB_EQ_PEQ_Frequency_2, PARAM_REVERB_EQ_PEQ_Q_2,
                       PARAM_REVERB_EQ_PEQ_Frequency_HF, PARAM_REVERB_EQ_PEQ_Q_HF})
            EXPECT_EQ(available(f, id), c.open) << c.gain << " " << id;
    }
    Fixture drawn;
    drawn.put(PARAM_stereo_reverb_on, 1);
    drawn.put(PARAM_REVERB_EQ_PEQ_on, 0);
    run(drawn);
    EXPECT_FALSE(available(drawn, PARAM_REVERB_EQ_PEQ_Gain_0));
    EXPECT_TRUE(available(drawn, PARAM_reverb_equalizer_peq));
    EXPECT_TRUE(dynamic_cast<PPeq*>(drawn.param(PARAM_reverb_equalizer_peq))->editable);
}

// The stereo delay's high-pass works from blocks of 512 samples (size 9);
// a plate makes the reverb's depth coordinates unavailable.
TEST(StereoAvailability, TheBlockSizeAndTheReverbType) {
    for (int size : {8, 9}) {
        Fixture f;
        f.put(PARAM_StereoDelay_Enabled, 1);
        f.put(PARAM_QualityLatency_BlockSize, size);
        run(f);
        for (int id : {PARAM_StereoDelay_highpass_start, PARAM_StereoDelay_highpass_end})
            EXPECT_EQ(available(f, id), size > 8) << size << " " << id;
        EXPECT_TRUE(available(f, PARAM_StereoDelay_lowpass_start)) << size;
    }
    for (int type : {0, 1}) {
        Fixture f;
        f.put(PARAM_stereo_reverb_on, 1);
        f.put(PARAM_StereoReverb_plate, type);
        run(f);
        for (int id : {PARAM_StereoReverb_size_room_z, PARAM_StereoReverb_source_room_z,
                       PARAM_StereoReverb_pos_room_z}) {
            EXPECT_EQ(available(f, id), type == 0) << type << " " << id;
            EXPECT_EQ(f.visible(id), type == 0) << type << " " << id;
        }
    }
}

// Fake stereo is offered up to 100 % quality; above it the warning is, and
// it shows while fake stereo is on.
TEST(StereoAvailability, FakeStereoAndTheQualityWarning) {
    struct Case {
        double quality;
        bool fake;
        bool switchAvailable, warningAvailable, warningShown;
    };
    const Case cases[] = {{1.0, true, true, false, false},
                          {1.5, true, false, true, true},
                          {1.5, false, false, false, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.put(PARAM_QualityLatency_Quality2, c.quality);
        f.put(PARAM_stereo_channeldelay_on, c.fake);
        run(f);
        EXPECT_EQ(available(f, PARAM_stereo_channeldelay_on), c.switchAvailable) << c.quality;
        EXPECT_EQ(available(f, ID_NEEDS_NON_HQ_MODE), c.warningAvailable) << c.quality << c.fake;
        EXPECT_EQ(f.visible(ID_NEEDS_NON_HQ_MODE), c.warningShown) << c.quality << c.fake;
    }
}

} // namespace
