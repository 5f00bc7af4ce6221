#pragma once
// What the tests of group 6 (the phase, AGC and stereo pages) share: a
// parameter set built over a fresh processing instance, the passes that apply
// the pages' rules, the marks a pass leaves on a stretch of the tree, and the
// sections of a saved file.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include "InstanceSet.h"
#include "SettingsText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace group6 {

struct Fixture : paramtest::InstanceSet {
    using InstanceSet::InstanceSet;
    bool visible(int id) { return param(id) != nullptr && param(id)->visible; }
    bool shown(int id) { return param(id) != nullptr && param(id)->listed; }
    void put(int id, double v) { setParamNumber(param(id), v); }
    std::string text(int id) { return param(id)->getViewText(0, 0); }
    float factor(int id) { return dynamic_cast<PFloat*>(param(id))->unitFactor; }
    ProcessingSettings& staged() { return *common->processingSettings; }
};

/// The three passes that apply the pages' rules, by name.
inline std::vector<std::pair<const char*, std::function<void(Fixture&)>>> rulePasses() {
    return {{"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
            {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
            {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
}

/// Clears every mark and the queued flag of the elements at tree positions
/// `first` .. `last`.
inline void clearMarks(ParSet& set, int first, int last) {
    for (int i = first; i <= last; ++i) {
        Param* p = set.ordered()[static_cast<std::size_t>(i)];
        p->valueChanged.fill(0);
        p->stateChanged.fill(0);
        p->visibilityChanged.fill(0);
        p->queued = false;
    }
}

/// The first element of positions `first` .. `last` that carries a mark or
/// is queued ("" when none).
inline std::string firstMarked(ParSet& set, int first, int last) {
    for (int i = first; i <= last; ++i) {
        Param* p = set.ordered()[static_cast<std::size_t>(i)];
        for (int v = 0; v < kViewCount; ++v)
            if (p->valueChanged[v] || p->stateChanged[v] || p->visibilityChanged[v])
                return std::to_string(p->id) + " view " + std::to_string(v);
        if (p->queued)
            return std::to_string(p->id) + " queued";
    }
    return "";
}

/// The current AGC's band behaviour and bands pages as the settings and
/// dependents row lists give them (group positions 420 to 526).
inline std::vector<int> agc2BandPagesRowLists() {
    std::vector<int> v = {12351, 12352, 6654, 6657, 6658, 6659, 6660, 6651,
                          6655,  4874,  4875, 4882, 4883, 6652};
    for (int b = 2; b < 4; ++b)
        v.insert(v.end(), {7425 + b, 7429 + b, 7433 + b, 7437 + b, 7441 + b, b == 2 ? 6653 : 7424});
    v.insert(v.end(), {11494, 13938, 13939, 14240, 14241, 6665, 6666, 6667, 6668, 8255, 6669, 6670,
                       6867,  8011,  7734,  7740,  7746,  14493, 14236, 14237, 4116, 6587, 6588,
                       6589,  8256,  4888,  6868,  8012,  7735,  7741,  7747});
    for (int b = 2; b < 4; ++b)
        v.insert(v.end(), {7445 + b, 7449 + b, 7453 + b, 7457 + b, 8255 + b, 7461 + b, 7465 + b,
                           8011 + b, 7734 + b, 7740 + b, 7746 + b});
    v.insert(v.end(), {11486, 11489, 14163, 12023, 12024, 6661, 14223, 14224});
    const int frequency[] = {6642, 6643, 6644, 7412};
    const int left[] = {-1, 6646, 6647, 7415};
    const int right[] = {6648, 6649, 6650, -1};
    const int flat[] = {6662, 6663, 6664, 7421};
    for (int k = 0; k < 4; ++k) {
        v.insert(v.end(), {frequency[k], 13504 + k});
        if (left[k] >= 0)
            v.push_back(left[k]);
        if (right[k] >= 0)
            v.push_back(right[k]);
        v.push_back(flat[k]);
    }
    v.insert(v.end(), {11490, 11491});
    return v;
}

/// The legacy AGC's general page and the pre-AGC page as the settings row
/// lists give them (group positions 527 to 550).
inline std::vector<int> agcGeneralAndPreRowLists() {
    return {10213, 10059, 330, 274, 10060, 432, 433, 10135, 444, 10137, 431, 10138, 350,
            338,   11244, 11245, 5218, 5220, 11246, 5221, 11247, 5222, 11248, 5223};
}

/// The legacy AGC's bands and band links pages, the side-chain page, the
/// Power Bass page and the bass AGC page as the row lists give them (group
/// positions 551 to 636).
inline std::vector<int> legacyAgcPagesRowLists() {
    std::vector<int> v = {10214, 10139, 10140, 13940, 29,    31,    256,   13941, 30,   32,
                          378,   13942, 10610, 2593,  2594,  10215, 10061, 277,   339,  10062,
                          255,   270,   291,   271,   10479, 1548,  11146, 1547,  4915, 11155,
                          6716};
    for (int b = 0; b < 6; ++b)
        v.insert(v.end(), {4916 + b, 4926 + b, 4936 + b});
    v.insert(v.end(), {4946,  4948,  4950, 4947, 4949, 4951, 6756,  6757,  6758,  10633,
                       10634, 2728,  2745, 2747, 2731, 2729, 2730,  2754,  2732,  10640,
                       2748,  2749,  2750, 2751, 2752, 2753, 10217, 10141, 340,   10142,
                       341,   10278, 13943, 10143, 342, 343, 344});
    return v;
}

/// The page's elements as the settings, visibility and dependents row lists
/// give them (group positions 637 to 740).
inline std::vector<int> postAgcCompressorRowLists() {
    return {
        // General settings, quick adjust and levels.
        10452, 10454, 1260, 1261, 4051, 3709, 13947, 13948, 13949, 13950, 13951, 13952, 13953,
        13954, 10506, 1885, 10456, 10849, 13944, 10455, 13945, 1262, 4651, 1267,
        // Attack and limit.
        10844, 1265, 3710, 3786, 3711, 3712, 3713, 2456, 2733, 7106, 10845, 1268, 3714, 2505, 2701,
        3715, 4557,
        // Release and release gate.
        10846, 1264, 3716, 3787, 3717, 3718, 3719, 3720, 1533, 2457, 2493, 2716, 10847, 8019, 3721,
        3722, 1266,
        // Dynamic attack and release, detection.
        11813, 6932, 6994, 6995, 7023, 7024, 10848, 1532, 3723, 1270, 1271, 4147, 1531, 3724, 3725,
        6594, 1877,
        // Ratio, non-standard groups, tweaks and the side-chain page.
        11148, 13946, 1263, 4125, 4891, 5230, 4624, 4961, 4020, 1269, 4602, 10490, 1808, 1809, 1854,
        1850, 1851, 10457, 1272, 1273, 10624, 2613, 2614, 2615, 2616, 10459, 10458, 1274, 1275};
}

/// The stereo overview, azimuth correction, stereo boost and stereo image
/// pages as the settings and dependents row lists give them (group positions
/// 741 to 815): 17, 19, 11 and 28 elements.
inline std::vector<int> stereoPagesRowLists() {
    return {10218, 14,    11041, 4100,  11184, 11186, 10267, 10268, 14118, 10269, 14117, 10679,
            14119, 11740, 11185, 11187, 12220, // overview
            10219, 10145, 225,   13436, 17,    18,    10254, 12227, 13388, 8189,  8191,  8192,
            11750, 13389, 6864,  13391, 13402, 8190,  4099, // azimuth correction
            10221, 10147, 227,   242,   231,   228,   229,   230,   10273, 10650, 10651, // boost
            10222, 12228, 10148, 226,   15,    14077, 14078, 14079, 14080, 14081, 16,    23,
            19,    10274, 10652, 10653, 22,    10275, 10654, 10655, 21,    20,    24,    13936,
            8252,  14300, 8253,  8254}; // image
}

/// The stereo delay page as the row lists give it (group positions 816 to
/// 855).
inline std::vector<int> stereoDelayRowLists() {
    return {10670, 10671, 2800, 2801, 4101, 12342, 2803, 2802, 2804, 2805,
            2806,  7399,  14082, 10672, 10673, 10674, 10676, 2813, 2814, 2815,
            2816,  2817,  10678, 2826, 2828,  2831,  2832,  2822, 2823, 2824,
            2821,  2825,  10675, 2808, 2809,  2812,  2810,  2811, 2807, 2820};
}

/// The fake stereo page, the group's last (group positions 921 to 927).
inline std::vector<int> fakeStereoRowLists() {
    return {10220, 10146, 543, 14214, 97, 13566, 13567};
}

/// The stereo L-R reverb page with its equaliser as the settings row list
/// gives it (group positions 856 to 920).
inline std::vector<int> stereoReverbRowLists() {
    std::vector<int> v = {11734, 11735, 6761, 13550, 13551, 13552, 14086, 6762,  8055,
                          6819,  6820,  12221, 12223, 12224, 12225, 11736, 6764, 6765,
                          6766,  6767,  6768, 6769,  6770,  6771,  6772,  6773, 13553,
                          6763,  6774,  6775, 6778,  11739, 6777,  6779,  12222, 13565,
                          12226, 11738};
    for (int k = 0; k < 6; ++k)
        v.insert(v.end(), {6780 + k, 6790 + k, 6800 + k});
    for (int id = 6810; id <= 6818; ++id)
        v.push_back(id);
    return v;
}

using paramtest::sectionOf;
using paramtest::slurp;

} // namespace group6
