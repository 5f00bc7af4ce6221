/*
 * Builds, copies, presets and frees the settings of a nine-band multiband processor.
 * Initialisation stores the construction values first, then creates the common records and the
 * band compressors prepared with them, and ends by writing the defaults, which read those stored
 * values back. The defaults go on in layers: general values, band records, a band layout, the
 * remaining fields and, for one flag, a preset over all of it. The microphone preset is a further
 * layer, so it has to be applied after the defaults. Band pointers may be null throughout, and
 * each write through one is guarded.
 */
#include "dsp/Multiband3Settings.h"
#include "dsp/RecordFields.h"

#include "platform/AlignedAlloc.h"

#include <new>

using settings::assign;
using settings::fill;

namespace {

constexpr int kBands = Multiband3Settings::kBands;

/// A band record built (or rebuilt) in place: the existing storage is kept,
/// missing storage is allocated 64-byte aligned. Null when that fails (the
/// allocator has printed the message).
template <typename T> T* buildRecord(T* existing) {
    // Reusing the storage keeps a record's address the same across a repeated init, so a band
    // compressor's pointer to its common record does not change.
    void* p = existing ? static_cast<void*>(existing) : platform::alignedAlloc(sizeof(T));
    return p ? new (p) T() : nullptr;
}

// The pointer is taken by reference and set to null after the free, so a repeated call does
// nothing and the null checks elsewhere see the record as gone.
template <typename T> void freeRecord(T*& p) {
    if (p) {
        p->~T();
        platform::alignedFree(p);
        p = nullptr;
    }
}

/// The band-layout presets: bandCount and the crossover frequencies (Hz).
struct Layout {
    int bands;
    // Holds all nine values even when `bands` is smaller, because the whole array is copied.
    // Entries an initialiser leaves out are zero, as in kOneBand from the third on.
    float crossovers[kBands];
};
constexpr Layout kOneBand{1, {30, 2000}};
constexpr Layout kSevenBands{7, {40, 130, 330, 860, 2240, 5800, 15000, 20000, 22000}};
constexpr Layout kFiveBands{5, {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000}};
constexpr Layout kThreeBandsF{3, {59, 96, 250, 500, 750, 1000, 1250, 1500, 1750}};
constexpr Layout kFiveBandsE{5, {68, 350, 1410, 4530, 10000, 12000, 15000, 20000, 22000}};
constexpr Layout kNineBandsNd{9, {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765}};
constexpr Layout kMicrophone{4, {52, 355, 1160, 8800, 15000, 16000, 17000, 18000, 19000}};

/// The ND preset's values of each band's first-generation record.
struct NdBand {
    float steadinessOffset, directGainDepth;
    float riseOffset, windowSeconds, spreadFactor, backwardSlopeDb;
    float forwardSlopeDb, baseReduction;
    float lookaheadMs;
};
// Rows run from the lowest band to the highest, and values are matched to NdBand's members by
// position, so reordering the members would silently reassign the numbers. Lookahead, for example,
// falls from 4.0 in band 0 to 0.5 in band 8.
constexpr NdBand kNdBands[kBands] = {
    {0.2f, 0.88f, 0.0f, 0.0157f, 2.5f, 0.15f, 0.01f, 0.15f, 4.0f},
    {0.2f, 0.88f, 0.0f, 0.0078f, 2.6f, 0.3f, 0.02f, 0.15f, 3.0f},
    {0.2f, 0.88f, 0.0f, 0.0062f, 2.7f, 0.4f, 0.03f, 0.13f, 2.5f},
    {0.2f, 0.88f, 0.0f, 0.0044f, 2.5f, 0.5f, 0.04f, 0.1f, 2.0f},
    {0.2f, 0.88f, 0.0f, 0.004f, 2.4f, 0.6f, 0.05f, 0.1f, 1.5f},
    {0.2f, 0.86f, 0.0f, 0.0032f, 2.3f, 0.7f, 0.06f, 0.1f, 1.2f},
    {0.2f, 0.84f, 0.0f, 0.0028f, 2.1f, 0.8f, 0.07f, 0.13f, 0.9f},
    {0.2f, 0.82f, 0.0f, 0.0024f, 1.9f, 0.85f, 0.08f, 0.33f, 0.7f},
    {0.2f, 0.80f, 0.0f, 0.0018f, 1.7f, 0.9f, 0.09f, 0.5f, 0.5f},
};

} // namespace

bool Multiband3Settings::init(bool ndFlag, int firstInt, int kinds, bool sevenBandFlag, bool eFlag,
                              bool fFlag, bool gFlag) {
    // Must be stored before setDefaults runs below, since that takes its flags and kinds from here
    // and not from the arguments.
    construction = {ndFlag, firstInt, kinds, sevenBandFlag, eFlag, fFlag, gFlag};
    const bool nd = ndFlag, e = eFlag, g = gFlag;
    engineMode = firstInt;

    bool ok = true;
    for (int b = 0; b < kBands; ++b) {
        // The common records come first because the band compressors' prepare calls receive their
        // addresses. A failure only clears `ok`; the loop goes on, so the other bands are still
        // built.
        commonBands[b] = buildRecord(commonBands[b]);
        ok = ok && commonBands[b];
    }
    for (int b = 0; b < kBands; ++b) {
        if ((kinds & 1) == 0) {
            // Reached when the record is initialised again with kinds that lack bit 0; on a first
            // init the pointer is null and nothing happens.
            freeRecord(compressorBands[b]);
            continue;
        }
        compressorBands[b] = buildRecord(compressorBands[b]);
        if (!compressorBands[b]) {
            ok = false;
            continue;
        }
        compressorBands[b]->prepare(commonBands[b], nd ? -1 : 2, nd);
        compressorBands[b]->setDefaults();
    }
    for (int b = 0; b < kBands; ++b) {
        if ((kinds & 2) == 0) {
            freeRecord(compressor2Bands[b]);
            continue;
        }
        compressor2Bands[b] = buildRecord(compressor2Bands[b]);
        if (!compressor2Bands[b]) {
            ok = false;
            continue;
        }
        // The e and g flags become three exclusive cases: e alone sets the second argument, g
        // alone the third, both together only the last. With neither, all are false.
        compressor2Bands[b]->prepare(commonBands[b], e && !g, g && !e, false, e && g);
        compressor2Bands[b]->setDefaults();
    }
    setDefaults();
    return ok;
}

// With kinds 3, both compressors of a band end up pointing at the same common record, the target's
// own.
Multiband3BandRecords& Multiband3BandRecords::operator=(const Multiband3BandRecords& from) {
    if (this == &from)
        return *this;
    for (int b = 0; b < kBands; ++b) {
        CompressorCommonSettings* common = commonBands[b];
        if (common && from.commonBands[b])
            *common = *from.commonBands[b];
        if (compressorBands[b] && from.compressorBands[b]) {
            *compressorBands[b] = *from.compressorBands[b];
            // The value copy above also brought over the source's pointer. Without this line the
            // target would read the other owner's common record, and would be left dangling once
            // that owner released it.
            compressorBands[b]->params = common;
        }
        if (compressor2Bands[b] && from.compressor2Bands[b]) {
            *compressor2Bands[b] = *from.compressor2Bands[b];
            compressor2Bands[b]->common = common;
        }
    }
    return *this;
}

bool Multiband3Settings::complete() const {
    for (int b = 0; b < kBands; ++b) {
        // The common record is required whatever the kinds. With kinds 2, for example, a null
        // compressorBands entry still counts as complete.
        if (!commonBands[b] || ((construction.kinds & 1) && !compressorBands[b]) ||
            ((construction.kinds & 2) && !compressor2Bands[b])) {
            return false;
        }
    }
    return true;
}

void Multiband3Settings::release() {
    for (int b = 0; b < kBands; ++b) {
        // The compressors go before the common record they point to.
        freeRecord(compressor2Bands[b]);
        freeRecord(compressorBands[b]);
        freeRecord(commonBands[b]);
    }
}

void Multiband3Settings::setDefaults() {
    const bool first = (construction.kinds & 1) != 0;
    const bool second = (construction.kinds & 2) != 0;
    const bool nd = construction.nd, e = construction.e, f = construction.f, g = construction.g;

    // 1
    fill(crossoverFrequencies, 0.0f);
    bandOneGainSpan = 1;
    enabled = difference = slopeRelativeToSpacing = false;
    bandCoupling = false;
    // Bit 1 of the kinds overrides firstInt: kinds 3 with firstInt 1, as in the main record, gives
    // mode 2.
    engineMode = second ? 2 : construction.firstInt;

    // 2: the band compressors
    for (int b = 0; b < kBands; ++b) {
        if (first && compressorBands[b]) {
            compressorBands[b]->setDefaults();
        }
        if (second && compressor2Bands[b]) {
            compressor2Bands[b]->setDefaults();
        }
    }
    // Has to follow the loop above, whose setDefaults calls would otherwise come after these three
    // lookahead values.
    if (second) {
        const float firstValues[3] = {16.0f, 8.0f, 6.0f};
        for (int b = 0; b < 3; ++b) {
            if (compressor2Bands[b]) {
                compressor2Bands[b]->lookaheadMs = firstValues[b];
            }
        }
    }

    // 3: the band layout, the first that applies
    auto compressor2Common = [&](int b) -> CompressorCommonSettings* {
        // Yields null when the kinds lack bit 1 or the band has no record, so the layout branches
        // below need only one check.
        return second && compressor2Bands[b] ? compressor2Bands[b]->common : nullptr;
    };
    // Stays in force when e is set without f, g or sevenBand; that last branch changes only
    // thresholds. The order of the tests matters: g wins over all other flags, and sevenBand over
    // e and f.
    const Layout* layout = &kFiveBandsE;
    if (g) {
        layout = &kOneBand;
    } else if (construction.sevenBand) {
        layout = &kSevenBands;
        for (int b = 0; b < kBands; ++b) {
            if (CompressorCommonSettings* c = compressor2Common(b)) {
                c->detectorMix = 1.0f;
                c->ratio = 1000.0f;
                c->channelLink = 1.0f;
                c->attackTimeScale = 0.6f;
                c->releaseTimeScale = 1.875f;
                // The two lowest bands get longer time scales in proportion: band 0 three times
                // the common values (0.6 to 1.8, 1.875 to 5.625), band 1 twice (1.2 and 3.75).
                if (b == 0) {
                    c->attackTimeScale = 1.8f;
                    c->releaseTimeScale = 5.625f;
                } else if (b == 1) {
                    c->attackTimeScale = 1.2f;
                    c->releaseTimeScale = 3.75f;
                }
            }
        }
    } else if (!e) {
        layout = &kFiveBands;
    } else if (f) {
        layout = &kThreeBandsF;
        const float c8[2] = {33140.0f, 32768.0f};
        for (int b = 0; b < 2; ++b) {
            if (CompressorCommonSettings* c = compressor2Common(b)) {
                c->threshold = c8[b];
            }
        }
    } else {
        const float c8[5] = {33140.0f, 32768.0f, 27260.0f, 14980.0f, 8520.0f};
        for (int b = 0; b < 5; ++b) {
            if (CompressorCommonSettings* c = compressor2Common(b)) {
                c->threshold = c8[b];
            }
        }
    }
    bandCount = layout->bands;
    assign(crossoverFrequencies, layout->crossovers);

    // 4: the remaining fields
    curveScale = e ? 16384.0f : 1.0f;
    drive = 1.0f;
    amplification = e ? 0.000244140625f : 1.0f; // 1/4096
    curveSharpening = (e || g) ? 0.0f : nd ? 0.44f : 0.54f;
    // The slopes are 6 dB per octave only for g without e, and 12 otherwise.
    fill(steepnessLeft, (!e && g) ? 6.0f : 12.0f);
    fill(steepnessRight, (!e && g) ? 6.0f : 12.0f);
    fill(monitor, false);
    attackMultiplier = 1.0f;
    releaseMultiplier = e ? 1000.0f : 1.0f;
    totalMultiplier = inputGainFactor = releaseHoldMultiplier = 1.0f;
    fill(tiltGains, 1.0f);
    // Zero for g turns automatic coupling off, as it runs only above 0.
    couplingDecay = g ? 0.0f : nd ? 0.2f : 0.4f;
    onlyPullDown = false;
    linkMethod = false;
    loosenLowest = loosenHighest = 0.71f;
    lowLinkAmount = g ? 2.81f : 0.0f;
    lowLinkVoiceFactor = g ? 1.0f : 0.0f;
    lowLink2Amount = highLink2Amount = highLinkAmount = 0.0f;
    // These limits are the off values, so anyRatioLimit returns false until a setting moves one of
    // them.
    fill(ratioLimitLow, 0.25f);
    fill(ratioLimitHigh, 4.0f);
    flatResponse = e;
    fill(flatSlopeFactor, e ? 0.7f : 0.75f);
    flatSlopeLimit = true;
    rmsSize = 20;
    // The identity matrix: each band gives weight 1 to itself and 0 to the others, so a row
    // switched from automatic starts without coupling.
    for (int r = 0; r < kBands; ++r) {
        for (int c = 0; c < kBands; ++c) {
            couplingMatrix[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
    fill(couplingRowAutomatic, true);
    fill(couplingRowNormalise, true);
    item29[0] = e ? 0.0f : 4.0f;
    item29[1] = 0.0f;
    item29[2] = (!e && !g) ? 512.0f : 0.0f;
    immediateAttack = true;
    fill(couplingAmount, 3.0f);
    bandCoupling = false;
    fill(normaliseAmount, 0.5f);
    assign(gainFloorDb, {-1.5f, -0.5f, -0.5f, -1.0f, -2.0f, -4.0f, -4.0f, -4.0f, -4.0f});
    fill(maxBoostDb, 8.0f);
    // On speech the bass equaliser (construction flag f) lowers all its
    // bands alike by one weight, the auto equaliser each band by its own.
    fill(gateVoiceWeight, f ? 0.0f : 1.0f);
    // Together with the line above: e without f gives 1 per band and 0 for all, e with f gives 0
    // and 1, and without e or f both are 1.
    voiceWeightAllBands = (e && !f) ? 0.0f : 1.0f;
    engineVoiceScale = 0.0f;
    suddenJumpProtection = true;
    singleBandFlag = true;
    legacyMode = false;
    lowCpu = true;
    fill(bandGains, 0.71f);
    fill(gateThreshold, 0.016f);
    fill(gateRecoveryRate, 1.0f);
    fill(gateRiseRate, 0.5f);
    secondDetector = e;
    noGainFeedback = false;
    hideMedian = false;

    // 5: the ND preset
    if (!nd) {
        return;
    }
    // Replaces the layout chosen in step 3, so the nd flag decides the band count whatever the
    // other flags say.
    bandCount = kNineBandsNd.bands;
    engineVoiceScale = 1.0f;
    loosenLowest = loosenHighest = 0.61f;
    assign(crossoverFrequencies, kNineBandsNd.crossovers);
    for (int b = 0; b < kBands; ++b) {
        if (first && compressorBands[b]) {
            CompressorSettings& r = *compressorBands[b];
            const NdBand& v = kNdBands[b];
            r.steadinessOffset = v.steadinessOffset;
            r.directGainDepth = v.directGainDepth;
            r.riseOffset = v.riseOffset;
            r.windowSeconds = v.windowSeconds;
            r.spreadFactor = v.spreadFactor;
            r.backwardSlopeDb = v.backwardSlopeDb;
            r.forwardSlopeDb = v.forwardSlopeDb;
            r.baseReduction = v.baseReduction;
            r.lookaheadMs = v.lookaheadMs;
        }
        // Separate from the block above because the common record exists independently of the
        // first-generation one.
        if (commonBands[b]) {
            commonBands[b]->channelLink = 0.0f;
            commonBands[b]->mode = 0;
        }
    }
}

// Calling setDefaults or init afterwards undoes the fields set here that those also write, such as
// the band count and `drive`.
void Multiband3Settings::applyMicrophonePreset() {
    bandCount = kMicrophone.bands;
    assign(crossoverFrequencies, kMicrophone.crossovers);
    const float c16[4] = {35000.0f, 46000.0f, 46000.0f, 48000.0f};
    fill(steepnessLeft, 12.0f);
    fill(steepnessRight, 12.0f);
    for (int b = 0; b < kBands; ++b) {
        Compressor2Settings* r = compressor2Bands[b];
        if (!r) {
            continue;
        }
        r->altCurve = true;
        if (CompressorCommonSettings* c = r->common) {
            // c16 has four entries, one per band in use. Bands 4 to 8 keep their detectorLimit but
            // still take the common values below.
            if (b < 4) {
                c->detectorLimit = c16[b];
            }
            c->mode = 9;
            c->ratio = 1000.0f;
            c->threshold = 8192.0f;
            c->driveDb = 10.0f;
            c->attackTimeScale = 4.0f;
            c->releaseTimeScale = 500.0f;
        }
    }
    if (compressor2Bands[3]) {
        compressor2Bands[3]->levelScale = 2.0f;
    }
    curveScale = 1.0f;
    drive = 3.0f;
    // Switches automatic coupling off, replacing the 0.4 that the defaults give when neither g nor
    // nd is set.
    couplingDecay = 0.0f;
}
