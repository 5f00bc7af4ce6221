#pragma once
// Display fields that the processing blocks publish for the meters.
//
// A block writes these while it processes, on its chain thread; once per
// display block DisplayHistories::update reads them on the audio worker
// without a lock, turns them into meter entries (BlockMeters.cpp) and sets
// the group's taken byte. A block that finds a taken byte set restarts the
// extreme the group keeps (minimum gain, peak) from the current value and
// clears the byte. A value and its taken byte may cross (the block publishes
// between the read and the taken store): the meter then misses at most one
// block's extreme.
//
// Every field is a single 32-bit (or smaller) value, held in a relaxed atomic
// so the two threads never race formally; there is no ordering between
// fields. The histogram totals are 64-bit lock-free atomics. The records
// start at the values a block shows while it does nothing (gains 1.0,
// levels 0), which is what a block publishes before its first call.
//
// A few records also mirror a settings value the update needs (marked
// "mirrored setting"); the block or the instance copies it in when the
// settings are published.

#include "dsp/Agc.h"
#include "dsp/AgcMultiband.h"
#include "dsp/BassClipper.h"
#include "dsp/Clip.h"
#include "dsp/ZiduVoVizaVeru.h"
#include "dsp/Compressor.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "dsp/VoiceDetection.h"
#include "dsp/Compressor2Display.h"
#include "dsp/Multiband2.h"
#include "dsp/Multiband3.h"
#include "dsp/DisplayValue.h"
#include "dsp/FmHiss.h"
#include "dsp/Stereo.h"
#include "dsp/StereoDelay.h"

#include <atomic>
#include <cstdint>

namespace chain {

using ::DisplayByte;
using ::DisplayFloat;
using ::DisplayInt;
using ::DisplayValue;

using ::GainHistogram;

/// Second-generation compressor: with the block.
using ::Compressor2Display;

/// First-generation compressor (stages AG-C and SB2): with the block.
using ::CompressorDisplay;

/// The multiband processor's display records live with the block (dsp/Multiband3.h).
using ::Multiband3Display;
using ::SimpleBandDisplay;

/// The FFT multibands' display record lives with the block (dsp/Multiband2.h).
using ::Multiband2Display;

/// An AGC engine's display record lives with the engine (dsp/Agc.h).
using ::AgcDisplay;

/// The multiband AGC's display record lives with the block (dsp/AgcMultiband.h).
using ::AgcMultibandDisplay;

/// The smart de-esser's display record lives with the block (dsp/SmartDeesser.h).
using ::SmartDeesserDisplay;

/// The bass clipper's display record lives with the block (dsp/BassClipper.h).
using ::BassClipperDisplay;

/// A band of the bass enhancer: with the block (dsp/ZiduVoVizaVeru.h).
using ::WidebandPartDisplay;

/// The single-band compressor's display record lives with the block (dsp/Singleband.h).
using ::SinglebandDisplay;

/// The FM hiss remover's display record lives with the block (dsp/FmHiss.h).
using ::FmHissDisplay;

/// The BS.412 multiplex power limiter: band powers and multipliers, totals,
/// its compressor, and the newest value of its history (the warning).
struct Bs412Display {
    static constexpr int kBands = 8;
    DisplayFloat bandPower[kBands] = {};
    DisplayFloat bandMultiplier[kBands] = {};
    DisplayFloat totalPower{0.0f};
    DisplayFloat outputPower[2] = {0.0f, 0.0f};
    DisplayByte historyKept{0};
    DisplayFloat historyNewest{1.0f};

    Bs412Display() {
        for (DisplayFloat& m : bandMultiplier) {
            m.set(1.0f);
        }
    }
};

/// Speech detection's display record lives with the block (dsp/VoiceDetection.h).
using ::VoiceDetectionDisplay;

/// The loudness object of the clipping and limiting stage is the clippers'
/// display record (dsp/Clip.h): the chain's clippers publish into it.
using ClippingLoudnessDisplay = ::ClipDisplay;

/// The overdrive object of the clipping and limiting stage (level in sample
/// units); the update sets the level back to 0 and the gain to 1.0.
struct OverdriveDisplay {
    DisplayFloat level{0.0f};
    DisplayFloat gain{1.0f};
};

} // namespace chain
