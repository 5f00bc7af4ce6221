#pragma once
// The ids of the elements the definition builders create, by identifier.
//
// The numbers live in DefinitionIdList.inc (one row per element, keyed on the
// id); the parameter model's own id list names a few of them as well, and
// those are repeated here so that the definition tables can name every
// element they create.

#include <cstdint>

namespace defid {

enum : std::int32_t {
#define LUMIVOX_PARAM_ID(identifier, number) identifier = number,
#include "params/definitions/DefinitionIdList.inc"
#undef LUMIVOX_PARAM_ID
    PARAM_INPUT_WAVE = 2612,
    PARAM_PASSWORD = 3003,
    PARAM_PASSWORD_PROTECTIONON = 3004,
    ID_SUBLEVEL_GLOBAL = 10178,
    ID_BEGIN_ALLSETTINGS_START = 10382,
    ID_BEGIN_AUDIOFM_START = 10380,
    ID_SUBLEVEL_IO = 11294,
    ID_PRESETVELTA_ACTIVE_CONFIG = 14467,
    ID_PRESETVELTA_ACTIVE_REPAIR = 14468,
    ID_PRESETVELTA_ACTIVE_PROCESSING = 14469,
    ID_PRESETVELTA_ACTIVE_TRANSMITTER = 14470,
};

/// Entries of a schedule list: the id table reserves 50 per element kind.
inline constexpr int kScheduleIdStride = 50;

} // namespace defid
