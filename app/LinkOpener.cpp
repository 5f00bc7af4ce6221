#include "app/LinkOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

const MakerPages& makerPages() {
    static const MakerPages pages;
    return pages;
}

bool openInBrowser(const std::string& address, const char* opener) {
    const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
    // An address is one argument of the opener, never a command line; a
    // leading '-' could not pass for an option anyway, as it is not http.
    if (!web || address.size() > 1047 || address.find('\n') != std::string::npos) {
        return false;
    }
    std::string program = opener;
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // The opener returns at once or after the browser took the page; its
    // result is of no interest, but it must not stay a zombie.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}
