/*
 * Adapts the processing blocks of one instance to the source interfaces that the displays read.
 * The constructor walks the instance once and wraps each block it finds; the lookups then hand out
 * these wrappers by id or slot, and null where there is none. Blocks must therefore exist before
 * this object is built and outlive it, because it keeps pointers into them and does not look for
 * new ones. Several of the take methods clear the flag they report, so a piece of news reaches
 * only the first caller that asks.
 */
#include "params/InstanceDisplaySources.h"
#include "params/Multiband3BandsSource.h"
#include "params/ParamIds.h"

#include "audio_io/InstanceIo.h"
#include "dsp/BS412Limiter.h"
#include "dsp/Clip.h"
#include "dsp/DeclipperWrapper.h"
#include "dsp/FmHiss.h"
#include "dsp/HighInYourFace.h"
#include "dsp/Multiband3.h"
#include "dsp/PhaseRotation.h"
#include "dsp/Pnr.h"
#include "dsp/Rf.h"
#include "dsp/Stereo.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"

#include <algorithm>

bool InstanceRouteStatus::routeStatusText(int route, char* text) {
    // A refused route leaves the text buffer untouched, so the caller must check the result before
    // reading it.
    if (route < 0 || route >= InstanceIo::kCodes)
        return false;
    return io_.routeStatusText(route, text);
}

// --- ClipperPreclip -----------------------------------------------------------------------------

bool ClipperPreclip::takeDataReady() {
    // The clipper the chain names for the displays (the composite path's or
    // the chain thread's own, whichever ran last).
    const Clip* clipper = chain_.currentClipper.load(std::memory_order_acquire);
    Clip1Ch* engine = clipper != nullptr ? clipper->engines[0] : nullptr;
    // Only the first engine's flag is looked at. The exchange reads and clears it in one step, so
    // an update raised around this moment is either reported now or still set for the next call.
    return engine != nullptr && engine->peakSpectraUpdated.exchange(false, std::memory_order_acq_rel);
}

// --- StereoAzimuth ------------------------------------------------------------------------------

bool StereoAzimuth::takeNewPoints() {
    const bool fresh = block_.history.newData.get() != 0;
    block_.history.newData.set(0);
    return fresh;
}

std::uint8_t StereoAzimuth::pointFlag(int i) const {
    return i >= 0 && i < kPoints ? block_.history.valid[i].get() : 0;
}

float StereoAzimuth::pointX(int i) const {
    return i >= 0 && i < kPoints ? block_.history.estimates[i].get() : 0.0f;
}

// Out of range this answers with the history's own kNoPoint mark, where pointX answers 0.
float StereoAzimuth::pointY(int i) const {
    return i >= 0 && i < kPoints ? block_.history.applied[i].get() : AzimuthHistory::kNoPoint;
}

float StereoAzimuth::normaliser() const {
    return block_.history.maxSlope.get();
}

// Without settings the range is 0, so a caller that divides by it has to allow for that.
float StereoAzimuth::displayRange() const {
    const StereoSettings* s = block_.settings();
    return s ? s->azimuthLimit : 0.0f;
}

// --- RotatorCurve -------------------------------------------------------------------------------

const float* RotatorCurve::computeResponse(std::int32_t& count) {
    // The tables are computed again only when a setting, the rate or the
    // size changed since the last time, so every view may ask each frame.
    analyser_.setFftGeometry(12);
    // The size is set first, then the tables are brought up to date, and only then are the count
    // and the table read, so that both belong to the same computation. The pointer returned leads
    // into the analyser's own table, not to a copy.
    analyser_.updateCoefficients();
    // The bins up to 10 kHz.
    count = analyser_.bandLimit;
    return analyser_.phaseTable;
}

void RotatorCurve::updateCoefficients() {
    analyser_.updateCoefficients();
}

// The views share this one flag: whoever asks first takes the change, and later callers get false
// until the analyser marks another.
bool RotatorCurve::takeResultChanged() {
    const bool changed = analyser_.changed != 0;
    analyser_.changed = 0;
    return changed;
}

// --- Bs412History -------------------------------------------------------------------------------

static_assert(Bs412Source::kRings == BS412Limiter::kHistoryRings &&
              Bs412Source::kRingLength == BS412Limiter::kHistorySlots);

// Level and history have a flag each, so taking one leaves the other raised. The relaxed order
// means a flag tells that something is new but does not order the reads of the values themselves.
bool Bs412History::takeNewLevel() { return limiter_.newData[0].exchange(false, std::memory_order_relaxed); }

bool Bs412History::takeNewHistory() { return limiter_.newData[1].exchange(false, std::memory_order_relaxed); }

bool Bs412History::hasHistory() const { return limiter_.historyAllocated.load(std::memory_order_relaxed); }

std::int32_t Bs412History::writePosition() const { return limiter_.historySlot.load(std::memory_order_relaxed); }

// Hands out the limiter's own ring, so its values can change while a view reads them.
const float* Bs412History::ring(int k) const {
    return k >= 0 && k < BS412Limiter::kHistoryRings ? limiter_.history[k] : nullptr;
}

// --- OldSamplesRing -----------------------------------------------------------------------------

std::int32_t OldSamplesRing::length() const {
    return ring_.length();
}

float OldSamplesRing::samplesPerSecond() const {
    return ring_.valuesPerSecond.load(std::memory_order_relaxed);
}

// A valid view gets the read position kept for it; any other number gets the writer's own index.
std::int32_t OldSamplesRing::writePosition(int view) const {
    if (isViewSlot(view))
        return static_cast<std::int32_t>(ring_.readPosition[view].load(std::memory_order_acquire));
    return ring_.writeIndex.load(std::memory_order_acquire);
}

float OldSamplesRing::sample(std::int32_t index) const {
    return index >= 0 && index < ring_.length() ? ring_.valueAt(index) : 0.0f;
}

void OldSamplesRing::requestLength(std::int32_t samples) {
    std::int32_t current = ring_.requestedLength.load(std::memory_order_relaxed);
    // Requests only ever raise the length. If one view asks for 4000 and another for 2000, the
    // result is 4000 in either order. A failed exchange reloads current with the stored value, so
    // the condition is tested afresh and a request that has become the smaller one gives up.
    while (samples > current &&
           !ring_.requestedLength.compare_exchange_weak(current, samples, std::memory_order_relaxed)) {
    }
}

void OldSamplesRing::beginRead(int view) {
    if (!isViewSlot(view))
        return;
    // The view is announced before the record is fetched, so it never holds a record unannounced.
    // endRead undoes the steps in the reverse order.
    ring_.viewActive[view].store(1, std::memory_order_seq_cst);
    OldSamples::Record* record = ring_.record();
    if (record != nullptr)
        record->inUse[view].fetch_add(1, std::memory_order_seq_cst);
    // The record is remembered because the ring may have another one by the time endRead runs, and
    // the count must drop on the record where it was raised. Calls must come in pairs: a second
    // beginRead for the same view would overwrite this entry and leave the first count raised.
    marked_[view] = record;
}

void OldSamplesRing::endRead(int view) {
    if (!isViewSlot(view))
        return;
    if (auto* record = static_cast<OldSamples::Record*>(marked_[view]))
        record->inUse[view].fetch_sub(1, std::memory_order_seq_cst);
    // Cleared so that a repeated endRead does not lower the count twice.
    marked_[view] = nullptr;
    ring_.viewActive[view].store(0, std::memory_order_seq_cst);
}

bool OldSamplesRing::resizing() const {
    return ring_.hold.load(std::memory_order_acquire) != 0;
}

std::int64_t OldSamplesRing::takeWrittenSinceCheck() {
    // Total values written so far, in 64 bits so that the product cannot overflow an int. With a
    // length of 1000, 3 wraps and index 200 it is 3200; if the last check stored 2900, the call
    // returns 300.
    const std::int64_t total =
        static_cast<std::int64_t>(ring_.wrapCount.load(std::memory_order_relaxed)) * ring_.length() +
        ring_.writeIndex.load(std::memory_order_acquire);
    // When the ring gets shorter or its counters start again, the total can fall below the stored
    // one. The answer is then 0, and counting goes on from the new total. There is one stored
    // total for all views, so a single caller should do this check.
    return std::max<std::int64_t>(total - checked_.exchange(total), 0);
}

PastSampleViewState& OldSamplesRing::viewState(int view) {
    // A reference has to refer to something, so an invalid view number shares the state of view 0.
    return views_[isViewSlot(view) ? view : 0];
}

// --- RfSpectrum ---------------------------------------------------------------------------------

RfSpectrum::RfSpectrum(Rf& rf) : rf_(rf) {}

// Asking for the counter is also what fetches new spectra: the analyser is emptied into spectra_
// here and nowhere else, so a view must call this before it reads them.
std::int32_t RfSpectrum::frameCounter() const {
    std::lock_guard<std::mutex> guard(lock_);
    // A take lowers the analyser's count by 2: any other value means it has
    // analysed since.
    const int count = rf_.analysisCount();
    if (count != seen_) {
        float current[Rf::kDisplayPoints];
        float hold[Rf::kDisplayPoints];
        rf_.takeSpectrum(current, hold);
        for (int p = 0; p < Rf::kDisplayPoints; ++p) {
            // Keeps the highest value of each point until resetSpectra, so a short peak survives
            // several analyses between two drawings. Current values fill the first 256 cells and
            // held ones the second 256, both shifted by kFirstCell; kFirstCell plus kDisplayPoints
            // must not exceed 256, or the halves would run into each other.
            float& a = spectra_[kFirstCell + p];
            a = std::max(a, current[p]);
            float& b = spectra_[256 + kFirstCell + p];
            b = std::max(b, hold[p]);
        }
        // Worked out from the count read before the take, not read again. If the count was 7 and
        // another analysis ends before the take, the analyser stands at 6 while seen_ becomes 5,
        // so the next call notices the difference and fetches again.
        seen_ = count - 2;
        ++counter_;
    }
    return counter_;
}

void RfSpectrum::resetSpectra() {
    std::lock_guard<std::mutex> guard(lock_);
    rf_.takeSpectrum(nullptr, nullptr);
    // Follows the drop of the analyser's count that the take causes, so the reset alone does not
    // look like a new analysis. counter_ stays as it is and moves on with the next analysis.
    seen_ -= 2;
    std::fill(spectra_, spectra_ + 512, 0.0f);
}

// --- spectrum histories -------------------------------------------------------------------------

namespace {

// Both kinds of history have two layers and two channels. Peaks have no layer, so their methods
// pass 0, which always satisfies that part of the test.
bool inHistory(int layer, int channel, int index) {
    return layer >= 0 && layer < 2 && channel >= 0 && channel < 2 && index >= 0 &&
           index < SpectrumHistorySource::kColumns;
}

} // namespace

// The column methods return bare pointers without a length, so readers go by the interface's
// constants. These assertions stop the build if a ring's real size drifts from them.
static_assert(HighsSharedRing::kSlots == SpectrumHistorySource::kColumns &&
              HighsSharedRing::kSlotFloats == SpectrumHistorySource::kColumnFloats);
static_assert(SpectrumHistoryRing::kColumns == SpectrumHistorySource::kColumns &&
              SpectrumHistoryRecord::kValues == SpectrumHistorySource::kColumnFloats);

const float* HighsSpectrumHistory::column(int layer, int channel, int index) const {
    if (!inHistory(layer, channel, index))
        return nullptr;
    return layer == 0 ? ring_.input[channel][index] : ring_.combined[channel][index];
}

float HighsSpectrumHistory::peak(int channel, int index) const {
    return inHistory(0, channel, index) ? ring_.peak[channel][index] : 0.0f;
}

std::int32_t HighsSpectrumHistory::frameCounter() const {
    return ring_.previousWriteIndex.load(std::memory_order_relaxed);
}

const float* DehummerSpectrumHistory::column(int layer, int channel, int index) const {
    if (!inHistory(layer, channel, index))
        return nullptr;
    return layer == 0 ? ring_.before[channel][index].values : ring_.after[channel][index].values;
}

float DehummerSpectrumHistory::peak(int channel, int index) const {
    return inHistory(0, channel, index) ? ring_.peak[channel][index] : 0.0f;
}

std::int32_t DehummerSpectrumHistory::frameCounter() const {
    // Gives the column after the published one, wrapping at the end: kColumns - 1 becomes 0. It is
    // a position in the ring and not a running total, so compare it for change and not for size.
    return (ring_.published.load(std::memory_order_acquire) + 1) % kColumns;
}

// --- InstanceDisplaySources ---------------------------------------------------------------------

InstanceDisplaySources::InstanceDisplaySources(Common* instance) : instance_(instance) {
    // With no instance every wrapper stays empty, and the lookups answer null.
    if (instance_ == nullptr)
        return;
    if (instance_->io != nullptr)
        routeStatus_ = std::make_unique<InstanceRouteStatus>(*instance_->io);
    if (OldSamplesSet* set = instance_->oldSamples) {
        // Each wrapper sits at the index of the ring it wraps, so slot numbers mean the same here
        // as in the set, and an absent ring leaves a gap instead of moving the others up.
        for (int s = 0; s < OldSamplesSet::kSetRings; ++s)
            if (set->rings[s] != nullptr)
                setRings_[s] = std::make_unique<OldSamplesRing>(*set->rings[s]);
        for (int s = 0; s < OldSamplesSet::kHolderSlots; ++s)
            if (set->holder[s] != nullptr)
                holderRings_[s] = std::make_unique<OldSamplesRing>(*set->holder[s]);
        for (int k = 0; k < 3; ++k)
            if (set->rf[k] != nullptr)
                rf_[k] = std::make_unique<RfSpectrum>(*set->rf[k]);
        if (set->phaseRotation != nullptr)
            rotator_ = std::make_unique<RotatorCurve>(*set->phaseRotation);
    }
    if (instance_->mainChain != nullptr && instance_->mainChain->stereo)
        azimuth_ = std::make_unique<StereoAzimuth>(*instance_->mainChain->stereo);
    if (instance_->mainChain != nullptr && instance_->mainChain->bs412)
        bs412History_ = std::make_unique<Bs412History>(*instance_->mainChain->bs412);
    if (ProcessingChain* chain = instance_->mainChain) {
        // The ids are stored even where the block is absent, so multibandBands then finds the
        // graph but returns null. The number of rows must keep up with kMultibandGraphs: one too
        // many does not compile, and one too few leaves an entry with id 0 and no block.
        const struct {
            std::int32_t id;
            Multiband3* block;
        } graphs[kMultibandGraphs] = {
            {ID_NATURALDYNAMICS_GRAPH, chain->ndMultiband.get()},
            {ID_NCME_GRAPH, chain->peMultiband.get()},
            {ID_NCME_BASS_GRAPH, chain->agcSectionMultiband.get()},
            {ID_MULTIBAND3_MIC_GRAPH, chain->micMultiband.get()},
            {ID_MULTIBAND3_GRAPH, chain->multiband3.get()},
            {ID_MULTIBAND5_GRAPH, chain->lateMultiband3.get()},
            {ID_AGC2_GRAPH, chain->lowMultiband.get()},
        };
        for (int k = 0; k < kMultibandGraphs; ++k) {
            multibandGraphIds_[k] = graphs[k].id;
            if (graphs[k].block != nullptr)
                multibandBands_[k] = std::make_unique<Multiband3BandsSource>(*graphs[k].block);
        }
        preclip_ = std::make_unique<ClipperPreclip>(*chain);
        if (chain->fmHiss)
            fmHissNewFrame_ = &chain->fmHiss->display.newFrame;
        if (chain->highsSharedTables != nullptr)
            highsSpectrum_ = std::make_unique<HighsSpectrumHistory>(*chain->highsSharedTables);
        if (chain->holeFillerRing != nullptr)
            holeFillerSpectrum_ = std::make_unique<HighsSpectrumHistory>(*chain->holeFillerRing);
        // The main chain's block comes first and the microphone's second; spectrum() picks by
        // these same two indices.
        const Pnr* dehummers[2] = {chain->pnr.get(), chain->micPnr.get()};
        for (int k = 0; k < 2; ++k)
            if (dehummers[k] != nullptr && dehummers[k]->displayRing != nullptr)
                dehummerSpectrum_[k] =
                    std::make_unique<DehummerSpectrumHistory>(*dehummers[k]->displayRing);
        // dcWave tests only the scope pointer, so both pointers are taken together or not at all.
        if (chain->declipWrapper && chain->declipWrapper->scope != nullptr) {
            declipScope_ = chain->declipWrapper->scope;
            declipNewData_ = chain->declipWrapper->viewNewData;
        }
    }
}

// Input and output ids share one source because it holds both layers; the id picks the block, and
// the caller names the layer when it reads a column.
SpectrumHistorySource* InstanceDisplaySources::spectrum(std::int32_t id) {
    switch (id) {
    case INPUT_HIYF:
    case OUTPUT_HIYF:
        return highsSpectrum_.get();
    case INPUT_MP3HOLE:
    case OUTPUT_MP3HOLE:
    case INPUT_MP3HOLE_2:
    case OUTPUT_MP3HOLE_2:
        return holeFillerSpectrum_.get();
    case INPUT_DEHUMMER_INPUT:
    case INPUT_DEHUMMER_OUTPUT:
        return dehummerSpectrum_[0].get();
    case INPUT_DEHUMMER_INPUT_MIC:
    case INPUT_DEHUMMER_OUTPUT_MIC:
        return dehummerSpectrum_[1].get();
    default:
        return nullptr;
    }
}

DcWaveSource InstanceDisplaySources::dcWave(std::int32_t id) const {
    using A = DeclipperScope::Array;
    // Per display: its channel and its arrays in display order (none: -1).
    static constexpr struct {
        std::int32_t id;
        int channel;
        int arrays[4];
    } kDisplays[] = {
        {PARAM_DCWAVE_IN, 0, {A::InputL, A::RebuiltL, -1, -1}},
        {PARAM_DCWAVE_VEIL, 0, {A::DetiltedL, A::RebuiltL, A::UpperVeilL, A::LowerVeilL}},
        {PARAM_DCWAVE_OUT, 0, {A::OutputL, A::RebuiltL, -1, -1}},
        {PARAM_DCWAVE_IN_R, 1, {A::InputL, A::RebuiltL, -1, -1}},
        {PARAM_DCWAVE_VEIL_R, 1, {A::DetiltedL, A::RebuiltL, A::UpperVeilL, A::LowerVeilL}},
        {PARAM_DCWAVE_OUT_R, 1, {A::OutputL, A::RebuiltL, -1, -1}},
    };
    DcWaveSource source;
    // A missing scope and an unknown id both give the default source, so the caller cannot tell
    // the two apart.
    if (declipScope_ == nullptr)
        return source;
    for (const auto& d : kDisplays) {
        if (d.id != id)
            continue;
        // The right channel's arrays follow the left's by one.
        source.newData = declipNewData_;
        // The address is passed on, not the number, so the display sees a later change of the
        // length.
        source.sampleCount = &declipScope_->scopeLength;
        // The peak search uses the output array of the display's channel, whatever curves the
        // display draws. For PARAM_DCWAVE_VEIL_R the channel is 1, so it reads OutputL + 1, and
        // the third curve comes from UpperVeilL + 1.
        source.peakSearch = declipScope_->data[A::OutputL + d.channel];
        for (int k = 0; k < 4; ++k)
            if (d.arrays[k] >= 0)
                source.arrays[k] = declipScope_->data[d.arrays[k] + d.channel];
    }
    return source;
}

MultibandDisplaySource* InstanceDisplaySources::multibandBands(std::int32_t graphId) {
    for (int k = 0; k < kMultibandGraphs; ++k)
        if (multibandGraphIds_[k] == graphId)
            return multibandBands_[k].get();
    return nullptr;
}

// Defined here, where the wrapper types are complete, which unique_ptr needs in order to delete
// them.
InstanceDisplaySources::~InstanceDisplaySources() = default;

PastSampleRing* InstanceDisplaySources::setRing(int slot) {
    return slot >= 0 && slot < OldSamplesSet::kSetRings ? setRings_[slot].get() : nullptr;
}

PastSampleRing* InstanceDisplaySources::holderRing(int slot) {
    return slot >= 0 && slot < OldSamplesSet::kHolderSlots ? holderRings_[slot].get() : nullptr;
}

RfSpectrumSource* InstanceDisplaySources::rfSpectrum(int analyser) {
    return analyser >= 0 && analyser < 3 ? rf_[analyser].get() : nullptr;
}

namespace {

// Where each block's meters lie among the display histories' meters: the
// first number and how many the display update writes for the block.
struct BlockMeterRange {
    MeterBlock block;
    int first;
    int count;
};

// Ranges may overlap: the microphone multiband's meters 279 to 296 lie inside the microphone
// chain's 263 to 308 and can be reached through either block. Each block has one row, since the
// lookup stops at the first match.
constexpr BlockMeterRange kBlockMeterRanges[] = {
    {MeterBlock::Multiband2, 0, 20},           // 10 bands x 2 channels
    {MeterBlock::NoiseGate, 20, 14},           // 7 bands x 2 channels
    {MeterBlock::AgcBars, 34, 12},
    {MeterBlock::AgcBass, 46, 2},
    {MeterBlock::AgcCompressor, 48, 2},
    {MeterBlock::AgcCompressor2, 50, 2},
    {MeterBlock::ClippingLoudness, 52, 2},
    {MeterBlock::Multiband3, 102, 36},         // left, right, left and right peaks of 9 bands
    {MeterBlock::LateMultiband3, 138, 18},
    {MeterBlock::PeMultiband, 156, 18},
    {MeterBlock::AgcSectionMultiband, 174, 18},
    {MeterBlock::NaturalDynamics, 192, 18},
    {MeterBlock::Agc, 211, 4},
    {MeterBlock::StereoDelay, 235, 2},
    {MeterBlock::Bs412, 241, 22},
    {MeterBlock::MicMultiband, 279, 18},
    {MeterBlock::VoiceDetection, 310, 7},
    {MeterBlock::MicrophoneChain, 263, 46}, // noise gate, AGC, multiband, wideband, console
    {MeterBlock::Declipper, 74, 2},
    {MeterBlock::Delossifier, 240, 1},
    {MeterBlock::Loudness, 299, 6},
    {MeterBlock::Singleband, 76, 2},
    {MeterBlock::SinglebandCompressor, 94, 2},
    {MeterBlock::SinglebandCompressor2, 96, 2},
    {MeterBlock::Multiband3SuddenDrop, 317, 18},
};

} // namespace

MeterHistory* InstanceDisplaySources::blockMeter(MeterBlock block, std::int32_t meter,
                                                 std::int32_t index) {
    for (const BlockMeterRange& r : kBlockMeterRanges) {
        if (r.block != block)
            continue;
        // Added in 64 bits so that extreme arguments cannot wrap round into the range. Only the
        // sum is checked. For Multiband3, meter 9 and index 2 give 11, hence number 102 + 11 =
        // 113; a sum of 36 gives null, although number 138 exists as the first meter of the next
        // block.
        const std::int64_t k = static_cast<std::int64_t>(meter) + index;
        return k >= 0 && k < r.count ? this->meter(r.first + static_cast<int>(k)) : nullptr;
    }
    return nullptr;
}

MeterHistory* InstanceDisplaySources::meter(int number) {
    // The histories are looked up on each call, unlike the blocks wrapped in the constructor, so
    // it does not matter whether they were there when this object was built.
    if (instance_ == nullptr || instance_->histories == nullptr || number < 0 ||
        number >= DisplayHistories::kMeters)
        return nullptr;
    return &instance_->histories->meters[number];
}
