// The real program: started headless, stopped the way an operator stops a
// service, checked for its exit code and the order of what it printed.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The program running in `home` (also its working folder, without DISPLAY),
/// with its standard output and error read through pipes. With the rights to
/// do so it runs in a network namespace of its own, so that the stream
/// announcement listener the factory settings start joins no multicast group
/// on the machine's interfaces.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::string& home) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        testsupport::ChildProcess::Options options;
        options.argv = {LUMIVOX_BINARY};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = testsupport::environmentWith({"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + home},
                                                   true);
        options.outputFd = out[1];
        options.errorFd = err[1];
        options.directory = home;
        options.ownNetwork = true;
        started_ = process_.start(options);
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }

    ~Program() {
        process_.stop();
        if (outFd_ >= 0) {
            close(outFd_);
        }
        if (errFd_ >= 0) {
            close(errFd_);
        }
    }

    bool started() const { return started_; }

    /// Reads until standard output holds `text` or `timeout` passed.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (out.find(text) == std::string::npos) {
            if (Clock::now() >= deadline || !readSome(deadline)) {
                return out.find(text) != std::string::npos;
            }
        }
        return true;
    }

    void signal(int number) { process_.signal(number); }
    pid_t pid() const { return process_.pid(); }

    /// Waits for the program to end; its exit code, or −1 on time-out or a crash.
    int waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            readSome(Clock::now() + std::chrono::milliseconds(50));
            if (!process_.running()) {
                while (readSome(Clock::now() + std::chrono::milliseconds(50))) {
                }
                const int code = process_.exitCode();
                return code >= 128 ? -1 : code;
            }
        }
        return -1;
    }

    /// Standard output split into lines.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
            result.push_back(out.substr(start, nl - start));
        }
        return result;
    }

    std::string out, err;

private:
    /// Reads what is available before `deadline`; false when nothing came.
    bool readSome(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::max<long>(0, left.count()))) <= 0) {
            return false;
        }
        bool got = false;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
                    got = true;
                }
            }
        }
        return got;
    }

    testsupport::ChildProcess process_;
    bool started_ = false;
    int outFd_ = -1;
    int errFd_ = -1;
};

/// Index of the first line that starts with `prefix`, −1 when none does.
int lineIndex(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(Program, StartsHeadlessSupervisesAndStopsCleanlyOnASignal) {
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string interfaceLine; // what it says about the interface
    };
    const Case cases[] = {
        {{"--no-gui"}, SIGTERM, "Disabling GUI because of --no-gui option"},
        {{"--no-gui"}, SIGINT, "Disabling GUI because of --no-gui option"},
        // Without a display the program says so and runs headless.
        {{}, SIGTERM, "No display found (DISPLAY is not set): running without GUI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interfaceLine + " / signal " + std::to_string(c.signal));
        testsupport::TempDir home;
        Program program(c.args, home.path().string());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitForOutput("Running\n", std::chrono::seconds(30)))
            << program.out << program.err;
        // A broken pipe (an audio server or a client gone while written to)
        // leaves it running; the stop signal after it still stops it cleanly.
        program.signal(SIGPIPE);
        program.signal(c.signal);
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.out << program.err;

        const std::vector<std::string> lines = program.lines();
        const std::vector<std::string> order = {
            "Korvan Lumivox ",
            c.interfaceLine,
            "Starting the sound-card layer",
            "Starting the audio workers",
            "Creating the processing instance",
            "No settings file found: loading the default presets 00110_Lumivox_-_Default_"
            "processing.qks and R0010_Lumivox_-_Default_clean-up.qks (the settings file is " +
                home.path().string() + "/.lumivox.rc)",
            "Warming up the processing with ",
            "Running",
            "Stop requested by signal " + std::to_string(c.signal),
            "Stopping the instance",
            "Stopping the sound-card layer",
            "Stopped",
        };
        int last = -1;
        for (const std::string& prefix : order) {
            const int at = lineIndex(lines, prefix);
            EXPECT_GT(at, last) << "\"" << prefix << "\" out of order in:\n" << program.out;
            last = at;
        }
        EXPECT_EQ(lines.back(), "Stopped");
        EXPECT_EQ(program.err.find("Unknown command line option"), std::string::npos);
    }
}

// One start line says what the FM route sends, by the settings the start
// loaded: a first start in HVD mode sends the stereo multiplex, a file with
// the transmitter off names its switch, the transmitter alone (the stereo
// encoder at its factory off) sends left and right, with RDS a mono
// multiplex, with the encoder the stereo one with its pilot; outside HVD mode
// the multiplex has no route.
TEST(Program, TheStartSaysWhatTheFmRouteSends) {
    struct Case {
        const char* name;
        const char* settings; // nullptr: a first start
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {"first start", nullptr, {"--no-gui", "--hvd"},
         "The FM multiplex goes out on the FM output's first channel: stereo with a 9.0 % pilot, "
         "RDS off, 50 us pre-emphasis; 100 % modulation is 0.707 of full scale; \"Encode RDS\" "
         "on the FM Transmitter page ([FM Transmitter] RDS encoder enabled=1) switches RDS on, "
         "once its \"PI code\" names the station\n"},
        {"transmitter off", "[FM Transmitter]\nEnabled=0\n", {"--no-gui", "--hvd"},
         "The FM transmitter is off: the FM output's two channels carry the processed left and "
         "right, not the multiplex; \"Enabled\" on the FM Transmitter page ([FM Transmitter] "
         "Enabled=1) switches it on\n"},
        {"transmitter alone", "[FM Transmitter]\nEnabled=1\n", {"--no-gui", "--hvd"},
         "The FM transmitter is on with the stereo encoder and RDS off: the FM output's two "
         "channels carry the processed left and right (50 us pre-emphasis), not a multiplex; "
         "\"Encode Stereo\" on the FM Transmitter page ([FM Transmitter] Stereo encoder "
         "enabled=1) makes the stereo multiplex\n"},
        {"transmitter and RDS", "[FM Transmitter]\nEnabled=1\nRDS encoder enabled=1\n",
         {"--no-gui", "--hvd"},
         "The FM multiplex goes out on the FM output's first channel in mono with RDS, no pilot: "
         "the stereo encoder is off (\"Encode Stereo\" on the FM Transmitter page, [FM "
         "Transmitter] Stereo encoder enabled=1); 50 us pre-emphasis; 100 % modulation is 0.707 "
         "of full scale\n"},
        {"stereo at 75 us, RDS on, output level -6 dB",
         "[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\nPilot signal volume=8.5\n"
         "Pre-emphasis time=75\nRDS encoder enabled=1\n[Direct soundcard access]\nVolume=0.5\n",
         {"--no-gui", "--hvd"},
         "The FM multiplex goes out on the FM output's first channel: stereo with a 8.5 % pilot, "
         "RDS on, 75 us pre-emphasis; 100 % modulation is 0.500 of full scale\n"},
        {"outside HVD mode", "[FM Transmitter]\nEnabled=1\n", {"--no-gui"},
         "The FM transmitter is on, but its stereo multiplex goes out in HVD mode only (start "
         "with --hvd): the outputs carry the processed left and right\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir home;
        if (c.settings != nullptr) {
            std::ofstream file(home.path() / ".lumivox.rc");
            file << c.settings;
        }
        Program program(c.args, home.path().string());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitForOutput("Running\n", std::chrono::seconds(30)))
            << program.out << program.err;
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.out << program.err;
        EXPECT_NE(program.out.find(c.line), std::string::npos) << program.out;
        // One line of them, whichever it is.
        std::size_t lines = 0;
        for (const char* opening : {"The FM transmitter is", "The FM multiplex goes out"})
            for (std::size_t at = program.out.find(opening); at != std::string::npos;
                 at = program.out.find(opening, at + 1))
                ++lines;
        EXPECT_EQ(lines, 1u) << program.out;
    }
}

// Mistakes in the settings file are each told on a line of their own at the
// start, and the file is left as it is until the program saves.
TEST(Program, MistakesInTheSettingsFileAreToldAndTheFileIsLeftAsItIs) {
    testsupport::TempDir home;
    const std::string content = "[Lumivox Configuration]\n"
                                "Port=512x\n"
                                "Small buttons=yes\n"
                                "Prot=8080\n"
                                "Enable web interface=0\n"
                                "[Lumivox Configuraton]\n"
                                "Whitelist=10.0.0.0/8\n"
                                "[Soundcard - Input\n"
                                "Sample rate=48000\n"
                                "[Lumivox Configuration]\n"
                                "Port=99999\n"
                                "[FM Transmitter]\n"
                                "Enabled=0\n"
                                "Ena";
    {
        std::ofstream file(home.path() / ".lumivox.rc", std::ios::binary);
        file << content;
    }
    Program program({"--no-gui"}, home.path().string());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput("Running\n", std::chrono::seconds(30)))
        << program.out << program.err;
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.out << program.err;
    EXPECT_NE(program.out.find("Settings read from " + home.path().string() + "/.lumivox.rc\n"),
              std::string::npos);
    const std::string told =
        "Settings line 2: [Lumivox Configuration] Port is given again at line 11, whose value is "
        "used: this one is ignored\n"
        "Settings line 3: [Lumivox Configuration] Small buttons=yes is not 0 or 1: off is used\n"
        "Settings line 4: [Lumivox Configuration] Prot: no such setting, ignored\n"
        "Settings line 6: [Lumivox Configuraton]: no such section, its 1 key is ignored\n"
        "Settings line 8: \"[Soundcard - Input\" is a broken section header (no \"]\"): the 1 key "
        "after it is ignored\n"
        "Settings line 11: [Lumivox Configuration] Port=99999 is outside 1 to 65535: 8080 is used\n"
        "The settings file ends mid-way, at line 14 in [FM Transmitter], as if cut short: the "
        "settings after it keep the values they had\n";
    EXPECT_NE(program.err.find(told), std::string::npos) << program.err;
    std::ifstream file(home.path() / ".lumivox.rc", std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
}

// A mistyped service line must fail the unit: the program says why and how it
// is used, and stops with 2 before it opens anything (the fresh HOME stays
// empty: no lock, settings or presets; no banner, no sound-card layer).
TEST(Program, MistakesOnTheCommandLineStopItBeforeAnythingOpens) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--bogus"}, "Unknown command line option: --bogus"},
        {{"--no-gui", "-x"}, "Unknown command line option: -x"},
        {{"--no-gui", "stray"}, "Unknown command line option: stray"},
        {{"--hvd=1"}, "Unknown command line option: --hvd=1"},
        {{"--no-gui", "-p"}, "Missing port number for -p / --port option"},
        {{"-p", "abc"}, "Invalid port number abc for -p / --port option: use 1 to 65535"},
        {{"-p", "0"}, "Invalid port number 0 for -p / --port option: use 1 to 65535"},
        {{"-p", "80800"}, "Invalid port number 80800 for -p / --port option: use 1 to 65535"},
        {{"-w", "notanip", "-p", "8090"},
         "Whitelist entry \"notanip\" refused: unexpected character\n"
         "No entry of the whitelist notanip for -w / --whitelist option is usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        testsupport::TempDir home;
        Program program(c.args, home.path().string());
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(10)), 2) << program.out << program.err;
        EXPECT_EQ(program.err,
                  c.reason + "\nUsage: lumivox [option]... (lumivox --help lists the options)\n");
        EXPECT_EQ(program.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    }
}

// -w with some entries refused: those are said and left out of what the web
// interface admits and prints.
TEST(Program, RefusedWhitelistEntriesAreNotListedAsAllowed) {
    testsupport::TempDir home;
    Program program({"--no-gui", "-p", "18377", "-w", "notanip,10.1.0.0/16"},
                    home.path().string());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput("Web interface listening on port 18377",
                                      std::chrono::seconds(30)))
        << program.out << program.err;
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.out << program.err;
    EXPECT_NE(program.out.find("(allowed: 10.1.0.0/16)\n"), std::string::npos) << program.out;
    EXPECT_EQ(program.out.find("notanip"), std::string::npos) << program.out;
    EXPECT_NE(program.err.find("Whitelist entry \"notanip\" refused: unexpected character: left "
                               "out of the -w / --whitelist list\n"),
              std::string::npos)
        << program.err;
}

// One processor per settings file: a second start on the same HOME names the
// first one's process and stops with 1; the lock goes with the first process
// however it ends, SIGKILL included.
TEST(Program, ASecondStartOnTheSameSettingsFileStopsAndNamesTheFirst) {
    testsupport::TempDir home;
    auto first = std::make_unique<Program>(std::vector<std::string>{"--no-gui"},
                                           home.path().string());
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(first->waitForOutput("Running\n", std::chrono::seconds(30)))
        << first->out << first->err;

    Program second({"--no-gui"}, home.path().string());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(10)), 1) << second.out << second.err;
    const std::string rc = home.path().string() + "/.lumivox.rc";
    EXPECT_EQ(second.err, "Lumivox is already running with the settings file " + rc +
                              " (process " + std::to_string(first->pid()) + " holds " + rc +
                              ".lock): not starting a second one\n");
    EXPECT_EQ(second.out.find("Starting the sound-card layer"), std::string::npos) << second.out;

    first->signal(SIGKILL);
    EXPECT_EQ(first->waitForExit(std::chrono::seconds(10)), -1);
    first.reset();

    Program third({"--no-gui"}, home.path().string());
    ASSERT_TRUE(third.started());
    ASSERT_TRUE(third.waitForOutput("Running\n", std::chrono::seconds(30)))
        << third.out << third.err;
    third.signal(SIGTERM);
    EXPECT_EQ(third.waitForExit(std::chrono::seconds(30)), 0) << third.out << third.err;
}

TEST(Program, HelpAndVersionPrintTheirTextAndOpenNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string starts; // the first line printed
    };
    const Case cases[] = {
        {{"--help"}, "Usage: lumivox [option]..."},
        {{"-h"}, "Usage: lumivox [option]..."},
        {{"--version"}, "Korvan Lumivox 0.1.0"},
        // Asked among other options, the first request wins and the others say nothing.
        {{"--no-gui", "-p", "8080", "--version", "--help"}, "Korvan Lumivox 0.1.0"},
        {{"--nonsense", "-h"}, "Usage: lumivox [option]..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The fresh HOME is also the working folder: no settings file,
        // presets folder, log or marker may appear in it.
        testsupport::TempDir home;
        Program program(c.args, home.path().string());
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(10)), 0) << program.out << program.err;
        const std::vector<std::string> lines = program.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.starts);
        EXPECT_EQ(program.err, "");
        EXPECT_EQ(lineIndex(lines, "Starting the sound-card layer"), -1) << program.out;
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    }
    // The usage names every option and where the settings and ports are.
    testsupport::TempDir home;
    Program help({"--help"}, home.path().string());
    ASSERT_EQ(help.waitForExit(std::chrono::seconds(10)), 0);
    for (const char* text :
         {"--no-gui", "--hvd", "-p, --port N", "-w, --whitelist LIST", "-h, --help", "--version",
          "$HOME/.lumivox.rc", "TCP 8080", "4001", "SIGTERM"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
}

} // namespace
