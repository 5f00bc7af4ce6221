#include "app/LinkOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

const MakerPages& makerPages() {
    static const MakerPages pages;
    return pages;
}

namespace {

constexpr const char* kDesktopOpener = "xdg-open";

/// Whether a desktop session runs for this process (the desktop's opener
/// starts the user's browser in it, and can start none without one).
bool haveDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0')
            return true;
    }
    return false;
}

} // namespace

bool openInBrowser(const std::string& address, const char* opener) {
    const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
    // An address is one argument of the opener, never a command line; a
    // leading '-' could not pass for an option anyway, as it is not http.
    if (!web || address.size() > 1047 || address.find('\n') != std::string::npos) {
        return false;
    }
    if (std::strcmp(opener, kDesktopOpener) == 0 && !haveDesktop()) {
        std::printf("No web browser can be started here (no desktop session): %s\n",
                    address.c_str());
        std::fflush(stdout);
        return false;
    }
    std::string program = opener;
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The opener and the browser it starts write their own complaints; they
    // go nowhere rather than into the program's log. What matters of them is
    // said below in one line.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::printf("No web browser can be started here (%s is not installed): %s\n",
                    program.c_str(), address.c_str());
        std::fflush(stdout);
        return false;
    }
    // The opener returns at once or after the browser took the page; it
    // must not stay a zombie, and a failure is told in one line.
    std::thread([child, address] {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            std::printf("No web browser could open %s (the opener ended with code %d)\n",
                        address.c_str(), WEXITSTATUS(status));
            std::fflush(stdout);
        }
    }).detach();
    return true;
}
