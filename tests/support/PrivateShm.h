#pragma once
// JACK keeps its servers' registry and sockets in /dev/shm, and the registry
// has room for eight servers on the whole machine: servers that other work
// on the machine starts (other test programs, a user's own) can fill it, and
// then no test's server starts. When the tests run as root, a test program
// that starts servers takes a mount namespace of its own with an empty tmpfs
// on /dev/shm: its servers, its JACK clients and the programs it starts (all
// its children share the namespace) see only one another there, and the
// namespace goes with the last of them. Without the rights nothing changes
// and the servers share the machine's registry (JackServer copes with that).
// Header-only so that the benchmarks can use it too.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace testsupport {

/// The number of threads of this process, -1 when unknown.
inline int threadCount() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    int threads = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads;
}

/// Gives this process a /dev/shm of its own (once; later calls answer the
/// same): true when it has one. Only while the process has a single thread
/// (a mount namespace taken later would hold the calling thread alone, the
/// others staying on the machine's /dev/shm), so it runs as the test program
/// starts, before main.
inline bool privateDevShm() {
    static const bool own = [] {
        if (geteuid() != 0 || threadCount() != 1)
            return false;
        if (unshare(CLONE_NEWNS) != 0)
            return false;
        // Nothing mounted here may reach the machine's mount table: the new
        // namespace's mounts are private first, or nothing is mounted.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        return mount("lumivox-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV,
                     "mode=1777") == 0;
    }();
    return own;
}

} // namespace testsupport
