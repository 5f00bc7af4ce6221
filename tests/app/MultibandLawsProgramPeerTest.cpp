// The multiband block's own laws heard end to end: the processor itself
// (`lumivox --no-gui`) on a JACK server with the dummy driver, a settings
// file switching a multiband on, and each setting changed over the web
// interface's value protocol on the running program, then set back (the
// shared settings runner): the band links' gain-domain form, a band's limit
// before compress, the band coupling, flat band tops, the release gate's
// move to its target, the auto EQ's legacy detection and the bass
// equaliser's new flat frequency response. Beside them the
// coupling rows of the pages follow the coupling the block works out.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "BurstEnvelope.h"
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"

namespace {

const char* const kAgcOff = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n";
const char* const kAutoEqOff = "[Spectrum Correction]\nEnabled=0\n";

/// The level of `hz` alone (dB) over the 2 s before `at`.
peerrun::Measure toneAt(double hz) {
    return [hz](const JackPeer& peer, double at) {
        return peerrun::toneLevelDb(peer, at, 2.0, hz, 0.0);
    };
}

float twoTones(double a, double ha, double b, double hb, long t) {
    const double x = static_cast<double>(t) / 44100.0;
    return static_cast<float>(a * std::sin(2.0 * M_PI * ha * x) +
                              b * std::sin(2.0 * M_PI * hb * x));
}

/// A 1,410 Hz tone 20 dB up for 2 s, from 4 s into every 8 s, over four
/// steady tones.
float stepTone(int, long t) {
    const double x = static_cast<double>(t) / 44100.0;
    const long phase = t % (8 * 44100);
    const bool up = phase >= 4 * 44100 && phase < 6 * 44100;
    double y = (up ? 0.25 : 0.025) * std::sin(2.0 * M_PI * 1410.0 * x);
    for (double f : {68.0, 350.0, 4530.0, 10000.0})
        y += 0.04 * std::sin(2.0 * M_PI * f * x);
    return static_cast<float>(y);
}

} // namespace
#endif

// Compressor 2's seven bands (centres 40 … 860, 2,240, 5,800 and 15,000 Hz)
// with a loud 5.8 kHz tone that its sixth band compresses hard and a 15 kHz
// tone that the top band compresses lightly, the top band linked by 30 %
// towards the sixth:
// - the gain-domain link only caps the top band at 1 + (g - 1) x 0.3 of the
//   sixth band's gain g, which its own gain is already below, where the mix
//   form pulls it 30 % of the way down: the 15 kHz tone rises;
// - the band coupling (from none) ties the top band's gain to its
//   neighbours', most of which take nothing off: the 15 kHz tone rises;
// - flat band tops leave the sixth band's response capped below 1 and the
//   correction curve makes up the rest from the bands beside it, which take
//   less off the tone: the 5.8 kHz tone rises.
TEST(MultibandLawsProgramPeer, LinksLimitCouplingAndFlatTopsMoveTheTonesAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const auto row = [](const char* name, int id, const char* changed, const char* back, double hz,
                        double boundDb) {
        return peerrun::SettingRow{name, id, changed, back, toneAt(hz), boundDb, 0.3};
    };
    const std::string compressor2 =
        std::string(kAgcOff) + kAutoEqOff +
        "[Multiband Compressor 5]\nEnabled=1\nThreshold level band 6=1460\nRatio band 6=10\n"
        "Threshold level band 7=300\nRatio band 7=4\n";
    const std::vector<peerrun::SettingGroup> groups = {
        {compressor2,
         [](int, long t) { return twoTones(0.5, 5800.0, 0.3, 15000.0, t); },
         {row("gain-domain band links", PARAM_Multiband5_link_method, "1", "0", 15000.0, 0.3),
          row("band coupling", PARAM_Multiband5_band_coupling, "0.8", "0", 15000.0, 0.3),
          row("flat band tops", PARAM_Multiband5_wavessquared, "1", "0", 5800.0, 0.3)},
         {{PARAM_Multiband5_band_coupling, "0"}, {PARAM_Multiband5_link_Nm1_N, "0.3"}}},
        // The sixth band limited at its lowest limit level, set over the web
        // like the rows: taking the limit after the compression lets the band
        // take more off the tone.
        {compressor2,
         [](int, long t) { return twoTones(0.5, 5800.0, 0.0, 1.0, t); },
         {row("band 6 limit before compress", PARAM_Multiband5_limit_before_compress_band0 + 5, "0",
              "1", 5800.0, -0.3)},
         {{PARAM_Multiband5_clip_band0 + 5, "1024"}}},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}

// Compressor 1 driven hard in its fourth band by 2 kHz bursts, its release
// gate freezing the gain between them: with a move-to-target speed the
// frozen gain is pulled towards the gate's target level, so the gain has
// come back further after the bursts. The auto EQ at full strength on a
// tone that steps up 20 dB for 2 s in every 8 s, read over the 2 s after
// each step down: with its legacy mode off its band compressors detect by
// symmetrical RMS in place of RMS, and the tone stays cut a little deeper
// (the effect is small, about 0.15 dB, and comes back to the hundredth).
TEST(MultibandLawsProgramPeer, TheGateTargetAndLegacyDetectionMoveTheOutputAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const std::vector<peerrun::SettingGroup> groups = {
        {std::string(kAgcOff) + kAutoEqOff +
             burstenv::drivenBand("[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n"),
         [](int, long t) { return burstenv::burstSignal(2000.0, t); },
         {{"band 4 gate move to target",
           PARAM_Multiband4_gate_target_max_speed_db_per_second_band0 + 3, "24", "0",
           burstenv::afterBurstDb, 0.3, 0.3}},
         {{PARAM_Multiband4_gate_threshold_hard_band0 + 3, "8000"},
          {PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band0 + 3, "1"},
          {PARAM_Multiband4_gate_target_level_band0 + 3, "1"}}},
        {std::string(kAgcOff) + "[Spectrum Correction]\nEnabled=1\n",
         stepTone,
         {{"auto EQ legacy mode off", PARAM_NCME_no_symmetry, "0", "1", toneAt(1410.0), -0.1, 0.1}},
         {{PARAM_NCME_effect_strength_band0, "1"},
          {PARAM_NCME_effect_strength_band0 + 1, "1"},
          {PARAM_NCME_effect_strength_band0 + 2, "1"},
          {PARAM_NCME_effect_strength_band0 + 3, "1"},
          {PARAM_NCME_effect_strength_band0 + 4, "1"}},
         40.0,
         8.0},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}

// The bass equaliser at full strength with its flat band tops off: its new
// flat frequency response sharpens the band curves, which lowers a 96 Hz
// tone on the crossover of its lower two bands (by about 2.3 dB), and the
// tone comes back when it is set back.
TEST(MultibandLawsProgramPeer, TheBassEqualizersNewFlatnessMovesTheOutputAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const std::vector<peerrun::SettingGroup> groups = {
        {std::string(kAgcOff) + kAutoEqOff + "[Spectrum Bass Correction]\nEnabled=1\n",
         [](int, long t) { return twoTones(0.1, 96.0, 0.1, 40.0, t); },
         {{"bass EQ flat frequency response new", PARAM_NCME_BASS_flat_frequency_response_new,
           "1", "0", toneAt(96.0), -1.0, 0.1}},
         {{PARAM_NCME_BASS_wavessquared, "0"},
          {PARAM_NCME_BASS_effect_strength_band0, "1"},
          {PARAM_NCME_BASS_effect_strength_band0 + 1, "1"},
          {PARAM_NCME_BASS_effect_strength_band0 + 2, "1"}}},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}

// The coupling rows of compressor 2's pages follow the coupling the block
// works out: the sixth row at the factory coupling, wider, off (the
// identity) and at the factory coupling again.
TEST(MultibandLawsProgramPeer, TheCouplingRowsFollowTheBlocksAutomaticCoupling) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    peerrun::WebProgramRun run;
    std::string why;
    if (!run.start(
            std::string(kAgcOff) + "[Multiband Compressor 5]\nEnabled=1\n",
            [](int, long t) { return twoTones(0.3, 5800.0, 0.1, 15000.0, t); }, 25.0, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const int cell = PARAM_Multiband5_BandCouplingMatrix_1_1 + 10 * 5 + 6; // row 6, column 7
    const int diagonal = PARAM_Multiband5_BandCouplingMatrix_1_1 + 10 * 5 + 5;
    struct Row {
        double cell, diagonal;
    };
    auto row = [&] {
        return Row{peerrun::WebProgramRun::field(run.ask(cell), "value"),
                   peerrun::WebProgramRun::field(run.ask(diagonal), "value")};
    };
    auto set = [&](const char* v) {
        EXPECT_NE(run.ask(PARAM_Multiband5_band_coupling, v).find("200 OK"), std::string::npos);
    };
    run.at(6.0);
    const Row factory = row();
    set("0.8");
    run.at(12.0);
    const Row wider = row();
    set("0");
    run.at(18.0);
    const Row off = row();
    set("0.4");
    run.at(24.0);
    const Row back = row();
    run.at(24.5);
    run.finish();
    std::printf("row 6 to band 7 and to itself: factory coupling (40 %%) %g, %g; 80 %% %g, %g; "
                "off %g, %g; 40 %% again %g, %g\n",
                factory.cell, factory.diagonal, wider.cell, wider.diagonal, off.cell, off.diagonal,
                back.cell, back.diagonal);
    // The automatic row at 40 % per octave (normalised): band 7 gets a share.
    EXPECT_GT(factory.cell, 0.05);
    EXPECT_LT(factory.diagonal, 0.9);
    // A wider coupling spreads the row over more bands: less for itself.
    EXPECT_LT(wider.diagonal, factory.diagonal - 0.05);
    // Off: the identity.
    EXPECT_EQ(off.cell, 0.0);
    EXPECT_EQ(off.diagonal, 1.0);
    EXPECT_NEAR(back.cell, factory.cell, 1e-3);
    EXPECT_NEAR(back.diagonal, factory.diagonal, 1e-3);
#endif
}
