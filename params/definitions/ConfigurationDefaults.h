#pragma once
// The factory defaults of the root, overview and configuration pages.
//
// The definition builders run before any settings file is read, so each
// setting's default is the value the processing instance (and its
// application block) holds right after construction. This record carries
// those values to the builders; its initialisers are the values the instance
// starts with, so a default-constructed record builds the factory tree.

#include <array>
#include <string>

/// Defaults read by the configuration builders. Filled from the processing
/// instance on the thread that builds the parameter set.
struct ConfigurationDefaults {
    // Window geometry, stored in 96-dpi units; -1000 means "no position".
    double windowX = -1000;
    double windowY = -1000;
    double windowWidth = 992;
    double windowHeight = 704;
    double dpi = 96;
    double clientWidth = 1440;
    double clientHeight = 768;
    double maximized = 0;
    double zoom = 1.0;
    double compactness = 1.0;
    /// Whether the main window hosts the interface (client size is available).
    bool windowHostsInterface = false;
    // Start-up window edges kept by the parameter set.
    double startupTop = 0;
    double startupBottom = 0;
    // Active preset of each preset category (the preset list's paths).
    std::string activeConfigPreset;
    std::string activeRepairPreset;
    std::string activeProcessingPreset;
    std::string activeTransmitterPreset;

    // Configuration page.
    double lowLatencyDualProcessing = 0;
    std::string versionText = LUMIVOX_VERSION;
    double bypass = 0;
    double languageIndex = 0;
    double iconify = 1;
    double iconifyAtStartup = 0;
    double operatingMode = 1;
    double showTooltips = 1;
    double showDeprecated = 0;
    double keepDeprecated = 0;
    double skin = 0;
    double skinBrightness = 1.0;
    double fullscreen = 0;
    double halfHeightScopes = 0;
    double centerTexts = 0;
    double oldMouse = 1;
    double hearAndDifference = 1;
    std::string titleExtraInfo;
    double collectImmediately = 0;
    double hideMedian = 0;
    std::string password;
    double passwordProtection = 0;
    std::string loginText;
    double vmware = 0;
    double sse2Target = 1;
    double avx2Target = 1;
    /// Whether the processor reports SSE2 (from the CPU probe).
    bool processorHasSse2 = true;

    // Application settings page.
    bool fmHdOutput = true;

    // Scheduler page.
    double pollingEnabled = 0;
    std::string pollPath;
    double pollLoadAll = 0;
    double scheduleEnabled = 0;
    double scheduleLoadConfig = 0;
    double scheduleEntriesShown = 1;
    std::array<std::string, 12> scheduleTimes{};
    std::array<std::string, 12> scheduleFiles{};
    std::array<double, 12> scheduleTests{};
    /// Index of the active schedule entry, -1 for none.
    int activeScheduleEntry = -1;

    /// The application block's 32-bit words that hold the remembered answers
    /// of warnings and questions, by word index (0 initially).
    std::array<double, 64> appBlockWords{};
};
