#pragma once
// The texts that state what a status or summary parameter holds, as the
// window's readouts and the web pages show them: the status line's
// summaries (quality and latency, CPU load, the FM and RDS summary, the
// sound-card outputs), the activity of the displays that only flag new
// analysis data (the FM hiss remover, the pre-limiter), the codec's error
// list, a message without a title, the band-pass corners, the sound card's
// buffering, the RDS texts on air and the resampler's state; and the
// loudness meters' names and readings. Texts are in ISO 8859-1, as every
// view text.

#include <string>

class Param;

/// Whether `readoutText` has a text for parameters of this type code.
bool hasReadoutText(int type);

/// The text shown for `p` (empty for a type without one). `updates` is how
/// often the parameter reported new data so far: the activity displays say
/// it. Lines are separated by line feeds.
std::string readoutText(Param& p, long updates = 0);

/// The name shown for a meter whose parameter has no label of its own (the
/// loudness meters: which measurement each bar shows); null for others.
const char* meterCaption(int paramId);

/// A loudness meter's reading (an amplitude of 10^(LUFS / 20)) as
/// "-16.4 LUFS"; empty while there is no reading.
std::string loudnessText(float reading);
