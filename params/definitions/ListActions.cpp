/*
 * Clears, copies and shows single entries of the scheduler, codec destination and other-network
 * lists by computing parameter ids from a base and an entry index. The entry functions go through
 * small helpers that skip an id without a fitting parameter, so a partly built set is tolerated. A
 * move overwrites the target and leaves the source as it was; emptying the source is a separate
 * clear. Destinations are written to the parameters first and then to an optional table, while the
 * other networks carry a listing that decides when their switch is set.
 */
#include "params/definitions/ListActions.h"

#include "engine/settings/CodecSettingsRecord.h"

#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/definitions/RdsDefinitions.h"

#include <string>

namespace {

enum : int {
    kScheduleTime = 11500,
    kScheduleFile = 11550,
    kScheduleTest = 11600,
    kScheduleActive = 11650,
    kDestinationOn = 4217,
    kDestinationAddress = 4317,
    kDestinationPort = 4417,
    kDestinationInterface = 4653,
    kDestinationName = 8300,
};

void setText(ParSet& set, int id, const char* text) {
    if (auto* s = set.paramAs<PString>(id)) {
        std::string copy(text);
        s->setValue(copy.data());
    }
}

// Returned by value, so the text stays valid while a move writes it to the target. A missing
// parameter and a null text both read as empty, which means that a move from an absent source
// empties the target's text.
std::string textOf(ParSet& set, int id) {
    auto* s = set.paramAs<PString>(id);
    return s != nullptr && s->getValue(5) != nullptr ? s->getValue(5) : "";
}

template <typename P, typename T> void setNumber(ParSet& set, int id, T value) {
    if (auto* p = set.paramAs<P>(id))
        p->setValue(value);
}

// The result has the type that the parameter's own getValue returns, and a missing parameter gives
// that type's zero. The decltype on the pointer is not evaluated, so a null pointer is not
// dereferenced there.
template <typename P>
auto numberOf(ParSet& set, int id) -> decltype(set.paramAs<P>(id)->getValue(5)) {
    auto* p = set.paramAs<P>(id);
    return p != nullptr ? p->getValue(5) : decltype(p->getValue(5)){};
}

void show(ParSet& set, std::initializer_list<int> ids, bool shown) {
    for (int id : ids)
        if (Param* p = set.param(id)) {
            p->setVisibleFlag(shown);
            p->takeChanged(30);
        }
}

} // namespace

void clearScheduleEntry(ParSet& set, int k) {
    setText(set, kScheduleTime + k, "");
    setText(set, kScheduleFile + k, "");
    setNumber<PBool>(set, kScheduleTest + k, false);
    setNumber<PBool>(set, kScheduleActive + k, false);
}

void moveScheduleEntry(ParSet& set, int from, int to, int& activeEntry) {
    setText(set, kScheduleTime + to, textOf(set, kScheduleTime + from).c_str());
    setText(set, kScheduleFile + to, textOf(set, kScheduleFile + from).c_str());
    setNumber<PBool>(set, kScheduleTest + to, numberOf<PBool>(set, kScheduleTest + from));
    setNumber<PBool>(set, kScheduleActive + to, numberOf<PBool>(set, kScheduleActive + from));
    // The source is tested first, so a move of the active entry onto itself keeps it active. With
    // entry 3 active, moving 3 to 2 gives 2; with entry 2 active, the same move gives -1.
    if (activeEntry == from)
        activeEntry = to;
    else if (activeEntry == to)
        activeEntry = -1;
}

void showScheduleEntry(ParSet& set, int k, bool shown) {
    show(set, {kScheduleTime + k, kScheduleFile + k, kScheduleTest + k, kScheduleActive + k},
         shown);
}

void clearCodecDestination(ParSet& set, int k, CodecDestinationTable* table) {
    setNumber<PBool>(set, kDestinationOn + k, false);
    setText(set, kDestinationAddress + k, "");
    setNumber<PInt>(set, kDestinationPort + k, static_cast<long long>(kClearedDestinationPort));
    setNumber<PEnum>(set, kDestinationInterface + k, -1);
    setText(set, kDestinationName + k, "");
    if (table != nullptr)
        table->clear(k);
}

void moveCodecDestination(ParSet& set, int from, int to, CodecDestinationTable* table) {
    setNumber<PBool>(set, kDestinationOn + to, numberOf<PBool>(set, kDestinationOn + from));
    setText(set, kDestinationAddress + to, textOf(set, kDestinationAddress + from).c_str());
    setNumber<PInt>(set, kDestinationPort + to, numberOf<PInt>(set, kDestinationPort + from));
    setNumber<PEnum>(set, kDestinationInterface + to,
                     numberOf<PEnum>(set, kDestinationInterface + from));
    setText(set, kDestinationName + to, textOf(set, kDestinationName + from).c_str());
    if (table != nullptr)
        table->move(from, to);
}

void showCodecDestination(ParSet& set, int k, bool shown) {
    show(set,
         {kDestinationOn + k, kDestinationAddress + k, kDestinationPort + k,
          kDestinationInterface + k, kDestinationName + k},
         shown);
}

void RecordDestinationTable::clear(int k) {
    if (k < 0 || k >= CodecSettingsRecord::kDestinations)
        return;
    // The whole record is reset before the port is set, as the assignment would otherwise
    // overwrite the port.
    record_.destinations[k] = CodecDestinationSettings{};
    record_.destinations[k].port = kClearedDestinationPort;
}

void RecordDestinationTable::move(int from, int to) {
    if (from < 0 || to < 0 || from >= CodecSettingsRecord::kDestinations ||
        to >= CodecSettingsRecord::kDestinations)
        return;
    record_.destinations[to] = record_.destinations[from];
}

// The bounds checks below use kEonEntries while the array's size is written in the header, so the
// two must agree or an index could pass the check and miss the array.
static_assert(sizeof(EonListing::listed) / sizeof(bool) == rds_pages::kEonEntries);

void clearEonEntry(ParSet& set, int k, EonListing& listing) {
    for (const std::int32_t first : rds_pages::kEonFieldFirst)
        if (Param* p = set.param(first + k))
            p->restoreStoredValue(0, true);
    if (k >= 0 && k < rds_pages::kEonEntries)
        listing.listed[k] = false;
}

void moveEonEntry(ParSet& set, int from, int to, EonListing& listing) {
    for (const std::int32_t first : rds_pages::kEonFieldFirst) {
        Param* source = set.param(first + from);
        Param* target = set.param(first + to);
        if (source == nullptr || target == nullptr)
            continue;
        // Text is copied as text and other kinds as a number; when either parameter is missing the
        // target keeps its value.
        if (set.paramAs<PString>(first + from) != nullptr)
            setText(set, first + to, textOf(set, first + from).c_str());
        else
            setParamNumber(target, paramNumberOr(source, 0.0));
    }
    if (from >= 0 && from < rds_pages::kEonEntries && to >= 0 && to < rds_pages::kEonEntries)
        listing.listed[to] = listing.listed[from];
}

void showEonEntry(ParSet& set, int k, bool shown, EonListing& listing) {
    if (k < 0 || k >= rds_pages::kEonEntries)
        return;
    // Every change of the list's count shows all its entries again: only an
    // entry that comes into the list or leaves it has its switch set.
    if (listing.listed[k] != shown)
        setNumber<PBool>(set, rds_pages::kEonFieldFirst[0] + k, shown);
    // Stored after the comparison above, which needs the previous state; a repeated call with the
    // same `shown` then leaves the switch alone.
    listing.listed[k] = shown;
    for (const std::int32_t first : rds_pages::kEonFieldFirst)
        if (Param* p = set.param(first + k)) {
            if (!p->availabilityDrivesVisible && p->visible != shown) {
                p->setVisibleFlag(shown);
                p->queue();
            }
            p->takeChanged(30);
        }
}
