// Chain blocks as a settings file switches them on, heard and read end to
// end: the processor itself (`lumivox --no-gui`) on a JACK server with the
// dummy driver, its web interface on, the rest of the chain at factory
// settings, a peer playing real signals into it and recording its output.
// - Speech detection: the audio comes back unchanged while the voice value
//   of its meter moves towards 1 for speech (espeak-ng) and towards 0 for
//   stereo music (sox).
// - Dehummer: trained from the web page on a passage of 50 Hz hum and its
//   harmonics over room noise, it lowers the harmonics under speech over the
//   same hum while the speech band keeps its level; "Clear training data"
//   lets the hum through again.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "InstanceOnJack.h"
#include "ProgramPeerRun.h"
#include "support/ToneMeasure.h"

using namespace std::chrono_literals;

namespace {

constexpr int kVoiceMeter = 13242;  // ID_VoiceDetection_decision_is_voice
constexpr int kMonoMeter = 13241;  // ID_VoiceDetection_voice_stereo_is_music
constexpr int kCollect = 10702;    // PARAM_analysis_collect_data
constexpr int kClear = 10703;      // PARAM_PNR_RESET
constexpr int kHarmonics = 8;

/// The hum: 50 Hz and its first harmonics, the odd ones stronger, as a
/// mains transformer's field induces them.
float humAt(long t) {
    double x = 0.0;
    for (int k = 1; k <= kHarmonics; ++k)
        x += (k % 2 ? 0.03 : 0.015) / std::sqrt(static_cast<double>(k)) *
             std::sin(2.0 * M_PI * 50.0 * k * static_cast<double>(t) / 44100.0 + 0.3 * k);
    return static_cast<float>(x);
}

/// Energy between `lo` and `hi` Hz of `x` over the 2^15-frame stretches
/// from `from` to `to`.
double bandEnergyBetween(const std::vector<float>& x, long from, long to, float lo, float hi) {
    double e = 0.0;
    for (long a = from; a + (1L << 15) <= to; a += 1L << 15)
        e += jacktest::bandEnergy(x, a, lo, hi);
    return e;
}

} // namespace

TEST(ChainBlocksProgramPeer, SpeechDetectionLeavesTheAudioAndTellsSpeechFromMusic) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    const std::vector<float> speech = peerrun::speech();
    const std::vector<float> music = peerrun::music(4);
    if (speech.empty() || music.empty())
        PEER_UNAVAILABLE("espeak-ng or sox missing");
    constexpr double kMusicFrom = 16.0, kSeconds = 30.0;
    const long musicFrom = static_cast<long>(kMusicFrom * 44100);
    // Speech, the same on both channels, then stereo music, each looped.
    const auto source = [&](int channel, long t) {
        if (t < musicFrom)
            return speech[static_cast<std::size_t>(t) % speech.size()];
        const std::size_t frames = music.size() / 2;
        return music[2 * (static_cast<std::size_t>(t - musicFrom) % frames) + channel];
    };
    peerrun::WebProgramRun run;
    std::string why;
    if (!run.start("[Speech Detection]\nEnabled=1\n", source, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_FALSE(HasFailure()) << run.output();
    // A meter's first read starts the view's span; the second gives the value.
    const auto meter = [&run](int id) {
        run.ask(id);
        std::this_thread::sleep_for(300ms);
        return peerrun::WebProgramRun::field(run.ask(id), "main");
    };
    run.at(kMusicFrom - 1.0);
    const double voiceSpeech = meter(kVoiceMeter), monoSpeech = meter(kMonoMeter);
    run.at(kSeconds - 1.0);
    const double voiceMusic = meter(kVoiceMeter), monoMusic = meter(kMonoMeter);
    run.at(kSeconds + 0.5);
    run.finish();

    // The output fades in over its first 10 s; then it is the input, delayed
    // (measured where no xrun cut the recording; a loaded machine may still
    // cut a processing block short now and then, hence the median).
    const auto left = [&source](long t) { return source(0, t); };
    double match = 0.0;
    const long settled = stretchWithoutXrun(run.peer, run.peer.cycles(), 11 * 44100,
                                            musicFrom, 1L << 14);
    ASSERT_GE(settled, 0) << "every stretch of the recording has an xrun";
    const long lag = peerrun::lagOf(run.peer, left, settled, match);
    // The median over 50 ms windows of speech of each window's largest
    // difference, on both channels.
    std::vector<double> differences;
    for (long a = settled; a + 2205 <= musicFrom; a += 2205) {
        double e = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (long i = a; i < a + 2205; ++i)
                e = std::max(e, static_cast<double>(std::fabs(run.peer.capture[ch][i] -
                                                              source(ch, i - lag))));
        differences.push_back(e);
    }
    ASSERT_FALSE(differences.empty());
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                     differences.end());
    const double error = differences[differences.size() / 2];
    std::printf("voice value %.3f for speech, %.3f for music; mono factor %.3f, %.3f; output "
                "%ld frames late, match %.6f, largest difference %.3g\n",
                voiceSpeech, voiceMusic, monoSpeech, monoMusic, lag, match, error);
    EXPECT_GT(match, 0.99) << "the audio changed";
    EXPECT_LT(error, 1e-3) << "the audio changed";
    EXPECT_GT(voiceSpeech, 0.8) << run.output();
    EXPECT_LT(voiceMusic, 0.2);
    EXPECT_GT(monoSpeech, 0.8) << "mono speech reads as mono";
    EXPECT_LT(monoMusic, 0.5) << "the music reads as stereo";
}

#endif

#ifdef LUMIVOX_HAVE_JACK
TEST(ChainBlocksProgramPeer, TheDehummerTrainedOnHumLowersItsHarmonicsUnderSpeechUntilCleared) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    const std::vector<float> speech = peerrun::speech();
    const std::vector<float> room = peerrun::samplesOf(
        "sox -q -n -t raw -r 44100 -e floating-point -b 32 -c 1 - synth 7 pinknoise vol 0.002 "
        "2>/dev/null");
    if (speech.empty() || room.empty())
        PEER_UNAVAILABLE("espeak-ng or sox missing");
    constexpr double kSpeechFrom = 12.0, kClearAt = 30.0, kSeconds = 42.0;
    const long speechFrom = static_cast<long>(kSpeechFrom * 44100);
    const auto input = [&](long t) {
        float x = humAt(t) + room[static_cast<std::size_t>(t) % room.size()];
        if (t >= speechFrom)
            x += speech[static_cast<std::size_t>(t - speechFrom) % speech.size()];
        return x;
    };
    peerrun::WebProgramRun run;
    std::string why;
    if (!run.start("[PNR]\nEnabled=1\n", [&](int, long t) { return input(t); }, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_FALSE(HasFailure()) << run.output();
    // Trained on the hum and the room alone, from 1 s to 11 s.
    run.at(1.0);
    EXPECT_NE(run.ask(kCollect, "1").find("200 OK"), std::string::npos);
    run.at(11.0);
    EXPECT_NE(run.ask(kCollect, "0").find("200 OK"), std::string::npos);
    run.at(kClearAt);
    EXPECT_NE(run.ask(kClear, "1").find("200 OK"), std::string::npos);
    run.at(kSeconds + 0.5);
    run.finish();

    // Each stretch is read at the lag the output has there: on a loaded
    // machine the dummy server may drop a block or the program restart its
    // streams between the two, which moves the output against the input.
    double match = 0.0;
    const long lag = peerrun::lagOf(run.peer, input, static_cast<long>(20.0 * 44100), match);
    ASSERT_GT(match, 0.8) << "the output does not follow the input";
    double clearedMatch = 0.0;
    const long clearedLag =
        peerrun::lagOf(run.peer, input, static_cast<long>(32.0 * 44100), clearedMatch);
    ASSERT_GT(clearedMatch, 0.8) << "the output does not follow the input after the clear";
    const std::vector<float>& out = run.peer.capture[0];
    // The tone's amplitude at `hz` from `from` to `to` s of the input, or of
    // the output `late` frames later.
    const auto level = [&](bool output, double from, double to, double hz, long late) {
        const long a = static_cast<long>(from * 44100), n = static_cast<long>((to - from) * 44100);
        std::vector<float> x(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] =
                output ? out[static_cast<std::size_t>(a + late + i)] : input(a + i);
        return testsupport::toneAmplitude(x.data(), static_cast<int>(n), hz, 44100.0);
    };
    const auto gainDb = [&](double from, double to, double hz, long late) {
        return 20.0 * std::log10(level(true, from, to, hz, late) / level(false, from, to, hz, 0));
    };
    // Filtering: 20 s to 28 s of the input in one stretch (speech covers the
    // weaker harmonics in shorter ones; a disturbed block only lowers the
    // output). Cleared: the median over the 2 s stretches from 32 s to 40 s,
    // so one stretch a restart fades or a dropped block cuts does not move it.
    const auto clearedDb = [&](double hz) {
        std::vector<double> stretches;
        for (double from = 32.0; from + 2.0 <= 40.0; from += 2.0)
            stretches.push_back(gainDb(from, from + 2.0, hz, clearedLag));
        std::nth_element(stretches.begin(), stretches.begin() + stretches.size() / 2,
                         stretches.end());
        return stretches[stretches.size() / 2];
    };
    std::printf("output %ld frames late (match %.3f), %ld after the clear (match %.3f); hum "
                "reduction per harmonic, filtering and after the clear:\n",
                lag, match, clearedLag, clearedMatch);
    int reduced = 0;
    for (int k = 1; k <= kHarmonics; ++k) {
        const double hz = 50.0 * k;
        const double filtered = gainDb(20.0, 28.0, hz, lag);
        const double cleared = clearedDb(hz);
        std::printf("  %4.0f Hz: %+6.1f dB filtering, %+6.1f dB cleared\n", hz, filtered, cleared);
        reduced += filtered < -10.0 ? 1 : 0;
        EXPECT_LT(filtered, -6.0) << hz << " Hz";
        EXPECT_NEAR(cleared, 0.0, 1.0) << hz << " Hz comes back once the training is cleared";
    }
    EXPECT_GE(reduced, kHarmonics / 2) << "most harmonics lose more than 10 dB";
    // The speech band keeps its level.
    std::vector<float> in(out.size(), 0.0f);
    for (long t = 0; t + lag < static_cast<long>(out.size()); ++t)
        in[static_cast<std::size_t>(t + lag)] = input(t);
    const long from = static_cast<long>(20.0 * 44100) + lag, to = static_cast<long>(28.0 * 44100) + lag;
    const double speechBand = 10.0 * std::log10(bandEnergyBetween(out, from, to, 300.0f, 3400.0f) /
                                                bandEnergyBetween(in, from, to, 300.0f, 3400.0f));
    std::printf("speech band 300 .. 3,400 Hz: %+.2f dB\n", speechBand);
    EXPECT_NEAR(speechBand, 0.0, 2.0);
}
#endif
