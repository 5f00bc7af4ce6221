#pragma once
// The BS.412 display: the history of the multiplex power limiter scrolling
// from right (newest) to left, either as several traces and bands on a dB
// axis with a grid line per dB (the history graph) or as one filled curve of
// values 0 to 1 (the level graph). Each render draws the whole graph from
// the limiter's rings. Main thread only.

#include "gui/displays/ContentBox.h"
#include "params/DisplayParams.h"

namespace gui {

class GUI_PBs412 : public GUI_QK_BufferedContent<PBs412> {
public:
    GUI_PBs412(VisualController* parent, PBs412* param) : GUI_QK_BufferedContent<PBs412>(parent, param) {}
    void render() override;

    /// Rows per dB of the history graph: at least 1, also for a range of 0.
    static std::int64_t pixelsPerDb(std::int64_t height, float dbRange);

private:
    void drawHistoryGraph();
    void drawLevelGraph();
};

class Bs412Box : public BoundContentBox<PBs412, GUI_PBs412> {
public:
    Bs412Box(VisualController* parent, PBs412* param);
    void applyMetrics() override;
};

} // namespace gui
