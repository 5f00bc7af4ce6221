#pragma once
// One process at a time for a file: a write lock on a lock file beside it.
// The kernel drops the lock with the process, however it ends (a crash and
// SIGKILL included), so a stale lock file never keeps a later start out.

#include <string>
#include <sys/types.h>

namespace platform {

class ProcessLock {
public:
    enum class Result { Taken, HeldElsewhere, Failed };

    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    /// Locks `path` (created owner-only when missing; a link is not
    /// followed) and writes this process's id into it. HeldElsewhere: another
    /// process holds it, its id in `holder` (0 when the system does not say).
    /// Failed: the file could not be opened or locked, why in `why`.
    Result acquire(const std::string& path, pid_t& holder, std::string& why);

private:
    int fd_ = -1;
};

} // namespace platform
