#pragma once
// Level meters: a single bar (PDisplayOne), a two-channel bar (PDisplayTwo)
// and the scale labels beside a two-channel bar (PDisplayDbs). They hold no
// setting; updateDisplay pulls the newest values from the processing's meter
// history per view and marks the view only when they moved noticeably.

#include <cstdint>

#include "params/DisplaySources.h"
#include "params/Param.h"

/// The scale shared by the three meter classes.
struct ParamScaled {
    ParamScaled(int scaleType, int range, int start, int primaryStep, int secondaryStep);
    /// 0 none, 1 decibel, 2 percent.
    std::int32_t scaleType;
    std::int32_t range;
    std::int32_t start;
    std::int32_t primaryStep;
    std::int32_t secondaryStep;
    /// 0.43429446 / |range| (1 for range 0): 20 ln(v) x factor = 20 log10(v) / |range|.
    float factor;
    /// Scale type, range, start and the two steps as 32-bit numbers.
    void appendScale(std::uint16_t* out, int* pos) const;
    /// The static part of a bar meter's record: the origin word (the middle of
    /// the scale for colour scheme 27, else 0), then the scale.
    void appendOriginAndScale(int colourScheme, std::uint16_t* out, int* pos) const;
};

/// The level word of a converted value: round(min(max(v, 0), 1) x 16384), 65535 for a negative v.
std::uint16_t meterLevelWord(float v);

class PDisplayOne : public Param, public ParamScaled {
public:
    PDisplayOne(ParamOwner* owner, char* textBuffer, int id, int scaleType, int range, int start,
                int primaryStep, int secondaryStep, MeterHistory* source, bool styleFlag,
                bool peakFlag, int colourScheme, RouteStatusSource* textSource, int routeIndex,
                bool valueInLabel, const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);

    char* getViewText(int view, int option) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    bool isContinuousDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    /// The view's five values, checked and converted to the scale.
    void getMeterLevels(int view, float* a, float* g, float* bl, float* bg, float* m);
    int getColourScheme() const { return colourScheme; }
    bool getStyleFlag() const { return styleFlag != 0; }
    bool hasExtraText() const { return textSource != nullptr && extraText[0] != '\0'; }
    /// Copies the extra text (at most 127 characters) when there is one.
    bool copyExtraText(char* buffer128) const;
    /// The click action: the loudness meter restarts its integrated measurement.
    void resetStatistics();

    MeterHistory* source;
    std::uint8_t styleFlag;
    std::uint8_t peakFlag;
    std::int32_t colourScheme;
    std::int32_t markedScheme = -1;
    char extraText[128] = {};
    RouteStatusSource* textSource;
    std::int32_t routeIndex;
    std::uint8_t valueInLabel;
    /// Per view: M, A, G, BL, BG, then the same as last marked.
    float values[kViewCount][5];
    float marked[kViewCount][5];
};

/// A band frequency as the whole hertz its caption shows: rounded half away
/// from zero (249.5 Hz gives 250 Hz); NaN gives 0. Builders and passes caption
/// band meters through this one rounding.
std::int32_t frequencyCaptionHz(double hz);

class PDisplayTwo : public Param, public ParamScaled {
public:
    PDisplayTwo(ParamOwner* owner, char* textBuffer, int id, int scaleType, int range, int start,
                int primaryStep, int secondaryStep, MeterHistory* first, MeterHistory* second,
                bool styleFlag, bool peakFlag, int colourScheme);

    static bool isTypeOf(const void*, const Param* p);

    char* getViewText(int view, int option) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }
    bool isContinuousDisplay() override { return true; }
    void updateDisplay(int view, float delay) override;

    /// Sets the overload lamp; marks every view when either differed.
    void setOverload(int mode, int colour);
    void getMeterLevels(int view, float* a1, float* a2, float* g1, float* g2, float* bl1, float* bl2,
                        float* bg1, float* bg2, float* m1, float* m2);
    int overloadColourFirst(float rate);
    int overloadColourSecond(float rate);
    int overloadColourBoth(float rate);
    bool getStyleFlag() const { return styleFlag != 0; }
    bool isSchemeTwentySeven() const { return colourScheme == 27; }
    /// The click action of band output meters: clears their block's display history.
    void resetStatistics();
    /// Captions the meter with a band frequency, "%d Hz" of `hz` rounded half
    /// away from zero (frequencyCaptionHz); marks every view when it changed.
    void setFrequencyCaption(double hz);

    /// The frequency the caption shows (-1: no caption) and the caption.
    std::int32_t captionHz = -1;
    char caption[10] = {};

    MeterHistory* sources[2];
    std::uint8_t styleFlag;
    std::uint8_t peakFlag;
    std::int32_t colourScheme;
    std::int32_t overloadMode = 0;
    std::int32_t overloadColour = -1;
    std::uint8_t alternativeColourFlag = 0;
    std::int32_t alternativeColour = -1;
    float overloadThreshold = 1.0005f;
    float hold[2] = {0.0f, 0.0f};
    std::uint8_t holdWasRunning[2] = {0, 0};
    std::uint8_t copiedFlag = 0;
    /// Per view: M1, M2, A1, A2, G1, G2, BL1, BL2, BG1, BG2, and as last marked.
    float values[kViewCount][10];
    float marked[kViewCount][10];
    std::uint8_t force[kViewCount];

private:
    int lampColour(float taken) const;
};

class PDisplayDbs : public Param, public ParamScaled {
public:
    PDisplayDbs(ParamOwner* owner, char* textBuffer, int id, int scaleType, int range, int start,
                int primaryStep, int secondaryStep);
    static bool isTypeOf(const void*, const Param* p);

    char* getViewText(int view, int option) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isLiveDisplay() override { return true; }

    std::uint8_t reserved = 0;
};
