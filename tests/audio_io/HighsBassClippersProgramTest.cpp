// The highs, bass and clipper blocks as a settings file switches them,
// heard through the processor on a JACK server (dummy driver): each block
// on changes the output as it should against the same signal with it off.

#include "ProgramRun.h"
#include "support/MeasureAgain.h"
#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

namespace {

using testsupport::kThreadSanitizer;

constexpr double kSeconds = 14.0;

/// Noise band-limited to 2–4 kHz: 48 sines at fixed random frequencies and
/// phases inside the band (the same every run), about −20 dBFS in all.
struct BandNoise {
    std::vector<double> frequency, phase;
    BandNoise() {
        std::mt19937 random(8);
        std::uniform_real_distribution<double> band(2000.0, 4000.0), turn(0.0, 2.0 * M_PI);
        for (int k = 0; k < 48; ++k) {
            frequency.push_back(band(random));
            phase.push_back(turn(random));
        }
    }
    float at(long t, double rate) const {
        double sum = 0.0;
        for (std::size_t k = 0; k < frequency.size(); ++k)
            sum += std::sin(2.0 * M_PI * frequency[k] * t / rate + phase[k]);
        return static_cast<float>(0.1 * sum / std::sqrt(static_cast<double>(frequency.size())));
    }
};

/// The median over 50 ms windows of the last three seconds of the summed
/// amplitude at 100 Hz steps from `from` to `to` Hz: a window that a dropped
/// block disturbs does not move it.
double bandContent(const JackPeer& peer, double from, double to) {
    const long start = static_cast<long>(peer.capture[0].size()) - 3 * peer.rate;
    if (start < 0)
        return -1.0;
    return medianOverWindows(peer, start, [&](const float* x, long n) {
        double sum = 0.0;
        for (double f = from; f <= to; f += 100.0)
            sum += testsupport::toneAmplitude(x, static_cast<int>(n), f, peer.rate);
        return sum;
    });
}

/// The content above the noise's band (4.5-9 kHz) and in it (2-4 kHz) with
/// `settings` as the file; empty without JACK.
std::vector<double> highsWith(const std::string& settings, std::string& why) {
    JackPeer peer;
    const BandNoise noise;
    if (!recordWithSettings(settings, [&](int, long t) { return noise.at(t, peer.rate); },
                            kSeconds, peer, why))
        return {};
    return {bandContent(peer, 4500.0, 9000.0), bandContent(peer, 2000.0, 4000.0)};
}

/// The amplitudes at `frequencies` of the output's last three seconds (each
/// the median over 200 ms windows, narrow enough to tell a bass tone's
/// harmonics apart), with `settings` as the file and `signal` (of the sample
/// index and the rate) played in; empty without JACK. `xruns`, when given,
/// receives the xruns the recording client saw.
std::vector<double> amplitudesWith(const std::string& settings,
                                   const std::function<float(long, double)>& signal,
                                   std::vector<double> frequencies, std::string& why,
                                   int* xruns = nullptr) {
    JackPeer peer;
    const bool ran = recordWithSettings(
        settings, [&](int, long t) { return signal(t, peer.rate); }, kSeconds, peer, why);
    if (xruns)
        *xruns = peer.xruns.load();
    if (!ran)
        return {};
    const long start = static_cast<long>(peer.capture[0].size()) - 3 * peer.rate;
    std::vector<double> out;
    for (double f : frequencies)
        out.push_back(start < 0 ? -1.0
                                : medianOverWindows(
                                      peer, start,
                                      [&](const float* x, long n) {
                                          return testsupport::toneAmplitude(
                                              x, static_cast<int>(n), f, peer.rate);
                                      },
                                      peer.rate / 5));
    return out;
}

/// amplitudesWith for `partials` (Hz), all at `amplitude`.
std::vector<double> bassWith(const std::string& settings, std::vector<double> partials,
                             double amplitude, std::vector<double> frequencies, std::string& why,
                             int* xruns = nullptr) {
    const auto tones = [&](long t, double rate) {
        double sum = 0.0;
        for (double f : partials)
            sum += std::sin(2.0 * M_PI * f * t / rate);
        return static_cast<float>(amplitude * sum);
    };
    return amplitudesWith(settings, tones, frequencies, why, xruns);
}

double decibels(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-9));
}

} // namespace

// The highs blocks, each against the same signal with it off. The highs
// exciter (start 4 kHz, strength +6 dB) and the highs generator (generating
// above 4.5 kHz) add content above a band of 2-4 kHz noise, where with them
// off there is next to none; the generator leaves the band itself as it was.
TEST(HighsBassClippersProgramPeer, TheHighsBlocksAddHighsAboveTheBand) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const std::string exciter = "[Highs Exciter]\nStart frequency=4000\nEffect strength=2\n";
    const std::string generator = "[Rarovada Rezid]\nMaximum working above=4500\n"
                                  "Slope up to=6000\nHighpass filter follows Delossifier=0\n";
    const struct {
        const char* name;
        std::string off, on;
        bool keepsTheBand;
    } blocks[] = {
        {"the highs exciter", exciter + "Highs Exciter On=0\n", exciter + "Highs Exciter On=1\n",
         false},
        {"the highs generator", generator + "Highs On=0\n", generator + "Highs On=1\n", true},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        const std::vector<double> off = highsWith(b.off, why);
        if (off.empty())
            PEER_UNAVAILABLE("JACK not available here: " + why);
        const std::vector<double> on = highsWith(b.on, why);
        ASSERT_EQ(on.size(), 2u);
        ASSERT_GT(off[1], 0.01) << "the band did not come back";
        std::printf("%s: above the band %.5f off, %.5f on; in it %.5f off, %.5f on\n", b.name,
                    off[0], on[0], off[1], on[1]);
        EXPECT_GT(on[0], 2.0 * off[0] + 1e-4);
        if (b.keepsTheBand) {
            EXPECT_NEAR(decibels(on[1] / off[1]), 0.0, 1.0);
        }
    }
}

// The highs generator's noise gate ("Threshold (gate)") on what it adds: at
// its bottom the added highs above the band come through; at its top (0 dB)
// it takes them back, and the band itself stays as it was.
TEST(HighsBassClippersProgramPeer, TheHighsGateTakesBackWhatTheGeneratorAdds) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const std::string generator = "[Rarovada Rezid]\nHighs On=1\nMaximum working above=4500\n"
                                  "Slope up to=6000\nHighpass filter follows Delossifier=0\n";
    const std::vector<double> bottom = highsWith(generator + "Threshold (gate)=0\n", why);
    if (bottom.empty())
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const std::vector<double> top = highsWith(generator + "Threshold (gate)=100\n", why);
    ASSERT_EQ(top.size(), 2u);
    ASSERT_GT(bottom[1], 0.01) << "the band did not come back";
    std::printf("the highs gate: above the band %.5f at its bottom, %.5f at its top; in it "
                "%.5f, %.5f\n",
                bottom[0], top[0], bottom[1], top[1]);
    EXPECT_LT(top[0], 0.3 * bottom[0]);
    EXPECT_NEAR(decibels(top[1] / bottom[1]), 0.0, 1.0);
}

// A bass tone through the bass blocks, each switched on by a settings file,
// against the tone with them off; its harmonics up to the seventh measured.
// 60 Hz at -1 dBFS: the bass protection (clip level 50) holds the tone
// lower; Immersive Bass adds its second harmonic (120 Hz) and nothing above
// its output low-pass (80 Hz, 12 dB/oct: the fourth and sixth stay as they
// were); the Bass Exciter adds the second and third; the bass clipper (drive
// 2, threshold 0.25) clips the bass band, which adds the third. 40 Hz at
// -6 dBFS, where the clippers after it leave the tone alone: the bass boost
// driven past its clip level (a quarter of full scale, relative to nothing;
// louder peaks not kept) saturates the bass band, which adds the third
// harmonic (120 Hz), and its output low-pass (120-250 Hz) keeps the seventh
// and ninth (280 and 360 Hz) out.
TEST(HighsBassClippersProgramPeer, TheBassBlocksShapeABassTone) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double loud = std::pow(10.0, -1.0 / 20.0), moderate = 0.5;
    const std::string protectionOff =
        "[Common]\nBass protection - Enabled=0\nBass protection - Clip level=50\n";
    const std::string boost = "[Bass Boost]\nDrive=1\nPreserve louder peaks=0\nClip level=0.25\n"
                              "Clip level is relative to estimated maximum level=0\n";
    const struct {
        const char* name;
        std::string off, on;
        double tone, amplitude;
        bool lower;
        std::vector<int> added, kept; ///< harmonics the block adds, and leaves as they were
    } blocks[] = {
        {"the bass protection", protectionOff,
         "[Common]\nBass protection - Enabled=1\nBass protection - Clip level=50\n", 60.0, loud,
         true, {}, {}},
        {"the bass clipper", protectionOff, "[Bass Clipper]\nEnabled=1\nDrive=2\nThreshold=0.25\n",
         60.0, loud, false, {3}, {}},
        {"Immersive Bass", protectionOff, "[Basskestrizer]\nEnabled=1\n", 60.0, loud, false, {2},
         {4, 6}},
        {"the Bass Exciter", protectionOff, "[Bass Exciter]\nBass Exciter On=1\n", 60.0, loud,
         false, {2, 3}, {}},
        {"the bass boost", boost + "Enabled=0\n", boost + "Enabled=1\n", 40.0, moderate, false,
         {3}, {7, 9}},
    };
    std::string lastOff;
    std::vector<double> off;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        std::vector<double> at;
        for (int h = 1; h <= 9; ++h)
            at.push_back(h * b.tone);
        if (b.off != lastOff) {
            off = bassWith(b.off, {b.tone}, b.amplitude, at, why);
            if (off.empty())
                PEER_UNAVAILABLE("JACK not available here: " + why);
            ASSERT_GT(off[0], 0.01) << "no tone came back";
            lastOff = b.off;
        }
        const std::vector<double> on = bassWith(b.on, {b.tone}, b.amplitude, at, why);
        ASSERT_EQ(on.size(), at.size());
        std::printf("%s: %.0f Hz %+.2f dB", b.name, b.tone, decibels(on[0] / off[0]));
        for (std::size_t k = 1; k < at.size(); ++k)
            std::printf(", %.0f Hz %.5f -> %.5f", at[k], off[k], on[k]);
        std::printf("\n");
        if (b.lower) {
            EXPECT_LT(on[0], off[0] * std::pow(10.0, -1.0 / 20.0)); // at least 1 dB lower
        }
        for (int h : b.added)
            EXPECT_GT(on[h - 1], 1.5 * off[h - 1] + 4e-4) << "harmonic " << h;
        for (int h : b.kept)
            EXPECT_LT(on[h - 1], 1.5 * off[h - 1] + 2e-4) << "harmonic " << h;
    }
}

// Duve Zozo on: two bass partials 50 Hz apart (100 and 150 Hz) come out with
// energy at their 50 Hz fundamental.
TEST(HighsBassClippersProgramPeer, DuveZozoRestoresTheMissingFundamental) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const std::vector<double> off = bassWith("[Duve Zozo]\nEnabled=0\n", {100.0, 150.0}, 0.2,
                                             {50.0}, why);
    if (off.empty())
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const std::vector<double> on = bassWith("[Duve Zozo]\nEnabled=1\n", {100.0, 150.0}, 0.2,
                                            {50.0}, why);
    ASSERT_EQ(on.size(), 1u);
    std::printf("50 Hz out: %.5f with Duve Zozo off, %.5f on\n", off[0], on[0]);
    EXPECT_GT(on[0], 2.0 * off[0] + 1e-3);
}

// The clipper's own settings reach it. A loud 60 Hz + 1 kHz pair through
// the clipping section (the advanced clipper on at drive 1.5): letting the
// clipper hold the deep bass lower (its protection threshold from 0.71 down
// to 0.2) takes the 60 Hz tone down and leaves the 1 kHz tone more room; more
// clipping passes (strictness 20 against 0) clip both tones harder; the bass
// clip after the bands (stage 3, up to 100-300 Hz) at a low level takes the
// 60 Hz tone down and leaves the 1 kHz tone more room.
TEST(HighsBassClippersProgramPeer, TheClipperSettingsReachTheClipper) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double amplitude = 0.5 * std::pow(10.0, -1.0 / 20.0);
    const std::vector<double> tones = {60.0, 1000.0};
    const std::string clipper = "[Common]\nExtra loudness - Enabled=1\nExtra loudness=1.5\n";
    const std::string deepBass = "Extra loudness - New Bass Protection - Clip very deep bass at=";
    const std::string strictness = "Extra loudness - Clipping strictness=";
    const std::string stage3 = "Extra loudness - New Bass Protection - Stage 3 clipping=";
    const std::string stage3Level = "Extra loudness - New Bass Protection - Stage 3 - Clip level=";
    const struct {
        const char* name;
        std::string before, after;
        /// After over before at 60 Hz (at most) and at 1 kHz (at least when
        /// above 1, else at most).
        double bass, mids;
    } cases[] = {
        {"the deep bass threshold", deepBass + "0.71\n", deepBass + "0.2\n", 0.98, 1.02},
        {"the clipping strictness", strictness + "0\n", strictness + "20\n", 0.96, 0.96},
        {"the bass clip after the bands", stage3 + "0\n", stage3 + "1\n" + stage3Level + "0.2\n",
         0.6, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> before = bassWith(clipper + c.before, tones, amplitude, tones, why);
        if (before.empty())
            PEER_UNAVAILABLE("JACK not available here: " + why);
        ASSERT_GT(before[0], 0.1) << "no tone came back";
        const std::vector<double> after = bassWith(clipper + c.after, tones, amplitude, tones, why);
        ASSERT_EQ(after.size(), tones.size());
        std::printf("%s: 60 Hz %.5f -> %.5f, 1 kHz %.5f -> %.5f\n", c.name, before[0], after[0],
                    before[1], after[1]);
        EXPECT_LT(after[0], c.bass * before[0]);
        if (c.mids > 1.0)
            EXPECT_GT(after[1], c.mids * before[1]);
        else
            EXPECT_LT(after[1], c.mids * before[1]);
    }
}

// The advanced clipper from a settings file: its switch runs the clipping
// section and its drive sets the level going into it. A -12 dBFS 1 kHz tone
// keeps its level with the clipper off whatever its drive and with it on at
// drive 1, and comes out 6 dB up at drive 2, and 3.5 dB up at drive 1 with
// the relative drive for non-FM outputs (the output here) at 1.5; a -1 dBFS
// tone at drive 3 is held at full scale with the clipper on (its fundamental
// neither at the 2.67 the drive asks for nor left at the -1 dBFS the clipper
// off passes).
TEST(HighsBassClippersProgramPeer, TheAdvancedClipperSwitchAndDriveReachTheAudio) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const auto file = [](int on, double drive, double normalDrive = 1.0) {
        return "[Common]\nExtra loudness - Enabled=" + std::to_string(on) +
               "\nExtra loudness=" + std::to_string(drive) +
               "\nRelative loudness for non-FM=" + std::to_string(normalDrive) + "\n";
    };
    const double quiet = 0.25;
    const struct {
        const char* name;
        int on;
        double drive, normalDrive, gainDb;
    } cases[] = {
        {"off at drive 2", 0, 2.0, 1.0, 0.0},
        {"on at drive 1", 1, 1.0, 1.0, 0.0},
        {"on at drive 2", 1, 2.0, 1.0, 6.02},
        {"on at drive 1, the non-FM drive at 1.5", 1, 1.0, 1.5, 3.52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> out =
            bassWith(file(c.on, c.drive, c.normalDrive), {1000.0}, quiet, {1000.0}, why);
        if (out.empty())
            PEER_UNAVAILABLE("JACK not available here: " + why);
        const double gain = decibels(out[0] / quiet);
        std::printf("advanced clipper %s: 1 kHz %+.2f dB\n", c.name, gain);
        EXPECT_NEAR(gain, c.gainDb, 0.5);
    }
    const double loud = std::pow(10.0, -1.0 / 20.0);
    double fundamental[2] = {};
    for (int on = 0; on < 2; ++on) {
        const std::vector<double> out = bassWith(file(on, 3.0), {1000.0}, loud, {1000.0}, why);
        ASSERT_EQ(out.size(), 1u);
        fundamental[on] = out[0];
        std::printf("-1 dBFS at drive 3, clipper %s: 1 kHz %.3f\n", on ? "on" : "off", out[0]);
    }
    EXPECT_NEAR(fundamental[0], loud, 0.02);
    EXPECT_NEAR(fundamental[1], 1.0, 0.03);
}

// The output band limits from a settings file: the bandpass switched on
// takes a 6 kHz tone out with its low-pass at 4 kHz and a 50 Hz tone with
// its high-pass at 150 Hz (phase linear or not), and keeps a 1 kHz one; an
// FM or AM output with its low-pass at 4 kHz takes the 6 kHz tone out with
// the bandpass off. Switched off, every tone comes through.
TEST(HighsBassClippersProgramPeer, TheBandLimitsShapeTheOutputBand) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double amplitude = 0.2;
    const std::vector<double> tones = {50.0, 1000.0, 6000.0};
    const auto bandpass = [](int on, int lowpass, int highpass, const char* linearity) {
        return "[Output Filter]\nEnabled=" + std::to_string(on) + "\nLowpass filter=" +
               std::to_string(lowpass) + "\nHighpass filter=" + std::to_string(highpass) +
               "\nHighpass filter linearity=" + linearity + "\n";
    };
    const struct {
        const char* name;
        std::string settings;
        bool kept[3];
    } cases[] = {
        {"the bandpass off", bandpass(0, 4000, 150, "Yes"), {true, true, true}},
        {"the low-pass at 4 kHz", bandpass(1, 4000, 0, "Yes"), {true, true, false}},
        {"the high-pass at 150 Hz, phase linear", bandpass(1, 20000, 150, "Yes"),
         {false, true, true}},
        {"the high-pass at 150 Hz, not phase linear", bandpass(1, 20000, 150, "No"),
         {false, true, true}},
        // The normal output plays the FM signal (de-emphasised), not the
        // separately processed streaming signal it plays by default.
        {"the FM output's low-pass at 4 kHz",
         "[FM Transmitter]\nEnabled=1\nFM lowpass frequency=4000\n"
         "[Soundcard - Normal output]\nSignal selection=Normal\n",
         {true, true, false}},
        {"the AM output's low-pass at 4 kHz",
         "[AM Transmitter]\nAM Enabled=1\nAM lowpass frequency=4000\n", {true, true, false}},
    };
    const auto inBounds = [&](const std::vector<double>& out, const bool(&kept)[3]) {
        for (std::size_t k = 0; k < tones.size(); ++k)
            if (kept[k] ? std::fabs(out[k] - amplitude) > 0.02 : out[k] >= 0.01 * amplitude)
                return false;
        return true;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A loaded machine can silence a run's whole tail (seen once, with 7
        // xruns): such a run is made again; one out of bounds without an
        // xrun fails at once.
        std::vector<double> out;
        testsupport::measureAgainOnXruns(3, [&](int run) {
            int xruns = 0;
            out = bassWith(c.settings, tones, amplitude, tones, why, &xruns);
            if (out.empty())
                return testsupport::MeasuredRun{true, 0}; // nothing to measure again
            const bool within = inBounds(out, c.kept);
            if (!within && xruns > 0 && run < 3)
                std::printf("%s: run %d out of bounds with %d xruns, measured again\n", c.name, run,
                            xruns);
            return testsupport::MeasuredRun{within, xruns};
        });
        if (out.empty())
            PEER_UNAVAILABLE("JACK not available here: " + why);
        std::printf("%s: 50 Hz %.4f, 1 kHz %.4f, 6 kHz %.4f\n", c.name, out[0], out[1], out[2]);
        for (std::size_t k = 0; k < tones.size(); ++k) {
            if (c.kept[k])
                EXPECT_NEAR(out[k], amplitude, 0.02) << tones[k] << " Hz";
            else
                EXPECT_LT(out[k], 0.01 * amplitude) << tones[k] << " Hz";
        }
    }
}

// The bandpass's filter before the processing from a settings file: with
// the low-pass at 12 kHz, a loud 18 kHz tone beside a quiet 1 kHz one rides
// the one-band AGC down unless the band filter at the start (at 16 kHz) takes
// it off first; the 1 kHz tone then keeps its level.
TEST(HighsBassClippersProgramPeer, TheBandpassFiltersBeforeTheProcessingFromTheFile) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double quiet = 0.05, loud = 0.9;
    const auto signal = [&](long t, double rate) {
        const double x = 2.0 * M_PI * static_cast<double>(t) / rate;
        return static_cast<float>(quiet * std::sin(1000.0 * x) + loud * std::sin(18000.0 * x));
    };
    const auto file = [](int before) {
        return std::string("[Pre Compressor]\nAGC Type=AGC 2\nEnabled=1\n"
                           "Maximum volume - Band 1=5336\n"
                           "Attack (time to drop 86%% in ms)=100\nMax Attack Speed=49\n"
                           "Number of AGC2 bands=1\n"
                           "[Output Filter]\nEnabled=1\nLowpass filter=12000\nHighpass filter=0\n"
                           "Lowpass filter before processing=") +
               std::to_string(before) + "\n";
    };
    double mids[2] = {}, highs[2] = {};
    for (int before = 0; before < 2; ++before) {
        const std::vector<double> out = amplitudesWith(file(before), signal, {1000.0, 18000.0}, why);
        if (out.empty())
            PEER_UNAVAILABLE("JACK not available here: " + why);
        mids[before] = decibels(out[0] / quiet);
        highs[before] = out[1];
        std::printf("filter before processing %s: 1 kHz %+.2f dB, 18 kHz %.5f\n",
                    before ? "on" : "off", mids[before], highs[before]);
    }
    EXPECT_LT(mids[0], -3.0);
    EXPECT_NEAR(mids[1], 0.0, 1.0);
    EXPECT_LT(highs[0], 0.001);
    EXPECT_LT(highs[1], 0.001);
}

// The wideband compressor on, in either generation, holds a loud 1 kHz tone
// (-1 dBFS) lower than with it off (about 2.3 dB the digital type, 0.8 dB
// the analog one at their factory settings).
TEST(HighsBassClippersProgramPeer, TheWidebandCompressorLowersALoudTone) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double amplitude = std::pow(10.0, -1.0 / 20.0);
    const std::vector<double> off =
        bassWith("[Singleband Compressor 2]\nEnabled=0\n", {1000.0}, amplitude, {1000.0}, why);
    if (off.empty())
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_GT(off[0], 0.1) << "no tone came back";
    for (const char* type : {"Old", "New"}) {
        SCOPED_TRACE(type);
        const std::vector<double> on =
            bassWith(std::string("[Singleband Compressor 2]\nEnabled=1\nCompressor Type=") + type +
                         "\n",
                     {1000.0}, amplitude, {1000.0}, why);
        ASSERT_EQ(on.size(), 1u);
        std::printf("1 kHz out: %.5f with the wideband compressor off, %.5f on (%s)\n", off[0],
                    on[0], type);
        EXPECT_LT(on[0], off[0] * std::pow(10.0, -0.5 / 20.0)); // at least 0.5 dB lower
    }
}

#endif
