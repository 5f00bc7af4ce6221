#pragma once
// Runs a test body inside a network namespace of its own that has only the
// loopback interface, set up for multicast, so that nothing a test sends or
// joins reaches the machine's real interfaces. Needs root (unshare); without
// it the test skips with the reason as for a missing peer (a failure under
// CI=true, where the scripts run as root).

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

extern char** environ;

namespace netns {

inline bool runCommand(std::initializer_list<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) {
        argv.push_back(const_cast<char*>(a));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Forks; the child enters a new network namespace, brings lo up with
/// multicast and a route for 224.0.0.0/4, runs `body` and reports its
/// failures. Returns an empty text when the body ran (its failures are the
/// child's), else why it could not run.
inline std::string runInLoopbackNamespace(const std::function<void()>& body) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        return "fork failed";
    }
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            _exit(77);
        }
        if (!runCommand({"ip", "link", "set", "lo", "up"}) ||
            !runCommand({"ip", "link", "set", "lo", "multicast", "on"}) ||
            !runCommand({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"})) {
            _exit(78);
        }
        body();
        fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return "no network namespace here (unshare needs root)";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 78) {
        return "the namespace's loopback could not be set up with ip";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test body failed inside the namespace (see above)";
    return "";
}

} // namespace netns

/// Runs `body` in a loopback-only namespace, or skips the test with the
/// reason (fails it under CI=true).
#define RUN_IN_LOOPBACK_NAMESPACE(...)                                                             \
    do {                                                                                           \
        const std::string why = netns::runInLoopbackNamespace(__VA_ARGS__);                           \
        if (!why.empty()) {                                                                        \
            PEER_UNAVAILABLE(why);                                                                 \
        }                                                                                          \
    } while (0)
