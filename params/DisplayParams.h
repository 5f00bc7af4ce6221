#pragma once
// Display parameters that hand data a processing block has analysed to the
// interfaces: the spectrum history, the RF spectrum, the short DC waveform
// window, and the small displays of single blocks and summary values.
// None holds a setting. Each follows its block's frame counter or new-data
// byte and marks its views only when new data arrived.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/DisplayValue.h"
#include "params/DisplaySources.h"
#include "params/Param.h"
#include "params/WebDisplayEncoder.h"

/// Takes (reads and clears) a block's new-data byte.
inline bool takeNewData(std::atomic<std::uint8_t>* flag) {
    return flag != nullptr && flag->exchange(0, std::memory_order_acq_rel) != 0;
}

/// A scrolling spectrum history kept by an analysing block.
class PSpectrum : public Param {
public:
    PSpectrum(ParamOwner* owner, char* textBuffer, int id, SpectrumHistorySource* source,
              const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    /// The layer of the history the displays draw (0 the analysis' input, 1
    /// its output); negative draws nothing.
    int getDisplayMode() const { return displayMode; }
    /// Columns produced since this view's last call with the same token (1,024 otherwise).
    int getNewColumnCount(int view, int token);
    int getHistoryLength() const { return SpectrumHistorySource::kColumns; }
    /// The column back + 1 columns before the view's counter; returns its info value.
    int getColumn(int view, int layer, int channel, int back, const float** column);
    /// The largest column peak over back 0 .. n, at least 1.
    float getPeak(int view, int channel, int n);

    SpectrumHistorySource* source;
    std::int32_t displayMode = 0;
    std::int32_t markedCounter[kViewCount] = {};
    std::int32_t lastCounter[kViewCount] = {};
    std::int32_t lastToken[kViewCount] = {};
};

/// The RF spectrum of the FM multiplex.
class PRf : public Param {
public:
    PRf(ParamOwner* owner, char* textBuffer, int id, RfSpectrumSource* source, const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    const float* getSpectrumA() const { return source != nullptr ? source->spectra() : nullptr; }
    const float* getSpectrumB() const { return source != nullptr ? source->spectra() + 256 : nullptr; }
    /// Zeroes both spectra (the held maxima too) and makes the next update
    /// mark every view.
    void resetSpectrum();
    /// Zeroes the drawn cells (6 .. 250) of spectrum A: the display has shown them.
    void clearSpectrumA();

    RfSpectrumSource* source;
    std::int32_t lastCounter = 0;
};

/// Per-view draw state shared by the wave displays.
struct WaveViewRecord {
    std::uint8_t changed = 0;
    float delay = 0.0f;
    std::uint8_t needsClear = 0;
    std::int32_t count = 0;
    std::int32_t newSamples = -1;
    std::uint8_t matchingRate = 0;
    std::int32_t triggerOutput = 0;
    std::int32_t view = 0;
    Param* wave = nullptr;
};

/// A short waveform window (at most 512 points) of the declipper, centred on
/// the largest value of a search array.
class PDcWave : public Param {
public:
    PDcWave(ParamOwner* owner, char* textBuffer, int id, std::atomic<std::uint8_t>* newData,
            const std::int32_t* sampleCount, const float* peakSearch, const float* w1,
            const float* w2, const float* w3, const float* w4, PDcWave* master, bool fourArrays,
            bool flagB, bool flagC);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    bool isContinuousDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    /// Copies `count` samples centred on the first largest search value.
    void copyWindowAroundPeak(float* o1, float* o2, float* o3, float* o4, int count) const;
    void prepareViewBuffers(int view, std::size_t size);
    std::uint8_t* getViewBufferA(int view) { return buffers_[view][0].data(); }
    std::uint8_t* getViewBufferB(int view) { return buffers_[view][1].data(); }
    std::uint8_t* getViewBufferC(int view) { return buffers_[view][2].data(); }
    bool isFourArrayMode() const { return fourArrays != 0; }
    bool getOptionB() const { return flagB != 0; }
    bool getOptionC() const { return flagC != 0; }

    std::atomic<std::uint8_t>* newData;
    const std::int32_t* sampleCount;
    const float* arrays[5];
    PDcWave* master;
    PDcWave* slaves[2] = {nullptr, nullptr};
    std::uint8_t fourArrays;
    std::uint8_t flagB;
    std::uint8_t flagC;
    WaveViewRecord records[kViewCount];

private:
    std::vector<std::uint8_t> buffers_[kViewCount][3];
};

/// Displays that follow one block's new-data byte (azimuth, BS.412, FM hiss,
/// preclipper) or an RDS encoder.
class PBlockDisplay : public Param {
public:
    PBlockDisplay(ParamOwner* owner, char* textBuffer, int id, int type, const ParamNamesRecord& names);
    bool isLiveDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;
    /// How often the block delivered new data to any view so far.
    long deliveries() const { return deliveries_.load(std::memory_order_relaxed); }

protected:
    /// True when the block has new data (the byte is taken).
    virtual bool takeNew() = 0;

private:
    std::atomic<long> deliveries_{0};
};

class PAzimuth : public PBlockDisplay {
public:
    PAzimuth(ParamOwner* owner, char* textBuffer, int id, AzimuthSource* stereo, const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);
    /// Point i (i above 511: only y, as -11000).
    void getPoint(int i, std::uint8_t* flag, float* x, float* y) const;
    float getRange() const { return stereo != nullptr ? stereo->displayRange() : 0.0f; }
    AzimuthSource* stereo;

protected:
    bool takeNew() override { return stereo != nullptr && stereo->takeNewPoints(); }
};

class PBs412 : public PBlockDisplay {
public:
    PBs412(ParamOwner* owner, char* textBuffer, int id, Bs412Source* limiter, bool historyGraph,
           bool levelGraph, const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);
    bool isHistoryGraph() const { return historyGraph != 0; }
    bool isLevelGraph() const { return levelGraph != 0; }
    int getHistoryLength() const { return historyLength; }
    float getDbRange() const { return dbRange; }
    bool hasHistory() const { return limiter != nullptr && limiter->hasHistory(); }
    int getWritePosition() const { return limiter != nullptr ? limiter->writePosition() : 0; }
    const float* getHistoryRing(int k) const { return limiter != nullptr ? limiter->ring(k) : nullptr; }
    /// How many ring entries the graphs span: four per second of the history.
    std::int64_t historyEntries() const { return 4 * static_cast<std::int64_t>(historyLength); }
    /// The ring index of entry `back` of the graphs (0 the newest) counted
    /// back from write position `write` (read once per drawing, so that all
    /// rings are read at the same entries), wrapping round the ring.
    static std::int32_t ringIndex(std::int32_t write, std::int64_t back);

    Bs412Source* limiter;
    std::uint8_t historyGraph;
    std::uint8_t levelGraph;
    std::int32_t historyLength = 300;
    float dbRange = 9.0f;

protected:
    bool takeNew() override;
};

/// The FM hiss remover's display (type 30): refreshed in every view after
/// each frame the block analysed (it raises `newData`, read and cleared here).
class PFlagDisplay : public PBlockDisplay {
public:
    PFlagDisplay(ParamOwner* owner, char* textBuffer, int id, int type, DisplayByte* newData,
                 const ParamNamesRecord& names);
    DisplayByte* newData;

protected:
    bool takeNew() override { return newData != nullptr && newData->exchange(0) != 0; }
};

/// The pre-limiter display of the advanced clipper (type 46): refreshed in
/// every view once per completed set of the engine's data. Its box is 100
/// high by class default.
class PPreclip : public PBlockDisplay {
public:
    /// `source` may be null (no engine: the display never changes).
    PPreclip(ParamOwner* owner, char* textBuffer, int id, PreclipSource* source);
    static bool isTypeOf(const void*, const Param* p);
    PreclipSource* source;

protected:
    bool takeNew() override { return source != nullptr && source->takeDataReady(); }
};

class PRds : public PBlockDisplay {
public:
    PRds(ParamOwner* owner, char* textBuffer, int id, RdsTextSource* encoder, int kind);
    static bool isTypeOf(const void*, const Param* p);
    int getKind() const { return kind; }
    const char* getCurrentTextA() { return currentText(0); }
    const char* getCurrentTextB() { return currentText(1); }
    const char* getCurrentTextC();
    /// The text of source 0 (the programme name) or 1 (the radio text) on
    /// air now, without taking its changed byte ("" for none).
    const char* textOnAir(int source) const;
    const char* plainTextOnAir() const { return encoder != nullptr ? encoder->plainText() : ""; }

    RdsTextSource* encoder;
    std::int32_t lastCounter = -1;
    std::int32_t kind;

protected:
    bool takeNew() override;

private:
    const char* currentText(int source);
};

/// The small bandpass view: filter corners and the transmitter low-pass warning.
class PBandpassMini : public Param {
public:
    PBandpassMini(ParamOwner* owner, char* textBuffer, int id);
    static bool isTypeOf(const void*, const Param* p);
    char* getViewText(int view, int option) override;
    int getLabelLength(int view) override;

    /// The readout's values: the high-pass corner is the band's low end, the
    /// low-pass corner its high end, the transmitter's low-pass the band limit.
    int getLowFrequency() const { return highPass; }
    int getHighFrequency() const { return lowPass; }
    int getBandLimitFrequency() const { return transmitterLowPass; }
    bool isBandLimitInForce() const { return warning != 0; }
    /// 0 none, 1 AM, other values FM.
    int getBandMode() const { return source; }

    std::int32_t highPass = 0;
    std::int32_t lowPass = 0;
    std::int32_t transmitterLowPass = 0;
    std::int32_t warning = 0;
    std::int32_t source = 0;
};

/// The sound card's buffer granularity and the total latency, for the
/// sound-card readout.
class PAsioBufferInfo : public Param {
public:
    PAsioBufferInfo(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);
    /// Stores the values; marks every view when one differed.
    void setValues(float samplePeriod, int granularity, int processingLatency, float bufferingLatency);

    /// Seconds per sample.
    float samplePeriod = 0.0f;
    /// Samples per sound-card buffer.
    std::int32_t granularity = 0;
    /// Samples of processing latency.
    std::int32_t processingLatency = 0;
    /// Samples of buffering latency.
    float bufferingLatency = 0.0f;
};

/// The FM summary: pre-emphasis, stereo, RDS and low-pass state.
class PFmMini : public Param {
public:
    PFmMini(ParamOwner* owner, char* textBuffer, int id);
    char* getViewText(int view, int option) override;
    /// Stores a changed summary and marks every view.
    void setStatus(int preEmphasis, bool stereo, bool stereoEncoder, bool rdsEncoder,
                   bool lowPassEnabled, const char* text, int length, float lowPassFrequency);

    std::int32_t preEmphasis = 0;
    std::uint8_t stereo = 0;
    std::uint8_t stereoEncoder = 0;
    std::uint8_t lowPassEnabled = 0;
    std::uint8_t rdsEncoder = 0;
    float lowPassFrequency = 0.0f;
    char rdsText[9] = {};
    std::int32_t rdsTextLength = 0;
};

/// A float and an int written by the frame preparation: the quality and
/// latency summary (type 37) and the sound-card and CPU summaries (type 38).
class PSummaryMini : public Param {
public:
    PSummaryMini(ParamOwner* owner, char* textBuffer, int id, int type);
    char* getViewText(int view, int option) override;
    float number = 0.0f;
    std::int32_t integer = 0;
};
