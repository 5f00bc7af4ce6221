#pragma once
// Parameter ids and their identifier texts.
//
// Every parameter has a numeric id from 0 to 14,502 (-1: none). The ids and
// their identifiers come from one list, ParamIdList.inc; this header turns it
// into the enumeration used in code and into the identifier table that
// diagnostics print ("ID_NONE" for -1, "ID_IDCOUNT" for 14,503, "Unknown ID"
// for every id without a row).

#include <cstdint>
#include <string_view>

/// Ids of parameters; an unscoped enumeration so that an id is an int.
enum ParamId : std::int32_t {
    ID_NONE = -1,
#define LUMIVOX_PARAM_ID(identifier, number) identifier = number,
#include "params/ParamIdList.inc"
#undef LUMIVOX_PARAM_ID
    ID_IDCOUNT = 14503,
};

/// Number of valid ids (0 .. kMaxParamId).
inline constexpr int kParamIdCount = 14503;
/// The largest valid id.
inline constexpr int kMaxParamId = 14502;
/// Entries of the identifier table: ids -1 .. 14,503.
inline constexpr int kIdentifierTableSize = 14505;

/// Whether `id` is a valid parameter id (0 .. 14,502).
constexpr bool isValidParamId(int id) { return id >= 0 && id <= kMaxParamId; }

/// The runs of ids that no parameter uses; they always read "Unknown ID".
struct ParamIdRun {
    int first;
    int last;
};
inline constexpr ParamIdRun kUnusedParamIdRuns[] = {
    {566, 819},   {1005, 1258}, {1276, 1529}, {1549, 1802}, {1896, 2149},
    {5917, 6120}, {6123, 6326}, {8481, 8999}, {9155, 9999},
};

/// Whether `id` lies in one of the unused runs.
constexpr bool isUnusedParamId(int id) {
    for (const ParamIdRun& run : kUnusedParamIdRuns)
        if (id >= run.first && id <= run.last)
            return true;
    return false;
}

/// The identifier of `id` ("ID_NONE", "ID_IDCOUNT", or "Unknown ID" when the
/// id has no identifier or id + 1 is not below 14,505). Any thread.
const char* paramIdentifier(int id);

/// Whether every id of the id lists has one identifier and every identifier
/// one id (checked by the tests; the lists are too long to check at compile time).
bool paramIdListsAreConsistent();

/// The id whose identifier is `identifier`, or -1 when the list has none.
/// Lets code name parameters whose numbers the definitions settle; such code
/// treats -1 as "the parameter does not exist". Any thread.
int paramIdFromIdentifier(std::string_view identifier);
