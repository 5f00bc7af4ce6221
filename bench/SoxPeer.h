#pragma once
// The sox peer of the compressor benchmarks: a float WAV file of test audio
// and a sox run on it (no shell), timed by the caller in the same run.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

} // namespace dspbench
