#pragma once
// Displays that draw curves over frequency: the parametric equaliser curve
// (PPeq, also a setting: up to 256 gains in dB on a logarithmic grid, saved
// point by point), the band layout of a multiband block (PMbBands) and the
// phase-rotation block's response (PPhaseRotator).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/EqCurve.h"
#include "params/DisplaySources.h"
#include "params/ValueParam.h"
#include "params/WebDisplayEncoder.h"

class PPeq : public ValueParam<EqCurve*> {
public:
    static constexpr int kMaxBins = 2144;
    /// The gains a point may hold in dB: the span a web client's point edit
    /// can express. A stored point outside it, not finite or no number loads
    /// as the point's default, with a message, counted in refusedLoadValues.
    static constexpr float kPointLimitDb = 64.0f;

    /// Takes N from the default record; `range` is the vertical range in dB.
    PPeq(ParamOwner* owner, char* textBuffer, int id, bool oneSided, const EqCurve& defaultCurve, int range,
         PastSampleRing* ring, const NamePairRecord& section, const NamePairRecord& key,
         const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool takeChanged(int view) override;
    bool isLiveDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;
    const NamePairRecord* getKeyRecord(int index) override;
    int getSaveKeyCount() override { return pointCount; }
    const char* getKeyName(int index) override;
    const char* getSaveText(int index) override;
    bool setFromSaveText(int index, const char* text) override;
    const char* getDisplayText() override { return "peq"; }
    bool hasValue() override { return pointCount > 0; }
    float getSliderIndex(int index) override;
    bool setFromSliderIndex(float position, int index) override;
    bool setValue(EqCurve* values) override;
    char* valueText(int view, int option, EqCurve*) override { return Param::getViewText(view, option); }
    bool isOfOwnType() override { return type == 16; }
    bool equals(EqCurve* a, EqCurve* b) override;
    void assign(EqCurve** target, EqCurve* source) override;
    EqCurve* parseText(int, const char*) override { return nullptr; }
    EqCurve* fromSliderIndex(float) override { return nullptr; }

    /// Sets point i of the current curve; notify marks the views, markModel the Model.
    bool setPoint(int index, float value, bool notify, bool markModel);
    float getValueAt(int index) const;
    /// Recomputes the per-bin response; returns the bin count.
    int computeResponse();
    /// The transform size the response is drawn for: the instance's block
    /// size, at most 2 × (kMaxBins − 1).
    int responseSize() const;
    /// The response at `rate` into `out` (responseSize() / 2 + 1 floats)
    /// through the curve's cache slot `slot`; when it was written and
    /// `markViews` is set, every view is marked and the parameter queued.
    /// Returns whether it was written.
    bool computeResponseInto(float* out, int slot, bool force, float rate, bool markViews);
    /// The frequency (Hz) of point i.
    int pointFrequency(int index) const;

    PastSampleRing* ring;
    std::int32_t ringPosition[kViewCount] = {};
    std::int32_t pointCount;
    std::int32_t range;
    std::uint8_t oneSided;
    std::unique_ptr<float[]> response;
    std::int32_t binCount = 0;

    /// Stored points that setFromSaveText replaced by their default (any thread).
    static inline std::atomic<std::uint64_t> refusedLoadValues{0};

private:
    std::unique_ptr<EqCurve[]> records_;
    NamePairRecord pointKey_;
    char pointKeyName_[kNameBytes + 16] = {};
};

/// Copies the 256 values into the processing's equaliser record and the
/// version counter into its 258th word (one word lies between them).
void copyPeqData(const EqCurve& record, float* processing);

class PMbBands : public Param {
public:
    static constexpr int kMaxBands = 10;
    PMbBands(ParamOwner* owner, char* textBuffer, int id, MultibandDisplaySource* block,
             PastSampleRing* ringA, PastSampleRing* ringB, const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool takeOptionsChanged(int view) override { return takeViewFlag(newCurveData, view); }
    bool optionsChanged(int view) override { return viewFlag(newCurveData, view); }
    Param* markOptionsChanged(int view) override;
    bool isLiveDisplay() override { return true; }
    bool isContinuousDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    bool isBandHighlighted(int i) const { return i >= 0 && i < kMaxBands && highlight[i] != 0; }
    bool anyBandHighlighted() const;
    int getBandCount() const { return block != nullptr ? block->bandCount() : 0; }
    static int maxCrossovers() { return 9; }

    MultibandDisplaySource* block;
    std::int32_t bandCount = -1;
    std::uint8_t highlight[kMaxBands] = {};
    PastSampleRing* rings[2];
    std::int32_t ringPosition[2][kViewCount] = {};
    ViewBytes newCurveData = filledViewBytes(0);
};

class PPhaseRotator : public Param {
public:
    PPhaseRotator(ParamOwner* owner, char* textBuffer, int id, PhaseRotationSource* block,
                  const ParamNamesRecord& names);
    static bool isTypeOf(const void*, const Param* p);
    bool isLiveDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;
    const float* computeResponse(std::int32_t& count);

    PhaseRotationSource* block;
};
