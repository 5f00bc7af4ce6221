#pragma once
// Save and open panels through zenity, spawned with an argument vector (no
// shell). Missing zenity, a failure or a cancel all answer false.

#include <functional>
#include <string>

namespace platform {

struct FileDialogRequest {
    bool save = false;
    std::string title;
    /// Shown as the first filter, "<label> | <pattern>".
    std::string filterLabel;
    std::string filterPattern;
};

/// Runs the panel and waits for it, calling `idle` about every 50 ms
/// meanwhile (so the caller's window keeps showing itself). The chosen
/// path, without its line end, goes to `path`.
bool runFileDialog(const FileDialogRequest& request, std::string& path,
                   const std::function<void()>& idle = {});

} // namespace platform
