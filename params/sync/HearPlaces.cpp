#include "params/sync/HearPlaces.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/sync/ButtonsAndBottomBarRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kNoBlock = HearBlock::kNoBlock;

// The blocks' stretches in tree order, with the hear place of each block:
// its own switch's place, or for a block without a switch the place the
// chain gives it (5: the dereverb and the FM hiss remover beside it; 8, 9:
// the stereo image and boost; 12: the channel delay; 62: the limiters and
// clippers at the end). Overview pages, master switches and the output
// stage's own settings belong to no block.
constexpr HearBlock kHearBlocks[] = {
    // Repair and the processing start.
    {"ID_SUBLEVEL_PNR", 0},
    {"ID_SUBLEVEL_DECLIPPER", 1},
    {"ID_SUBLEVEL_DEQUANTIZER", 2},
    {"ID_SUBLEVEL_DELOSSIFIER", 3},
    {"ID_OPEN_DELOSSIFIERSPECTRAL", 4},
    {"ID_SUBLEVEL_DEREVERB", 5},
    {"ID_SUBLEVEL_NOISE", 7},
    {"ID_OPEN_FMNOISE", 5},
    {"ID_BEGIN_REPAIR_END", kNoBlock},
    {"ID_SUBLEVEL_NATURALYDYNAMICS3", 14},
    // Phase, AGC and stereo.
    {"ID_SUBLEVEL_PHASEROTATION", 17},
    {"ID_SUBLEVEL_PHEQ", 18},
    {"ID_SUBLEVEL_NCME", 19},
    {"ID_SUBLEVEL_LLB", 21},
    {"ID_SUBLEVEL_AGC", 24},
    {"ID_SUBLEVEL_AGC_PRE", 22},
    {"ID_SUBLEVEL_AGC_BANDS", 24},
    {"ID_SUBLEVEL_SINGLEBAND1", 25},
    {"ID_SUBLEVEL_STEREO", kNoBlock},
    {"ID_SUBLEVEL_STEREO_PHASEERRORS", 6},
    {"ID_SUBLEVEL_STEREO_BOOST", 9},
    {"ID_SUBLEVEL_STEREO_IMAGE", 8},
    {"ID_SUBLEVEL_STEREO_DELAY", 11},
    {"ID_SUBLEVEL_STEREO_REVERB", 13},
    {"ID_SUBLEVEL_STEREO_FAKE", 12},
    // Equaliser and multiband.
    {"ID_SUBLEVEL_EQ", 26},
    {"ID_SUBLEVEL_NCME_BASS", 27},
    {"ID_SUBLEVEL_MULTIBAND3", 38},
    {"ID_SUBLEVEL_MULTIBAND5", 48},
    // Highs, bass and clippers.
    {"ID_SUBLEVEL_HIYF", 34},
    {"ID_SUBLEVEL_HIGHS_EXCITER", 35},
    {"ID_SUBLEVEL_BANDPASS", 55},
    {"ID_SUBLEVEL_SINGLEBAND2", 58},
    {"ID_SUBLEVEL_BASSEFFECTS", kNoBlock},
    {"ID_SUBLEVEL_BASSKESTRIS", 15},
    {"ID_SUBLEVEL_BIYF", 30},
    {"ID_SUBLEVEL_BIYF_EQ", 32},
    {"ID_SUBLEVEL_BASSBOOST", 45},
    {"ID_SUBLEVEL_BE", 54},
    {"ID_SUBLEVEL_BASSCLIPPER", 56},
    {"ID_SUBLEVEL_LIMITINGCLIPPING", 62},
    {"ID_OPEN_GENCOM_LOSSY", kNoBlock},
    {"ID_SUBLEVEL_FINALLIMITER", 62},
    {"ID_OPEN_RF3", kNoBlock},
};

/// The end of the group whose stretch holds tree position `position`.
std::size_t groupEndOf(const ParSet& set, std::size_t position) {
    std::size_t end = 0;
    for (std::int32_t length : set.groupLengths) {
        end += static_cast<std::size_t>(std::max(length, 0));
        if (position < end)
            return end;
    }
    return set.ordered().size();
}

/// Points every element of a block's stretch at its block's gate; the hear
/// switches keep none.
void bindElements(ParSet& set, SyncState& state) {
    const auto& list = set.ordered();
    for (Param* p : list)
        p->heardAway = nullptr;
    std::vector<std::pair<std::size_t, int>> starts;
    for (const HearBlock& b : kHearBlocks) {
        const int position = set.orderOf(set.idOf(b.first));
        if (position >= 0)
            starts.emplace_back(static_cast<std::size_t>(position), b.key);
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto [first, key] = starts[i];
        if (key < 0 || key >= HearRecord::kPositions)
            continue;
        std::size_t end = groupEndOf(set, first);
        if (i + 1 < starts.size())
            end = std::min(end, starts[i + 1].first);
        for (std::size_t k = first; k < end && k < list.size(); ++k)
            list[k]->heardAway = &state.heardAway[key];
    }
    for (const HearSwitch& h : hearSwitches())
        if (Param* p = set.paramNamed(h.identifier))
            p->heardAway = nullptr;
    state.heardAwayBoundFor = list.size();
}

} // namespace

std::span<const HearBlock> hearBlocks() { return kHearBlocks; }

void placesBehindHeard(const HearRecord& record, std::int32_t heard,
                       std::uint8_t (&aside)[HearRecord::kPositions]) {
    const bool any = heard >= 0 && heard < HearRecord::kPositions;
    for (int x = 0; x < HearRecord::kPositions; ++x)
        aside[x] = any && x > heard ? 1 : 0;
    for (const HearMove& m : kHearMoves) {
        const int place = hearPlaceOf(m.source, record.placement[m.placement]);
        aside[m.source] = any && place > heard ? 1 : 0;
    }
}

HeardAwayScope::HeardAwayScope(ParSet& set, const Common& instance) {
    SyncState& state = syncStateOf(set);
    gates_ = state.heardAway;
    std::memcpy(saved_, gates_, sizeof saved_);
    if (state.heardAwayBoundFor != set.ordered().size())
        bindElements(set, state);
    const HearRecord* record =
        instance.processingSettings != nullptr ? &instance.processingSettings->hear : nullptr;
    const bool hearing =
        record != nullptr && instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    if (hearing) {
        placesBehindHeard(*record, record->firstActive, state.heardAway);
    } else {
        std::memset(gates_, 0, sizeof saved_);
    }
}

HeardAwayScope::~HeardAwayScope() { std::memcpy(gates_, saved_, sizeof saved_); }
