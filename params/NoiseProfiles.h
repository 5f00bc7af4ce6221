#pragma once
// The learned noise profiles of the noise reduction, as the settings files
// store them: "Normal" (profile 0) and "Low Latency Monitoring" (profile 1).

#include <cstdint>

struct NoiseProfile {
    /// Bins per curve; block sizes up to 8,446 fit (bins 0 .. block size / 2).
    static constexpr int kBins = 4224;
    std::int32_t blockSize = 0;
    std::int32_t overlap = 0;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    float minimum[2][kBins] = {};
    float average[2][kBins] = {};
    float signal[2][kBins] = {};

    /// Bins the file holds for this profile, limited to what the curves hold.
    int storedBins() const {
        if (blockSize <= 0)
            return 0;
        const int bins = blockSize / 2 + 1;
        return bins < kBins ? bins : kBins;
    }
};

/// The instance's noise-profile store.
struct NoiseProfileStore {
    /// New valid noise reduction data are available.
    std::uint8_t newValidData = 0;
    NoiseProfile profiles[2];
    std::uint8_t profileChanged[3] = {};
};

/// Profile names in the settings files.
inline constexpr const char* kNoiseProfileNames[2] = {"Normal", "Low Latency Monitoring"};
