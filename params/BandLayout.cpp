/*
 * Derives the factory defaults of the band-split sections from their band counts. spreadCrossovers
 * reads the count, takes the frequencies from the built-in rows or from the current parameter
 * values, and stores frequency defaults for all nine slots, used or not. Only when loading the
 * built-in rows does it also restore parameters. Identifiers are resolved for the first band alone
 * and later bands are reached by adding the slot number, so the parameters of a group need
 * consecutive ids in band order.
 */
#include "params/BandLayout.h"

#include <algorithm>
#include <cmath>

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/ValueParam.h"
#include "params/options/StartupFlags.h"

namespace {

struct SectionIds {
    const char* bands;
    const char* firstFrequency;
    const char* firstRmsBlockSize;
    const char* firstAttackDistortion;
};

constexpr SectionIds kSections[kBandSections] = {
    {"PARAM_Multiband3_Bands", "PARAM_Multiband3_Freq_band0", "PARAM_Multiband3_RMS_block_size_band0",
     "PARAM_Multiband3_limiter_attack_distortion_band0"},
    {"PARAM_MULTIBAND3_MIC_Bands", "PARAM_MULTIBAND3_MIC_Freq_band0", nullptr, nullptr},
    {"PARAM_Multiband5_Bands", "PARAM_Multiband5_Freq_band0", nullptr, nullptr},
    {"PARAM_NATURALDYNAMICS_Bands", "PARAM_NATURALDYNAMICS_Freq_band0", nullptr, nullptr},
    {"PARAM_NCME_Bands", "PARAM_NCME_Freq_band0", nullptr, nullptr},
    {"PARAM_NCME_BASS_Bands", "PARAM_NCME_BASS_Freq_band0", nullptr, nullptr},
};

/// Default rows by band count (first N used; the trailing 15,000 is not).
constexpr float kRows[9][10] = {
    {50, 15000},
    {50, 860, 15000},
    {50, 335, 2240, 15000},
    {50, 208, 864, 3600, 15000},
    {51, 158, 492, 1536, 4800, 15000},
    {50, 129, 334, 864, 2237, 5792, 15000},
    {50, 113, 255, 575, 1300, 2937, 6538, 15000},
    {49, 99, 203, 415, 850, 1742, 3570, 7318, 15000},
    {40, 90, 190, 375, 750, 1500, 3000, 6000, 11000, 15000},
};
constexpr float kNaturalDynamics8[10] = {26, 59, 131, 296, 677, 1575, 3471, 7388, 15000};
constexpr float kNcme4[10] = {68, 350, 1410, 4530, 15000};
constexpr float kNcmeBass2[10] = {60, 100, 15000};

constexpr int kSlots = 9;


/// Stores a new factory default (marking every view) when it differs.
void setDefault(ParSet& set, int id, float value) {
    // Handles float and integer parameters; a missing one, or one of another type, is left alone.
    // Integers drop the fraction, so 28.3 is stored as 28.
    Param* p = set.param(id);
    if (auto* f = dynamic_cast<ValueParam<float>*>(p)) {
        if (!f->equals(f->defaultValue, value)) {
            f->assign(&f->defaultValue, value);
            f->markChanged(kAllViews);
        }
    } else if (auto* i = dynamic_cast<ValueParam<long long>*>(p)) {
        const auto whole = static_cast<long long>(value);
        if (!i->equals(i->defaultValue, whole)) {
            i->assign(&i->defaultValue, whole);
            i->markChanged(kAllViews);
        }
    }
}

void restore(ParSet& set, int id) {
    if (Param* p = set.param(id))
        p->restoreStoredValue(0, false);
}

float currentFloat(ParSet& set, int id) {
    Param* p = set.param(id);
    if (auto* f = dynamic_cast<ValueParam<float>*>(p))
        return f->getValue(5);
    if (auto* i = dynamic_cast<ValueParam<long long>*>(p))
        return static_cast<float>(i->getValue(5));
    return 0.0f;
}

int bandCount(ParSet& set, int id) {
    Param* p = set.param(id);
    if (auto* e = dynamic_cast<ValueParam<int>*>(p))
        return e->getValue(5);
    if (auto* i = dynamic_cast<ValueParam<long long>*>(p))
        return static_cast<int>(i->getValue(5));
    return 1;
}

} // namespace

const float* defaultBandFrequencies(unsigned section, int bands) {
    bands = std::clamp(bands, 1, 9);
    // A special row applies only to its exact band count: section 5 with 2 bands gets 60 and 100
    // instead of 50 and 860. Only the first `bands` entries of the result belong to the layout.
    if (section == 3 && bands == 8)
        return kNaturalDynamics8;
    if ((section == 4 || section == 5) && bands == 4)
        return kNcme4;
    if (section == 5 && bands == 2)
        return kNcmeBass2;
    return kRows[bands - 1];
}

void spreadCrossovers(ParSet& set, unsigned section, bool loadDefaults, bool keepFrequencies) {
    if (section >= static_cast<unsigned>(kBandSections))
        return;
    const SectionIds& ids = kSections[section];
    const auto resolve = [&set](const char* identifier) { return identifier != nullptr ? set.idOf(identifier) : -1; };
    const int bandsId = resolve(ids.bands);
    const int freq0 = resolve(ids.firstFrequency);
    if (bandsId < 0 || freq0 < 0)
        return;
    const int rms0 = resolve(ids.firstRmsBlockSize);
    const int att0 = resolve(ids.firstAttackDistortion);
    // Counts outside the option lists (an old file, 10) use the nearest row.
    const int n = std::clamp(std::min(bandCount(set, bandsId), 10), 1, kSlots);

    float f[10] = {};
    float lo;
    float hi;
    if (loadDefaults) {
        const float* row = defaultBandFrequencies(section, n);
        for (int i = 0; i < n; ++i)
            f[i] = row[i];
        lo = 50.0f;
        hi = 15000.0f;
    } else {
        // The present frequencies become the new defaults. All are read before the loop below
        // stores anything.
        for (int i = 0; i < n; ++i)
            f[i] = currentFloat(set, freq0 + i);
        lo = f[0];
        hi = f[n - 1];
    }
    // The average ratio between neighbouring bands: five bands with built-in defaults give
    // 300^(1/4), about 4.16. The lower limits keep the divisions defined when a missing parameter
    // reads as 0.
    const float ratio = std::pow(hi / std::max(1.0f, lo), 1.0f / static_cast<float>(std::max(n - 1, 1)));
    const float step = (24000.0f - hi) / static_cast<float>(std::max(10 - n, 1));
    const float q = 1.0f / std::max(ratio, 0.00001f);

    float x = 0.0f;
    for (int k = 0; k < kSlots; ++k) {
        // Unused slots climb evenly from the last used frequency: with five default bands the step
        // is 1800, so slots 5 to 8 get 6600, 8400, 10200 and 12000.
        x = k < n ? f[k] : x + step;
        setDefault(set, freq0 + k, x);
        // The block size falls as frequency rises. With five default bands, 158 gives about 28.3,
        // while 51 would give 83.6 and is cut to 40.
        if (section == 0 && rms0 >= 0)
            setDefault(set, rms0 + k, std::min(1000.0f / std::max(x * q, 0.00001f) + 2.0f, 40.0f));
        if (section == 0 && att0 >= 0 && k < n) {
            const float cap = k == 0 ? 0.05f : 0.04f;
            // A frequency of 158 gives about 0.0099, while 4800 would give 0.3 and is capped at
            // 0.04. Slots beyond the band count keep their earlier default.
            setDefault(set, att0 + k, std::max(std::min(f[k] * 0.0000625f, cap), 0.002f));
        }
        if (loadDefaults) {
            // Has to come after setDefault, so that the parameter goes back to the new default and
            // not the previous one.
            if (!keepFrequencies)
                restore(set, freq0 + k);
            if (section == 0) {
                if (rms0 >= 0)
                    restore(set, rms0 + k);
                if (att0 >= 0)
                    restore(set, att0 + k);
            }
        }
    }
}

void initBandLayout(ParSet& set, bool loadDefaults) {
    static constexpr unsigned kOrder[] = {0, 2, 1, 3, 4, 5};
    for (unsigned section : kOrder) {
        if (section == 1 && microphoneChainEnabled.load() == 0)
            continue;
        spreadCrossovers(set, section, loadDefaults, false);
    }
    // Requested once, after all sections have their new defaults, and skipped for a set without an
    // instance.
    if (set.instance != nullptr)
        set.instance->requestStartupRestart();
}

