#pragma once
// The processor itself (`lumivox --no-gui`) started by a test, with a HOME of
// its own and its output in a file, stopped by SIGTERM and timed.

#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    /// Starts the program with the environment of the test plus `extra`
    /// ("NAME=value" entries, which win), and `arguments` after --no-gui.
    bool start(const std::vector<std::string>& extra = {},
               const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> env{"HOME=" + home_.path().string()};
        env.insert(env.end(), extra.begin(), extra.end());
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('=') + 1);
            bool overridden = false;
            for (const std::string& mine : env) {
                overridden = overridden || mine.compare(0, key.size(), key) == 0;
            }
            if (!overridden) {
                env.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        log_ = home_.file("output.log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<const char*> argv{LUMIVOX_BINARY, "--no-gui"};
        for (const std::string& a : arguments) {
            argv.push_back(a.c_str());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, LUMIVOX_BINARY, &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
        }
        return rc == 0;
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

    /// The program's HOME (its settings file is HOME/.lumivox.rc).
    const std::filesystem::path& home() const { return home_.path(); }

    bool running() {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exitStatus_ = status;
            return false;
        }
        return true;
    }

    /// SIGTERM, then waits up to `limit` for the end (SIGKILL after it).
    /// Returns the exit code, 128 + the signal when a signal ended it, or -1
    /// when it had to be killed; `seconds` is the time the end took.
    int stop(std::chrono::milliseconds limit, double& seconds) {
        const auto begin = std::chrono::steady_clock::now();
        if (running()) {
            kill(pid_, SIGTERM);
        }
        while (running() && std::chrono::steady_clock::now() - begin < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        if (WIFSIGNALED(exitStatus_)) {
            return 128 + WTERMSIG(exitStatus_);
        }
        return WEXITSTATUS(exitStatus_);
    }

private:
    testsupport::TempDir home_;
    std::string log_;
    pid_t pid_ = -1;
    int exitStatus_ = 0;
};
