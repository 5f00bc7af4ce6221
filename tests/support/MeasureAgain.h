#pragma once
// A measurement a loaded machine may spoil: a run that missed its bounds
// while the server reported xruns (a missed cycle moves what it measures) is
// made again, a bounded number of times.

namespace testsupport {

/// What one run of a measurement found.
struct MeasuredRun {
    bool inBounds = false;
    int xruns = 0;
};

/// Calls `measure(run)` for run 1, 2, ... until a run is within its bounds,
/// or out of them with no xrun (a fault of the program, not of the load), or
/// `most` runs have been made; returns the last run's result.
template <typename Measure>
MeasuredRun measureAgainOnXruns(int most, Measure measure) {
    for (int run = 1;; ++run) {
        const MeasuredRun got = measure(run);
        if (got.inBounds || got.xruns == 0 || run >= most) {
            return got;
        }
    }
}

} // namespace testsupport
