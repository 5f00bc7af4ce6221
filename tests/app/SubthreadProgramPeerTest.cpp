// "Use subthread per channel" on the running program (JACK, dummy driver):
// with the default processing preset and one chain thread, the switch on
// hands channel 1 to helper threads, so more of the program's threads take
// processor time while a programme plays than with it off.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "audio_io/SettingsFileRun.h"
#include "support/PinkNoise.h"

namespace {

/// Processor time (clock ticks) of each thread of process `pid`, by thread id.
std::map<std::string, long> threadTicks(pid_t pid) {
    std::map<std::string, long> ticks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return ticks;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream stat(dir + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        ticks[e->d_name] = utime + stime;
    }
    closedir(d);
    return ticks;
}

/// How many threads took at least 0.1 s of processor time over 8 s of
/// programme with the switch `on`; -1 without JACK.
int busyThreads(bool on, std::string& why) {
    const std::string settings = peerrun::defaultProcessingPreset() +
                                 "\n[Lumivox Configuration]\nCPU preferences=Manual\nCPU threads=1\n"
                                 "Allow multicore processing (new)=" +
                                 std::string(on ? "1" : "0") + "\n";
    auto noise = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(5u, static_cast<std::size_t>(20.0 * 48000), 0.3f));
    const auto source = [noise](int, long t) {
        return (*noise)[static_cast<std::size_t>(t) % noise->size()];
    };
    int busy = -1;
    SettingsFileRunOptions options;
    options.whileRecording = [&](ProgramRun& program) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto before = threadTicks(program.pid());
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const auto after = threadTicks(program.pid());
        busy = 0;
        for (const auto& [id, t] : after) {
            const auto b = before.find(id);
            if (b != before.end() && t - b->second >= 10)
                ++busy;
        }
    };
    JackPeer peer;
    if (!recordWithSettings(settings, source, 14.0, peer, why, options))
        return -1;
    return busy;
}

} // namespace

TEST(SubthreadProgramPeer, TheSubthreadSwitchPutsChannelOneOnHelperThreads) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const int on = busyThreads(true, why);
    if (on < 0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const int off = busyThreads(false, why);
    std::printf("threads taking processor time: %d with the subthread switch on, %d off\n", on,
                off);
    EXPECT_GT(on, off);
}

#endif
