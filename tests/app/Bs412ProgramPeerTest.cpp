// The BS.412 page heard end to end: the processor itself (`lumivox
// --no-gui`) on a JACK server with the dummy driver, a settings file with
// the FM transmitter (pre-emphasised, so the chain runs its FM stages) and
// the BS.412 limiter on, steady tones played in and the normal output
// recorded. Each row's setting is changed over the web interface's value
// protocol on the running program and set back: its tone moves the way the
// setting says while changed, and returns when the setting returns.
// - the level stage's input drive, its auto-adjust, the target level, the
//   maximum deviation full scale stands for and the allowed dynamics move a
//   1 kHz tone;
// - the de-basser's threshold, its compatibility mode and its pumping move a
//   loud 70 Hz tone against a 1 kHz one (or the 1 kHz tone itself);
// - the de-esser's threshold moves an 8 kHz tone against a 1 kHz one;
// - the level AGC's attack and release speeds change how far a 1 kHz tone
//   is pulled down in and comes back after loud bursts.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kSettle = 16.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 6.0;    ///< from a change to its measurement
constexpr double kBack = 9.0;    ///< from the return to its measurement (the level AGC rises slowly)
constexpr double kWindow = 2.0;  ///< each measurement's length

/// A file that lacks the two compatibility switches loads them as a file from
/// before them ran (auto-adjust off, the de-basser's compatibility mode on):
/// this one has them at their factory values unless `extra` says otherwise.
std::string settingsWith(const char* extra) {
    return std::string("[FM Transmitter]\nEnabled=1\nPre-emphasize=1\n[BS412]\nEnabled=1\n"
                       "Input amplification auto-adjust for target=1\n") +
           (extra != nullptr ? extra : "De-basser compatibility mode (no ITU.1770)=0\n");
}

/// What a row reads from the output: a tone's level alone, a tone against
/// another, or how far a tone is down after bursts.
enum class Reading { Level, Relative, AfterBurst };

/// A setting, the value it is changed to and the one it returns to, and the
/// least change of the reading in the direction the setting gives (dB; a
/// negative bound: at least that much lower).
struct Row {
    const char* name;
    int id;
    const char* changed;
    const char* back;
    double hz, reference;
    double boundDb;
};

/// The programme and the rows run on one program.
struct Group {
    const char* name;
    const char* settings; ///< under [BS412] (null: the compatibility mode off)
    std::vector<std::pair<double, float>> tones; ///< (Hz, amplitude)
    bool bursts;  ///< the tones loud for the first quarter of every second
    Reading reading;
    std::vector<Row> rows;
};

double db(double a, double b) { return 20.0 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); }

/// The level (dB) of `hz` over `reference` (or alone) in the window of
/// kWindow seconds ending `at` seconds into the recording.
double levelDb(const JackPeer& peer, double at, double hz, double reference) {
    return peerrun::toneLevelDb(peer, at, kWindow, hz, reference);
}

/// With bursts (loud for the first quarter of each second, a tenth as loud
/// for the rest): the tone 0.2 to 0.5 s after the bursts against the bursts
/// themselves (dB), over the whole seconds of the window ending `at`.
double afterBurstDb(const JackPeer& peer, double at, double hz) {
    const long second = static_cast<long>(peer.rate);
    const long end = static_cast<long>(at) * second;
    double loud = 0.0, after = 0.0;
    for (long s = end - static_cast<long>(kWindow) * second; s < end; s += second) {
        const float* x = peer.capture[0].data() + s;
        loud += testsupport::toneAmplitude(x + second / 20, static_cast<int>(second / 5), hz,
                                           peer.rate);
        after += testsupport::toneAmplitude(x + second / 2, static_cast<int>(3 * second / 10), hz,
                                            peer.rate);
    }
    return db(after, loud);
}

/// The output's reading for `row` in the window ending `at`.
double reading(const JackPeer& peer, const Group& g, const Row& r, double at) {
    switch (g.reading) {
    case Reading::Level:
        return levelDb(peer, at, r.hz, 0.0);
    case Reading::Relative:
        return levelDb(peer, at, r.hz, r.reference);
    case Reading::AfterBurst:
        break;
    }
    return afterBurstDb(peer, at, r.hz);
}

// Parameter ids of the BS.412 page.
constexpr int kDrive = 424;          // PARAM_bs412_amplification
constexpr int kAutoAdjust = 8107;    // PARAM_bs412_amplification_autoadjust
constexpr int kTarget = 425;         // PARAM_bs412_target_level
constexpr int kMaxDeviation = 454;   // PARAM_bs412_maxdev
constexpr int kDynamics = 426;       // PARAM_bs412_power_push
constexpr int kUpspeed = 450;        // PARAM_bs412_compr_upspeed
constexpr int kDownspeed = 451;      // PARAM_bs412_compr_downspeed
constexpr int kDeEsser = 427;        // PARAM_bs412_smart_deesser
constexpr int kDeBasser = 428;       // PARAM_bs412_smart_debasser
constexpr int kPumping = 429;        // PARAM_bs412_smart_debasser_pump
constexpr int kCompatibility = 3951; // PARAM_bs412_compatibility_no_itu1770_for_bass

/// Runs the group's rows on one program: row k's setting changed kSettle +
/// k (kStep + kBack) seconds in, set back kStep later, and its reading taken
/// before, while changed and kBack after it returned.
void runGroup(const Group& g) {
    SCOPED_TRACE(g.name);
    const double seconds = kSettle + (kStep + kBack) * static_cast<double>(g.rows.size()) + 1.0;
    peerrun::WebProgramRun run;
    std::string why;
    const std::vector<std::pair<double, float>> tones = g.tones;
    const bool bursts = g.bursts;
    const auto source = [tones, bursts](int, long t) {
        const double phase = static_cast<double>(t % 44100) / kRate;
        const double k = bursts && phase >= 0.25 ? 0.1 : 1.0;
        double v = 0.0;
        for (const auto& [hz, a] : tones)
            v += a * std::sin(2.0 * M_PI * hz * static_cast<double>(t) / kRate);
        return static_cast<float>(k * v);
    };
    if (!run.start(settingsWith(g.settings), source, seconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    double t = kSettle;
    for (const Row& r : g.rows) {
        run.at(t);
        EXPECT_NE(run.ask(r.id, r.changed).find("200 OK"), std::string::npos) << r.name;
        run.at(t + kStep);
        EXPECT_NE(run.ask(r.id, r.back).find("200 OK"), std::string::npos) << r.name;
        t += kStep + kBack;
    }
    run.at(seconds + 0.5);
    run.finish();
    t = kSettle;
    for (const Row& r : g.rows) {
        const double before = reading(run.peer, g, r, t);
        const double changed = reading(run.peer, g, r, t + kStep);
        const double back = reading(run.peer, g, r, t + kStep + kBack);
        std::printf("%s: %.2f dB, set to %s: %.2f dB (%+.2f), back to %s: %.2f dB\n", r.name,
                    before, r.changed, changed, changed - before, r.back, back);
        if (r.boundDb > 0.0)
            EXPECT_GT(changed - before, r.boundDb) << r.name;
        else
            EXPECT_LT(changed - before, r.boundDb) << r.name;
        // The level stage measures power over a minute: after a large
        // change it is still on its way back kBack later.
        EXPECT_NEAR(back, before, std::max(1.0, 0.4 * std::fabs(changed - before))) << r.name;
        t += kStep + kBack;
    }
}

} // namespace
#endif

// Quiet (the level AGC below its level): the drive and its auto-adjust
// act in full.
TEST(Bs412ProgramPeer, TheDriveAndItsAutoAdjustMoveAQuietTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({"quiet", nullptr,
              {{1000.0, 0.03f}},
              false,
              Reading::Level,
              {{"drive", kDrive, "0.25", "1", 1000.0, 0.0, -10.0},
               {"auto-adjust", kAutoAdjust, "0", "1", 1000.0, 0.0, -0.5}}});
#endif
}

// Loud (held by the level AGC): the level it holds follows the target, the
// deviation full scale stands for and the allowed dynamics.
TEST(Bs412ProgramPeer, TheLevelSettingsMoveALoudTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({"loud", nullptr,
              {{1000.0, 0.3f}},
              false,
              Reading::Level,
              {{"target level", kTarget, "-1", "0", 1000.0, 0.0, -0.5},
               {"maximum deviation", kMaxDeviation, "65", "75", 1000.0, 0.0, 0.5},
               {"dynamics", kDynamics, "1.75", "2.75", 1000.0, 0.0, -0.5}}});
#endif
}

// A loud 70 Hz tone over a 1 kHz one: the de-basser takes bass off, more
// at a lower threshold and more in its compatibility mode.
TEST(Bs412ProgramPeer, TheDeBasserThresholdAndModeMoveTheBass) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    // With the programme above 300 Hz as the weighted copy (the compatibility
    // mode) the quiet 1 kHz tone is under the de-basser's level, so its
    // threshold decides how far the bass goes.
    runGroup({"bass, compatibility mode",
              "De-basser compatibility mode (no ITU.1770)=1\n",
              {{70.0, 0.3f}, {1000.0, 0.03f}},
              false,
              Reading::Relative,
              {{"de-basser threshold", kDeBasser, "-5", "1", 70.0, 1000.0, -2.0}}});
    runGroup({"bass",
              nullptr,
              {{70.0, 0.45f}, {1000.0, 0.1f}},
              false,
              Reading::Relative,
              {{"de-basser compatibility mode", kCompatibility, "1", "0", 70.0, 1000.0, -3.0}}});
#endif
}

// The de-basser's pumping (in the compatibility mode, where it takes most
// off): its reduction lowers the whole programme, the 1 kHz tone with the
// bass.
TEST(Bs412ProgramPeer, TheDeBasserPumpingLowersTheWholeProgramme) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({"pumping", "De-basser compatibility mode (no ITU.1770)=1\n",
              {{70.0, 0.45f}, {1000.0, 0.1f}},
              false,
              Reading::Level,
              {{"de-basser pumping", kPumping, "1", "0.5", 1000.0, 0.0, -3.0}}});
#endif
}

// Loud 8 kHz with 1 kHz on the pre-emphasised route: the de-esser.
TEST(Bs412ProgramPeer, TheDeEsserThresholdMovesTheHighs) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({"highs", nullptr,
              {{1000.0, 0.03f}, {8000.0, 0.03f}},
              false,
              Reading::Relative,
              {{"de-esser threshold", kDeEsser, "-5", "1", 8000.0, 1000.0, -0.5}}});
#endif
}

// Bursts: the level AGC's release speed decides how far the tone has come
// back after them, its attack speed how far it is pulled down.
TEST(Bs412ProgramPeer, TheLevelAgcSpeedsChangeTheToneAfterBursts) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({"bursts", nullptr,
              {{1000.0, 0.6f}},
              true,
              Reading::AfterBurst,
              {{"release speed", kUpspeed, "0.0000001", "0.000022565", 1000.0, 0.0, -0.5},
               {"attack speed", kDownspeed, "0.00001", "0.000252777", 1000.0, 0.0, 0.5}}});
#endif
}

// The time-interval page's level displays on the running program, after 18 s
// of a steady tone: every interval the measurement has filled by then (7.5 s
// and shorter) shows a power and a weighted power, and the weighted total
// and the predicted output show theirs (a display without its meter answers
// -1).
TEST(Bs412ProgramPeer, TheIntervalDisplaysShowTheMeasuredLevels) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    constexpr int kLevel0 = 13294;    // ID_bs412_interval_level_band0
    constexpr int kWeighted0 = 13304; // ID_bs412_interval_level_multiplied_band0
    constexpr int kTotal = 13314;     // ID_bs412_interval_level_multiplied_total
    constexpr int kPredicted = 13315; // ID_bs412_interval_level_multiplied_total_out
    constexpr double kSeconds = 20.0;
    const auto source = [](int, long t) {
        return 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / kRate));
    };
    peerrun::WebProgramRun run;
    std::string why;
    if (!run.start(settingsWith(nullptr), source, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    // A display's first read starts the view's span; the second gives the value.
    const auto read = [&run](int id) {
        run.ask(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return peerrun::WebProgramRun::field(run.ask(id), "main");
    };
    run.at(kSeconds - 2.0);
    double level[8], weighted[8];
    for (int i = 0; i < 8; ++i) {
        level[i] = read(kLevel0 + i);
        weighted[i] = read(kWeighted0 + i);
    }
    const double total = read(kTotal), predicted = read(kPredicted);
    run.at(kSeconds + 0.5);
    run.finish();
    for (int i = 0; i < 8; ++i)
        std::printf("interval %d: %.3f, weighted %.3f\n", i, level[i], weighted[i]);
    std::printf("weighted total %.3f, predicted output %.3f\n", total, predicted);
    for (int i = 3; i < 8; ++i) {
        EXPECT_GT(level[i], 0.05) << i;
        EXPECT_GT(weighted[i], 0.05) << i;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(level[i], 0.0) << i;
        EXPECT_GE(weighted[i], 0.0) << i;
    }
    EXPECT_GT(total, 0.0);
    EXPECT_GT(predicted, 0.05);
#endif
}
