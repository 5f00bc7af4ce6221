/*
 * Maps an AGC parameter or page id to the number that decides at which settings level it appears:
 * 0 to 4 for ordinary entries, 100 for entries kept out of the level-based tree. Elements of a
 * per-band family are judged by the family's base id alone, so the bands of one family share one
 * level. Other ids first pass the check for the deprecated bass AGC and then go through one large
 * switch. Both switches have a default, so an id or base without a case still gets a level without
 * any error.
 */
#include "params/sync/AgcLevels.h"

#include "params/ParamIds.h"
#include "params/definitions/LegacyAgcDefinitions.h"

namespace agc_levels {

namespace {

/// The level of a current AGC band family's element (slots 2 and 3, the
/// four bands of the bands page), by its family's base id.
int familyLevelOf(std::int32_t base) {
    // The labels are base ids, meaning the id that slot 0 of the family has or would have. Where
    // the first named constant belongs to a later slot, the label subtracts that slot number:
    // PARAM_AGC2_downspeed2 is slot 2, so its family is matched at PARAM_AGC2_downspeed2 - 2. The
    // subtraction relies on the slots of a family having consecutive ids.
    switch (base) {
    case PARAM_AGC2_DualbandVol2 - 2:
    case PARAM_AGC2_monitor_band0:
    case PARAM_AGC2_Freq_band0:
        return 0;
    case PARAM_AGC2_downspeed2 - 2:
    case PARAM_AGC2_upspeed2 - 2:
    case PARAM_Dualband_Window_band2 - 2:
        return 1;
    case PARAM_AGC2_sudden_drop_protection_band0:
    // This family is named from band 1, so its base is one below that constant, while the
    // right-hand steepness next to it is named from band 0 and needs no offset.
    case PARAM_AGC2_steepness_left_band1 - 1:
    case PARAM_AGC2_steepness_right_band0:
    case PARAM_AGC2_wavessquaredvalue_band0:
        return 2;
    // Only the family route gives the band labels 100. The switch over single ids has no case for
    // PARAM_AGC2_Label_band0, so a caller has to pass the family base to keep these labels out of
    // the tree.
    case PARAM_AGC2_Label_band0:
        return 100;
    // A new family without a case lands here and gets 3, whereas a single id without a case gets 2
    // in levelOf.
    default:
        // The speed limits, the window speeds, the matrix threshold, the
        // linking and both link limits, the drop protection's threshold and
        // speed-up.
        return 3;
    }
}

} // namespace

// The order of the tests matters. A familyBase of 0 or more settles the result and id is then
// ignored; a negative value means that id stands alone. The bass AGC test comes before the switch,
// so an id it accepts gets 0 even if a case below lists it with another level.
int levelOf(std::int32_t id, std::int32_t familyBase) {
    if (familyBase >= 0)
        return familyLevelOf(familyBase);
    // The deprecated bass AGC's settings below its switch need no level
    // (its page needs level 2).
    if (legacy_agc::isBassAgcDetail(id))
        return 0;
    // An id may stand in one group only, because a duplicate case label does not compile. To
    // change a level, move the label to another group rather than adding it a second time.
    switch (id) {
    // Level 0: the page's main switches, band counts, levels and meters.
    case ID_OPEN_AGC:
    case PARAM_DualbandEnabled:
    case PARAM_Dualband_UseTwoBands:
    case PARAM_AGC2_UseTwoBands:
    case ID_OPEN_AGC2_SPEEDS3:
    case PARAM_DualbandDrive:
    case PARAM_DualbandVol1:
    case ID_OPEN_AGC2_OUT2:
    case ID_OPEN_AGC_OUT:
    case ID_Agc_OutBar_Bass:
    case ID_Agc_OutBar_High:
    case ID_Agc_OutBarX_Pre:
    case ID_Agc_OutBarX_1:
    case ID_Agc_OutBarX_2:
    case ID_OPEN_AGC2_SPEEDUP:
    case PARAM_AGC2_symmetric_release_threshold_autopow2:
    case ID_OPEN_AGC2_BAND_BEHAVIOR:
    case PARAM_AGC2BASS_DualbandVol0:
    // This id is also the base of the monitor family in familyLevelOf. Both routes return 0, and a
    // change to one has to be repeated in the other to keep them equal.
    case PARAM_AGC2_monitor_band0:
    case PARAM_AGC2BASS_DualbandVol1:
    case PARAM_AGC2_monitor_band1:
    case ID_OPEN_AGC2BASS_BEHAVIOR3:
    case ID_OPEN_AGCGATE:
    case PARAM_Agc_gating_no_preamp:
    case PARAM_Dualband_GatingLevel:
    case ID_OPEN_AGCSETT:
    case PARAM_agc_reduce_loud_freqs:
    case ID_OPEN_AGC_PRE:
    case PARAM_DualbandEnabled_PRE:
    case ID_OPEN_AGC2_SPEEDS3_PRE:
    case PARAM_DualbandVol1_PRE:
    case ID_OPEN_AGC_NOFBANDS:
    case ID_OPEN_AGC_BANDS:
    case PARAM_DualbandAtt1:
    case PARAM_DualbandDec1:
    case PARAM_Dualband_RemoveRemainingPeaksAbove:
    case PARAM_DualbandAtt2:
    case PARAM_DualbandDec2:
    case PARAM_Dualband_RemoveRemainingPeaksAbove2:
    case ID_OPEN_AGC_NEWSTYLE:
    case ID_OPEN_AGCSTEREO:
    case PARAM_Dualband_ChannelSeparation:
    case PARAM_Dualband_RemoveRemainingPeaksMono:
    case ID_OPEN_AGCMISC:
    case PARAM_Dualband_HighsRelativeVolume:
    case PARAM_Dualband_HighsMaxRelativeVolume:
    case PARAM_Agc_Dualband_LockBassToBand2Strength:
    case PARAM_Dualband_VeryHighsMaxRelativeVolume:
    case ID_OPEN_AGC2_SIDECHAIN:
    case PARAM_Dualband_peq_on:
    // Unlike the other ID_SUBLEVEL_ entries listed in this switch, which return 1, this one
    // returns 0, as do the switches for separate bass and high below it.
    case ID_SUBLEVEL_NEW_AGC_BASS:
    case ID_OPEN_NEW_AGC_BASS:
    case PARAM_Dualband_SeparateBass:
    case ID_OPEN_NEW_AGC_HIGH:
    case PARAM_Dualband_SeparateHigh:
    // The deprecated bass AGC (its page needs level 2).
    case ID_OPEN_BASSAGC:
    case PARAM_PreCompBass_on:
        return 0;
    // Level 1: the pages and the speeds.
    case ID_SUBLEVEL_AGC:
    case PARAM_DualbandHear:
    case ID_OPEN_AGC2_ATTACK3:
    case ID_OPEN_AGC2_SJP:
    case PARAM_AGC2_sudden_jump_protection_on:
    case ID_OPEN_AGC2_BEHAVIOR3:
    case PARAM_Dualband_Ratio:
    case PARAM_Dualband_RatioType:
    case PARAM_AGC2_ratio_progressive:
    case ID_SUBLEVEL_AGC2_BANDS_BEHAVIOR:
    case PARAM_AGC2BASS_downspeed:
    case PARAM_AGC2BASS_upspeed:
    case PARAM_AGC2_downspeed:
    case PARAM_AGC2_upspeed:
    case PARAM_AGC2BASS_Dualband_Window:
    case PARAM_Dualband_Window:
    case ID_SUBLEVEL_AGC2_BANDS:
    case ID_AGC2_MAIN_BANDS_GRAPH:
    case ID_AGC2_GRAPH:
    case ID_SUBLEVEL_AGC_BEHAVIOR:
    case ID_OPEN_AGCSPIKES:
    case PARAM_agc_rms_jump_threshold:
    case PARAM_agc_rms_jump_steepness:
    case ID_SUBLEVEL_AGC_PRE:
    case PARAM_DualbandHear_PRE:
    case ID_OPEN_AGC2_ATTACK3_PRE:
    case PARAM_AGC2_downspeed_PRE:
    // The _PRE release header is level 1, but its counterpart ID_OPEN_AGC2_RELEASE3 is level 3, so
    // the two stages do not mirror each other.
    case ID_OPEN_AGC2_RELEASE3_PRE:
    case PARAM_AGC2_upspeed_PRE:
    case ID_SUBLEVEL_AGC_BANDS:
    case PARAM_Dualband_SeparateBass_diff:
    case PARAM_Dualband_SeparateBass_agcbass_offset:
    case PARAM_Dualband_SeparateBass_agcbass_extra_loudness:
    case PARAM_Dualband_SeparateHigh_agchigh_offset:
    case PARAM_Dualband_SeparateHigh_agchigh_extra_loudness:
        return 1;
    // Level 3: the legacy matrix, the finer timing, the speed limits and
    // windows, the start-up settings and the Power Bass filters.
    case ID_OPEN_AGCMATRIX:
    case PARAM_multibandAgc_matrix:
    case PARAM_multibandAgc_matrix_reducestereo:
    case PARAM_multibandAgc_matrix_reducestereo_channelmix:
    case PARAM_multibandAgc_matrix_reducestereo_channelmix_max:
    case PARAM_AGC2_peak_mode_attack_speedup:
    // The tuning values of the sudden jump protection sit two levels above its switch,
    // PARAM_AGC2_sudden_jump_protection_on, which is level 1.
    case PARAM_AGC2_sudden_jump_minimum_detection_threshold:
    case PARAM_AGC2_sudden_jump_full_detection_threshold:
    case PARAM_AGC2_sudden_jump_level_boost:
    case ID_OPEN_AGC2_RELEASE3:
    case PARAM_AGC2_releaseHold_On:
    case PARAM_AGC2_release_hold:
    case PARAM_AGC2_max_gate_speed:
    case PARAM_AGC2_gate_speed:
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast:
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow:
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow:
    case PARAM_AGC2_rms_size:
    case PARAM_AGC2_max_release_speedup:
    case PARAM_AGC2_covfefe:
    case PARAM_AGC2_rms_allow_fast_s_db:
    case PARAM_AGC2BASS_attackSpeedThreshold:
    case PARAM_AGC2BASS_releaseSpeedThreshold:
    case PARAM_AGC2_attackSpeedThreshold:
    case PARAM_AGC2_releaseSpeedThreshold:
    case PARAM_AGC2BASS_window_inside_halflife:
    case PARAM_AGC2BASS_window_inside_maxup:
    case PARAM_AGC2BASS_window_inside_maxdown:
    case PARAM_AGC2BASS_matrix_threshold_relative_band0:
    case PARAM_AGC2BASS_channel_linking:
    // The drop protection's threshold and speed-up get 3 here by single id and 3 from the default
    // of familyLevelOf by base. The two places have to change together.
    case PARAM_AGC2_sdp_threshold_band0:
    case PARAM_AGC2_sdp_speedup_band0:
    case PARAM_AGC2_window_inside_halflife:
    case PARAM_AGC2_window_inside_maxup:
    case PARAM_AGC2_window_inside_maxdown:
    case PARAM_AGC2BASS_matrix_threshold_relative_band1:
    case PARAM_AGC2_channel_linking:
    case PARAM_AGC2BASS_link_max_all_high:
    case PARAM_AGC2BASS_link_min_all_high:
    case PARAM_AGC2_sdp_threshold_band1:
    case PARAM_AGC2_sdp_speedup_band1:
    case ID_OPEN_AGCSTART:
    case PARAM_agc_startup_input_level:
    case PARAM_Dualband_UpPush:
    // The separate bass settings are spread over the groups: the switch is 0, the offset and extra
    // loudness 1, the crossover frequency and steepness 3, and the aggressive side-chain mode 100.
    case PARAM_Dualband_SeparateBass_freq:
    case PARAM_Dualband_SeparateBass_freq_steepness:
    case PARAM_DualBand_SeparateBass_increase_release:
    case PARAM_Dualband_SeparateHigh_freq:
    case PARAM_Dualband_SeparateHigh_freq_steepness:
    case PARAM_DualBand_SeparateHigh_increase_release:
        return 3;
    // 4 is the highest ordinary level, and these two ids are the only ones that get it.
    case PARAM_AGC2_StartupLevel:
    case PARAM_AGC2_allow_SPEEDUP:
        return 4;
    // Never in the level-based tree: the layout locks, the layout's own
    // headers, labels, the curve and the hidden switches.
    case LOCK_AGC_BANDS:
    // These ids must be listed one by one, since an id left out would fall to the default and get
    // level 2. Similar names can differ: ID_Agc_OutBarX_1 and ID_Agc_OutBarX_2 return 0, while
    // ID_Agc_OutBarX_3 and ID_Agc_OutBarX_4 return 100.
    case LOCK_AGC_BANDS_S:
    case ID_OPEN_AGC2_LEVELS_ADVANCED:
    case ID_OPEN_AGC2_DYNAMICS:
    case ID_OPEN_AGC2_ATTACK:
    case ID_OPEN_AGC2_RELEASE:
    case ID_OPEN_AGC2_DYNAMIC_SLOWER:
    case ID_OPEN_AGC2_DYNAMIC_FASTER:
    case PARAM_DualbandDiff:
    case ID_WIDGET_METERS:
    case ID_OPEN_AGC2_SPEEDS3_MORE:
    case ID_OPEN_PAGE_AGC_STEREO:
    case ID_OPEN_AGC2_MATRIX_SETTINGS:
    case ID_OPEN_AGC2_BANDCONTROLS3:
    case ID_OPEN_AGC2_ATTACKRELEASE:
    case ID_OPEN_AGC2_LEVELS3:
    case ID_OPEN_AGC2_WINDOWS3:
    case ID_OPEN_AGC2_LINKING3:
    case ID_OPEN_AGC2_WB_LINKING3:
    case ID_OPEN_AGC2_GATE_SPEED:
    case ID_OPEN_AGC2_SJP_MORE:
    case ID_Agc_OutBarX_3:
    case ID_Agc_OutBarX_4:
    case ID_Agc_OutBar_S:
    case PARAM_AGC_Wideband_Display_Label:
    case ID_OPEN_AGC2_ATTACKSETTINGS3:
    case ID_OPEN_AGC2_HOLD3:
    case ID_OPEN_AGC2_GATE4:
    case ID_OPEN_AGC2_DETECTION_AND_BEHAVIOR:
    case ID_OPEN_AGC2_DETECTION4:
    case ID_OPEN_AGC2_RATIO:
    case ID_OPEN_AGC2_SPEEDUP_EXTRA:
    case ID_OPEN_AGC2_MORE_WINDOW_SETTINGS:
    case ID_OPEN_AGC2_SUDDEN_DROP_PROTECTION:
    case ID_PARAM_AGC2_SDP_THRESHOLD:
    case ID_PARAM_AGC2_SDP_SPEEDUP:
    case ID_OPEN_AGC2_WINDOW_INSIDE_HALFLIFE:
    case ID_OPEN_AGC2_WINDOW_INSIDE_MAXUP:
    case ID_OPEN_AGC2_WINDOW_INSIDE_MAXDOWN:
    case ID_AGC2_MAIN_BANDS_DETAILS1:
    case ID_AGC2_MAIN_BANDS_DETAILS2:
    case ID_AGC2_MAIN_BANDS_DETAILS3:
    case PARAM_AGC2_slope_left:
    case PARAM_AGC2_slope_right:
    case ID_OPEN_DUALBAND_REMOVEREMAININGPEAKS:
    case PARAM_DUALBAND_BANDLABEL12:
    case PARAM_DUALBAND_BANDLABEL3:
    case PARAM_Dualband_peq:
    case PARAM_Dualband_SeparateBass_aggressive_sc_mode:
    case PARAM_PreCompBass_BANDLABEL:
        return 100;
    // Ids that have nothing to do with the AGC end here too, so a result of 2 does not prove that
    // the id is known.
    default:
        // The type, speech, current matrix, gate, dynamics, detection and
        // compatibility settings, the links and drop protection, the
        // general page's BS412 items, the band links and side-chain pages.
        return 2;
    }
}

} // namespace agc_levels
