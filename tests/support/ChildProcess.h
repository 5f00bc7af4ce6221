#pragma once
// A program a test starts (the processor, a JACK server, a display server, a
// browser script), owned by its process handle: however the test ends - it
// returns, an assertion fails, an exception flies, a sanitizer aborts it or
// CTest kills it at its time-out - the child ends with it. The owner's
// destructor asks it to end (SIGTERM), kills it after a grace period and
// reaps it; the child also gets SIGKILL from the kernel as soon as the thread
// that started it is gone, so a test process that dies without running its
// destructors leaves nothing running behind it.
// Header-only so that the benchmarks can use it too.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

/// This process's environment with `changes` ("NAME=value") in place of the
/// entries of the same name; with `emptyRemoves`, a change "NAME=" removes
/// that entry instead of setting it empty.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                                bool emptyRemoves = false) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool changed = false;
        for (const std::string& c : changes)
            changed = changed || nameOf(c) == nameOf(entry);
        if (!changed)
            env.push_back(entry);
    }
    for (const std::string& c : changes)
        if (!emptyRemoves || c.back() != '=')
            env.push_back(c);
    return env;
}

/// One child process and the handle that ends it.
class ChildProcess {
public:
    /// How the child is started. Its standard input is /dev/null.
    struct Options {
        std::vector<std::string> argv; ///< argv[0] is looked up on PATH when it has no '/'
        std::vector<std::string> env;  ///< the whole environment (environmentWith builds one)
        std::string outputFile;        ///< standard output and error into this file, when given
        int outputFd = -1;             ///< standard output onto this descriptor, when given
        int errorFd = -1;              ///< standard error onto this descriptor, when given
        int extraFd = -1;              ///< passed on as descriptor 3, when given
        std::string directory;         ///< working directory, when given
        bool ownNetwork = false;       ///< a network namespace of its own, where allowed
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), status_(o.status_), killed_(o.killed_) {
        o.pid_ = -1;
    }
    ChildProcess& operator=(ChildProcess&& o) noexcept {
        if (this != &o) {
            stop();
            pid_ = o.pid_;
            status_ = o.status_;
            killed_ = o.killed_;
            o.pid_ = -1;
        }
        return *this;
    }
    ~ChildProcess() { stop(kGrace); }

    /// The time a child is given to end on SIGTERM before it is killed.
    static constexpr std::chrono::milliseconds kGrace{10000};

    /// Starts the child (a running one is stopped first); false when it
    /// could not be started (the program missing, no process left).
    bool start(const Options& options) {
        stop();
        const std::string path = resolve(options.argv.empty() ? std::string() : options.argv[0]);
        if (path.empty())
            return false;
        // Everything the child needs is prepared here: between fork and exec
        // a child of a threaded process may only make plain system calls.
        std::vector<std::string> args = options.argv, env = options.env;
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The output file is emptied before the child exists, not only by
        // the child: a caller that waits for a line in it (a program's
        // "Running") must not find the line an earlier child wrote there in
        // the moment before the new one opens the file.
        if (!options.outputFile.empty()) {
            const int out = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0)
                return false;
            close(out);
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // The kernel kills the child when the starting thread ends; a
            // parent gone before this line is seen at once.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(127);
            const int in = open("/dev/null", O_RDONLY);
            if (in >= 0 && in != 0) {
                dup2(in, 0);
                close(in);
            }
            if (!options.outputFile.empty()) {
                const int out = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0)
                    _exit(126);
                dup2(out, 1);
                dup2(out, 2);
                if (out > 2)
                    close(out);
            }
            passOn(options.outputFd, 1);
            passOn(options.errorFd, 2);
            passOn(options.extraFd, 3);
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
                _exit(126);
            if (options.ownNetwork)
                (void)unshare(CLONE_NEWNET); // without the rights: the machine's network
            // A signal the starting thread blocks would stay blocked in the
            // program (SIGTERM among them): none is.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        pid_ = pid;
        status_ = 0;
        killed_ = false;
        return true;
    }

    pid_t pid() const { return pid_; }

    /// Whether the child still runs (one that ended is reaped).
    bool running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
            return false;
        }
        return true;
    }

    /// Sends `number` to the child while it runs.
    void signal(int number) const {
        if (pid_ > 0)
            kill(pid_, number);
    }

    /// Waits at most `limit` for the end: true when it ended.
    bool waitFor(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    /// SIGTERM, then SIGKILL once `grace` has passed; the child is reaped
    /// either way. Returns exitCode().
    int stop(std::chrono::milliseconds grace = kGrace) {
        if (running()) {
            kill(pid_, SIGTERM);
            if (!waitFor(grace)) {
                kill(pid_, SIGKILL);
                int status = 0;
                waitpid(pid_, &status, 0);
                pid_ = -1;
                status_ = status;
                killed_ = true;
            }
        }
        return exitCode();
    }

    /// Once ended: its exit code, or 128 + the signal that ended it; -1
    /// while it runs or when stop() had to kill it.
    int exitCode() const {
        if (pid_ > 0 || killed_)
            return -1;
        return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : WEXITSTATUS(status_);
    }

private:
    /// In the child: `fd` (when given) becomes descriptor `target`, kept
    /// open across exec.
    static void passOn(int fd, int target) {
        if (fd < 0)
            return;
        if (fd == target)
            fcntl(fd, F_SETFD, 0);
        else
            dup2(fd, target);
    }

    /// The file `program` names: itself when it holds a '/', else the first
    /// executable of that name on PATH; empty when there is none.
    static std::string resolve(const std::string& program) {
        if (program.empty() || program.find('/') != std::string::npos)
            return program;
        const char* path = std::getenv("PATH");
        std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string dir = dirs.substr(start, end - start);
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return {};
    }

    pid_t pid_ = -1;
    int status_ = 0;
    bool killed_ = false;
};

} // namespace testsupport
