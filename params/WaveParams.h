#pragma once
// Displays of stretches of past audio from the processing's rings: the
// oscilloscope trace (PWave), the stereo multiplex with its spectrum (PMpx)
// and the goniometer (PGonio). The value is the time span shown, in seconds
// (negative: a count of samples). The parameter does not draw: it asks the
// processing for enough history, finds a stable trigger for short spans,
// tracks per view which samples are new, reads samples for the renderers and
// the web encoder, and keeps per-view drawing buffers.
//
// Threads: the renderer (main thread) and the web workers each work on their
// own view and hold that view's mutex while they use its state and buffers.

#include <memory>
#include <mutex>
#include <vector>

#include "dsp/BlackmanHarris.h"
#include "params/DisplayParams.h"
#include "params/ValueParam.h"

class PWave : public ValueParam<float> {
public:
    static constexpr int kMaxSlaves = 5;
    static constexpr std::int32_t kMaxSamples = 7680000;

    PWave(ParamOwner* owner, char* textBuffer, int id, int type, PastSampleRing* source,
          PastSampleRing* second, PWave* master, bool flagA, bool flagB, bool flagC,
          const NamePairRecord& section, const NamePairRecord& key, float initialSpan);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    bool isContinuousDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;
    const char* getSaveText(int index) override;
    const char* getDisplayText() override;
    float getSliderIndex(int index) override { return getValue(5) / 1024.0f; }
    float getValue(int which) override;
    char* valueText(int view, int option, float seconds) override;
    bool isOfOwnType() override { return type == 20 || type == 22 || type == 50; }
    bool equals(float a, float b) override { return a == b; }
    void assign(float* target, float v) override { *target = v; }
    float parseText(int index, const char* text) override;
    float fromSliderIndex(float position) override;

    /// Whether the ring (and a second ring) can hold `count` samples `delay` back.
    virtual bool reserveHistory(int view, std::int32_t count, float delay);
    /// Samples new since the last call; -1 means redraw all.
    virtual std::int32_t takeNewSampleCount(int view);
    virtual bool hasMatchingSecondRate();
    virtual bool getDetailFlag();

    /// Stores the view's trigger offset (seconds) for `count` samples.
    void findTriggerOffset(float delay, int view, std::int32_t count, std::int32_t* out);
    /// Fills the traces from the rings with the view's trigger offset.
    void readSamples(int view, float* trace, float* secondTrace, std::int32_t count, int* shift,
                     std::int32_t first);
    void prepareViewBuffers(int view, std::size_t size);
    void clearViewBuffers(int view, std::size_t size);
    std::uint8_t* getViewBufferA(int view) { return views_[view].bufferA.data(); }
    std::uint8_t* getViewBufferB(int view) { return views_[view].bufferB.data(); }
    bool hasSecondTrace() const { return flagA != 0; }
    /// Multiplies the span; true when it changed.
    bool zoomTimeSpan(float factor);
    /// The level a remote client reads of the wave: the largest magnitude of
    /// 1,024 source samples (every factor-th entry, times the factor) from
    /// the view's write position - 256 x factor - 1,024 x max(1, round(rate /
    /// 192 kHz)) on; 0 without a source.
    float recentPeak(int view);
    /// Samples in the current span.
    std::int32_t spanSamples() const;
    std::recursive_mutex& viewMutex(int view) { return views_[view].mutex; }

    PastSampleRing* source;
    PastSampleRing* second;
    PWave* master;
    PWave* slaves[kMaxSlaves] = {};
    std::uint8_t flagA;
    std::uint8_t flagB;
    std::uint8_t flagC;
    std::uint8_t resetFlag = 1;
    std::uint8_t clearRequest = 1;
    WaveViewRecord records[kViewCount];

protected:
    /// The reading rule: count samples before the write position and the trigger.
    void readRing(PastSampleRing& ring, int view, float* out, std::int32_t count, std::int32_t first,
                  int shift, float trigger);
    bool reserveRing(PastSampleRing* ring, std::int32_t count, float delay);
    void appendWaveRecord(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out, int* pos);

    struct ViewState {
        std::int32_t lastPosition = -1;
        float lastSpan = -1.0f;
        float triggerOffset = 0.0f;
        std::vector<std::uint8_t> bufferA;
        std::vector<std::uint8_t> bufferB;
        std::size_t lastSize = 0;
        std::recursive_mutex mutex;
    };
    ViewState views_[kViewCount];
};

class PMpx : public PWave {
public:
    PMpx(ParamOwner* owner, char* textBuffer, int id, PastSampleRing* source, int upperFrequency, bool flagB);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    char* valueText(int view, int option, float) override { return Param::getViewText(view, option); }
    bool isOfOwnType() override { return type == 22; }
    std::int32_t takeNewSampleCount(int) override { return -1; }
    bool hasMatchingSecondRate() override { return false; }
    bool getDetailFlag() override { return flagB != 0; }

    /// Columns covering 0 Hz to the upper frequency.
    int getSpectrumWidth(int columns) const;
    /// `count` samples (every F-th entry) transformed in place into magnitudes.
    void computeSpectrum(int view, float* out, std::int32_t count, float delay);

    std::int32_t upperFrequency;
    std::unique_ptr<BlackmanHarris> analyser;
};

class PGonio : public PWave {
public:
    PGonio(ParamOwner* owner, char* textBuffer, int id, PastSampleRing* left, PastSampleRing* right, bool flagB);
    static bool isTypeOf(const void*, const Param* p);

    char* valueText(int view, int option, float) override { return Param::getViewText(view, option); }
    bool isOfOwnType() override { return type == 50; }
    bool reserveHistory(int view, std::int32_t count, float delay) override;
    std::int32_t takeNewSampleCount(int) override { return -1; }
    bool hasMatchingSecondRate() override { return false; }
    bool getDetailFlag() override { return flagB != 0; }
    void readChannels(int view, float* left, float* right, std::int32_t count, std::int32_t first);
};

/// A renderer's or the web server's pair of drawing buffers (64-byte aligned floats).
struct WaveDrawRecord {
    float* first = nullptr;
    std::int32_t firstCapacity = 0;
    float* second = nullptr;
    std::int32_t secondCapacity = 0;
    std::int32_t uses = 0;
};

/// Grows the buffers for `n` samples (a quarter for the second with `quarter`);
/// false when a needed buffer is missing (the failure is reported).
bool reserveDrawBuffers(WaveDrawRecord& record, std::int32_t n, bool second, bool quarter);
void freeBufferPair(WaveDrawRecord& record);
/// The first sample to redraw for `columns` columns, with three columns of overlap.
std::int32_t waveDrawStart(const WaveViewRecord& record, int columns, bool detail);
