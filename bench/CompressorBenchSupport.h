#pragma once
// Shared pieces of the compressor benchmarks: their test audio, the sox peer
// (a float WAV file of the audio and a compand run on it, no shell, timed in
// the same run), the FFT floor and the timed loop over windowed blocks.

#include "dsp/ScratchPool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DspBenchSupport.h"

extern char** environ;

namespace dspbench {

/// A 32-bit float stereo WAV file at 48 kHz of the first `frames` samples of
/// the two channels (on the +-32768 scale, written scaled to +-1).
inline bool writeStereoWav(const std::string& path, const std::vector<float>& l,
                           const std::vector<float>& r, int frames) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::uint32_t data = static_cast<std::uint32_t>(frames) * 2 * 4;
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::vector<float> interleaved(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = l[i] / 32768.0f;
        interleaved[2 * i + 1] = r[i] / 32768.0f;
    }
    const bool ok = std::fwrite(interleaved.data(), 4, interleaved.size(), f) == interleaved.size();
    return std::fclose(f) == 0 && ok;
}

/// Runs sox with an argument vector (no shell); true when it exited with 0.
inline bool runSox(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Noise on the +-32768 scale whose level steps between 2,000 and 30,000
/// every half second, so a compressor attacks and releases all the time.
inline std::vector<float> steppedNoise(unsigned seed, std::size_t count) {
    auto v = noise(count, 1.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(2000.0f, 30000.0f);
    float g = level(rng);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 24000 == 0)
            g = level(rng);
        v[i] *= g;
    }
    return v;
}

/// sox's compand on a stereo file of the benchmark's audio in a temporary
/// folder of its own (removed with the object): threshold -6 dBFS, ratio 6
/// above it, 4 ms attack and 250 ms release. `error` is empty when the peer
/// ran once successfully.
class SoxCompand {
public:
    SoxCompand(const std::vector<float>& left, const std::vector<float>& right, int frames)
        : SoxCompand(left, right, frames, {"compand", "0.004,0.25", "1:-6,-6,0,-5"}) {}
    /// The same with another sox effect and its arguments (`effect`).
    SoxCompand(const std::vector<float>& left, const std::vector<float>& right, int frames,
               const std::vector<std::string>& effect) {
        char pattern[] = "/tmp/lumivox-compand-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "no temporary folder";
            return;
        }
        dir_ = pattern;
        const std::string in = (dir_ / "in.wav").string(), out = (dir_ / "out.wav").string();
        args_ = {"sox", "-V1", in, out};
        args_.insert(args_.end(), effect.begin(), effect.end());
        if (!writeStereoWav(in, left, right, frames) || !runSox(args_)) {
            error = "sox is not available (Debian package sox)";
        }
    }
    ~SoxCompand() {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    SoxCompand(const SoxCompand&) = delete;
    SoxCompand& operator=(const SoxCompand&) = delete;

    /// Seconds of one run of the peer.
    double run() const {
        return seconds([&] { runSox(args_); });
    }

    std::string error;

private:
    std::filesystem::path dir_;
    std::vector<std::string> args_;
};

/// Seconds of `pairs` forward and in-place inverse transforms with `spec`.
inline double fftFloorSeconds(const platform::FftSpec* spec, float* in, float* out, float* work,
                              int pairs) {
    return seconds([&] {
        for (int b = 0; b < pairs; ++b) {
            platform::fftForward(spec, in, out, work);
            platform::fftInverseInPlace(spec, out, work);
            benchmark::DoNotOptimize(out[1]);
        }
    });
}

/// Seconds of `blocks` overlapping frames (`length` samples, `hop` apart) of
/// the two channels, each windowed by `window` as the framework cuts them and
/// processed in place by `block` on the thread resources `t`.
template <class Block, class Thread>
double windowedBlockSeconds(Block& block, Thread& t, const float* window,
                            const std::vector<float>& left, const std::vector<float>& right,
                            float* planar, int plane, int blocks, int hop, int length,
                            std::uint8_t& toggle) {
    return seconds([&] {
        for (int b = 0; b < blocks; ++b) {
            const float* l = left.data() + b * hop;
            const float* r = right.data() + b * hop;
            for (int i = 0; i < length; ++i) {
                planar[i] = window[i] * l[i];
                planar[plane + i] = window[i] * r[i];
            }
            reset_ss(t.pool);
            block.process(t.buffers, t.frame, planar, 2, &toggle);
            benchmark::DoNotOptimize(planar[hop]);
        }
    });
}

} // namespace dspbench
