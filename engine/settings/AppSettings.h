#pragma once
// The application settings the processing instance keeps for the interface:
// zoom and compactness, the title's extra text, the frame rate, the old
// multiband's speed links and the remembered answers of warnings and
// questions, by application-block word. Written by the configuration
// settings pass (under the parameter set's settings lock) and shown back by
// the opposite pass. The defaults are those of the parameters that feed the
// fields, so a fresh instance builds the factory tree. The window's place and
// size, the language, the skin and the other interface switches are not
// kept here: the window and the passes take them from their parameters, and
// the settings file is written from the parameters.

#include <cstdint>

struct AppSettings {
    static constexpr int kWords = 64;

    // The interface's scale.
    float zoom = 1.0f;
    float compactness = 1.0f;

    // Configuration page.
    char titleExtraInfo[32] = {};

    // CPU page: screen updates.
    float framerate = 60.0f;

    // Old multiband compressor page: an edit of one band's attack (decay)
    // speed is given to all ten bands.
    std::uint8_t linkAttackSpeeds = 0;
    std::uint8_t linkDecaySpeeds = 0;

    /// Remembered answers of warnings and questions (option values).
    std::int32_t words[kWords] = {};
};
