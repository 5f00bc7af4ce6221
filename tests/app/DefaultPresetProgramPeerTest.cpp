// A first start as a new user makes it: `lumivox --no-gui` with a fresh
// HOME (no settings file) on a JACK server with the dummy driver loads the
// default presets, and a 1 kHz tone alternating every 2 s between -6 and
// -30 dBFS (24 dB apart) is played in and the normal output recorded: the
// two levels come out less than 18 dB apart, and no sample reaches -1 dBFS.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "app/BuiltinPresets.h"
#include "audio_io/SettingsFileRun.h"
#include "support/BandEnergy.h"
#include "support/ChildProcess.h"
#include "support/PinkNoise.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "web/WebClient.h"
#include "KickAndBass.h"
#include "ProgramPeerRun.h"
#include "SpeechProgramme.h"

#include <fstream>

namespace {

constexpr double kSegment = 2.0; // seconds at each level
constexpr double kLoud = -6.0, kQuiet = -30.0;

/// RMS in dBFS of channel 0 over 1.4 s in the middle of every segment at
/// the loud (or quiet) level from `from` s to the end of the recording, the
/// output lagging the input by `lag` s, medianed over the segments.
double segmentLevel(const JackPeer& peer, double from, double lag, bool loud) {
    const std::vector<float>& c = peer.capture[0];
    std::vector<double> levels;
    for (int k = 0;; ++k) {
        const double start = k * kSegment + lag;
        if ((k % 2 == 0) != loud || start < from)
            continue;
        const long a = static_cast<long>((start + 0.3) * peer.rate);
        const long b = static_cast<long>((start + 1.7) * peer.rate);
        if (b > static_cast<long>(c.size()))
            break;
        double sum = 0.0;
        for (long i = a; i < b; ++i)
            sum += double(c[i]) * c[i];
        levels.push_back(10.0 * std::log10(std::max(sum / double(b - a), 1e-20)));
    }
    if (levels.empty())
        return -HUGE_VAL;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

TEST(DefaultPresetProgramPeer, AFreshHomeStartsWithTheDefaultPresetsOnJack) {
    // The output fades in over its first 10 s: 28 s are recorded and the
    // segments from 12 s on measured.
    constexpr double kSeconds = 28.0;
    constexpr int kServerRate = 44100; // the rate the run's server starts at
    JackPeer peer;
    std::string why, output;
    const auto tone = [](int, long frame) {
        const double t = double(frame) / kServerRate;
        const bool loud = static_cast<long>(t / kSegment) % 2 == 0;
        const double amplitude = std::pow(10.0, (loud ? kLoud : kQuiet) / 20.0) * std::sqrt(2.0);
        return static_cast<float>(amplitude * std::sin(6.283185307179586 * 1000.0 * t));
    };
    // No settings file: a HOME as fresh as a new user's. What the program
    // printed up to its output's opening is kept.
    SettingsFileRunOptions options;
    options.rate = kServerRate;
    options.whileRecording = [&output](ProgramRun& program) { output = program.output(); };
    if (!recordWithSettings("", tone, kSeconds, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    EXPECT_NE(output.find("No settings file found: loading the default presets"), std::string::npos)
        << output;
    ASSERT_EQ(peer.rate, kServerRate);

    // The lag through the processor and the server: the shift at which the
    // segments' levels differ most.
    double lag = 0.0, widest = -HUGE_VAL;
    for (double shift = 0.0; shift < kSegment; shift += 0.01) {
        const double spread =
            segmentLevel(peer, 12.0, shift, true) - segmentLevel(peer, 12.0, shift, false);
        if (spread > widest) {
            widest = spread;
            lag = shift;
        }
    }
    const double loud = segmentLevel(peer, 12.0, lag, true);
    const double quiet = segmentLevel(peer, 12.0, lag, false);
    std::printf("tone in at %+.0f and %+.0f dBFS (24 dB apart): out at %+.1f and %+.1f dBFS, "
                "%.1f dB apart; lag %.2f s\n",
                kLoud, kQuiet, loud, quiet, loud - quiet, lag);
    // The loudest sample of both channels once the output has faded in: the
    // final peak remover and the post amplifier after it hold it below
    // -1 dBFS.
    float peak = 0.0f;
    for (const std::vector<float>& c : peer.capture)
        for (std::size_t i = static_cast<std::size_t>(12.0 * peer.rate); i < c.size(); ++i)
            peak = std::max(peak, std::fabs(c[i]));
    const double peakDb = 20.0 * std::log10(std::max(peak, 1e-9f));
    std::printf("loudest output sample %.2f dBFS\n", peakDb);
    // Both levels come through, the preset's compression brings them less
    // than 18 dB apart, and nothing comes near full scale.
    EXPECT_GT(quiet, -60.0);
    EXPECT_LT(loud - quiet, 18.0);
    EXPECT_LT(peakDb, -1.0);
}


// Ten preset loads through the web interface's upload while a steady 1 kHz
// tone plays, alternately a copy of the default preset with its output 6 dB
// lower and the default preset itself: no load moves a gain within a sample,
// so the output above 4 kHz (where the processed tone leaves nothing) stays
// under -80 dBFS in every 5 ms, before and through the loads, while the
// tone's level follows the loads.
TEST(DefaultPresetProgramPeer, LoadingThePresetTenTimesDuringAToneDoesNotClick) {
    using namespace std::chrono_literals;
    constexpr double kSettle = 14.0, kBetween = 2.0, kTail = 3.0;
    constexpr int kLoads = 10;
    constexpr int kServerRate = 48000;
    const std::uint16_t port = webtest::freePort();
    std::string settings = "[Lumivox Configuration]\nEnable web interface=1\nPort=" +
                           std::to_string(port) + "\n";
    // The default preset, and a copy of it whose post amplifier is 6 dB
    // lower (another station's preset, say): loads that move the output gain.
    testsupport::TempDir dir;
    const std::string presets[2] = {dir.file("default.qks"), dir.file("lower.qks")};
    {
        const BuiltinPresetTable& table = builtinPresetTable();
        std::string text(table.presetText(table.find(kDefaultProcessingPreset)));
        ASSERT_FALSE(text.empty());
        std::ofstream(presets[0]) << text;
        const std::string key = "Post amplifier=";
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        const double post = std::stod(text.substr(at + key.size()));
        text.replace(at, text.find('\n', at) - at, key + std::to_string(post / 2.0));
        std::ofstream(presets[1]) << text;
    }
    // One upload into the processing settings, as the modern page's upload
    // sends it.
    auto upload = [&](const std::string& preset) {
        testsupport::ChildProcess curl;
        testsupport::ChildProcess::Options o;
        o.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-F", "file=@" + preset,
                  "http://127.0.0.1:" + std::to_string(port) + "/upload/preset/2/preset.qks"};
        o.outputFile = dir.file("curl.log");
        ASSERT_TRUE(curl.start(o));
        EXPECT_TRUE(curl.waitFor(10s)) << "the upload";
        std::ifstream reply(o.outputFile);
        std::string code;
        reply >> code;
        EXPECT_EQ(code, "200") << "the upload of " << preset;
    };
    std::vector<double> loadTimes;
    SettingsFileRunOptions options;
    options.rate = kServerRate;
    options.opened = {"Web interface listening on port " + std::to_string(port)};
    JackPeer peer;
    std::string why;
    options.whileRecording = [&](ProgramRun&) {
        // The preset first (the chain turns from the factory settings to it
        // and settles), then the ten loads under test; times from the
        // recording's start.
        const auto start = std::chrono::steady_clock::now();
        upload(presets[0]);
        std::this_thread::sleep_until(start + std::chrono::duration<double>(kSettle));
        for (int k = 0; k < kLoads; ++k) {
            loadTimes.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            upload(presets[(k + 1) % 2]);
            std::this_thread::sleep_until(start +
                                          std::chrono::duration<double>(kSettle + (k + 1) * kBetween));
        }
    };
    const auto tone = [](int, long frame) {
        return static_cast<float>(0.1 * std::sqrt(2.0) *
                                  std::sin(6.283185307179586 * 1000.0 * frame / kServerRate));
    };
    if (!recordWithSettings(settings, tone, kSettle + kLoads * kBetween + kTail, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_EQ(loadTimes.size(), std::size_t(kLoads));
    const std::vector<float>& out = peer.capture[0];
    const std::vector<double> high = testsupport::highPassed(out.data(), out.size(), 4000.0, peer.rate);
    // Dropouts: runs of 64 and more silent samples inside the tone (a period
    // the server or the program missed on a loaded machine), each printed;
    // they are no gain step, and the 5 ms windows within 10 ms of one are
    // left out of the residual.
    std::vector<long> dropouts;
    for (long i = long(kSettle * peer.rate), run = 0; i < long(out.size()); ++i) {
        run = out[i] == 0.0f ? run + 1 : 0;
        if (run == 64) dropouts.push_back(i - 63);
    }
    for (long d : dropouts) std::printf("dropout at %.3f s\n", double(d) / peer.rate);
    // The same for the cycles over which the server reported an xrun: a
    // period repeated or cut short breaks the tone's phase, a click of the
    // machine's and not of a load. They may cover at most a tenth of the
    // windows, so a load that makes the program itself miss its time still
    // fails.
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    long windows = 0, missed = 0;
    // The loudest 5 ms RMS over [from, to) s of the recording, in dBFS.
    auto loudest = [&](double from, double to) {
        const long w = peer.rate / 200, margin = peer.rate / 100;
        double most = -300.0;
        for (long a = long(from * peer.rate); a + w <= std::min<long>(long(to * peer.rate), high.size());
             a += w) {
            const bool near = std::any_of(dropouts.begin(), dropouts.end(), [&](long d) {
                return a + w + margin > d && a < d + 64 + margin + peer.rate / 50;
            }) || peerrun::xrunsBetween(cycles, a - margin, a + w + margin) > 0;
            ++windows;
            if (near)
                ++missed;
            else
                most = std::max(most, testsupport::loudestWindowRms(high, a, a + w, w));
        }
        return most;
    };
    const double before = loudest(kSettle - 3.0, loadTimes[0]);
    std::printf("1 kHz tone at -20 dBFS, residual above 4 kHz before the loads %.1f dBFS; at the loads:",
                before);
    double worst = -HUGE_VAL;
    for (double t : loadTimes) {
        const double r = loudest(t, t + kBetween);
        worst = std::max(worst, r);
        std::printf(" %.1f", r);
    }
    std::printf(" dBFS\n");
    // The tone's level at the end of each load's stretch (the load's reply,
    // its publish and the program's latency of about 0.6 s behind it, the
    // next load's effect still ahead): 6 dB lower after every load of the
    // lower copy.
    std::vector<double> levels;
    for (double t : loadTimes) {
        const long a = long((t + kBetween - 0.4) * peer.rate), n = peer.rate / 5;
        ASSERT_LE(a + n, long(out.size()));
        levels.push_back(20.0 * std::log10(testsupport::toneAmplitude(out.data() + a, int(n), 1000.0,
                                                                      peer.rate)));
    }
    std::printf("tone after each load:");
    for (double l : levels) std::printf(" %.1f", l);
    std::printf(" dBFS (peak)\n");
    for (int k = 0; k + 1 < kLoads; k += 2)
        EXPECT_NEAR(levels[k + 1] - levels[k], 6.0, 1.0) << "loads " << k + 1 << " and " << k + 2;
    EXPECT_LT(before, -80.0);
    EXPECT_LT(worst, -80.0);
    EXPECT_LE(dropouts.size(), 1u) << "silent periods in the output";
    std::printf("%ld of %ld windows left out for dropouts and xruns\n", missed, windows);
    EXPECT_LE(missed * 10, windows) << "windows over dropouts and xruns";
}

// Steady tones through a first start's program on servers at 44.1 and
// 48 kHz: the lines at the tone plus and minus the rate the chain's frames
// advance (the rate / 2,048) and its multiples stay under the bounds the
// in-process chain meets (-93.1 and -134.8 dB measured at 48 kHz), and a
// -6 dBFS bass tone's THD+N stays at or under -84 dB at both rates, with no
// line of it above -90 dB. Each run prints its figures.
TEST(DefaultPresetProgramPeer, SteadyTonesCarryLowLinesAtTheFrameRate) {
    ASSERT_TRUE(platform::initFftSpecs());
    constexpr double kSeconds = 24.0;
    constexpr int kOrder = 16, kCount = 1 << kOrder;
    struct Tone {
        double frequency, dbfs;
        double bound; ///< of the lines at up to 3 x the frame rate from it, dB re the tone
        double thd;   ///< bound of THD+N (0: not measured)
        double line;  ///< bound of any line of it, dB re the tone (with THD+N)
    };
    const Tone tones[] = {{100.0, -6.0, -90.0, -84.0, -90.0}, {1000.0, -20.0, -115.0, 0.0, 0.0}};
    for (const int rate : {44100, 48000})
        for (const Tone& tone : tones) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(int(tone.frequency)) + " Hz");
            JackPeer peer;
            std::string why;
            const auto source = [&](int, long frame) {
                const double amplitude = std::pow(10.0, tone.dbfs / 20.0);
                return static_cast<float>(
                    amplitude * std::sin(6.283185307179586 * tone.frequency * double(frame) / rate));
            };
            SettingsFileRunOptions options;
            options.rate = rate;
            if (!recordWithSettings("", source, kSeconds, peer, why, options))
                PEER_UNAVAILABLE("JACK not available here: " + why);
            ASSERT_EQ(peer.rate, rate);
            const std::vector<float>& c = peer.capture[0];
            ASSERT_GT(c.size(), static_cast<std::size_t>(kCount + peer.rate));
            const float* x = c.data() + c.size() - kCount - peer.rate / 2;
            const double line =
                testsupport::strongestSideLine(x, kCount, tone.frequency, rate / 2048.0, 3, rate);
            const testsupport::ToneFigures f = testsupport::toneFigures(x, kOrder, tone.frequency, rate);
            std::printf("%d Hz: %.0f Hz at %+.0f dBFS: strongest line at up to 3 x %.2f Hz from it "
                        "%.1f dB; THD+N %.1f dB, strongest line %.1f dB at %.1f Hz, %d xruns\n",
                        rate, tone.frequency, tone.dbfs, rate / 2048.0, line, f.thdPlusNoise,
                        f.strongestLine, f.strongestAt, peer.xruns.load());
            EXPECT_LT(line, tone.bound);
            if (tone.thd < 0.0) {
                EXPECT_LE(f.thdPlusNoise, tone.thd);
                EXPECT_LT(f.strongestLine, tone.line);
            }
        }
}

// Small signals through a first start's program on servers at 44.1 and
// 48 kHz: -40 dBFS pink noise (independent in the two channels), its normal
// output against what was played in, in third-octave bands from 40 Hz to
// 15 kHz (each band's energy summed over the settled stretch, so the AGC's
// broadband gain leaves the shape alone): flat within 1.5 dB of the bands'
// mean and of the 1 kHz band at both rates.
TEST(DefaultPresetProgramPeer, SmallSignalsComeOutFlatFrom40HzTo15kHz) {
    constexpr double kSeconds = 26.0, kFrom = 14.0; // past the fade-in and the AGC's rise
    constexpr int kOrder = 14;
    constexpr std::size_t kN = std::size_t(1) << kOrder;
    ASSERT_TRUE(platform::initFftSpecs());
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<float> noise[2];
        for (int c = 0; c < 2; ++c) {
            noise[c] = testsupport::pinkNoise(17u + c, std::size_t((kSeconds + 5.0) * rate), 1.0f);
            double power = 0.0;
            for (const float v : noise[c]) power += double(v) * v;
            const double g = std::pow(10.0, -40.0 / 20.0) / std::sqrt(power / noise[c].size());
            for (float& v : noise[c]) v = static_cast<float>(v * g);
        }
        const auto source = [&noise](int c, long frame) {
            return noise[c][std::size_t(frame) % noise[c].size()];
        };
        JackPeer peer;
        std::string why;
        SettingsFileRunOptions options;
        options.rate = rate;
        if (!recordWithSettings("", source, kSeconds, peer, why, options))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        ASSERT_EQ(peer.rate, rate);
        std::vector<std::pair<double, double>> bands;
        for (int k = -14; k <= 11; ++k) {
            const double centre = 1000.0 * std::pow(2.0, k / 3.0);
            bands.emplace_back(centre * std::pow(2.0, -1.0 / 6.0),
                               std::min(centre * std::pow(2.0, 1.0 / 6.0), 15000.0));
        }
        std::vector<double> inE(bands.size()), outE(bands.size());
        const std::size_t from = std::size_t(kFrom * rate);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& out = peer.capture[c];
            for (std::size_t f = from; f + kN <= out.size(); f += kN / 2) {
                for (std::size_t k = 0; k < bands.size(); ++k) {
                    inE[k] += testsupport::bandEnergy(noise[c].data() + f, kOrder, rate,
                                                      bands[k].first, bands[k].second);
                    outE[k] += testsupport::bandEnergy(out.data() + f, kOrder, rate,
                                                       bands[k].first, bands[k].second);
                }
            }
        }
        std::vector<double> gain(bands.size());
        double mean = 0.0;
        for (std::size_t k = 0; k < bands.size(); ++k) {
            gain[k] = 10.0 * std::log10(outE[k] / inE[k]);
            mean += gain[k] / double(bands.size());
        }
        const double at1k = gain[14]; // the band centred on 1 kHz
        std::printf("%d Hz, -40 dBFS pink, response re the mean (%+.1f dB) / re 1 kHz:", rate,
                    mean);
        for (std::size_t k = 0; k < bands.size(); ++k) {
            std::printf(" %.0f:%+.1f/%+.1f", std::sqrt(bands[k].first * bands[k].second),
                        gain[k] - mean, gain[k] - at1k);
            EXPECT_NEAR(gain[k], mean, 1.5) << "band " << bands[k].first << " to "
                                            << bands[k].second << " Hz";
            EXPECT_NEAR(gain[k], at1k, 1.5)
                << "band " << bands[k].first << " to " << bands[k].second << " Hz against 1 kHz";
        }
        std::printf(", %d xruns\n", peer.xruns.load());
    }
}

// Speech at -10 and at -40 LUFS, a 30 s passage each through a first
// start's program of its own (played once the start's 10 s fade-in is
// over): the last 20 s of each come out at -16 LUFS within 1 LU
// (libebur128).
TEST(DefaultPresetProgramPeer, LoudAndQuietSpeechComeOutAtOneLoudness) {
    using speechprogramme::kFullScale;
    using speechprogramme::kRate;
    using speechprogramme::Stereo;
    constexpr double kPassage = 30.0, kMeasured = 20.0;
    testsupport::TempDir voiceDir;
    const Stereo voice = speechprogramme::speech(voiceDir, kPassage);
    if (voice.empty()) PEER_UNAVAILABLE("espeak-ng could not make the speech");
    const long lead = 11L * kRate;
    const long frames = long(voice.size() / 2);
    for (const double lufs : {-10.0, -40.0}) {
        SCOPED_TRACE(lufs);
        Stereo x = voice;
        speechprogramme::scaleTo(x, lufs);
        const auto source = [&x, frames, lead](int channel, long frame) {
            frame -= lead;
            return frame >= 0 && frame < frames ? x[2 * frame + channel] / kFullScale : 0.0f;
        };
        SettingsFileRunOptions options;
        options.rate = kRate;
        JackPeer peer;
        std::string why;
        if (!recordWithSettings("", source, double(lead + frames) / kRate + 1.0, peer, why, options))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        ASSERT_EQ(peer.rate, kRate);
        // The output over the 19.5 s that end where the passage's end went
        // in: inside the passage's last 20 s whatever the program's latency
        // (under half a second).
        const std::size_t to = std::min(peer.capture[0].size(), std::size_t(lead + frames));
        const std::size_t from = to - std::size_t((kMeasured - 0.5) * kRate);
        Stereo out(2 * (to - from));
        for (std::size_t f = 0; 2 * f < out.size(); ++f)
            for (int c = 0; c < 2; ++c) out[2 * f + c] = peer.capture[c][from + f] * kFullScale;
        const speechprogramme::Loudness l = speechprogramme::measure(out);
        std::printf("speech at %+.0f LUFS: out %.1f LUFS over its last %.1f s, %d xruns\n", lufs,
                    l.integrated, kMeasured - 0.5, peer.xruns.load());
        EXPECT_NEAR(l.integrated, -16.0, 1.0);
    }
}

// A steady 62 Hz bass and an 800 Hz pad with a kick drum every 2 s,
// through a first start's program (played once its 10 s fade-in is over):
// a kick takes the bass down by at most 1.5 dB and the pad, which shares no
// band with the kick, by at most 0.5 dB, once the kick has died away. The
// wideband AGC's fall on each kick does it (the chain's other stages move
// neither: DefaultPresetProgrammeTest's kick test); the preset's very slow
// fall keeps it small.
TEST(DefaultPresetProgramPeer, AKickDrumDoesNotPumpTheBassOrAPad) {
    constexpr int kRate = 48000;
    constexpr double kLead = 11.0, kProgramme = 24.0;
    const long lead = long(kLead * kRate);
    const auto source = [lead](int, long frame) {
        frame -= lead;
        return frame >= 0 && frame < long(kProgramme * kRate)
                   ? float(kickandbass::sample(frame, kRate))
                   : 0.0f;
    };
    SettingsFileRunOptions options;
    options.rate = kRate;
    JackPeer peer;
    std::string why;
    if (!recordWithSettings("", source, kLead + kProgramme + 1.0, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_EQ(peer.rate, kRate);
    // The output's lag: where the first measured kick's line comes out
    // strongest (its input's is strongest some 50 ms after it starts).
    const std::vector<float>& c = peer.capture[0];
    const long kick = lead + long((1.0 + 4 * kickandbass::kPeriod) * kRate);
    ASSERT_GT(long(c.size()), kick + 2 * kRate);
    long strongest = kick;
    double most = -HUGE_VAL;
    for (long i = kick; i < kick + kRate; i += kRate / 200) {
        const double level = kickandbass::lineDb(c, kRate, kickandbass::kKickHz, i);
        if (level > most) {
            most = level;
            strongest = i;
        }
    }
    const long lag = std::max(0L, strongest - kick - long(0.05 * kRate));
    const std::vector<float> out(c.begin() + std::min(long(c.size()), lead), c.end());
    const double bass = kickandbass::medianDip(out, kRate, kickandbass::kBassHz, 8.0, lag);
    const double pad = kickandbass::medianDip(out, kRate, kickandbass::kPadHz, 8.0, lag);
    std::printf("on each kick: bass dips %.2f dB, pad %.2f dB (lag %ld frames), %d xruns\n",
                bass, pad, lag, peer.xruns.load());
    EXPECT_LE(bass, 1.5);
    EXPECT_LE(pad, 0.5);
}

// The speech-over-hiss programme through a first start's program, played
// once the start's 10 s fade-in is over (a pause inside the fade would rise
// with the fade, not with the AGC): in every pause the hiss stays at least
// 30 dB under the speech's loudness and rises by at most 3 dB.
TEST(DefaultPresetProgramPeer, HissInSpeechPausesStaysDownFromAFreshStart) {
    using speechprogramme::HissFigures;
    using speechprogramme::HissProgramme;
    using speechprogramme::kFullScale;
    using speechprogramme::kRate;
    using speechprogramme::Stereo;
    testsupport::TempDir voiceDir;
    const HissProgramme p = speechprogramme::hissProgramme(voiceDir);
    if (p.x.empty()) PEER_UNAVAILABLE("espeak-ng could not make the speech");
    const long frames = long(p.x.size() / 2);
    // Silence through the fade-in, the programme, then silence while its
    // last passage comes through.
    const long lead = 11L * kRate;
    const auto source = [&p, frames, lead](int channel, long frame) {
        frame -= lead;
        return frame >= 0 && frame < frames ? p.x[2 * frame + channel] / kFullScale : 0.0f;
    };
    SettingsFileRunOptions options;
    options.rate = kRate;
    JackPeer peer;
    std::string why;
    if (!recordWithSettings("", source, double(frames + lead) / kRate + 3.0, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_EQ(peer.rate, kRate);
    ASSERT_GT(peer.capture[0].size(), std::size_t(lead));
    // The recording from the programme's first frame on.
    Stereo out(2 * (peer.capture[0].size() - std::size_t(lead)));
    for (std::size_t f = 0; 2 * f < out.size(); ++f)
        for (int c = 0; c < 2; ++c) out[2 * f + c] = peer.capture[c][f + std::size_t(lead)] * kFullScale;
    // The lag through the program and the server: the shift within 2 s at
    // which the output's level in 10 ms steps follows the input's best.
    const long step = kRate / 100;
    auto envelope = [step](const Stereo& x) {
        std::vector<double> e(x.size() / 2 / step);
        for (std::size_t k = 0; k < e.size(); ++k) {
            double sum = 1e-3;
            for (std::size_t i = 2 * k * step; i < 2 * (k + 1) * step; ++i) sum += double(x[i]) * x[i];
            e[k] = std::log10(sum);
        }
        return e;
    };
    const std::vector<double> in = envelope(p.x), got = envelope(out);
    long shift = 0;
    double best = -HUGE_VAL;
    for (long s = 0; s < 200; ++s) {
        double mi = 0.0, mo = 0.0, cross = 0.0, vi = 0.0, vo = 0.0;
        const long n = std::min<long>(long(in.size()), long(got.size()) - s);
        for (long k = 0; k < n; ++k) mi += in[k], mo += got[k + s];
        mi /= n, mo /= n;
        for (long k = 0; k < n; ++k) {
            cross += (in[k] - mi) * (got[k + s] - mo);
            vi += (in[k] - mi) * (in[k] - mi);
            vo += (got[k + s] - mo) * (got[k + s] - mo);
        }
        const double r = cross / std::sqrt(vi * vo);
        if (r > best) best = r, shift = s;
    }
    const std::size_t lag = std::size_t(shift * step);
    const HissFigures h = speechprogramme::hissFigures(out, lag);
    std::printf("lag %.2f s (envelope correlation %.2f)\n", double(lag) / kRate, best);
    speechprogramme::printHiss("on JACK, speech at -23 LUFS over a -60 dBFS hiss", h);
    EXPECT_GT(best, 0.8) << "the output does not follow the programme";
    for (int k = 0; k < HissProgramme::kPassages; ++k) {
        EXPECT_LT(h.loudest[k], h.speechLoudness - 30.0) << "pause " << k + 1;
        EXPECT_LT(h.loudest[k] - h.start[k], 3.0) << "pause " << k + 1;
    }
}

} // namespace
#endif
