#pragma once
// What the display parameters read of the processing blocks.
//
// The processing writes this data on its own threads while the interface and
// the web workers read it without a lock; every reader tolerates an entry
// being replaced under it. Each interface is implemented by the block (or an
// adapter beside it) that owns the data; the display parameters never own it.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/MeterHistory.h"
#include "params/ViewSlots.h"

/// The sound-card layer's status text of a route.
class RouteStatusSource {
public:
    virtual ~RouteStatusSource() = default;
    /// True when a text was written into `text` (128 bytes).
    virtual bool routeStatusText(int route, char* text) = 0;
};

/// Per-view bookkeeping a ring of past audio keeps for its readers.
struct PastSampleViewState {
    std::int32_t newSampleCount = -1;
    std::int32_t lastStart = 0;
    std::int32_t triggerEnd = 0;
    float smoother = 0.0f;
};

/// A ring of past audio that the wave, multiplex, goniometer and equaliser
/// displays read; the processing grows it to the length readers request.
class PastSampleRing {
public:
    virtual ~PastSampleRing() = default;
    /// Number of samples the ring holds.
    virtual std::int32_t length() const = 0;
    virtual float samplesPerSecond() const = 0;
    /// Step between the entries the displays take, and gain on their values.
    virtual std::int32_t factor() const = 0;
    /// The write position as seen by `view`.
    virtual std::int32_t writePosition(int view) const = 0;
    /// Sample `index` (0 .. length - 1).
    virtual float sample(std::int32_t index) const = 0;
    /// Asks the processing to grow the ring to at least `samples`.
    virtual void requestLength(std::int32_t samples) = 0;
    /// Registers a reader of `view` for the length of one read.
    virtual void beginRead(int view) = 0;
    virtual void endRead(int view) = 0;
    /// True while the processing resizes the ring (nobody copies then).
    virtual bool resizing() const = 0;
    /// Samples written since the previous call (counting whole wraps).
    virtual std::int64_t takeWrittenSinceCheck() = 0;
    /// The readers' bookkeeping of `view`.
    virtual PastSampleViewState& viewState(int view) = 0;
};

/// A spectrum history (spectrogram) kept by an analysing block: 2 layers x 2
/// channels x 1,024 columns of 528 floats (the last is the column's info
/// value), per channel 1,024 column peaks, and a frame counter per new column.
class SpectrumHistorySource {
public:
    static constexpr int kColumns = 1024;
    static constexpr int kColumnFloats = 528;
    virtual ~SpectrumHistorySource() = default;
    virtual const float* column(int layer, int channel, int index) const = 0;
    virtual float peak(int channel, int index) const = 0;
    virtual std::int32_t frameCounter() const = 0;
};

/// The advanced clipper engine's pre-limiter display data. The engine raises
/// its data-ready byte (an atomic, after the data it marks) each time a new
/// set of data is complete; the display takes it with one exchange.
class PreclipSource {
public:
    virtual ~PreclipSource() = default;
    /// Takes (reads and clears in one step) the data-ready byte.
    virtual bool takeDataReady() = 0;
};

/// The RF analysis block: two spectra of 256 floats (the carrier at cell
/// 128) and a frame counter.
class RfSpectrumSource {
public:
    virtual ~RfSpectrumSource() = default;
    /// 512 floats: spectrum A (the maxima since the display last drew), then
    /// spectrum B (the maxima held since the last reset).
    virtual float* spectra() = 0;
    virtual std::int32_t frameCounter() const = 0;
    /// Clears both spectra, the held maxima behind B included.
    virtual void resetSpectra() { std::fill(spectra(), spectra() + 512, 0.0f); }
};

/// A multiband block as its band display reads it.
class MultibandDisplaySource {
public:
    virtual ~MultibandDisplaySource() = default;
    /// Recomputes the band layout when the settings changed.
    virtual void updateBandLayout() = 0;
    /// Takes (reads and clears) the display-changed byte.
    virtual bool takeDisplayChanged() = 0;
    virtual std::int32_t bandCount() const = 0;
    virtual bool bandHighlighted(int band) const = 0;
    virtual std::int32_t curvePointCount() const = 0;
    virtual float frequencyScale() const = 0;
    virtual float curveNormaliser() const = 0;
    virtual bool optionOn() const = 0;
    virtual const float* bandCurve(int band) const = 0;
    virtual const float* bandGainCurve(int band) const = 0;
};

/// The phase-rotation block as its display reads it.
class PhaseRotationSource {
public:
    virtual ~PhaseRotationSource() = default;
    /// Sets the analysis to FFT order 12 and recomputes the response; returns
    /// the result array and its count.
    virtual const float* computeResponse(std::int32_t& count) = 0;
    /// Recomputes the coefficients when settings, rate or size changed.
    virtual void updateCoefficients() = 0;
    /// Takes the result-changed byte.
    virtual bool takeResultChanged() = 0;
};

/// The stereo block's azimuth data.
class AzimuthSource {
public:
    static constexpr int kPoints = 512;
    virtual ~AzimuthSource() = default;
    virtual bool takeNewPoints() = 0;
    virtual std::uint8_t pointFlag(int i) const = 0;
    virtual float pointX(int i) const = 0;
    virtual float pointY(int i) const = 0;
    virtual float normaliser() const = 0;
    virtual float displayRange() const = 0;
};

/// The BS.412 limiter's history rings.
class Bs412Source {
public:
    static constexpr int kRings = 10;
    static constexpr int kRingLength = 345600;
    virtual ~Bs412Source() = default;
    virtual bool takeNewLevel() = 0;
    virtual bool takeNewHistory() = 0;
    virtual bool hasHistory() const = 0;
    virtual std::int32_t writePosition() const = 0;
    virtual const float* ring(int k) const = 0;
};

/// The RDS encoder's text sources as the RDS display reads them.
class RdsTextSource {
public:
    virtual ~RdsTextSource() = default;
    /// Takes the changed byte of text source 0, 1 or 2.
    virtual bool takeTextChanged(int source) = 0;
    virtual std::int32_t updateCounter() const = 0;
    /// Source 0 or 1: current index (negative: none), fallback number, long flag,
    /// and the text list entry at an index.
    virtual std::int32_t currentIndex(int source) const = 0;
    virtual std::int32_t fallbackNumber(int source) const = 0;
    virtual bool longTexts(int source) const = 0;
    virtual const char* listEntry(int source, std::int32_t index) const = 0;
    /// The n-th built-in fallback text (long: radio texts, else PS names).
    virtual const char* fallbackText(bool longText, std::int32_t n) const = 0;
    /// The third, plain text.
    virtual const char* plainText() const = 0;
};
