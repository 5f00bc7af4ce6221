#pragma once
// One entry per tree position of a group's stretch, made once when the
// parameter set is built: what the group's rules do at that element (its
// role, the state a walk reads there, the steps that follow), worked out
// from the id the builder put at the position. A walk reads the entries in
// step with its cursor instead of testing each element's id against every
// rule and looking roles up by id: an element without a rule costs one
// entry read, and one with a rule goes straight to it.
//
// A group keeps its table in the set's synchronisation state
// (groupRuleTable); the set's constructor asks for it once, so no pass
// allocates.

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamClass.h"
#include "params/sync/ParamCursor.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <typename Entry> class RuleTable {
public:
    /// The entries of `count` elements of `ordered` from tree position
    /// `first`, one `entryOf(p)` each, in tree order (a stretch past the
    /// list's end is cut at the end).
    template <typename EntryOf>
    RuleTable(const std::vector<Param*>& ordered, std::size_t first, std::size_t count,
              EntryOf&& entryOf)
        : first_(first) {
        const std::size_t end = first + count < ordered.size() ? first + count : ordered.size();
        entries_.reserve(end > first ? end - first : 0);
        for (std::size_t i = first; i < end; ++i)
            entries_.push_back(entryOf(ordered[i]));
    }

    /// Whether the table holds the entries of the `count` positions from `first`.
    bool covers(std::size_t first, std::size_t count) const {
        return first == first_ && count == entries_.size();
    }
    /// The entry of tree position `position` (inside the stretch).
    const Entry& at(std::size_t position) const { return entries_[position - first_]; }

private:
    std::size_t first_;
    std::vector<Entry> entries_;
};

/// The tree position of group `group`'s first element (the groups follow
/// one another from the tree's first element).
inline std::size_t groupStartOf(const ParSet& set, int group) {
    std::size_t at = 0;
    for (int g = 0; g < group; ++g)
        at += static_cast<std::size_t>(set.groupLengths[g]);
    return at;
}

/// Group `group`'s table of `set` for the stretch of `count` elements from
/// tree position `first`: made by `make()` (a RuleTable<Entry>) the first
/// time it is asked, or when the stretch is not the one it was made for.
template <typename Entry, typename Make>
const RuleTable<Entry>& groupRuleTable(ParSet& set, int group, std::size_t first, std::size_t count,
                                       Make&& make) {
    std::shared_ptr<const void>& slot = syncStateOf(set).ruleTables[group];
    auto* table = static_cast<const RuleTable<Entry>*>(slot.get());
    if (table == nullptr || !table->covers(first, count)) {
        auto made = std::make_shared<const RuleTable<Entry>>(make());
        table = made.get();
        slot = std::move(made);
    }
    return *table;
}

/// Walks the `table`'s stretch from the cursor (as walkGroup does, one call
/// per element), handing each element its entry: `row(p, entry)`.
template <typename Entry, typename Handler>
inline void walkRuleTable(ParamCursor& cursor, std::size_t count, const RuleTable<Entry>& table,
                          Handler&& row) {
    const std::size_t end = cursor.position() + count;
    while (cursor.position() < end) {
        const std::size_t at = cursor.position();
        row(cursor.take(), table.at(at));
    }
}

/// Gives each of `entries` (in tree order) its `quietRun`: how many entries
/// from it on a walk leaves alone, `quiet(entry)` (0 where it acts).
template <typename Entry, typename Quiet>
void countQuietRuns(std::vector<Entry>& entries, Quiet&& quiet) {
    std::uint16_t run = 0;
    for (std::size_t k = entries.size(); k-- > 0;) {
        run = quiet(entries[k]) && run < UINT16_MAX ? static_cast<std::uint16_t>(run + 1) : 0;
        entries[k].quietRun = run;
    }
}

/// Walks the `table`'s stretch from the cursor as walkRuleTable does, but
/// steps over each run of elements the walk leaves alone at once (the
/// entries' `quietRun`, countQuietRuns): those elements are not even read.
template <typename Entry, typename Handler>
inline void walkRuleTableOverQuietRuns(ParamCursor& cursor, std::size_t count,
                                       const RuleTable<Entry>& table, Handler&& row) {
    const std::size_t end = cursor.position() + count;
    while (cursor.position() < end) {
        const Entry& entry = table.at(cursor.position());
        if (entry.quietRun > 0) {
            cursor.skip(entry.quietRun);
            continue;
        }
        row(cursor.take(), entry);
    }
}
