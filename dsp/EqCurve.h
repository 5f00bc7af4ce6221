#pragma once
// The 13-band equaliser response, sampled into per-bin gains with a cache per user.

#include <cstdint>

/// The owner's equaliser settings (EqCurve keeps a default copy). Bands 1 to
/// 10 are bells, band 11 a low shelf, band 12 a high shelf, band 13 a second
/// low shelf (standard shapes only).
struct EqBandSettings {
    static constexpr int kBands = 13;
    std::int32_t curveEnabled = 0;  ///< 0: the curve is frozen (not rebuilt)
    std::uint8_t altShapes = 0;     ///< 1: raised-cosine band shapes, 12 bands
    float bandGains[kBands] = {};   ///< dB
    float bandFrequencies[kBands] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 16, 16000, 10};
    float bandWidths[kBands] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 1};
    float band13WidthTimesSix = 6.0f; ///< six times the width of band 13
};

struct EqCurve;

/// The values of an EqCurve, which turns EqBandSettings into a gain in dB per bin of a real transform of any
/// size and rate. The response is drawn as 256 points on a log axis from
/// 10 Hz to 24 kHz (rebuilt only when the settings change), then sampled into
/// bins with a raised-cosine weighted average and slope-limited. Results are
/// cached per user in 236 slots: each user passes its own slot and gets 0
/// (nothing written) while its bins are still valid. Blocks on several chain
/// threads share one curve, each with its own slot: a call that finds another
/// thread inside returns 0 at once (its previous bins stay in use and its slot
/// recomputes at the next call), so the curve never waits and never allocates.
struct EqCurveValues {
    static constexpr int kPoints = 256;
    static constexpr int kSlots = 236;

    float curve[kPoints];            ///< dB at point i, 10 · 2400^(i/256) Hz
    std::int32_t curveVersion;       ///< raised at every rebuild
    std::int32_t externalVersion;    ///< the owner raises it to invalidate every slot
    std::int32_t curveLength;        ///< 256
    float gainFloor;                 ///< lowest bin gain (dB) with the floor flag
    std::int32_t binMode;            ///< −1: min(average, centre); 1: max; else average
    std::int32_t lastEnabled;
    std::int32_t lastVersion;
    float lastGains[EqBandSettings::kBands];
    float lastFrequencies[EqBandSettings::kBands];
    float lastWidths[EqBandSettings::kBands];
    float lastWidthTimesSix;
    std::uint8_t lastAltShapes;
    std::int32_t slotFftSize[kSlots];
    float slotRate[kSlots];
    std::int32_t slotVersion[kSlots];
    const EqCurve* slotOwner[kSlots]; ///< a byte copy at another address recomputes
    std::int32_t slotExternalVersion[kSlots];
    EqBandSettings defaultSettings;
    EqBandSettings* bandSettings;    ///< the settings in use
    std::int32_t busy;               ///< 1 while a thread is inside computeBinGains (atomic_ref)
};

/// A copy keeps its cache (its slots recompute, being at another address)
/// and uses its own default settings where the original used its own. No
/// members of its own, so the type keeps its standard layout.
struct EqCurve : EqCurveValues {
    EqCurve() { init(); }
    EqCurve(const EqCurve& from) : EqCurveValues(from) { takeSettingsOf(from); }
    EqCurve& operator=(const EqCurve& from) {
        EqCurveValues::operator=(from);
        takeSettingsOf(from);
        return *this;
    }
    /// Flat curve, every slot empty, the default settings attached. Cannot fail.
    void init();

    /// Fills `gainsDb` (N/2 + 1 floats, bin k at k·R/N Hz) for size `n` and
    /// rate `rate`; returns 1 when it wrote them, 0 when the slot was still
    /// valid. `useFloor` raises every bin to gainFloor instead of limiting the
    /// bin-to-bin slope; `force` recomputes a valid slot. A slot outside
    /// 0..235 is computed every time and never cached.
    int computeBinGains(int n, float* gainsDb, bool useFloor, int slot, bool force, float rate);

    /// The curve read at fractional point r (0 .. 254.99), linear between points.
    float curveAt(float r) const;

private:
    void takeSettingsOf(const EqCurve& from) {
        busy = 0;
        bandSettings = from.bandSettings == &from.defaultSettings ? &defaultSettings
                                                                  : from.bandSettings;
    }
    int computeBinGainsAlone(int n, float* gainsDb, bool useFloor, int slot, bool force, float rate);
    bool settingsChanged(const EqBandSettings& s) const;
    void buildCurve(const EqBandSettings& s);
    void sampleBins(int n, float* gainsDb, bool useFloor, float rate) const;
};
