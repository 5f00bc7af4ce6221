#include "params/options/StartupFlags.h"

#include "params/HelpTextTable.h"

#include <clocale>
#include <sys/stat.h>

// Constant-initialised to the values before the marker check, so a reader in
// another static initialiser never sees anything but 0 or 1.
std::atomic<std::uint8_t> hvdMode{0};
std::atomic<std::uint8_t> lowLatencyEnabled{1};
std::atomic<std::uint8_t> schedulerEnabled{1};
std::atomic<std::uint8_t> microphoneChainEnabled{1};

void initStartupFlags() {
    if (hvdMode.load(std::memory_order_relaxed)) {
        lowLatencyEnabled = 0;
        schedulerEnabled = 0;
        microphoneChainEnabled = 0;
        return;
    }
    // Relative path on purpose: the marker belongs to the directory the
    // program was started from, not to the program or the user.
    struct stat status {};
    lowLatencyEnabled = ::stat(kNoLowLatencyMarker, &status) == 0 ? 0 : 1;
    schedulerEnabled = 1;
    microphoneChainEnabled = 1;
}

void applyHvdOption() {
    hvdMode = 1;
    initStartupFlags();
}

StartupFlags currentStartupFlags() {
    return StartupFlags{hvdMode != 0, lowLatencyEnabled != 0, schedulerEnabled != 0,
                        microphoneChainEnabled != 0};
}

void setStartupFlags(const StartupFlags& flags) {
    hvdMode = flags.hvd ? 1 : 0;
    lowLatencyEnabled = flags.lowLatency ? 1 : 0;
    schedulerEnabled = flags.scheduler ? 1 : 0;
    microphoneChainEnabled = flags.microphoneChain ? 1 : 0;
}

namespace {

// Runs before main, in this file's place among the static initialisers, and
// before the help-text table below. The option tables and section templates
// are constant data and need no step of their own; numbers are formatted in
// the "C" locale from here on.
struct StartupFlagsInitialiser {
    StartupFlagsInitialiser() {
        std::setlocale(LC_ALL, "C");
        initStartupFlags();
    }
} startupFlagsInitialiser;

} // namespace

// The process-wide help texts, built right after the start-up flags (same
// file, so in this order). It holds pointers to constant texts only.
HelpTextTable helpTexts;
