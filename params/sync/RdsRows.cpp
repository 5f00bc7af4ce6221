// The RDS pages in the five synchronisation passes. Every pass walks the
// stretch along the builder's own row table (rdsPageRows), checking each
// element's id, so one element too many or too few is reported where it
// starts instead of cross-wiring every later RDS setting.
//
// The reactions several passes share (the on-air readouts, the option lists
// of the pre-emphasis region, which lists and filter rows show, the
// slow-labelling codes and the programme item number pushed on a change, the
// other-networks entries marked in use) are one function each, run by every
// pass; the view-30 change flags make a push happen once per change, in
// whichever pass takes them first.

#include "params/sync/RdsRows.h"

#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "params/ListParams.h"
#include "params/PEnum.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"
#include "params/definitions/RdsDefinitions.h"
#include "params/options/OptionTableExchange.h"
#include "params/sync/RdsPageCopies.h"
#include "params/sync/SyncState.h"
#include "platform/Whitelist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace rds_pages;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
/// The category bit of the FM and AM pages.
constexpr std::uint16_t kFmCategory = 16;

template <typename T> ValueParam<T>* valueOf(Param* p) {
    return dynamic_cast<ValueParam<T>*>(p);
}

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
bool isOn(Param* p) {
    return number(p) != 0.0;
}
double numberOf(ParSet& set, int id) {
    return paramNumberOr(set.param(id), 0.0);
}
bool onOf(ParSet& set, int id) {
    return numberOf(set, id) != 0.0;
}
/// A switch that counts for the availability of what it opens: available
/// and on (a switch the encoder's state takes away opens nothing).
bool inForce(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}

bool inRange(int id, int first, int count) {
    return id >= first && id < first + count;
}
bool isAltFreq(int id) {
    return inRange(id, kAltFreqFirst, 25);
}
bool isSameGrid(int id) {
    return inRange(id, kGridSameFirst, kGridCodes);
}
bool isRegionalGrid(int id) {
    return inRange(id, kGridRegionalFirst, kGridCodes);
}
bool isMultipleText(int id) {
    return inRange(id, kMultipleMainFirst, 5 + 5 + 10 + 5) && (id - kMultipleMainFirst) % 10 < 5;
}
/// The field (0 .. 12) and entry of an other-networks element; false otherwise.
bool eonField(int id, int& field, int& entry) {
    for (int f = 0; f < kEonFields; ++f)
        if (inRange(id, kEonFieldFirst[f], kEonEntries)) {
            field = f;
            entry = id - kEonFieldFirst[f];
            return true;
        }
    return false;
}
int serverOf(int id, std::int32_t (*idOf)(int)) {
    for (int k = 0; k < kServers; ++k)
        if (idOf(k) == id)
            return k;
    return -1;
}
int filterOf(int id, std::int32_t (*idOf)(int)) {
    return serverOf(id, idOf);
}

/// Everything the RDS rules of one walk read and write.
struct RdsWalk {
    ParSet& set;
    Common* instance;
    bool useRbds;
    RDS* rds = nullptr;
    RdsGroupScheduler* scheduler = nullptr;
    UecpSettingsRecord* uecp = nullptr;
    RdsPageCopies* copies = nullptr;
    /// The AF method and the last method-A entry in use (-1: none), read
    /// when the walk reaches the AF method.
    int afMethod = 0;
    int lastAf = -1;

    RdsWalk(ParSet& s, Common* i, bool rbds) : set(s), instance(i), useRbds(rbds) {
        if (instance != nullptr) {
            rds = instance->rds;
            scheduler = instance->rdsScheduler;
            uecp = instance->uecpSettings;
        }
        if (set.sync != nullptr) {
            if (!set.sync->rdsCopies)
                set.sync->rdsCopies = std::make_unique<RdsPageCopies>(rdsPageRows().size());
            copies = set.sync->rdsCopies.get();
        }
    }
};

/// Walks the RDS stretch: `row(definition, position, element)` per element.
template <typename Row> void walkRds(ParamCursor& cursor, Row&& row) {
    const auto rows = rdsPageRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cursor.expect(rows[i].id, "the RDS pages");
        row(rows[i], i, cursor.take());
    }
}

// ---- The shared reactions --------------------------------------------------

std::string shownText(RdsGroupScheduler& s, RdsSlot slot) {
    char text[130];
    s.encoder(slot).copyShownText(text, sizeof text);
    return text;
}

/// The current-data readouts: what the encoder has on air now.
void showReadout(RdsWalk& w, Param* p) {
    if (w.scheduler == nullptr)
        return;
    RdsGroupScheduler& s = *w.scheduler;
    switch (p->id) {
    case OUTPUT_FM_RDS_PI:
        setParamNumber(p, s.program().pi.load(kRelaxed));
        break;
    case OUTPUT_FM_RDS_PS:
        setParamText(p, shownText(s, RdsSlot::Ps).c_str());
        break;
    case OUTPUT_FM_RDS_RT:
        setParamText(p,
                     s.radioTextOn.load(kRelaxed) ? shownText(s, RdsSlot::RadioText).c_str() : "");
        break;
    case OUTPUT_FM_RDS_CLOCKTIME:
        setParamText(p, s.clockOn.load(kRelaxed) ? shownText(s, RdsSlot::ClockTime).c_str() : "");
        break;
    default:
        break;
    }
}

/// The AF method and the last method-A entry in use, from the pages.
void readAfState(RdsWalk& w) {
    w.afMethod = static_cast<int>(numberOf(w.set, PARAM_FM_RDS_AFAB));
    w.lastAf = -1;
    for (int i = 0; i < 25; ++i)
        if (paramNumberOr(w.set.param(kAltFreqFirst + i), -1.0) >= 0.0)
            w.lastAf = i;
}

/// The choices of the pre-emphasis region (75 µs: the North American lists).
void chooseRegionLists(RdsWalk& w, Param* p) {
    PEnum* e = dynamic_cast<PEnum*>(p);
    if (e == nullptr)
        return;
    const int preemphasis = w.useRbds ? 1 : 0;
    if (p->id == PARAM_FM_RDS_PTY)
        exchangeOptionTable(*e, ptyOptionsFor(preemphasis));
    else if (isAltFreq(p->id))
        exchangeOptionTable(*e, altFreqOptionsFor(preemphasis));
}

/// Method A shows the entries in use and one more; method B's network texts.
void showAfLists(RdsWalk& w, Param* p) {
    if (isAltFreq(p->id))
        p->setVisibleFlag(w.afMethod == 0 && p->id - kAltFreqFirst <= w.lastAf + 1);
    else if (isMultipleText(p->id))
        p->setVisibleFlag(w.afMethod == 2);
}

/// A further filter row shows once the row before it filters, and while its
/// own filter is on.
void showFilterRow(RdsWalk& w, Param* p) {
    int j = filterOf(p->id, siteFilterId);
    std::int32_t (*filter)(int) = siteFilterId;
    if (j < 0)
        j = filterOf(p->id, siteAddressId);
    if (j < 0) {
        filter = encoderFilterId;
        j = filterOf(p->id, encoderFilterId);
        if (j < 0)
            j = filterOf(p->id, encoderAddressId);
    }
    if (j < 0)
        return;
    if (p->id == siteFilterId(0) || p->id == siteFilterId(1))
        p->webBoxWidth = 40;
    if (j >= 1)
        p->setVisibleFlag(onOf(w.set, filter(j - 1)) || onOf(w.set, filter(j)));
}

/// The traffic indicator shows while a timed announcement runs.
void showTrafficIndicator(RdsWalk& w, Param* p) {
    const bool running = w.scheduler != nullptr && w.scheduler->taRemainingMicros() > 0;
    if (!p->availabilityDrivesListed)
        p->setListed(running);
    if (!p->availabilityDrivesVisible)
        p->setVisibleFlag(running);
}

/// The servers' connection flags and packet counts, and the group counters.
void showCounters(RdsWalk& w, Param* p) {
    if (const int k = serverOf(p->id, connectedId); k >= 0) {
        if (w.uecp != nullptr)
            setParamNumber(p, w.uecp->servers[k].active.load(kRelaxed) ? 1 : 0);
    } else if (const int n = serverOf(p->id, packetCountId); n >= 0) {
        if (w.uecp != nullptr)
            setParamNumber(p, w.uecp->servers[n].messageCount.load(kRelaxed));
    } else if (w.scheduler != nullptr && inRange(p->id, kCountAFirst, 16)) {
        setParamNumber(p, static_cast<double>(w.scheduler->groupCount(p->id - kCountAFirst, 0)));
    } else if (w.scheduler != nullptr && inRange(p->id, kCountBFirst, 16)) {
        setParamNumber(p, static_cast<double>(w.scheduler->groupCount(p->id - kCountBFirst, 1)));
    }
}

/// A slow-labelling code's variant in the 1A groups.
int slowLabellingVariant(int valueId) {
    switch (valueId) {
    case PARAM_FM_RDS_ECC:
        return 0;
    case PARAM_FM_RDS_LAN:
        return 3;
    default:
        return 7; // EWS
    }
}

/// On a change of a code or its switch (view 30), the code goes to the 1A
/// groups: its value while switched on, -1 (not sent) while off. Runs at the
/// value element, taking both flags.
void pushSlowLabelling(RdsWalk& w, Param* value) {
    Param* onSwitch = w.set.param(value->id - 1);
    const bool changed =
        (onSwitch != nullptr && onSwitch->takeChanged(30)) | value->takeChanged(30);
    if (!changed || w.scheduler == nullptr)
        return;
    const int code = isOn(onSwitch) ? static_cast<int>(number(value)) : -1;
    w.scheduler->program().slowLabelling[slowLabellingVariant(value->id)].store(code, kRelaxed);
}

} // namespace

int rdsProgrammeItemNumber(bool on, int day, int hour, int minute) {
    return on ? day * 2048 + hour * 64 + minute : -1;
}

bool parseRdsGroupSequence(std::string_view text, bool extended, std::vector<int>& codes) {
    codes.clear();
    const std::size_t limit = extended ? 32 : 1024;
    int number = 0, version = -1;
    bool digits = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        const bool slash = extended && c == '/';
        if (c >= '0' && c <= '9' && version < 0) {
            number = std::min(number * 10 + (c - '0'), 1000);
            digits = true;
        } else if ((c == 'A' || c == 'a' || c == 'B' || c == 'b') && digits && version < 0) {
            version = (c == 'B' || c == 'b') ? 1 : 0;
        } else if (c == '\0' || c == ' ' || c == ',' || c == ':' || slash) {
            if (digits) {
                if (version < 0 || 2 * number + version > 31)
                    return false;
                codes.push_back(2 * number + version);
            }
            if (slash)
                codes.push_back(-1);
            if (codes.size() >= limit)
                return false;
            number = 0;
            version = -1;
            digits = false;
        } else {
            return false;
        }
    }
    return !codes.empty() || text.empty();
}

namespace {

/// On a change of any of the four programme item number elements (view 30),
/// the number goes to the 1A groups; a new number is repeated faster four
/// times. Runs at the minute, taking all four flags.
void pushProgrammeItemNumber(RdsWalk& w) {
    bool changed = false;
    for (int id : {PARAM_FM_RDS_PIN_ON, PARAM_FM_RDS_PIN_DAY, PARAM_FM_RDS_PIN_HOUR,
                   PARAM_FM_RDS_PIN_MINUTE})
        if (Param* p = w.set.param(id))
            changed = p->takeChanged(30) || changed;
    if (!changed)
        return;
    const int pin = rdsProgrammeItemNumber(
        onOf(w.set, PARAM_FM_RDS_PIN_ON), static_cast<int>(numberOf(w.set, PARAM_FM_RDS_PIN_DAY)),
        static_cast<int>(numberOf(w.set, PARAM_FM_RDS_PIN_HOUR)),
        static_cast<int>(numberOf(w.set, PARAM_FM_RDS_PIN_MINUTE)));
    if (w.copies != nullptr)
        w.copies->pin = pin;
    if (w.scheduler == nullptr)
        return;
    RdsProgram& program = w.scheduler->program();
    if (program.pin.load(kRelaxed) != pin) {
        program.pin.store(pin, kRelaxed);
        program.slowLabellingBurst.store(4, kRelaxed);
    }
}

/// An other-networks entry whose elements changed (view 30) is in use: the
/// list shows at least up to it. Runs at the entry's last element.
void markEonEntry(RdsWalk& w, int entry) {
    bool changed = false;
    for (int f = 0; f < kEonFields; ++f)
        if (Param* p = w.set.param(kEonFieldFirst[f] + entry))
            changed = p->takeChanged(30) || changed;
    if (!changed)
        return;
    if (auto* list = dynamic_cast<PListManager*>(w.set.param(PARAM_LISTMANAGER_EON)))
        list->markItemInUse(entry);
}

/// The reactions every pass runs on the element it walks.
void applySharedRule(RdsWalk& w, Param* p) {
    const int id = p->id;
    int field = 0, entry = 0;
    switch (id) {
    case OUTPUT_FM_RDS_PI:
    case OUTPUT_FM_RDS_PS:
    case OUTPUT_FM_RDS_RT:
    case OUTPUT_FM_RDS_CLOCKTIME:
        showReadout(w, p);
        return;
    case PARAM_FM_RDS_PTY:
        chooseRegionLists(w, p);
        return;
    case PARAM_FM_RDS_TA_DISPLAY:
        showTrafficIndicator(w, p);
        return;
    case PARAM_FM_RDS_Advanced_nonUECP:
        // The advanced switch hides itself once on.
        p->setListed(!isOn(p));
        p->setVisibleFlag(!isOn(p));
        return;
    case PARAM_FM_RDS_ECC:
    case PARAM_FM_RDS_LAN:
    case PARAM_FM_RDS_EWS:
        pushSlowLabelling(w, p);
        return;
    case PARAM_FM_RDS_PIN_MINUTE:
        pushProgrammeItemNumber(w);
        return;
    case PARAM_FM_RDS_AFAB:
        readAfState(w);
        return;
    case PARAM_dravell_block_access_to_slow_labeling_groups:
        p->setListed(false);
        p->setVisibleFlag(false);
        return;
    default:
        break;
    }
    if (isAltFreq(id)) {
        chooseRegionLists(w, p);
        showAfLists(w, p);
    } else if (isMultipleText(id)) {
        showAfLists(w, p);
    } else if (eonField(id, field, entry)) {
        if (field == kEonFields - 1)
            markEonEntry(w, entry);
    } else {
        showFilterRow(w, p);
        showCounters(w, p);
    }
}

// ---- Settings to the encoder -----------------------------------------------

/// Eight characters of a PS name, the first in the lowest byte.
std::uint64_t packName(const std::string& text) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
        packed |= static_cast<std::uint64_t>(c) << (8 * i);
    }
    return text.empty() ? 0 : packed;
}

/// The record of an other-networks entry: its programme service number's
/// record while it has one, else the entry's own.
int eonRecord(int entry, double selection) {
    return selection >= 0 && selection <= 255 ? static_cast<int>(selection)
                                              : RdsEon::kEntries - RdsEon::kConfigured + entry;
}

class EncoderPush {
public:
    explicit EncoderPush(RdsWalk& w) : w_(w) {}

    /// Hands the element's value to the encoder when it differs from the
    /// copy last handed over.
    void row(std::size_t position, Param* p) {
        if (w_.copies == nullptr)
            return;
        RdsPageCopies& c = *w_.copies;
        if (valueOf<char*>(p) != nullptr) {
            const std::string text = paramText(p);
            if (c.textSet[position] && c.texts[position] == text)
                return;
            if (!pushText(p, text)) {
                // Refused: the element shows what is in effect again.
                setParamText(p, c.textSet[position] ? c.texts[position].c_str() : "");
                return;
            }
            c.texts[position] = text;
            c.textSet[position] = true;
            return;
        }
        double v = 0.0;
        if (!paramNumber(p, v) || c.numbers[position] == v)
            return;
        const double before = c.numbers[position];
        c.numbers[position] = v;
        pushNumber(p->id, v, before);
    }

private:
    void pushNumber(int id, double v, double before);
    bool pushText(Param* p, const std::string& text);
    void pushTraffic();
    void pushEon(int field, int entry, double v, double before);
    void fillEonRecord(int record, int entry);
    double copyOf(int id) const;
    std::string textCopyOf(int id) const;

    RdsWalk& w_;
};

double EncoderPush::copyOf(int id) const {
    const auto rows = rdsPageRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return w_.copies->numbers[i];
    return NAN;
}

std::string EncoderPush::textCopyOf(int id) const {
    const auto rows = rdsPageRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return w_.copies->texts[i];
    return {};
}

void EncoderPush::pushTraffic() {
    // TA is announced only with TP.
    const bool tp = onOf(w_.set, PARAM_FM_RDS_TP);
    const bool ta = tp && onOf(w_.set, PARAM_FM_RDS_TA);
    RdsGroupScheduler& s = *w_.scheduler;
    s.program().tp.store(tp, kRelaxed);
    if (s.program().ta.load(kRelaxed) != ta)
        s.setTrafficAnnouncement(ta);
}

void EncoderPush::fillEonRecord(int record, int entry) {
    RdsEon& eon = w_.scheduler->eon();
    const auto field = [&](int f) { return copyOf(kEonFieldFirst[f] + entry); };
    const auto at = [](double v, double fallback) { return std::isnan(v) ? fallback : v; };
    eon.pi[record].store(static_cast<std::int32_t>(at(field(2), 0)), kRelaxed);
    const std::string ps = textCopyOf(kEonFieldFirst[3] + entry);
    eon.ps[record].store(packName(ps), kRelaxed);
    eon.psOn[record].store(!ps.empty(), kRelaxed);
    eon.pty[record].store(static_cast<std::int32_t>(at(field(4), 0)), kRelaxed);
    eon.ptyOn[record].store(true, kRelaxed);
    eon.pinOn[record].store(at(field(5), 1) != 0, kRelaxed);
    eon.pin[record].store(static_cast<std::int32_t>(at(field(6), 0)), kRelaxed);
    eon.tp[record].store(at(field(7), 0) != 0, kRelaxed);
    eon.ta[record].store(at(field(8), 0) != 0, kRelaxed);
    eon.linkageOn[record].store(at(field(9), 1) != 0, kRelaxed);
    eon.linkage[record].store(static_cast<std::int32_t>(at(field(10), 0)), kRelaxed);
    eon.taOn[record].store(at(field(12), 1) != 0, kRelaxed);
}

void EncoderPush::pushEon(int field, int entry, double v, double before) {
    RdsEon& eon = w_.scheduler->eon();
    const double selection = copyOf(kEonFieldFirst[1] + entry);
    const int record = eonRecord(entry, selection);
    const auto i32 = [](double x) { return static_cast<std::int32_t>(x); };
    switch (field) {
    case 0:
        eon.configuredOn[entry].store(v != 0, kRelaxed);
        return;
    case 1: {
        // The record the entry left keeps the data of another entry on the
        // same service, else it is cleared.
        const int old = eonRecord(entry, std::isnan(before) ? -1 : before);
        eon.filterNumber[entry].store(i32(v), kRelaxed);
        int other = -1;
        for (int j = kEonEntries - 1; j >= 0; --j)
            if (j != entry && eonRecord(j, copyOf(kEonFieldFirst[1] + j)) == old)
                other = j;
        if (other >= 0) {
            fillEonRecord(old, other);
        } else {
            eon.ps[old].store(0, kRelaxed);
            eon.psOn[old].store(false, kRelaxed);
            eon.pi[old].store(-1, kRelaxed);
            eon.tp[old].store(false, kRelaxed);
            eon.ta[old].store(false, kRelaxed);
            eon.pty[old].store(-1, kRelaxed);
            eon.pin[old].store(0, kRelaxed);
            eon.linkage[old].store(0, kRelaxed);
            eon.frequencyCount[old].store(0, kRelaxed);
        }
        fillEonRecord(record, entry);
        return;
    }
    case 2:
        eon.pi[record].store(i32(v), kRelaxed);
        return;
    case 4:
        eon.pty[record].store(i32(v), kRelaxed);
        eon.ptyOn[record].store(true, kRelaxed);
        return;
    case 5: // send the PIN: its own switch, apart from the traffic bursts
        eon.pinOn[record].store(v != 0, kRelaxed);
        return;
    case 6:
        eon.pin[record].store(i32(v), kRelaxed);
        return;
    case 7:
        eon.tp[record].store(v != 0, kRelaxed);
        return;
    case 8: {
        const bool wasOn = eon.ta[record].exchange(v != 0, kRelaxed);
        // A traffic announcement starting on the other network: its bursts.
        if (v != 0 && !wasOn && eon.taOn[record].load(kRelaxed) &&
            eon.pi[record].load(kRelaxed) >= 1 && eon.passesFilter(record))
            eon.startTaBurst(record);
        return;
    }
    case 9:
        eon.linkageOn[record].store(v != 0, kRelaxed);
        return;
    case 10:
        eon.linkage[record].store(i32(v), kRelaxed);
        return;
    case 12:
        eon.taOn[record].store(v != 0, kRelaxed);
        return;
    default:
        return;
    }
}

void EncoderPush::pushNumber(int id, double v, double before) {
    if (id == PARAM_FM_RDS_Advanced_nonUECP) {
        w_.set.rdsAdvanced = v != 0 ? 1 : 0;
        return;
    }
    if (w_.uecp != nullptr) {
        UecpSettingsRecord& u = *w_.uecp;
        if (const int k = serverOf(id, enableId); k >= 0)
            return u.servers[k].enabled.store(v != 0, kRelaxed);
        if (const int k = serverOf(id, modeId); k >= 0)
            return u.servers[k].protocol.store(static_cast<std::int32_t>(v), kRelaxed);
        if (const int k = serverOf(id, transportId); k >= 0)
            return u.servers[k].udp.store(v != 0, kRelaxed);
        if (const int k = serverOf(id, portId); k >= 0)
            return u.servers[k].port.store(static_cast<std::int32_t>(v), kRelaxed);
        if (const int j = filterOf(id, siteFilterId); j >= 0)
            return u.siteOn[j].store(v != 0, kRelaxed);
        if (const int j = filterOf(id, siteAddressId); j >= 0)
            return u.site[j].store(static_cast<std::int32_t>(v), kRelaxed);
        if (const int j = filterOf(id, encoderFilterId); j >= 0)
            return u.encoderOn[j].store(v != 0, kRelaxed);
        if (const int j = filterOf(id, encoderAddressId); j >= 0)
            return u.encoder[j].store(static_cast<std::int32_t>(v), kRelaxed);
        switch (id) {
        case PARAM_FM_RDS_Advanced:
            return u.extraServers.store(v != 0, kRelaxed);
        case PARAM_dravell_block_access_to_slow_labeling_groups:
            return u.protectSlowLabelling.store(v != 0, kRelaxed);
        case PARAM_UECP_Specific:
            return u.addressCheck.store(v != 0, kRelaxed);
        case PARAM_UECP_DSN:
            return u.dsn.store(static_cast<std::int32_t>(v), kRelaxed);
        case PARAM_UECP_PSN:
            return u.psn.store(static_cast<std::int32_t>(v), kRelaxed);
        case PARAM_UECP_UseStandardRdsSettingsWhenClosed:
            return u.restoreOnIdle.store(v != 0, kRelaxed);
        default:
            break;
        }
    }
    if (w_.scheduler == nullptr)
        return;
    RdsGroupScheduler& s = *w_.scheduler;
    RdsProgram& program = s.program();
    int field = 0, entry = 0;
    if (isAltFreq(id))
        return program.afCodes[id - kAltFreqFirst].store(static_cast<std::int32_t>(v), kRelaxed);
    if (isSameGrid(id))
        return program.networkSame[0][id - kGridSameFirst].store(v != 0, kRelaxed);
    if (isRegionalGrid(id))
        return program.networkRegional[0][id - kGridRegionalFirst].store(v != 0, kRelaxed);
    if (eonField(id, field, entry))
        return pushEon(field, entry, v, before);
    switch (id) {
    case PARAM_FM_RDS_PI:
        return program.pi.store(static_cast<std::uint16_t>(v), kRelaxed);
    case PARAM_FM_RDS_RadioTextEnabled:
        return s.radioTextOn.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_PTY:
        return program.pty.store(static_cast<std::int32_t>(v), kRelaxed);
    case PARAM_FM_RDS_DynamicPTY:
        return program.dynamicPty.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_PTYNEnabled:
        return s.ptynOn.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_TP:
    case PARAM_FM_RDS_TA:
        return pushTraffic();
    case PARAM_FM_RDS_TA_TIMEOUT_ON:
    case PARAM_FM_RDS_TA_TIMEOUT_VALUE: {
        // Without the time-out an announcement runs until switched off.
        const bool timed = onOf(w_.set, PARAM_FM_RDS_TA_TIMEOUT_ON);
        const double seconds = numberOf(w_.set, PARAM_FM_RDS_TA_TIMEOUT_VALUE);
        return s.taTimeoutSeconds.store(
            timed && std::isfinite(seconds) ? static_cast<float>(seconds) : 0.0f, kRelaxed);
    }
    case PARAM_FM_RDS_Music:
        return program.musicSpeech.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_ArtificialHead:
        return program.artificialHead.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_Compressed:
        return program.compressed.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_ClockTimeEnabled:
        return s.clockOn.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_GS_ON:
        return s.customSequenceOn.store(v != 0, kRelaxed);
    case PARAM_FM_RDS_AFAB:
        return program.afMethod.store(static_cast<std::int32_t>(v), kRelaxed);
    case PARAM_FM_RDS_AFB_TUNINGFREQ:
        return program.networkTuning[0].store(static_cast<std::int32_t>(v), kRelaxed);
    case PARAM_UECP_EonPsnSelection_on:
        return program.eonOn.store(v != 0, kRelaxed);
    case PARAM_UECP_EonFilterOnPSN:
        return s.eon().filterOn.store(v != 0, kRelaxed);
    default:
        return;
    }
}

/// Server k's bind address and whitelist go together, once both are valid.
bool pushBinding(RdsWalk& w, int k, const std::string& address, const std::string& list) {
    std::uint32_t ip = 0;
    if (!platform::parseIpv4(address, ip)) {
        std::fprintf(stderr,
                     "UECP server %d: bind address \"%s\" is not an IPv4 address: refused\n", k,
                     address.c_str());
        return false;
    }
    platform::Whitelist check(false);
    const std::vector<std::string> refused = check.parse(list, true);
    for (const std::string& m : refused)
        std::fprintf(stderr, "UECP server %d: %s\n", k, m.c_str());
    if (!refused.empty())
        return false;
    if (w.uecp != nullptr)
        w.uecp->setBinding(k, address.c_str(), list.c_str());
    return true;
}

bool EncoderPush::pushText(Param* p, const std::string& text) {
    const int id = p->id;
    if (const int k = serverOf(id, bindAddressId); k >= 0)
        return pushBinding(w_, k, text, paramText(w_.set.param(whitelistId(k))));
    if (const int k = serverOf(id, whitelistId); k >= 0)
        return pushBinding(w_, k, paramText(w_.set.param(bindAddressId(k))), text);
    if (w_.rds == nullptr || w_.scheduler == nullptr)
        return true;
    RDS& rds = *w_.rds;
    int field = 0, entry = 0;
    if (isMultipleText(id)) {
        const int offset = id - kMultipleMainFirst;
        rds.setAlternativeFrequencyText(offset % 10, offset / 10, text);
        return true;
    }
    if (eonField(id, field, entry)) {
        if (field == 3) {
            const int record = eonRecord(entry, copyOf(kEonFieldFirst[1] + entry));
            w_.scheduler->eon().ps[record].store(packName(text), kRelaxed);
            w_.scheduler->eon().psOn[record].store(!text.empty(), kRelaxed);
        } else if (field == 11) {
            rds.parseEonFrequencies(entry, text);
        }
        return true;
    }
    std::vector<int> codes;
    switch (id) {
    case NOSAVEPARAM_RdsPS:
        rds.setPsText(text, true);
        break;
    case NOSAVEPARAM_RdsRadioText:
        rds.setRadioText(text, true, 0);
        break;
    case NOSAVEPARAM_RdsPtynText:
        rds.setPtynText(text);
        break;
    case PARAM_FM_RDS_GS:
        // An invalid sequence leaves none (the text stays what was typed).
        w_.scheduler->setSequence(parseRdsGroupSequence(text, false, codes) ? text : "");
        break;
    case PARAM_FM_RDS_EXGS:
        w_.scheduler->setAlternatives(parseRdsGroupSequence(text, true, codes) ? text : "");
        break;
    default:
        break;
    }
    return true;
}

// ---- Availability ----------------------------------------------------------

struct AvailabilityState {
    bool rds = false;  ///< the encoder is on
    bool edit = false; ///< and runs on its own settings (not synchronised to a received one)
    bool anyServer = false;
    bool uecpMode = false; ///< a server is on in UECP mode
    bool specific = false;
    bool eonOn = false; ///< the entry walked is on
};

bool availabilityOf(RdsWalk& w, AvailabilityState& a, Param* p) {
    ParSet& set = w.set;
    const int id = p->id;
    int field = 0, entry = 0;
    if (isAltFreq(id))
        return a.edit && w.afMethod == 0;
    if (isSameGrid(id) || isRegionalGrid(id))
        return a.edit && w.afMethod == 1;
    if (isMultipleText(id))
        return a.edit && w.afMethod == 2;
    if (eonField(id, field, entry)) {
        switch (field) {
        case 0:
            a.eonOn = a.edit && onOf(set, PARAM_UECP_EonPsnSelection_on) && isOn(p);
            return a.edit && onOf(set, PARAM_UECP_EonPsnSelection_on);
        case 1:
            return a.eonOn && inForce(set, PARAM_UECP_EonFilterOnPSN);
        case 6:
            return a.eonOn && inForce(set, kEonFieldFirst[5] + entry);
        case 10:
            return a.eonOn && inForce(set, kEonFieldFirst[9] + entry);
        default:
            return a.eonOn;
        }
    }
    if (const int k = serverOf(id, enableId); k >= 0)
        return a.edit;
    for (auto idOf : {modeId, transportId, portId, bindAddressId, whitelistId})
        if (const int k = serverOf(id, idOf); k >= 0)
            return inForce(set, enableId(k));
    if (serverOf(id, connectedId) >= 0 || serverOf(id, packetCountId) >= 0) {
        const int k = std::max(serverOf(id, connectedId), 0);
        return serverOf(id, packetCountId) >= 0 || inForce(set, enableId(k));
    }
    if (filterOf(id, siteFilterId) >= 0 || filterOf(id, encoderFilterId) >= 0)
        return a.specific;
    if (const int j = filterOf(id, siteAddressId); j >= 0)
        return inForce(set, siteFilterId(j));
    if (const int j = filterOf(id, encoderAddressId); j >= 0)
        return inForce(set, encoderFilterId(j));
    if (inRange(id, kCountAFirst, 16) || inRange(id, kCountBFirst, 16))
        return true;
    switch (id) {
    case ID_SUBLEVEL_RDS_CURRENTDISPLAY:
    case OUTPUT_FM_RDS_PI:
    case OUTPUT_FM_RDS_PS:
    case OUTPUT_FM_RDS_CLOCKTIME:
    case ID_OPEN_GLOBAL_RDS_REMOTE_MONITOR:
    case ID_OPEN_UECP:
    case ID_OPEN_UECP_DRAVELL:
    case ID_OPEN_UECP_ADVANCED:
    case ID_OPEN_UECP_SPECIFIC:
    case ID_OPEN_UECP_ERROR:
    case ID_OPEN_RDS_GROUPCOUNT_A:
        return a.rds;
    case OUTPUT_FM_RDS_RT:
        return a.rds && onOf(set, PARAM_FM_RDS_RadioTextEnabled);
    case ID_OPEN_FMRDS:
        return a.rds;
    case NOSAVEPARAM_RdsRadioText:
        return inForce(set, PARAM_FM_RDS_RadioTextEnabled);
    case NOSAVEPARAM_RdsPtynText:
        return inForce(set, PARAM_FM_RDS_PTYNEnabled);
    case PARAM_FM_RDS_TA:
    case PARAM_FM_RDS_TA_TIMEOUT_ON:
        return inForce(set, PARAM_FM_RDS_TP);
    case PARAM_FM_RDS_TA_TIMEOUT_VALUE:
        return inForce(set, PARAM_FM_RDS_TA_TIMEOUT_ON);
    case PARAM_FM_RDS_TA_DISPLAY:
        return false;
    case ID_OPEN_UECP_MORE_PORTS:
    case ID_OPEN_UECP_MORE_PORTS_1:
    case ID_OPEN_UECP_MORE_PORTS_2:
    case ID_OPEN_UECP_MORE_PORTS_3:
        return a.anyServer;
    case PARAM_FM_RDS_ECC:
    case PARAM_FM_RDS_LAN:
    case PARAM_FM_RDS_EWS:
        return inForce(set, id - 1);
    case PARAM_FM_RDS_PIN_DAY:
    case PARAM_FM_RDS_PIN_HOUR:
    case PARAM_FM_RDS_PIN_MINUTE:
        return inForce(set, PARAM_FM_RDS_PIN_ON);
    case PARAM_FM_RDS_GS:
    case PARAM_FM_RDS_EXGS:
        return inForce(set, PARAM_FM_RDS_GS_ON);
    case ID_OPEN_RDS_AF_A_FREQS:
        return a.edit && w.afMethod == 0;
    case ID_OPEN_RDS_AF_B_MYFREQ:
    case PARAM_FM_RDS_AFB_TUNINGFREQ:
    case ID_OPEN_RDS_AF_B_SAME:
    case ID_OPEN_RDS_AF_B_LOCAL:
        return a.edit && w.afMethod == 1;
    case ID_OPEN_RDS_AF_B_MULTIPLE:
        return a.edit && w.afMethod == 2;
    case PARAM_UECP_EonFilterOnPSN:
        return inForce(set, PARAM_UECP_EonPsnSelection_on) && a.uecpMode;
    case PARAM_LISTMANAGER_EON:
        return onOf(set, PARAM_UECP_EonPsnSelection_on);
    case PARAM_dravell_block_access_to_slow_labeling_groups:
        return a.uecpMode;
    case PARAM_UECP_Specific:
        a.specific = a.uecpMode && isOn(p);
        return a.uecpMode;
    case PARAM_UECP_DSN:
    case PARAM_UECP_PSN:
        return a.specific;
    case PARAM_UECP_UseStandardRdsSettingsWhenClosed:
        return inForce(set, PARAM_UECP_Enable);
    case ID_OPEN_UECP_CONNECTED:
    case ID_OPEN_RDS_GROUPCOUNT_B:
    case ID_OPEN_FMOUTPUT3:
    case PARAM_RDS_RESET_COUNTERS:
        return true;
    case ID_SUBLEVEL_FM_RDS:
    case ID_SUBLEVEL_RDS_AF:
    case ID_SUBLEVEL_RDS_AF_B_SAME:
    case ID_SUBLEVEL_RDS_AF_B_LOCAL:
    case ID_SUBLEVEL_RDS_AF_B_MULTIPLE:
    case ID_SUBLEVEL_GLOBAL_EON:
    case ID_SUBLEVEL_GLOBAL_UECP:
    case ID_SUBLEVEL_RDS_GROUPCOUNT:
        return p->available; // pages have no rule
    default:
        // The content settings are offered while the encoder runs on them.
        return a.edit;
    }
}

} // namespace

void applyLevelVisibilityRds(ParSet& set, ParamCursor& cursor, bool useRbds) {
    RdsWalk w(set, set.instance, useRbds);
    walkRds(cursor, [&](const DefinitionRow& row, std::size_t, Param* p) {
        const std::size_t position = cursor.position() - 1;
        set.requiredLevels[position] = row.level;
        set.categoryBits[position] = kFmCategory;
        p->updateVisibility(row.level, set.userLevel, kFmCategory, set.viewMasks, set.editMasks);
        applySharedRule(w, p);
    });
}

void paramsToModelRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds) {
    RdsWalk w(set, &instance, useRbds);
    EncoderPush push(w);
    // The encoder has its settings from now on: its data joins the multiplex
    // whenever RDS is on.
    instance.rdsThirdComponent.store(true, kRelaxed);
    walkRds(cursor, [&](const DefinitionRow& row, std::size_t position, Param* p) {
        if (isValueKind(row.kind) && (row.flags & kNotEditable) == 0)
            push.row(position, p);
        applySharedRule(w, p);
    });
}

void modelToParamsRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds) {
    RdsWalk w(set, &instance, useRbds);
    walkRds(cursor, [&](const DefinitionRow& row, std::size_t position, Param* p) {
        // The pages show what the encoder was last given. Only a value that
        // differs is set: setting the list's count again would run its show
        // action over every entry.
        if (w.copies != nullptr && isValueKind(row.kind) && (row.flags & kNotEditable) == 0) {
            const std::string& text = w.copies->texts[position];
            const double copy = w.copies->numbers[position];
            double current = 0.0;
            if (valueOf<char*>(p) != nullptr) {
                if (w.copies->textSet[position] && paramText(p) != text)
                    setParamText(p, text.c_str());
            } else if (!std::isnan(copy) && (!paramNumber(p, current) || current != copy)) {
                setParamNumber(p, copy);
            }
        }
        if (row.id == PARAM_FM_RDS_Advanced_nonUECP && set.rdsAdvanced == 0 &&
            !onOf(set, PARAM_FM_RDS_Advanced)) {
            // The advanced groups stay shown from now on.
            set.rdsAdvanced = 1;
            setParamNumber(p, 1);
        }
        applySharedRule(w, p);
    });
}

void updateAvailabilityRds(ParSet& set, Common& instance, ParamCursor& cursor, bool rdsOn) {
    RdsWalk w(set, &instance, onOf(set, PARAM_FM_PreemphasisTime));
    AvailabilityState a;
    a.rds = rdsOn;
    // The content settings step back while a received multiplex drives the encoder.
    a.edit = rdsOn && !instance.rdsSyncRan.load(kRelaxed);
    for (int k = 0; k < kServers; ++k) {
        const bool enabled = inForce(set, enableId(k));
        a.anyServer = a.anyServer || enabled;
        a.uecpMode = a.uecpMode || (enabled && numberOf(set, modeId(k)) == 0);
    }
    walkRds(cursor, [&](const DefinitionRow&, std::size_t, Param* p) {
        if (p->id == PARAM_FM_RDS_AFAB)
            readAfState(w);
        p->setAvailable(availabilityOf(w, a, p));
        applySharedRule(w, p);
    });
}

void updateDependentsRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds) {
    RdsWalk w(set, &instance, useRbds);
    walkRds(cursor, [&](const DefinitionRow&, std::size_t, Param* p) { applySharedRule(w, p); });
}

SyncState::SyncState() = default;
SyncState::~SyncState() = default;
