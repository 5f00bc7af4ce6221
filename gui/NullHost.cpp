/*
 * Runs queued tasks in batches and resizes the content along with the frame.
 */
#include "gui/NullHost.h"

namespace gui {

void NullHost::runPosted() {
    while (!posted.empty()) {
        // The batch is moved out because a running task may post more.
        auto tasks = std::move(posted);
        posted.clear();
        for (auto& t : tasks)
            t();
    }
}

void NullHost::setFrame(const platform::HostRect& f, bool) {
    frames.push_back(f);
    const std::int64_t borderW = nativeFrame.width - nativeContent.width;
    const std::int64_t borderH = nativeFrame.height - nativeContent.height;
    nativeFrame = f;
    nativeContent.width = f.width - borderW;
    nativeContent.height = f.height - borderH;
}

} // namespace gui
