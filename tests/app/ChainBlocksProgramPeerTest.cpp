// Chain blocks as a settings file switches them on, heard and read end to
// end: the processor itself (`lumivox --no-gui`) on a JACK server with the
// dummy driver, its web interface on, the rest of the chain at factory
// settings, a peer playing real signals into it and recording its output.
// - Speech detection: the audio comes back unchanged while the voice value
//   of its meter moves towards 1 for speech (espeak-ng) and towards 0 for
//   stereo music (sox).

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

using namespace std::chrono_literals;

namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr int kVoiceMeter = 13242;  // ID_VoiceDetection_decision_is_voice
constexpr int kMonoMeter = 13241;  // ID_VoiceDetection_voice_stereo_is_music

} // namespace

TEST(ChainBlocksProgramPeer, SpeechDetectionLeavesTheAudioAndTellsSpeechFromMusic) {
    if (kThreadSanitizer)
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

    // The output fades in over its first 10 s; then it is the input, delayed.
    const auto left = [&source](long t) { return source(0, t); };
    double match = 0.0;
    const long settled = 11 * 44100;
    const long lag = peerrun::lagOf(run.peer, left, settled, match);
    double error = 0.0, energy = 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        for (long t = settled; t < musicFrom - lag; ++t) {
            const double in = source(ch, t - lag);
            error = std::max(error, std::fabs(run.peer.capture[ch][t] - in));
            energy += in * in;
        }
    }
    std::printf("voice value %.3f for speech, %.3f for music; mono factor %.3f, %.3f; output "
                "%ld frames late, match %.6f, largest difference %.3g\n",
                voiceSpeech, voiceMusic, monoSpeech, monoMusic, lag, match, error);
    ASSERT_GT(energy, 0.0);
    EXPECT_GT(match, 0.9999) << "the audio changed";
    EXPECT_LT(error, 1e-3) << "the audio changed";
    EXPECT_GT(voiceSpeech, 0.8) << run.output();
    EXPECT_LT(voiceMusic, 0.2);
    EXPECT_GT(monoSpeech, 0.8) << "mono speech reads as mono";
    EXPECT_LT(monoMusic, 0.5) << "the music reads as stereo";
}

#endif
