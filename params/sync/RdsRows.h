#pragma once
// The RDS stretch of group 3 in the synchronisation passes: entered on its
// first element (ID_SUBLEVEL_RDS_CURRENTDISPLAY) and left on the first
// element after it. `useRbds`: the North American programme-type and
// frequency lists (75 µs pre-emphasis).

#include "params/sync/ParamCursor.h"

#include <string_view>
#include <vector>

class Common;
class ParSet;

/// Settings to the RDS encoder, its other networks and the command servers'
/// table; only a value that differs from the one last handed over is pushed.
void paramsToModelRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds);
/// What the encoder was given back to the pages, with the on-air readouts.
void modelToParamsRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds);
/// Levels, categories and the shared rules (the instance is the set's own).
void applyLevelVisibilityRds(ParSet& set, ParamCursor& cursor, bool useRbds);
/// Availability from the encoder switch `rdsOn` and the pages' own switches.
void updateAvailabilityRds(ParSet& set, Common& instance, ParamCursor& cursor, bool rdsOn);
/// The dependent rules: readouts, lists, rows shown, changes pushed once.
void updateDependentsRds(ParSet& set, Common& instance, ParamCursor& cursor, bool useRbds);

/// The programme item number: day x 2048 + hour x 64 + minute, -1 when off.
int rdsProgrammeItemNumber(bool on, int day, int hour, int minute);
/// Reads a group sequence ("0A 2A 15B"): each code is 2 x type + version,
/// separators blank, comma and colon; `extended` also takes "/" (a -1 in
/// `codes`) and holds at most 31 entries, the plain one at most 1,023. False
/// (and no codes that count) for any other character, a letter without a
/// number, a number without a letter, a code above 31 or too many codes.
bool parseRdsGroupSequence(std::string_view text, bool extended, std::vector<int>& codes);
