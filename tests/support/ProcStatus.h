#pragma once
// A figure of a running process from /proc/PID/status, as tests that watch a
// program's memory and threads read it.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

/// The number after "`key`:" in /proc/`pid`/status ("VmRSS" in KiB,
/// "Threads"), -1 when the process or the key is not there.
inline long procStatusValue(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

} // namespace testsupport
