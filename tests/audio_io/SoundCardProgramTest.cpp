// The processor as an operator runs it (`lumivox --no-gui`): what it says
// about its sound cards, and that it stops at once and cleanly whatever its
// audio server did meanwhile. Under ThreadSanitizer (scripts/test --tsan) the
// same runs check the sound-card threads of the whole program.

#include "support/PeerSkip.h"
#include "support/RdsDecoder.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "ProgramRun.h"
#include "../web/WebClient.h"

#include <gtest/gtest.h>

#include "support/ProcStatus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "JackHarness.h"
#include "NetNamespace.h"
#include "SettingsFileRun.h"
#endif

using namespace std::chrono_literals;

using testsupport::kThreadSanitizer;

namespace {

/// The shut-down must end the program within this much of the signal.
constexpr auto kStopLimit = 10s;

bool machineHasSoundCards() {
    std::ifstream cards("/proc/asound/cards");
    std::string line;
    return std::getline(cards, line) && line.find("no soundcards") == std::string::npos;
}

void expectNoRaceReport(const std::string& output) {
    EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;
}

} // namespace

/// A JACK dummy server at `rate` Hz with `period`-frame periods for a run of
/// the program, or the test is skipped: under ThreadSanitizer (too slow for
/// real time end to end) or without JACK.
#define PROGRAM_JACK_SERVER(server, rate, period)                                                  \
    if (kThreadSanitizer) {                                                                        \
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";                         \
    }                                                                                              \
    JackServer server;                                                                             \
    if (std::string why_; !server.start(rate, period, why_)) {                                     \
        PEER_UNAVAILABLE("JACK not available here: " + why_);                                      \
    }

TEST(SoundCardProgram, WithoutASoundCardItSaysSoQuietlyAndStops) {
    if (machineHasSoundCards()) {
        GTEST_SKIP() << "this machine has sound cards";
    }
    // The audio back ends' own probe messages only when asked for (one run
    // under ThreadSanitizer, which is there for the threads).
    for (const bool debug : {false, true}) {
        if (debug && kThreadSanitizer) {
            break;
        }
        SCOPED_TRACE(debug ? "LUMIVOX_DEBUG_AUDIO set" : "LUMIVOX_DEBUG_AUDIO unset");
        ProgramRun program;
        ASSERT_TRUE(program.start({"JACK_DEFAULT_SERVER=lumivox-absent-" + std::to_string(getpid()),
                                   std::string("LUMIVOX_DEBUG_AUDIO=") + (debug ? "1" : "")}));
        ASSERT_TRUE(program.waitFor("Running", kThreadSanitizer ? 240s : 60s)) << program.output();
        EXPECT_TRUE(program.waitFor("Sound-card error: Input: ", 30s)) << program.output();
        // A few seconds of the sound-card threads with nothing to open.
        std::this_thread::sleep_for(3s);
        double seconds = 0;
        EXPECT_EQ(program.stop(kThreadSanitizer ? 120s : kStopLimit + 5s, seconds), 0);
        if (!kThreadSanitizer) {
            EXPECT_LT(seconds, std::chrono::duration<double>(kStopLimit).count());
        }
        const std::string output = program.output();
        SCOPED_TRACE(output);
        EXPECT_NE(output.find("Sound card input failed: no sound card found, "), std::string::npos);
        EXPECT_NE(output.find("Sound card output failed: no sound card found, "),
                  std::string::npos);
        // The failure is said once, not at every retry.
        EXPECT_EQ(output.find("Sound card input failed:"),
                  output.rfind("Sound card input failed:"));
        EXPECT_EQ(output.find("Cannot connect to server") != std::string::npos, debug);
        expectNoRaceReport(output);
    }
}

#ifdef LUMIVOX_HAVE_JACK

namespace {

/// Plays a 440 Hz tone at 0.25 (RMS 0.18) into the processor's first two
/// inputs until its first output carries it: the median RMS of its 50 ms
/// windows over the last half second recorded above 0.01 (a slow build or a
/// loaded machine drops periods: the median looks past them). The output
/// fades in from nothing over 10 s after it opened, and the level is reached
/// within a second of it; the peer gives it 12 s. False when the level was
/// never reached or the ports cannot be reached.
bool toneComesThroughProcessor(const std::string& server) {
    constexpr double kSeconds = 12.0;
    JackPeer peer;
    if (!peer.open(server, kSeconds)) {
        return false;
    }
    peer.source = [&peer](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    if (!peer.connect("lumivox:in_", "lumivox:out_")) {
        return false;
    }
    peer.arm(0.1);
    const auto level = [&peer] {
        const long window = peer.rate / 20, end = peer.recorded();
        std::vector<double> rms;
        for (long a = end - 10 * window; a >= 0 && a + window <= end; a += window) {
            double sum = 0.0;
            for (long i = a; i < a + window; ++i) {
                sum += static_cast<double>(peer.capture[0][i]) * peer.capture[0][i];
            }
            rms.push_back(std::sqrt(sum / static_cast<double>(window)));
        }
        if (rms.empty()) {
            return 0.0;
        }
        std::nth_element(rms.begin(), rms.begin() + rms.size() / 2, rms.end());
        return rms[rms.size() / 2];
    };
    // A dummy server behind the clock: the whole recording, within 20 s more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds) + 20s;
    bool through = false;
    while (!through && std::chrono::steady_clock::now() < until &&
           peer.recorded() < static_cast<long>(peer.capture[0].size())) {
        std::this_thread::sleep_for(50ms);
        through = level() > 0.01;
    }
    through = through || level() > 0.01;
    peer.close();
    return through;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

// The JACK server goes away under the running processor, with a stream open
// or with none (the default rate does not open on a 48 kHz server), and may
// come back under its name: the processor keeps running and says what is
// wrong, takes the server up again at its next reopen attempt when the rate
// allows, and ends at once on SIGTERM in every state.
TEST(SoundCardProgram, SurvivesItsAudioServerGoingAway) {
    if (kThreadSanitizer) {
        // Its time limits (a watchdog of 5 s, a stop within 10 s) do not hold
        // for a program slowed down that much; the run without a sound card
        // covers the threads.
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    constexpr const char* kOpened =
        "Sound card input opened: system (JACK Audio Connection Kit), 2 channels, 44100 Hz";
    constexpr const char* kGone = "Error opening (2 ch, srate 44100): the audio server is not running";
    struct Case {
        const char* what;
        int rate;
        /// What the program says once it runs on the server.
        const char* before;
        /// The rate of a server started again under the same name (0: none).
        int restartRate;
        /// What it says after the server went (and came back).
        const char* after;
    };
    const Case cases[] = {
        {"stream open", 44100, kOpened, 0,
         "Sound card input failed: system (JACK Audio Connection Kit), 2 channels at 44100 Hz "
         "asked for, the device runs at 44100 Hz: Error opening (2 ch, srate 44100): the audio "
         "server is not running"},
        {"the server's rate over the settings' rate", 48000,
         "Sound card input opened: system (JACK Audio Connection Kit), 2 channels, 48000 Hz", 0,
         ""},
        {"server back at the same rate", 44100, kOpened, 44100, kOpened},
        {"server back at another rate", 44100, kOpened, 48000,
         "Sound card input opened: system (JACK Audio Connection Kit), 2 channels, 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JackServer server;
        std::string why;
        if (!server.start(c.rate, 512, why)) {
            PEER_UNAVAILABLE("JACK not available here: " + why);
        }
        ProgramRun program;
        {
            // A settings file, so the chain runs at its factory settings
            // rather than a first start's preset: its light load keeps even
            // the sanitizer build in real time, and the output buffer never
            // runs dry enough to have the output reopened under the test.
            std::ofstream file(program.home() / ".lumivox.rc");
            file << "[Soundcard - Input]\nSample rate=44100\n";
        }
        ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
        ASSERT_TRUE(program.waitFor(c.before, 60s)) << program.output();
        if (c.restartRate == c.rate) {
            EXPECT_TRUE(toneComesThroughProcessor(server.name))
                << "the tone comes through before the server goes";
        }

        const std::string name = server.name;
        server.stop();
        if (c.restartRate != 0) {
            // Once the program found the server gone, the same server comes back.
            EXPECT_TRUE(program.waitFor(kGone, 20s)) << program.output();
            ASSERT_TRUE(server.start(c.restartRate, 512, why, 2, name)) << why;
        }
        if (c.restartRate == c.rate) {
            // The reopen attempt after the next step of the back-off (at most
            // 30 s) opens the device again.
            const auto restarted = std::chrono::steady_clock::now();
            bool reopened = false;
            while (!reopened && std::chrono::steady_clock::now() - restarted < 35s) {
                reopened = occurrences(program.output(), c.after) >= 2;
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(reopened) << program.output();
            EXPECT_TRUE(toneComesThroughProcessor(server.name))
                << "the tone comes through again\n"
                << program.output();
        } else if (*c.after) {
            EXPECT_TRUE(program.waitFor(c.after, 30s)) << program.output();
            // Later attempts fail the same way and say nothing new.
            std::this_thread::sleep_for(8s);
            EXPECT_EQ(occurrences(program.output(), c.after), 1) << program.output();
        } else {
            std::this_thread::sleep_for(2s);
        }
        // The processor goes on, and said what was wrong.
        EXPECT_TRUE(program.running());
        EXPECT_TRUE(program.waitFor("Sound-card error: Input: ", 10s)) << program.output();

        double seconds = 0;
        EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
        EXPECT_LT(seconds, std::chrono::duration<double>(kStopLimit).count());
        expectNoRaceReport(program.output());
    }
}

// A first start (no settings file, so the first-start preset and the default
// 44.1 kHz) on a 48 kHz JACK server: both directions open at the server's
// rate, the processing runs at it, and a tone played in comes out processed
// at its own pitch.
TEST(SoundCardProgram, AFirstStartOnA48kHzJackServerOpensAtTheServersRate) {
    PROGRAM_JACK_SERVER(server, 48000, 512);
    ProgramRun program;
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    for (const char* direction : {"input", "output"}) {
        EXPECT_TRUE(program.waitFor(std::string("Sound card ") + direction +
                                        " asked for 44100 Hz; the JACK server runs at 48000 Hz: "
                                        "opened at 48000 Hz",
                                    60s))
            << program.output();
        EXPECT_TRUE(program.waitFor(std::string("Sound card ") + direction +
                                        " opened: system (JACK Audio Connection Kit), 2 channels, "
                                        "48000 Hz",
                                    30s))
            << program.output();
    }
    constexpr double kSeconds = 14.0;
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, kSeconds));
    constexpr float kInput = 0.05f;
    peer.source = [&peer](int, long t) {
        return kInput * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << program.output();
    peer.arm(0.1);
    EXPECT_TRUE(peer.waitRecorded(static_cast<long>(peer.capture[0].size())));
    peer.close();
    // The last 2 s, once the output's 10 s fade-in is over: the tone's own
    // frequency against the whole level (a wrong rate moves its pitch).
    const long from = static_cast<long>((kSeconds - 2.0) * peer.rate);
    const int rate = peer.rate;
    const double at440 = medianOverWindows(peer, from, [rate](const float* x, long n) {
        return testsupport::toneAmplitude(x, static_cast<int>(n), 440.0, rate);
    }, rate / 5);
    const double level = medianOverWindows(peer, from, [](const float* x, long n) {
        double sum = 0.0;
        for (long i = 0; i < n; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
        }
        return std::sqrt(2.0 * sum / static_cast<double>(n));
    }, rate / 5);
    std::printf("first start on 48 kHz: 440 Hz at %.4f of a %.4f peak level (input %.4f)\n", at440,
                level, static_cast<double>(kInput));
    EXPECT_GT(at440, 0.5 * level) << "the tone keeps its pitch\n" << program.output();
    EXPECT_GT(20.0 * std::log10(at440 / kInput), 3.0)
        << "the first-start preset raises a quiet tone\n" << program.output();
    double seconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
    expectNoRaceReport(program.output());
}

namespace {

/// The program's JACK ports as a client of `server` sees them, sorted; with
/// `links`, each port is followed by a "port > other port" entry for each of
/// its connections.
std::vector<std::string> programPorts(const std::string& server, bool links = false) {
    std::vector<std::string> names;
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "lumivox-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
        server.c_str());
    if (!probe) {
        return names;
    }
    const char** ports = jack_get_ports(probe, "^lumivox:", nullptr, 0);
    for (int i = 0; ports && ports[i]; ++i) {
        names.emplace_back(ports[i]);
        const char** others =
            links ? jack_port_get_all_connections(probe, jack_port_by_name(probe, ports[i])) : nullptr;
        for (int k = 0; others && others[k]; ++k) {
            names.push_back(std::string(ports[i]) + " > " + others[k]);
        }
        if (others) {
            jack_free(others);
        }
    }
    if (ports) {
        jack_free(ports);
    }
    jack_client_close(probe);
    std::sort(names.begin(), names.end());
    return names;
}

/// The amplitude of the peer's 440 Hz tone in the newest `seconds` it
/// recorded on its first channel.
double recentTone(const JackPeer& peer, double seconds) {
    const long end = peer.recorded();
    const long from = std::max(0L, end - static_cast<long>(seconds * peer.rate));
    return end > from ? testsupport::toneAmplitude(peer.capture[0].data() + from,
                                                   static_cast<int>(end - from), 440.0, peer.rate)
                      : 0.0;
}

/// Waits (at most `limit`) until the peer's newest half second carries its
/// own tone back through the program (the output's fade-in has begun): the
/// connections both ways pass audio, which no warning tone of the program
/// stands in for.
bool outputArrives(const JackPeer& peer, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (recentTone(peer, 0.5) > 0.004) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

/// Resident memory of a process, KiB (-1 when unknown).
long residentKiB(pid_t pid) {
    return testsupport::procStatusValue(pid, "VmRSS");
}

/// What a process holds that a leak per server restart or stall would grow.
struct Holdings {
    long residentKiB = 0;
    long threads = 0;
    long files = 0;
};

/// The process's holdings; its threads and open files the fewest of five
/// reads 100 ms apart, past a file or thread the program holds for a moment
/// (one more open file was seen once in twenty reads).
Holdings holdings(pid_t pid) {
    Holdings h{residentKiB(pid), 0, 0};
    for (int read = 0; read < 5; ++read) {
        if (read > 0) {
            std::this_thread::sleep_for(100ms);
        }
        long files = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            ++files;
        }
        const long threads = testsupport::procStatusValue(pid, "Threads");
        h.threads = read == 0 ? threads : std::min(h.threads, threads);
        h.files = read == 0 ? files : std::min(h.files, files);
    }
    return h;
}

/// The program's meter histories (317 rings of 1,500 entries, 7.6 MB of
/// zeroed pages from the system) take memory as the display update first
/// writes each page of a ring, one entry per 42.7 ms of audio at 48 kHz:
/// about 5 MB over the first 500 to 1,000 entries, 20 to 45 s of audio, then
/// nothing more. A loaded machine runs the server slower than real time and
/// stretches that over minutes, longer than the ten restarts take. Waits
/// (at most `limit`) until the resident memory grew by less than 32 KiB over
/// 10 s, and returns it: growth measured from there is growth the restarts
/// or stalls made.
long settledResidentKiB(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<long> lastSeconds{residentKiB(pid)};
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1s);
        lastSeconds.push_back(residentKiB(pid));
        if (lastSeconds.size() > 11) {
            lastSeconds.erase(lastSeconds.begin());
        }
        if (lastSeconds.size() == 11 && lastSeconds.back() - lastSeconds.front() < 32) {
            break;
        }
    }
    return lastSeconds.back();
}

/// A peer that plays a 440 Hz tone into the program's inputs and records its
/// outputs, connected to them; false when the ports are not there.
bool tonePeer(JackPeer& peer, const std::string& server, double seconds) {
    // Set before the peer's callbacks run; its rate is the server's, 48 kHz.
    peer.source = [](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / 48000.0));
    };
    if (!peer.open(server, seconds)) {
        return false;
    }
    if (!peer.connect("lumivox:in_", "lumivox:out_")) {
        return false;
    }
    peer.arm(0.0);
    return true;
}

/// True once the program's last sound-card error line says the errors have
/// cleared and no error line came after its last "opened" line (waits at
/// most `limit` for the clearing).
bool errorsCleared(ProgramRun& program, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string out = program.output();
        const std::size_t opened = out.rfind("Sound card output opened");
        const std::size_t error = out.rfind("Sound-card error: ");
        const std::size_t cleared = out.rfind("Sound-card error cleared");
        const bool none = error == std::string::npos;
        if (none || (opened != std::string::npos && error < opened && cleared != std::string::npos &&
                     cleared > error)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
}

} // namespace

// The JACK server stops and starts again under its name ten times: each time
// the program shows the same ports (never more), connected again as at the
// first start, audio passes once a peer connects to them again and the error
// lines have cleared; from the second restart on, its memory, threads and
// open files stay as they were. The first start holds three threads and six
// files more, which its first restart lets go, and the first two restarts
// take about half a MiB once (the code and the allocator's pools of the
// reopen path at its first use). About 100 s, up to four minutes more where a
// loaded machine slows the server (settledResidentKiB): a soak suite.
TEST(SoundCardProgramSoak, TenServerRestartsShowTheSamePortsAndPassAudio) {
    PROGRAM_JACK_SERVER(server, 48000, 512);
    ProgramRun program;
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    std::vector<std::string> first;
    Holdings afterSecondRestart;
    std::string why;
    const std::string name = server.name;
    for (int restart = 0; restart <= 10; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        std::vector<std::string> ports;
        const auto until = std::chrono::steady_clock::now() + 40s;
        while ((ports = programPorts(name, true)) != first && (restart > 0 || ports.size() < 8) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
        }
        if (restart == 0) {
            first = ports;
            // Four ports, each connected to the server's own.
            ASSERT_EQ(first.size(), 8u) << program.output();
        }
        EXPECT_EQ(ports, first) << program.output();
        {
            JackPeer peer;
            ASSERT_TRUE(tonePeer(peer, name, 30.0)) << program.output();
            EXPECT_TRUE(outputArrives(peer, 20s)) << program.output();
            peer.close();
        }
        EXPECT_TRUE(errorsCleared(program, 10s)) << program.output();
        if (restart == 2) {
            settledResidentKiB(program.pid(), 240s);
        }
        const Holdings now = holdings(program.pid());
        std::printf("restart %d: resident memory %ld KiB, %ld threads, %ld open files\n", restart,
                    now.residentKiB, now.threads, now.files);
        if (restart == 2) {
            afterSecondRestart = now;
        }
        if (restart == 10) {
            EXPECT_LT(now.residentKiB - afterSecondRestart.residentKiB, 1024)
                << "memory flat within 1 MiB";
            EXPECT_EQ(now.threads, afterSecondRestart.threads) << "threads flat";
            EXPECT_EQ(now.files, afterSecondRestart.files) << "open files flat";
            std::printf("ten server restarts: the same %zu ports and links each time, resident "
                        "memory %ld KiB after the second restart (settled), %ld KiB after the "
                        "tenth\n",
                        first.size() / 2, afterSecondRestart.residentKiB, now.residentKiB);
            break;
        }
        server.stop();
        ASSERT_TRUE(program.waitFor("the audio server is not running", 20s)) << program.output();
        ASSERT_TRUE(server.start(48000, 512, why, 2, name)) << why;
    }
    double seconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
}

// The server stalls (SIGSTOP) for longer than the program's watchdog waits,
// ten times: the program reopens its streams each time on the same ports, so
// the peer's connections stay and its audio passes again after each; its
// memory, threads and open files stay as they were. About two minutes, up to
// four more where a loaded machine slows the server (settledResidentKiB): a
// soak suite.
TEST(SoundCardProgramSoak, TenServerStallsKeepThePortsAndTheirConnections) {
    PROGRAM_JACK_SERVER(server, 48000, 512);
    ProgramRun program;
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    ASSERT_EQ(programPorts(server.name).size(), 4u) << program.output();
    JackPeer peer;
    ASSERT_TRUE(tonePeer(peer, server.name, 280.0)) << program.output();
    ASSERT_TRUE(outputArrives(peer, 20s)) << program.output();
    // Each port linked to the server's and to the peer's.
    const std::vector<std::string> first = programPorts(server.name, true);
    ASSERT_EQ(first.size(), 12u) << program.output();
    const long memoryAtFirst = settledResidentKiB(program.pid(), 240s);
    const Holdings before = holdings(program.pid());
    std::printf("before the stalls: resident memory %ld KiB, %ld threads, %ld open files\n",
                before.residentKiB, before.threads, before.files);
    int reopened = 0;
    for (int stall = 1; stall <= 10; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall));
        const int lostBefore = occurrences(program.output(), "Sound card lost");
        kill(server.pid(), SIGSTOP);
        std::this_thread::sleep_for(6500ms);
        kill(server.pid(), SIGCONT);
        // The watchdog's reopen, then the output's fade-in again.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (occurrences(program.output(), "Sound card lost") == lostBefore &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        reopened += occurrences(program.output(), "Sound card lost") > lostBefore ? 1 : 0;
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(outputArrives(peer, 20s)) << program.output();
        EXPECT_EQ(programPorts(server.name, true), first) << program.output();
        EXPECT_TRUE(errorsCleared(program, 10s)) << program.output();
        const Holdings now = holdings(program.pid());
        std::printf("stall %d: resident memory %ld KiB, %ld threads, %ld open files\n", stall,
                    now.residentKiB, now.threads, now.files);
        if (stall == 10) {
            EXPECT_EQ(now.threads, before.threads) << "threads flat";
            EXPECT_EQ(now.files, before.files) << "open files flat";
        }
    }
    const long memoryAtLast = residentKiB(program.pid());
    peer.close();
    std::printf("ten server stalls: %d reopens, the same 4 ports and their %zu links each time, "
                "resident memory %ld KiB before, %ld KiB after\n",
                reopened, first.size() - 4, memoryAtFirst, memoryAtLast);
    EXPECT_EQ(reopened, 10) << program.output();
    EXPECT_LT(memoryAtLast - memoryAtFirst, 1024) << "memory flat within 1 MiB";
    double seconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
}

// A program started before its JACK server exists takes the server up once
// it starts: its ports appear within 10 s and audio passes, and its main
// input and normal output, which named no device while none was found, name
// the server's as the device they run.
TEST(SoundCardProgram, AServerStartedAfterTheProgramIsTakenUp) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    const std::string name = "lumivox-test-" + std::to_string(getpid()) + "-late";
    ProgramRun program;
    const std::uint16_t port = webtest::freePort();
    {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO=", "JACK_DEFAULT_SERVER=" + name}));
    ASSERT_TRUE(program.waitFor("Running", 60s)) << program.output();
    std::this_thread::sleep_for(3s);
    JackServer server;
    std::string why;
    if (!server.start(48000, 512, why, 2, name)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    const auto started = std::chrono::steady_clock::now();
    while (programPorts(name).size() < 4 && std::chrono::steady_clock::now() - started < 30s) {
        std::this_thread::sleep_for(100ms);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("a server started after the program: its ports after %.1f s\n", seconds);
    EXPECT_LT(seconds, 10.0) << program.output();
    JackPeer peer;
    ASSERT_TRUE(tonePeer(peer, name, 30.0)) << program.output();
    EXPECT_TRUE(outputArrives(peer, 20s)) << program.output();
    peer.close();
    // The main input (9051) and the normal output (9049) as the web page reads them.
    for (const int id : {9051, 9049}) {
        const int fd = webtest::connectTo(port);
        webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
        const std::string reply = webtest::readAll(fd);
        ::close(fd);
        EXPECT_NE(reply.find("\"value\": \"system"), std::string::npos) << id << ": " << reply;
        EXPECT_EQ(reply.find("not detected"), std::string::npos) << id << ": " << reply;
    }
    double stopSeconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, stopSeconds), 0) << program.output();
}

namespace {

/// A GStreamer sender of a 1 kHz stereo L24 stream at 48 kHz to `group`
/// port 5004; -1 when it could not start.
pid_t startL24Sender(const std::string& group) {
    const std::string host = "host=" + group;
    const char* argv[] = {"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "freq=1000",
                          "volume=0.3", "!", "audioconvert", "!",
                          "audio/x-raw,format=S24BE,rate=48000,channels=2", "!", "rtpL24pay", "!",
                          "udpsink", host.c_str(), "port=5004", "auto-multicast=true", nullptr};
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0
               ? pid
               : -1;
}

/// Sends `perSecond` RTP packets a second of one foreign source (every
/// timestamp 1) or of a new source each (timestamp 0), to `group` port 5004,
/// until `stop`.
void floodGroup(std::uint32_t group, int perSecond, bool newSourceEach, const std::atomic<bool>& stop) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5004);
    to.sin_addr.s_addr = htonl(group);
    std::vector<std::uint8_t> p(12 + 288, 0x40);
    p[0] = 0x80;
    p[1] = 96;
    std::uint32_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        for (int i = 0; i < perSecond / 1000; ++i, ++n) {
            p[2] = static_cast<std::uint8_t>(n >> 8);
            p[3] = static_cast<std::uint8_t>(n);
            const std::uint32_t ssrc = newSourceEach ? 0x10000000u + n : 0x0BADBAD0u;
            for (int b = 0; b < 4; ++b) {
                p[4 + b] = b == 3 && !newSourceEach ? 1 : 0;
                p[8 + b] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * b));
            }
            sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
    close(fd);
}

/// The share of the recording's 50 ms windows from `from` to `to` (frames)
/// that carry the 1 kHz tone at more than half of `level`.
double toneShare(const JackPeer& peer, long from, long to, double level) {
    const long window = peer.rate / 20;
    int with = 0, all = 0;
    for (long a = from; a + window <= to && a + window <= static_cast<long>(peer.capture[0].size());
         a += window) {
        ++all;
        with += testsupport::toneAmplitude(peer.capture[0].data() + a, static_cast<int>(window),
                                           1000.0, peer.rate) > 0.5 * level
                    ? 1
                    : 0;
    }
    return all > 0 ? static_cast<double>(with) / all : 0.0;
}

} // namespace

// In a network namespace of its own: an AES67 input chosen in the settings
// file (a LiveWire+ stream by its number, a generic one on a subrange) is
// created as the program's input and its tone reaches the JACK output, also
// while the group is flooded by foreign sources.
TEST(SoundCardProgram, AnAudioOverIpInputChosenInItsSettingsReachesTheOutput) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    RUN_IN_LOOPBACK_NAMESPACE([] {
        struct Case {
            const char* what;
            const char* settings;
            const char* group;
            std::uint32_t groupAddress;
            bool flood;
        } cases[] = {
            {"LiveWire+ stream 1234", "AES67 Type=LiveWire\nAES67 Port=1234\n", "239.192.4.210",
             0xEFC004D2u, true},
            {"generic stream 258 on subrange 69",
             "AES67 Type=Generic\nAES67 Port=258\nAES67 Subrange=69\n", "239.69.1.2", 0xEF450102u,
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            JackServer server;
            std::string why;
            ASSERT_TRUE(server.start(48000, 512, why)) << why;
            ProgramRun program;
            {
                std::ofstream file(program.home() / ".lumivox.rc");
                file << "[Soundcard - Input]\nUse AES67 for Normal Input Enabled=1\n" << c.settings;
            }
            ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
            ASSERT_TRUE(program.waitFor("Network input opened", 60s)) << program.output();
            const pid_t sender = startL24Sender(c.group);
            ASSERT_GT(sender, 0) << "gst-launch-1.0 could not be started";
            const double seconds = c.flood ? 34.0 : 14.0;
            JackPeer peer;
            ASSERT_TRUE(peer.open(server.name, seconds));
            ASSERT_TRUE(peer.connectRecorders("lumivox:out_")) << program.output();
            peer.arm(0.0);
            // The output's fade-in takes 10 s; then 4 s of the stream alone,
            // and with a flood 10 s of one foreign source and 10 s of new
            // sources in every packet, 50,000 packets a second: seconds of
            // the recording, so the floods cover the stretches measured
            // however far a loaded machine's server runs behind the clock.
            EXPECT_TRUE(peer.waitRecorded(14L * peer.rate));
            std::atomic<bool> stop{false};
            for (int phase = 0; c.flood && phase < 2; ++phase) {
                stop = false;
                std::thread flooder(floodGroup, c.groupAddress, 50000, phase == 1, std::cref(stop));
                EXPECT_TRUE(peer.waitRecorded((24L + 10L * phase) * peer.rate));
                stop = true;
                flooder.join();
            }
            EXPECT_TRUE(peer.waitRecorded(static_cast<long>(peer.capture[0].size())));
            peer.close();
            kill(sender, SIGTERM);
            waitpid(sender, nullptr, 0);
            const long r = peer.rate;
            const double level = medianOverWindows(peer, 11 * r, [r](const float* x, long n) {
                return testsupport::toneAmplitude(x, static_cast<int>(n), 1000.0, r);
            }, r / 20);
            const double alone = toneShare(peer, 11 * r, 14 * r, level);
            std::printf("%s: 1 kHz at %.4f at the output, in %.1f %% of its windows alone",
                        c.what, level, 100.0 * alone);
            EXPECT_GT(level, 0.05) << program.output();
            EXPECT_GE(alone, 0.99) << program.output();
            if (c.flood) {
                const double oneSource = toneShare(peer, 14 * r + r / 2, 24 * r, level);
                const double newSources = toneShare(peer, 24 * r + r / 2, 34 * r, level);
                std::printf(", %.1f %% under a flood of one foreign source, %.1f %% under one of "
                            "new sources",
                            100.0 * oneSource, 100.0 * newSources);
                EXPECT_GE(oneSource, 0.99) << program.output();
                EXPECT_GE(newSources, 0.99) << program.output();
            }
            std::printf("\n");
            double stopSeconds = 0;
            EXPECT_EQ(program.stop(kStopLimit + 5s, stopSeconds), 0) << program.output();
        }
    });
}

namespace {

/// Sends a 1 kHz stereo L24 stream of one source to `group` port 5004 in
/// packets of 1 ms of a 48 kHz stream, but paced at `rate` frames a second
/// (a sender whose clock runs off), until `stop`.
void sendPacedStream(std::uint32_t group, double rate, const std::atomic<bool>& stop) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5004);
    to.sin_addr.s_addr = htonl(group);
    constexpr int kFrames = 48;
    std::vector<std::uint8_t> p(12 + kFrames * 6, 0);
    p[0] = 0x80;
    p[1] = 96;
    const std::uint32_t ssrc = 0x5EEDF00Du;
    for (int b = 0; b < 4; ++b) {
        p[8 + b] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * b));
    }
    const auto interval = std::chrono::duration<double>(kFrames / rate);
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint32_t n = 0; !stop; ++n) {
        const std::uint32_t stamp = n * kFrames;
        p[2] = static_cast<std::uint8_t>(n >> 8);
        p[3] = static_cast<std::uint8_t>(n);
        for (int b = 0; b < 4; ++b) {
            p[4 + b] = static_cast<std::uint8_t>(stamp >> (24 - 8 * b));
        }
        for (int i = 0; i < kFrames; ++i) {
            const double v = 0.3 * std::sin(2.0 * M_PI * 1000.0 * (stamp + i) / 48000.0);
            const auto sample = static_cast<std::int32_t>(std::lround(v * 8388607.0));
            for (int c = 0; c < 2; ++c) {
                std::uint8_t* at = p.data() + 12 + (i * 2 + c) * 3;
                at[0] = static_cast<std::uint8_t>(sample >> 16);
                at[1] = static_cast<std::uint8_t>(sample >> 8);
                at[2] = static_cast<std::uint8_t>(sample);
            }
        }
        sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        std::this_thread::sleep_until(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  interval * static_cast<double>(n + 1)));
    }
    close(fd);
}

/// The normal output's fill display as the web page reads it (0.5 on its
/// fill; NaN when the reply has none).
double normalOutputFill(std::uint16_t port) {
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%2210283%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    const std::string key = "\"main\": \"";
    const std::size_t at = reply.find(key);
    return at == std::string::npos ? NAN : std::atof(reply.c_str() + at + key.size());
}

} // namespace

// In a network namespace of its own: the main input is a LiveWire+ stream
// whose sender's clock runs 3 % slow, the normal output plays on a JACK
// server, and the input is not corrected ("Synchronize to output" off). The
// chain then makes 3 % less than the output plays: the output's ring drains,
// its fill display follows it down, and with "Restart if below" at 75 % the
// output is restarted by level once it has stayed below that for its
// latency plus 10 s, which the program says; the fresh ring reads at its
// fill again.
TEST(SoundCardProgram, AnOutputThatRunsDryIsRestartedByLevelAndSaysSo) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    RUN_IN_LOOPBACK_NAMESPACE([] {
        JackServer server;
        std::string why;
        ASSERT_TRUE(server.start(48000, 512, why)) << why;
        ProgramRun program;
        const std::uint16_t port = webtest::freePort();
        {
            std::ofstream file(program.home() / ".lumivox.rc");
            file << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n"
                 << "[Soundcard - Input]\nUse AES67 for Normal Input Enabled=1\n"
                 << "AES67 Type=LiveWire\nAES67 Port=1234\nSynchronize to output enabled=2\n"
                 << "[Soundcard - Normal output]\nAuto-restart=1\nAuto-restart if below=0.75\n"
                 << "Auto-restart if above=1.25\n";
        }
        ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
        ASSERT_TRUE(program.waitFor("Network input opened", 60s)) << program.output();
        ASSERT_TRUE(program.waitFor("Web interface listening", 30s)) << program.output();
        std::atomic<bool> stop{false};
        std::thread sender(sendPacedStream, 0xEFC004D2u, 48000.0 * 0.97, std::cref(stop));
        // The fill display every 250 ms until the restart line (or 90 s).
        struct Reading {
            double at, fill;
        };
        std::vector<Reading> readings;
        const std::string line = "Stream restarted after BUFFER UNDERFLOW";
        const auto start = std::chrono::steady_clock::now();
        double restartedAt = -1.0;
        while (std::chrono::steady_clock::now() - start < 90s) {
            std::this_thread::sleep_for(250ms);
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            readings.push_back({at, normalOutputFill(port)});
            if (restartedAt < 0.0 && program.output().find(line) != std::string::npos) {
                restartedAt = at;
            }
            if (restartedAt >= 0.0 && at > restartedAt + 5.0) {
                break;
            }
        }
        stop = true;
        sender.join();
        std::string trace;
        double highest = 0.0, lowest = 1.0, after = NAN;
        for (const Reading& r : readings) {
            char text[32];
            std::snprintf(text, sizeof(text), " %.1f:%.3f", r.at, r.fill);
            trace += text;
            if (restartedAt < 0.0 || r.at < restartedAt) {
                if (r.at > 2.0 && r.at < 6.0) {
                    highest = std::max(highest, r.fill);
                }
                lowest = std::min(lowest, r.fill);
            } else if (r.at < restartedAt + 2.0 && !(r.fill <= after)) {
                // The highest in the 2 s after it (-1 while the device reopens).
                after = r.fill;
            }
        }
        std::printf("restart line after %.1f s; fill shown (0.5 = on its fill):%s\n", restartedAt,
                    trace.c_str());
        ASSERT_GE(restartedAt, 0.0) << program.output();
        // It drains from its fill to below the bound before the restart.
        EXPECT_GT(highest, 0.4);
        EXPECT_LT(lowest, 0.375);
        // The restart waited for the time out of range (at least 10 s), and
        // the fresh ring is placed at its fill.
        EXPECT_GT(restartedAt, 10.0);
        EXPECT_GT(after, 0.45);
        double stopSeconds = 0;
        EXPECT_EQ(program.stop(kStopLimit + 5s, stopSeconds), 0) << program.output();
    });
}

// The settings file reaches the processing: its sample rate opens the JACK
// server's 48 kHz input that the default rate cannot, and its web settings
// start the web interface on the port it names.
TEST(SoundCardProgram, ItsSettingsFileChoosesTheRateAndTheWebPort) {
    PROGRAM_JACK_SERVER(server, 48000, 512);
    ProgramRun program;
    const int port = 20000 + static_cast<int>(getpid() % 20000);
    {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << "[Soundcard - Input]\nSample rate=48000\n"
             << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card input opened: system (JACK Audio Connection Kit), 2 "
                                "channels, 48000 Hz",
                                60s))
        << program.output();
    EXPECT_TRUE(program.waitFor("Web interface listening on port " + std::to_string(port), 30s))
        << program.output();
    double seconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
    expectNoRaceReport(program.output());
}

#endif

#ifdef LUMIVOX_HAVE_JACK

namespace {

/// Median of the RMS of channel 0 over 50 ms windows between `from` and `to`
/// frames of the recording: a level that a dropped period or two leaves alone.
double levelBetween(const JackPeer& peer, long from, long to) {
    const auto& c = peer.capture[0];
    const long window = peer.rate / 20;
    to = std::min<long>(to, static_cast<long>(c.size()));
    std::vector<double> levels;
    for (long a = std::max<long>(from, 0); a + window <= to; a += window) {
        double sum = 0.0;
        for (long i = a; i < a + window; ++i) {
            sum += static_cast<double>(c[i]) * c[i];
        }
        levels.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    if (levels.empty()) {
        return 0.0;
    }
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

/// The processor on a JACK server as a station's first settings file starts
/// it (no sound card named, the web interface on), with a peer that plays a
/// 440 Hz tone into its inputs and records its normal output.
class WebControlledRun {
public:
    /// False with `why` when JACK is missing; test failures otherwise. The
    /// peer plays a tone of `frequency` and peak `amplitude` into the inputs.
    bool start(double recordSeconds, std::string& why, double frequency = 440.0, float amplitude = 0.25f) {
        if (!server_.start(44100, 512, why)) {
            return false;
        }
        port_ = webtest::freePort();
        {
            std::ofstream settings(program_.home() / ".lumivox.rc");
            settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port_ << "\n";
        }
        EXPECT_TRUE(program_.start({"LUMIVOX_DEBUG_AUDIO="}));
        EXPECT_TRUE(program_.waitFor("Sound card output opened", 60s)) << program_.output();
        EXPECT_TRUE(program_.waitFor("Web interface listening", 30s)) << program_.output();
        EXPECT_TRUE(peer.open(server_.name, recordSeconds));
        peer.source = [this, frequency, amplitude](int, long t) {
            return amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * t / peer.rate));
        };
        EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
        peer.arm(0.1);
        return true;
    }

    /// Sets parameter `id` to `value` as the web page does; the frame of the
    /// recording at which it was sent.
    long set(int id, const std::string& value) {
        const long at = peer.recorded();
        const int fd = webtest::connectTo(port_);
        webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:%7B%22new_value%22:%22" +
                                 value + "%22%7D%7D HTTP/1.0\r\n\r\n");
        const std::string reply = webtest::readAll(fd);
        ::close(fd);
        EXPECT_NE(reply.find("\"" + std::to_string(id) + "\""), std::string::npos) << reply;
        return at;
    }

    /// Seconds as frames of the recording.
    long frames(double seconds) const { return static_cast<long>(seconds * peer.rate); }

    /// Waits while the peer plays and records `seconds` more of its tone:
    /// seconds of the signal, however far a loaded machine's server runs
    /// behind the clock.
    void play(double seconds) const {
        EXPECT_TRUE(peer.waitRecorded(peer.recorded() + frames(seconds)))
            << "the recording stood still at " << peer.recorded() << " frames";
    }

    /// Stops the peer and the program; the program must end cleanly.
    void finish() {
        peer.close();
        double seconds = 0;
        EXPECT_EQ(program_.stop(kStopLimit + 5s, seconds), 0) << program_.output();
    }

    std::string output() const { return program_.output(); }
    std::uint16_t port() const { return port_; }
    std::filesystem::path settingsFile() const { return program_.home() / ".lumivox.rc"; }

    JackPeer peer;

private:
    JackServer server_;
    ProgramRun program_;
    std::uint16_t port_ = 0;
};

} // namespace

// The normal output starts at 0 dB, and its volume set over the web
// interface is what the server hears from it: a quarter, then full again.
// Bypassed, the processor plays its input unchanged, so 0 dB is the level of
// the tone played into it. Each change also leaves the sound cards open.
TEST(SoundCardProgram, TheNormalOutputStartsAt0dBAndFollowsItsVolumeOverTheWeb) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WebControlledRun run;
    std::string why;
    if (!run.start(20.0, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    run.play(1.0);
    run.set(237, "1"); // PARAM_Bypass
    // A freshly opened output fades in over 10 s.
    run.play(11.0);
    constexpr int kVolume = 509; // PARAM_NORMALOUTPUT_Volume
    const long down = run.set(kVolume, "0.25");
    run.play(2.5);
    const long up = run.set(kVolume, "1.0");
    run.play(3.0);
    run.finish();

    JackPeer& peer = run.peer;
    const double input = 0.25 / std::sqrt(2.0);
    const double start = levelBetween(peer, down - run.frames(1.5), down);
    const double quarter = levelBetween(peer, down + run.frames(1.0), up);
    const double full = levelBetween(peer, up + run.frames(1.0), up + run.frames(2.5));
    std::printf("normal output: %.4f at the start, %.4f at volume 0.25, %.4f at volume 1 "
                "(input %.4f)\n",
                start, quarter, full, input);
    const auto db = [input](double level) { return 20.0 * std::log10(level / input); };
    EXPECT_NEAR(db(start), 0.0, 1.0) << "the output starts at 0 dB\n" << run.output();
    EXPECT_NEAR(db(quarter), -12.04, 1.0) << run.output();
    EXPECT_NEAR(db(full), 0.0, 1.0) << run.output();
}

// A JACK client that registers its ports after the processor started (the
// peer) is offered on the input page's device choice within seconds, without
// a restart; at the start it was not there.
TEST(SoundCardProgram, AJackClientThatAppearsIsOfferedAsADevice) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WebControlledRun run;
    std::string why;
    if (!run.start(5.0, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    const auto opened = std::chrono::steady_clock::now();
    const auto inputPage = [&run] {
        const int fd = webtest::connectTo(run.port());
        webtest::sendAll(fd, "GET /right/10188,800?0 HTTP/1.0\r\n\r\n"); // the input page
        const std::string page = webtest::readAll(fd);
        ::close(fd);
        return page;
    };
    std::string page;
    bool offered = false;
    while (!offered && std::chrono::steady_clock::now() < opened + 10s) {
        page = inputPage();
        offered = page.find("lumivox-peer") != std::string::npos;
        if (!offered) {
            std::this_thread::sleep_for(100ms);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    std::printf("the peer's client was offered %.1f s after it registered its ports\n", seconds);
    EXPECT_TRUE(offered) << page.substr(0, 4000);
    EXPECT_NE(page.find("system"), std::string::npos) << "the hardware device stays";
    run.finish();
}

// The web page in a real browser while the processor plays a tone: the
// input waveform at the top of the page draws it; -6 typed into the Normal
// Output page's Volume, and later the settings downloaded and uploaded back
// with Volume=0.5, each lower what the server hears by 6 dB within 2 s; the
// program saves the uploaded volume.
TEST(SoundCardProgram, ThePageInChromiumDrawsTheInputAndItsVolumeLowersTheOutput) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    const std::string source = LUMIVOX_SOURCE_DIR;
    if (std::system("command -v chromium >/dev/null 2>&1 && command -v node >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(source + "/node_modules/playwright-core")) {
        PEER_UNAVAILABLE("needs chromium, node and playwright-core (npm ci)");
    }
    WebControlledRun run;
    std::string why;
    if (!run.start(32.0, why, 1000.0, 0.1f)) { // 1 kHz at -20 dBFS
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    run.set(237, "1"); // PARAM_Bypass: the output is the tone played in
    // A freshly opened output fades in over 10 s: wait until it plays the
    // tone at its full level (-20 dBFS, 0.0707 RMS) before the page acts.
    const double full = 0.1 / std::sqrt(2.0);
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(250ms);
        const long at = run.peer.recorded();
        if (at > run.frames(1.0) && levelBetween(run.peer, at - run.frames(0.5), at) > 0.99 * full)
            break;
    }
    const std::string artifacts =
        (std::filesystem::path(LUMIVOX_BINARY).parent_path() / "test-artifacts" / "web").string();
    std::filesystem::create_directories(artifacts);
    testsupport::TempDir work;
    const std::string command = "NODE_PATH=" + source + "/node_modules PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 node " +
                                source + "/tests/web/browser/livepage.js http://127.0.0.1:" +
                                std::to_string(run.port()) + " " + artifacts + " " + work.path().string() + " 2>&1";
    FILE* browser = popen(command.c_str(), "r");
    ASSERT_NE(browser, nullptr);
    std::string steps;
    long typed = -1, uploaded = -1;
    char line[512];
    while (std::fgets(line, sizeof line, browser) != nullptr) {
        steps += line;
        if (std::string(line) == "STEP typed\n")
            typed = run.peer.recorded();
        if (std::string(line).rfind("STEP uploaded", 0) == 0)
            uploaded = run.peer.recorded();
    }
    EXPECT_EQ(pclose(browser), 0) << steps;
    std::this_thread::sleep_for(1s);
    run.finish();
    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    int columns = 0, rows = 0;
    const std::size_t wave = steps.find("STEP wave ");
    ASSERT_NE(wave, std::string::npos);
    std::sscanf(steps.c_str() + wave, "STEP wave %d %d", &columns, &rows);
    EXPECT_GE(columns, 300) << "columns of the 400 drawn";
    EXPECT_GE(rows, 4) << "rows the tone spans";
    EXPECT_NE(steps.find("STEP shown -6.0"), std::string::npos);
    double meter = 0;
    const std::size_t meterStep = steps.find("STEP meter ");
    ASSERT_NE(meterStep, std::string::npos);
    std::sscanf(steps.c_str() + meterStep, "STEP meter %lf", &meter);
    EXPECT_GT(meter, 0.0) << "the Buffer usage meter shows the output buffer's fill";

    ASSERT_GT(typed, run.frames(3.0));
    JackPeer& peer = run.peer;
    const double before = levelBetween(peer, typed - run.frames(2.0), typed - run.frames(0.2));
    const double after = levelBetween(peer, typed + run.frames(1.5), typed + run.frames(2.0));
    std::printf("normal output: %.4f before the page's -6, %.4f after\n", before, after);
    ASSERT_GT(before, 0.01) << run.output();
    EXPECT_NEAR(20.0 * std::log10(after / before), -6.0, 0.5) << run.output();

    EXPECT_NE(steps.find("STEP downloaded 1\n"), std::string::npos);
    EXPECT_NE(steps.find("STEP uploaded 200\n"), std::string::npos);
    ASSERT_GT(uploaded, typed);
    const double restored = levelBetween(peer, uploaded - run.frames(1.5), uploaded - run.frames(0.1));
    const double halved = levelBetween(peer, uploaded + run.frames(1.5), uploaded + run.frames(2.0));
    std::printf("normal output: %.4f before the upload, %.4f after\n", restored, halved);
    EXPECT_NEAR(20.0 * std::log10(halved / restored), -6.0, 0.5) << run.output();
    // The upload is saved: at the end, if not before.
    EXPECT_NE(run.output().find("Wrote settings to " + run.settingsFile().string()), std::string::npos)
        << run.output();
    std::ifstream in(run.settingsFile());
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t normal = saved.find("[Soundcard - Normal output]");
    ASSERT_NE(normal, std::string::npos) << saved;
    // The section with its last line's end (another section may follow it).
    const std::size_t next = saved.find("\n[", normal + 1);
    const std::string section =
        saved.substr(normal, next == std::string::npos ? std::string::npos : next - normal + 1);
    EXPECT_NE(section.find("\nVolume=0.5\n"), std::string::npos) << section;
}

// Settings that restart the processing chain or its routes, changed over the
// web interface: the tone comes back after each.
TEST(SoundCardProgram, LatencyAndBypassChangedOverTheWebLeaveTheToneGoing) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WebControlledRun run;
    std::string why;
    if (!run.start(26.0, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    run.play(6.0);
    struct Change {
        const char* what;
        int id;
        const char* value;
    };
    const Change changes[] = {
        {"processing latency 1024 samples", 263, "1024"}, // PARAM_QualityLatency_BlockSize
        {"bypass on", 237, "1"},                          // PARAM_Bypass
        {"bypass off", 237, "0"},
    };
    std::vector<long> sent;
    for (const Change& c : changes) {
        sent.push_back(run.set(c.id, c.value));
        run.play(6.0);
    }
    run.finish();

    JackPeer& peer = run.peer;
    const double before = levelBetween(peer, sent[0] - run.frames(2.0), sent[0]);
    ASSERT_GT(before, 0.01) << "the tone comes through the processor\n" << run.output();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const double after = levelBetween(peer, sent[i] + run.frames(3.0), sent[i] + run.frames(5.5));
        std::printf("%s: %.4f before, %.4f after\n", changes[i].what, before, after);
        EXPECT_GT(after, 0.25 * before) << changes[i].what << ": the tone comes back\n"
                                        << run.output();
    }
}

#endif

#ifdef LUMIVOX_HAVE_JACK

namespace {


/// One run of the program in HVD mode with `settings` as its settings file
/// (the input at 192 kHz besides): the route opens at 192 kHz on the
/// server, the peer plays a left-only tone F into the inputs and then a mono
/// one, and `measure` gets the recording with a quarter second of each tone
/// late in its half (the processing's gain control settled), away from
/// xruns. A peer suite: the sanitizer runs, too slow for 192 kHz in real
/// time, leave it out.
constexpr double kToneF = 1000.0;

/// Starts the program in HVD mode with `settings` as its settings file (the
/// input at 192 kHz besides) and, once its route is open on the server,
/// records `seconds` of its outputs while `peer` plays `source` into its
/// inputs. Fatal failures end the caller's test.
void recordHvdProgram(JackServer& server, ProgramRun& program, const std::string& settings,
                      double seconds, std::function<float(int, long)> source, JackPeer& peer) {
    {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << "[Soundcard - Input]\nSample rate=192000\n" << settings;
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}, {"--hvd"}));
    ASSERT_TRUE(program.waitFor("Sound card output opened: system (JACK Audio Connection Kit), 2 "
                                "channels, 192000 Hz",
                                60s))
        << program.output();
    ASSERT_TRUE(peer.open(server.name, seconds));
    ASSERT_EQ(peer.rate, 192000);
    peer.source = std::move(source);
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(static_cast<int>(seconds) + 30);
    while (peer.recorded() < static_cast<long>(peer.capture[0].size()) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    peer.close();
    ASSERT_EQ(peer.recorded(), static_cast<long>(peer.capture[0].size()));
}

/// A left-only tone, then a mono one from the recording's half on.
float leftThenMonoTone(int ch, long t, long half) {
    const float v = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * kToneF * t / 192000.0));
    return ch == 0 || t >= half ? v : 0.0f;
}

/// Records the FM route while a left-only stretch and a mono one of
/// `source` (by default leftThenMonoTone) are played into the program, and
/// hands `measure` a stretch of each without an xrun.
void recordFmRoute(JackServer& server, const std::string& settings,
                   const std::function<void(JackPeer&, long left, long mono, long n)>& measure,
                   std::function<float(int, long, long half)> source = leftThenMonoTone) {
    ProgramRun program;
    constexpr double kSeconds = 14.0;
    const long half = static_cast<long>(kSeconds / 2 * 192000);
    JackPeer peer;
    recordHvdProgram(server, program, settings, kSeconds, [half, source](int ch, long t) {
        return source(ch, t, half);
    }, peer);
    if (::testing::Test::HasFatalFailure())
        return;
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    const long n = peer.rate / 4;
    const long left = stretchWithoutXrun(peer, cycles, half / 2, half, n);
    const long mono = stretchWithoutXrun(peer, cycles, half + half / 2, 2 * half, n);
    ASSERT_GE(left, 0) << "no stretch of the left-only tone without an xrun (" << peer.xruns
                       << " xruns)";
    ASSERT_GE(mono, 0) << "no stretch of the mono tone without an xrun (" << peer.xruns
                       << " xruns)";
    measure(peer, left, mono, n);
    double seconds = 0;
    EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
    expectNoRaceReport(program.output());
}

} // namespace

// The FM (multiplex) route of the program in HVD mode, where the route is
// available: a left-only tone, then a mono one, played into the inputs comes
// back on it at the route's rate.
TEST(SoundCardProgramPeer, InHvdModeTheFmRouteOpensAt192kHzAndCarriesTheProgramme) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    recordFmRoute(server, "", [](JackPeer& peer, long left, long mono, long n) {
        using testsupport::toneAmplitude;
        const double r = peer.rate;
        const auto at = [&](long start, int ch, double f) {
            return toneAmplitude(peer.capture[ch].data() + start, static_cast<int>(n), f, r);
        };
        std::printf("left only: F %.5f on the left, %.6f on the right; mono: F %.5f and %.5f; "
                    "19 kHz %.6f\n",
                    at(left, 0, kToneF), at(left, 1, kToneF), at(mono, 0, kToneF),
                    at(mono, 1, kToneF), at(left, 0, 19000.0));
        EXPECT_GT(at(left, 0, kToneF), 0.01);
        EXPECT_GT(at(mono, 0, kToneF), 0.01);
        EXPECT_NEAR(at(mono, 1, kToneF), at(mono, 0, kToneF), 0.01 * at(mono, 0, kToneF));
        // The FM transmitter is off in a file without its section: the route
        // carries the processed left and right, with no pilot and no subcarrier.
        EXPECT_LT(at(left, 1, kToneF), 0.01 * at(left, 0, kToneF));
        for (const double f : {19000.0, 38000.0 + kToneF, 57000.0}) {
            EXPECT_LT(at(left, 0, f), 1e-4) << f << " Hz";
        }
    });
}

// The FM transmitter as the settings file sets it up: FM on, the stereo
// encoder on with a 9 % pilot, RDS on and the BS.412 limiter on make the
// route carry the stereo multiplex: the pilot at its level of the route's
// 100 % (a full-scale mono tone's peak), the left-only tone's L - R on
// 38 kHz, the mono tone without it; stereo off in the file removes the pilot.
TEST(SoundCardProgramPeer, InHvdModeTheSettingsFilesFmTransmitterGoesOnAir) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    struct Case {
        const char* name;
        bool stereo;
    };
    for (const Case c : {Case{"stereo on", true}, Case{"stereo off", false}}) {
        SCOPED_TRACE(c.name);
        const std::string settings =
            std::string("[FM Transmitter]\nEnabled=1\nPilot signal volume=9\n") +
            "Stereo encoder enabled=" + (c.stereo ? "1" : "0") +
            "\nRDS encoder enabled=1\nRDS signal volume=4.5\n[BS412]\nEnabled=1\n";
        recordFmRoute(server, settings, [&c](JackPeer& peer, long left, long mono, long n) {
            using testsupport::toneAmplitude;
            const double r = peer.rate;
            const auto at = [&](long start, double f) {
                return toneAmplitude(peer.capture[0].data() + start, static_cast<int>(n), f, r);
            };
            // The multiplex power over the recording in dB relative to the
            // BS.412 reference (a sine of 19 kHz deviation out of 75 kHz).
            double power = 0.0;
            const std::vector<float>& x = peer.capture[0];
            const std::size_t from = x.size() / 4;
            for (std::size_t i = from; i < x.size(); ++i)
                power += static_cast<double>(x[i]) * x[i];
            power /= static_cast<double>(x.size() - from);
            const double reference = 0.5 * (19.0 / 75.0) * (19.0 / 75.0);
            // The route's 100 %: a full-scale mono tone's peak there, which
            // is the FM route's default level (the programme's own level
            // still moves while the processing settles, so it only shows).
            constexpr double full = 0.707;
            const double injection = 1.0 - 0.01 * ((c.stereo ? 9.0 : 0.0) + 4.5);
            const double monoFull = at(mono, kToneF) / 0.25 / injection;
            const double pilot = at(mono, 19000.0);
            double rds = 0.0; // the strongest line of the RDS band
            for (double f = 55000.0; f <= 59000.0; f += 62.5)
                rds = std::max(rds, at(mono, f));
            std::printf("%s: route 100 %% = %.4f (mono tone: %.4f); pilot %.5f (%.2f %%; %.5f in the left-only "
                        "stretch); left-only F %.5f, L-R at 38 kHz -/+ F %.5f / %.5f; mono F "
                        "%.5f, at 38 kHz + F %.6f; RDS band peak line %.6f; multiplex power "
                        "%+.2f dBr\n",
                        c.name, full, monoFull, pilot, 100.0 * pilot / full, at(left, 19000.0),
                        at(left, kToneF), at(left, 38000.0 - kToneF), at(left, 38000.0 + kToneF),
                        at(mono, kToneF), at(mono, 38000.0 + kToneF), rds,
                        10.0 * std::log10(power / reference));
            if (!c.stereo) {
                EXPECT_LT(pilot, 1e-4);
                EXPECT_LT(at(left, 38000.0 + kToneF), 1e-4);
                return;
            }
            // Within 2 % of 9 %: on a loaded machine a quarter second can
            // hold a late block the server did not count as an xrun.
            EXPECT_NEAR(pilot / full, 0.09, 0.02 * 0.09);
            // L - R of the left-only tone on both sides of 38 kHz, half the
            // main channel's F; the mono tone at least 40 dB lower there.
            EXPECT_NEAR(at(left, 38000.0 - kToneF), 0.5 * at(left, kToneF), 0.05 * at(left, kToneF));
            EXPECT_NEAR(at(left, 38000.0 + kToneF), 0.5 * at(left, kToneF), 0.05 * at(left, kToneF));
            EXPECT_LT(at(mono, 38000.0 + kToneF), 0.01 * at(mono, kToneF));
        });
        if (HasFatalFailure())
            return;
    }
}

namespace {

/// The lag (in frames, within +/- `reach`) at which `b` follows `a` most
/// closely over `n` frames from `start`, and the normalised correlation there
/// (negative when `b` is `a` inverted).
std::pair<int, double> bestLag(const std::vector<float>& a, const std::vector<float>& b,
                               long start, long n, int reach) {
    int best = 0;
    double bestR = 0.0;
    for (int lag = -reach; lag <= reach; ++lag) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (long i = start + reach; i < start + n - reach; ++i) {
            const double x = a[static_cast<std::size_t>(i)];
            const double y = b[static_cast<std::size_t>(i + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double r = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
        if (std::fabs(r) > std::fabs(bestR)) {
            bestR = r;
            best = lag;
        }
    }
    return {best, bestR};
}

/// Noise the same on both inputs (a fixed sequence), so that the FM route's
/// two outputs carry one signal whose lag between them is unambiguous.
float monoNoise(int, long t, long) {
    std::uint32_t x = static_cast<std::uint32_t>(t) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.2f * (static_cast<float>(x & 0xffff) / 32768.0f - 1.0f);
}

} // namespace

// The FM route's second multiplex output as the settings file sets it up:
// delayed by the set number of samples and inverted when set, measured at
// its port against the first output's; without the delay both outputs carry
// the same signal at the same time.
TEST(SoundCardProgramPeer, InHvdModeTheSecondMultiplexOutputIsDelayedAndInvertedAsSet) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    const struct {
        const char* what;
        bool on;
        int samples;
        bool invert;
    } cases[] = {
        {"no delay", false, 0, false},
        {"37 samples, inverted", true, 37, true},
        {"150 samples", true, 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string settings =
            std::string("[FM Transmitter]\nEnabled=1\nStereo encoder enabled=0\n") +
            "[Direct soundcard access]\nDelay one of the MPX outputs=" + (c.on ? "1" : "0") +
            "\nDelay one of the MPX outpus - channel=2\nInvert one of the MPX outputs=" +
            (c.invert ? "1" : "0") +
            "\nDelay one of the MPX outputs - Delay (samples)=" + std::to_string(c.samples) +
            "\n";
        recordFmRoute(
            server, settings,
            [&c](JackPeer& peer, long, long mono, long n) {
                const auto [lag, r] = bestLag(peer.capture[0], peer.capture[1], mono, n, 400);
                std::printf("%s: the second output follows the first by %d samples, "
                            "correlation %+.4f\n",
                            c.what, lag, r);
                EXPECT_EQ(lag, c.samples);
                if (c.invert) {
                    EXPECT_LT(r, -0.95);
                } else {
                    EXPECT_GT(r, 0.95);
                }
            },
            monoNoise);
        if (HasFatalFailure())
            return;
    }
}

// Single-sideband stereo as the settings file switches it on with the
// composite clipper: the left-only tone's L - R keeps its lower sideband at
// 38 kHz - F and loses the upper one at 38 kHz + F (the pure Hilbert method),
// which double sideband carries at equal strength.
TEST(SoundCardProgramPeer, InHvdModeSingleSidebandStereoKeepsOneSideOfTheSubcarrier) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    struct Case {
        const char* name;
        const char* method; // the single-sideband type's key; null: double sideband
    };
    for (const Case c : {Case{"double sideband", nullptr}, Case{"Hilbert", "Hilbert"}}) {
        SCOPED_TRACE(c.name);
        std::string settings = "[FM Transmitter]\nEnabled=1\nPilot signal volume=9\n"
                               "Stereo encoder enabled=1\n[BS412]\n"
                               "Use composite clipping=1\n";
        if (c.method != nullptr)
            settings += std::string("Composite clipping - Single Side Band mode=1\n"
                                    "Composite clipper - Single sideband type=") +
                        c.method + "\n";
        recordFmRoute(server, settings, [&c](JackPeer& peer, long left, long, long n) {
            const auto at = [&](double f) {
                return testsupport::toneAmplitude(peer.capture[0].data() + left,
                                                  static_cast<int>(n), f, peer.rate);
            };
            const double lower = at(38000.0 - kToneF), upper = at(38000.0 + kToneF);
            std::printf("%s: left-only F %.5f, L-R at 38 kHz - F %.5f, + F %.6f (%+.1f dB)\n",
                        c.name, at(kToneF), lower, upper, 20.0 * std::log10(upper / lower));
            ASSERT_GT(lower, 0.1 * at(kToneF)) << "the lower sideband carries L - R";
            if (c.method == nullptr)
                EXPECT_NEAR(upper, lower, 0.1 * lower);
            else
                EXPECT_LT(upper, 0.03 * lower) << "at least 30 dB below the lower sideband";
        });
        if (HasFatalFailure())
            return;
    }
}

// The RDS data as the settings file gives it: the PI code and the PS name
// set there come out of the program's multiplex route and are decoded by a
// real RDS receiver.
TEST(SoundCardProgramPeer, InHvdModeTheSettingsFilesPiAndPsAreDecodedFromTheFmRoute) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    std::string why;
    const std::string settings = "[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\n"
                                 "Pilot signal volume=9\nRDS encoder enabled=1\n"
                                 "RDS signal volume=4.5\nRDS PI=54210\nRDS PS text=LUMIVOX\n";
    std::string report;
    testsupport::TempDir dir;
    recordFmRoute(server, settings, [&](JackPeer& peer, long, long, long) {
        // The last ten seconds: the receiver needs a few groups to lock.
        const long samples = 10 * peer.rate;
        const std::vector<float>& x = peer.capture[0];
        ASSERT_GE(static_cast<long>(x.size()), samples);
        report = testsupport::decodeRds(x.data() + x.size() - samples, samples,
                                        dir.file("multiplex.f32"), why);
    });
    if (report.empty()) {
        PEER_UNAVAILABLE(why);
    }
    SCOPED_TRACE(report);
    int groups = -1, bad = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &groups, &bad), 2);
    // Ten seconds carry about 114 groups; a loaded machine's late blocks
    // spoil some, and a few whole ones are enough to lock and read.
    EXPECT_GT(groups, 20);
    EXPECT_NE(report.find("PI D3C2"), std::string::npos);
    EXPECT_NE(report.find("PS LUMIVOX "), std::string::npos);
}

// The BS.412 limiter over a whole minute: noise at about -8 dBFS in each
// channel through the program in HVD mode, the multiplex recorded from the
// FM route. The processing at its factory settings (the FM low-pass at
// 15.5 kHz among them) leaves the multiplex at about -2 dBr, so the
// limiter's target is set to its lowest, -3 dBr: with the limiter on the
// power of the last 60 s stays at that target (at most 0.5 dB below it: the
// level stage in front of the limiter brings the loud start down within a
// second, so the limiter does not spend the first minute on it), with it off
// the same programme is above it, so the limiter is what holds it. A run
// records about a minute and a half: a soak suite.
TEST(SoundCardProgramSoak, Bs412HoldsTheMultiplexPowerOfAMinuteAtItsTarget) {
    PROGRAM_JACK_SERVER(server, 192000, 1024);
    struct Case {
        const char* name;
        bool limiter;
        double seconds; ///< recorded; the power is taken over the last `window` seconds
        double window;
    };
    double powers[2] = {};
    int index = 0;
    for (const Case c : {Case{"BS.412 on", true, 95.0, 60.0}, Case{"BS.412 off", false, 40.0, 20.0}}) {
        SCOPED_TRACE(c.name);
        ProgramRun program;
        JackPeer peer;
        // Two independent noises, flat up to the low-pass.
        std::uint32_t state[2] = {12345u, 67890u};
        recordHvdProgram(server, program,
                         std::string("[FM Transmitter]\nEnabled=1\nPilot signal volume=9\n"
                                     "Stereo encoder enabled=1\n[BS412]\nEnabled=") +
                             (c.limiter ? "1" : "0") + "\nTarget maximum level (dB)=-3\n",
                         c.seconds,
                         [&state](int ch, long) {
                             state[ch] = state[ch] * 1664525u + 1013904223u;
                             return 0.7f * (static_cast<float>(state[ch] >> 8) / 8388608.0f - 1.0f);
                         },
                         peer);
        if (HasFatalFailure())
            return;
        // Power relative to the BS.412 reference, a sine of 19 kHz deviation
        // out of 75 kHz, where the route's 100 % is its default level 0.707.
        const std::vector<float>& x = peer.capture[0];
        const std::size_t from = x.size() - static_cast<std::size_t>(c.window * peer.rate);
        double power = 0.0;
        for (std::size_t i = from; i < x.size(); ++i)
            power += static_cast<double>(x[i]) * x[i];
        power /= static_cast<double>(x.size() - from);
        const double reference = 0.5 * std::pow(0.707 * 19.0 / 75.0, 2.0);
        powers[index] = 10.0 * std::log10(power / reference);
        std::printf("%s: multiplex power over the last %.0f s %+.2f dBr, %d xruns\n", c.name, c.window,
                    powers[index], peer.xruns.load());
        double seconds = 0;
        EXPECT_EQ(program.stop(kStopLimit + 5s, seconds), 0) << program.output();
        ++index;
    }
    EXPECT_LE(powers[0], -3.0 + 0.2) << "the limiter holds the minute at its target";
    EXPECT_GE(powers[0], -3.0 - 0.5) << "and does not take more off than that";
    EXPECT_GT(powers[1], powers[0] + 1.0) << "without it the programme is louder";
}

#endif
