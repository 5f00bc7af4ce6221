#include "params/definitions/ParSetDefinitionTarget.h"

#include "engine/DisplayHistories.h"
#include "engine/OldSamplesSet.h"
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
#include "params/PString.h"
#include "params/PTilt.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/StructureParams.h"
#include "params/WaveParams.h"
#include "params/definitions/ListActions.h"
#include "params/definitions/PHashedPassword.h"
#include "params/definitions/PPort.h"
#include "params/definitions/PSecretString.h"

#include <cmath>
#include <string>

namespace {

constexpr std::int32_t kPasswordId = 3003;
constexpr std::int32_t kScheduleListId = 8140;
constexpr std::int32_t kDestinationListId = 6998;
constexpr std::int32_t kInputWaveId = 2612;
constexpr std::int32_t kInputSyncSpeedId = 534;
constexpr std::pair<std::int32_t, std::int32_t> kWaveMasters[] = {
    {10390, 10389}, {11015, 11014}, {10173, 10172}};
constexpr int kFirstWebView = 3;

void fillNames(ParamNamesRecord& names, const ElementSpec& spec) {
    names = ParamNamesRecord{};
    names.count = spec.nameCount;
    for (int i = 0; i < spec.nameCount; ++i) {
        const std::string text(spec.names[i]);
        copyBounded(names.names[i], text.c_str(), kNameLength);
    }
}

NamePairRecord keyRecordOf(const ElementSpec& spec) {
    const std::string key(spec.key);
    if (spec.row->keyName != nullptr)
        return NamePairRecord(2, spec.row->keyName, key.c_str());
    return NamePairRecord(1, key.c_str());
}

template <typename T> ValueParam<T>* valueOf(Param* p) {
    return dynamic_cast<ValueParam<T>*>(p);
}

// Web views never edit these (the main window does).
template <typename T> bool restrictToMainWindow(Param* p) {
    if (ValueParam<T>* v = valueOf<T>(p)) {
        for (int view = kFirstWebView; view < kViewCount; ++view)
            v->editableInView[view] = 0;
        return true;
    }
    return false;
}

// The instance's ring behind each wave display (none: the wave has no source).
PastSampleRing* waveRing(InstanceDisplaySources* sources, std::int32_t id) {
    if (sources == nullptr)
        return nullptr;
    using namespace ringslots;
    struct WaveRing {
        std::int32_t id;
        RingSlot where;
    };
    static constexpr WaveRing kWaveRings[] = {
        {kInputWaveId, kInputLeft},
        {10389, kInputTiltRaw},               // INPUT_WAVE2
        {10390, kInputTiltCorrected},         // INPUT_WAVE_DETILTED
        {11014, kSecondInputTiltRaw},         // INPUT2_WAVE2
        {11015, kSecondInputTiltCorrected},   // INPUT2_WAVE_DETILTED
        {10172, kOutputTiltBefore},           // FMOUTPUT_WAVE2
        {10173, kOutputTiltAfter},            // FMOUTPUT_WAVE_DETILTED
    };
    for (const WaveRing& w : kWaveRings)
        if (w.id == id)
            return w.where.holder ? sources->holderRing(w.where.slot) : sources->setRing(w.where.slot);
    return nullptr;
}

// The display histories' meter a meter row shows (-1: none); `offset` is the
// element's place in a row built once per thread.
int meterNumberOf(const MeterSpec& meter, int offset) {
    using H = DisplayHistories;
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
    }
    return -1;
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
    const std::string_view name = spec.nameCount > 0 ? spec.names[0] : std::string_view();
    const auto first = name.find("%s");
    return first != std::string_view::npos && name.find("%s", first + 2) != std::string_view::npos;
}

} // namespace

ParSetDefinitionTarget::ParSetDefinitionTarget(ParSet& set,
                                               std::function<ModelAction(ButtonAction)> actions)
    : set_(set), actions_(std::move(actions)) {}

Param* ParSetDefinitionTarget::create(const ElementSpec& spec) {
    const DefinitionRow& row = *spec.row;
    ParamOwner* owner = set_.model;
    char* tb = set_.textBuffer();
    ParamNamesRecord& names = set_.namesScratch;
    fillNames(names, spec);
    // A row without a code keeps the previous element's codes.
    if (!spec.keepShortCode) {
        const std::string code(spec.shortCode);
        set_.codesScratch = ShortCodeRecord(code.c_str());
    }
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
        hr->span = row.columns != 1 ? row.columns : row.style;
        return hr;
    }
    case ElementKind::Marker:
        return new PBegin(owner, tb, id, names);
    case ElementKind::Bool:
        return new PBool(owner, tb, id, d != 0, row.style, codes, section, key, names,
                         (spec.flags & kInverted) != 0);
    case ElementKind::Enum:
        return new PEnum(owner, tb, id, 11, spec.options.data(), (spec.flags & kAllowUnlisted) != 0,
                         static_cast<int>(spec.options.size()), row.valueStep,
                         static_cast<int>(std::lround(d)), codes, section, key, names,
                         (spec.flags & kTreeList) != 0);
    case ElementKind::Float:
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
                          false, false, lo, hi, step, static_cast<float>(d),
                          static_cast<float>(row.curve), static_cast<float>(row.scale));
    case ElementKind::Int:
        return new PInt(owner, tb, id, 8, static_cast<long long>(row.minimum),
                        static_cast<long long>(row.maximum), static_cast<long long>(row.step),
                        static_cast<long long>(std::llround(d)), codes, section, key, names);
    case ElementKind::Dec:
        if (spec.flags & kPortNumber)
            return new PPort(owner, tb, id, static_cast<long long>(row.step),
                             static_cast<long long>(std::llround(d)), codes, section, key, names);
        return new PDec(owner, tb, id, static_cast<long long>(row.minimum),
                        static_cast<long long>(row.maximum), static_cast<long long>(row.step),
                        static_cast<long long>(std::llround(d)), codes, section, key, names);
    case ElementKind::String: {
        if (id == kPasswordId)
            return new PHashedPassword(owner, tb, id, row.maxLength, codes, section, key, names);
        PString* s = (spec.flags & kSecret)
                         ? new PSecretString(owner, tb, id, row.maxLength, text.c_str(), codes,
                                             section, key, names)
                         : new PString(owner, tb, id, row.maxLength, text.c_str(), codes, section,
                                       key, names);
        s->password = (spec.flags & kMasked) != 0;
        return s;
    }
    case ElementKind::DisplayText:
        return new PDisplayText(owner, tb, id, row.maxLength, text.c_str(), names);
    case ElementKind::Button:
        return new PButton(owner, tb, id, actions_ ? actions_(row.action) : nullptr, names);
    case ElementKind::ListManager: {
        PListManager::Actions actions;
        ParSet& set = set_;
        if (id == kScheduleListId) {
            int* active = activeScheduleEntry;
            actions.clearItem = [&set](int k) { clearScheduleEntry(set, k); };
            actions.moveItem = [&set, active](int from, int to) {
                moveScheduleEntry(set, from, to, *active);
            };
            actions.setItemActive = [&set](int k, bool on) { showScheduleEntry(set, k, on); };
        } else if (id == kDestinationListId) {
            CodecDestinationTable* table = codecDestinations;
            actions.clearItem = [&set, table](int k) { clearCodecDestination(set, k, table); };
            actions.moveItem = [&set, table](int from, int to) {
                moveCodecDestination(set, from, to, table);
            };
            actions.setItemActive = [&set](int k, bool on) { showCodecDestination(set, k, on); };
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
        for (auto [slave, of] : kWaveMasters)
            if (slave == id)
                master = dynamic_cast<PWave*>(set_.param(of));
        const bool third = id != kInputWaveId;
        return new PWave(owner, tb, id, 20, waveRing(displaySources, id), nullptr, master, true,
                         true, third, section, key, static_cast<float>(d));
    }
    case ElementKind::CodecErrorList:
        return new PKorvanKoekError(owner, tb, id);
    case ElementKind::Meter: {
        // Percent meters over the instance's histories; a buffer meter's
        // text mode is its route, whose status text it shows.
        const bool load = row.meter.textMode < 0;
        MeterHistory* history = nullptr;
        RouteStatusSource* status = nullptr;
        if (displaySources != nullptr) {
            history = displaySources->meter(meterNumberOf(row.meter, id - row.id));
            if (!load)
                status = displaySources->routeStatus();
        }
        return new PDisplayOne(owner, tb, id, 2, 100, 0, 25, 5, history, false, false,
                               row.meter.colourScheme, status, row.meter.textMode, load, names);
    }
    case ElementKind::Resample:
        return new PResample(owner, tb, id, names, set_.param(kInputSyncSpeedId));
    }
    return new Param(owner, tb, id, typeCodeOf(row), names);
}

void ParSetDefinitionTarget::adjust(Param* p, const ElementSpec& spec) {
    const std::uint32_t f = spec.flags;
    if (f & kNotTranslated)
        p->translatable = false;
    if (f & (kResetClass0 | kStoredState0))
        p->setStoredState(0);
    if (f & kStoredState1)
        p->setStoredState(1);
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
    if (f & kVisibleOff)
        p->setVisibleFlag(false);
    if (f & kNotAvailable)
        p->setAvailable(false);
    if (f & kDeprecated)
        p->showOnlyIfChanged = !showDeprecated;
    if (f & kMainViewOnly) {
        p->exclusiveView = true;
        p->exclusiveViewIndex = 0;
    }
    if (f & kMainViewEditOnly)
        restrictToMainWindow<bool>(p) || restrictToMainWindow<long long>(p) ||
            restrictToMainWindow<char*>(p);
    p->webBoxWidth = spec.widthPercent;
    p->webBoxHeight = spec.heightPercent;
    if (PFloat* fl = dynamic_cast<PFloat*>(p)) {
        fl->unitFactor = static_cast<float>(spec.row->displayFactor);
        if (f & kFineSteps)
            fl->fineLadder = 1;
    }
}

void ParSetDefinitionTarget::addElement(const ElementSpec& spec, std::int32_t& counter) {
    Param* p = create(spec);
    p->updateTextWidth();
    set_.registerParam(p, counter);
    adjust(p, spec);
}

void ParSetDefinitionTarget::setNumber(std::int32_t id, double value) {
    Param* p = set_.param(id);
    if (auto* b = valueOf<bool>(p))
        b->setValue(value != 0);
    else if (auto* e = valueOf<int>(p))
        e->setValue(static_cast<int>(std::lround(value)));
    else if (auto* fl = valueOf<float>(p))
        fl->setValue(static_cast<float>(value));
    else if (auto* i = valueOf<long long>(p))
        i->setValue(std::llround(value));
}

double ParSetDefinitionTarget::number(std::int32_t id, double fallback) const {
    Param* p = set_.param(id);
    if (p == nullptr)
        return fallback;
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
    if (auto* s = valueOf<char*>(set_.param(id)))
        return s->getValue(5) ? s->getValue(5) : "";
    return {};
}

void ParSetDefinitionTarget::setText(std::int32_t id, std::string_view text) {
    if (auto* s = valueOf<char*>(set_.param(id))) {
        std::string copy(text);
        s->setValue(copy.data());
    }
}

void ParSetDefinitionTarget::setVisibleFlag(std::int32_t id, bool visible) {
    if (Param* p = set_.param(id))
        p->setVisibleFlag(visible);
}

void ParSetDefinitionTarget::setStoredCopy(std::int32_t id, double value) {
    auto* e = valueOf<int>(set_.param(id));
    if (e == nullptr || e->alternativeDefault == static_cast<int>(std::lround(value)))
        return;
    e->setAlternativeDefault(static_cast<int>(std::lround(value)));
    e->queue();
}

void ParSetDefinitionTarget::setShownFlag(std::int32_t id, bool shown) {
    if (Param* p = set_.param(id); p && !p->availabilityDrivesListed)
        p->setListed(shown);
}

bool ParSetDefinitionTarget::takeChanged(std::int32_t id) {
    Param* p = set_.param(id);
    return p != nullptr && p->takeChanged(30);
}
