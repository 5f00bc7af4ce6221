/*
 * Turns definition rows into live parameters of one set. For each row addElement creates the
 * object, registers it, applies its flags and queues its links to other elements; resolveLinks
 * settles that queue once all the named elements exist. The setters and readers after that let
 * rules reach elements by id. Display sources, block meters, list tables and showDeprecated are
 * read while elements are built, so they need their values before the first row arrives. Names and
 * short codes pass through scratch records of the set that one element after another uses, which
 * makes the order of rows matter.
 */
#include "params/definitions/ParSetDefinitionTarget.h"

#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/InstanceDisplaySources.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PDisplayText.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatVariants.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/PPresetBrowserList.h"
#include "params/PString.h"
#include "params/PTilt.h"
#include "params/ParSet.h"
#include "params/ParamTypes.h"
#include "params/Param.h"
#include "params/StructureParams.h"
#include "params/WaveParams.h"
#include "params/LanguageTable.h"
#include "params/definitions/HighsBassClippersRules.h"
#include "params/definitions/ListActions.h"
#include "params/definitions/PHashedPassword.h"
#include "params/definitions/PPort.h"
#include "params/definitions/PSecretString.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Elements that need more than their kind tells: create compares ids with these to choose the
// hashed password, the callbacks of a list, the third trace of a wave, or the parameter a resample
// display is given.
constexpr std::int32_t kPasswordId = 3003;
constexpr std::int32_t kScheduleListId = 8140;
constexpr std::int32_t kDestinationListId = 6998;
constexpr std::int32_t kEonListId = 13547;
constexpr std::int32_t kInputWaveId = 2612;
constexpr std::int32_t kInputSyncSpeedId = 534;
/// Follower and lead of the wave displays that refresh together: the
/// detilted views, then the declipper's input, veil and output displays of
/// both channels (each right display follows the left one of its role).
constexpr std::pair<std::int32_t, std::int32_t> kWaveMasters[] = {
    {10390, 10389}, {11015, 11014}, {10173, 10172},
    {10327, kInputWaveId}, {10252, kInputWaveId}, {11063, 11062},
    {10393, 10392}, {10394, 10393}, {10398, 10392}, {10399, 10393}, {10400, 10394},
    // Each FM analyser's demodulated audio keeps the span of its incoming wave.
    {11007, 11006}, {11019, 11018}, {11023, 11022}};
/// Waves of one trace, never drawn sample by sample: the FM analysers'.
constexpr std::int32_t kSingleTraceWaves[] = {11006, 11007, 11018, 11019, 11022, 11023};
// The same boundary as PSecretString::kFirstWebView, kept as a separate constant: a change to one
// needs the same change to the other.
constexpr int kFirstWebView = 3;

void fillNames(ParamNamesRecord& names, const ElementSpec& spec) {
    // The record is the set's scratch record, used again for each element. Without this reset a
    // row with one name would keep the second name of the row before it.
    names = ParamNamesRecord{};
    // The count is taken as it comes, so a spec must not bring more names than the record has room
    // for.
    names.count = spec.nameCount;
    for (int i = 0; i < spec.nameCount; ++i) {
        const std::string text(spec.names[i]);
        copyBounded(names.names[i], text.c_str(), kNameLength);
    }
}

NamePairRecord keyRecordOf(const ElementSpec& spec) {
    const std::string key(spec.key);
    // With a keyName in the row the record holds two names, that one first and the spec's key
    // second; otherwise it holds the key alone.
    if (spec.row->keyName != nullptr)
        return NamePairRecord(2, spec.row->keyName, key.c_str());
    return NamePairRecord(1, key.c_str());
}

template <typename T> ValueParam<T>* valueOf(Param* p) {
    // Null for a null parameter as well as for another value type, so callers can pass the result
    // of a lookup straight in. The type is the stored one: int for enumerations, long long for
    // whole numbers, char* for texts.
    return dynamic_cast<ValueParam<T>*>(p);
}

// Web views never edit these (the main window does).
template <typename T> bool restrictToMainWindow(Param* p) {
    // The result tells whether the type matched, not whether something changed; adjust uses it to
    // try one type after another.
    if (ValueParam<T>* v = valueOf<T>(p)) {
        for (int view = kFirstWebView; view < kViewCount; ++view)
            v->editableInView[view] = 0;
        return true;
    }
    return false;
}

PastSampleRing* ringAt(InstanceDisplaySources& sources, RingSlot where) {
    // A slot number means nothing without its holder flag: the same number picks one ring among
    // the holder's and another among the set's.
    return where.holder ? sources.holderRing(where.slot) : sources.setRing(where.slot);
}

// The instance's ring behind each wave display and multiplex spectrum
// (none: the display has no source).
PastSampleRing* waveRing(InstanceDisplaySources* sources, std::int32_t id) {
    if (sources == nullptr)
        return nullptr;
    using namespace ringslots;
    struct WaveRing {
        std::int32_t id;
        RingSlot where;
    };
    // Displays may share a ring: 10252 and 10251 both read kCompositeOutput, one as a wave and one
    // as a spectrum. No id stands here twice, so the first match in the loop below is the only
    // one.
    static constexpr WaveRing kWaveRings[] = {
        {kInputWaveId, kInputLeft},
        {10389, kInputTiltRaw},               // INPUT_WAVE2
        {10390, kInputTiltCorrected},         // INPUT_WAVE_DETILTED
        {11014, kSecondInputTiltRaw},         // INPUT2_WAVE2
        {11015, kSecondInputTiltCorrected},   // INPUT2_WAVE_DETILTED
        {10172, kOutputTiltBefore},           // FMOUTPUT_WAVE2
        {10173, kOutputTiltAfter},            // FMOUTPUT_WAVE_DETILTED
        // The processed output's plain ring (the first channel's ring holds
        // four interpolated values per frame, which a wave reads as one).
        {10327, kProcessedOutput[1]},         // OUTPUT_NORMAL_WAVE
        {10252, kCompositeOutput},            // OUTPUT_FM_WAVE
        {10251, kCompositeOutput},            // OUTPUT_FM_MPX
        // The FM analysers' incoming multiplex (spectrum and wave) and
        // demodulated audio: the first analyser on the FM Analyzer page and
        // first on the 2x page, the second beside it.
        {11008, kAnalyserMultiplex[0]},       // OUTPUT_RF_IN_FM_MPX
        {11006, kAnalyserMultiplex[0]},       // OUTPUT_RF_IN_WAVE_RF
        {11007, kAnalyserDecoded[0]},         // OUTPUT_RF_IN_WAVE_DEMOD
        {11020, kAnalyserMultiplex[0]},       // OUTPUT_RF1_IN_FM_MPX
        {11018, kAnalyserMultiplex[0]},       // OUTPUT_RF1_IN_WAVE_RF
        {11019, kAnalyserDecoded[0]},         // OUTPUT_RF1_IN_WAVE_DEMOD
        {11024, kAnalyserMultiplex[1]},       // OUTPUT_RF2_IN_FM_MPX
        {11022, kAnalyserMultiplex[1]},       // OUTPUT_RF2_IN_WAVE_RF
        {11023, kAnalyserDecoded[1]},         // OUTPUT_RF2_IN_WAVE_DEMOD
        {11062, kPhaseRotationTaps[0]},       // INPUT_WAVE_PHASEROTATION
        {11063, kPhaseRotationTaps[1]},       // OUTPUT_WAVE_PHASEROTATION
    };
    for (const WaveRing& w : kWaveRings)
        if (w.id == id)
            return ringAt(*sources, w.where);
    // An id without an entry has no ring, the same answer as for a set without an instance. A new
    // wave whose row names no source of its own needs a line in the table.
    return nullptr;
}

/// The rings whose spectra a curve display draws as band bars behind its
/// curve: the AGC side-chain equaliser's live source, and the signal into
/// and out of each main multiband for its band graph (none: no bars).
struct CurveRings {
    // Entry 0 of a multiband's taps lands in the first field and entry 1 in the second; the
    // equaliser fills the first and leaves the second null.
    PastSampleRing* first = nullptr;
    PastSampleRing* second = nullptr;
};
CurveRings curveRings(InstanceDisplaySources* sources, std::int32_t id) {
    if (sources == nullptr)
        return {};
    using namespace ringslots;
    switch (id) {
    case PARAM_Dualband_peq:
        return {ringAt(*sources, kSideChainEqSource)};
    case ID_MULTIBAND3_GRAPH:
        return {ringAt(*sources, kMultiband3Taps[0]), ringAt(*sources, kMultiband3Taps[1])};
    case ID_MULTIBAND5_GRAPH:
        return {ringAt(*sources, kLateMultiband3Taps[0]), ringAt(*sources, kLateMultiband3Taps[1])};
    default:
        return {};
    }
}

// The display histories' meter a meter row shows (-1: none); `offset` is the
// element's place in a row built once per thread.
int meterNumberOf(const MeterSpec& meter, int offset) {
    using H = DisplayHistories;
    // Index 2 at offset 3 gives 5, so a ChainThreadLoad row returns kCpuThread0 + 5. The range
    // checks below return -1 for a place past the group (7 chain threads, 3 low latency threads)
    // instead of the number of some other meter. Sources with a single meter ignore k.
    const int k = meter.index + offset;
    switch (meter.source) {
    case MeterSource::None:
        return -1;
    case MeterSource::InputBuffer:
        return H::kScInput;
    case MeterSource::Input2Buffer:
        return H::kScInput2;
    case MeterSource::NormalOutputBuffer:
        return H::kScNormal;
    case MeterSource::FmOutputBuffer:
        return H::kScFm;
    case MeterSource::LowLatencyBuffer:
        return H::kScLqll;
    case MeterSource::ChainThreadLoad:
        return k >= 0 && k < 7 ? H::kCpuThread0 + k : -1;
    case MeterSource::ChainLoad:
        return H::kCpuActual;
    case MeterSource::InterfaceLoad:
        return H::kCpuGui;
    case MeterSource::LowLatencyThreadLoad:
        return k >= 0 && k < 3 ? H::kCpuLowLatencyThread0 + k : -1;
    case MeterSource::LowLatencyLoad:
        return H::kCpuActualLowLatency;
    case MeterSource::Block:
        return -1; // resolved by the block meter resolver
    case MeterSource::History:
        return k >= 0 && k < DisplayHistories::kMeters ? k : -1;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new source is added without a case.
    return -1;
}

// The history a meter row shows; `offset` is the element's place in a row
// built in a loop. Null when the set has no instance behind it.
MeterHistory* meterHistoryOf(const MeterSpec& meter, int offset, InstanceDisplaySources* sources,
                             BlockMeterResolver* blocks) {
    // For a block row the offset moves the meter number and the index goes along unchanged; for
    // the other sources the offset moves the index instead. PDisplayTwo's second history relies on
    // the same split.
    if (meter.source == MeterSource::Block)
        return blocks != nullptr ? blocks->blockMeter(meter.block, meter.meter + offset, meter.index)
                                 : nullptr;
    // A row without a meter arrives here as -1, so sources->meter has to accept that number.
    return sources != nullptr ? sources->meter(meterNumberOf(meter, offset)) : nullptr;
}

// The ring of past samples a display reads (null without an instance).
PastSampleRing* displayRing(InstanceDisplaySources* sources, DisplaySource source, int index) {
    // A negative index gives no ring, so a display with one ring can leave its second index
    // negative.
    if (sources == nullptr || index < 0)
        return nullptr;
    // A row whose source is None ends in the default branch and gets null; the wave and spectrum
    // kinds then turn to the table in waveRing.
    switch (source) {
    case DisplaySource::SetRing:
        return sources->setRing(index);
    case DisplaySource::HolderRing:
        return sources->holderRing(index);
    default:
        return nullptr;
    }
}

// Stands in for the processing instance's tilt block until it is linked:
// both stages disabled (5 s), so the combined constant reads as disabled.
class IdleTiltFilter : public TiltFilterConstants {
public:
    float firstTimeConstant() const override { return 5.0f; }
    float secondTimeConstant() const override { return 5.0f; }
    bool secondStageUsesFirst() const override { return true; }
    void setCombinedTimeConstant(float) override {}
};

IdleTiltFilter idleTiltFilter;

// The second tilt stage shows the combined constant beside its own: its
// labels carry two texts.
bool showsCombinedTilt(const ElementSpec& spec) {
    // Only the first name is examined, and a spec without names gives an empty view in which
    // nothing is found. "%s / %s" counts, "%s" alone does not: the second search starts two
    // characters on, so it cannot find the first marker again.
    const std::string_view name = spec.nameCount > 0 ? spec.names[0] : std::string_view();
    const auto first = name.find("%s");
    return first != std::string_view::npos && name.find("%s", first + 2) != std::string_view::npos;
}

// The room a whole-number field keeps for its value: the digits of its
// largest value in the field's own radix (5 for a port, 4 for a 16-bit
// hexadecimal code, 10 for a counter).
std::int32_t digitsOf(long long maximum, long long radix) {
    // For 65535 in radix 10, rest runs 65535, 6553, 655, 65, 6 and the count goes from 1 to 5.
    // Starting at 1 leaves room for the single digit of 0. The radix must be at least 2, or rest
    // would never shrink.
    std::int32_t digits = 1;
    for (long long rest = maximum; rest >= radix; rest /= radix)
        ++digits;
    return digits;
}

} // namespace

// The actions function may be empty; buttons and popup answers are then built with a null action.
ParSetDefinitionTarget::ParSetDefinitionTarget(ParSet& set,
                                               std::function<ModelAction(ButtonAction)> actions)
    : set_(set), actions_(std::move(actions)) {}

// Builds the object but does not register it or apply its flags; addElement does both afterwards.
// Elements looked up by id in here, such as a wave's master, must have been registered by an
// earlier row, since there is no second attempt later.
Param* ParSetDefinitionTarget::create(const ElementSpec& spec) {
    const DefinitionRow& row = *spec.row;
    ParamOwner* owner = set_.model;
    char* tb = set_.textBuffer();
    ParamNamesRecord& names = set_.namesScratch;
    fillNames(names, spec);
    // A row without a code keeps the previous element's codes.
    if (!spec.keepShortCode) {
        // Codes carry over from row to row, so order matters: a coded row inserted before one with
        // keepShortCode changes the codes that row receives.
        const std::string code(spec.shortCode);
        set_.codesScratch = ShortCodeRecord(code.c_str());
    }
    // Relies on the order of the ElementKind enumerators: Peq and those after it belong to
    // createProcessingKind, the earlier ones to the switch below. A new kind placed on the wrong
    // side finds no case and becomes a plain Param. The jump has to come after the scratch records
    // are filled, because the other method reads them.
    if (row.kind >= ElementKind::Peq)
        return createProcessingKind(spec);
    const ShortCodeRecord& codes = set_.codesScratch;
    const NamePairRecord section =
        spec.section != nullptr ? sectionRecordOf(*spec.section) : NamePairRecord{};
    const NamePairRecord key = keyRecordOf(spec);
    const std::string text(spec.defaultText);
    const double d = spec.defaultNumber;
    const int id = spec.id;
    const float lo = static_cast<float>(row.minimum);
    const float hi = static_cast<float>(row.maximum);
    const float step = static_cast<float>(row.step);

    switch (row.kind) {
    case ElementKind::Page:
        return new PSubLevel(owner, tb, id, names, row.style);
    case ElementKind::Header: {
        PHr* hr = new PHr(owner, tb, id, names);
        // A column count of 1 counts as not given, and the span then comes from the row's style.
        hr->span = row.columns != 1 ? row.columns : row.style;
        return hr;
    }
    case ElementKind::Marker:
        return new PBegin(owner, tb, id, names);
    case ElementKind::Bool:
        return new PBool(owner, tb, id, d != 0, row.style, codes, section, key, names,
                         (spec.flags & kInverted) != 0);
    case ElementKind::Enum:
        // Defaults arrive as doubles while enumerations hold ints. Rounding turns 2.9999 into 3,
        // where a plain cast would give 2.
        return new PEnum(owner, tb, id, 11, spec.options.data(), (spec.flags & kAllowUnlisted) != 0,
                         static_cast<int>(spec.options.size()), row.valueStep,
                         static_cast<int>(std::lround(d)), codes, section, key, names,
                         (spec.flags & kTreeList) != 0);
    case ElementKind::Float:
        // Within this kind the type code picks the class: 4 the decibel field, which alone takes
        // the row's reference, 7 the tilt, and the rest a PFloat. Only the PFloat receives the
        // reversed slider and reciprocal curve flags, and the tilt takes no minimum or maximum
        // from the row.
        if (row.typeCode == 4)
            return new PFloatDb(owner, tb, id, row.formatCode, codes, section, key, names, lo, hi,
                                step, static_cast<float>(d), static_cast<float>(row.curve),
                                static_cast<float>(row.reference), static_cast<float>(row.scale));
        if (row.typeCode == 7) {
            PTilt* tilt =
                new PTilt(owner, tb, id, codes, section, key, names, step, static_cast<float>(d),
                          static_cast<float>(row.curve), static_cast<float>(row.scale));
            if (showsCombinedTilt(spec))
                tilt->tiltFilter = &idleTiltFilter;
            return tilt;
        }
        return new PFloat(owner, tb, id, row.typeCode, row.formatCode, codes, section, key, names,
                          (spec.flags & kReversedSlider) != 0, (spec.flags & kReciprocalCurve) != 0,
                          lo, hi, step, static_cast<float>(d),
                          static_cast<float>(row.curve), static_cast<float>(row.scale));
    case ElementKind::Int:
        // The web interface's preset browser: the number of listed presets,
        // with the list and its load and save messages.
        if (id == ID_ENUMACTION_PRESETVELTA)
            return new PPresetBrowserList(owner, tb, id, static_cast<long long>(row.maximum), codes,
                                          section, key, names);
        return new PInt(owner, tb, id, 8, static_cast<long long>(row.minimum),
                        static_cast<long long>(row.maximum), static_cast<long long>(row.step),
                        static_cast<long long>(std::llround(d)), codes, section, key, names);
    case ElementKind::Dec: {
        // A port ignores the row's minimum and maximum, because PPort brings its own 1 to 65535.
        // The digit count below therefore takes kLastPort for a port: with the row's maximum, the
        // field could end up too narrow for its values.
        PDec* dec = (spec.flags & kPortNumber)
                        ? new PPort(owner, tb, id, static_cast<long long>(row.step),
                                    static_cast<long long>(std::llround(d)), codes, section, key, names)
                        : new PDec(owner, tb, id, static_cast<long long>(row.minimum),
                                   static_cast<long long>(row.maximum), static_cast<long long>(row.step),
                                   static_cast<long long>(std::llround(d)), codes, section, key, names);
        dec->extraDigits = digitsOf((spec.flags & kPortNumber) ? PPort::kLastPort
                                                                : static_cast<long long>(row.maximum),
                                    10);
        return dec;
    }
    case ElementKind::String: {
        // Tested before the flags, so kSecret and kMasked play no part in the choice:
        // PHashedPassword masks itself. Here maxLength limits the typed password, not the stored
        // hash, and the row's default text is not passed on, so the password starts out empty.
        if (id == kPasswordId)
            return new PHashedPassword(owner, tb, id, row.maxLength, codes, section, key, names);
        PString* s = (spec.flags & kSecret)
                         ? new PSecretString(owner, tb, id, row.maxLength, text.c_str(), codes,
                                             section, key, names)
                         : new PString(owner, tb, id, row.maxLength, text.c_str(), codes, section,
                                       key, names);
        // kSecret and kMasked are independent. The first picks the class that hides the value from
        // web views, the second sets this field on either class.
        s->password = (spec.flags & kMasked) != 0;
        return s;
    }
    case ElementKind::DisplayText: {
        auto* display = new PDisplayText(owner, tb, id, row.maxLength, text.c_str(), names);
        display->messageDisplay = row.messageBody;
        return display;
    }
    case ElementKind::Button:
        return new PButton(owner, tb, id, actions_ ? actions_(row.action) : nullptr, names);
    case ElementKind::ListManager: {
        // The callbacks run long after this method has returned, so they hold only what lives on:
        // the set itself, copied pointers, or a shared listing. A list with an id other than the
        // three below keeps empty callbacks.
        PListManager::Actions actions;
        // Capturing this reference instead of the target means the callbacks do not need the
        // target to stay alive, but the set has to outlive the list.
        ParSet& set = set_;
        if (id == kScheduleListId) {
            // The pointer is copied now and followed only when an entry moves. It has to be set
            // before this row is built, and what it points to has to last as long as the list;
            // setting activeScheduleEntry later does not reach the callback.
            int* active = activeScheduleEntry;
            actions.clearItem = [&set](int k) { clearScheduleEntry(set, k); };
            actions.moveItem = [&set, active](int from, int to) {
                moveScheduleEntry(set, from, to, *active);
            };
            actions.setItemActive = [&set](int k, bool on) { showScheduleEntry(set, k, on); };
        } else if (id == kDestinationListId) {
            // Copied in the same way: replacing codecDestinations afterwards leaves these
            // callbacks with the earlier table.
            CodecDestinationTable* table = codecDestinations;
            actions.clearItem = [&set, table](int k) { clearCodecDestination(set, k, table); };
            actions.moveItem = [&set, table](int from, int to) {
                moveCodecDestination(set, from, to, table);
            };
            actions.setItemActive = [&set](int k, bool on) { showCodecDestination(set, k, on); };
        } else if (id == kEonListId) {
            // The three callbacks own this listing together: what one of them changes the next one
            // sees, and it goes away with the last of them. Each list element created here gets a
            // listing of its own.
            auto listing = std::make_shared<EonListing>();
            actions.clearItem = [&set, listing](int k) { clearEonEntry(set, k, *listing); };
            actions.moveItem = [&set, listing](int from, int to) {
                moveEonEntry(set, from, to, *listing);
            };
            actions.setItemActive = [&set, listing](int k, bool on) {
                showEonEntry(set, k, on, *listing);
            };
        }
        const std::string label(spec.nameCount > 0 ? spec.names[0] : std::string_view());
        return new PListManager(owner, tb, id, 0, static_cast<int>(row.minimum),
                                static_cast<int>(row.maximum), static_cast<long long>(row.step),
                                static_cast<long long>(std::llround(d)), codes, section, key,
                                label.c_str(), std::move(actions));
    }
    case ElementKind::Wave: {
        // A detilted view shares its master's numbering; the input waveform
        // of the overview has no third trace.
        PWave* master = nullptr;
        // For id 10327 the table names kInputWaveId, so the master is the input waveform, provided
        // its row came earlier and is a PWave. Otherwise the master stays null and nothing is
        // reported.
        for (auto [slave, of] : kWaveMasters)
            if (slave == id)
                master = dynamic_cast<PWave*>(set_.param(of));
        const bool third = id != kInputWaveId;
        // A source named in the row decides alone, even when it yields no ring; the id table is
        // asked only when the row names none.
        PastSampleRing* ring = row.display.source != DisplaySource::None
                                   ? displayRing(displaySources, row.display.source, row.display.index)
                                   : waveRing(displaySources, id);
        // For waves found through the id table this is null, since a source of None never yields a
        // ring.
        PastSampleRing* second = displayRing(displaySources, row.display.source, row.display.second);
        // False for the listed ids: 11006 is found, so the search does not reach the end. The
        // result serves for two of the wave's options at once.
        const bool traces = std::find(std::begin(kSingleTraceWaves), std::end(kSingleTraceWaves), id) ==
                            std::end(kSingleTraceWaves);
        return new PWave(owner, tb, id, 20, ring, second, master, traces, traces, third, section, key,
                         static_cast<float>(d));
    }
    case ElementKind::CodecErrorList:
        return new PKorvanKoekError(owner, tb, id);
    case ElementKind::Meter: {
        // Percent meters over the instance's histories; a buffer meter's
        // text mode is its route, whose status text it shows.
        const bool load = row.meter.textMode < 0;
        const MeterScale& scale = row.meter.scale;
        // The difference of the ids is the element's place in a row built in a loop: a row with id
        // 100 that is building element 103 asks for offset 3.
        MeterHistory* history = meterHistoryOf(row.meter, id - row.id, displaySources, blockMeters);
        // Stays null for load meters and for a set without an instance.
        RouteStatusSource* status = nullptr;
        if (displaySources != nullptr && !load)
            status = displaySources->routeStatus();
        return new PDisplayOne(owner, tb, id, scale.kind, scale.range, scale.start, scale.major,
                               scale.minor, history, row.meter.styleFlag, row.meter.peakFlag,
                               row.meter.colourScheme, status, row.meter.textMode, load, names);
    }
    case ElementKind::Resample:
        // The parameter is looked up at once, so its row has to precede this one; otherwise null
        // is passed.
        return new PResample(owner, tb, id, names, set_.param(kInputSyncSpeedId));
    default:
        break; // the processing kinds, created above
    }
    // A kind without a case of its own still becomes an element, with the type code derived from
    // its row, so its id can be registered.
    return new Param(owner, tb, id, typeCodeOf(row), names);
}

// Second half of create, for the kinds from Peq on. It reads the names and codes from the set's
// scratch records without filling them, so it works only after create has done so for the same
// spec. Without display sources the elements are still built, with null in place of their live
// data.
Param* ParSetDefinitionTarget::createProcessingKind(const ElementSpec& spec) {
    const DefinitionRow& row = *spec.row;
    ParamOwner* owner = set_.model;
    char* tb = set_.textBuffer();
    const ParamNamesRecord& names = set_.namesScratch;
    const ShortCodeRecord& codes = set_.codesScratch;
    const NamePairRecord section =
        spec.section != nullptr ? sectionRecordOf(*spec.section) : NamePairRecord{};
    const NamePairRecord key = keyRecordOf(spec);
    const double d = spec.defaultNumber;
    const int id = spec.id;
    const float lo = static_cast<float>(row.minimum);
    const float hi = static_cast<float>(row.maximum);
    const float step = static_cast<float>(row.step);
    const bool reversed = (spec.flags & kReversedSlider) != 0;
    const bool reciprocal = (spec.flags & kReciprocalCurve) != 0;
    const DisplaySpec& display = row.display;
    InstanceDisplaySources* sources = displaySources;
    // Calling an empty std::function throws, hence the test; a popup built without actions gets
    // null ones.
    auto actionOf = [this](ButtonAction kind) { return actions_ ? actions_(kind) : ModelAction{nullptr}; };

    switch (row.kind) {
    case ElementKind::Peq: {
        // Stands in when the spec brings no curve. Being static it outlives the call, so the
        // reference handed to PPeq cannot dangle.
        static const EqCurve flat;
        return new PPeq(owner, tb, id, row.style == 1,
                        spec.defaultCurve != nullptr ? *spec.defaultCurve : flat, row.maxLength,
                        curveRings(sources, id).first, section, key, names);
    }
    case ElementKind::MbBands: {
        const CurveRings rings = curveRings(sources, id);
        return new PMbBands(owner, tb, id,
                            sources != nullptr ? sources->multibandBands(id) : nullptr, rings.first,
                            rings.second, names);
    }
    case ElementKind::PhaseRotator:
        return new PPhaseRotator(owner, tb, id, sources != nullptr ? sources->phaseRotator() : nullptr,
                                 names);
    case ElementKind::Spectrum: {
        auto* spectrum = new PSpectrum(owner, tb, id,
                                       sources != nullptr ? sources->spectrum(id) : nullptr, names);
        spectrum->displayMode = row.style; // the layer it draws
        return spectrum;
    }
    case ElementKind::Rf:
        return new PRf(owner, tb, id, sources != nullptr ? sources->rfSpectrum(display.index) : nullptr,
                       names);
    case ElementKind::DcWave: {
        PDcWave* lead = nullptr;
        // Leads may be chained: 10394 follows 10393, which follows 10392, so these rows have to be
        // defined in that order. A lead that is not registered yet, or is not a PDcWave, leaves
        // the pointer null.
        for (auto [follower, of] : kWaveMasters)
            if (follower == id)
                lead = dynamic_cast<PDcWave*>(set_.param(of));
        // Without an instance a default-built source takes its place, so the constructor call
        // below needs no branch of its own.
        const DcWaveSource wave = sources != nullptr ? sources->dcWave(id) : DcWaveSource{};
        // The row's style is read as three separate bits: 5 turns the first and third option on
        // and leaves the second off.
        return new PDcWave(owner, tb, id, wave.newData, wave.sampleCount, wave.peakSearch,
                           wave.arrays[0], wave.arrays[1], wave.arrays[2], wave.arrays[3], lead,
                           (row.style & 1) != 0, (row.style & 2) != 0, (row.style & 4) != 0);
    }
    case ElementKind::Azimuth:
        return new PAzimuth(owner, tb, id, sources != nullptr ? sources->azimuth() : nullptr, names);
    case ElementKind::Bs412:
        return new PBs412(owner, tb, id, sources != nullptr ? sources->bs412History() : nullptr,
                          (row.style & 1) != 0, (row.style & 2) != 0, names);
    case ElementKind::FlagDisplay:
        return new PFlagDisplay(owner, tb, id, row.typeCode,
                                sources != nullptr ? sources->fmHissNewFrame() : nullptr, names);
    case ElementKind::Rds:
        return new PRds(owner, tb, id, nullptr, row.style);
    case ElementKind::BandpassMini:
        return new PBandpassMini(owner, tb, id);
    case ElementKind::Preclip:
        return new PPreclip(owner, tb, id, sources != nullptr ? sources->preclip() : nullptr);
    case ElementKind::FmMini:
        return new PFmMini(owner, tb, id);
    case ElementKind::SummaryMini:
        return new PSummaryMini(owner, tb, id, row.typeCode);
    case ElementKind::DisplayTwo: {
        const MeterSpec& m = row.meter;
        const int offset = id - row.id;
        // A copy of the row's meter, moved on to the partner that is shown beside it.
        MeterSpec second = m;
        second.meter += m.secondOffset;
        // With index 4 and secondOffset 1, a History row shows histories 4 and 5. A block row
        // finds its partner by the meter number, which the line above has already moved, so its
        // index has to stay as it is.
        second.index += m.source == MeterSource::Block ? 0 : m.secondOffset;
        return new PDisplayTwo(owner, tb, id, m.scale.kind, m.scale.range, m.scale.start,
                               m.scale.major, m.scale.minor,
                               meterHistoryOf(m, offset, sources, blockMeters),
                               meterHistoryOf(second, offset, sources, blockMeters), m.styleFlag,
                               m.peakFlag, m.colourScheme);
    }
    case ElementKind::DisplayDbs: {
        const MeterScale& scale = row.meter.scale;
        return new PDisplayDbs(owner, tb, id, scale.kind, scale.range, scale.start, scale.major,
                               scale.minor);
    }
    case ElementKind::Mpx: {
        PastSampleRing* ring = displayRing(sources, display.source, display.index);
        // Unlike a wave, a spectrum also turns to the id table when the row names a source but
        // that source yields no ring.
        return new PMpx(owner, tb, id, ring != nullptr ? ring : waveRing(sources, id), row.style,
                        display.flag);
    }
    case ElementKind::Gonio:
        return new PGonio(owner, tb, id, displayRing(sources, display.source, display.index),
                          displayRing(sources, display.source, display.second), display.flag);
    case ElementKind::Popup:
    case ElementKind::Question:
    case ElementKind::Warning: {
        const PopupSpec& popup = row.popup;
        PEnum* remember = nullptr;
        // A negative id means that no answer is remembered. Otherwise the element has to be an
        // enumeration registered before this popup; if it is not, the fault is reported and the
        // popup is built without a remembered answer.
        if (popup.rememberId >= 0) {
            remember = dynamic_cast<PEnum*>(set_.param(popup.rememberId));
            if (remember == nullptr)
                reportLinkFault(id, popup.rememberId, "its remembered answer");
        }
        if (row.kind == ElementKind::Question) {
            auto* q = new PQuestion(owner, tb, id, remember, popup.title, popup.message,
                                    popup.width, popup.height);
            for (const AnswerRow& a : popup.answers) {
                // An optionLabel makes the answer a remembered one with its own option text;
                // without it the row's remember flag is passed along instead.
                if (a.optionLabel != nullptr)
                    q->addRememberedAnswer(a.label, a.optionLabel, actionOf(a.action), a.value);
                else
                    q->addAnswer(a.label, a.remember, actionOf(a.action), a.value);
            }
            return q;
        }
        // A popup without a title is the small notice (type 33).
        return new PWarning(owner, tb, id, remember,
                            row.kind == ElementKind::Popup ? nullptr : popup.title, popup.message,
                            popup.width, popup.height, popup.offerDontWarnAgain);
    }
    case ElementKind::EnumAction:
        return new PEnumAction(owner, tb, id, spec.options.data(), (spec.flags & kAllowUnlisted) != 0,
                               static_cast<int>(spec.options.size()), row.valueStep,
                               static_cast<int>(std::lround(d)), codes, section, key, names,
                               (spec.flags & kTreeList) != 0);
    case ElementKind::Link: {
        // A set without an instance uses number 0, so its links can still be built.
        const int instance = set_.instance != nullptr ? set_.instance->instanceNumber : 0;
        return new PLink(owner, tb, id, instance, row.text, row.style == 1, names);
    }
    case ElementKind::FloatInvDisp:
        return new PFloatInvDisp(owner, tb, id, row.formatCode, codes, section, key, names, reversed,
                                 reciprocal, lo, hi, step, static_cast<float>(d),
                                 static_cast<float>(row.curve), static_cast<float>(row.scale));
    case ElementKind::FloatRev:
        return new PFloatRev(owner, tb, id, row.formatCode, codes, section, key, names, reversed,
                             reciprocal, lo, hi, step, static_cast<float>(d),
                             static_cast<float>(row.curve), static_cast<float>(row.scale));
    case ElementKind::Hex: {
        PHex* hex = new PHex(owner, tb, id, static_cast<long long>(row.minimum),
                             static_cast<long long>(row.maximum), static_cast<long long>(row.step),
                             static_cast<long long>(std::llround(d)), codes, section, key, names);
        // Counted in the radix the field shows: a maximum of 4095 is FFF and needs 3 digits, not
        // the 4 of its decimal form.
        hex->extraDigits = digitsOf(static_cast<long long>(row.maximum), 16);
        return hex;
    }
    case ElementKind::Copy:
        return new PCopy(owner, tb, id, names);
    case ElementKind::Br:
        return new PBr(owner, tb, id, names);
    case ElementKind::Empty:
        return new PEmpty(owner, tb, id, names);
    default:
        break;
    }
    return new Param(owner, tb, id, typeCodeOf(row), names);
}

// Runs after registration. The tests are made from top to bottom, so of two contrary flags the
// later one wins: kSaved over kNotSaved, kStoredState1 over the two flags that store 0.
void ParSetDefinitionTarget::adjust(Param* p, const ElementSpec& spec) {
    const std::uint32_t f = spec.flags;
    if (f & kNotTranslated)
        p->translatable = false;
    if (f & (kResetClass0 | kStoredState0))
        p->setStoredState(0);
    if (f & kStoredState1)
        p->setStoredState(1);
    if (f & kNotLoadable)
        p->setLoadable(false);
    if (f & kNotSaved)
        p->setSaved(false);
    if (f & kSaved)
        p->setSaved(true);
    if (f & kNotEditable)
        p->setEditable(false);
    if (f & kVisibleFollowsAvailability)
        p->availabilityDrivesVisible = true;
    if (f & kShownFollowsAvailability)
        p->availabilityDrivesListed = true;
    // A layout lock is a number the page passes read, not a control: no
    // page draws it.
    if ((f & kVisibleOff) || isLayoutLock(spec.id))
        p->setVisibleFlag(false);
    if (f & kNotAvailable)
        p->setAvailable(false);
    // Reads showDeprecated at this moment; changing it later does not alter elements that are
    // already built.
    if (f & kDeprecated)
        p->showOnlyIfChanged = !showDeprecated;
    if (f & kMainViewOnly) {
        p->exclusiveView = true;
        p->exclusiveViewIndex = 0;
    }
    // Covers switches, whole numbers and texts. The chain stops at the first type that matches,
    // since an element holds one type of value.
    if (f & kMainViewEditOnly)
        restrictToMainWindow<bool>(p) || restrictToMainWindow<long long>(p) ||
            restrictToMainWindow<char*>(p);
    if (f & kBypassDisplay) {
        // Refreshes its copy of the processing's bypass switch.
        p->bypassAffected = true;
        // Hands back the state the element already has: the call is made for the refresh it
        // brings, not to change the availability.
        p->setAvailable(p->available);
    }
    p->webBoxWidth = spec.widthPercent;
    p->webBoxHeight = spec.heightPercent;
    // Matches classes derived from PFloat too. For other elements the row's display factor, fine
    // steps and end texts have no effect.
    if (PFloat* fl = dynamic_cast<PFloat*>(p)) {
        const DefinitionRow& row = *spec.row;
        // Only a starting value for rows that take their factor from another element: resolve
        // overwrites it.
        fl->unitFactor = static_cast<float>(row.displayFactor);
        // Fine slider steps: the tick spacing, not the text's number ladder.
        if (f & kFineSteps)
            fl->logarithmicTicks = 1;
        if (row.lowEnd.text != nullptr)
            fl->setLowEndText(row.lowEnd.text, static_cast<float>(row.lowEnd.value));
        if (row.highEnd.text != nullptr)
            fl->setHighEndText(row.highEnd.text, static_cast<float>(row.highEnd.value));
    }
}

void ParSetDefinitionTarget::addElement(const ElementSpec& spec, std::int32_t& counter) {
    Param* p = create(spec);
    // A parameter that no language renames keeps the width of its
    // definition's texts; the others wait for their final texts.
    if (spec.flags & kNotTranslated)
        p->refreshTextWidth();
    // The whole-settings file ends right before the flagged row.
    if ((spec.flags & kSettingsEnd) && !settingsEndRegistered_) {
        // Taken before this row is registered, so the row itself is the first one outside. Only
        // the first flagged row counts; later ones find settingsEndRegistered_ set.
        set_.settingsEnd = counter;
        settingsEndRegistered_ = true;
    }
    const DefinitionRow& row = *spec.row;
    // From here on set_.param can find the element, which later rows need for their masters, leads
    // and remembered answers.
    set_.registerParam(p, counter,
                       {static_cast<std::int16_t>(row.level), row.category, row.shown,
                        (row.flags & kPasswordLocked) != 0});
    adjust(p, spec);
    p->binding = row.boundRecord();
    // Links may name elements that are defined further down, so they wait for resolveLinks.
    // Negative ids mean no link, and a linked display counts only when its first id is given.
    if (row.popupLink >= 0 || row.linked.a >= 0 || row.unitFactorFrom >= 0 ||
        row.displayOffsetFrom >= 0)
        pendingLinks_.push_back(
            {p, row.popupLink, row.linked, row.unitFactorFrom, row.displayOffsetFrom, spec.id});
}

// The message goes to stderr and, without the closing remark, into linkFaults_, whose length
// resolveLinks uses for counting. A text that does not fit the buffer is cut off, not written past
// its end.
void ParSetDefinitionTarget::reportLinkFault(std::int32_t id, std::int32_t target, const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "Definitions: element %d names id %d as %s, which no element has",
                  id, target, what);
    std::fprintf(stderr, "%s: left unlinked\n", line);
    linkFaults_.emplace_back(line);
}

// Checks only that the id exists and reports it if not; whether the element has the right type is
// left to the cast at the caller.
Param* ParSetDefinitionTarget::linked(const PendingLink& link, std::int32_t id, const char* what) {
    Param* p = set_.param(id);
    if (p == nullptr)
        reportLinkFault(link.id, id, what);
    return p;
}

void ParSetDefinitionTarget::resolve(const PendingLink& link) {
    const PendingLink& row = link;
    Param* p = link.element;
    // The popup must exist, but only its id is stored. An element holds one type of value, so at
    // most one branch applies, and an element without a value gets no popup.
    if (row.popupLink >= 0 && linked(link, row.popupLink, "its popup") != nullptr) {
        if (auto* b = valueOf<bool>(p))
            b->popupId = row.popupLink;
        else if (auto* e = valueOf<int>(p))
            e->popupId = row.popupLink;
        else if (auto* fl = valueOf<float>(p))
            fl->popupId = row.popupLink;
        else if (auto* i = valueOf<long long>(p))
            i->popupId = row.popupLink;
        else if (auto* s = valueOf<char*>(p))
            s->popupId = row.popupLink;
    }
    auto* self = dynamic_cast<PFloat*>(p);
    // The links below change how a float is displayed; other elements are finished after their
    // popup.
    if (self == nullptr)
        return;
    if (row.linked.a >= 0) {
        // All three lookups come before the test, so each missing id gets its own report. The
        // display is then linked with all three floats or not at all.
        auto* a = dynamic_cast<PFloat*>(linked(link, row.linked.a, "its linked adjustment"));
        auto* b = dynamic_cast<PFloat*>(linked(link, row.linked.b, "its first linked time"));
        auto* c = dynamic_cast<PFloat*>(linked(link, row.linked.c, "its second linked time"));
        if (a != nullptr && b != nullptr && c != nullptr)
            self->setLinkedDisplay(a, b, static_cast<float>(row.linked.factorB), c,
                                   static_cast<float>(row.linked.factorC), row.linked.divide);
    }
    // The number is copied once, when links are resolved, and does not follow later changes of its
    // source. The 1.0 applies when the source element holds no number, and the offset below uses
    // 0.0 in the same way.
    if (row.unitFactorFrom >= 0 && linked(link, row.unitFactorFrom, "its unit factor") != nullptr)
        self->unitFactor = static_cast<float>(number(row.unitFactorFrom, 1.0));
    if (row.displayOffsetFrom >= 0 &&
        linked(link, row.displayOffsetFrom, "its display offset") != nullptr)
        self->displayOffset = static_cast<float>(number(row.displayOffsetFrom, 0.0));
}

// Meant to run after the last addElement. Returns the faults of this call only: with 2 on record
// before and 5 after, the result is 3. Faults in remembered answers were recorded while the popups
// were built, so they are not part of it.
int ParSetDefinitionTarget::resolveLinks() {
    const std::size_t before = linkFaults_.size();
    for (const PendingLink& link : pendingLinks_)
        resolve(link);
    // A second call then finds nothing to do and returns 0, unless more rows were added in
    // between.
    pendingLinks_.clear();
    return static_cast<int>(linkFaults_.size() - before);
}

void ParSetDefinitionTarget::setNumber(std::int32_t id, double value) {
    Param* p = set_.param(id);
    // An unknown id makes each cast null, so nothing happens, and the same goes for texts. Any
    // number but 0 turns a switch on; enumerations and whole numbers round, so 2.6 becomes 3.
    if (auto* b = valueOf<bool>(p))
        b->setValue(value != 0);
    else if (auto* e = valueOf<int>(p))
        e->setValue(static_cast<int>(std::lround(value)));
    else if (auto* fl = valueOf<float>(p))
        fl->setValue(static_cast<float>(value));
    else if (auto* i = valueOf<long long>(p))
        i->setValue(std::llround(value));
}

// The fallback answers for a missing element and for one that holds no number, such as a text;
// switches count as 1 or 0.
double ParSetDefinitionTarget::number(std::int32_t id, double fallback) const {
    Param* p = set_.param(id);
    if (p == nullptr)
        return fallback;
    // Tested before the types, so an unavailable text also gives 0 and not the fallback.
    if (!p->available)
        return 0; // an unavailable element counts as 0 without being read
    if (auto* b = valueOf<bool>(p))
        return b->getValue(5) ? 1 : 0;
    if (auto* e = valueOf<int>(p))
        return e->getValue(5);
    if (auto* fl = valueOf<float>(p))
        return fl->getValue(5);
    if (auto* i = valueOf<long long>(p))
        return static_cast<double>(i->getValue(5));
    return fallback;
}

std::string ParSetDefinitionTarget::text(std::int32_t id) const {
    // An unknown id, an element of another type and a null value all give the empty string. The
    // test is needed because a std::string must not be built from a null pointer.
    if (auto* s = valueOf<char*>(set_.param(id)))
        return s->getValue(5) ? s->getValue(5) : "";
    return {};
}

void ParSetDefinitionTarget::setText(std::int32_t id, std::string_view text) {
    if (auto* s = valueOf<char*>(set_.param(id))) {
        // setValue wants a writable, terminated text, which a string_view does not offer. The copy
        // ends with this call, so the parameter must not keep the pointer.
        std::string copy(text);
        s->setValue(copy.data());
    }
}

float ParSetDefinitionTarget::stereoInputPhaseOffset() const {
    const Common* instance = set_.instance;
    // The instance, its main chain and the stereo part are tested in the order they are reached;
    // while one of them is absent the offset reads as 0.
    if (instance == nullptr || instance->mainChain == nullptr || !instance->mainChain->stereo)
        return 0.0f;
    return instance->mainChain->stereo->display.inputPhaseOffset.get();
}

void ParSetDefinitionTarget::setVisibleFlag(std::int32_t id, bool visible) {
    if (Param* p = set_.param(id))
        p->setVisibleFlag(visible);
}

void ParSetDefinitionTarget::setMaximum(std::int32_t id, double maximum) {
    // Applies to floats only; for another type or an unknown id the call does nothing.
    if (auto* f = dynamic_cast<PFloat*>(set_.param(id)))
        f->setMaximum(static_cast<float>(maximum));
}

void ParSetDefinitionTarget::setEditable(std::int32_t id, bool editable) {
    if (Param* p = set_.param(id))
        p->setEditable(editable);
}

// Changes the alternative default and leaves the current value alone. Each branch compares first
// and queues the element only when the default really differs, so a rule may repeat the call
// freely.
void ParSetDefinitionTarget::setStoredCopy(std::int32_t id, double value) {
    Param* p = set_.param(id);
    // Enumerations hold ints, switches bools, integers long longs.
    if (auto* e = valueOf<int>(p); e != nullptr) {
        // Compared after rounding: 2.4 against a stored 2 counts as no change.
        if (e->alternativeDefault == static_cast<int>(std::lround(value)))
            return;
        e->setAlternativeDefault(static_cast<int>(std::lround(value)));
        e->queue();
    } else if (auto* b = valueOf<bool>(p); b != nullptr) {
        if (b->alternativeDefault == (value != 0.0))
            return;
        b->setAlternativeDefault(value != 0.0);
        b->queue();
    } else if (auto* fl = valueOf<float>(p); fl != nullptr) {
        // Compared as floats: a double such as 0.1 never equals its float form, so without the
        // cast each call would look like a change.
        if (fl->alternativeDefault == static_cast<float>(value))
            return;
        fl->setAlternativeDefault(static_cast<float>(value));
        fl->queue();
    } else if (auto* i = valueOf<long long>(p); i != nullptr) {
        if (i->alternativeDefault == std::llround(value))
            return;
        i->setAlternativeDefault(std::llround(value));
        i->queue();
    }
}

void ParSetDefinitionTarget::setFrequencyCaption(std::int32_t id, double hz) {
    if (auto* meter = dynamic_cast<PDisplayTwo*>(set_.param(id)))
        meter->setFrequencyCaption(hz);
}

void ParSetDefinitionTarget::setShownFlag(std::int32_t id, bool shown) {
    // An element flagged kShownFollowsAvailability takes its listing from its availability, so a
    // rule's wish is ignored here; otherwise the two would overwrite each other.
    if (Param* p = set_.param(id); p && !p->availabilityDrivesListed)
        p->setListed(shown);
}

// The widths wait: the instance's start-up loads its language and so sets the
// texts again before any window asks for a width.
void ParSetDefinitionTarget::restoreBuiltInTexts() {
    loadLanguage(set_, nullptr, nullptr, TextWidths::WhenAsked);
}
void ParSetDefinitionTarget::setDisplayFactor(std::int32_t id, double factor) {
    rules::setDisplayFactor(set_.param(id), factor);
}

void ParSetDefinitionTarget::setNumberSnapped(std::int32_t id, double value) {
    if (Param* p = set_.param(id))
        dependents::setSnapped(p, value);
}

void ParSetDefinitionTarget::setAlwaysShown(std::int32_t id, bool always) {
    if (Param* p = set_.param(id)) {
        // Both answers are taken before showAlways changes, so notifyStateChange receives the
        // state as it was. Read afterwards, they would already include the change.
        const bool shown = p->isShownByRule();
        const bool visible = p->isVisibleByRule();
        p->showAlways = always;
        p->notifyStateChange(shown, visible);
    }
}

void ParSetDefinitionTarget::setDisplayOffset(std::int32_t id, double offset) {
    // The views are marked only when the offset, as a float, differs from the present one, so
    // repeating a call causes no refresh.
    if (auto* fl = dynamic_cast<PFloat*>(set_.param(id)); fl != nullptr &&
        fl->displayOffset != static_cast<float>(offset)) {
        fl->displayOffset = static_cast<float>(offset);
        fl->markChanged(kAllViews);
    }
}

void ParSetDefinitionTarget::setCurveFloor(std::int32_t id, float floor) {
    // The second lookup is used without a test, so raiseCurveFloor has to answer false when the id
    // is unknown.
    if (clipper::raiseCurveFloor(set_.param(id), floor))
        set_.param(id)->markChanged(kAllViews);
}

bool ParSetDefinitionTarget::takeChanged(std::int32_t id) {
    Param* p = set_.param(id);
    // An unknown id counts as unchanged.
    return p != nullptr && p->takeChanged(30);
}

void ParSetDefinitionTarget::markValueChanged(std::int32_t id) {
    // Marks the element for all views without touching its value.
    if (Param* p = set_.param(id))
        p->markChanged(kAllViews);
}
