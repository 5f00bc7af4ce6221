/*
 * Displays that follow the processing without computing anything of it. Most wait for news in
 * updateDisplay, through a frame counter or a new-data mark of their source, and mark the views
 * when there is some; appendViewUpdate later has the view's encoder turn the data into words.
 * PAsioBufferInfo and PFmMini work the other way round: values are pushed into them, and the views
 * are marked only when one differs. Marks are mostly used up by reading them, so what is taken
 * must be passed on to each view that needs it.
 */
#include "params/DisplayParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"

// --- PSpectrum ---------------------------------------------------------------------------

PSpectrum::PSpectrum(ParamOwner* owner_, char* textBuffer_, int id_, SpectrumHistorySource* source_,
                     const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_SPECTRUM, names), source(source_) {}

bool PSpectrum::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_SPECTRUM; }

void PSpectrum::updateDisplay(int view, float) {
    if (source == nullptr || !isViewSlot(view))
        return;
    const std::int32_t counter = source->frameCounter();
    // The counter is kept for each view, so that one view's update does not use up another's. It
    // is also the fixed point that getColumn and getPeak count back from, so their columns stay
    // put between two updates while the source moves on.
    if (counter != markedCounter[view]) {
        markedCounter[view] = counter;
        markChanged(view);
    }
}

// Tells a view how many columns are new since its last call. With an unchanged token this is the
// distance between the counters, corrected for the wrap: from kColumns - 2 to 3 it is 5. A
// different token, a missing source or a view without a slot gives kColumns, the whole history.
int PSpectrum::getNewColumnCount(int view, int token) {
    if (source == nullptr || !isViewSlot(view))
        return SpectrumHistorySource::kColumns;
    const std::int32_t counter = source->frameCounter();
    int result = SpectrumHistorySource::kColumns;
    if (token == lastToken[view]) {
        result = counter - lastCounter[view];
        if (counter < lastCounter[view])
            result += SpectrumHistorySource::kColumns;
    }
    lastCounter[view] = counter;
    lastToken[view] = token;
    return result;
}

int PSpectrum::getColumn(int view, int layer, int channel, int back, const float** column) {
    const std::int32_t counter = isViewSlot(view) ? markedCounter[view] : 0;
    // The newest column lies one before the counter, hence the extra 1. In C++ a remainder keeps
    // the sign of its dividend, so kColumns is added and the remainder taken again: counter 0 with
    // back 0 gives -1, then kColumns - 1.
    const int index = ((counter - back - 1) % SpectrumHistorySource::kColumns + SpectrumHistorySource::kColumns) %
                      SpectrumHistorySource::kColumns;
    *column = source != nullptr ? source->column(layer, channel, index) : nullptr;
    // The last float of a column is not handed out as part of the picture here but returned as a
    // whole number; a null column returns 0.
    return *column != nullptr ? static_cast<int>((*column)[SpectrumHistorySource::kColumnFloats - 1]) : 0;
}

float PSpectrum::getPeak(int view, int channel, int n) {
    // The result never falls below 1, even without a source, so a caller can divide by it.
    float best = 1.0f;
    if (source == nullptr || n < 0)
        return best;
    const std::int32_t counter = isViewSlot(view) ? markedCounter[view] : 0;
    // n is included, so n = 0 still reads one entry. The second limit stops after one full turn,
    // from where the same entries would only repeat.
    for (int back = 0; back <= n && back < SpectrumHistorySource::kColumns; ++back) {
        const int index = ((counter - back) % SpectrumHistorySource::kColumns + SpectrumHistorySource::kColumns) %
                          SpectrumHistorySource::kColumns;
        best = std::max(best, source->peak(channel, index));
    }
    return best;
}

bool PSpectrum::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                                 ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 1024, 256);
    // A display size changes nothing that is stored, so the message never counts as an edit.
    return false;
}

void PSpectrum::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                                 int* pos) {
    if (!appendDisplaySize(*this, view, *record, out, pos))
        return;
    int n = 0;
    const std::uint16_t* run = view.encoder->encodeSpectrum(record->targetView, record->width,
                                                            record->height, *this, n);
    appendEncodedWords(run, n, out, pos);
}

// --- PRf ---------------------------------------------------------------------------------------

PRf::PRf(ParamOwner* owner_, char* textBuffer_, int id_, RfSpectrumSource* source_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_RF, names), source(source_) {}

bool PRf::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_RF; }

void PRf::updateDisplay(int, float) {
    if (source == nullptr)
        return;
    const std::int32_t counter = source->frameCounter();
    // One counter serves all views because the mark goes to all of them at once. Testing for a
    // difference, not for a larger number, also catches a counter that has wrapped or started
    // again.
    if (counter != lastCounter) {
        lastCounter = counter;
        markChanged(kAllViews);
    }
}

void PRf::resetSpectrum() {
    if (source != nullptr)
        source->resetSpectra();
    // Makes the kept counter differ from the source's, so that the emptied spectra are shown even
    // if no new frame arrives: a kept 10 becomes 8, and a source still at 10 counts as new.
    lastCounter -= 2;
}

void PRf::clearSpectrumA() {
    // Clears the entries 6 to 250, since the end of the range is exclusive; those before and after
    // keep their values.
    if (source != nullptr)
        std::fill(source->spectra() + 6, source->spectra() + 251, 0.0f);
}

bool PRf::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                           ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 1024, 1023);
    // As count is the index of the last word, the command stands at word 3 after a display size
    // and at word 1 without one. A count of 2 is a size alone and carries no command.
    const int at = count >= 3 ? 3 : (count == 1 ? 1 : 0);
    if (at != 0 && words[at] == 1)
        resetSpectrum();
    return false;
}

void PRf::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                           int* pos) {
    // The size is appended before the source is tested, so a view still gets its size when there
    // is no source to draw from.
    if (!appendDisplaySize(*this, view, *record, out, pos) || source == nullptr)
        return;
    int n = 0;
    const std::uint16_t* run = view.encoder->encodeRf(record->width, record->height, *source, n);
    appendEncodedWords(run, n, out, pos);
}

// --- PDcWave -------------------------------------------------------------------------------------

PDcWave::PDcWave(ParamOwner* owner_, char* textBuffer_, int id_, std::atomic<std::uint8_t>* newData_,
                 const std::int32_t* sampleCount_, const float* peakSearch, const float* w1,
                 const float* w2, const float* w3, const float* w4, PDcWave* master_,
                 bool fourArrays_, bool flagB_, bool flagC_)
    : Param(owner_, textBuffer_, id_, TYPE_DCWAVE, ParamNamesRecord{"|"}), newData(newData_),
      sampleCount(sampleCount_), arrays{peakSearch, w1, w2, w3, w4}, master(master_),
      fourArrays(fourArrays_ ? 1 : 0), flagB(flagB_ ? 1 : 0), flagC(flagC_ ? 1 : 0) {
    // Each record knows its view and points back to this object, so the object must stay at its
    // address for as long as the records are used.
    for (int v = 0; v < kViewCount; ++v) {
        records[v].view = v;
        records[v].wave = this;
    }
    // Takes the master's first free slot. The master reaches its slaves only through this list,
    // and each slave calls the master in updateDisplay, so the master must outlive them.
    if (master != nullptr)
        for (PDcWave*& slot : master->slaves)
            if (slot == nullptr) {
                slot = this;
                break;
            }
}

bool PDcWave::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_DCWAVE; }

void PDcWave::updateDisplay(int view, float) {
    if (!isViewSlot(view))
        return;
    WaveViewRecord& record = records[view];
    if (master != nullptr) {
        // A group shares one new-data mark for each view, and only the master takes it. The master
        // then sets the changed mark of its slaves, including this one, so it does not matter
        // which display of the group is updated first.
        master->updateDisplay(view, 0.0f);
    } else if (newData != nullptr && newData[view].exchange(0) != 0) {
        record.changed = 1;
    }
    if (!record.changed)
        return;
    record.changed = 0;
    record.delay = std::min(displayDelay(owner, view), 10.0f);
    const std::int32_t total = sampleCount != nullptr ? *sampleCount : 0;
    record.count = std::min(total, 512);
    if (record.count >= 1) {
        record.matchingRate = 1;
        record.triggerOutput = 0;
        record.newSamples = 0;
    }
    // Slaves are marked even when there are no samples, so the whole group follows each change.
    // Their marks wait until their own update comes.
    for (PDcWave* slave : slaves)
        if (slave != nullptr)
            slave->records[view].changed = 1;
    markChanged(view);
}

// Copies a window centred on the highest value of the search array, looking only where half a
// window fits on both sides. With 1000 samples and a count of 200 it searches 100 to 899; a peak
// at 850 copies 750 to 949. When no value wins, the middle of the block is taken. If more is asked
// for than the block holds, only the block's samples are written and the rest of each output stays
// as it was.
void PDcWave::copyWindowAroundPeak(float* o1, float* o2, float* o3, float* o4, int count) const {
    const int half = count / 2;
    const int total = sampleCount != nullptr ? *sampleCount : 0;
    // Never reach beyond the block's arrays, whatever the caller asks.
    count = std::clamp(count, 0, total);
    int peak = total / 2;
    float best = -100000.0f;
    for (int i = half; i < total - half; ++i)
        if (arrays[0] != nullptr && arrays[0][i] > best) {
            best = arrays[0][i];
            peak = i;
        }
    // Keeps start + count within the arrays, also when the window is as long as the block and
    // start can only be 0.
    const int start = std::clamp(peak - half, 0, std::max(total - count, 0));
    float* outs[4] = {o1, o2, o3, o4};
    const int n = fourArrays ? 4 : 2;
    for (int k = 0; k < n; ++k)
        if (outs[k] != nullptr && arrays[k + 1] != nullptr)
            std::memcpy(outs[k], arrays[k + 1] + start, static_cast<std::size_t>(count) * sizeof(float));
}

void PDcWave::prepareViewBuffers(int view, std::size_t size) {
    if (!isViewSlot(view))
        return;
    for (int k = 0; k < (fourArrays ? 3 : 2); ++k) {
        auto& buffer = buffers_[view][k];
        if (buffer.size() < size)
            buffer.resize(size);
        // Clears the whole buffer, not just the first size entries, because a buffer grown by an
        // earlier, larger request is never made smaller.
        std::fill(buffer.begin(), buffer.end(), 0);
    }
}

bool PDcWave::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                               ViewRecordContext* record) {
    applyDisplaySize(*this, view, words, count, record, 2048, 2047);
    return false;
}

void PDcWave::appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                               int* pos) {
    if (!appendDisplaySize(*this, view, *record, out, pos))
        return;
    // The encoder leaves its result in its own columns, so this call must come before they are
    // read, and they must be written out before the encoder is used for another wave.
    view.encoder->encodeDcWave(record->width, record->height, *this, displayDelay(owner, view.view));
    const WaveColumns& columns = view.encoder->columns();
    // The words carry no labels, so the receiver knows them only by their order: flag, scroll
    // count, first column, a 32-bit zero, then the columns from the first one up to the width.
    putWord(out, pos, flagB);
    putWord(out, pos, static_cast<std::uint32_t>(columns.scrollCount));
    putWord(out, pos, static_cast<std::uint32_t>(columns.firstColumn));
    putInt32(out, pos, 0);
    appendWaveColumns(columns, columns.firstColumn, record->width, true, out, pos);
}

// --- Block displays ------------------------------------------------------------------------------

PBlockDisplay::PBlockDisplay(ParamOwner* owner_, char* textBuffer_, int id_, int type_,
                             const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, type_, names) {}

void PBlockDisplay::updateDisplay(int, float) {
    // takeNew uses up the source's mark, whichever view happens to ask first, so the change has to
    // be passed on to all views here. The delivery count needs no ordering with other memory,
    // hence the relaxed add.
    if (takeNew()) {
        deliveries_.fetch_add(1, std::memory_order_relaxed);
        markChanged(kAllViews);
    }
}

PAzimuth::PAzimuth(ParamOwner* owner_, char* textBuffer_, int id_, AzimuthSource* stereo_,
                   const ParamNamesRecord& names)
    : PBlockDisplay(owner_, textBuffer_, id_, TYPE_AZIMUTH, names), stereo(stereo_) {}

bool PAzimuth::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_AZIMUTH; }

void PAzimuth::getPoint(int i, std::uint8_t* flag, float* x, float* y) const {
    // For a point that does not exist only y is written, so a caller must look for -11000 in y
    // before it uses the flag or x.
    if (i > AzimuthSource::kPoints - 1 || i < 0 || stereo == nullptr) {
        *y = -11000.0f;
        return;
    }
    // The lower limit avoids a division by zero: with a normaliser of 0, a point at 0 stays at 0
    // instead of becoming not a number.
    const float n = std::max(stereo->normaliser(), 1e-12f);
    *flag = stereo->pointFlag(i);
    *x = stereo->pointX(i) / n;
    *y = stereo->pointY(i) / n;
}

PBs412::PBs412(ParamOwner* owner_, char* textBuffer_, int id_, Bs412Source* limiter_, bool historyGraph_,
               bool levelGraph_, const ParamNamesRecord& names)
    : PBlockDisplay(owner_, textBuffer_, id_, TYPE_BS412, names), limiter(limiter_),
      historyGraph(historyGraph_ ? 1 : 0), levelGraph(levelGraph_ ? 1 : 0) {}

bool PBs412::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_BS412; }

// Finds the ring entry that lies back steps before write. The subtraction is done in 64 bits so
// that a large back cannot overflow. The remainder is always above -kRingLength, so one addition
// is enough: write 3 with back 5 gives -2, then kRingLength - 2.
std::int32_t PBs412::ringIndex(std::int32_t write, std::int64_t back) {
    const std::int64_t i = (static_cast<std::int64_t>(write) - back) % Bs412Source::kRingLength;
    return static_cast<std::int32_t>(i < 0 ? i + Bs412Source::kRingLength : i);
}

bool PBs412::takeNew() {
    if (limiter == nullptr)
        return false;
    // Levels and history have separate marks, and each display takes only its own kind, so a level
    // graph and a history graph on the same limiter do not use up each other's news.
    return levelGraph ? limiter->takeNewLevel() : limiter->takeNewHistory();
}

PFlagDisplay::PFlagDisplay(ParamOwner* owner_, char* textBuffer_, int id_, int type_,
                           DisplayByte* newData_, const ParamNamesRecord& names)
    : PBlockDisplay(owner_, textBuffer_, id_, type_, names), newData(newData_) {}

PPreclip::PPreclip(ParamOwner* owner_, char* textBuffer_, int id_, PreclipSource* source_)
    : PBlockDisplay(owner_, textBuffer_, id_, TYPE_PRECLIP, ParamNamesRecord{"|"}), source(source_) {
    webBoxHeight = 100;
}

bool PPreclip::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_PRECLIP; }

PRds::PRds(ParamOwner* owner_, char* textBuffer_, int id_, RdsTextSource* encoder_, int kind_)
    : PBlockDisplay(owner_, textBuffer_, id_, TYPE_RDS, ParamNamesRecord{"|"}), encoder(encoder_),
      kind(kind_) {}

bool PRds::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_RDS; }

bool PRds::takeNew() {
    if (encoder == nullptr)
        return false;
    bool changed = false;
    // The call stands left of the || so that all three marks are taken in one pass; a mark left
    // behind would cause a second delivery for the same change.
    for (int s = 0; s < 3; ++s)
        changed = encoder->takeTextChanged(s) || changed;
    // The counter reports updates that set none of the three text marks. It is read even when a
    // text has changed, so that one pass covers both.
    const std::int32_t counter = encoder->updateCounter();
    if (counter != lastCounter) {
        lastCounter = counter;
        changed = true;
    }
    return changed;
}

// Gives the text of kind s, never null. A negative index means there is none and reads as empty. A
// fallback number above 0 takes precedence over the list entry and picks its text from the long or
// the short set.
const char* PRds::textOnAir(int s) const {
    if (encoder == nullptr)
        return "";
    const std::int32_t index = encoder->currentIndex(s);
    if (index < 0)
        return "";
    const std::int32_t fallback = encoder->fallbackNumber(s);
    const char* text =
        fallback <= 0 ? encoder->listEntry(s, index) : encoder->fallbackText(encoder->longTexts(s), fallback);
    return text != nullptr ? text : "";
}

// Returns the text in the slice of view 0, which the next call of this method or of
// getCurrentTextC overwrites. The mark for s is taken as well, since the caller now has the text
// and takeNew need not report it again.
const char* PRds::currentText(int s) {
    char* slice = viewSlice(0);
    copyBounded(slice, textOnAir(s), kViewTextLength);
    if (encoder != nullptr)
        encoder->takeTextChanged(s);
    return slice;
}

const char* PRds::getCurrentTextC() {
    char* slice = viewSlice(0);
    copyBounded(slice, encoder != nullptr ? encoder->plainText() : "", kViewTextLength);
    return slice;
}

// --- Summary displays ---------------------------------------------------------------------------

PBandpassMini::PBandpassMini(ParamOwner* owner_, char* textBuffer_, int id_)
    : Param(owner_, textBuffer_, id_, TYPE_BANDPASSMINI, ParamNamesRecord{"%d-%d Hz|"}) {}

bool PBandpassMini::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_BANDPASSMINI; }

// Passes four numbers, of which a format may use just the first two, as the default one does. The
// first pair is limited by the transmitter, the second is not: with a high pass of 50, a low pass
// of 20000 and a transmitter limit of 15000, the default format gives 50-15000 Hz.
char* PBandpassMini::getViewText(int view, int option) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    formatViewText(slice, currentNames.names[option], highPass, std::min(lowPass, transmitterLowPass),
                   highPass, lowPass);
    return slice;
}

// Measures a text with five-digit frequencies instead of the current one, so the label keeps its
// width when the values change. The default format gives 14 characters before the bar, and with
// the bar the result is 15.
int PBandpassMini::getLabelLength(int) {
    if (currentNames.count < 1)
        return 0;
    char text[kNameBytes * 2];
    formatInto(text, sizeof(text), currentNames.names[0], 20000, 20000, 20000, 20000);
    const char* bar = std::strchr(text, '|');
    return bar != nullptr ? static_cast<int>(bar - text) + 1 : static_cast<int>(std::strlen(text));
}

PAsioBufferInfo::PAsioBufferInfo(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_ASIOBUFFERINFO, names) {}

bool PAsioBufferInfo::isTypeOf(const void*, const Param* p) {
    return p != nullptr && p->type == TYPE_ASIOBUFFERINFO;
}

void PAsioBufferInfo::setValues(float period, int samples, int processing, float buffering) {
    // The values are compared exactly, so repeated calls with the same numbers cause no redraw,
    // while the smallest difference marks all views.
    if (period == samplePeriod && samples == granularity && processing == processingLatency &&
        buffering == bufferingLatency)
        return;
    samplePeriod = period;
    granularity = samples;
    processingLatency = processing;
    bufferingLatency = buffering;
    markChanged(kAllViews);
}

PFmMini::PFmMini(ParamOwner* owner_, char* textBuffer_, int id_)
    : Param(owner_, textBuffer_, id_, TYPE_FMMINI, ParamNamesRecord{"%s|"}) {}

char* PFmMini::getViewText(int view, int option) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    // An option outside the names gives null, but a missing RDS encoder gives an empty text. The
    // option is only checked; the format is always the first name.
    char* slice = viewSlice(view);
    slice[0] = '\0';
    if (rdsEncoder)
        formatViewText(slice, currentNames.names[0], rdsText);
    return slice;
}

void PFmMini::setStatus(int preEmphasis_, bool stereo_, bool stereoEncoder_, bool rdsEncoder_,
                        bool lowPassEnabled_, const char* text, int length, float lowPassFrequency_) {
    // A length below 1 means no text: the shown one is cleared, not kept.
    const char* next = length >= 1 && text != nullptr ? text : "";
    // The length is compared as it was passed in, besides the first 8 characters, so two texts
    // that begin alike but differ in length still count as a change.
    const bool same = preEmphasis == preEmphasis_ && stereo == stereo_ &&
                      stereoEncoder == stereoEncoder_ && rdsEncoder == rdsEncoder_ &&
                      lowPassEnabled == lowPassEnabled_ && lowPassFrequency == lowPassFrequency_ &&
                      rdsTextLength == length && std::strncmp(rdsText, next, 8) == 0;
    if (same)
        return;
    preEmphasis = preEmphasis_;
    stereo = stereo_;
    stereoEncoder = stereoEncoder_;
    rdsEncoder = rdsEncoder_;
    lowPassEnabled = lowPassEnabled_;
    lowPassFrequency = lowPassFrequency_;
    rdsTextLength = length;
    copyBounded(rdsText, next, 8);
    markChanged(kAllViews);
}

// The quality and latency display is the only type with a number in its format; the others start
// with an empty label, and getViewText leaves them to the base class.
PSummaryMini::PSummaryMini(ParamOwner* owner_, char* textBuffer_, int id_, int type_)
    : Param(owner_, textBuffer_, id_, type_, ParamNamesRecord{type_ == TYPE_QUALITYLATENCYMINI ? "%d|" : "|"}) {}

char* PSummaryMini::getViewText(int view, int option) {
    if (type != TYPE_QUALITYLATENCYMINI)
        return Param::getViewText(view, option);
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    formatViewText(slice, currentNames.names[0], integer);
    return slice;
}
