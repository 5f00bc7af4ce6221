/*
 * Starts zenity as a child process with its standard output on a pipe, gathers what it prints
 * until the pipe closes, then reaps it and takes the text as the chosen path. `path` is written
 * only on success.
 */
#include "platform/FileDialog.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace platform {

bool runFileDialog(const FileDialogRequest& request, std::string& path,
                   const std::function<void()>& idle) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
    if (request.save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    if (!request.filterPattern.empty())
        args.push_back("--file-filter=" + request.filterLabel + " | " + request.filterPattern);
    args.emplace_back("--file-filter=All files | *");
    // These pointers lead into the strings of `args`, so `args` must not grow or change before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, read() would never report the end of the pipe and
    // the loop below would not finish.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false; // no zenity: as cancelled
    }
    std::string answer;
    char buffer[512];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // A timeout gives 0 and a signal −1 with EINTR: both lead to idle() and another round.
        const int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break; // the panel closed its end
            answer.append(buffer, static_cast<std::size_t>(n));
        } else if (idle) {
            idle();
        }
    }
    close(out[0]);
    int status = 0;
    // Reaps the child, so no zombie stays; an interrupted wait starts again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // "/tmp/a\n" becomes "/tmp/a".
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    if (answer.empty())
        return false;
    path = answer;
    return true;
}

} // namespace platform
