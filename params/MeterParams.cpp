/*
 * Turns meter history readings into what a view draws: 16-bit record words, short texts and lamp
 * colours. updateDisplay pulls a view's readings into values, tests them against marked and marks
 * the view when the difference counts. appendViewUpdate then converts the stored readings through
 * getMeterLevels and writes them, preceded by the scale in an initial record, so it sends what the
 * last updateDisplay for that view left behind. Negative levels go out as 65535, outside the
 * normal 0 to 16384. The overload countdowns in hold belong to the meter, not to a view, and
 * reading the lamp runs them down.
 */
#include "params/MeterParams.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "platform/LastActivity.h"

namespace {

constexpr float kNoValue = -1.0f;

/// The significance test: old value x against the value last marked, y.
bool moved(float x, float y, float k) {
    if (x == y)
        return false;
    const float eps = 0.0025f * k;
    // Besides the absolute step, a ratio test catches small moves near either end of the scale.
    // With k = 1, x = 0.004 and y = 0.002 differ by less than 0.0025, but 0.002 is below 0.75 x
    // 0.004, so the value counts as moved.
    return std::fabs(x - y) > eps || y < 0.75f * k * x || 1.0f - y < 0.75f * k * (1.0f - x);
}

// Views above 1 get a tenth of the absolute step, 0.00025 instead of 0.0025, so they are marked
// for finer changes.
float weightOf(int view) { return view <= 1 ? 1.0f : 0.1f; }

/// The process-wide list of failed value tags of one meter class.
class FailureTags {
public:
    // Adds a tag such as "1a" plus the id to the list and publishes the whole list as the last
    // error text. Repeats are added again until the list is full; after that the text is still
    // set, with the list unchanged. The lock covers both, so concurrent reports cannot interleave.
    void report(const char* tag, int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        char entry[32];
        formatInto(entry, sizeof(entry), "%s%d ", tag, id);
        if (tags_.size() + std::strlen(entry) <= 191)
            tags_ += entry;
        std::string text =
            "GUI: Saw NAN.\n\nThis is not a serious problem but it should not happen.\n\n" + tags_;
        // The fixed message takes 72 characters, so with a full list of 191 the text would reach
        // 263 and loses its tail here.
        if (text.size() > 254)
            text.resize(254);
        setLastErrorText(text.c_str());
    }

private:
    std::mutex mutex_;
    std::string tags_;
};

// One list per meter class, created on first use, so that failures of single bars do not use up
// the room for those of double bars.
FailureTags& singleTags() {
    static FailureTags tags;
    return tags;
}
FailureTags& doubleTags() {
    static FailureTags tags;
    return tags;
}

// Infinities count as invalid too, because their magnitude exceeds the limit.
bool invalid(float v) { return std::isnan(v) || std::fabs(v) >= 4e11f; }

float dbLevel(float v, float factor) {
    return 20.0f * std::log(std::fmax(v, 1e-11f)) * factor + 1.0f;
}

} // namespace

// --- Scale ----------------------------------------------------------------------------------

ParamScaled::ParamScaled(int scaleType_, int range_, int start_, int primaryStep_, int secondaryStep_)
    : scaleType(scaleType_), range(range_), start(start_), primaryStep(primaryStep_),
      secondaryStep(secondaryStep_),
      factor(range_ == 0 ? 1.0f : 0.43429446f / static_cast<float>(std::abs(range_))) {}

void ParamScaled::appendScale(std::uint16_t* out, int* pos) const {
    putInt32(out, pos, scaleType);
    putInt32(out, pos, range);
    putInt32(out, pos, start);
    putInt32(out, pos, primaryStep);
    putInt32(out, pos, secondaryStep);
}

void ParamScaled::appendOriginAndScale(int colourScheme, std::uint16_t* out, int* pos) const {
    // 8192 is half of 16384, the word meterLevelWord gives for level 1.
    putWord(out, pos, colourScheme == 27 ? 8192u : 0u);
    appendScale(out, pos);
}

// For example 0.5 gives 8192 and 1.7 gives 16384. NaN passes both comparisons and has no defined
// integer conversion, so it must be replaced beforehand, as getMeterLevels does.
std::uint16_t meterLevelWord(float v) {
    if (v < 0.0f)
        return 65535;
    const float clamped = v > 1.0f ? 1.0f : v;
    return static_cast<std::uint16_t>(clamped * 16384.0f + 0.5f);
}

// --- PDisplayOne -------------------------------------------------------------------------------

PDisplayOne::PDisplayOne(ParamOwner* owner_, char* textBuffer_, int id_, int scaleType_, int range_,
                         int start_, int primaryStep_, int secondaryStep_, MeterHistory* source_,
                         bool styleFlag_, bool peakFlag_, int colourScheme_,
                         RouteStatusSource* textSource_, int routeIndex_, bool valueInLabel_,
                         const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_DISPLAYONE, names),
      ParamScaled(scaleType_, range_, start_, primaryStep_, secondaryStep_), source(source_),
      styleFlag(styleFlag_ ? 1 : 0), peakFlag(peakFlag_ ? 1 : 0), colourScheme(colourScheme_),
      textSource(textSource_), routeIndex(routeIndex_), valueInLabel(valueInLabel_ ? 1 : 0) {
    // values and marked start equal, so the readings alone do not mark a view before something has
    // arrived; until then the levels are sent as 65535.
    for (int v = 0; v < kViewCount; ++v)
        for (int i = 0; i < 5; ++i)
            values[v][i] = marked[v][i] = kNoValue;
}

bool PDisplayOne::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_DISPLAYONE; }

// Refreshes one view's readings and decides whether to mark it. The movement test uses the
// readings from before this pull: a jump from 0.2 to 0.8 is stored in this call and detected by
// the next one, while the colour, label and text tests act at once.
void PDisplayOne::updateDisplay(int view, float delay) {
    if (!isViewSlot(view))
        return;
    float old[5];
    std::memcpy(old, values[view], sizeof(old));
    float* now = values[view];
    if (source != nullptr) {
        source->readForView(view, &now[1], &now[2], &now[3], &now[4], peakFlag != 0, delay);
        now[0] = source->marker.load(std::memory_order_relaxed);
    }
    bool changed = colourScheme != markedScheme;
    if (!changed) {
        const float k = weightOf(view);
        for (int i = 0; i < 5 && !changed; ++i)
            changed = moved(old[i], marked[view][i], k);
    }
    // The label shows A, so it is compared in rounded thousandths, however small the movement: 0.1
    // to 0.1004 stays at 100, 0.1 to 0.1006 becomes 101 and marks the view. A missing value on
    // either side always marks it.
    if (valueInLabel && !changed)
        changed = old[1] == kNoValue || now[1] == kNoValue ||
                  static_cast<long long>(old[1] * 1000.0f + 0.5f) != static_cast<long long>(now[1] * 1000.0f + 0.5f);
    // The route text is stored once for the whole meter, so a change is announced to all views and
    // not just to the one being updated.
    if (textSource != nullptr) {
        char text[128] = {};
        if (!textSource->routeStatusText(routeIndex, text)) {
            if (extraText[0] != '\0') {
                extraText[0] = '\0';
                markStateChanged(kAllViews);
            }
        } else if (std::strncmp(text, extraText, 127) != 0) {
            copyBounded(extraText, text, 127);
            changed = true;
            markStateChanged(kAllViews);
        }
    }
    // Leaving marked untouched lets slow drift add up. Readings of 0.502 and then 0.504 against a
    // marked 0.500 pass the first test, but the second differs by 0.004 and marks the view.
    if (!changed)
        return;
    markedScheme = colourScheme;
    std::memcpy(marked[view], now, sizeof(marked[view]));
    markChanged(view);
}

void PDisplayOne::getMeterLevels(int view, float* a, float* g, float* bl, float* bg, float* m) {
    const int v = isViewSlot(view) ? view : 0;
    float* outs[5] = {a, g, bl, bg, m};
    // The stored order starts with M, the output order ends with it; tags and the i < 2 test below
    // follow the output order. A view without a slot reads slot 0.
    const float raw[5] = {values[v][1], values[v][2], values[v][3], values[v][4], values[v][0]};
    static const char* const kTags[5] = {"1a", "1g", "1bl", "1bg", "1m"};
    for (int i = 0; i < 5; ++i) {
        float x = raw[i];
        if (invalid(x)) {
            x = 0.0f;
            singleTags().report(kTags[i], id);
        } else if (x < -3.9e11f) {
            x = -3.9e11f;
        }
        // Negative readings skip the conversion because they carry meaning, such as the colour
        // codes in G. A and G are held at 0 after it, since a quiet signal would otherwise go
        // negative and be sent as 65535: with range 60, 0.0001 converts to -0.333.
        if (scaleType == 1 && x >= 0.0f) {
            x = dbLevel(x, factor);
            if (i < 2 && x < 0.0f)
                x = 0.0f;
        }
        *outs[i] = x;
    }
}

// With valueInLabel set, the first name serves as the format for the stored A reading, without
// decibel conversion. Percent scales multiply by 100, so 0.25 is shown as 25; a negative reading
// gives "|". The returned text lives in the view's slice and is overwritten by the next call for
// it.
char* PDisplayOne::getViewText(int view, int option) {
    if (option != 0 || currentNames.count < 1)
        return nullptr;
    if (!valueInLabel)
        return Param::getViewText(view, 0);
    char* slice = viewSlice(view);
    const float a = values[isViewSlot(view) ? view : 0][1];
    if (a < 0.0f) {
        std::strcpy(slice, "|");
        return slice;
    }
    formatViewText(slice, currentNames.names[0], static_cast<double>(scaleType == 2 ? a * 100.0f : a));
    return slice;
}

// An initial record carries origin and scale even when the meter is not displayed in the view; the
// levels follow only when it is. BG is fetched but not sent.
void PDisplayOne::appendViewUpdate(const ViewContext& view, ViewRecordContext* record,
                                   std::uint16_t* out, int* pos) {
    if (record->initial)
        appendOriginAndScale(colourScheme, out, pos);
    if (!isDisplayedInView(view.view))
        return;
    float a, g, bl, bg, m;
    getMeterLevels(record->targetView, &a, &g, &bl, &bg, &m);
    int colour = colourScheme;
    // Scheme -1 takes the colour from G: -1 to -5, -7 and -8 give the colours 1 to 5, 7 and 8, a
    // fraction truncates to 0, and other codes leave -1, which is sent as 65535. A G of -3 thus
    // gives colour 3, and the bar is then drawn full with 16384 instead of A.
    if (colour == -1) {
        const int code = static_cast<int>(g);
        colour = code == 0 ? 0 : (code <= -1 && code >= -5) ? -code : (code == -7 || code == -8) ? -code : -1;
    }
    putWord(out, pos, colour == 3 && colourScheme == -1 ? 16384u : meterLevelWord(a));
    putWord(out, pos, meterLevelWord(g));
    putWord(out, pos, meterLevelWord(bl));
    putWord(out, pos, meterLevelWord(m));
    putWord(out, pos, static_cast<std::uint32_t>(colour) & 0xFFFFu);
    packViewText(textSource != nullptr ? extraText : "", 127, out, pos);
}

// The buffer needs room for 128 characters, the terminator included, and holds an empty string
// when false is returned.
bool PDisplayOne::copyExtraText(char* buffer) const {
    buffer[0] = '\0';
    if (!hasExtraText())
        return false;
    copyBounded(buffer, extraText, 127);
    return true;
}

void PDisplayOne::resetStatistics() {
    if (id == ID_r128_normal_level && owner != nullptr && owner->paramSet != nullptr)
        owner->paramSet->resetLoudnessMeasurement();
}

// --- PDisplayTwo -------------------------------------------------------------------------------

PDisplayTwo::PDisplayTwo(ParamOwner* owner_, char* textBuffer_, int id_, int scaleType_, int range_,
                         int start_, int primaryStep_, int secondaryStep_, MeterHistory* first,
                         MeterHistory* second, bool styleFlag_, bool peakFlag_, int colourScheme_)
    : Param(owner_, textBuffer_, id_, TYPE_DISPLAYTWO, ParamNamesRecord{"|"}),
      ParamScaled(scaleType_, range_, start_, primaryStep_, secondaryStep_),
      sources{first, second}, styleFlag(styleFlag_ ? 1 : 0), peakFlag(peakFlag_ ? 1 : 0),
      colourScheme(colourScheme_) {
    for (int v = 0; v < kViewCount; ++v) {
        for (int i = 0; i < 10; ++i)
            values[v][i] = marked[v][i] = kNoValue;
        // values and marked start equal, so this flag is what makes the first update of each view
        // mark it.
        force[v] = 1;
    }
}

bool PDisplayTwo::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_DISPLAYTWO; }

char* PDisplayTwo::getViewText(int view, int option) {
    if (option != 0)
        return nullptr;
    char* slice = viewSlice(view);
    std::strcpy(slice, "Metering");
    return slice;
}

std::int32_t frequencyCaptionHz(double hz) {
    // NaN has to be caught before the limits: fmin and fmax return their other operand for NaN,
    // which would turn it into 2147483647.
    if (!(hz == hz))
        return 0;
    const double limited = std::fmax(-2147483647.0, std::fmin(2147483647.0, hz));
    return static_cast<std::int32_t>(std::lround(limited));
}

void PDisplayTwo::setFrequencyCaption(double hz) {
    const std::int32_t whole = frequencyCaptionHz(hz);
    // Compares whole hertz, so 249.6 followed by 250.4 leaves the caption alone and marks nothing.
    // The caption buffer takes numbers up to 999999 with their unit.
    if (whole == captionHz)
        return;
    captionHz = whole;
    std::snprintf(caption, sizeof caption, "%d Hz", static_cast<int>(whole));
    markChanged(kAllViews);
}

// Countdowns already running in hold are kept, so a lit lamp switches to the new colour rather
// than going out.
void PDisplayTwo::setOverload(int mode, int colour) {
    if (mode == overloadMode && colour == overloadColour)
        return;
    overloadMode = mode;
    overloadColour = colour;
    markChanged(kAllViews);
}

// Works like the single bar's update, with two sources and the overload lamp added. A missing
// source leaves its channel's readings as they were.
void PDisplayTwo::updateDisplay(int view, float delay) {
    if (!isViewSlot(view))
        return;
    float old[10];
    std::memcpy(old, values[view], sizeof(old));
    float* now = values[view];
    for (int c = 0; c < 2; ++c) {
        if (sources[c] == nullptr)
            continue;
        // Values lie in channel pairs, so channel c of each quantity sits at an even index plus c:
        // A at 2 and 3, G at 4 and 5.
        sources[c]->readForView(view, &now[2 + c], &now[4 + c], &now[6 + c], &now[8 + c],
                                peakFlag != 0, delay);
        now[c] = sources[c]->marker.load(std::memory_order_relaxed);
    }
    if (sources[0] != nullptr)
        copiedFlag = sources[0]->rawFourth.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
        const float a = now[2 + c];
        const float g = now[4 + c];
        // Mode 2 scales the countdown with the excess over the threshold: a level of 1.001 against
        // 1.0005 gives 0.0005 x 32768, about 16.4, with 30 as the most. Taking the maximum means a
        // weaker peak cannot shorten a countdown that is running.
        if (overloadMode == 2)
            hold[c] = std::fmax(hold[c], std::fmin((std::fmax(a, g) - overloadThreshold) * 32768.0f, 30.0f));
        else if (overloadMode == 1 && now[6] != -2.0f)
            hold[c] = std::fmax(hold[c], a >= 0.9999542f ? 30.0f : 0.0f);
    }
    bool changed = force[view] != 0;
    if (!changed) {
        const float k = weightOf(view);
        for (int i = 0; i < 10 && !changed; ++i)
            changed = moved(old[i], marked[view][i], k);
    }
    // holdWasRunning keeps this true for one more update after a countdown has ended, so that the
    // view is marked once again and the lamp is seen to go out.
    const bool overloadChanged = !(hold[0] <= 0.0f && !holdWasRunning[0]) ||
                                 hold[1] > 0.0f || holdWasRunning[1];
    if (!changed && !overloadChanged)
        return;
    force[view] = 0;
    std::memcpy(marked[view], now, sizeof(marked[view]));
    holdWasRunning[0] = hold[0] > 0.0f ? 1 : 0;
    holdWasRunning[1] = hold[1] > 0.0f ? 1 : 0;
    markChanged(view);
}

void PDisplayTwo::getMeterLevels(int view, float* a1, float* a2, float* g1, float* g2, float* bl1,
                                 float* bl2, float* bg1, float* bg2, float* m1, float* m2) {
    const float* v = values[isViewSlot(view) ? view : 0];
    float pairs[5][2] = {{v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}, {v[8], v[9]}, {v[0], v[1]}};
    static const char* const kTags[5] = {"2a", "2g", "2bl", "2bg", "2m"};
    for (int i = 0; i < 5; ++i) {
        // One invalid channel zeroes both and is reported once for the pair.
        if (invalid(pairs[i][0]) || invalid(pairs[i][1])) {
            pairs[i][0] = pairs[i][1] = 0.0f;
            doubleTags().report(kTags[i], id);
            continue;
        }
        for (float& x : pairs[i])
            if (x < -3.9e11f)
                x = -3.9e11f;
    }
    if (scaleType == 1) {
        for (int c = 0; c < 2; ++c) {
            for (int i : {0, 1}) // A and G
                if (pairs[i][c] >= 0.0f)
                    pairs[i][c] = std::fmax(0.0f, dbLevel(pairs[i][c], factor));
            if (pairs[4][c] >= 0.0f)
                pairs[4][c] = dbLevel(pairs[4][c], factor);
        }
        // BL is measured down from 1: with range 60, 0.9 leaves 0.1, which is 20 dB of 60, or
        // 0.333. When copiedFlag is set the second channel keeps its stored value. BG is not
        // converted.
        for (int c = 0; c < 2; ++c)
            if (pairs[2][c] >= 0.0f && (c == 0 || copiedFlag == 0))
                pairs[2][c] = -20.0f * std::log(std::fmax(1.0f - pairs[2][c], 1e-11f)) * factor;
    }
    *a1 = pairs[0][0], *a2 = pairs[0][1];
    *g1 = pairs[1][0], *g2 = pairs[1][1];
    *bl1 = pairs[2][0], *bl2 = pairs[2][1];
    *bg1 = pairs[3][0], *bg2 = pairs[3][1];
    *m1 = pairs[4][0], *m2 = pairs[4][1];
}

// A running countdown outranks the alternative colour, which outranks the scheme. Callers pass the
// countdown as it was before they lowered it, so its last step still shows as lit.
int PDisplayTwo::lampColour(float taken) const {
    if (taken > 0.0f)
        return overloadColour;
    return alternativeColourFlag ? alternativeColour : colourScheme;
}

// Takes 1 / rate off per call, so a full countdown of 30 lasts 30 x rate calls. A rate of 0 or
// less reads the colour without running it down.
int PDisplayTwo::overloadColourFirst(float rate) {
    const float taken = hold[0];
    if (rate > 0.0f)
        hold[0] -= 1.0f / rate;
    return lampColour(taken);
}

int PDisplayTwo::overloadColourSecond(float rate) {
    const float taken = hold[1];
    if (rate > 0.0f)
        hold[1] -= 1.0f / rate;
    return lampColour(taken);
}

// While the first channel is lit only its countdown runs; the second keeps its remaining time
// until the first has ended.
int PDisplayTwo::overloadColourBoth(float rate) {
    const float first = hold[0];
    const int colour = overloadColourFirst(rate);
    if (first > 0.0f)
        return colour;
    return overloadColourSecond(rate);
}

void PDisplayTwo::appendViewUpdate(const ViewContext& view, ViewRecordContext* record,
                                   std::uint16_t* out, int* pos) {
    if (record->initial)
        appendOriginAndScale(colourScheme, out, pos);
    if (!isDisplayedInView(view.view))
        return;
    float a1, a2, g1, g2, bl1, bl2, bg1, bg2, m1, m2;
    getMeterLevels(record->targetView, &a1, &a2, &g1, &g2, &bl1, &bl2, &bg1, &bg2, &m1, &m2);
    for (float x : {a1, a2, g1, g2})
        putWord(out, pos, meterLevelWord(x));
    // A single pair of words carries either BL or BG, whichever has the larger sum, and a later
    // word tells which. BL 0.1 + 0.1 against BG 0.3 + 0.2 sends BG and the flag 1; a tie sends BL.
    const bool gate = bl1 + bl2 < bg1 + bg2;
    putWord(out, pos, meterLevelWord(gate ? bg1 : bl1));
    putWord(out, pos, meterLevelWord(gate ? bg2 : bl2));
    putWord(out, pos, meterLevelWord(m1));
    putWord(out, pos, meterLevelWord(m2));
    putWord(out, pos, gate ? 1u : 0u);
    // Each record written takes a whole step off, whichever view it is for, so a countdown of 30
    // is used up by 30 records. The word is 1 only for colour 16, not for just any lit lamp.
    for (float& h : hold) {
        const float taken = h;
        h -= 1.0f;
        putWord(out, pos, lampColour(taken) == 16 ? 1u : 0u);
    }
}

void PDisplayTwo::resetStatistics() {
    struct Range {
        int first;
        int section;
    };
    static constexpr Range kRanges[] = {{ID_Multiband3_OutBar_band0, 0},
                                        {ID_Multiband5_OutBar_band0, 1},
                                        {ID_NCME_OutBar_band0, 2},
                                        {ID_NCME_BASS_OutBar_band0, 3},
                                        {ID_MULTIBAND3_MIC_OutBar_band0, 4}};
    // Each block owns ten consecutive ids, first to first + 9; an id outside these ranges does
    // nothing.
    for (const Range& r : kRanges)
        if (id >= r.first && id <= r.first + 9) {
            if (owner != nullptr && owner->paramSet != nullptr)
                owner->paramSet->clearBandDisplayHistory(r.section);
            return;
        }
}

// --- PDisplayDbs -------------------------------------------------------------------------------

bool PDisplayDbs::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_DISPLAYDBS; }

PDisplayDbs::PDisplayDbs(ParamOwner* owner_, char* textBuffer_, int id_, int scaleType_, int range_,
                         int start_, int primaryStep_, int secondaryStep_)
    : Param(owner_, textBuffer_, id_, TYPE_DISPLAYDBS, ParamNamesRecord{"|"}),
      ParamScaled(scaleType_, range_, start_, primaryStep_, secondaryStep_) {}

char* PDisplayDbs::getViewText(int view, int option) {
    if (option != 0)
        return nullptr;
    char* slice = viewSlice(view);
    std::strcpy(slice, "Metering");
    return slice;
}

// Only an initial record gets data, since the scale labels have no readings to follow.
void PDisplayDbs::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                                   int* pos) {
    if (record->initial)
        appendScale(out, pos);
}
