#pragma once
// The application and window settings the processing instance keeps for the
// window and the interface: the main window's place and size, zoom, language,
// skin, interface switches, and the remembered answers of warnings and
// questions, by application-block word. Written by the configuration
// settings pass (under the parameter set's settings lock) and shown back by
// the opposite pass. The defaults are those of the parameters that feed the
// fields, so a fresh instance builds the factory tree.

#include <cstdint>

struct AppSettings {
    static constexpr int kWords = 64;

    // Main window, in 96-dpi units; -1000 means "no position".
    float windowX = -1000.0f;
    float windowY = -1000.0f;
    std::int32_t dpi = 96;
    float windowWidth = 992.0f;
    float windowHeight = 704.0f;
    std::int32_t clientWidth = 1440;
    std::int32_t clientHeight = 768;
    std::uint8_t maximized = 0;
    float zoom = 1.0f;
    float compactness = 1.0f;

    // Configuration page.
    std::int32_t language = 0; ///< option value of the language choice
    std::uint8_t iconify = 1;
    std::uint8_t iconifyAtStartup = 0;
    std::uint8_t showTooltips = 1;
    std::int32_t skin = 0;
    float skinBrightness = 1.0f;
    std::uint8_t fullscreen = 0;
    std::uint8_t halfHeightScopes = 0;
    std::uint8_t centerTexts = 0;
    char titleExtraInfo[32] = {};
    std::uint8_t passwordProtection = 0;
    std::int32_t vmware = 0;

    // CPU page: screen updates.
    float framerate = 60.0f;
    std::uint8_t safeDrawing = 0;  ///< drawing paced for extreme low latency
    float drawingSpeed = 8.0f;     ///< thousands of pixels per millisecond while paced

    // Old multiband compressor page: an edit of one band's attack (decay)
    // speed is given to all ten bands.
    std::uint8_t linkAttackSpeeds = 0;
    std::uint8_t linkDecaySpeeds = 0;

    /// Remembered answers of warnings and questions (option values).
    std::int32_t words[kWords] = {};
};
