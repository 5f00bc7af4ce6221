// The web interface in a real browser: the processor as an operator runs it
// (`lumivox --no-gui`, the web interface switched on in its settings file)
// and Debian's Chromium driven through playwright-core
// (tests/web/browser/roundtrip.js). Every process is started and stopped by
// the test, by PID. When it may, the run takes a network namespace of its
// own (loopback only, with multicast on it), so its port and its peers are
// its own.

#include "support/PeerSkip.h"
#include "WebClient.h"
#include "audio_io/ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr const char* kPrivateRun = "LUMIVOX_WEB_PRIVATE_RUN";

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

/// A child process with its output in a file, ended with the test whatever way it ends.
class Child {
public:
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log) {
        log_ = log;
        testsupport::ChildProcess::Options options;
        options.argv = argv;
        options.env = testsupport::environmentWith(env);
        options.outputFile = log.string();
        return process_.start(options);
    }
    std::string output() const { return readFile(log_); }
    /// Waits for the end (at most `limit`); the exit code, or -1 when it had to be stopped.
    int wait(std::chrono::milliseconds limit) {
        if (process_.waitFor(limit))
            return process_.exitCode();
        process_.stop();
        return -1;
    }

private:
    std::filesystem::path log_;
    testsupport::ChildProcess process_;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace

/// The processor as an operator runs it, with the web interface on, and a
/// browser script driven against it. Each test runs again inside network
/// namespaces of its own when it may.
class WebBrowser : public ::testing::Test {
protected:
    /// False when the test is not to go on here: skipped, or run again inside
    /// namespaces of its own (whose result is then this test's).
    bool runHere() {
        if (kSanitized) {
            skipReason = "a browser run end to end, not under the sanitizers";
            return false;
        }
        if (!onPath("chromium") || !onPath("node") || !std::filesystem::exists(source / "node_modules" / "playwright-core")) {
            skipReason = "needs chromium, node and playwright-core (npm ci)";
            peerMissing = true;
            return false;
        }
        if (std::getenv(kPrivateRun) != nullptr || geteuid() != 0 || !onPath("unshare")) {
            return true;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        testsupport::TempDir dir;
        Child inner;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        EXPECT_TRUE(inner.start({"unshare", "-n", "sh", "-c", "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && exec \"$@\"", "sh", self,
                                 "--gtest_filter=" + filter},
                                {std::string(kPrivateRun) + "=1"}, dir.file("inner.log")));
        const int rc = inner.wait(300s);
        const std::string out = inner.output();
        if (out.find("[  SKIPPED ]") != std::string::npos && rc == 0) {
            skipReason = out;
            return false;
        }
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return false;
    }

    /// Starts the program with the web interface on a free port: switched on
    /// in its settings file, or (`byCommandLine`) switched off there and
    /// run by the -p option.
    void startProgram(bool byCommandLine = false, const std::vector<std::string>& more = {}) {
        port = webtest::freePort();
        {
            std::ofstream settings(program.home() / ".lumivox.rc");
            if (byCommandLine) {
                settings << "[Lumivox Configuration]\nEnable web interface=0\n";
            } else {
                settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
            }
        }
        std::vector<std::string> arguments =
            byCommandLine ? std::vector<std::string>{"-p", std::to_string(port)} : std::vector<std::string>{};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}, arguments));
        ASSERT_TRUE(program.waitFor("Web interface listening on port " + std::to_string(port), 60s))
            << program.output();
    }

    /// Runs tests/web/browser/`script` against the program; its steps by name.
    /// Screenshots are kept beside the program, in the build folder.
    /// `onStep` is called with each step's name as it comes; `extra` goes after the script's arguments.
    std::map<std::string, std::string> runScript(const char* script,
                                                 const std::function<void(const std::string&)>& onStep = {},
                                                 const std::string& extra = "") {
        std::filesystem::create_directories(artifacts);
        Child browser;
        std::vector<std::string> argv{"node", (source / "tests" / "web" / "browser" / script).string(),
                                      "http://127.0.0.1:" + std::to_string(port), artifacts.string(),
                                      work.path().string()};
        if (!extra.empty()) {
            argv.push_back(extra);
        }
        EXPECT_TRUE(browser.start(argv,
                                  {"NODE_PATH=" + (source / "node_modules").string(), "PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1"},
                                  work.file("browser.log")));
        std::map<std::string, std::string> detail;
        const auto until = std::chrono::steady_clock::now() + 180s;
        std::size_t seen = 0;
        while (std::chrono::steady_clock::now() < until) {
            const std::string out = browser.output();
            std::size_t line;
            while ((line = out.find('\n', seen)) != std::string::npos) {
                const std::string text = out.substr(seen, line - seen);
                seen = line + 1;
                if (text.rfind("STEP ", 0) == 0) {
                    const std::string rest = text.substr(5);
                    const std::string name = rest.substr(0, rest.find(' '));
                    detail[name] = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
                    if (onStep) {
                        onStep(name);
                    }
                }
            }
            if (out.find("DONE\n") != std::string::npos || out.find("FAIL ") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(browser.wait(30s), 0) << browser.output();
        steps = browser.output();
        EXPECT_NE(steps.find("DONE\n"), std::string::npos) << steps;
        return detail;
    }

    const std::filesystem::path source{LUMIVOX_SOURCE_DIR};
    const std::filesystem::path artifacts =
        std::filesystem::path(LUMIVOX_BINARY).parent_path() / "test-artifacts" / "web";
    std::string skipReason;
    bool peerMissing = false;
    std::uint16_t port = 0;
    ProgramRun program;
    testsupport::TempDir work;
    std::string steps;
};

#define LUMIVOX_BROWSER_RUN_HERE()                                                                                     \
    do {                                                                                                               \
        if (!runHere()) {                                                                                              \
            if (peerMissing) {                                                                                         \
                PEER_UNAVAILABLE(skipReason);                                                                          \
            } else if (!skipReason.empty()) {                                                                          \
                GTEST_SKIP() << skipReason;                                                                            \
            }                                                                                                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

TEST_F(WebBrowser, SettingsAndValuesRoundTripThroughChromium) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("roundtrip.js");
    // The page's last change (the upload) came just before its script ended.
    const auto lastChange = std::chrono::steady_clock::now();
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(artifacts / "index.png"));

    SCOPED_TRACE(steps);
    // The normal output starts at full volume.
    EXPECT_EQ(detail["loaded"].rfind("0.00 dB (100.0%)", 0), 0u) << detail["loaded"];
    // The page opened from the navigator, a value typed into it, the page
    // reopened from its address.
    EXPECT_EQ(detail["navigated"], "Normal Output");
    EXPECT_EQ(detail["typed"].rfind("-6.0", 0), 0u) << detail["typed"];
    EXPECT_EQ(detail["reopened"], "Normal Output");
    EXPECT_LE(std::stol(detail["second"].empty() ? "99999" : detail["second"]), 1000) << "ms for the second session";
    EXPECT_EQ(detail["uploaded"], "200");
    EXPECT_NE(detail["loaded-page"].find("\"upload.qks\""), std::string::npos) << detail["loaded-page"];
    EXPECT_EQ(detail["back"], "Normal Output");

    // The download: a dated name, the whole settings with the volume at 1.
    const std::filesystem::path downloaded(detail["downloaded"]);
    EXPECT_TRUE(std::regex_match(downloaded.filename().string(),
                                 std::regex(".*_-_.*_-_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.qks")))
        << downloaded;
    const std::string file = readFile(downloaded);
    const std::size_t section = file.find("[Soundcard - Normal output]");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(file.find("\nVolume=1\n", section), std::string::npos);

    // The uploaded file is live: the value reads back over the value protocol.
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%22509%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
    const std::string live = webtest::readAll(fd);
    ::close(fd);
    EXPECT_NE(live.find("\"509\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"0.500000\""),
              std::string::npos)
        << live;

    // The autosave: a minute after the page's last change the program writes
    // its settings file, while it runs, and says so once.
    const std::string rc = (program.home() / ".lumivox.rc").string();
    const std::string wrote = "Wrote settings to " + rc + "\n";
    ASSERT_TRUE(program.waitFor(wrote, 90s)) << program.output();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastChange).count();
    EXPECT_GT(waited, 55.0) << "s from the page's last change to the autosave";
    EXPECT_LT(waited, 70.0) << "s from the page's last change to the autosave";
    const std::string saved = readFile(rc);
    const std::size_t normal = saved.find("[Soundcard - Normal output]");
    ASSERT_NE(normal, std::string::npos);
    // The section with its last line's end (another section may follow it).
    const std::size_t next = saved.find("\n[", normal + 1);
    const std::string savedSection =
        saved.substr(normal, next == std::string::npos ? std::string::npos : next - normal + 1);
    EXPECT_NE(savedSection.find("\nVolume=0.5\n"), std::string::npos) << savedSection;

    // Nothing changed since: the end of the program writes nothing more.
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
    const std::string output = program.output();
    const std::size_t first = output.find(wrote);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find("Wrote settings to ", first + 1), std::string::npos) << output;
}

// The classic frames: the menu opens down to a page, a choice changed in the
// settings frame is the processor's (another session's modern page reads it,
// the frame shows it after a reload), and a page of sliders draws each one
// filled to its value and each group heading apart.
TEST_F(WebBrowser, TheClassicFramesChangeWhatTheModernPageShows) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("classic.js");
    SCOPED_TRACE(steps);
    EXPECT_NE(detail["menu"].find("I/O/Sound cards/"), std::string::npos) << detail["menu"];
    EXPECT_NE(detail["menu"].find("/Normal Output/"), std::string::npos) << detail["menu"];
    EXPECT_EQ(detail["before"], "Auto");
    EXPECT_EQ(detail["modern"], "Off");
    EXPECT_EQ(detail["reloaded"], "Off");
    // Every slider's bar over its back, filled to its value.
    EXPECT_NE(detail["sliders"].find(" sliders, 0 off their value"), std::string::npos)
        << detail["sliders"];
    EXPECT_EQ(detail["sliders"].rfind("0 sliders", 0), std::string::npos) << detail["sliders"];
    EXPECT_NE(detail["headings"].find(" headings, 0 overlapping"), std::string::npos)
        << detail["headings"];
    EXPECT_EQ(detail["headings"].rfind("0 headings", 0), std::string::npos) << detail["headings"];
    EXPECT_EQ(detail["problems"], "0");
    EXPECT_TRUE(std::filesystem::exists(artifacts / "classic.png"));
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// A switch whose label names the opposite of its setting: "Hide CPU heavy
// monitoring" over the setting that shows the heavy displays (on at a first
// start) is drawn off and says NO; a click hides them, another session draws
// it on, and the settings file the program writes at its end has the
// displays hidden.
TEST_F(WebBrowser, ASwitchShownInvertedDrawsAndSetsTheOppositeOfItsSetting) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("inverted.js");
    SCOPED_TRACE(steps);
    EXPECT_EQ(detail["before"], "unchecked \"Hide CPU heavy monitoringNO\"");
    EXPECT_EQ(detail["settled"], "unchecked");
    EXPECT_EQ(detail["other"], "checked \"Hide CPU heavy monitoringYES\"");
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
    const std::string saved = readFile(program.home() / ".lumivox.rc");
    EXPECT_NE(saved.find("\nCPU usage - Show GUI elements that are CPU heavy=0\n"), std::string::npos) << saved;
}

// The codec's stream key from its page: a malformed key is refused with the
// reason beside the button pressed (and on the program's output), the entry
// keeping what was typed; a valid one, typed to the entry's full 32
// characters, is taken without a word and empties it.
TEST_F(WebBrowser, AStreamKeyRefusedSaysWhyBesideItsButton) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("streamkey.js");
    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    const char* reason = "Stream key not activated: a key is 32 hexadecimal digits";
    EXPECT_EQ(detail["refused"], '"' + std::string(reason) + '"');
    // The masked entry keeps the text typed, where a taken key empties it;
    // so does the page drawn again, with the reason beside the button.
    const std::string typed = "\"0011223344556677\"";
    EXPECT_EQ(detail["kept"], typed);
    EXPECT_EQ(detail["redrawn"], "[" + typed + ",\"" + reason + "\"]");
    EXPECT_EQ(detail["taken"], "\"\"");
    EXPECT_EQ(detail["emptied"], "\"\"");
    const std::string output = program.output();
    const std::size_t said = output.find(reason);
    EXPECT_NE(said, std::string::npos) << output;
    EXPECT_EQ(output.find(reason, said + 1), std::string::npos) << "the valid key is not refused\n" << output;
}

// The pages as the window draws them, in the browser: lines of controls
// that belong together, a toggle page over its page, the overview of
// meters whose groups take the columns their headers ask for and whose menu
// titles lead to their blocks' pages, and the navigator
// following the listing: the equaliser's page leaves it when the equaliser
// moves between the multibands and comes back when it moves before them;
// a list group adds and deletes its items, and adds none at its maximum.
TEST_F(WebBrowser, ThePagesDrawTheLayoutsGroupsTogglePagesAndOverviewAndFollowTheListing) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("structure.js");
    SCOPED_TRACE(steps);
    EXPECT_EQ(detail["simple"], "11 12 4048") << "the noise gate's on, difference and hear switches";
    EXPECT_EQ(detail["scaled"], "10333 10614") << "a band meter over the noise gate's scale";
    EXPECT_EQ(detail["checkbox"], "2862 2863 \"\"") << "the check box without a label, then its frequency";
    const std::string toggle = detail["toggle"];
    EXPECT_GE(std::atoi(toggle.c_str()), 10) << toggle << ": the processing blocks' on switches";
    EXPECT_NE(toggle.find("Quick Adjust"), std::string::npos) << toggle << ": over the Quick Adjust page";
    EXPECT_EQ(detail["closed"], "0");
    std::istringstream overview(detail["overview"]);
    int bars = 0, meters = 0;
    overview >> bars >> meters;
    EXPECT_GE(bars, 2) << detail["overview"];
    EXPECT_GE(meters, 10) << detail["overview"];
    EXPECT_NE(detail["overview"].find("Overview"), std::string::npos) << detail["overview"];
    // Every group shares its row by the column count its header answers and
    // reserves the width it answers: the levels' eighteen bars, the
    // clipper's three, the second multiband's band count (seven by default)
    // beside its scale's 7 px (the level scale is on).
    std::map<int, int> columnsOf, reservedOf;
    std::istringstream groups(detail["groups"]);
    for (std::string g; groups >> g;) {
        int header = 0, columns = 0, reserved = 0, width = 0;
        double grow = 0;
        ASSERT_EQ(std::sscanf(g.c_str(), "%d:%d:%lf:%dpx:%d", &header, &columns, &grow, &reserved, &width), 5)
            << g;
        EXPECT_EQ(grow, columns) << g;
        EXPECT_GT(width, 0) << g;
        columnsOf[header] = columns;
        reservedOf[header] = reserved;
    }
    std::printf("overview groups (header:columns:grow:basis:width px) %s\n", detail["groups"].c_str());
    EXPECT_EQ(columnsOf[10330], 18) << detail["groups"];
    EXPECT_EQ(columnsOf[10353], 3) << detail["groups"];
    EXPECT_EQ(columnsOf[10826], 7) << detail["groups"];
    EXPECT_EQ(reservedOf[10826], 7) << detail["groups"];
    EXPECT_EQ(detail["linked"], "Noise gate");
    EXPECT_EQ(detail["listed"], "1");
    EXPECT_EQ(detail["unlisted"], "0");
    EXPECT_EQ(detail["relisted"], "1");
    EXPECT_EQ(detail["opened"], "Equalizer");
    EXPECT_EQ(detail["items"], "1 ii") << "one entry, not deletable at the list's minimum; no adding while off";
    EXPECT_EQ(detail["headers"], "|Time|File|Test|Active");
    EXPECT_EQ(detail["usable"], "1 iA") << "the schedule switched on: an entry may be added";
    EXPECT_EQ(detail["added"], "2 AAA");
    EXPECT_EQ(detail["deleted"], "1 iA mon 10:30") << "the second entry moved up into the first row";
    EXPECT_EQ(detail["eleven"], "11 " + std::string(12, 'A'));
    EXPECT_EQ(detail["full"], "12 " + std::string(12, 'A') + "i") << "no adding at the list's maximum";
    EXPECT_EQ(detail["below"], "11 " + std::string(12, 'A')) << "one delete makes adding usable again";
    EXPECT_TRUE(std::filesystem::exists(artifacts / "structure-overview.png"));
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// Run by -p while its settings have it off, the web interface says so on
// its own settings page, whose switch still shows the settings' value.
TEST_F(WebBrowser, TheWebInterfacePageSaysWhenTheCommandLineRunsIt) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram(true);
    std::map<std::string, std::string> detail = runScript("origin.js");
    SCOPED_TRACE(steps);
    const std::string p = std::to_string(port);
    EXPECT_NE(detail["note"].find("runs on port " + p + " because the processor was started with -p/--port " + p),
              std::string::npos)
        << detail["note"];
    EXPECT_EQ(detail["switch"], "NO");
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

namespace {

/// The level in dB of `samples` from `from` for `count` frames (RMS).
double levelDb(const std::vector<float>& samples, long from, long count) {
    double sum = 0;
    long n = 0;
    for (long i = std::max(0L, from); i < from + count && i < static_cast<long>(samples.size()); ++i, ++n) {
        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
    }
    return n > 0 ? 10.0 * std::log10(std::max(sum / static_cast<double>(n), 1e-20)) : -200.0;
}

/// The output's level just before and just after a step of `stepDb` that
/// happens between `from` and `to`: the step is found where the level first
/// falls (or rises) half-way, so the processing's own slow gain changes over
/// the seconds around it stay out of the comparison. Without such a step the
/// levels at both ends are returned.
std::pair<double, double> levelsAroundStep(const std::vector<float>& samples, long from, long to, long rate,
                                           double stepDb) {
    const long window = rate / 20;
    const double start = levelDb(samples, from, rate / 2);
    for (long at = from + rate / 2; at + window <= to; at += window) {
        const double level = levelDb(samples, at, window);
        if (stepDb < 0 ? level < start + stepDb / 2 : level > start + stepDb / 2) {
            return { levelDb(samples, at - rate / 2, rate * 2 / 5), levelDb(samples, at + rate * 3 / 5, rate * 2 / 5) };
        }
    }
    return { start, levelDb(samples, to - rate, rate) };
}

} // namespace

// The pages as a control surface, with the processor playing a tone through
// a JACK dummy server: a slider dragged on Quick Adjust and on the Normal
// Output page moves in a second browser and changes the output; the main
// input switches through its drop-down; a wrong value gets a message; an
// open page sends no plain update request beside its WebSocket, which feeds
// its displays, and nothing fails, while a browser without WebSocket polls;
// an unknown address is not found; a 390 px screen shows every Quick Adjust
// control.
TEST_F(WebBrowser, SlidersDropDownsAndAPhoneScreenDriveTheLiveProcessor) {
    LUMIVOX_BROWSER_RUN_HERE();
    JackServer server;
    std::string why;
    if (!server.start(44100, 512, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    startProgram();
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    // Quick Adjust's loudness works on the extra loudness: switch that on.
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%22539%22:%7B%22new_value%22:%221%22%7D%7D HTTP/1.0\r\n\r\n");
    ASSERT_NE(webtest::readAll(fd).find("\"539\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\""),
              std::string::npos);
    ::close(fd);

    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, 240.0));
    peer.source = [&peer](int, long t) {
        return 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    std::map<std::string, long> at;
    std::map<std::string, std::size_t> outputAt;
    const bool ownNetwork = std::getenv(kPrivateRun) != nullptr;
    std::map<std::string, std::string> detail = runScript(
        "controls.js",
        [&](const std::string& name) {
            at[name] = peer.recorded();
            outputAt[name] = program.output().size();
        },
        ownNetwork ? "yes" : "");
    peer.close();
    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);

    // Levels at the processor's output: a second before and after each drag.
    const long second = peer.rate;
    const std::vector<float>& out = peer.capture[0];
    const double quickBefore = levelDb(out, at["quick-before"], second);
    const double quickAfter = levelDb(out, at["quick-measured"] - second, second);
    const double shown = std::atof(detail["volume-down"].c_str());
    const auto [full, down] = levelsAroundStep(out, at["volume-full"], at["volume-measured"], second, shown);
    std::printf("quick adjust %s: output %.2f -> %.2f dB; volume %s: output %.2f -> %.2f dB (%.2f dB)\n",
                detail["quick"].c_str(), quickBefore, quickAfter, detail["volume-down"].c_str(), full, down,
                down - full);
    EXPECT_GT(full, -40.0) << "the tone reaches the output";
    // A click at 30 % of the track is 30 % of the volume's scale, -100 dB
    // (off) to 0 dB: -70 dB, with the knob where it was clicked; the
    // output falls by what the slider shows.
    const std::string volume = detail["volume-down"];
    EXPECT_NEAR(shown, -70.0, 0.5) << volume;
    EXPECT_NEAR(std::atof(volume.substr(volume.rfind('|') + 1).c_str()), 0.3, 0.005) << volume;
    EXPECT_NEAR(down - full, shown, 1.0);
    EXPECT_GT(std::fabs(quickAfter - quickBefore), 0.2) << "the loudness changes the output";

    // Both drags reached the second browser within a second.
    std::istringstream quick(detail["quick"]);
    std::string from, to;
    long quickMs = 99999;
    quick >> from >> to >> quickMs;
    EXPECT_NE(from, to);
    EXPECT_LE(quickMs, 1000);
    EXPECT_LE(std::atol(volume.substr(volume.find('|') + 1).c_str()), 1000) << volume;
    EXPECT_NE(detail["refused"].find("is not a number"), std::string::npos) << detail["refused"];
    // A typed value with its unit (and a typographic minus) is taken; one
    // outside the range is refused, saying why, and the value stays.
    EXPECT_EQ(detail["typed"].rfind("-2.00 dB", 0), 0u) << detail["typed"];
    EXPECT_NE(detail["typed-refused"].find("-6 dB is outside what this setting takes: it is -2.00 dB"),
              std::string::npos)
        << detail["typed-refused"];
    EXPECT_EQ(detail["typed-above"].rfind("10 is outside what this setting takes: it is -2.00 dB", 0), 0u)
        << detail["typed-above"];
    EXPECT_EQ(detail["typed-below"].rfind("-99 is outside what this setting takes: it is -2.00 dB", 0), 0u)
        << detail["typed-below"];

    // Each key from 30 % of the volume's 10,000 steps: the arrows a normal
    // step (10) their way, Page Up/Down a coarse one (100), Home and End the ends.
    struct KeyMove {
        const char* key;
        double delta;    // change of the knob's position, or
        double absolute; // where it ends (-1: a change)
    };
    const KeyMove moves[] = {
        {"ArrowUp", 0.001, -1},   {"ArrowDown", -0.001, -1}, {"ArrowRight", 0.001, -1}, {"ArrowLeft", -0.001, -1},
        {"PageUp", 0.01, -1},     {"PageDown", -0.01, -1},   {"Home", 0, 0.0},          {"End", 0, 1.0},
    };
    std::istringstream keys(detail["keys"]);
    double position = 0.3;
    for (const KeyMove& m : moves) {
        std::string word;
        keys >> word;
        SCOPED_TRACE(detail["keys"]);
        ASSERT_EQ(word.substr(0, word.find(':')), m.key);
        const double now = std::atof(word.substr(word.find(':') + 1).c_str());
        if (m.absolute >= 0) {
            EXPECT_NEAR(now, m.absolute, 1e-4) << m.key;
        } else {
            EXPECT_NEAR(now - position, m.delta, 2e-4) << m.key;
        }
        position = now;
    }
    EXPECT_EQ(detail["keys-end"].rfind("0.00 dB", 0), 0u) << detail["keys-end"];

    // The input switched to the chosen network input (silent: nothing sends
    // to it) and back to the sound card (the tone again).
    if (ownNetwork) {
        const std::string input = detail["input"];
        EXPECT_NE(input.find(" -> "), std::string::npos) << input;
        const std::string output = program.output();
        EXPECT_NE(output.find("Network input opened", outputAt["quick"]), std::string::npos) << output;
        const double network = levelDb(out, at["input"] + second, second);
        const double back = levelDb(out, at["input-measured"] - second, second);
        std::printf("input %s: output %.2f dB, back on the sound card %.2f dB\n", input.c_str(), network, back);
        EXPECT_LT(network, back - 30.0) << "the chosen input carries the output";
        EXPECT_GT(back, -40.0);
    }

    // Ten seconds open: no plain update request, nothing failed, the
    // displays fed over the WebSocket about ten times a second.
    std::istringstream open(detail["open"]);
    int updates = -1, total = -1, problems = -1, socketUpdates = -1, columns = -1;
    open >> updates >> total >> problems >> socketUpdates >> columns;
    EXPECT_EQ(total, 0) << "plain update requests beside the WebSocket";
    EXPECT_EQ(problems, 0);
    EXPECT_GE(socketUpdates, 50) << "update replies over the WebSocket in 10 s";
    EXPECT_GE(columns, 300) << "the input waveform drawn";
    EXPECT_EQ(detail["icon"].rfind("200 image/x-icon ", 0), 0u) << detail["icon"];
    EXPECT_GT(std::atoi(detail["icon"].substr(detail["icon"].rfind(' ') + 1).c_str()), 0) << detail["icon"];
    // Without WebSocket the page polls, and draws the same.
    std::istringstream polled(detail["polled"]);
    int polls = -1, polledSocket = -1, polledColumns = -1, polledProblems = -1;
    polled >> polls >> polledSocket >> polledColumns >> polledProblems;
    EXPECT_GE(polls, 15) << "plain update requests in 3 s without WebSocket";
    EXPECT_EQ(polledSocket, 0);
    EXPECT_GE(polledColumns, 300);
    EXPECT_EQ(polledProblems, 0);
    EXPECT_EQ(detail["missing"], "404 Page not found");
    // Six more browsers beside the three open: every one fed, those beyond
    // the eight WebSocket places by polling, and nothing failed.
    std::istringstream crowd(detail["crowd"]);
    int fed = -1, polling = -1, crowdProblems = -1;
    crowd >> fed >> polling >> crowdProblems;
    EXPECT_EQ(fed + polling, 6) << detail["crowd"];
    EXPECT_GE(polling, 1) << detail["crowd"];
    EXPECT_EQ(crowdProblems, 0) << detail["crowd"];
    std::printf("10 s open: %d update replies over the WebSocket, %d plain update requests, %d problems; "
                "without WebSocket %d plain update requests in 3 s; six more browsers: %d on a WebSocket, "
                "%d polling, %d problems\n",
                socketUpdates, total, problems, polls, fed, polling, crowdProblems);
    // A 390 px screen: no sideways scrolling, every control within it, the tree folded.
    std::istringstream phone(detail["phone"]);
    int width = 0, scrolled = 0, controls = 0, outside = -1, covered = -1;
    std::string tree;
    phone >> width >> scrolled >> controls >> outside >> tree >> covered;
    EXPECT_EQ(width, 390);
    EXPECT_LE(scrolled, width) << "the page scrolls sideways";
    EXPECT_GE(controls, 10);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(covered, 0) << detail["phone"] << ": controls covered where they are drawn";
    std::printf("390 px screen: page %d px wide, %d controls, %d outside the screen, %d covered\n", scrolled,
                controls, outside, covered);
    EXPECT_EQ(tree, "none");
    EXPECT_EQ(detail["tree"], "block");
    EXPECT_EQ(detail["folded"], "none");
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}
#endif

// "Potential issues" names only what holds: nothing with the noise gate and
// the dehummers off; the dehummer's message, its text whole, while the
// dehummer learns continuously; gone again after its button.
TEST_F(WebBrowser, PotentialIssuesNameOnlyWhatHolds) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("issues.js");
    SCOPED_TRACE(steps);
    EXPECT_EQ(detail["quiet"], "[]");
    EXPECT_EQ(detail["raised"],
              "[[\"Dehummer Continuous Learning is enabled\",\"Continuous Learning constantly adjusts what it "
              "removes based on recent input. This is useful for example to remove the sound of a driving car "
              "from speech, and to some extent to remove reverb, but it sounds really bad on music. It can also "
              "use a lot of CPU processing power.\"]]");
    EXPECT_EQ(detail["cleared"], "[]");
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// In FM mode the page keeps the normal layout under its own colours: the
// navigator a column beside the page, without bullets, and switches drawn.
TEST_F(WebBrowser, TheFmModePageKeepsTheNormalLayout) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram(false, {"--hvd"});
    std::map<std::string, std::string> detail = runScript("fmlayout.js");
    SCOPED_TRACE(steps);
    EXPECT_NE(detail["layout"].find("\"beside\":true"), std::string::npos);
    EXPECT_NE(detail["layout"].find("\"bullets\":\"none\""), std::string::npos);
    EXPECT_NE(detail["layout"].find("\"background\":\"rgb(255, 255, 255)\""), std::string::npos)
        << "the FM colours";
    EXPECT_NE(detail["switch"].find("\"appearance\":\"none\""), std::string::npos);
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// The preset bar names the preset on air after every step an operator takes
// in the web client: two presets saved as new ones from the presets browser,
// the first loaded back from its list into the processing settings, the
// settings downloaded, another preset loaded, the download uploaded again.
TEST_F(WebBrowser, ThePresetBarNamesThePresetOnAirAfterEverySaveLoadExportAndUpload) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("presetbar.js");
    SCOPED_TRACE(steps);
    const auto bar = [](const std::string& name) { return name + " | " + name + " | " + name; };
    EXPECT_EQ(detail["start"], bar("Current settings"));
    EXPECT_EQ(detail["saved"], bar("Evening talk"));
    EXPECT_EQ(detail["saved-whole"], bar("Newcomer loud"));
    EXPECT_NE(detail["listed"].find("Evening talk"), std::string::npos) << detail["listed"];
    EXPECT_NE(detail["listed"].find("Newcomer loud"), std::string::npos) << detail["listed"];
    EXPECT_EQ(detail["loaded"], bar("Evening talk"))
        << "a processing preset loaded over a whole one";
    EXPECT_EQ(detail["exported"], bar("Evening talk"));
    EXPECT_EQ(detail["other"], bar("Default processing"));
    EXPECT_EQ(detail["uploaded"], "200 " + bar("Evening talk"))
        << "the settings downloaded while it was on air";
    EXPECT_EQ(detail["second"], bar("Evening talk")) << "another session's bar";
    std::istringstream phone(detail["phone"]);
    int scrolled = -1, controls = -1, outside = -1;
    phone >> scrolled >> controls >> outside;
    EXPECT_LE(scrolled, 390) << detail["phone"] << ": the page scrolls sideways";
    EXPECT_GE(controls, 10) << detail["phone"];
    EXPECT_EQ(outside, 0) << detail["phone"] << ": controls off the 390 px screen";
    // Both presets are files of the presets folder.
    int stored = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(program.home()))
        if (f.path().extension() == ".qks" &&
            f.path().filename().string().find("Night_shift_-_") == 0)
            ++stored;
    EXPECT_EQ(stored, 2);
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// The AGC page: the lone check box of "Stereo processing" (its partner
// hidden while the matrix mode is off) says what it is, and each level meter
// shown has its scale, none left over from a hidden meter.
TEST_F(WebBrowser, TheAgcPageLabelsItsLoneCheckBoxAndScalesOnlyItsShownMeters) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("agcpage.js");
    SCOPED_TRACE(steps);
    for (const char* width : {"1280", "390"}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(detail[std::string("stereo-") + width], "[\"Matrix mode\"]");
        std::istringstream levels(detail[std::string("levels-") + width]);
        int meters = -1, scales = -1;
        std::string word;
        levels >> meters >> word >> scales;
        EXPECT_GE(meters, 1);
        EXPECT_EQ(scales, meters) << detail[std::string("levels-") + width];
    }
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

// The equaliser's graph names its decades and its level lines, at 1280 and
// 390 px, and writes nothing over the middle of its curve.
TEST_F(WebBrowser, TheEqualiserGraphNamesItsFrequenciesAndLevels) {
    LUMIVOX_BROWSER_RUN_HERE();
    startProgram();
    std::map<std::string, std::string> detail = runScript("eqgraph.js");
    SCOPED_TRACE(steps);
    for (const char* width : {"1280", "390"}) {
        SCOPED_TRACE(width);
        const std::string seen = detail[std::string("labels-") + width];
        // Written pixels in each label's place: 100 Hz, 1 kHz, 10 kHz; +6, 0, -6 dB.
        int decades[3] = {-1, -1, -1}, levels[3] = {-1, -1, -1}, middle = -1;
        ASSERT_EQ(std::sscanf(seen.c_str(),
                              "{\"decades\":[%d,%d,%d],\"levels\":[%d,%d,%d],\"middle\":%d}",
                              &decades[0], &decades[1], &decades[2], &levels[0], &levels[1],
                              &levels[2], &middle),
                  7)
            << seen;
        for (int n : decades)
            EXPECT_GT(n, 0) << seen;
        for (int n : levels)
            EXPECT_GT(n, 0) << seen;
        EXPECT_EQ(middle, 0) << seen;
    }
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}
