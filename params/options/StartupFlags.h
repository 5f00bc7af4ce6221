#pragma once
// The four process-wide start-up flags that decide which optional features
// exist in this run: the low-latency monitoring chain, the scheduler page and
// the microphone chain, and the HVD partner mode that takes all three away.
//
// They are set before main (a marker file in the working directory can turn
// the low-latency chain off), may be changed once more while main reads its
// options (--hvd), and are only read afterwards. Every part that walks the
// parameter list in definition order tests them at the same places as the
// definitions, so that it skips exactly the parameters that were not created.

#include <atomic>
#include <cstdint>

/// 1 while the HVD partner mode is on (set only by --hvd).
extern std::atomic<std::uint8_t> hvdMode;
/// 1 when the low-latency monitoring chain exists.
extern std::atomic<std::uint8_t> lowLatencyEnabled;
/// 1 when the scheduler page (scheduled presets, preset file polling) exists.
extern std::atomic<std::uint8_t> schedulerEnabled;
/// 1 when the microphone chain exists.
extern std::atomic<std::uint8_t> microphoneChainEnabled;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

/// Name of the marker entry (file or directory) in the working directory whose
/// presence turns the low-latency chain off. Its content is never read.
inline constexpr const char* kNoLowLatencyMarker = ".qk.no_low_latency";

/// The start-up rule: in HVD mode the three features are off; otherwise the
/// low-latency chain is on unless the marker exists in the current working
/// directory, and the scheduler and the microphone chain are on. Any failure of
/// the marker's status query counts as no marker. Runs before main; call again
/// only from tests or before any other thread exists.
void initStartupFlags();

/// What the command-line option --hvd does: HVD mode on, the three features off.
/// Called by main while it reads its options, before the application thread starts.
void applyHvdOption();

/// A snapshot of the four flags (for tests that build the parameter tree in
/// several configurations, and for diagnostics).
struct StartupFlags {
    bool hvd = false;
    bool lowLatency = true;
    bool scheduler = true;
    bool microphoneChain = true;
};

/// The flags as they are now.
StartupFlags currentStartupFlags();

/// Sets all four flags at once. For tests and for start-up only: nothing may
/// run that reads the flags while they change.
void setStartupFlags(const StartupFlags& flags);

/// Sets the flags for the lifetime of the object and restores the previous
/// ones afterwards (tests).
class ScopedStartupFlags {
public:
    explicit ScopedStartupFlags(const StartupFlags& flags) : saved_(currentStartupFlags()) {
        setStartupFlags(flags);
    }
    ~ScopedStartupFlags() { setStartupFlags(saved_); }
    ScopedStartupFlags(const ScopedStartupFlags&) = delete;
    ScopedStartupFlags& operator=(const ScopedStartupFlags&) = delete;

private:
    StartupFlags saved_;
};
