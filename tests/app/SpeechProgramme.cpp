/*
 * Makes speech test material and measures what comes back from a run. Speech is spoken by a child
 * process into a WAV file, resampled to stereo, set to a loudness and laid out in passages over
 * hiss. The figures are later read at the same passage and pause positions, shifted by the run's
 * delay, so both sides depend on the same HissProgramme constants. Samples keep a full scale of
 * 32768 throughout and are divided down only for the loudness library. A failed speech run travels
 * on as an empty result.
 */
#include "SpeechProgramme.h"

#include "support/PinkNoise.h"

#include <ebur128.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>

// POSIX leaves this declaration to the program; speech() passes it on so that the child inherits
// this process's environment.
extern char** environ;

namespace speechprogramme {

Loudness measure(const Stereo& x, std::size_t fromFrame) {
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    // The start is clamped to the frame count, so one beyond the end leaves nothing to measure.
    // The copy keeps the caller's samples unscaled.
    std::vector<float> scaled(x.begin() + 2 * std::min(fromFrame, x.size() / 2), x.end());
    for (float& v : scaled) v /= kFullScale;
    ebur128_add_frames_float(st, scaled.data(), scaled.size() / 2);
    Loudness l;
    ebur128_loudness_global(st, &l.integrated);
    ebur128_loudness_range(st, &l.range);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    // The louder channel counts: a peak of 0.5 gives about -6.0 dBTP. Silence has no logarithm and
    // gets minus infinity.
    l.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    ebur128_destroy(&st);
    return l;
}

void scaleTo(Stereo& x, double lufs) {
    // Material at -29 LUFS with a target of -23 gets 10^(6/20), about 2.0. The input needs a
    // finite loudness, and the result is not limited to full scale.
    const double gain = std::pow(10.0, (lufs - measure(x).integrated) / 20.0);
    for (float& v : x) v = static_cast<float>(v * gain);
}

Stereo speech(const testsupport::TempDir& dir, double seconds) {
    const std::string wav = dir.file("speech.wav");
    const char* text =
        "Good morning, this is the news at seven. The weather stays dry with a light wind "
        "from the west, and temperatures reach eighteen degrees this afternoon. Traffic is "
        "heavy on the ring road after an accident near the bridge. Now the music.";
    std::vector<const char*> argv{"espeak-ng", "-v", "en", "-s", "160", "-w", wav.c_str(), text,
                                  nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char* const*>(argv.data()),
                     environ) != 0)
        return {};
    int status = 0;
    // Waiting makes sure the WAV file is complete before it is read, and collects the child's exit
    // status.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A canonical 16-bit mono RIFF file: find "fmt " and "data".
    auto find = [&](const char* tag) -> std::size_t {
        // Chunks begin after the 12-byte RIFF/WAVE header. Each has an 8-byte head and a body
        // padded to an even length, so a size of 5 advances by 8 + 5 + 1 = 14.
        for (std::size_t i = 12; i + 8 <= bytes.size();) {
            std::uint32_t size = 0;
            std::memcpy(&size, &bytes[i + 4], 4);
            if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
            i += 8 + size + (size & 1);
        }
        return std::string::npos;
    };
    const std::size_t fmt = find("fmt "), data = find("data");
    if (fmt == std::string::npos || data == std::string::npos) return {};
    std::uint32_t voiceRate = 0, dataSize = 0;
    // The sample rate follows the 8-byte chunk head, the 2-byte format tag and the 2-byte channel
    // count.
    std::memcpy(&voiceRate, &bytes[fmt + 12], 4);
    std::memcpy(&dataSize, &bytes[data + 4], 4);
    // The declared size is capped at the bytes present, so a header that claims more cannot lead
    // past the end of the buffer.
    const std::size_t count = std::min<std::size_t>(dataSize, bytes.size() - data - 8) / 2;
    std::vector<float> voice(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, &bytes[data + 8 + 2 * i], 2);
        voice[i] = s;
    }
    // Checked before the pause is appended, since the added zeros would hide that no voice was
    // read.
    if (voice.size() < 2 || voiceRate == 0) return {};
    // Half a second of pause between the repeats, as between sentences.
    voice.resize(voice.size() + voiceRate / 2, 0.0f);
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    Stereo x(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        // At a voice rate of 22050, frame 100 reads position 45.94, a mix of samples 45 and 46.
        // Wrapping at size - 1 keeps i + 1 inside the vector.
        const double at = std::fmod(double(f) * voiceRate / kRate, double(voice.size() - 1));
        const std::size_t i = static_cast<std::size_t>(at);
        const float v = static_cast<float>(voice[i] + (at - i) * (voice[i + 1] - voice[i]));
        x[2 * f] = x[2 * f + 1] = v;
    }
    return x;
}

HissProgramme hissProgramme(const testsupport::TempDir& dir) {
    HissProgramme p;
    Stereo voice = speech(dir, HissProgramme::kSpeech);
    if (voice.empty()) return p;
    // Levelled before pauses and hiss are added, so -23 LUFS refers to the speech alone.
    scaleTo(voice, -23.0);
    // Five periods of 13 s plus a closing passage make 73 s, so speech follows every pause; the
    // copy loop therefore runs to k = kPassages inclusive.
    p.x.assign(2 * (HissProgramme::kPassages * HissProgramme::kPeriod + HissProgramme::kSpeechFrames), 0.0f);
    for (int k = 0; k <= HissProgramme::kPassages; ++k)
        std::copy(voice.begin(), voice.begin() + 2 * HissProgramme::kSpeechFrames,
                  p.x.begin() + 2 * k * HissProgramme::kPeriod);
    const std::size_t frames = p.x.size() / 2;
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> hiss = testsupport::pinkNoise(5u + c, frames, 1.0f);
        double power = 0.0;
        for (float v : hiss) power += double(v) * v;
        // Dividing by the noise's own RMS puts each channel at exactly -60 dBFS, about 32.8 in
        // this scale.
        const double h = kFullScale * std::pow(10.0, -60.0 / 20.0) / std::sqrt(power / frames);
        for (std::size_t f = 0; f < frames; ++f) p.x[2 * f + c] += static_cast<float>(h * hiss[f]);
    }
    return p;
}

HissFigures hissFigures(const Stereo& x, std::size_t lag) {
    HissFigures h;
    Stereo passages;
    for (int k = 1; k <= HissProgramme::kPassages; ++k) {
        const std::size_t from = k * HissProgramme::kPeriod + lag;
        // A lag pushes the last passage beyond a recording of the programme's length, so its end
        // is cut there. The recording must still reach that passage's start.
        const std::size_t to = std::min(from + HissProgramme::kSpeechFrames, x.size() / 2);
        passages.insert(passages.end(), x.begin() + 2 * from, x.begin() + 2 * to);
    }
    h.speechLoudness = measure(passages).integrated;
    auto rms = [&](std::size_t from, std::size_t frames) {
        double sum = 0.0;
        for (std::size_t i = 2 * from; i < 2 * (from + frames); ++i) sum += double(x[i]) * x[i];
        // The floor keeps the logarithm finite when a window is digitally silent.
        return 10.0 * std::log10(std::max(sum / (2.0 * frames), 1e-30) / (double(kFullScale) * kFullScale));
    };
    const std::size_t step = kRate / 2;
    for (int k = 0; k < HissProgramme::kPassages; ++k) {
        const std::size_t pause = (k + 1) * HissProgramme::kPeriod - HissProgramme::kPauseFrames + lag;
        h.start[k] = h.loudest[k] = rms(pause + kRate, step);
        // Windows start 1.0, 1.5 and so on up to 4.0 s into the 5 s pause, the last ending at 4.5
        // s. The first repeats the start window, so the printed rise is never negative.
        for (std::size_t f = pause + kRate; f + step <= pause + HissProgramme::kPauseFrames - step; f += step)
            h.loudest[k] = std::max(h.loudest[k], rms(f, step));
    }
    return h;
}

void printHiss(const char* name, const HissFigures& h) {
    std::printf("%s: speech %.1f LUFS; pauses (from 1 s, loudest, rise):", name, h.speechLoudness);
    for (int k = 0; k < HissProgramme::kPassages; ++k)
        std::printf(" (%.1f, %.1f, %+.1f)", h.start[k], h.loudest[k], h.loudest[k] - h.start[k]);
    std::printf(" dBFS\n");
}

} // namespace speechprogramme
