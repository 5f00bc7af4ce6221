#pragma once
// The processor itself (`lumivox --no-gui`) started by a test, with a HOME of
// its own and its output in a file, stopped by SIGTERM and timed.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class ProgramRun {
public:
    /// Starts the program with the environment of the test plus `extra`
    /// ("NAME=value" entries, which win), and `arguments` after --no-gui.
    /// However the test ends, the program ends with it (see ChildProcess).
    bool start(const std::vector<std::string>& extra = {},
               const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> changes{"HOME=" + home_.path().string()};
        changes.insert(changes.end(), extra.begin(), extra.end());
        log_ = home_.file("output.log");
        testsupport::ChildProcess::Options options;
        options.argv = {LUMIVOX_BINARY, "--no-gui"};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = testsupport::environmentWith(changes);
        options.outputFile = log_;
        return process_.start(options);
    }

    /// Everything the program wrote so far.
    std::string output() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// Waits until the output holds `text` (at most `limit`); false when the
    /// program ended or the time ran out first.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            if (!running()) {
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    /// The program's process id (-1 once it ended).
    pid_t pid() const { return process_.pid(); }

    /// The program's HOME (its settings file is HOME/.lumivox.rc).
    const std::filesystem::path& home() const { return home_.path(); }

    bool running() { return process_.running(); }

    /// SIGTERM, then waits up to `limit` for the end (SIGKILL after it).
    /// Returns the exit code, 128 + the signal when a signal ended it, or -1
    /// when it had to be killed; `seconds` is the time the end took.
    int stop(std::chrono::milliseconds limit, double& seconds) {
        const auto begin = std::chrono::steady_clock::now();
        const int code = process_.stop(limit);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return code;
    }

    /// The program's process handle.
    testsupport::ChildProcess& process() { return process_; }

private:
    testsupport::TempDir home_;
    std::string log_;
    testsupport::ChildProcess process_; ///< declared last: the program ends before its home goes
};
