#pragma once
// Real X displays and real input for the window tests: an Xvfb server that
// the test starts on a free display and stops by its process id, and
// programs (xdotool, the processor) run with an argument vector.

#include "support/ChildProcess.h"
#include "support/RealTimeShare.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gui::test {

/// Loads the window-system libraries SDL opens, for good: SDL unloads them
/// at its end, and what they keep to the end of the process would then be
/// reported against an unknown module instead of against them (see
/// LeakSuppressions.cpp).
inline void keepWindowSystemLibrariesLoaded() {
    for (const char* lib : {"libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libXext.so.6",
                            "libXcursor.so.1", "libXinerama.so.1", "libXi.so.6", "libXrandr.so.2",
                            "libXss.so.1", "libXxf86vm.so.1", "libXfixes.so.3", "libdbus-1.so.3",
                            "libudev.so.1", "libxkbcommon.so.0", "libGL.so.1", "libGLX.so.0",
                            "libGLX_mesa.so.0", "libGLdispatch.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

/// Whether `name` is a program on the PATH.
inline bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = std::min(p.find(':', start), p.size());
        const std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

/// A spawned process; `env` entries ("NAME=value") replace the
/// inherited ones of the same name, and "NAME=" removes one. A test that
/// fails before it stops its program (a failed assertion returns at once)
/// must not leave the program running, on into the tests after it: the
/// handle ends it however the test ends (see testsupport::ChildProcess).
struct Process {
    int outFd = -1; ///< its standard output, when captured

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept : outFd(o.outFd), child_(std::move(o.child_)) { o.outFd = -1; }
    Process& operator=(Process&& o) noexcept {
        if (this != &o) {
            stop(SIGKILL);
            child_ = std::move(o.child_);
            outFd = o.outFd;
            o.outFd = -1;
        }
        return *this;
    }
    ~Process() { stop(SIGKILL); }

    static Process spawn(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, bool captureOutput = false,
                         int extraFd = -1, const std::string& logFile = {}) {
        Process p;
        testsupport::ChildProcess::Options options;
        options.argv = args;
        options.env = testsupport::environmentWith(env, true);
        options.outputFile = logFile;
        options.extraFd = extraFd;
        int out[2] = {-1, -1};
        if (captureOutput && pipe2(out, O_CLOEXEC) == 0)
            options.outputFd = out[1];
        p.child_.start(options);
        if (out[1] >= 0)
            close(out[1]);
        p.outFd = out[0];
        return p;
    }

    /// Whether it runs (one that ended is reaped).
    bool running() { return child_.running(); }
    /// Its process id (-1 before the start and once reaped).
    pid_t pid() const { return child_.pid(); }

    /// Waits for the end; the exit status (-1 when it did not end in time).
    int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return child_.waitFor(limit) ? child_.exitCode() : -1;
    }

    /// Reads what it wrote until it closes its output.
    std::string readAll() {
        std::string s;
        char buf[512];
        ssize_t n;
        while (outFd >= 0 && (n = read(outFd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

    /// Sends `signal`, kills it when it has not ended 15 s later, and reaps it.
    void stop(int signal = SIGTERM) {
        if (signal != SIGTERM)
            child_.signal(signal);
        child_.stop(std::chrono::seconds(15));
        if (outFd >= 0)
            close(outFd);
        outFd = -1;
    }

private:
    testsupport::ChildProcess child_;
};

/// Runs a program to its end and returns its standard output.
inline std::string runForOutput(const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}) {
    Process p = Process::spawn(args, env, true);
    std::string out = p.readAll();
    p.wait();
    p.stop();
    return out;
}

/// Polls `xdotool search --onlyvisible --name <name>` until a window shows
/// up; its id or empty after `limit`. Only a mapped window counts: one that
/// has its title but is not mapped yet (a loaded machine leaves a gap between
/// the two) sends a click made on it to the root window, and the click is
/// lost.
inline std::string waitForWindow(const std::string& display, const std::string& name,
                                 std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string out = runForOutput({"xdotool", "search", "--onlyvisible", "--name", name},
                                       {"DISPLAY=" + display});
        const std::size_t nl = out.find('\n');
        if (nl != std::string::npos && nl > 0)
            return out.substr(0, nl);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

/// What a program whose window did not come was doing: the display's
/// window tree (a window made but never titled or mapped shows there) and
/// the stacks of the program's threads (a main thread stuck outside its
/// event loop, or a loop that runs but is never given a frame).
inline std::string stuckWindowReport(const std::string& display, pid_t pid) {
    std::string report = "the display's windows:\n" +
                         runForOutput({"xwininfo", "-root", "-tree"}, {"DISPLAY=" + display});
    if (pid > 0 && onPath("gdb"))
        report += "the program's threads:\n" +
                  runForOutput({"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex",
                                "thread apply all bt 30"});
    return report;
}

/// Polls `done` every 200 ms (a loaded machine draws late) until it holds
/// or `limit` passes; its last answer.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return done();
}

/// An Xvfb server on a display it chose itself, stopped by its process id;
/// its screen `screen` (width x height x depth) large.
class Xvfb {
public:
    explicit Xvfb(const char* screen = "1280x800x24") {
        if (!onPath("Xvfb"))
            return;
        // The display server and the windows the test drives on it keep
        // their pace ahead of the batch work beside them.
        testsupport::preferRealTime();
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // Its output goes nowhere: a server that outlived the test must not
        // hold the test's output open. It never resets: a server resets
        // whenever its last client leaves (each xdotool call of a test), and
        // drops the clients that connect meanwhile; the program's window
        // system then refused it at its start.
        server = Process::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
                                {}, false, fds[1], "/dev/null");
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~Xvfb() { server.stop(); }
    bool running() const { return !display.empty(); }

    std::string display;

private:
    Process server;
};

} // namespace gui::test
