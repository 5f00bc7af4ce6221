/*
 * Keeps an equaliser curve that is setting and display in one, and two displays that only follow a
 * processing block. Edits of the curve go through setPoint or setValue, which raise its version
 * and can mark the views; appendViewUpdate then lets the view's encoder draw it. Apart from edits,
 * updateDisplay measures how far a sample ring has moved since the position kept for the view, and
 * marks the view when enough has come in. The other two ask their block for changes in
 * updateDisplay and mark the views when it reports some.
 */
#include "params/CurveParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

/// Samples written between a stored position and the ring's write position.
std::int32_t advanced(const PastSampleRing& ring, int view, std::int32_t position) {
    // Positions wrap at the ring's length, so a negative difference means the writer has passed
    // the end: in a ring of 8192, going from 8000 to 100 gives -7900 + 8192 = 292 samples. Whole
    // turns are not counted.
    std::int32_t moved = ring.writePosition(view) - position;
    if (moved < 0)
        moved += ring.length();
    return moved;
}

} // namespace

// --- PPeq -----------------------------------------------------------------------------------------

PPeq::PPeq(ParamOwner* owner_, char* textBuffer_, int id_, bool oneSided_, const EqCurve& defaultCurve,
           int range_, PastSampleRing* ring_, const NamePairRecord& section, const NamePairRecord& key,
           const ParamNamesRecord& names)
    : ValueParam<EqCurve*>(owner_, textBuffer_, id_, TYPE_PEQ, names, ShortCodeRecord{}, section, key),
      ring(ring_), pointCount(std::clamp(defaultCurve.curveLength, 0, EqCurve::kPoints)), range(range_),
      oneSided(oneSided_ ? 1 : 0), response(std::make_unique<float[]>(kMaxBins)),
      records_(std::make_unique<EqCurve[]>(4)) {
    for (int i = 0; i < 4; ++i)
        records_[i].init();
    // Each of the four values needs a record of its own, because assign copies through the pointer
    // instead of replacing it. The records belong to this object and live as long as it does.
    value = &records_[0];
    defaultValue = &records_[1];
    alternativeDefault = &records_[2];
    loadedValue = &records_[3];
    // The cast only meets the value type of the base class, which is a pointer to a non-const
    // curve.
    initValues(const_cast<EqCurve*>(&defaultCurve));
}

bool PPeq::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_PEQ; }

// Only the gains in use decide, compared exactly; the version, the gain floor and the bin mode are
// left out.
bool PPeq::equals(EqCurve* a, EqCurve* b) {
    for (int i = 0; i < pointCount; ++i)
        if (a->curve[i] != b->curve[i])
            return false;
    return true;
}

// Copies the contents and leaves the pointer as it is. The target takes over the source's version
// instead of counting its own up, and gains beyond the source's length keep their old values.
void PPeq::assign(EqCurve** target, EqCurve* source) {
    EqCurve* to = *target;
    if (to == source)
        return;
    to->curveLength = source->curveLength;
    to->curveVersion = source->curveVersion;
    to->gainFloor = source->gainFloor;
    to->binMode = source->binMode;
    const int n = std::clamp(source->curveLength, 0, EqCurve::kPoints);
    std::copy(source->curve, source->curve + n, to->curve);
}

bool PPeq::setPoint(int index, float v, bool notify, bool markModel) {
    if (index < 0 || index >= pointCount)
        return false;
    if (value->curve[index] == v)
        return false;
    // Both states are read before the gain changes, because notifyStateChange is given the old
    // ones; read later, they could already follow the new gain.
    const bool oldShown = isShownByRule();
    const bool oldVisible = isVisibleByRule();
    value->curve[index] = v;
    // Counts each real change, even when notify is off, since copyPeqData hands this number on
    // together with the gains.
    ++value->curveVersion;
    if (notify) {
        markChanged(kAllViews);
        notifyStateChange(oldShown, oldVisible);
    }
    if (markModel && owner != nullptr)
        owner->changed.store(1, std::memory_order_relaxed);
    return true;
}

float PPeq::getValueAt(int index) const {
    return index >= 0 && index < EqCurve::kPoints ? value->curve[index] : 0.0f;
}

// The source must hold at least pointCount gains. The version rises once for each gain that
// differs, but the views are marked once, after the whole curve is in place.
bool PPeq::setValue(EqCurve* values) {
    const bool oldShown = isShownByRule();
    const bool oldVisible = isVisibleByRule();
    bool any = false;
    for (int i = 0; i < pointCount; ++i)
        if (value->curve[i] != values->curve[i]) {
            value->curve[i] = values->curve[i];
            ++value->curveVersion;
            any = true;
        }
    if (any) {
        markChanged(kAllViews);
        notifyStateChange(oldShown, oldVisible);
    }
    return any;
}

// The grid is logarithmic: with 256 points, index 0 gives 10 Hz and index 128 gives 10 to the
// power 2.6901, which rounds to 490 Hz. The result is part of the key that a point is saved under,
// so a change to the constants or the rounding would keep older files' points from being found.
int PPeq::pointFrequency(int index) const {
    const double exponent = static_cast<double>(index) / std::max(pointCount, 1) * 3.3802109 + 0.99999994;
    const int f = static_cast<int>(std::lround(std::pow(10.0, exponent)));
    // The grid's point at 6,299 Hz has always been stored under 6,298.
    return f == 6299 ? 6298 : f;
}

// The name is built in one buffer for all points, so the returned pointer shows the latest point
// asked for; use or copy it before the next call.
const char* PPeq::getKeyName(int index) {
    formatInto(pointKeyName_, sizeof(pointKeyName_), "%s %d Hz", keyName, pointFrequency(index));
    return pointKeyName_;
}

const NamePairRecord* PPeq::getKeyRecord(int index) {
    pointKey_ = NamePairRecord(1, getKeyName(index));
    return &pointKey_;
}

const char* PPeq::getSaveText(int index) {
    formatTrimmedNumber(valueTextBuffer, 64, "%.7f", static_cast<double>(getValueAt(index)));
    return valueTextBuffer;
}

bool PPeq::setFromSaveText(int index, const char* text) {
    if (text == nullptr || text[0] == '\0' || index < 0 || index >= pointCount)
        return false;
    const char* end = nullptr;
    auto number = static_cast<float>(parseLeadingDouble(text, &end));
    // An unmoved end pointer means that no number was found. A refused entry costs only its own
    // point, which takes the default gain, while the rest of the curve loads as stored.
    if (end == text || !std::isfinite(number) || std::fabs(number) > kPointLimitDb) {
        ++refusedLoadValues;
        number = defaultValue->curve[index];
        reportRefusedLoad(getSectionName(), getKeyName(index), text, -kPointLimitDb, kPointLimitDb, number);
    }
    const bool changed = setPoint(index, number, true, false);
    // A gain can equal the current one and still differ from the one last loaded. That counts as a
    // change too, and the views must be marked here because setPoint returned early without doing
    // so.
    if (loadedValue->curve[index] != number) {
        loadedValue->curve[index] = number;
        if (!changed)
            markChanged(kAllViews);
        return true;
    }
    return changed;
}

float PPeq::getSliderIndex(int index) { return getValueAt(index) / 32.0f; }

// The inverse of getSliderIndex: position 0.5 is 16 dB, and position -1 is -32 dB.
bool PPeq::setFromSliderIndex(float position, int index) {
    return setPoint(index, position * 32.0f, true, false);
}

// Taking the mark also restarts this view's sample count, so a redraw caused by an edit puts off
// the next one from updateDisplay until 2049 further samples have come in.
bool PPeq::takeChanged(int view) {
    const bool was = takeViewFlag(valueChanged, view);
    if (was && ring != nullptr && isViewSlot(view))
        ringPosition[view] = ring->writePosition(view);
    return was;
}

void PPeq::updateDisplay(int view, float) {
    if (ring == nullptr || !isViewSlot(view))
        return;
    if (advanced(*ring, view, ringPosition[view]) >= 2049) {
        ringPosition[view] = ring->writePosition(view);
        markChanged(view);
    }
}

// The limit keeps the result inside the response buffer: a size of 2 × 2143 = 4286 gives 4286 / 2
// + 1 = 2144 floats, exactly kMaxBins.
int PPeq::responseSize() const {
    const int blockSize = owner != nullptr ? static_cast<int>(owner->blockSize) : 4096;
    return std::min(blockSize, 2 * (kMaxBins - 1));
}

bool PPeq::computeResponseInto(float* out, int slot, bool force, float rate, bool markViews) {
    if (value == nullptr || value->computeBinGains(responseSize(), out, oneSided != 0, slot, force, rate) == 0)
        return false;
    if (markViews) {
        // The loop ends before kChangeMarkView, so a redrawn response does not look like a changed
        // setting to the code that takes that mark.
        for (int v = 0; v < kChangeMarkView; ++v)
            valueChanged[v] = 1;
        queue();
    }
    return true;
}

int PPeq::computeResponse() {
    const float rate = owner != nullptr ? owner->getSampleRate() : 48000.0f;
    computeResponseInto(response.get(), 172, false, rate, true);
    binCount = responseSize() / 2;
    return binCount;
}

bool PPeq::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                            ViewRecordContext* record) {
    // Here count is the index of the last word, not the number of words. The command stands at
    // word 1, or at word 3 when a display size comes first. For example, the words 1, 5, 33280
    // from word 1 on set point 5 to (33280 - 32768) / 512 = 1 dB.
    int at = 1;
    if (applyDisplaySize(*this, view, words, count, record, 2048, 1024))
        at = 3;
    if (count < at)
        return false;
    switch (words[at]) {
    case 3:
        return restoreStoredValue(1, true);
    case 2:
        return restoreStoredValue(2, true);
    case 1: {
        bool any = false;
        // setPoint stands left of the || so that each pair is applied; the other way round, the
        // first change would skip all later points.
        for (int i = at + 1; i + 1 <= count; i += 2)
            any = setPoint(words[i], static_cast<float>(words[i + 1] - 32768) / 512.0f, true, true) || any;
        return any;
    }
    default:
        return false;
    }
}

void PPeq::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                            int* pos) {
    if (!appendDisplaySize(*this, view, *record, out, pos))
        return;
    int n = 0;
    const std::uint16_t* run = view.encoder->encodePeq(record->targetView, record->width, record->height,
                                                       *this, displayDelay(owner, view.view), n);
    appendEncodedWords(run, n, out, pos);
}

void copyPeqData(const EqCurve& record, float* processing) {
    std::copy(record.curve, record.curve + EqCurve::kPoints, processing);
    // The counter's bits are copied, not converted to a float, so the reader must fetch them the
    // same way. The target needs room for at least 258 floats.
    std::memcpy(processing + 257, &record.curveVersion, sizeof(record.curveVersion));
}

// --- PMbBands -------------------------------------------------------------------------------------

PMbBands::PMbBands(ParamOwner* owner_, char* textBuffer_, int id_, MultibandDisplaySource* block_,
                   PastSampleRing* ringA, PastSampleRing* ringB, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_MBBANDS, names), block(block_), rings{ringA, ringB} {}

bool PMbBands::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_MBBANDS; }

Param* PMbBands::markOptionsChanged(int view) {
    markViewGroup(newCurveData, view, false);
    queue();
    return this;
}

// bandCount is -1 until the first updateDisplay, and the clamp then makes this loop empty; its
// upper limit keeps the index inside highlight.
bool PMbBands::anyBandHighlighted() const {
    for (int i = 0; i < std::min(std::max(bandCount, 0), kMaxBands); ++i)
        if (highlight[i] != 0)
            return true;
    return false;
}

void PMbBands::updateDisplay(int view, float) {
    if (block == nullptr)
        return;
    // The layout is brought up to date first, so that the change mark, the band count and the
    // highlights read below all belong to the same state.
    block->updateBandLayout();
    bool changed = block->takeDisplayChanged();
    if (block->bandCount() != bandCount) {
        bandCount = block->bandCount();
        changed = true;
    }
    for (int i = 0; i < kMaxBands; ++i) {
        const std::uint8_t h = block->bandHighlighted(i) ? 1 : 0;
        if (h != highlight[i]) {
            highlight[i] = h;
            changed = true;
        }
    }
    if (changed)
        markChanged(kAllViews);
    if (view == 0 || !isViewSlot(view) || rings[0] == nullptr || rings[1] == nullptr)
        return;
    // Either ring can trigger the redraw, but both positions move on together; otherwise the
    // second ring would soon cause another one for samples already covered.
    if (advanced(*rings[0], view, ringPosition[0][view]) >= 257 ||
        advanced(*rings[1], view, ringPosition[1][view]) >= 257) {
        ringPosition[0][view] = rings[0]->writePosition(view);
        ringPosition[1][view] = rings[1]->writePosition(view);
        markOptionsChanged(view);
    }
}

bool PMbBands::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                                ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 1024, 1024);
    return false;
}

void PMbBands::appendViewUpdate(const ViewContext& view, ViewRecordContext* record,
                                std::uint16_t* out, int* pos) {
    // The order matters: when the size test fails, the mark for new curve data is not taken and
    // stays for a later update.
    if (!appendDisplaySize(*this, view, *record, out, pos) || !takeOptionsChanged(view.view))
        return;
    int n = 0;
    const std::uint16_t* run = view.encoder->encodeMbBands(record->targetView, record->width, record->height,
                                                           *this, record->force,
                                                           displayDelay(owner, view.view), n);
    appendEncodedWords(run, n, out, pos);
}

// --- PPhaseRotator -------------------------------------------------------------------------------

PPhaseRotator::PPhaseRotator(ParamOwner* owner_, char* textBuffer_, int id_, PhaseRotationSource* block_,
                             const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_PHASEROTATOR, names), block(block_) {}

bool PPhaseRotator::isTypeOf(const void*, const Param* p) {
    return p != nullptr && p->type == TYPE_PHASEROTATOR;
}

void PPhaseRotator::updateDisplay(int, float) {
    if (block == nullptr)
        return;
    // The coefficients are updated before the result mark is asked for, so a change they bring is
    // shown in this pass and not in the next.
    block->updateCoefficients();
    if (block->takeResultChanged())
        markChanged(kAllViews);
}

const float* PPhaseRotator::computeResponse(std::int32_t& count) {
    // Set first, so that without a block the caller gets a null pointer together with a count of
    // zero.
    count = 0;
    return block != nullptr ? block->computeResponse(count) : nullptr;
}
