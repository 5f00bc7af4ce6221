// The processor on a JACK server while one WebSocket client asks for its
// displays and never reads the answers: its other clients keep getting
// theirs, and the displays they share with the window stay whole. Run in the
// ThreadSanitizer build, the program itself is instrumented, so a race
// between the collect thread, the web workers and the window's display reads
// (a ring of past samples grown while a view restarts on it, say) ends the
// run with a report in the program's home.

#include "WebClient.h"
#include "support/ChildProcess.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"
#include "gui/XvfbSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The input waveform at the top of every page, which the window draws too.
constexpr int kInputWave = 2612;
constexpr int kForce = 0x10000;   ///< answer the display whether or not it changed
constexpr int kInitial = 0x20000; ///< with its labels, as on a page's first request

/// The session a page of the program's web interface runs in (from its widget script).
int newSession(std::uint16_t port) {
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /objects.js HTTP/1.0\r\n\r\n");
    const std::string script = webtest::readAll(fd);
    ::close(fd);
    const std::string mark = "GUI_INDEX = \"";
    const std::size_t at = script.find(mark);
    return at == std::string::npos ? -1 : std::atoi(script.c_str() + at + mark.size());
}

/// A display request for the input waveform drawn `width` wide, as a page sends it.
std::string waveRequest(int session, int width, bool first) {
    std::ostringstream s;
    s << "/update" << session << '/' << std::hex << std::uppercase << (kInputWave | kForce | (first ? kInitial : 0))
      << std::dec << ',' << width << ",70/";
    return s.str();
}

/// A WebSocket with a receive buffer of `bytes`, after its handshake (-1: refused).
int webSocket(std::uint16_t port, int bytes) {
    const int fd = webtest::connectTo(port, nullptr, bytes);
    webtest::sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    if (webtest::readHead(fd).find(" 101 ") == std::string::npos) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// What ThreadSanitizer wrote into the files named `prefix`.* (empty: none).
std::string sanitizerReports(const std::filesystem::path& folder, const std::string& prefix) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix + ".", 0) == 0) {
            std::ifstream in(entry.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return all;
}

/// The processor started on JACK server `server` with its web interface on
/// `port`, in `home`; with a display (`display` not empty) it opens its
/// window, which reads the displays and runs the parameter passes on its own
/// thread as the pages' requests do on the workers. The program's sanitizer
/// reports go to `home`/sanitizer.*.
void startProgram(testsupport::ChildProcess& program, const testsupport::TempDir& home,
                  std::uint16_t port, const std::string& display) {
    std::ofstream(home.file(".lumivox.rc"))
        << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port
        << "\nDon't show automatic deprecated settings update warning=1\n"
           "Main Window position X=0\nMain Window position Y=0\nMain Window width=900\nMain Window "
           "height=600\n"
           "[Common]\nLatency (samples)=512\n";
    const char* inherited = std::getenv("TSAN_OPTIONS");
    testsupport::ChildProcess::Options options;
    options.argv = {LUMIVOX_BINARY};
    if (display.empty())
        options.argv.push_back("--no-gui");
    std::vector<std::string> changes{
        "HOME=" + home.path().string(), "LUMIVOX_DEBUG_AUDIO=", "DISPLAY=" + display,
        "TSAN_OPTIONS=" + std::string(inherited != nullptr ? inherited : "") +
            ":halt_on_error=0:log_path=" + home.file("sanitizer")};
    // The window's libraries and the address sanitizer's leak check do not
    // mix (as for the window tests, tests/CMakeLists.txt): no leak check there.
    if (!display.empty())
        changes.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    options.env = testsupport::environmentWith(changes);
    options.outputFile = home.file("run.log");
    ASSERT_TRUE(program.start(options));
}

/// Whether the program's log shows `text` within `limit`.
bool logged(const testsupport::TempDir& home, const std::string& text, std::chrono::seconds limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        if (testsupport::readFile(home.file("run.log")).find(text) != std::string::npos)
            return true;
    }
    return false;
}

/// Waits until the program listens on the web and has opened its output.
void awaitProgram(const testsupport::TempDir& home) {
    ASSERT_TRUE(logged(home, "Web interface listening", 120s))
        << testsupport::readFile(home.file("run.log"));
    ASSERT_TRUE(logged(home, "Sound card output opened", 60s))
        << testsupport::readFile(home.file("run.log"));
}

/// Stops the program: exit 0 and no sanitizer report.
void expectCleanStop(testsupport::ChildProcess& program, const testsupport::TempDir& home) {
    const int code = program.stop(60s);
    EXPECT_EQ(code, 0) << testsupport::readFile(home.file("run.log"));
    EXPECT_EQ(sanitizerReports(home.path(), "sanitizer"), "");
}

/// The processor on a JACK server of the test's own (44.1 kHz, 512-frame
/// periods), its web interface on `port`, in `home`; `x` is the display
/// server of its window, when it has one.
struct ProgramOnJack {
    std::optional<gui::test::Xvfb> x;
    JackServer server;
    testsupport::TempDir home;
    std::uint16_t port = webtest::freePort();
    testsupport::ChildProcess program;
};

/// Starts `p` (with its window when `window`) and waits until it listens on
/// the web and has opened its output; skips without Xvfb or JACK.
#define START_PROGRAM_ON_JACK(p, window)                                                           \
    do {                                                                                           \
        if (window) {                                                                              \
            if (!gui::test::onPath("Xvfb"))                                                        \
                PEER_UNAVAILABLE("Xvfb is not installed");                                         \
            (p).x.emplace();                                                                       \
            ASSERT_TRUE((p).x->running()) << "Xvfb did not start";                                 \
        }                                                                                          \
        std::string why;                                                                           \
        if (!(p).server.start(44100, 512, why))                                                    \
            PEER_UNAVAILABLE("JACK not available here: " + why);                                   \
        startProgram((p).program, (p).home, (p).port, (window) ? (p).x->display : "");             \
        awaitProgram((p).home);                                                                    \
        if (::testing::Test::HasFatalFailure())                                                    \
            return;                                                                                \
    } while (false)

// Two pages ask for the input waveform at widths that keep growing its ring
// while a third client sends 200 requests and reads none; `window` opens the
// program's window on a display server of the test's own, which draws the
// same waveform. For 20 s every reply to the reading pages comes within 2 s,
// and the program stops cleanly without a sanitizer report.
void runBesideAStalledClient(bool window) {
    ProgramOnJack p;
    START_PROGRAM_ON_JACK(p, window);
    JackServer& server = p.server;
    const std::uint16_t port = p.port;

    // The tone is set before the peer's process thread starts.
    JackPeer peer;
    peer.source = [&peer](int, long t) {
        return 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(t) / peer.rate));
    };
    ASSERT_TRUE(peer.open(server.name, 5.0));
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_"));
    peer.arm(0.1);

    // The client that asks and never reads, with a small receive buffer.
    const int stalledSession = newSession(port);
    ASSERT_GE(stalledSession, 0);
    const int stalled = webSocket(port, 4096);
    ASSERT_GE(stalled, 0);
    for (int i = 0; i < 200; ++i)
        webtest::sendAll(stalled, webtest::maskedFrame(0x81, waveRequest(stalledSession, 4000, i == 0)));

    struct Page {
        int session = -1;
        int fd = -1;
        int answers = 0;
        double slowest = 0.0;
    };
    Page pages[2];
    for (Page& p : pages) {
        p.session = newSession(port);
        p.fd = webSocket(port, 0);
        ASSERT_GE(p.session, 0);
        ASSERT_GE(p.fd, 0);
    }
    const int widths[] = {300, 900, 2000, 4500, 9000, 16000};
    int request = 0;
    for (const auto until = Clock::now() + 20s; Clock::now() < until; ++request) {
        for (int i = 0; i < 2; ++i) {
            Page& p = pages[i];
            const auto asked = Clock::now();
            webtest::sendAll(p.fd, webtest::maskedFrame(
                                       0x81, waveRequest(p.session, widths[(request + 3 * i) % 6], request == 0)));
            const webtest::Frame reply = webtest::readFrame(p.fd);
            const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
            ASSERT_EQ(reply.first, 0x82) << "request " << request << " of page " << i << " after " << seconds << " s";
            ++p.answers;
            p.slowest = std::max(p.slowest, seconds);
        }
    }
    for (const Page& p : pages) {
        std::printf("page %d: %d answers, slowest %.3f s\n", static_cast<int>(&p - pages), p.answers, p.slowest);
        EXPECT_LT(p.slowest, 2.0);
        EXPECT_GT(p.answers, 20);
    }
    for (const Page& p : pages)
        ::close(p.fd);
    ::close(stalled);
    peer.close();

    expectCleanStop(p.program, p.home);
}

/// The body of the reply to GET `path` from the program on `port` (empty
/// without a "200 OK" reply).
std::string getOk(std::uint16_t port, const std::string& path) {
    const int fd = webtest::connectTo(port);
    if (fd < 0)
        return {};
    webtest::sendAll(fd, "GET " + path + " HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    const std::size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.0 200 OK", 0) != 0 || body == std::string::npos)
        return {};
    return reply.substr(body + 4);
}

/// A value given over the web as a page's "/json" request sends it.
std::string jsonSet(int session, int id, int value) {
    return "/json" + std::to_string(session) + "/%7B%22" + std::to_string(id) +
           "%22:%7B%22new_value%22:%22" + std::to_string(value) + "%22%7D%7D";
}

/// Seconds the operator's changes last (LUMIVOX_OPERATOR_SECONDS; CI takes the default).
int operatorSeconds(int fallback) {
    const char* text = std::getenv("LUMIVOX_OPERATOR_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : fallback;
}

// An operator at work: every 0.1 s one switch changes over the web (the
// dehummer and the declipper, whose states the warning popups read, and the
// time schedule, which the audio worker looks at every block to start or stop
// the scheduler thread), while 8 clients poll a page's values and displays.
// With `window` the program's window is open too (its passes run every
// frame), and the JACK server is killed `restarts` times under it (SIGKILL) and comes back.
// Every change and poll is answered, and the program ends cleanly without a
// sanitizer report.
void runWhileAnOperatorWorks(bool window, int restarts, int seconds) {
    ProgramOnJack p;
    START_PROGRAM_ON_JACK(p, window);
    JackServer& server = p.server;
    const std::string serverName = server.name;
    const std::uint16_t port = p.port;
    std::string why;
    const int session = newSession(port);
    ASSERT_GE(session, 0);
    constexpr int kPollers = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    std::atomic<int> failedPolls{0};
    // Each poller's longest wait from one answer (or its start) to the next.
    std::vector<Clock::duration> longestWait(kPollers, Clock::duration::zero());
    std::vector<std::thread> pollers;
    for (int i = 0; i < kPollers; ++i) {
        pollers.emplace_back([&, i] {
            const int session = newSession(port);
            auto last = Clock::now();
            for (int n = 0; !stop.load(); ++n) {
                const std::string reply = getOk(port, waveRequest(session, 300 + 100 * i, n == 0));
                ++(reply.empty() ? failedPolls : polls);
                const auto now = Clock::now();
                longestWait[i] = std::max(longestWait[i], now - last);
                last = now;
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    constexpr int kSwitches[] = {2868, 351, 6681}; // dehummer, declipper, time schedule
    int changes = 0;
    int refused = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    int restarted = 0;
    for (int n = 0; Clock::now() < end; ++n) {
        const int value = (n / 3) % 2 == 0 ? 1 : 0;
        // The reply gives the parameter's value after the change.
        const std::string reply = getOk(port, jsonSet(session, kSwitches[n % 3], value));
        const bool taken =
            reply.find("\"value\": \"" + std::to_string(value) + "\"") != std::string::npos;
        ++(taken ? changes : refused);
        // The server is killed at evenly spread times, and comes back at once.
        if (restarted < restarts &&
            Clock::now() - start > (restarted + 1) * (end - start) / (restarts + 1)) {
            server.crash();
            if (!server.start(44100, 512, why, 2, serverName)) {
                ADD_FAILURE() << "JACK did not start again: " << why;
                break;
            }
            ++restarted;
        }
        std::this_thread::sleep_until(start + (n + 1) * 100ms); // one change every 0.1 s
    }
    stop = true;
    for (std::thread& t : pollers)
        t.join();
    const Clock::duration longest = *std::max_element(longestWait.begin(), longestWait.end());
    std::printf("%d s: %d changes (%d refused), %d polls (%d failed), %d server restarts, "
                "longest wait for an answer %.2f s\n",
                seconds, changes, refused, polls.load(), failedPolls.load(), restarted,
                std::chrono::duration<double>(longest).count());
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(failedPolls.load(), 0);
    // Every poller keeps being answered, whatever the killed server and the
    // window's passes do: none waits 10 s for an answer (a plain build's
    // longest wait is about 1.7 s, while a killed server comes back). How
    // many answers a second each gets is the machine's speed (a plain build
    // about five, ThreadSanitizer's on a loaded machine under two), not this
    // test's.
    EXPECT_LT(longest, 10s);
    expectCleanStop(p.program, p.home);
}

} // namespace

TEST(StalledClientProgram, WebDisplaysKeepComingBesideAClientThatNeverReads) {
    runBesideAStalledClient(false);
}

TEST(StalledClientProgram, WebAndWindowDisplaysKeepComingBesideAClientThatNeverReads) {
    runBesideAStalledClient(true);
}

#endif
TEST(OperatorProgram, SettingsChangedOverTheWebWhileEightClientsPoll) {
    runWhileAnOperatorWorks(false, 0, operatorSeconds(12));
}

TEST(OperatorProgram, TheWindowOpenWhileTheWebChangesSettingsAndTheServerRestarts) {
    runWhileAnOperatorWorks(true, 3, operatorSeconds(15));
}
