#pragma once
// What the parameter model and the parameter set call above the parameters:
// the application's processing instance (its publish, the rates its I/O
// runs at), the codec's measured bit rate, the main window and the Model. What the set reaches on its own
// instance (Common) it reaches directly (see ParSet).
//
// Each hook is a pass-through until its owner installs the real operation
// (the application does so when it builds the parameter set): predicates
// answer false, actions do nothing. Hooks run on the thread that calls them;
// they take whatever locks their owners need.

#include <functional>

struct ProcessingHooks {
    // --- Processing instance ------------------------------------------------
    /// The application's instance publishes the edited processing settings
    /// to the live settings and hands its I/O what they change (the
    /// processing rate, the second input, the low-latency output). The set's
    /// own part of the publish is ParSet::publishSettings.
    std::function<void()> applyInstanceSettings = [] {};

    /// The codec's average stream bit rate in bits per second (negative:
    /// not enough data yet, and always without a codec). A set built over an
    /// instance with a codec installs the codec's own.
    std::function<float()> averageBitrate = [] { return -1.0f; };

    // --- Window ---------------------------------------------------------------
    /// Whether the main window is open without a border (the client size
    /// settings apply): false without a window host.
    std::function<bool()> windowBorderless = [] { return false; };
    /// Applies the zoom and the spacing scale to the main window; nothing
    /// without a window.
    std::function<void(float, float)> applyZoom = [](float, float) {};

    // --- Model ------------------------------------------------------------------
    /// Whether the frame step has drained the redraw queue at least once.
    std::function<bool()> redrawQueueDrainedOnce = [] { return false; };
};
