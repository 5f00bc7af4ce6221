/*
 * Takes an fcntl write lock on a file and keeps its descriptor in fd_, so that the lock lasts
 * until the destructor closes it.
 */
#include "platform/ProcessLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

ProcessLock::~ProcessLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

ProcessLock::Result ProcessLock::acquire(const std::string& path, pid_t& holder, std::string& why) {
    holder = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return Result::Failed;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        // Saved first, since the later fcntl and close calls may overwrite errno.
        const int error = errno;
        Result result = Result::Failed;
        if (error == EACCES || error == EAGAIN) {
            result = Result::HeldElsewhere;
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            // The holder may let go between the two calls: F_UNLCK then leaves `holder` at 0.
            if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
                holder = probe.l_pid;
            }
        } else {
            why = std::strerror(error);
        }
        ::close(fd);
        return result;
    }
    // The id is for people looking at the file; the lock itself decides.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<std::size_t>(length), 0) != length) {
        // The lock holds all the same.
    }
    // The descriptor must stay open: POSIX drops the lock when this process closes any descriptor
    // of the same file, even one opened elsewhere.
    fd_ = fd;
    return Result::Taken;
}

} // namespace platform
