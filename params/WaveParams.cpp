/*
 * Turns past samples kept in rings into what a view draws: a waveform over a time span, a
 * spectrum, or a two-channel trace. For each view, updateDisplay decides whether enough has
 * changed and fills that view's record, and the read functions later copy the samples out. A wave
 * with a master borrows its span and trigger: requests climb to the master, and change marks come
 * back down through its slave list. The trigger offset is kept in seconds, so rings of different
 * rates can share it, and it must be set before samples are read. A new-sample count of -1 means
 * that scrolling is impossible and everything has to be redrawn.
 */
#include "params/WaveParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "platform/AlignedAlloc.h"

namespace {

// A missing ring counts as one sample per second, which keeps divisions by the rate finite.
float rateOf(const PastSampleRing* ring) { return ring != nullptr ? ring->samplesPerSecond() : 1.0f; }

// Maps any position, also a negative one, into 0 .. length - 1. With length 10, -3 gives 7 and 23
// gives 3; an empty ring gives 0, so callers must test the length before they read.
std::int32_t wrapIndex(long long i, std::int32_t length) {
    if (length <= 0)
        return 0;
    const long long m = i % length;
    // The remainder keeps the sign of i in C++, so a negative one is moved up by one length.
    return static_cast<std::int32_t>(m < 0 ? m + length : m);
}

/// Registers a reader of a ring for the length of one read.
class RingReader {
public:
    // The destructor pairs endRead with this beginRead on every return path. Copying is deleted
    // because a copy would end the same read twice.
    RingReader(PastSampleRing& ring, int view) : ring_(ring), view_(view) { ring_.beginRead(view_); }
    ~RingReader() { ring_.endRead(view_); }
    RingReader(const RingReader&) = delete;
    RingReader& operator=(const RingReader&) = delete;

private:
    PastSampleRing& ring_;
    int view_;
};

} // namespace

// --- PWave ------------------------------------------------------------------------------------------

PWave::PWave(ParamOwner* owner_, char* textBuffer_, int id_, int type_, PastSampleRing* source_,
             PastSampleRing* second_, PWave* master_, bool flagA_, bool flagB_, bool flagC_,
             const NamePairRecord& section, const NamePairRecord& key, float initialSpan)
    : ValueParam<float>(owner_, textBuffer_, id_, type_, ParamNamesRecord{"|"}, ShortCodeRecord{},
                        section, key),
      source(source_), second(second_), master(master_), flagA(flagA_ ? 1 : 0),
      flagB(flagB_ ? 1 : 0), flagC(flagC_ ? 1 : 0) {
    initValues(initialSpan);
    webBoxHeight = 100;
    // A wave without a settings key is never saved; getSaveText tests the same condition.
    saved = keyName[0] != '\0';
    for (int v = 0; v < kViewCount; ++v) {
        records[v].view = v;
        records[v].wave = this;
    }
    // Takes the first free slot in the master's list. If none is free the wave still follows the
    // master's span, but the master's updateDisplay cannot flag it as changed.
    if (master != nullptr)
        for (PWave*& slot : master->slaves)
            if (slot == nullptr) {
                slot = this;
                break;
            }
}

// Accepts all three type codes, because the spectrum and two-channel classes derive from this one.
bool PWave::isTypeOf(const void*, const Param* p) {
    return p != nullptr && (p->type == TYPE_WAVE || p->type == TYPE_MPX || p->type == TYPE_GONIO);
}

// Every kind of value, defaults included, comes from the master, and recursively from the master's
// master. The wave's own value stays untouched.
float PWave::getValue(int which) {
    return master != nullptr ? master->getValue(which) : ValueParam<float>::getValue(which);
}

// Converts the span to a sample count. A negative span is itself a fixed count, so -8192 gives
// 8192 at any rate; a positive one is seconds, so 0.5 at 192000 samples per second gives 96000,
// limited to kMaxSamples.
std::int32_t PWave::spanSamples() const {
    const float span = master != nullptr ? master->value : value;
    if (span < 0.0f)
        return static_cast<std::int32_t>(-span);
    const double n = std::floor(static_cast<double>(rateOf(source)) * span);
    return n > kMaxSamples ? kMaxSamples : static_cast<std::int32_t>(n);
}

// Formats the wave's own value, not the master's, into the shared save-text area, so the text
// lasts only until that area is next written.
const char* PWave::getSaveText(int) {
    if (keyName[0] == '\0')
        return nullptr;
    formatInto(valueTextBuffer, 64, "%f", static_cast<double>(value));
    return valueTextBuffer;
}

const char* PWave::getDisplayText() {
    static char area[8];
    formatInto(area, sizeof(area), "%.5f", static_cast<double>(getValue(5)));
    return area;
}

// Writes the option's name followed by a state or the span into the view's slice. The number
// printed is the argument, while the choice of text depends on the topmost master's current value.
char* PWave::valueText(int view, int option, float seconds) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    copyBounded(slice, currentNames.names[option], kNameLength);
    const std::size_t n = std::strlen(slice);
    const PWave* root = this;
    while (root->master != nullptr)
        root = root->master;
    // The limit lies just above 0.0025, the shortest span that parsing and zooming allow, so a
    // wave zoomed in fully reads as disabled.
    if (isBypassed())
        copyBounded(slice + n, "Bypass is on", kViewTextLength - static_cast<int>(n));
    else if (root->value > 0.0025025f)
        formatInto(slice + n, static_cast<std::size_t>(kViewTextLength) - n, "%.2g sec", static_cast<double>(seconds));
    else
        copyBounded(slice + n, "Disabled by zoom factor", kViewTextLength - static_cast<int>(n));
    return slice;
}

// Clamping belongs here because setValue stores whatever it is given.
float PWave::parseText(int, const char* text) {
    return std::clamp(static_cast<float>(parseLeadingDouble(text)), 0.0025f, 10.0f);
}

// Scales the position by 1024 and clamps it: 0.001 gives 1.024 seconds, 0 gives 0.0025, and
// anything from about 0.0098 gives 10.
float PWave::fromSliderIndex(float position) { return std::max(std::min(position * 1024.0f, 10.0f), 0.0025f); }

// Asks the ring for enough history and tells whether its present length already suffices. The
// delay is added only for windows of at most 0.1 s. With factor 4, count 1920, rate 192000 and
// delay 0.5, the need is 262144 + 1920 + 96000 = 360064 samples.
bool PWave::reserveRing(PastSampleRing* ring, std::int32_t count, float delay) {
    if (ring == nullptr)
        return false;
    const float rate = ring->samplesPerSecond();
    long long need = 65536LL * ring->factor() + count;
    if (count / std::max(rate, 1.0f) <= 0.1f)
        need += static_cast<long long>(std::floor(rate * delay));
    // Only the request is capped to 32 bits. The test below uses the full need, so a need beyond
    // that range reports false.
    const auto request = static_cast<std::int32_t>(std::min<long long>(need, 0x7FFFFFFF));
    ring->requestLength(request);
    return need <= ring->length();
}

bool PWave::reserveHistory(int, std::int32_t count, float delay) {
    bool ok = reserveRing(source, count, delay);
    // The second ring is asked first in this expression, so its request goes out even when the
    // first ring is still too short.
    if (flagA && second != nullptr)
        ok = reserveRing(second, count, delay) && ok;
    return ok;
}

// Hands over the samples gathered for the view since the last call and restarts the count; -1 asks
// for a full redraw.
std::int32_t PWave::takeNewSampleCount(int view) {
    if (source == nullptr || !isViewSlot(view))
        return -1;
    PastSampleViewState& state = source->viewState(view);
    const std::int32_t count = state.newSampleCount;
    // Zeroing also ends an unknown count of -1. Without it findTriggerOffset, which adds only to
    // counts of 0 or more, would never count again for this view.
    state.newSampleCount = 0;
    // A pending reset wins over any count, and the count already cleared above is dropped with it.
    if (resetFlag) {
        resetFlag = 0;
        return -1;
    }
    return count > 0 ? count : -1;
}

// True when the first ring runs at 1, 2 or 4 times the second ring's rate, within 0.001 to absorb
// rounding.
bool PWave::hasMatchingSecondRate() {
    if (second == nullptr)
        return false;
    const float r = rateOf(source) / std::max(second->samplesPerSecond(), 1.0f);
    for (float target : {1.0f, 2.0f, 4.0f})
        if (std::fabs(r - target) < 0.001f)
            return true;
    return false;
}

// The topmost master decides for the whole chain, so linked waves agree. There, flagB must be set,
// the window must last at most 0.1 s and the span value must not exceed 0.06.
bool PWave::getDetailFlag() {
    if (master != nullptr)
        return master->getDetailFlag();
    return flagB && spanSamples() / std::max(rateOf(source), 1.0f) <= 0.1f && getValue(5) <= 0.06f;
}

// Refreshes the view's record if the ring has moved on far enough or the span has changed, then
// marks the view for an update. Otherwise it returns without marking anything.
void PWave::updateDisplay(int view, float) {
    if (!isViewSlot(view) || source == nullptr)
        return;
    const float span = getValue(5);
    const std::int32_t n = spanSamples();
    WaveViewRecord& record = records[view];
    ViewState& state = views_[view];
    if (master == nullptr) {
        // A span below 0.06 waits until more than a whole window has arrived; longer spans go on
        // after two new samples.
        const std::int32_t threshold = span < 0.06f ? n : 1;
        std::int32_t moved = source->writePosition(view) - state.lastPosition;
        // The write position wraps. From 900 to 100 in a ring of 1000 is -800, which becomes 200.
        if (moved < 0)
            moved += source->length();
        if (moved > threshold) {
            state.lastPosition = source->writePosition(view);
            record.changed = 1;
        } else {
            record.changed = 0;
        }
    } else {
        // The master's update sets this wave's changed flag through the slave list. The flag stays
        // set until this wave's turn, even if another slave triggered the master's update first.
        master->updateDisplay(view, 0.0f);
    }
    // A new span makes the old picture useless: resetFlag forces the next new-sample count to -1,
    // and clearRequest has the view buffers erased.
    if (span != state.lastSpan) {
        state.lastSpan = span;
        resetFlag = 1;
        clearRequest = 1;
        record.changed = 1;
    } else if (!record.changed) {
        return;
    }
    record.changed = 0;
    float delay = displayDelay(owner, record.view);
    // Keeps delay plus span within 10 seconds, shortening the delay first: delay 4 with span 8
    // becomes delay 2.
    if (delay + span > 10.0f)
        delay = std::max(10.0f - span, 0.0f);
    record.delay = delay;
    record.count = std::min(n, kMaxSamples);
    if (n > 0 && type != TYPE_MPX && reserveHistory(record.view, record.count, delay)) {
        record.matchingRate = hasMatchingSecondRate() ? 1 : 0;
        record.triggerOutput = 0;
        findTriggerOffset(delay, 0, record.count, &record.triggerOutput);
        record.newSamples = takeNewSampleCount(record.view);
        // No usable count means that the old picture cannot be scrolled, so it must be cleared.
        if (record.newSamples < 0)
            record.needsClear = 1;
    }
    // Runs only when this wave really refreshed, so slaves follow the same pace.
    for (PWave* slave : slaves)
        if (slave != nullptr)
            slave->records[view].changed = 1;
    markChanged(view);
}

// Finds how many samples before the write position the displayed window ends, and stores it in
// seconds for the readers. Short windows are centred on a peak of the smoothed signal, which holds
// a repeating waveform still; longer ones get offset 0.
void PWave::findTriggerOffset(float delay, int view, std::int32_t count, std::int32_t* out) {
    *out = 0;
    if (!isViewSlot(view) || source == nullptr)
        return;
    ViewState& state = views_[view];
    state.triggerOffset = 0.0f;
    const float rate = std::max(source->samplesPerSecond(), 1.0f);
    const std::int32_t length = source->length();
    long long offset = 0;
    if (master != nullptr) {
        // Taking seconds from the master and converting at this ring's own rate shows the same
        // moment on both. The master's offset must therefore be found first.
        state.triggerOffset = master->views_[view].triggerOffset;
        offset = static_cast<long long>(std::floor(rate * state.triggerOffset));
    } else {
        if (flagC)
            delay = 0.1f;
        if (count == 0 || length <= 0)
            return;
        RingReader reader(*source, view);
        PastSampleViewState& ring = source->viewState(view);
        const std::int32_t write = source->writePosition(view);
        if (count / rate <= 0.1f) {
            std::int32_t last = ring.triggerEnd;
            // The search starts a quarter window after the previous search end; the stretch before
            // that only feeds the smoother.
            std::int32_t a = wrapIndex(static_cast<long long>(last) + count / 4, length);
            const long long d = std::max(static_cast<long long>(std::floor(source->samplesPerSecond() * delay)),
                                         static_cast<long long>(count));
            // The search ends at least one window, or the delay if longer, behind the write
            // position, with 256 steps of the factor as a further margin.
            const std::int32_t end = wrapIndex(write - d - 256LL * source->factor(), length);
            // A wrapped distance above half the ring means that end lies behind a. The search is
            // then empty and the window is centred on end.
            if (wrapIndex(static_cast<long long>(end) - a, length) > length / 2)
                last = a = end;
            std::int32_t found = last;
            if (getValue(5) < 0.06f) {
                // Longer windows are smoothed more: count 1000 gives 0.05625, while counts up to
                // 225 give the limit of 0.25.
                const float k = std::min(56.25f / static_cast<float>(count), 0.25f);
                float s = ring.smoother;
                float peak = 0.0f;
                // Runs the smoother over the skipped stretch, so that its state continues from the
                // last call without a jump.
                for (std::int32_t i = last; i != a; i = i + 1 < length ? i + 1 : 0)
                    s = source->sample(i) * k + s * (1.0f - k);
                for (std::int32_t i = a; i != end; i = i + 1 < length ? i + 1 : 0) {
                    s = source->sample(i) * k + s * (1.0f - k);
                    // Among equal peaks the latest wins. The peak starts at 0, so if the smoothed
                    // signal stays negative, found keeps the previous search end.
                    if (s >= peak) {
                        peak = s;
                        found = i;
                    }
                }
                ring.smoother = s;
            }
            ring.triggerEnd = end;
            // Puts found in the middle of the window. With write 10000, count 1000 and found 7000
            // the offset is 2500, so readRing starts at 6500 and the window ends at 7500.
            offset = static_cast<long long>(write) - count / 2 - found;
            while (offset < 0)
                offset += length;
        } else {
            ring.smoother = 0.0f;
            offset = 0;
        }
    }
    // Which samples are new for the view.
    PastSampleViewState& ring = source->viewState(view);
    // After more than half a ring of writing, a wrapped difference no longer tells how far the
    // window moved, so the count becomes unknown.
    if (source->takeWrittenSinceCheck() > length / 2) {
        ring.lastStart = -1;
        ring.newSampleCount = -1;
    } else {
        const long long start = static_cast<long long>(source->writePosition(view)) - offset;
        long long moved = start - ring.lastStart;
        if (moved < 0)
            moved += length;
        ring.lastStart = static_cast<std::int32_t>(start);
        // Once -1, the count stays -1 until takeNewSampleCount clears it, so a lost stretch is not
        // hidden by later additions.
        if (start >= 0 && moved >= 0 && ring.newSampleCount >= 0)
            ring.newSampleCount += static_cast<std::int32_t>(moved);
        else
            ring.newSampleCount = -1;
    }
    state.triggerOffset = static_cast<float>(offset) / rate;
    *out = static_cast<std::int32_t>(offset);
}

// Copies a window that ends the trigger time before the write position. The output is indexed by
// window position: entries before first - 1 are left alone, and that one earlier sample is
// included. While the ring is resizing or empty, nothing is written.
void PWave::readRing(PastSampleRing& ring, int view, float* out, std::int32_t count, std::int32_t first,
                     int shift, float trigger) {
    RingReader reader(ring, view);
    const std::int32_t length = ring.length();
    const std::int32_t f = ring.factor();
    long long start = static_cast<long long>(ring.writePosition(view)) - count -
                      std::lround(ring.samplesPerSecond() * trigger);
    // Without a trigger offset the window would touch the write position, so it steps back by a
    // margin. The shift shrinks it for a slower ring: with factor 4 it is 1024 samples at shift 0
    // and 128 at shift 3.
    if (trigger == 0.0f)
        start -= (256LL * f) >> shift;
    if (ring.resizing() || length <= 0)
        return;
    for (std::int32_t i = std::max(first - 1, 0); i < count; ++i)
        out[i] = static_cast<float>(f) * ring.sample(wrapIndex(start + i, length));
}

// Returns the largest magnitude among up to 1024 recent samples taken one factor apart, scaled by
// the factor as in readRing. It gives 0 without a ring or while the ring is resizing.
float PWave::recentPeak(int view) {
    constexpr std::int32_t kCount = 1024;
    if (source == nullptr)
        return 0.0f;
    RingReader reader(*source, view);
    const std::int32_t length = source->length();
    if (length <= 0 || source->resizing())
        return 0.0f;
    const std::int32_t f = std::max(source->factor(), 1);
    // At least one span back: a ring slower than 192 kHz would otherwise be
    // read past its write position, where the samples are a whole ring old.
    const long long spans = std::max(std::lround(source->samplesPerSecond() / 192000.0f), 1L);
    long long start =
        static_cast<long long>(source->writePosition(view)) - 256LL * f - kCount * spans;
    // The double remainder also rounds negative starts down: with factor 4, -5 becomes -8.
    start -= ((start % f) + f) % f; // down to a multiple of the step
    float peak = 0.0f;
    // The second limit stops the loop from going round a small ring more than once.
    for (std::int32_t i = 0; i < std::min(kCount, length / f); ++i)
        peak = std::max(peak, std::fabs(source->sample(
                                  wrapIndex(start + static_cast<long long>(i) * f, length))));
    return peak * static_cast<float>(f);
}

// Fills one or both traces using the offset that findTriggerOffset stored for this view. The shift
// is written only for rate ratios 2, 4 and 8, so the caller must set it to 0 beforehand.
void PWave::readSamples(int view, float* trace, float* secondTrace, std::int32_t count, int* shift,
                        std::int32_t first) {
    if (!isViewSlot(view) || source == nullptr)
        return;
    ViewState& state = views_[view];
    const std::int32_t write = source->writePosition(view);
    if (write != state.lastPosition)
        state.lastPosition = write;
    readRing(*source, view, trace, count, first, 0, state.triggerOffset);
    if (secondTrace != nullptr && second != nullptr) {
        const long ratio = std::lround(rateOf(source) / std::max(second->samplesPerSecond(), 1.0f));
        if (ratio == 8)
            *shift = 3;
        else if (ratio == 4)
            *shift = 2;
        else if (ratio == 2)
            *shift = 1;
        // The slower ring needs fewer samples for the same time: at ratio 8, count 8192 becomes
        // 1024 and first 4000 becomes 500.
        readRing(*second, view, secondTrace, count >> *shift, first >> *shift, *shift, state.triggerOffset);
    }
}

// Makes the view's buffers at least the given size. A buffer that is large enough keeps its
// contents, so the picture can scroll, unless the size changed or a clear was requested.
void PWave::prepareViewBuffers(int view, std::size_t size) {
    if (!isViewSlot(view))
        return;
    ViewState& state = views_[view];
    if (state.bufferA.size() >= size) {
        if (size != state.lastSize || clearRequest) {
            std::fill(state.bufferA.begin(), state.bufferA.end(), 0);
            if (flagA)
                std::fill(state.bufferB.begin(), state.bufferB.end(), 0);
            state.lastSize = size;
            // Erased contents cannot be scrolled, so the next new-sample count must come out as
            // -1.
            resetFlag = 1;
        }
    } else {
        state.bufferA.assign(size, 0);
        if (flagA)
            state.bufferB.assign(size, 0);
        state.lastSize = size;
    }
    clearRequest = 0;
}

// Erases under the same condition but neither resizes nor records the size, so a differing size
// erases on each call until prepareViewBuffers has stored it.
void PWave::clearViewBuffers(int view, std::size_t size) {
    if (!isViewSlot(view))
        return;
    ViewState& state = views_[view];
    if (size != state.lastSize || clearRequest) {
        std::fill(state.bufferA.begin(), state.bufferA.end(), 0);
        std::fill(state.bufferB.begin(), state.bufferB.end(), 0);
    }
    clearRequest = 0;
}

// Multiplies the span and returns whether it changed. The change is made at the topmost master,
// and each wave on the way back requests its own redraw. The spectrum type refuses, since its span
// is a fixed sample count.
bool PWave::zoomTimeSpan(float factor) {
    if (type == TYPE_MPX)
        return false;
    if (master != nullptr) {
        if (!master->zoomTimeSpan(factor))
            return false;
        resetFlag = 1;
        clearRequest = 1;
        return true;
    }
    float s = std::min(value * factor, 10.0f);
    if (s > 4.9f && s < 5.1f)
        s = 6.4f;
    s = std::max(s, 0.0025f);
    // At a limit the span stays equal, as when zooming out at 10 seconds, so no popup and no
    // redraw follow.
    if (!setValue(s))
        return false;
    notifyUserChange(popupId);
    resetFlag = 1;
    clearRequest = 1;
    return true;
}

bool PWave::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                             ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 2048, 2047);
    // The zoom word comes fourth in the array when the count is 3 or more, and second when the
    // count is 1. Other counts carry no zoom.
    const int at = count >= 3 ? 3 : (count == 1 ? 1 : 0);
    if (at == 0)
        return false;
    // The word is an exponent biased by 32768: 32768 leaves the span alone, 32789 about doubles it
    // and 32747 about halves it.
    return zoomTimeSpan(static_cast<float>(std::pow(1.0333333, words[at] - 32768)));
}

void PWave::appendWaveRecord(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                             int* pos) {
    if (!appendDisplaySize(*this, view, *record, out, pos))
        return;
    // Encoding must come before columns() is read, since the words below describe this picture.
    view.encoder->encodeWave(record->targetView, record->width, record->height, *this, record->force,
                             displayDelay(owner, view.view));
    const WaveColumns& columns = view.encoder->columns();
    putWord(out, pos, getDetailFlag() ? 1u : 0u);
    putWord(out, pos, static_cast<std::uint32_t>(columns.scrollCount));
    putWord(out, pos, static_cast<std::uint32_t>(columns.firstColumn));
    // The span travels as a fixed-point number in steps of 1/2048 second: 0.5 becomes 1024.
    putInt32(out, pos, static_cast<std::int32_t>(std::lround(getValue(5) * 2048.0f)));
    appendWaveColumns(columns, columns.firstColumn, record->width, true, out, pos);
}

void PWave::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                             int* pos) {
    appendWaveRecord(view, record, out, pos);
}

// --- PMpx -------------------------------------------------------------------------------------------

PMpx::PMpx(ParamOwner* owner_, char* textBuffer_, int id_, PastSampleRing* source_, int upperFrequency_,
           bool flagB_)
    : PWave(owner_, textBuffer_, id_, TYPE_MPX, source_, nullptr, nullptr, true, flagB_, false,
            NamePairRecord{}, NamePairRecord{}, -8192.0f),
      upperFrequency(upperFrequency_), analyser(std::make_unique<BlackmanHarris>()) {
    // The negative span passed above fixes the window at 8192 samples, so views are told that it
    // cannot be edited.
    editable = false;
    markEditableChanged(kAllViews);
}

bool PMpx::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_MPX; }

// Takes over the requested display size but never zooms, so it reports no value change.
bool PMpx::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                            ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 1024, 1023);
    return false;
}

void PMpx::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                            int* pos) {
    // Remembers where the size words begin, because the real column count is known only after
    // encoding; the first of them is then overwritten with it.
    const int widthWord = *pos;
    if (!appendDisplaySize(*this, view, *record, out, pos))
        return;
    const int m = view.encoder->encodeMpx(record->targetView, record->width, record->height, *this);
    out[widthWord] = static_cast<std::uint16_t>(m);
    appendWaveColumns(view.encoder->columns(), 0, m, false, out, pos);
}

// Gives the columns needed up to the upper frequency, where the full width stands for the whole
// sample rate after division by the factor. With 60000 at 192000 and 1024 columns it is 0.3125 *
// 1024 = 320; the share never exceeds one half.
int PMpx::getSpectrumWidth(int columns) const {
    const float rate = rateOf(source) / static_cast<float>(source != nullptr ? std::max(source->factor(), 1) : 1);
    return static_cast<int>(std::lround(std::min(upperFrequency / std::max(rate, 1.0f), 0.5f) * columns));
}

// Takes every f-th sample, so the window covers f * count ring samples, and transforms it in
// place: out must hold count floats and ends up with the spectrum.
void PMpx::computeSpectrum(int view, float* out, std::int32_t count, float delay) {
    if (count < 1 || source == nullptr || !isViewSlot(view))
        return;
    RingReader reader(*source, view);
    const std::int32_t f = source->factor();
    const std::int32_t length = source->length();
    long long start = static_cast<long long>(source->writePosition(view)) - static_cast<long long>(f) * count -
                      (delay == 0.0f ? 256LL * f : 0LL) - std::lround(source->samplesPerSecond() * delay);
    if (!source->resizing() && length > 0)
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(f) * source->sample(wrapIndex(start + static_cast<long long>(i) * f, length));
    analyser->computeSpectrum(out, count, true);
}

// --- PGonio -----------------------------------------------------------------------------------------

PGonio::PGonio(ParamOwner* owner_, char* textBuffer_, int id_, PastSampleRing* left, PastSampleRing* right,
               bool flagB_)
    : PWave(owner_, textBuffer_, id_, TYPE_GONIO, left, right, nullptr, true, flagB_, false,
            NamePairRecord{}, NamePairRecord{}, 0.003f) {
    editable = false;
    markEditableChanged(kAllViews);
}

bool PGonio::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_GONIO; }

// Both channels are needed whatever flagA says. Each ring gets its request before the results are
// combined, so one short ring does not hold back the other.
bool PGonio::reserveHistory(int, std::int32_t count, float delay) {
    const bool left = reserveRing(source, count, delay);
    return reserveRing(second, count, delay) && left;
}

// Both channels use one trigger offset and no shift, so equal indexes belong to the same moment as
// long as the rings run at the same rate.
void PGonio::readChannels(int view, float* left, float* right, std::int32_t count, std::int32_t first) {
    if (!isViewSlot(view))
        return;
    const float trigger = views_[view].triggerOffset;
    if (source != nullptr)
        readRing(*source, view, left, count, first, 0, trigger);
    if (second != nullptr)
        readRing(*second, view, right, count, first, 0, trigger);
}

// --- Draw records -------------------------------------------------------------------------------------

namespace {

// Frees before allocating, so old contents are lost and both blocks never exist together. On
// failure the pointer is null and the capacity 0, which makes the next reservation try again.
bool growBuffer(float*& buffer, std::int32_t& capacity, std::int32_t floats) {
    platform::alignedFree(buffer);
    buffer = static_cast<float*>(platform::alignedAlloc(static_cast<std::size_t>(floats) * sizeof(float)));
    capacity = buffer != nullptr ? floats : 0;
    return buffer != nullptr;
}

} // namespace

// Makes room for n samples and, if asked, for a second trace of n or n / 4. The use count rises
// even when allocation fails. n must not exceed PWave::kMaxSamples, since the allocated size is
// capped there.
bool reserveDrawBuffers(WaveDrawRecord& record, std::int32_t n, bool second, bool quarter) {
    ++record.uses;
    // Spare room avoids a new allocation for each small growth: 100000 samples reserve 132768, and
    // 400000 reserve 450000, if the cap allows.
    const std::int32_t total = std::min<std::int32_t>(n + std::max<std::int32_t>(32768, n / 8), PWave::kMaxSamples);
    if (n > record.firstCapacity)
        growBuffer(record.first, record.firstCapacity, total);
    if (second) {
        const std::int32_t need = quarter ? n / 4 : n;
        if (need > record.secondCapacity)
            growBuffer(record.second, record.secondCapacity, quarter ? total / 4 : total);
    }
    return record.first != nullptr && (!second || record.second != nullptr);
}

// Leaves the record empty rather than dangling, so it can be reserved again.
void freeBufferPair(WaveDrawRecord& record) {
    platform::alignedFree(record.first);
    platform::alignedFree(record.second);
    record.first = record.second = nullptr;
    record.firstCapacity = record.secondCapacity = 0;
}

// Returns the first sample that must be drawn again: 0 for a full redraw, or a little before the
// new samples when the old picture can scroll.
std::int32_t waveDrawStart(const WaveViewRecord& record, int columns, bool detail) {
    if (columns < 1)
        return 0;
    std::int32_t base = 0;
    if (!detail && record.newSamples > 0 && record.count - record.newSamples > 0)
        base = record.count - record.newSamples;
    // One column would divide by zero; it redraws everything.
    const int spacing = std::max(columns - 1, 1);
    // Steps back about three columns so the new part joins the old. With count 9600, 960 new
    // samples and 961 columns, the base is 8640, the overlap 30 and the result 8610.
    const auto overlap = static_cast<std::int32_t>(std::lround(3.0 * std::max(record.count, 1) / spacing));
    return std::max(base - overlap, 0);
}
